#pragma once

#include <cstdint>
#include <vector>

#include "foundation/streams.h"

namespace tweenix {

// Reads and writes single bits over another stream, least significant bit first, as
// deflate packs them. Both directions keep a small byte buffer so that the stream below
// sees few calls; Flush hands everything written to the source.
class TBitStream : public TFilterStream {
 public:
  explicit TBitStream(TBaseStream* Source);

  // Writes the low Count bits of Value (Count 0..32).
  void WriteBits(uint32_t Value, int Count) {
    OutBits_ |= static_cast<uint64_t>(Value & LowMask(Count)) << OutCount_;
    OutCount_ += Count;
    if (OutCount_ >= 32) SpillOutBits();
  }
  // Whole bytes, 8 bits each.
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Pads a partly filled byte with 0 bits and hands all written bytes to the source.
  void Flush() override;

  // Reads Count bits (0..32), the first bit read in bit 0. A source that ends first raises.
  uint32_t ReadBits(int Count);
  int ReadBit() { return static_cast<int>(ReadBits(1)); }
  // Reads Count bits into successive bytes, 8 per byte, the last byte partly filled.
  void ReadBitsTo(void* Buffer, int Count);
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Available() override;

  // Drops the bits up to the next byte boundary of the input.
  void AlignToByte();
  // Reads whole bytes at the byte boundary: what the bit buffer and the input buffer hold
  // first, then the source. Returns fewer than Count only at the end of the source.
  int32_t ReadAlignedBytes(void* Buffer, int32_t Count);

 protected:
  static constexpr uint32_t LowMask(int Count) {
    return Count >= 32 ? 0xFFFFFFFFu : (1u << Count) - 1u;
  }
  static constexpr int InputBufferSize = 32768;
  static constexpr int OutputBufferSize = 16384;

  void SpillOutBits();
  // Hands the complete bytes written so far to the source; a partial byte stays.
  void WriteOutBytes();

  // Makes at least Count (<= 56) bits available; the source ending first raises.
  void NeedBits(int Count);
  // Appends one input byte to the bit buffer; false at the end of the source.
  bool FetchByte();
  // Reads more input when the buffer runs low and the source says it has bytes, without
  // ever asking for more than it has.
  void TopUpInput();
  void DropBits(int Count) {
    BitBuf_ >>= Count;
    BitCount_ -= Count;
  }

  // Output side.
  uint64_t OutBits_ = 0;
  int OutCount_ = 0;
  std::vector<uint8_t> OutBuf_;
  size_t OutFill_ = 0;

  // Input side: bits above BitCount_ in BitBuf_ are always 0 outside the fast decoder.
  uint64_t BitBuf_ = 0;
  int BitCount_ = 0;
  std::vector<uint8_t> InBuf_;
  size_t InPos_ = 0;
  size_t InFill_ = 0;
};

}  // namespace tweenix
