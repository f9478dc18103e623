/*
 * Tests the LZW encoder and decoder against each other and against hand-made bit streams. Encoder
 * output is a minimum code size byte followed by length-prefixed blocks; JoinBlocks strips that
 * framing, and the joined bytes go to LZWDecode or to ReadCodes. ReadCodes follows the code widths
 * by itself, so it can show where the encoder clears its table and how wide each code is. Further
 * tests cover row order, damaged input and the pixel bound.
 */
#include "formats/gif/gif_lzw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tweenix {
namespace {

// The same seed gives the same pixels on every run, as unsigned arithmetic wraps in a defined way.
// The result is taken from the upper bits because the low bits of such a generator repeat quickly.
// colors must not be 0.
std::vector<uint8_t> RandomPixels(size_t n, int colors, uint32_t seed) {
  std::vector<uint8_t> p(n);
  for (auto& v : p) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>((seed >> 16) % static_cast<uint32_t>(colors));
  }
  return p;
}

// Joins the data sub-blocks after the minimum code size byte; checks the block framing.
std::vector<uint8_t> JoinBlocks(const std::vector<uint8_t>& encoded) {
  std::vector<uint8_t> data;
  size_t i = 1;
  for (;;) {
    EXPECT_LT(i, encoded.size());
    // EXPECT_LT reports a missing terminator but doesn't stop the function, so this break keeps
    // the next read inside the vector.
    if (i >= encoded.size()) break;
    const size_t len = encoded[i++];
    if (len == 0) break;
    EXPECT_LE(i + len, encoded.size());
    data.insert(data.end(), encoded.begin() + i, encoded.begin() + i + len);
    i += len;
  }
  EXPECT_EQ(i, encoded.size()) << "bytes after the terminator";
  return data;
}

