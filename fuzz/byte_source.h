#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/streams.h"
#include "foundation/texts.h"

namespace tweenix::fuzz {

// A read-only stream over the fuzzer's input; short reads raise while ExactTransfer is set,
// as the file stream's do.
class ByteSource : public TBaseStream {
 public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) { CanRead = true; }
  int32_t Read(void* buffer, int32_t count) override {
    const size_t n = std::min(static_cast<size_t>(count < 0 ? 0 : count), size_ - pos_);
    if (n) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    if (ExactTransfer && n != static_cast<size_t>(count < 0 ? 0 : count))
      throw EInOutError(LoadStr(sReadLessThanExpected));
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int32_t Available() override { return static_cast<int32_t>(size_ - pos_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace tweenix::fuzz
