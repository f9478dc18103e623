#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/streams.h"

namespace tweenix {

// CRC-32 of PNG chunks (reflected ISO 3309 polynomial). Register is the raw register: start
// with 0xFFFFFFFF and complement the result.
uint32_t UpdateCRC32(uint32_t Register, const void* Buffer, size_t Count);

// Checksums everything that is read or written through it.
class TCRC32Stream : public TFilterStream {
 public:
  explicit TCRC32Stream(TBaseStream* Source);

  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  void Flush() override {}

  void Reset() { Register_ = 0xFFFFFFFFu; }
  uint32_t Value() const { return ~Register_; }

 private:
  uint32_t Register_ = 0xFFFFFFFFu;
};

}  // namespace tweenix
