/*
 * Checks the conversion of pictures to 8-bit grey, in place with ConvertToGrey and into another
 * picture with GreyCopy. One table of colours with their expected levels feeds both the 24-bit and
 * the palette tests, and a shared helper compares the result. The outcome must be an 8-bit picture
 * carrying the grey palette, whatever format went in.
 */
#include "imaging/grey_conversion.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/linear_bitmap.h"

namespace tweenix {
namespace {

struct GreyCase {
  uint8_t r, g, b;
  // Adding 3 before the division by 6 rounds to nearest: (10, 20, 30) gives 20 + 60 + 30 + 3 =
  // 113, and 113 div 6 = 18.
  uint8_t grey;
};

// (2R + 3G + B + 3) div 6.
const GreyCase kGreyCases[] = {
    {255, 0, 0, 85}, {0, 255, 0, 128}, {0, 0, 255, 43}, {255, 255, 255, 255},
    {0, 0, 0, 0},    {10, 20, 30, 18}, {1, 1, 1, 1},    {0, 1, 0, 1},
};

TLinearBitmap CasesAs24Bit() {
  TLinearBitmap picture(static_cast<int>(std::size(kGreyCases)), 1, pf24bit);
  for (size_t i = 0; i < std::size(kGreyCases); ++i) {
    // Samples are stored blue first, the reverse of the field order in GreyCase.
    picture.Map[i * 3] = kGreyCases[i].b;
    picture.Map[i * 3 + 1] = kGreyCases[i].g;
    picture.Map[i * 3 + 2] = kGreyCases[i].r;
  }
  return picture;
}

void ExpectGreyCases(const TLinearBitmap& picture) {
  // A failed ASSERT leaves this helper only, not the calling test. It comes first because the loop
  // below reads one byte per pixel.
  ASSERT_EQ(picture.PixelFormat, pf8bit);
  ASSERT_TRUE(picture.Palette);
  EXPECT_EQ(*picture.Palette, GrayPal);
  for (size_t i = 0; i < std::size(kGreyCases); ++i)
    EXPECT_EQ(picture.Map[i], kGreyCases[i].grey) << i;
}

TEST(GreyConversionTest, TwentyFourBitPicture) {
  TLinearBitmap picture = CasesAs24Bit();
  ConvertToGrey(picture);
  EXPECT_EQ(picture.Width, static_cast<int>(std::size(kGreyCases)));
  ExpectGreyCases(picture);
}

TEST(GreyConversionTest, PalettePictureGoesThroughItsPalette) {
  TLinearBitmap picture(static_cast<int>(std::size(kGreyCases)), 1, pf8bit);
  TPalette palette{};
  // Index i + 10 holds case i, so the result is not just the index.
  for (size_t i = 0; i < std::size(kGreyCases); ++i) {
    // Palette entries are in blue, green, red order too.
    palette[i + 10] = {kGreyCases[i].b, kGreyCases[i].g, kGreyCases[i].r};
    picture.Map[i] = static_cast<uint8_t>(i + 10);
  }
  *picture.Palette = palette;
  ConvertToGrey(picture);
  ExpectGreyCases(picture);
}

TEST(GreyConversionTest, GreyCopyLeavesTheSource) {
  const TLinearBitmap source = CasesAs24Bit();
  // The size and format differ from the source on purpose: the copy has to replace both.
  TLinearBitmap dest(3, 3, pf32bit);
  GreyCopy(source, dest);
  ExpectGreyCases(dest);
  EXPECT_EQ(source.PixelFormat, pf24bit);
  // Byte 2 is the red sample of the first case, still 255 if the source was not converted along
  // the way.
  EXPECT_EQ(source.Map[2], 255);

  TLinearBitmap grey(2, 1, pf8bit);
  *grey.Palette = GrayPal;
  (*grey.Palette)[7] = {0, 0, 255};  // red
  // One red entry makes this palette not quite grey, so index 7 must be looked up: (2 * 255 + 3)
  // div 6 = 85. Index 3 maps to itself.
  grey.Map[0] = 7;
  grey.Map[1] = 3;
  TLinearBitmap copy;
  GreyCopy(grey, copy);
  EXPECT_EQ(copy.Map[0], 85);
  EXPECT_EQ(copy.Map[1], 3);
  EXPECT_EQ(grey.Map[0], 7);
}

TEST(GreyConversionTest, GreyCopyOntoItself) {
  TLinearBitmap picture = CasesAs24Bit();
  // Source and destination are one object, so the pixels must be read before the destination is
  // reshaped.
  GreyCopy(picture, picture);
  ExpectGreyCases(picture);
}

TEST(GreyConversionTest, SixteenAndThirtyTwoBitPictures) {
  TLinearBitmap deep(2, 1, pf16bit);
  deep.Map[0] = 0xFF;  // sample 0x12FF: grey level is the high byte
  deep.Map[1] = 0x12;
  deep.Map[2] = 0x00;
  deep.Map[3] = 0xAB;
  ConvertToGrey(deep);
  ASSERT_EQ(deep.PixelFormat, pf8bit);
  EXPECT_EQ(*deep.Palette, GrayPal);
  EXPECT_EQ(deep.Map[0], 0x12);
  EXPECT_EQ(deep.Map[1], 0xAB);

  TLinearBitmap wide(1, 1, pf32bit);
  wide.Map[0] = 0;    // Blue
  wide.Map[1] = 255;  // Green
  wide.Map[2] = 0;    // Red
  // The fourth byte must not count: green alone gives (3 * 255 + 3) div 6 = 128.
  wide.Map[3] = 77;
  ConvertToGrey(wide);
  ASSERT_EQ(wide.PixelFormat, pf8bit);
  EXPECT_EQ(wide.Map[0], 128);
}

TEST(GreyConversionTest, EmptyPictureStaysEmpty) {
  TLinearBitmap empty;
  ConvertToGrey(empty);
  EXPECT_FALSE(empty.Present);
}

}  // namespace
}  // namespace tweenix