// An independent reading of the code stream with the decoder's width rules: the codes and
// the width each was read with.
struct Code {
  int value;
  int width;
};
// For a minimum code size of 2, clear is 4, end is 5 and the first free code is 6, read at 3 bits.
// The first code after a clear makes no entry, the second moves next to 7 and the third to 8 =
// 2^3, so the fourth is read with 4 bits.
std::vector<Code> ReadCodes(const std::vector<uint8_t>& data, int minCodeSize) {
  std::vector<Code> codes;
  const int clear = 1 << minCodeSize, end = clear + 1;
  int width = minCodeSize + 1, next = clear + 2;
  bool first = true;
  size_t bitPos = 0;
  // Leftover bits too few for a whole code are padding and are ignored.
  while (bitPos + width <= data.size() * 8) {
    int v = 0;
    for (int b = 0; b < width; ++b, ++bitPos)
      v |= ((data[bitPos / 8] >> (bitPos % 8)) & 1) << b;
    codes.push_back({v, width});
    if (v == end) break;
    if (v == clear) {
      width = minCodeSize + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    // The first code after a clear has no predecessor to form an entry with. Once 4096 is reached
    // the table is full and neither next nor width moves.
    if (!first && next < 4096) {
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    first = false;
  }
  return codes;
}

struct RoundTripCase {
  int width, height, colors, bits;
  bool interlaced;
};

class LZWRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LZWRoundTrip, DecodesWhatWasEncoded) {
  const RoundTripCase c = GetParam();
  const auto pixels = RandomPixels(static_cast<size_t>(c.width) * c.height, c.colors, 7u + c.width);
  std::vector<uint8_t> out;
  TLZWEncoder().Encode(out, pixels.data(), c.width, c.height, c.interlaced, c.colors, c.bits);
  ASSERT_FALSE(out.empty());
  // One bit per pixel is still written as 2, the smallest minimum code size the encoder uses.
  EXPECT_EQ(out[0], std::max(c.bits, 2));
  const auto data = JoinBlocks(out);
  // Pixels the decoder leaves unwritten keep 0xEE, a value that the cases with few colours can't
  // produce.
  std::vector<uint8_t> decoded(pixels.size(), 0xEE);
  std::vector<std::string> warnings;
  LZWDecode(data, out[0], c.width, c.height, c.interlaced, decoded.data(),
            [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(decoded, pixels);
  EXPECT_TRUE(warnings.empty());
}

// The 256-colour pictures have enough random pixels to fill the table and need clears in between.
// The single-colour case makes runs whose code is used just as the decoder is about to create it.
INSTANTIATE_TEST_SUITE_P(Cases, LZWRoundTrip,
                         ::testing::Values(RoundTripCase{1, 1, 2, 1, false}, RoundTripCase{7, 3, 2, 1, false},
                                           RoundTripCase{16, 16, 16, 4, false}, RoundTripCase{33, 17, 5, 3, true},
                                           RoundTripCase{320, 200, 256, 8, false}, RoundTripCase{100, 101, 256, 8, true},
                                           RoundTripCase{2000, 3, 3, 2, false}, RoundTripCase{9, 9, 1, 1, true}));

TEST(LZWEncoder, ClearsWhenTheNextCodeReaches4095AndNeverWidensBeyond12) {
  const auto pixels = RandomPixels(200 * 200, 256, 99);
  std::vector<uint8_t> out;
  TLZWEncoder().Encode(out, pixels.data(), 200, 200, false, 256, 8);
  const auto codes = ReadCodes(JoinBlocks(out), 8);
  ASSERT_GT(codes.size(), 4000u);
  EXPECT_EQ(codes.front().value, 256);
  // Entries 258..4094 are made by 3837 codes, then one more code and the clear.
  ASSERT_GT(codes.size(), 3839u);
  EXPECT_EQ(codes[3839].value, 256);
  // An earlier clear would throw away a table that still had room.
  for (size_t i = 1; i < 3839; ++i) ASSERT_NE(codes[i].value, 256) << i;
  EXPECT_EQ(codes[3838].width, 12);
  EXPECT_EQ(codes[3840].width, 9) << "width back to the first width after the clear";
  int maxWidth = 0;
  for (const Code& c : codes) maxWidth = std::max(maxWidth, c.width);
  EXPECT_EQ(maxWidth, 12);
  EXPECT_EQ(codes.back().value, 257);
}

TEST(LZWEncoder, PacksCodesLeastSignificantBitFirstInto255ByteBlocks) {
  // Two pixels of a 2-colour map: clear (4), 0, 1, end (5) at 3 bits each.
  const uint8_t pixels[2] = {0, 1};
  std::vector<uint8_t> out;
  // The first 2 in the output is the minimum code size and the second the length of the block. The
  // four codes take 12 bits, so the top four bits of the second byte are zero.
  TLZWEncoder().Encode(out, pixels, 2, 1, false, 2, 1);
  // 100 000 001 101 -> bits from the low end: 0b0100'0100, 0b0000'1010
  const std::vector<uint8_t> expected = {2, 2, 0x44, 0x0A, 0};
  EXPECT_EQ(out, expected);

  const auto big = RandomPixels(100 * 100, 256, 5);
  std::vector<uint8_t> bigOut;
  TLZWEncoder().Encode(bigOut, big.data(), 100, 100, false, 256, 8);
  EXPECT_EQ(bigOut[1], 255);
  // The second length byte follows the first one and its 255 bytes of data, at 1 + 256.
  EXPECT_EQ(bigOut[1 + 256], 255);
}

TEST(LZWEncoder, RefusesIndicesOutsideTheColorMap) {
  // Valid indices are 0..3. A pixel of 4 would also have the same number as the clear code for 2
  // bits.
  const uint8_t pixels[3] = {0, 1, 4};
  std::vector<uint8_t> out;
  try {
    TLZWEncoder().Encode(out, pixels, 3, 1, false, 4, 2);
    FAIL() << "no exception";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Color not in color table");
  }
}

TEST(LZWDecoder, InterlacedRowsFollowTheFourPasses) {
  // The passes give 0 8, then 4, then 2 6, then the odd rows. The position in the list is the
  // row's place in the stream and the value is its place in the picture.
  EXPECT_EQ(GIFRowOrder(10, true), (std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
  EXPECT_EQ(GIFRowOrder(3, false), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(GIFRowOrder(1, true), (std::vector<int>{0}));
}

TEST(LZWDecoder, UnderRunWarnsAndKeepsTheRest) {
  // clear, 1 at 3 bits, then two bits of the next code: one pixel of four.
  const std::vector<uint8_t> data = {0x4C};
  std::vector<uint8_t> pixels(4, 9);
  std::vector<std::string> warnings;
  LZWDecode(data, 2, 4, 1, false, pixels.data(), [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 9, 9, 9}));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Decoder bit buffer under-run");
}

struct BadStream {
  std::vector<uint8_t> data;
  int minCodeSize;
  const char* message;
};

class LZWBadData : public ::testing::TestWithParam<BadStream> {};

TEST_P(LZWBadData, RaisesAClearError) {
  const BadStream c = GetParam();
  std::vector<uint8_t> pixels(16, 0);
  try {
    // No warning handler is needed, since each of these streams has to end in an exception.
    LZWDecode(c.data, c.minCodeSize, 4, 4, false, pixels.data(), nullptr);
    FAIL() << "no exception";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
}

// In 0x34 code 6 follows the clear directly, so there is no previous code to build it from. The
// sizes 0 and 12 lie just outside the range; 11 is the limit because codes start one bit wider and
// may not exceed 12 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, LZWBadData,
    ::testing::Values(
        // clear (4), then 6 = the entry about to be made
        BadStream{{0x34, 0x00}, 2, "Circular decoder table entry"},
        // clear, 0, then 7 while 6 is the next free code
        BadStream{{0xC4, 0x01}, 2, "GIF: LZW code 7 is not in the decoder table"},
        BadStream{{0x00}, 0, "GIF: LZW minimum code size 0 is outside 1..11"},
        BadStream{{0x00}, 12, "GIF: LZW minimum code size 12 is outside 1..11"}));

// The fourth code stands for the pair 1, 2, but only one place is left in the 2 x 2 frame, so the
// decoder has to cut an entry short as well as ignore the codes after it.
TEST(LZWDecoder, StopsAtTheEndOfTheFrameAndIgnoresExtraCodes) {
  const uint8_t src[6] = {1, 2, 3, 1, 2, 3};
  std::vector<uint8_t> out;
  TLZWEncoder().Encode(out, src, 6, 1, false, 4, 2);
  const auto data = JoinBlocks(out);
  std::vector<uint8_t> pixels(4, 0);
  std::vector<std::string> warnings;
  LZWDecode(data, 2, 2, 2, false, pixels.data(), [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3, 1}));
  EXPECT_TRUE(warnings.empty());
}

TEST(LZWDecoder, PixelBoundHoldsForRealDataAndStaysSmallForLittleData) {
  // 3 bytes are 24 bits, or 8 codes of 3 bits, and one more is allowed for. The sum 2 + 3 + ... +
  // 10 is 54.
  EXPECT_EQ(LZWMaxPixels(3, 2), 54u);  // 9 codes of at most 2..10 pixels
  EXPECT_EQ(LZWMaxPixels(0, 8), 2u);
  EXPECT_LT(LZWMaxPixels(20, 8), 65536u);
  // One colour compresses best of all; the bound must still cover it.
  for (int height : {10, 300}) {
    const std::vector<uint8_t> solid(static_cast<size_t>(4096) * height, 1);
    std::vector<uint8_t> out;
    TLZWEncoder().Encode(out, solid.data(), 4096, height, false, 2, 1);
    const auto data = JoinBlocks(out);
    EXPECT_GE(LZWMaxPixels(data.size(), 2), solid.size()) << height;
  }
}

}  // namespace
}  // namespace tweenix
