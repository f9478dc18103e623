/*
 * Codes bytes as literal runs and references into a ring of recent bytes, packed in 4-bit units.
 * Write gathers a lookahead, CompressStep turns its front into a pending literal or a match, and
 * the Put methods pack the result into bytes; Read undoes this through the Get methods. Both
 * directions store bytes in the same ring order, so an index means the same on both sides. The
 * compressed tail reaches the source only on Flush, which the destructor also calls.
 */
#include "foundation/lz77_stream.h"

#include <algorithm>
#include <cstring>

#include "foundation/texts.h"

namespace tweenix {

TLZ77Stream::TLZ77Stream(TBaseStream* source, int32_t bits) : TFilterStream(source) {
  Init(bits);
}

TLZ77Stream::TLZ77Stream(std::unique_ptr<TBaseStream> source, int32_t bits)
    : TFilterStream(std::move(source)) {
  Init(bits);
}

// With 3 bits the length field reaches 8, a literal run 32 and the ring 512 bytes; with 4 bits
// they are 16, 16 and 256. Writing is tested first, so a source that can do both is compressed to.
void TLZ77Stream::Init(int32_t bits) {
  CanRead = Source->CanRead;
  CanWrite = Source->CanWrite;
  ExactTransfer = Source->ExactTransfer;
  if (bits != 3 && bits != 4) throw EBadFormat(LoadStr(sBadCompressionParameters));
  b_ = bits;
  l_ = 1 << b_;
  r_ = 1 << (8 - b_);
  if (Source->CanWrite)
    compress_ = true;
  else if (Source->CanRead)
    decompress_ = true;
  lengthMask_ = static_cast<uint8_t>(l_ - 1);
  w_ = 16 * r_;
  p_ = 0;
  window_.resize(static_cast<size_t>(w_));
  ClearWindow();
}

TLZ77Stream::~TLZ77Stream() {
  try {
    Flush();
  } catch (...) {
    // Reported by FreeStreamChain or an explicit Flush; a destructor must not throw.
  }
}

void TLZ77Stream::ClearWindow() { std::fill(window_.begin(), window_.end(), uint8_t{0}); }

// p_ moves before the write, so the first byte lands at index 1 of the zeroed ring. Encoder and
// decoder share this step, which keeps their indexes equal.
void TLZ77Stream::Store(uint8_t value) {
  p_ = (p_ + 1) % w_;
  window_[static_cast<size_t>(p_)] = value;
}

bool TLZ77Stream::WriteByte(uint8_t value) { return Source->Write(&value, 1) == 1; }

bool TLZ77Stream::PutUnit(uint8_t unit) {
  unitBuffer_ = static_cast<uint8_t>(unitBuffer_ | ((unit & 0x0F) << bitCount_));
  bitCount_ += 4;
  if (bitCount_ == 8) {
    const bool ok = WriteByte(unitBuffer_);
    unitBuffer_ = 0;
    bitCount_ = 0;
    return ok;
  }
  return true;
}

// Takes a whole byte at either alignment. With unit 0x5 pending, 0xAB sends out 0xB5 and keeps 0xA
// as the next low unit.
bool TLZ77Stream::PutValue(uint8_t value) {
  unitBuffer_ = static_cast<uint8_t>(unitBuffer_ | ((value << bitCount_) & 0xFF));
  bitCount_ += 8;
  if (bitCount_ == 8) {
    const bool ok = WriteByte(unitBuffer_);
    unitBuffer_ = 0;
    bitCount_ = 0;
    return ok;
  }
  // 12 bits: a byte-sized value after a single unit straddles two bytes.
  const bool ok = WriteByte(unitBuffer_);
  unitBuffer_ = static_cast<uint8_t>(value >> 4);
  bitCount_ = 4;
  return ok;
}

// The header has zero in its low b_ bits, which marks a run, and the count less one above them: 5
// literals with 3 bits give 4 << 3 = 32. Needs at least one pending literal.
bool TLZ77Stream::EmitLiterals() {
  bool ok = PutValue(static_cast<uint8_t>((literalCount_ - 1) << b_));
  for (int32_t i = 0; i < literalCount_; ++i) ok = PutValue(literals_[i]) && ok;
  literalCount_ = 0;
  return ok;
}

// Compares with the ring as it stands before these bytes are stored, so a match cannot run into
// itself; Read copies a whole match before storing it for the same reason. Among equal lengths the
// lowest index wins.
bool TLZ77Stream::CompressStep() {
  const int32_t n = lookCount_;
  const uint8_t first = lookahead_[0];
  int32_t bestLength = 1;
  int32_t bestIndex = -1;
  for (int32_t i = 0; i < w_; ++i) {
    if (window_[static_cast<size_t>(i)] != first) continue;
    // Never longer than n - 1, even when all n bytes agree.
    int32_t length = n - 1;
    for (int32_t k = 1; k <= n - 1; ++k) {
      if (window_[static_cast<size_t>((i + k) % w_)] != lookahead_[k]) {
        length = k;
        break;
      }
    }
    if (length > bestLength) {
      bestLength = length;
      bestIndex = i;
    }
  }
  bool ok = true;
  int32_t used;
  if (bestLength < 2) {
    if (literalCount_ == r_) ok = EmitLiterals();
    literals_[literalCount_++] = first;
    Store(first);
    used = 1;
  } else {
    // Pending literals are already in the ring, so they must go out first, or the decoder would
    // copy from a ring that lacks them.
    if (literalCount_ > 0) ok = EmitLiterals();
    // Length 4 at index 37 with 3 bits gives (2 << 3) + 3 = 19, then unit 5.
    ok = PutValue(static_cast<uint8_t>(((bestIndex / 16) << b_) + (bestLength - 1))) && ok;
    ok = PutUnit(static_cast<uint8_t>(bestIndex % 16)) && ok;
    for (int32_t k = 0; k < bestLength; ++k) Store(lookahead_[k]);
    used = bestLength;
  }
  std::memmove(lookahead_, lookahead_ + used, static_cast<size_t>(n - used));
  lookCount_ = n - used;
  return ok;
}

int32_t TLZ77Stream::Write(const void* buffer, int32_t count) {
  if (!compress_) throw EInOutError(LoadStr(sStreamNotOpenForWrite));
  const auto* src = static_cast<const uint8_t*>(buffer);
  for (int32_t i = 0; i < count; ++i) {
    lookahead_[lookCount_++] = src[i];
    if (lookCount_ == l_ && !CompressStep()) return i + 1;
  }
  return std::max(count, 0);
}

void TLZ77Stream::Flush() {
  if (!compress_) {
    // When decoding, this drops a leftover half byte, the counterpart of the padding unit written
    // below.
    bitCount_ = 0;
    return;
  }
  const auto fail = [] { throw EInOutError(FmtLoadStr(sErrorWritingStream, "")); };
  while (lookCount_ > 0)
    if (!CompressStep()) fail();
  if (literalCount_ > 0 && !EmitLiterals()) fail();
  if (bitCount_ == 4) {
    const uint8_t last = unitBuffer_;
    unitBuffer_ = 0;
    bitCount_ = 0;
    if (!WriteByte(last)) fail();
  }
  bitCount_ = 0;
}

bool TLZ77Stream::ReadByte(uint8_t& value) { return Source->Read(&value, 1) == 1; }

bool TLZ77Stream::GetUnit(uint8_t& unit) {
  if (bitCount_ == 4) {
    unit = static_cast<uint8_t>(unitBuffer_ >> 4);
    bitCount_ = 0;
    return true;
  }
  if (!ReadByte(unitBuffer_)) return false;
  unit = static_cast<uint8_t>(unitBuffer_ & 0x0F);
  bitCount_ = 4;
  return true;
}

bool TLZ77Stream::GetValue(uint8_t& value) {
  if (bitCount_ == 0) return ReadByte(value);
  uint8_t next;
  if (!ReadByte(next)) return false;
  value = static_cast<uint8_t>((unitBuffer_ >> 4) | ((next & 0x0F) << 4));
  unitBuffer_ = next;
  bitCount_ = 4;
  return true;
}

int32_t TLZ77Stream::Read(void* buffer, int32_t count) {
  if (!decompress_) throw EInOutError(LoadStr(sCannotReadFromStream));
  auto* dest = static_cast<uint8_t*>(buffer);
  int32_t delivered = 0;
  while (delivered < count) {
    if (literalCount_ == lookCount_) {
      lookCount_ = 0;
      literalCount_ = 0;
      uint8_t h;
      if (!GetValue(h)) break;
      if (h & lengthMask_) {
        const int32_t length = (h & lengthMask_) + 1;
        uint8_t u;
        if (!GetUnit(u)) break;
        // At most 12 - B bits, so always inside the window.
        const int32_t index = (h >> b_) * 16 + u;
        for (int32_t k = 0; k < length; ++k)
          literals_[k] = window_[static_cast<size_t>((index + k) % w_)];
        lookCount_ = length;
      } else {
        const int32_t n = (h >> b_) + 1;
        int32_t got = 0;
        // A run that starts at a half byte has to be pieced together byte by byte; on a byte
        // border it is read in one go.
        if (bitCount_ == 4) {
          while (got < n && GetValue(literals_[got])) ++got;
        } else {
          got = std::max(0, Source->Read(literals_, n));
        }
        if (got == 0) break;
        lookCount_ = got;
      }
    }
    while (delivered < count && literalCount_ < lookCount_) {
      const uint8_t value = literals_[literalCount_++];
      Store(value);
      dest[delivered++] = value;
    }
  }
  return delivered;
}

int32_t TLZ77Stream::Available() { return Source->Available() + (lookCount_ - literalCount_); }

}  // namespace tweenix
