#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/streams.h"

namespace tweenix {

TWEENIX_DECLARE_EXCEPTION(EBadFormat, EInOutError);

// The length-field width that project files use.
inline constexpr int32_t ProjectLZ77Bits = 3;

// A small LZ77 coder in 4-bit units. It compresses when its source can be written and
// decompresses otherwise. There is no header or end marker: the reader must know how many
// bytes to ask for. bits (the length-field width B) is 3 or 4.
class TLZ77Stream : public TFilterStream {
 public:
  TLZ77Stream(TBaseStream* source, int32_t bits);
  TLZ77Stream(std::unique_ptr<TBaseStream> source, int32_t bits);
  // Flushes (errors are swallowed here; FreeStreamChain or Flush reports them).
  ~TLZ77Stream() override;

  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Available() override;
  void Flush() override;
  virtual void ClearWindow();

  int32_t Bits() const { return b_; }
  int32_t WindowSize() const { return w_; }

 private:
  void Init(int32_t bits);
  bool CompressStep();
  bool EmitLiterals();
  bool PutUnit(uint8_t unit);
  bool PutValue(uint8_t value);
  bool WriteByte(uint8_t value);
  bool GetUnit(uint8_t& unit);
  bool GetValue(uint8_t& value);
  bool ReadByte(uint8_t& value);
  void Store(uint8_t value);

  bool compress_ = false;
  bool decompress_ = false;
  int32_t b_ = 0;
  int32_t l_ = 0;
  int32_t w_ = 0;
  int32_t r_ = 0;
  uint8_t lookahead_[16] = {};
  uint8_t literals_[32] = {};
  int32_t lookCount_ = 0;   // decoding: decoded bytes waiting in literals_
  int32_t literalCount_ = 0;  // decoding: index of the next waiting byte
  int32_t p_ = 0;
  uint8_t lengthMask_ = 0;
  uint8_t unitBuffer_ = 0;
  int32_t bitCount_ = 0;
  std::vector<uint8_t> window_;
};

}  // namespace tweenix
