/*
 * Implements both directions of deflate in one stream class; the constructor picks one and
 * allocates buffers for that one alone. Written bytes enter a circular window, are matched against
 * earlier positions and become symbol words, which are turned into Huffman codes a whole block at
 * a time. Reading runs a state machine that decodes into a linear buffer, hands bytes out from
 * there and moves the last 32 KB to the front when space runs short. Finish must follow the last
 * write, because it emits the block marked as final.
 */
#include "formats/deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "foundation/texts.h"

namespace tweenix {

namespace {

using T = THuffmanDecodeTable;

constexpr int kHistory = 32768;
// Decoded bytes live in one buffer: 32 KB of history, then up to 64 KB of fresh output.
constexpr uint32_t kOutLimit = kHistory + 65536;
constexpr uint32_t kOutSlack = 16;  // the match copy may write up to 7 bytes past its end

// Index i belongs to symbol 257 + i. Length 20 falls under base 19 at index 12, so it is symbol
// 269 with the value 1 in two extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr int kLitRoot = 10;
constexpr int kDistRoot = 8;
// The low half of a symbol word says how to write the high half: with the literal/length code,
// with the distance code, or, for another value, as that many plain bits. Extra bit counts stop at
// 13, so they cannot collide with the two markers.
constexpr uint16_t kLitMarker = 65535;
constexpr uint16_t kDistMarker = 65534;

// Supplies the decoder with an entry template for each symbol, handed to BuildDecodeTable, and the
// compressor with the reverse map from match length to length code.
struct TSymbolInfo {
  std::array<uint32_t, 288> Lit{};
  std::array<uint32_t, 32> Dist{};
  std::array<uint32_t, 19> CodeLength{};
  std::array<uint8_t, 259> LengthCode{};  // length -> code index 0..28
  TSymbolInfo() {
    for (int s = 0; s < 256; ++s) Lit[s] = T::Entry(T::kLiteral, s, 0, 0);
    Lit[256] = T::Entry(T::kEndOfBlock, 0, 0, 0);
    for (int s = 257; s < 286; ++s)
      Lit[s] = T::Entry(T::kBase, kLengthBase[s - 257], kLengthExtra[s - 257], 0);
    Lit[286] = Lit[287] = T::Entry(T::kInvalid, 0, 0, 0);
    for (int s = 0; s < 30; ++s) Dist[s] = T::Entry(T::kBase, kDistBase[s], kDistExtra[s], 0);
    Dist[30] = Dist[31] = T::Entry(T::kInvalid, 0, 0, 0);
    for (int s = 0; s < 19; ++s) CodeLength[s] = T::Entry(T::kSymbol, s, 0, 0);
    for (int c = 0; c < 29; ++c) {
      // Code 27 with its 5 extra bits would reach 227 + 31 = 258, but 258 has code 28 to itself
      // without extra bits, so this range ends at 257.
      int top = c == 27 ? 257 : kLengthBase[c] + (1 << kLengthExtra[c]) - 1;
      for (int len = kLengthBase[c]; len <= top && len <= 258; ++len)
        LengthCode[len] = static_cast<uint8_t>(c);
    }
    LengthCode[258] = 28;
  }
};

const TSymbolInfo& Info() {
  static const TSymbolInfo info;
  return info;
}

// Tables for blocks that use the predefined codes. Literal symbols 286 and 287 and distances 30
// and 31 take part in building the codes although they are invalid as data; their entries are of
// kind kInvalid, so the decoders raise a data error on meeting one.
struct TFixedTables {
  THuffmanDecodeTable Lit, Dist;
  TFixedTables() {
    uint8_t lens[288];
    std::fill(lens, lens + 144, 8);
    std::fill(lens + 144, lens + 256, 9);
    std::fill(lens + 256, lens + 280, 7);
    std::fill(lens + 280, lens + 288, 8);
    THuffmanBitStream::BuildDecodeTable(lens, 288, Info().Lit.data(), kLitRoot, Lit);
    std::fill(lens, lens + 32, 5);
    THuffmanBitStream::BuildDecodeTable(lens, 32, Info().Dist.data(), kDistRoot, Dist);
  }
};

const TFixedTables& FixedTables() {
  static const TFixedTables tables;
  return tables;
}

// Takes 1 to 32768. Beyond the first four, each power of two is split into two codes, told apart
// by the bit below the highest one. Distance 100 gives x = 99, highest bit 6, next bit 1, so code
// 13, whose base is 97.
int DistanceCode(int Distance) {
  uint32_t x = static_cast<uint32_t>(Distance - 1);
  if (x < 4) return static_cast<int>(x);
  int hb = 31 - std::countl_zero(x);
  return 2 * hb + static_cast<int>((x >> (hb - 1)) & 1);
}

// Reads no byte beyond MaxLength. The lowest set bit of the XOR marks the first differing byte on
// a little-endian machine: bit 19 means that byte 2 differs, so two more bytes matched.
inline int MatchLength(const uint8_t* A, const uint8_t* B, int MaxLength) {
  int n = 0;
  while (n + 8 <= MaxLength) {
    uint64_t x, y;
    std::memcpy(&x, A + n, 8);
    std::memcpy(&y, B + n, 8);
    if (x != y) return n + std::countr_zero(x ^ y) / 8;
    n += 8;
  }
  while (n < MaxLength && A[n] == B[n]) ++n;
  return n;
}

}  // namespace

// If the mode and the source's abilities do not fit together, both flags stay false, nothing is
// allocated, and Read and Write throw.
TDeflateStream::TDeflateStream(TBaseStream* Source, int Mode) : THuffmanBitStream(Source) {
  const bool sourceWrites = Source->CanWrite;
  const bool sourceReads = Source->CanRead;
  CanRead = CanWrite = false;
  if (sourceWrites && (Mode == -1 || Mode == 1)) {
    CanWrite = true;
    Window_.assign(WindowSize + MaxMatch + 8, 0);
    const size_t slots = size_t{65536} * BucketSlots;
    Hash_ = std::make_unique_for_overwrite<uint32_t[]>(slots);
    // 0x80808080 is never within reach of a real position, so empty slots end the search.
    std::memset(Hash_.get(), 128, slots * sizeof(uint32_t));
    RingCount_ = std::make_unique_for_overwrite<uint8_t[]>(65536);
    std::memset(RingCount_.get(), 128, 65536);
    // A block is closed once it holds BlockSymbols words, but the last match may add four words to
    // one short of that, and WriteBlock appends the end symbol: 65526 + 4 + 1 = 65531 of 65535.
    Symbols_.assign(BlockSymbols + 8, 0);
    InBuf_ = {};
  } else if (sourceReads && (Mode == -1 || Mode == 0)) {
    CanRead = true;
    Out_.assign(kOutLimit + kOutSlack, 0);
    OutBuf_ = {};
  }
}

TDeflateStream::~TDeflateStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; callers that care call Finish themselves.
  }
}

