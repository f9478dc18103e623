/*
 * Reads typed fields from a stream or from memory and raises an error when the data ends early.
 * The typed reads go through Need, which calls the subclass's Fetch and advances the offset used
 * in messages. TStreamReader loops over a stream's Read, while TSpanReader copies from a span and
 * also moves by Seek, Take and Sub, which must set the offset themselves.
 */
#include "foundation/stream_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/texts.h"

namespace tweenix {

namespace {

// Larger reads are taken in pieces of this size, so that a claimed size is only ever
// allocated as far as the data really goes.
constexpr size_t kGrowStep = 65536;

}  // namespace

TByteReader::TByteReader(std::string context) : context_(std::move(context)) {}

void TByteReader::Fail(const std::string& message) const {
  if (context_.empty()) throw EInOutError(message);
  throw EInOutError(context_ + ": " + message);
}

// Without a field name but with a context the field is called "data".
void TByteReader::ShortRead(const char* what, uint64_t at) const {
  if (!what && context_.empty()) throw EInOutError(LoadStr(sReadLessThanExpected));
  Fail(FmtLoadStr(sReaderShortRead, what ? what : "data", static_cast<unsigned long long>(at)));
}

// The offset advances by the bytes that really came, while the message names the field's start. A
// 4-byte field at offset 10 with 3 bytes left leaves the offset at 13 and reports 10.
void TByteReader::Need(void* dest, size_t count, const char* what) {
  const uint64_t start = offset_;
  const size_t n = Fetch(dest, count);
  offset_ += n;
  if (n != count) ShortRead(what, start);
}

uint8_t TByteReader::ReadU8(const char* what) {
  uint8_t b;
  Need(&b, 1, what);
  return b;
}

// The signed reads reinterpret the unsigned bits, so 0xFF becomes -1.
int8_t TByteReader::ReadI8(const char* what) { return static_cast<int8_t>(ReadU8(what)); }

uint16_t TByteReader::ReadU16LE(const char* what) {
  uint8_t b[2];
  Need(b, 2, what);
  // The first byte is the low one: 34 12 gives 0x1234.
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint16_t TByteReader::ReadU16BE(const char* what) {
  uint8_t b[2];
  Need(b, 2, what);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

int16_t TByteReader::ReadI16LE(const char* what) { return static_cast<int16_t>(ReadU16LE(what)); }

int16_t TByteReader::ReadI16BE(const char* what) { return static_cast<int16_t>(ReadU16BE(what)); }

uint32_t TByteReader::ReadU32LE(const char* what) {
  uint8_t b[4];
  Need(b, 4, what);
  // Widened before shifting, since a byte of 0x80 or more shifted by 24 would not fit an int.
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint32_t TByteReader::ReadU32BE(const char* what) {
  uint8_t b[4];
  Need(b, 4, what);
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

int32_t TByteReader::ReadI32LE(const char* what) { return static_cast<int32_t>(ReadU32LE(what)); }

int32_t TByteReader::ReadI32BE(const char* what) { return static_cast<int32_t>(ReadU32BE(what)); }

int32_t TByteReader::ReadI32LEIn(int32_t min, int32_t max, const char* what) {
  return static_cast<int32_t>(CheckRange(ReadI32LE(what), min, max, what));
}

int32_t TByteReader::ReadI32BEIn(int32_t min, int32_t max, const char* what) {
  return static_cast<int32_t>(CheckRange(ReadI32BE(what), min, max, what));
}

// Both limits are allowed values. Working in 64 bits lets 32-bit fields, signed or unsigned, be
// checked without wrapping.
int64_t TByteReader::CheckRange(int64_t value, int64_t min, int64_t max, const char* what) const {
  if (value < min || value > max)
    Fail(FmtLoadStr(sReaderValueOutOfRange, what ? what : "value", static_cast<long long>(value),
                    static_cast<long long>(min), static_cast<long long>(max)));
  return value;
}

void TByteReader::ReadBytes(void* dest, size_t count, const char* what) {
  // A count of 0 reads nothing, so dest may then be null.
  if (count > 0) Need(dest, count, what);
}

std::vector<uint8_t> TByteReader::ReadVector(size_t count, const char* what) {
  std::vector<uint8_t> result;
  // Only the first piece is reserved. A count of 150000 arrives as 65536, 65536 and 18928 bytes,
  // and a short piece raises before the next is allocated.
  result.reserve(std::min(count, kGrowStep));
  while (result.size() < count) {
    const size_t step = std::min(count - result.size(), kGrowStep);
    const size_t at = result.size();
    result.resize(at + step);
    Need(result.data() + at, step, what);
  }
  return result;
}

std::string TByteReader::ReadString(size_t count, const char* what) {
  const std::vector<uint8_t> bytes = ReadVector(count, what);
  return std::string(bytes.begin(), bytes.end());
}

// Reads and discards instead of seeking, so it works on streams that only go forward and still
// raises at an early end.
void TByteReader::Skip(size_t count, const char* what) {
  uint8_t chunk[4096];
  while (count > 0) {
    const size_t step = std::min(count, sizeof chunk);
    Need(chunk, step, what);
    count -= step;
  }
}

// The stream is borrowed and must outlive the reader, whose destructor touches it again.
TStreamReader::TStreamReader(TBaseStream& stream, std::string context)
    : TByteReader(std::move(context)), stream_(stream), savedExact_(stream.ExactTransfer) {
  // Short reads are detected here, with the field's name in the message.
  if (savedExact_) stream_.SetExactTransfer(false);
}

TStreamReader::~TStreamReader() {
  // A destructor must not throw, so an error while restoring the flag is dropped.
  try {
    if (savedExact_) stream_.SetExactTransfer(true);
  } catch (...) {
  }
}

// A stream may deliver less than asked before its end, so this repeats until the count is full or
// Read gives nothing. Steps are capped because Read takes a 32-bit count.
size_t TStreamReader::Fetch(void* dest, size_t count) {
  auto* p = static_cast<uint8_t*>(dest);
  size_t done = 0;
  while (done < count) {
    const auto step = static_cast<int32_t>(std::min<size_t>(count - done, INT32_MAX));
    const int32_t n = stream_.Read(p + done, step);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

TSpanReader::TSpanReader(std::span<const uint8_t> data, std::string context)
    : TByteReader(std::move(context)), data_(data) {}

size_t TSpanReader::Fetch(void* dest, size_t count) {
  const size_t n = std::min(count, Remaining());
  if (n > 0) std::memcpy(dest, data_.data() + pos_, n);
  // Need adds the same n to the offset, which keeps it equal to pos_.
  pos_ += n;
  return n;
}

void TSpanReader::Seek(size_t position, const char* what) {
  // The position just past the last byte is allowed; a read of a field there then fails as short.
  if (position > data_.size())
    Fail(FmtLoadStr(sReaderSeekOutOfRange, what ? what : "seek",
                    static_cast<unsigned long long>(position),
                    static_cast<unsigned long long>(data_.size())));
  pos_ = position;
  SetOffset(position);
}

// The result points into the reader's own data and is valid only as long as those bytes are. When
// too few remain, the rest is consumed before the error, as in a short Need.
std::span<const uint8_t> TSpanReader::Take(size_t count, const char* what) {
  if (count > Remaining()) {
    const size_t start = pos_;
    pos_ = data_.size();
    SetOffset(pos_);
    ShortRead(what, start);
  }
  const std::span<const uint8_t> part = data_.subspan(pos_, count);
  pos_ += count;
  SetOffset(pos_);
  return part;
}

// The new reader counts from 0, so offsets in its messages are relative to the part, not to this
// reader.
TSpanReader TSpanReader::Sub(size_t count, const char* what) {
  return TSpanReader(Take(count, what), Context());
}

}  // namespace tweenix
