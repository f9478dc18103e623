/*
 * Reads and writes a byte stream in groups of bits, lowest bit first. Written bits gather in
 * OutBits_, pass as bytes to OutBuf_ and from there to Source; reading goes the other way through
 * InBuf_ and BitBuf_. Because of this buffering, Source can be ahead of the bits read, and written
 * bits reach it for certain only after Flush.
 */
#include "formats/bit_stream.h"

#include <algorithm>
#include <cstring>

#include "foundation/texts.h"

namespace tweenix {

// Buffers are made just for the directions Source allows; the other one stays empty.
TBitStream::TBitStream(TBaseStream* Source) : TFilterStream(Source) {
  CanRead = Source->CanRead;
  CanWrite = Source->CanWrite;
  if (CanWrite) OutBuf_.resize(OutputBufferSize);
  if (CanRead) InBuf_.resize(InputBufferSize);
}

// Moves the lowest 32 bits to the buffer, low byte first: 0x11223344 is stored as 44 33 22 11. At
// least 32 bits must be pending.
void TBitStream::SpillOutBits() {
  if (OutFill_ + 4 > OutBuf_.size()) {
    if (OutBuf_.empty()) OutBuf_.resize(OutputBufferSize);
    size_t n = OutFill_;
    // Reset before the write, so that a write that throws does not leave the same bytes to be sent
    // again.
    OutFill_ = 0;
    if (n > 0) Source->Write(OutBuf_.data(), static_cast<int32_t>(n));
  }
  uint32_t v = static_cast<uint32_t>(OutBits_);
  OutBuf_[OutFill_] = static_cast<uint8_t>(v);
  OutBuf_[OutFill_ + 1] = static_cast<uint8_t>(v >> 8);
  OutBuf_[OutFill_ + 2] = static_cast<uint8_t>(v >> 16);
  OutBuf_[OutFill_ + 3] = static_cast<uint8_t>(v >> 24);
  OutFill_ += 4;
  OutBits_ >>= 32;
  OutCount_ -= 32;
}

// Sends out whole bytes only; up to 7 bits stay in OutBits_.
void TBitStream::WriteOutBytes() {
  if (OutBuf_.empty()) OutBuf_.resize(OutputBufferSize);
  while (OutCount_ >= 8) {
    if (OutFill_ == OutBuf_.size()) {
      Source->Write(OutBuf_.data(), static_cast<int32_t>(OutFill_));
      OutFill_ = 0;
    }
    OutBuf_[OutFill_++] = static_cast<uint8_t>(OutBits_);
    OutBits_ >>= 8;
    OutCount_ -= 8;
  }
  if (OutFill_ > 0) {
    size_t n = OutFill_;
    OutFill_ = 0;
    Source->Write(OutBuf_.data(), static_cast<int32_t>(n));
  }
}

int32_t TBitStream::Write(const void* Buffer, int32_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  for (int32_t i = 0; i < Count; ++i) WriteBits(p[i], 8);
  return Count;
}

void TBitStream::Flush() {
  // With 3 bits pending, (3 + 7) & ~7 gives 8, so one byte goes out.
  if (OutCount_ > 0) OutCount_ = (OutCount_ + 7) & ~7;  // pad with the 0 bits already there
  WriteOutBytes();
  OutBits_ = 0;
  OutCount_ = 0;
}

// Refills only when fewer than 64 bytes are unread, and asks for no more than Source reports as
// available. Unread bytes move to the front first to make room.
void TBitStream::TopUpInput() {
  if (InBuf_.empty() || InFill_ - InPos_ >= 64) return;
  int32_t avail = Source->Available();
  if (avail <= 0) return;
  if (InPos_ > 0) {
    std::memmove(InBuf_.data(), InBuf_.data() + InPos_, InFill_ - InPos_);
    InFill_ -= InPos_;
    InPos_ = 0;
  }
  int32_t room = static_cast<int32_t>(InBuf_.size() - InFill_);
  int32_t n = Source->Read(InBuf_.data() + InFill_, std::min(room, avail));
  if (n > 0) InFill_ += static_cast<size_t>(n);
}

bool TBitStream::FetchByte() {
  if (InPos_ == InFill_) {
    if (InBuf_.empty()) InBuf_.resize(InputBufferSize);
    InPos_ = InFill_ = 0;
    int32_t avail = Source->Available();
    // A source that cannot tell how much is left is asked for one byte at a time.
    int32_t want = std::clamp<int32_t>(avail, 1, static_cast<int32_t>(InBuf_.size()));
    int32_t n = Source->Read(InBuf_.data(), want);
    if (n <= 0) return false;
    InFill_ = static_cast<size_t>(n);
  }
  // The new byte goes above the bits still waiting: with 3 left it fills bits 3 to 10.
  BitBuf_ |= static_cast<uint64_t>(InBuf_[InPos_++]) << BitCount_;
  BitCount_ += 8;
  return true;
}

// Bits fetched before the source ran out stay in BitBuf_ when this throws.
void TBitStream::NeedBits(int Count) {
  while (BitCount_ < Count)
    if (!FetchByte()) throw EInOutError(LoadStr(sReadLessThanExpected));
}

uint32_t TBitStream::ReadBits(int Count) {
  if (Count <= 0) return 0;
  NeedBits(Count);
  uint32_t v = static_cast<uint32_t>(BitBuf_) & LowMask(Count);
  DropBits(Count);
  return v;
}

// Fills bytes from the low end: 12 bits give one full byte and a second with its upper 4 bits 0.
void TBitStream::ReadBitsTo(void* Buffer, int Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    int n = std::min(Count, 8);
    *p++ = static_cast<uint8_t>(ReadBits(n));
    Count -= n;
  }
}

