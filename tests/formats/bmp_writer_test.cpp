/*
 * Checks the bytes that WriteBMP produces for four pixel formats. The layout test reads header
 * fields at their fixed offsets and does not depend on the decoder; the next test sends the same
 * kind of output through DecodeBMPFile and compares colours. Write collects the output of one call
 * in memory for both.
 */
#include "formats/bmp_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/bmp_decoder.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"
#include "picture_oracles.h"

namespace tweenix {
namespace {

std::vector<uint8_t> Write(const TLinearBitmap& bmp) {
  TMemStream s;
  WriteBMP(s, bmp);
  return s.ToBytes();
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned before the shift, since shifting it as an int could reach
  // the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(BmpWriter, HeaderAndRowLayout) {
  struct Case {
    TPixelFormat format;
    int bpp;
    // The offset is 14 + 40 = 54, plus 256 * 4 = 1024 for a palette, which gives 1078. Samples of
    // 16 bits are written as 8-bit indices and so have a palette too.
    uint32_t offBits;
    uint32_t stride;  // for width 3
  } cases[] = {{pf8bit, 8, 1078, 4}, {pf16bit, 8, 1078, 4}, {pf24bit, 24, 54, 12}, {pf32bit, 32, 54, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpp);
    TLinearBitmap bmp(3, 2, c.format);
    for (int i = 0; i < bmp.Size; ++i) bmp.Map[i] = static_cast<uint8_t>(i + 1);
    if (c.format == pf8bit) *bmp.Palette = GrayPal;
    const auto f = Write(bmp);
    ASSERT_EQ(f.size(), c.offBits + 2 * c.stride);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(U32(f, 2), f.size());
    EXPECT_EQ(U32(f, 10), c.offBits);
    EXPECT_EQ(U32(f, 14), 40u);
    EXPECT_EQ(U32(f, 18), 3u);
    EXPECT_EQ(U32(f, 22), 2u);
    EXPECT_EQ(f[28], c.bpp);
    EXPECT_EQ(U32(f, 30), 0u);
    // The first stored row is the bottom one.
    const uint8_t* bottom = bmp.ScanLine(1);
    if (c.format == pf16bit)
      EXPECT_EQ(f[c.offBits], bottom[1]) << "the high byte of the sample";
    else
      EXPECT_EQ(std::memcmp(&f[c.offBits], bottom, bmp.BytesPerLine), 0);
  }
}

TEST(BmpWriter, EveryFormatReadsBackWithTheSameColours) {
  for (TPixelFormat pf : {pf8bit, pf16bit, pf24bit, pf32bit}) {
    TLinearBitmap bmp(13, 7, pf);
    for (int i = 0; i < bmp.Size; ++i) bmp.Map[i] = static_cast<uint8_t>(i * 37);
    if (pf == pf8bit)
      for (int i = 0; i < 256; ++i) (*bmp.Palette)[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    if (pf == pf32bit)
      for (int i = 3; i < bmp.Size; i += 4) bmp.Map[i] = 0;
    const auto f = Write(bmp);
    TLinearBitmap back;
    DecodeBMPFile(f, back);
    // Two formats do not survive as such: 32 bits come back as 24, and 16 bits as 8.
    EXPECT_EQ(back.PixelFormat, pf == pf24bit || pf == pf32bit ? pf24bit : pf8bit) << int(pf);
    EXPECT_EQ(testing::ToRgb(back).rgb, testing::ToRgb(bmp).rgb) << int(pf);
  }
}

TEST(BmpWriter, EmptyPictureIsRefused) {
  TMemStream s;
  EXPECT_THROW(WriteBMP(s, TLinearBitmap()), ELinearBitmap);
  // The refusal must come before the first byte is written, so the target stream stays empty.
  EXPECT_EQ(s.Size(), 0);
}

}  // namespace
}  // namespace tweenix
