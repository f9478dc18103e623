/*
 * Builds Huffman codes of up to 15 bits and reads symbols with them. BuildCodeLengths turns symbol
 * counts into code lengths and BuildCodes turns lengths into codes; BuildDecodeTable derives the
 * same codes from the lengths and spreads them over a lookup table for ReadSymbol. As the codes
 * follow from the lengths alone, a reader needs only those. Codes are stored bit-reversed, so that
 * their first bit is the lowest one.
 */
#include "formats/huffman_bit_stream.h"

#include <algorithm>

namespace tweenix {

namespace {

uint32_t ReverseBits(uint32_t Code, int Length) {
  uint32_t r = 0;
  for (int i = 0; i < Length; ++i) {
    r = (r << 1) | (Code & 1);
    Code >>= 1;
  }
  return r;
}

}  // namespace

THuffmanBitStream::THuffmanBitStream(TBaseStream* Source) : TBitStream(Source) {}

void THuffmanBitStream::BuildCodeLengths(const uint32_t* Freq, int Count, int MaxLength,
                                         uint8_t* Lengths) {
  // 64-bit copies keep merged sums from overflowing. Merging sets entries of the copy to 0, so
  // later steps ask the untouched Freq which symbols are used.
  std::vector<uint64_t> freq(Freq, Freq + Count);
  std::vector<int> depth(Count, 0);
  std::vector<int> others(Count, -1);
  int used = 0;
  for (int i = 0; i < Count; ++i) used += freq[i] > 0;
  std::fill(Lengths, Lengths + Count, 0);
  if (used == 0) return;
  // A lone symbol is never merged and would keep depth 0, so it is given a 1-bit code.
  if (used == 1) {
    for (int i = 0; i < Count; ++i)
      if (freq[i] > 0) Lengths[i] = 1;
    return;
  }
  // Merge the two smallest groups until one is left; among equal frequencies the later
  // symbol counts as the smaller one.
  for (;;) {
    int v1 = -1, v2 = -1;
    for (int i = 0; i < Count; ++i)
      if (freq[i] > 0 && (v1 < 0 || freq[i] <= freq[v1])) v1 = i;
    for (int i = 0; i < Count; ++i)
      if (i != v1 && freq[i] > 0 && (v2 < 0 || freq[i] <= freq[v2])) v2 = i;
    if (v2 < 0) break;
    freq[v1] += freq[v2];
    freq[v2] = 0;
    // others chains the symbols of a group. Every member moves one level down, and v2's chain is
    // hooked to the end of v1's. Counts 1, 1, 2 give depths 2, 2, 1.
    int k = v1;
    ++depth[k];
    while (others[k] >= 0) {
      k = others[k];
      ++depth[k];
    }
    others[k] = v2;
    k = v2;
    ++depth[k];
    while (others[k] >= 0) {
      k = others[k];
      ++depth[k];
    }
  }
  // Count per depth, then pull the deep codes up to MaxLength.
  int maxDepth = *std::max_element(depth.begin(), depth.end());
  std::vector<int> bits(std::max(maxDepth, MaxLength) + 2, 0);
  for (int i = 0; i < Count; ++i)
    if (Freq[i] > 0) ++bits[depth[i]];
  for (int i = maxDepth; i > MaxLength; --i) {
    // Takes a pair from depth i: one moves up to i - 1, the other joins a shorter code pushed down
    // from j to j + 1. Depths 1 2 3 4 4 with MaxLength 3 become 1 3 3 3 3, and the code space
    // stays exactly full.
    while (bits[i] > 0) {
      int j = i - 2;
      while (j > 0 && bits[j] == 0) --j;
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
  }
  // Shortest lengths go to the symbols of smallest tree depth, in symbol order.
  std::vector<int> order;
  order.reserve(used);
  for (int i = 0; i < Count; ++i)
    if (Freq[i] > 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return depth[a] < depth[b]; });
  size_t next = 0;
  for (int len = 1; len <= MaxLength; ++len)
    for (int n = 0; n < bits[len]; ++n) Lengths[order[next++]] = static_cast<uint8_t>(len);
}

void THuffmanBitStream::BuildCodes(const uint8_t* Lengths, int Count, uint16_t* Codes) {
  int blCount[16] = {};
  for (int i = 0; i < Count; ++i) ++blCount[Lengths[i]];
  blCount[0] = 0;
  uint32_t nextCode[16] = {};
  uint32_t code = 0;
  // The first code of a length follows the last shorter one with a 0 appended. Lengths 2, 2, 1
  // give codes 10, 11 and 0, stored reversed as 1, 3 and 0.
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + blCount[bits - 1]) << 1;
    nextCode[bits] = code;
  }
  for (int i = 0; i < Count; ++i) {
    int len = Lengths[i];
    Codes[i] = len ? static_cast<uint16_t>(ReverseBits(nextCode[len]++, len)) : 0;
  }
}

