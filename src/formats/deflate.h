#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/adler32.h"
#include "formats/crc32_stream.h"
#include "formats/huffman_bit_stream.h"

namespace tweenix {

// Raw deflate data (RFC 1951) over a source: compresses what is written, decompresses
// what is read. The zlib header and trailer are the caller's business.
class TDeflateStream : public THuffmanBitStream {
 public:
  // Mode -1 chooses by the source (writing wins), 1 compresses, 0 decompresses.
  explicit TDeflateStream(TBaseStream* Source, int Mode = -1);
  // Finishes the data (final block, last partial byte); errors are lost here, so call
  // Finish first where they matter.
  ~TDeflateStream() override;

  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  // Compresses everything pending and closes the open block.
  void Flush() override;
  int32_t Available() override;

  // Writes the final block and the last partial byte. Further writes are refused.
  void Finish();
  // True once the final block has been read completely.
  bool FinalBlockRead() const { return State_ == TInflateState::Done && ReadPos_ == OutPos_; }
  // Reads on to the end of the final block and drops what it decodes; returns the count.
  int64_t SkipToEnd();

  // Compressor constants.
  static constexpr int WindowSize = 65536;
  static constexpr int MaxPending = 32767;
  static constexpr int MinMatch = 3;
  static constexpr int MaxMatch = 258;
  static constexpr int MaxDistance = 32768;
  static constexpr int BucketSlots = 64;
  static constexpr int BlockSymbols = 65527;

 private:
  enum class TInflateState { Header, Stored, Huffman, Done, Failed };

  // Compression.
  void Compress();
  void Insert(uint32_t Position);
  void EmitLiteral(uint8_t Value);
  void EmitMatch(int Length, int Distance);
  void WriteBlock();

  // Decompression.
  void InflateSome();
  void ReadBlockHeader();
  void ReadDynamicTables();
  void CopyStored();
  void DecodeOneSymbol();
  void DecodeHuffmanFast();
  [[noreturn]] static void DataError();
  void SlideWindow();

  // Compression state.
  std::vector<uint8_t> Window_;  // 64 KB plus a copy of its first MaxMatch bytes behind it
  std::unique_ptr<uint32_t[]> Hash_;
  std::unique_ptr<uint8_t[]> RingCount_;
  std::vector<uint32_t> Symbols_;  // value << 16 | marker
  int SymbolCount_ = 0;
  uint32_t Position_ = 0;  // running position of the next byte to compress
  int Pending_ = 0;
  bool FlushRequested_ = false;
  bool BlockOpen_ = false;
  bool FinalDue_ = false;
  bool Finished_ = false;

  // Decompression state: decoded bytes with 32 KB of history in front of them.
  std::vector<uint8_t> Out_;
  uint32_t OutPos_ = 0;
  uint32_t ReadPos_ = 0;
  uint32_t StoredLeft_ = 0;
  bool LastBlock_ = false;
  TInflateState State_ = TInflateState::Header;
  const THuffmanDecodeTable* CurLit_ = nullptr;
  const THuffmanDecodeTable* CurDist_ = nullptr;
};

}  // namespace tweenix
