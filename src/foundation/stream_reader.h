#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/streams.h"

namespace tweenix {

// Bounds-checked reading of file fields. Every read either delivers all bytes asked for or
// raises EInOutError: "Read less than expected" when neither a context nor a field name
// was given, else "<context>: Read less than expected: <field> at offset <n>". Value
// checks raise "<context>: <field> <value> is outside <min>..<max>".
// The context is a short prefix such as the format name ("PCX").
class TByteReader {
 public:
  explicit TByteReader(std::string context = {});
  virtual ~TByteReader() = default;

  uint8_t ReadU8(const char* what = nullptr);
  int8_t ReadI8(const char* what = nullptr);
  uint16_t ReadU16LE(const char* what = nullptr);
  uint16_t ReadU16BE(const char* what = nullptr);
  int16_t ReadI16LE(const char* what = nullptr);
  int16_t ReadI16BE(const char* what = nullptr);
  uint32_t ReadU32LE(const char* what = nullptr);
  uint32_t ReadU32BE(const char* what = nullptr);
  int32_t ReadI32LE(const char* what = nullptr);
  int32_t ReadI32BE(const char* what = nullptr);

  // A 32-bit little/big-endian value that must lie in [min, max].
  int32_t ReadI32LEIn(int32_t min, int32_t max, const char* what);
  int32_t ReadI32BEIn(int32_t min, int32_t max, const char* what);

  void ReadBytes(void* dest, size_t count, const char* what = nullptr);
  // Grows the result as the bytes arrive, so a huge claimed count in a small file fails
  // at its end instead of allocating the claim up front.
  std::vector<uint8_t> ReadVector(size_t count, const char* what = nullptr);
  std::string ReadString(size_t count, const char* what = nullptr);
  void Skip(size_t count, const char* what = nullptr);

  // Bytes consumed so far through this reader.
  uint64_t Offset() const { return offset_; }
  const std::string& Context() const { return context_; }

  // Checks value against [min, max] and returns it.
  int64_t CheckRange(int64_t value, int64_t min, int64_t max, const char* what) const;
  // Raises EInOutError with the context in front of message.
  [[noreturn]] void Fail(const std::string& message) const;

 protected:
  // Delivers up to count bytes; fewer only at the end of the data.
  virtual size_t Fetch(void* dest, size_t count) = 0;
  // The field that starts at offset at ran past the end of the data.
  [[noreturn]] void ShortRead(const char* what, uint64_t at) const;
  void SetOffset(uint64_t offset) { offset_ = offset; }

 private:
  void Need(void* dest, size_t count, const char* what);

  std::string context_;
  uint64_t offset_ = 0;
};

// Reads through a stream. It clears the stream's ExactTransfer for its lifetime (so that a
// short read names the field) and sets it back when destroyed.
class TStreamReader : public TByteReader {
 public:
  explicit TStreamReader(TBaseStream& stream, std::string context = {});
  ~TStreamReader() override;
  TBaseStream& Stream() { return stream_; }

 protected:
  size_t Fetch(void* dest, size_t count) override;

 private:
  TBaseStream& stream_;
  bool savedExact_;
};

// Reads from bytes in memory.
class TSpanReader : public TByteReader {
 public:
  explicit TSpanReader(std::span<const uint8_t> data, std::string context = {});

  size_t Position() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }
  size_t Size() const { return data_.size(); }
  // Absolute position; past the end raises.
  void Seek(size_t position, const char* what = nullptr);
  // The next count bytes without copying; they are consumed.
  std::span<const uint8_t> Take(size_t count, const char* what = nullptr);
  // A reader over the next count bytes (consumed here), with the same context.
  TSpanReader Sub(size_t count, const char* what = nullptr);

 protected:
  size_t Fetch(void* dest, size_t count) override;

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace tweenix