bool THuffmanBitStream::BuildDecodeTable(const uint8_t* Lengths, int Count, const uint32_t* Info,
                                         int RootBits, THuffmanDecodeTable& Table) {
  using T = THuffmanDecodeTable;
  int blCount[16] = {};
  int maxLen = 0;
  for (int i = 0; i < Count; ++i) {
    ++blCount[Lengths[i]];
    maxLen = std::max<int>(maxLen, Lengths[i]);
  }
  blCount[0] = 0;
  // left counts the codes still free at each length; below 0 the lengths ask for more than exist,
  // as 1, 1, 1 do, and Table is left untouched. Too few codes are accepted, and the gaps stay
  // kInvalid.
  int left = 1;
  for (int len = 1; len < 16; ++len) {
    left = (left << 1) - blCount[len];
    if (left < 0) return false;
  }
  const int root = RootBits;
  const int subBits = std::max(0, maxLen - root);
  Table.RootBits = root;
  Table.Entries.assign(size_t{1} << root, T::Entry(T::kInvalid, 0, 0, root));
  uint32_t nextCode[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + blCount[bits - 1]) << 1;
    nextCode[bits] = code;
  }
  for (int s = 0; s < Count; ++s) {
    int len = Lengths[s];
    if (len == 0) continue;
    uint32_t rev = ReverseBits(nextCode[len]++, len);
    if (len <= root) {
      // All indexes whose low len bits equal the code get the entry: a 7-bit code with 9 root bits
      // fills 4.
      for (uint32_t i = rev; i < (1u << root); i += 1u << len) Table.Entries[i] = Info[s] | len;
      continue;
    }
    uint32_t low = rev & ((1u << root) - 1);
    uint32_t link = Table.Entries[low];
    if (T::Kind(link) != T::kLink) {
      // Each subtable has room for the longest code. The link holds an offset, not a pointer, as
      // the resize may move the entries.
      uint32_t offset = static_cast<uint32_t>(Table.Entries.size());
      Table.Entries.resize(Table.Entries.size() + (size_t{1} << subBits),
                           T::Entry(T::kInvalid, 0, 0, subBits));
      link = T::Entry(T::kLink, offset, subBits, root);
      Table.Entries[low] = link;
    }
    uint32_t base = T::Value(link);
    for (uint32_t i = rev >> root; i < (1u << subBits); i += 1u << (len - root))
      Table.Entries[base + i] = Info[s] | (len - root);
  }
  return true;
}

// A short code is accepted as soon as its own bits are there, without waiting for RootBits of
// them. A kInvalid entry is returned like any other, so callers have to check the kind.
uint32_t THuffmanBitStream::ReadSymbol(const THuffmanDecodeTable& Table) {
  using T = THuffmanDecodeTable;
  const int root = Table.RootBits;
  // Missing bits read as 0 in the lookup; an entry only counts once its bits are real.
  for (;;) {
    uint32_t e = Table.Entries[BitBuf_ & ((1u << root) - 1)];
    if (T::Kind(e) == T::kLink) {
      if (BitCount_ < root) {
        NeedBits(BitCount_ + 8 > 56 ? 56 : BitCount_ + 8);
        continue;
      }
      uint32_t sub = Table.Entries[T::Value(e) + ((BitBuf_ >> root) & LowMask(T::Extra(e)))];
      if (static_cast<int>(T::Bits(sub)) + root <= BitCount_) {
        DropBits(root + static_cast<int>(T::Bits(sub)));
        return sub;
      }
    } else if (static_cast<int>(T::Bits(e)) <= BitCount_) {
      DropBits(static_cast<int>(T::Bits(e)));
      return e;
    }
    NeedBits(BitCount_ + 8 > 56 ? 56 : BitCount_ + 8);
  }
}

}  // namespace tweenix