void TDeflateStream::DataError() { throw Exception(LoadStr(sDeflateDataError)); }

// ---------------------------------------------------------------------------------------
// Compression

int32_t TDeflateStream::Write(const void* Buffer, int32_t Count) {
  if (!CanWrite || Finished_) throw EInOutError(LoadStr(sStreamNotOpenForWrite));
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int32_t left = Count;
  while (left > 0) {
    const uint32_t at = (Position_ + static_cast<uint32_t>(Pending_)) & 0xFFFF;
    // A piece stops at the window's physical end, so the copy need not wrap. The pending limit of
    // 32767 together with the 32768 bytes of reachable history stays below 65536, so new input
    // cannot overwrite bytes that a match may still refer to.
    int piece = std::min({left, MaxPending - Pending_, WindowSize - static_cast<int>(at)});
    std::memcpy(Window_.data() + at, p, static_cast<size_t>(piece));
    if (at < static_cast<uint32_t>(MaxMatch)) {
      // Matches near the window's end read on into this copy of its start.
      size_t mirrored = std::min<size_t>(piece, MaxMatch - at);
      std::memcpy(Window_.data() + WindowSize + at, p, mirrored);
    }
    Pending_ += piece;
    p += piece;
    left -= piece;
    while (Pending_ >= MaxMatch || FlushRequested_) Compress();
  }
  return Count;
}

