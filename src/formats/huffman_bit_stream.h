#pragma once

#include <cstdint>
#include <vector>

#include "formats/bit_stream.h"

namespace tweenix {

// A decoding table: a root table indexed by the next RootBits input bits, with second-level
// tables for longer codes. Each entry packs: bits 0..7 the code bits to drop, 8..11 extra
// bits or second-level index bits, 12..15 the kind, 16..31 the value.
struct THuffmanDecodeTable {
  enum TKind : uint32_t {
    kLiteral = 0,  // value is a byte
    kBase = 1,     // value is a length or distance base, followed by extra bits
    kEndOfBlock = 2,
    kLink = 3,     // value is the offset of a second-level table
    kInvalid = 4,  // no code, or a symbol deflate does not allow
    kSymbol = 5,   // value is the plain symbol number
  };
  static constexpr uint32_t Entry(uint32_t Kind, uint32_t Value, uint32_t Extra, uint32_t Bits) {
    return Value << 16 | Kind << 12 | Extra << 8 | Bits;
  }
  static constexpr uint32_t Bits(uint32_t E) { return E & 0xFF; }
  static constexpr uint32_t Extra(uint32_t E) { return (E >> 8) & 0xF; }
  static constexpr uint32_t Kind(uint32_t E) { return (E >> 12) & 0xF; }
  static constexpr uint32_t Value(uint32_t E) { return E >> 16; }

  int RootBits = 0;
  std::vector<uint32_t> Entries;
};

// Builds and applies the prefix codes of deflate.
class THuffmanBitStream : public TBitStream {
 public:
  static constexpr int LitLenSymbols = 288;
  static constexpr int DistSymbols = 32;

  explicit THuffmanBitStream(TBaseStream* Source);

  // Code lengths from symbol frequencies, no code longer than MaxLength; unused symbols get 0.
  static void BuildCodeLengths(const uint32_t* Freq, int Count, int MaxLength, uint8_t* Lengths);
  // Canonical codes for the lengths, each bit-reversed for least-significant-first output.
  static void BuildCodes(const uint8_t* Lengths, int Count, uint16_t* Codes);
  // Decoding table for the lengths; Info[s] gives the kind, value and extra bits of symbol s
  // (Entry with 0 bits). False when the lengths over-subscribe the code space.
  static bool BuildDecodeTable(const uint8_t* Lengths, int Count, const uint32_t* Info,
                               int RootBits, THuffmanDecodeTable& Table);

  void WriteSymbol(const uint16_t* Codes, const uint8_t* Lengths, int Symbol) {
    WriteBits(Codes[Symbol], Lengths[Symbol]);
  }
  // Decodes one symbol bit by bit as far as needed; returns its table entry with the
  // code bits already dropped. The source ending first raises.
  uint32_t ReadSymbol(const THuffmanDecodeTable& Table);

 protected:
  uint16_t LitCodes_[LitLenSymbols] = {};
  uint8_t LitLengths_[LitLenSymbols] = {};
  uint16_t DistCodes_[DistSymbols] = {};
  uint8_t DistLengths_[DistSymbols] = {};
  THuffmanDecodeTable LitTable_;
  THuffmanDecodeTable DistTable_;
};

}  // namespace tweenix