// Starts at the current bit, without aligning. At the end of the source, fewer than 8 leftover
// bits are not delivered.
int32_t TBitStream::Read(void* Buffer, int32_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    if (BitCount_ < 8 && !FetchByte()) break;
    p[done++] = static_cast<uint8_t>(BitBuf_);
    DropBits(8);
  }
  if (done < Count && ExactTransfer) throw EInOutError(LoadStr(sReadLessThanExpected));
  return done;
}

// Counts whole bytes in Source and both buffers: 13 bits in BitBuf_ count as 1.
int32_t TBitStream::Available() {
  int64_t n = static_cast<int64_t>(Source->Available()) + static_cast<int64_t>(InFill_ - InPos_) +
              BitCount_ / 8;
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

// Input arrives in whole bytes, so the remainder belongs to the byte partly read: of 13 bits 5 are
// dropped.
void TBitStream::AlignToByte() { DropBits(BitCount_ & 7); }

// Takes bytes in stream order: BitBuf_ first, then InBuf_, then straight from Source.
int32_t TBitStream::ReadAlignedBytes(void* Buffer, int32_t Count) {
  AlignToByte();
  auto* p = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count && BitCount_ >= 8) {
    p[done++] = static_cast<uint8_t>(BitBuf_);
    DropBits(8);
  }
  size_t buffered = std::min<size_t>(InFill_ - InPos_, static_cast<size_t>(Count - done));
  if (buffered > 0) {
    std::memcpy(p + done, InBuf_.data() + InPos_, buffered);
    InPos_ += buffered;
    done += static_cast<int32_t>(buffered);
  }
  if (done < Count) {
    bool exact = Source->ExactTransfer;
    // Turned off for this read so that a short source gives a smaller count instead of an
    // exception, and restored on both ways out.
    if (exact) Source->SetExactTransfer(false);
    int32_t n = 0;
    try {
      n = Source->Read(p + done, Count - done);
    } catch (...) {
      if (exact) Source->SetExactTransfer(true);
      throw;
    }
    if (exact) Source->SetExactTransfer(true);
    if (n > 0) done += n;
  }
  return done;
}

}  // namespace tweenix
