/*
 * Checks the Huffman coder from symbol frequencies to decoded bits. Frequencies become code
 * lengths, lengths become canonical codes for the writer and a decode table for the reader, and
 * the last test runs all these steps together over a memory stream. The earlier tests pin each
 * step to small cases, so a failure there shows which step broke the round trip.
 */
#include "formats/huffman_bit_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

using T = THuffmanDecodeTable;

std::vector<uint8_t> Lengths(const std::vector<uint32_t>& freq, int maxLength) {
  std::vector<uint8_t> len(freq.size());
  THuffmanBitStream::BuildCodeLengths(freq.data(), static_cast<int>(freq.size()), maxLength,
                                      len.data());
  return len;
}

// Sum of 2^-length over the used symbols, scaled by 2^15: 32768 for a complete code.
uint32_t Kraft(const std::vector<uint8_t>& len) {
  // Works in units of 2^-15, so no fractions are needed: lengths {1, 2, 2} give 16384 + 8192 +
  // 8192 = 32768. Length 0 means an unused symbol and adds nothing.
  uint32_t k = 0;
  for (uint8_t l : len)
    if (l) k += 1u << (15 - l);
  return k;
}

TEST(HuffmanCode, LengthsFromFrequencies) {
  struct Case {
    std::vector<uint32_t> freq;
    std::vector<uint8_t> lengths;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{0, 7, 0}, {0, 1, 0}},  // one symbol gets one bit
      {{1, 1, 1}, {1, 2, 2}},  // ties: the later symbol counts as smaller
      {{1, 1, 2, 4}, {3, 3, 2, 1}},
      {{5, 0, 5, 5, 5}, {2, 0, 2, 2, 2}},
      {{10, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 4, 4, 4, 4, 4, 4, 4, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lengths(c.freq, 15), c.lengths);
}

TEST(HuffmanCode, LongCodesAreLimitedAndStayComplete) {
  // Fibonacci frequencies make a tree as deep as it can be.
  std::vector<uint32_t> fib = {1, 1};
  while (fib.size() < 30) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
  for (int maxLength : {7, 9, 15}) {
    // Without a limit 19 such symbols would need 18 bits and 30 would need 29, so every limit here
    // really has to shorten codes.
    std::vector<uint32_t> freq(fib.begin(), fib.begin() + (maxLength == 7 ? 19 : 30));
    auto len = Lengths(freq, maxLength);
    EXPECT_LE(*std::max_element(len.begin(), len.end()), maxLength);
    EXPECT_EQ(Kraft(len), 32768u) << maxLength;
    // More frequent symbols never get longer codes.
    for (size_t i = 1; i < len.size(); ++i) EXPECT_LE(len[i], len[i - 1]);
  }
}

TEST(HuffmanCode, CanonicalCodesAreBitReversed) {
  // The example of RFC 1951 section 3.2.2.
  const uint8_t len[8] = {3, 3, 3, 3, 3, 2, 4, 4};
  // Written with the first bit on the left; the loop below turns them round over their own length,
  // so 0b011 at length 3 becomes 0b110.
  const uint16_t msbFirst[8] = {0b010, 0b011, 0b100, 0b101, 0b110, 0b00, 0b1110, 0b1111};
  uint16_t codes[8];
  THuffmanBitStream::BuildCodes(len, 8, codes);
  for (int i = 0; i < 8; ++i) {
    uint16_t rev = 0;
    for (int b = 0; b < len[i]; ++b)
      rev = static_cast<uint16_t>(rev << 1 | ((msbFirst[i] >> b) & 1));
    EXPECT_EQ(codes[i], rev) << i;
  }
}

TEST(HuffmanCode, OverSubscribedLengthsAreRefused) {
  // Only two codes of one bit exist, so three of them claim 3/2 of the code space.
  const uint8_t len[3] = {1, 1, 1};
  const uint32_t info[3] = {T::Entry(T::kSymbol, 0, 0, 0), T::Entry(T::kSymbol, 1, 0, 0),
                            T::Entry(T::kSymbol, 2, 0, 0)};
  T table;
  EXPECT_FALSE(THuffmanBitStream::BuildDecodeTable(len, 3, info, 7, table));
}

TEST(HuffmanCode, WrittenSymbolsDecode) {
  std::mt19937 rng(11);
  // Skewed frequencies give codes from 1 up to 15 bits, past the root table.
  std::vector<uint32_t> freq(288);
  for (size_t i = 0; i < freq.size(); ++i)
    freq[i] = (i % 5 == 4) ? 0 : 1 + (rng() % 3 == 0 ? rng() % 100000 : rng() % 3);
  auto len = Lengths(freq, 15);
  // The decode table is built with 10 root bits below; without a longer code its second level
  // would go untested.
  ASSERT_GT(*std::max_element(len.begin(), len.end()), 10);
  std::vector<uint16_t> codes(288);
  THuffmanBitStream::BuildCodes(len.data(), 288, codes.data());
  std::vector<uint32_t> info(288);
  for (int s = 0; s < 288; ++s) info[s] = T::Entry(T::kSymbol, s, 0, 0);
  T table;
  ASSERT_TRUE(THuffmanBitStream::BuildDecodeTable(len.data(), 288, info.data(), 10, table));

  std::vector<int> symbols;
  for (int i = 0; i < 5000; ++i) {
    int s;
    // Every fifth symbol has frequency 0 and so no code; such draws are repeated.
    do s = static_cast<int>(rng() % 288);
    while (len[s] == 0);
    symbols.push_back(s);
  }
  TMemStream mem;
  {
    THuffmanBitStream out(&mem);
    for (int s : symbols) out.WriteSymbol(codes.data(), len.data(), s);
    // Pushes out the bits of the last, partly filled byte before the stream is rewound for
    // reading.
    out.Flush();
  }
  mem.Seek(0);
  THuffmanBitStream in(&mem);
  for (int s : symbols) {
    const uint32_t e = in.ReadSymbol(table);
    ASSERT_EQ(T::Kind(e), T::kSymbol);
    ASSERT_EQ(static_cast<int>(T::Value(e)), s);
  }
}

}  // namespace
}  // namespace tweenix