// Files a position under its first two bytes, in a ring of the 64 latest positions for that pair.
// The counter is a byte and wraps at 256, a multiple of 64, so the ring order survives the wrap.
// At index 65535 the second byte comes from the mirrored start of the window.
void TDeflateStream::Insert(uint32_t Position) {
  const uint32_t i = Position & 0xFFFF;
  const uint32_t key = Window_[i] | static_cast<uint32_t>(Window_[i + 1]) << 8;
  const uint32_t slot = RingCount_[key]++ & (BucketSlots - 1);
  Hash_[size_t{key} * BucketSlots + slot] = Position;
}

void TDeflateStream::EmitLiteral(uint8_t Value) {
  Symbols_[SymbolCount_++] = static_cast<uint32_t>(Value) << 16 | kLitMarker;
}

// Appends two to four words. Length 20 at distance 100 becomes symbol 269, extra 1 in 2 bits,
// distance code 13, extra 3 in 5 bits. WriteBlock relies on this order.
void TDeflateStream::EmitMatch(int Length, int Distance) {
  const int lc = Info().LengthCode[Length];
  Symbols_[SymbolCount_++] = static_cast<uint32_t>(257 + lc) << 16 | kLitMarker;
  if (kLengthExtra[lc] > 0)
    Symbols_[SymbolCount_++] =
        static_cast<uint32_t>(Length - kLengthBase[lc]) << 16 | kLengthExtra[lc];
  const int dc = DistanceCode(Distance);
  Symbols_[SymbolCount_++] = static_cast<uint32_t>(dc) << 16 | kDistMarker;
  if (kDistExtra[dc] > 0)
    Symbols_[SymbolCount_++] =
        static_cast<uint32_t>(Distance - kDistBase[dc]) << 16 | kDistExtra[dc];
}

void TDeflateStream::Compress() {
  if (!BlockOpen_) {
    BlockOpen_ = true;
    SymbolCount_ = 0;
  }
  const uint8_t* w = Window_.data();
  // Without a flush, the last bytes short of MaxMatch wait for more input, so that a match is not
  // cut off merely because the data has not arrived yet.
  while (Pending_ >= (FlushRequested_ ? 1 : MaxMatch)) {
    if (!BlockOpen_) {
      BlockOpen_ = true;
      SymbolCount_ = 0;
    }
    const uint32_t pos = Position_;
    const uint32_t ip = pos & 0xFFFF;
    const int maxLen = std::min(Pending_, MaxMatch);
    int best = 0;
    int bestDist = 0;
    if (maxLen >= MinMatch) {
      const uint32_t key = w[ip] | static_cast<uint32_t>(w[ip + 1]) << 8;
      const uint32_t* ring = Hash_.get() + size_t{key} * BucketSlots;
      const uint32_t count = RingCount_[key];
      for (int k = 0; k < BucketSlots; ++k) {
        // Walks from the newest entry to the oldest. With a count of 130 the slots are 1, 0, 63
        // and so on; if 63 was not filled yet, its start value ends the search.
        const uint32_t cand = ring[(count - 1 - static_cast<uint32_t>(k)) & (BucketSlots - 1)];
        const int64_t dist = static_cast<int64_t>(pos) - static_cast<int64_t>(cand);
        // Older entries lie even further back, so the first one out of reach ends the search.
        if (dist < 1 || dist > MaxDistance) break;
        const uint32_t ic = cand & 0xFFFF;
        // A candidate that differs at index best cannot beat the current match, so the full
        // comparison is skipped.
        if (w[ic + best] != w[ip + best]) continue;
        // Compared from the first byte: a slot entered before its second byte was known
        // may sit in the wrong bucket.
        const int len = MatchLength(w + ic, w + ip, maxLen);
        if (len > best) {
          best = len;
          bestDist = static_cast<int>(dist);
          if (best >= maxLen) break;
        }
      }
    }
    if (best >= MinMatch) {
      EmitMatch(best, bestDist);
      // Positions inside the match are entered too, so that later matches can begin there.
      for (int i = 0; i < best; ++i) Insert(pos + static_cast<uint32_t>(i));
      Position_ += static_cast<uint32_t>(best);
      Pending_ -= best;
    } else {
      EmitLiteral(w[ip]);
      Insert(pos);
      ++Position_;
      --Pending_;
    }
    // This also clears FlushRequested_, so the loop falls back to the MaxMatch limit; Flush
    // therefore has to ask again until nothing is pending.
    if (SymbolCount_ >= BlockSymbols) WriteBlock();
  }
  if (FlushRequested_) WriteBlock();
}

