#include "imaging/wiener_resize.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/float_map.h"
#include "foundation/linear_bitmap.h"
#include "test_pictures.h"

namespace tweenix {
namespace {

using test::Bytes;
using test::Noise;

TFloatMap MapOf(const TLinearBitmap& picture) { return TFloatMap(picture); }

TEST(WienerResize, DoublingKeepsTheOriginalSamples) {
  for (int m : {4, 6}) {
    const TLinearBitmap picture = Noise(13, 11, pf8bit, 3);
    const TFloatMap source = MapOf(picture);
    TFloatMap doubled;
    TFloatMap input(source);
    WienerDouble(input, m, &doubled);
    ASSERT_EQ(doubled.Width, 26);
    ASSERT_EQ(doubled.Height, 22);
    EXPECT_EQ(input.Width, 13);  // a separate destination leaves the map alone
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(*doubled.Element(2 * x, 2 * y), *source.Element(x, y)) << x << "," << y;
    // New samples stay inside the range of their neighbourhood (weights are convex).
    for (int i = 0; i < doubled.Count; ++i) {
      ASSERT_GE(doubled.Data[i], 0.0);
      ASSERT_LE(doubled.Data[i], 255.0);
    }
    // Copied last row and column.
    for (int x = 0; x < 26; ++x) EXPECT_EQ(*doubled.Element(x, 21), *doubled.Element(x, 20));
    for (int y = 0; y < 22; ++y) EXPECT_EQ(*doubled.Element(25, y), *doubled.Element(24, y));
  }
}

TEST(WienerResize, QuietAreasTakeMeans) {
  // A gentle ramp and one far spike that sets the threshold to 155^2 / 5000 = 4.8: the
  // ramp's neighbourhoods stay below it.
  TFloatMap map;
  map.SetSize(8, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) *map.Element(x, y) = 100 + x + 0.5 * y;
  *map.Element(7, 5) = 255;
  WienerDouble(map, 4);
  ASSERT_EQ(map.Width, 16);
  EXPECT_DOUBLE_EQ(*map.Element(3, 3), 100 + 1.5 + 0.75);  // diagonal mean
  EXPECT_DOUBLE_EQ(*map.Element(4, 3), 100 + 2 + 0.75);    // vertical mean
  EXPECT_DOUBLE_EQ(*map.Element(3, 4), 100 + 1.5 + 1);     // horizontal mean
  EXPECT_DOUBLE_EQ(*map.Element(0, 1), 100 + 0.25);        // edge column
  EXPECT_DOUBLE_EQ(*map.Element(1, 0), 100 + 0.5);         // edge row
}

TEST(WienerResize, FlatMapStaysFlat) {
  TFloatMap map;
  map.SetSize(5, 4);
  map.Fill(42.0);
  WienerDouble(map, 6);
  ASSERT_EQ(map.Width, 10);
  ASSERT_EQ(map.Height, 8);
  for (int i = 0; i < map.Count; ++i) ASSERT_EQ(map.Data[i], 42.0);
}

TEST(WienerResize, EdgesAreFollowed) {
  // A diagonal edge: the trained predictor keeps it sharper than plain means would.
  TFloatMap map;
  map.SetSize(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) *map.Element(x, y) = x > y ? 200.0 : 20.0;
  TFloatMap doubled;
  WienerDouble(map, 4, &doubled);
  // The new sample between (8,7),(9,7),(8,8),(9,8) lies on the edge's high side.
  const double t = *doubled.Element(17, 15);
  const double mean = (200.0 + 200.0 + 20.0 + 200.0) / 4;
  EXPECT_GT(t, mean);
  EXPECT_LE(t, 200.0);
}

TEST(WienerResize, SizesAndCrop) {
  struct Case { int w, h; };
  for (auto c : {Case{150, 150}, Case{200, 200}, Case{100, 130}, Case{30, 40}}) {
    TLinearBitmap picture = Noise(50, 50, pf8bit, 5);
    WienerResize(picture, c.w, c.h, nullptr, 4);
    EXPECT_EQ(picture.Width, c.w);
    EXPECT_EQ(picture.Height, c.h);
    EXPECT_EQ(*picture.Palette, GrayPal);
  }
  // Exactly doubled: one doubling, nothing cropped, no final resize.
  const TLinearBitmap source = Noise(20, 20, pf8bit, 9);
  TLinearBitmap dest;
  TLinearBitmap picture(source);
  WienerResize(picture, 40, 40, &dest, 6);
  ASSERT_EQ(dest.Width, 40);
  EXPECT_EQ(picture.Width, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(*dest.PixelPtr(2 * x, 2 * y), *source.PixelPtr(x, y));
}

TEST(WienerResize, ColourAndRefusals) {
  TLinearBitmap colour(10, 8, pf24bit);
  colour.Clear(0x2060A0);
  WienerResize(colour, 25, 17, nullptr, 4);
  ASSERT_EQ(colour.PixelFormat, pf24bit);
  ASSERT_EQ(colour.Width, 25);
  ASSERT_EQ(colour.Height, 17);
  for (int i = 0; i < colour.Size; i += 3) {
    ASSERT_NEAR(colour.Map[i], 0x20, 1);
    ASSERT_NEAR(colour.Map[i + 2], 0xA0, 1);
  }
  TLinearBitmap palette = Noise(4, 4, pf8bit);
  (*palette.Palette)[1] = {0, 0, 255};
  EXPECT_THROW(WienerResize(palette, 8, 8, nullptr, 4), ELinearBitmap);
  TLinearBitmap deep(4, 4, pf16bit);
  EXPECT_THROW(WienerResize(deep, 8, 8, nullptr, 4), ELinearBitmap);
}

}  // namespace
}  // namespace tweenix