// Works in two passes over the collected words, since the codes depend on symbol counts and must
// be sent before the data. The block is marked final only when that is due and no input is
// pending. Without any data it holds just the end symbol.
void TDeflateStream::WriteBlock() {
  const bool final = FinalDue_ && Pending_ == 0;
  if (!BlockOpen_) SymbolCount_ = 0;
  Symbols_[SymbolCount_++] = uint32_t{256} << 16 | kLitMarker;

  uint32_t litFreq[LitLenSymbols] = {};
  uint32_t distFreq[DistSymbols] = {};
  for (int i = 0; i < SymbolCount_; ++i) {
    const uint32_t s = Symbols_[i];
    const uint32_t marker = s & 0xFFFF;
    if (marker == kLitMarker)
      ++litFreq[s >> 16];
    else if (marker == kDistMarker)
      ++distFreq[s >> 16];
  }
  BuildCodeLengths(litFreq, LitLenSymbols, 15, LitLengths_);
  BuildCodes(LitLengths_, LitLenSymbols, LitCodes_);
  BuildCodeLengths(distFreq, DistSymbols, 15, DistLengths_);
  BuildCodes(DistLengths_, DistSymbols, DistCodes_);

  // Unused symbols at the end of each alphabet are not sent. The lower limits of 257 and 1 come
  // from the header fields, which store hlit - 257 and hdist - 1; the first also keeps the end
  // symbol 256 included.
  int hlit = 257;
  for (int s = 285; s >= 257; --s)
    if (LitLengths_[s] > 0) {
      hlit = s + 1;
      break;
    }
  int hdist = 1;
  for (int s = 29; s >= 1; --s)
    if (DistLengths_[s] > 0) {
      hdist = s + 1;
      break;
    }

  // Run-length code the code lengths of both alphabets as one sequence.
  uint8_t lens[286 + 30];
  std::copy(LitLengths_, LitLengths_ + hlit, lens);
  std::copy(DistLengths_, DistLengths_ + hdist, lens + hlit);
  const int total = hlit + hdist;
  struct TRun {
    uint8_t Symbol, ExtraBits;
    uint8_t Extra;
  };
  std::vector<TRun> runs;
  runs.reserve(total);
  // A run may cross from the literal lengths into the distance lengths. Eight equal lengths of 8
  // become one plain 8, symbol 16 for six repeats and another plain 8. A run of 145 zeros becomes
  // symbol 18 for 138 and symbol 17 for 7.
  for (int i = 0; i < total;) {
    const uint8_t v = lens[i];
    int run = 1;
    while (i + run < total && lens[i + run] == v) ++run;
    i += run;
    if (v != 0) {
      runs.push_back({v, 0, 0});
      int rest = run - 1;
      while (rest >= 3) {
        const int n = std::min(rest, 6);
        runs.push_back({16, 2, static_cast<uint8_t>(n - 3)});
        rest -= n;
      }
      for (; rest > 0; --rest) runs.push_back({v, 0, 0});
    } else {
      int rest = run;
      while (rest > 10) {
        const int n = std::min(rest, 138);
        runs.push_back({18, 7, static_cast<uint8_t>(n - 11)});
        rest -= n;
      }
      if (rest >= 3) {
        runs.push_back({17, 3, static_cast<uint8_t>(rest - 3)});
        rest = 0;
      }
      for (; rest > 0; --rest) runs.push_back({0, 0, 0});
    }
  }
  uint32_t clFreq[19] = {};
  for (const auto& r : runs) ++clFreq[r.Symbol];
  uint8_t clLengths[19];
  uint16_t clCodes[19];
  BuildCodeLengths(clFreq, 19, 7, clLengths);
  BuildCodes(clLengths, 19, clCodes);
  int hclen = 19;
  while (hclen > 4 && clLengths[kCodeLengthOrder[hclen - 1]] == 0) --hclen;

  // The final flag goes first, then block type 2, a block that carries its own codes;
  // ReadBlockHeader takes the same three bits in one read.
  WriteBits(final ? 1 : 0, 1);
  WriteBits(2, 2);
  WriteBits(static_cast<uint32_t>(hlit - 257), 5);
  WriteBits(static_cast<uint32_t>(hdist - 1), 5);
  WriteBits(static_cast<uint32_t>(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i) WriteBits(clLengths[kCodeLengthOrder[i]], 3);
  for (const auto& r : runs) {
    WriteBits(clCodes[r.Symbol], clLengths[r.Symbol]);
    if (r.ExtraBits) WriteBits(r.Extra, r.ExtraBits);
  }
  for (int i = 0; i < SymbolCount_; ++i) {
    const uint32_t s = Symbols_[i];
    const uint32_t marker = s & 0xFFFF;
    const uint32_t v = s >> 16;
    if (marker == kLitMarker)
      WriteBits(LitCodes_[v], LitLengths_[v]);
    else if (marker == kDistMarker)
      WriteBits(DistCodes_[v], DistLengths_[v]);
    else
      WriteBits(v, static_cast<int>(marker));
  }
  SymbolCount_ = 0;
  FlushRequested_ = false;
  BlockOpen_ = false;
  if (final) FinalDue_ = false;
}

// One pass of Compress may end early when a full block resets the request, hence the loop. A due
// final block keeps it running even with no input left.
void TDeflateStream::Flush() {
  if (!CanWrite) return;
  while (Pending_ > 0 || BlockOpen_ || FinalDue_) {
    FlushRequested_ = true;
    Compress();
  }
  WriteOutBytes();
}

// FinalDue_ is set before flushing so that at least one more block is written, even for empty
// input. TBitStream::Flush then deals with the last partial byte. A repeated call after success
// does nothing.
void TDeflateStream::Finish() {
  if (!CanWrite || Finished_) return;
  FinalDue_ = true;
  Flush();
  TBitStream::Flush();
  Finished_ = true;
}

// ---------------------------------------------------------------------------------------
// Decompression

int32_t TDeflateStream::Available() {
  if (!CanRead) return 0;
  // Adds what the base reports for the compressed side to the decoded bytes not yet handed out, so
  // the sum is not the decompressed size.
  int64_t n = static_cast<int64_t>(TBitStream::Available()) + (OutPos_ - ReadPos_);
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

// Hands out decoded bytes first and decodes more only when none are left. Thus bytes decoded ahead
// of an error can still be read by a later call before it reports the failure. At the end of the
// data the count is short, unless ExactTransfer turns that into an exception.
int32_t TDeflateStream::Read(void* Buffer, int32_t Count) {
  if (!CanRead) throw EInOutError(LoadStr(sCannotReadFromStream));
  auto* p = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    if (ReadPos_ < OutPos_) {
      const uint32_t n =
          std::min<uint32_t>(OutPos_ - ReadPos_, static_cast<uint32_t>(Count - done));
      std::memcpy(p + done, Out_.data() + ReadPos_, n);
      ReadPos_ += n;
      done += static_cast<int32_t>(n);
      continue;
    }
    if (State_ == TInflateState::Failed) DataError();
    if (State_ == TInflateState::Done) {
      if (ExactTransfer) throw EInOutError(LoadStr(sReadLessThanExpected));
      break;
    }
    if (OutPos_ + MaxMatch > kOutLimit) SlideWindow();
    try {
      InflateSome();
    } catch (...) {
      // An exception can leave the decoder in the middle of a symbol or header, so it must not
      // resume from there; later calls report a data error instead.
      State_ = TInflateState::Failed;
      throw;
    }
  }
  return done;
}

int64_t TDeflateStream::SkipToEnd() {
  int64_t skipped = 0;
  while (true) {
    skipped += OutPos_ - ReadPos_;
    ReadPos_ = OutPos_;
    if (State_ == TInflateState::Failed) DataError();
    if (State_ == TInflateState::Done) return skipped;
    if (OutPos_ + MaxMatch > kOutLimit) SlideWindow();
    try {
      InflateSome();
    } catch (...) {
      State_ = TInflateState::Failed;
      throw;
    }
  }
}

// Callers must have consumed all output, as both positions are reset. It is called with fewer than
// 258 bytes of room left, so OutPos_ is far above kHistory and the source range is valid.
void TDeflateStream::SlideWindow() {
  std::memmove(Out_.data(), Out_.data() + OutPos_ - kHistory, kHistory);
  OutPos_ = ReadPos_ = kHistory;
}

void TDeflateStream::InflateSome() {
  switch (State_) {
    case TInflateState::Header:
      ReadBlockHeader();
      break;
    case TInflateState::Stored:
      CopyStored();
      break;
    case TInflateState::Huffman:
      // Both decoders write a whole match without checking for space, so 258 free bytes are
      // required before each call. The fast one also loads 8 input bytes at a time; near the end
      // of the input single symbols are decoded instead.
      while (State_ == TInflateState::Huffman && OutPos_ + MaxMatch <= kOutLimit) {
        TopUpInput();
        if (InFill_ - InPos_ >= 8)
          DecodeHuffmanFast();
        else
          DecodeOneSymbol();
      }
      break;
    default:
      break;
  }
}

void TDeflateStream::ReadBlockHeader() {
  const uint32_t header = ReadBits(3);
  LastBlock_ = (header & 1) != 0;
  switch (header >> 1) {
    case 0: {
      AlignToByte();
      const uint32_t len = ReadBits(16);
      const uint32_t nlen = ReadBits(16);
      if (len != (~nlen & 0xFFFF)) DataError();
      StoredLeft_ = len;
      State_ = TInflateState::Stored;
      // An empty stored block has nothing to copy, so the state moves on at once.
      if (len == 0) State_ = LastBlock_ ? TInflateState::Done : TInflateState::Header;
      break;
    }
    case 1:
      CurLit_ = &FixedTables().Lit;
      CurDist_ = &FixedTables().Dist;
      State_ = TInflateState::Huffman;
      break;
    case 2:
      ReadDynamicTables();
      CurLit_ = &LitTable_;
      CurDist_ = &DistTable_;
      State_ = TInflateState::Huffman;
      break;
    default:
      DataError();
  }
}

void TDeflateStream::ReadDynamicTables() {
  const int hlit = static_cast<int>(ReadBits(5)) + 257;
  const int hdist = static_cast<int>(ReadBits(5)) + 1;
  const int hclen = static_cast<int>(ReadBits(4)) + 4;
  // The 5-bit fields could give up to 288 and 32; larger values than these would overrun lens.
  if (hlit > 286 || hdist > 30) DataError();
  uint8_t clLengths[19] = {};
  for (int i = 0; i < hclen; ++i)
    clLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(ReadBits(3));
  THuffmanDecodeTable clTable;
  if (!BuildDecodeTable(clLengths, 19, Info().CodeLength.data(), 7, clTable)) DataError();
  // Both alphabets are read as one sequence, since a repeat may start in the first and end in the
  // second. A repeat without a predecessor or past the total is an error.
  uint8_t lens[286 + 30] = {};
  const int total = hlit + hdist;
  for (int n = 0; n < total;) {
    const uint32_t e = ReadSymbol(clTable);
    if (T::Kind(e) != T::kSymbol) DataError();
    const uint32_t sym = T::Value(e);
    if (sym < 16) {
      lens[n++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    int repeat;
    if (sym == 16) {
      if (n == 0) DataError();
      value = lens[n - 1];
      repeat = 3 + static_cast<int>(ReadBits(2));
    } else if (sym == 17) {
      repeat = 3 + static_cast<int>(ReadBits(3));
    } else {
      repeat = 11 + static_cast<int>(ReadBits(7));
    }
    if (n + repeat > total) DataError();
    std::fill(lens + n, lens + n + repeat, value);
    n += repeat;
  }
  if (lens[256] == 0) DataError();  // a block must be able to end
  if (!BuildDecodeTable(lens, hlit, Info().Lit.data(), kLitRoot, LitTable_)) DataError();
  if (!BuildDecodeTable(lens + hlit, hdist, Info().Dist.data(), kDistRoot, DistTable_)) DataError();
}

// Stored bytes also pass through Out_, because matches in later blocks may refer to them. If the
// buffer fills first, the state stays Stored and the next call continues with the rest.
void TDeflateStream::CopyStored() {
  while (StoredLeft_ > 0 && OutPos_ < kOutLimit) {
    const int32_t want = static_cast<int32_t>(std::min<uint32_t>(StoredLeft_, kOutLimit - OutPos_));
    const int32_t n = ReadAlignedBytes(Out_.data() + OutPos_, want);
    if (n <= 0) throw EInOutError(LoadStr(sReadLessThanExpected));
    OutPos_ += static_cast<uint32_t>(n);
    StoredLeft_ -= static_cast<uint32_t>(n);
  }
  if (StoredLeft_ == 0) State_ = LastBlock_ ? TInflateState::Done : TInflateState::Header;
}

void TDeflateStream::DecodeOneSymbol() {
  uint32_t e = ReadSymbol(*CurLit_);
  switch (T::Kind(e)) {
    case T::kLiteral:
      Out_[OutPos_++] = static_cast<uint8_t>(T::Value(e));
      return;
    case T::kEndOfBlock:
      State_ = LastBlock_ ? TInflateState::Done : TInflateState::Header;
      return;
    case T::kBase:
      break;
    default:
      DataError();
  }
  const uint32_t length = T::Value(e) + ReadBits(static_cast<int>(T::Extra(e)));
  e = ReadSymbol(*CurDist_);
  if (T::Kind(e) != T::kBase) DataError();
  const uint32_t dist = T::Value(e) + ReadBits(static_cast<int>(T::Extra(e)));
  // Early on, OutPos_ equals the number of bytes produced so far, so this catches references
  // before the start of the data. After a slide it is at least 32768, the largest possible
  // distance.
  if (dist > OutPos_) DataError();
  uint8_t* out = Out_.data();
  // Goes byte by byte on purpose: with a distance below the length, the source includes bytes
  // written by this same loop.
  for (uint32_t i = 0; i < length; ++i) out[OutPos_ + i] = out[OutPos_ + i - dist];
  OutPos_ += length;
}

// Keeps the bit buffer and both positions in locals for speed. Every way out of the loop must
// reach the write-back at the end, which is why errors set a flag instead of throwing on the spot.
void TDeflateStream::DecodeHuffmanFast() {
  const uint32_t* lit = CurLit_->Entries.data();
  const uint32_t* dst = CurDist_->Entries.data();
  const int litRoot = CurLit_->RootBits;
  const int distRoot = CurDist_->RootBits;
  const uint64_t litMask = (uint64_t{1} << litRoot) - 1;
  const uint64_t distMask = (uint64_t{1} << distRoot) - 1;
  const uint8_t* in = InBuf_.data();
  size_t ip = InPos_;
  const size_t inEnd = InFill_;
  uint8_t* out = Out_.data();
  uint32_t op = OutPos_;
  const uint32_t outEnd = kOutLimit - MaxMatch;
  uint64_t bb = BitBuf_;
  int bc = BitCount_;
  bool failed = false;

  // Every pass refills to at least 56 bits, enough for a length and distance with extras.
  while (op <= outEnd && inEnd - ip >= 8) {
    uint64_t v;
    std::memcpy(&v, in + ip, 8);
    // Adds as many whole bytes as fit. With 13 bits held, ip moves on by 6 bytes and 13 | 56 gives
    // 61, the same as 13 + 48. Bits loaded above the count are loaded again next time with equal
    // values, so the OR does no harm.
    bb |= v << bc;
    ip += static_cast<size_t>((63 - bc) >> 3);
    bc |= 56;

    uint32_t e = lit[bb & litMask];
    // Codes longer than the root index lead to a second table: the entry gives its offset and the
    // number of index bits. The root bits are dropped first, so the second entry's bit count
    // covers just the remainder.
    if (T::Kind(e) == T::kLink) {
      bb >>= litRoot;
      bc -= litRoot;
      e = lit[T::Value(e) + (bb & LowMask(static_cast<int>(T::Extra(e))))];
    }
    bb >>= T::Bits(e);
    bc -= static_cast<int>(T::Bits(e));
    const uint32_t kind = T::Kind(e);
    if (kind == T::kLiteral) {
      out[op++] = static_cast<uint8_t>(T::Value(e));
      continue;
    }
    if (kind != T::kBase) {
      if (kind == T::kEndOfBlock)
        State_ = LastBlock_ ? TInflateState::Done : TInflateState::Header;
      else
        failed = true;
      break;
    }
    int extra = static_cast<int>(T::Extra(e));
    const uint32_t length = T::Value(e) + static_cast<uint32_t>(bb & LowMask(extra));
    bb >>= extra;
    bc -= extra;
    e = dst[bb & distMask];
    if (T::Kind(e) == T::kLink) {
      bb >>= distRoot;
      bc -= distRoot;
      e = dst[T::Value(e) + (bb & LowMask(static_cast<int>(T::Extra(e))))];
    }
    bb >>= T::Bits(e);
    bc -= static_cast<int>(T::Bits(e));
    if (T::Kind(e) != T::kBase) {
      failed = true;
      break;
    }
    extra = static_cast<int>(T::Extra(e));
    const uint32_t dist = T::Value(e) + static_cast<uint32_t>(bb & LowMask(extra));
    bb >>= extra;
    bc -= extra;
    if (dist > op) {
      failed = true;
      break;
    }
    uint8_t* d = out + op;
    const uint8_t* s = d - dist;
    // From distance 8 on, each 8-byte source chunk is already complete when it is read. Length 20
    // writes 24 bytes, and kOutSlack absorbs the excess. Distances 2 to 7 overlap within a chunk
    // and need the byte loop.
    if (dist >= 8) {
      for (uint32_t i = 0; i < length; i += 8) std::memcpy(d + i, s + i, 8);
    } else if (dist == 1) {
      std::memset(d, *s, length);
    } else {
      for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
    }
    op += length;
  }
  InPos_ = ip;
  OutPos_ = op;
  BitCount_ = bc;
  // Clears the surplus bits above the count that the refill left behind. This happens before the
  // error is raised, so the output decoded so far stays readable.
  BitBuf_ = bb & ((uint64_t{1} << bc) - 1);
  if (failed) DataError();
}

}  // namespace tweenix
