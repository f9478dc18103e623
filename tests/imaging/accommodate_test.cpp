/*
 * Exercises the steps that bring two pictures to a common size and position: reading a scale and
 * resampling by it, limiting the offset, cutting or padding both pictures to a rectangle, and
 * drawing the blended view. One convention runs through them: reference pixel (x, y) lies over
 * pixel (x + offset x, y + offset y) of the second picture. Crop rectangles include both of their
 * corners. Positive zoom factors magnify, and those from -2 down reduce.
 */
#include "imaging/accommodate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_pictures.h"

namespace tweenix {
namespace {

using test::Bytes;
using test::FlatGrey;
using test::Grey;
using test::Noise;

TEST(AccommodateTest, ScaleTextIsReadLikeTheUserMeansIt) {
  struct Case {
    const char* text;
    bool valid;
    double value;
  } cases[] = {
      {"50", true, 50},     {"12,5", true, 12.5}, {"12.5", true, 12.5}, {" 200 ", true, 200},
      {"0", false, 0},      {"-10", false, 0},    {"abc", false, 0},    {"", false, 0},
      {"1,2,3", false, 0},  {"12x", false, 0},    {"inf", false, 0},    {"nan", false, 0},
      {"0.9", false, 0},   // 100 x 0.9% rounds to 1, but 40 x 0.9% = 0.36 to 0
      {"1.25", false, 0},  // 40 x 1.25% = 0.5 goes to the even neighbour 0
      {"3.75", true, 3.75},  // 40 x 3.75% = 1.5 goes to 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = -1;
    // Both sides, 100 and 40, must keep at least one pixel after scaling, so the shorter one sets
    // the lower limit.
    const bool valid = ParseScaleText(c.text, 100, 40, value);
    EXPECT_EQ(valid, c.valid);
    if (c.valid) EXPECT_DOUBLE_EQ(value, c.value);
    else EXPECT_DOUBLE_EQ(value, -1);  // untouched
  }
}

TEST(AccommodateTest, ScaledExtentRoundsHalvesToEven) {
  EXPECT_EQ(ScaledExtent(100, 50), 50);
  EXPECT_EQ(ScaledExtent(5, 50), 2);   // 2.5
  EXPECT_EQ(ScaledExtent(7, 50), 4);   // 3.5
  EXPECT_EQ(ScaledExtent(3, 150), 4);  // 4.5
  // The product is far beyond the range of int, so the result stops at the largest 32-bit value
  // instead of overflowing.
  EXPECT_EQ(ScaledExtent(1000, 1e300), 2147483647);
}

TEST(AccommodateTest, ScaledCopyIsResampledFromTheOriginal) {
  const TLinearBitmap original = Noise(40, 30, pf24bit, 2);
  TLinearBitmap scaled;
  MakeScaledCopy(original, 50, scaled);
  EXPECT_EQ(scaled.Width, 20);
  EXPECT_EQ(scaled.Height, 15);
  EXPECT_EQ(scaled.PixelFormat, pf24bit);
  // The destination still holds the 20 x 15 result here, and its size and content are replaced.
  MakeScaledCopy(original, 100, scaled);
  EXPECT_EQ(Bytes(scaled), Bytes(original));
  MakeScaledCopy(FlatGrey(10, 10, 40), 250, scaled);
  EXPECT_EQ(Bytes(scaled), Bytes(FlatGrey(25, 25, 40)));
  // A scale no memory can hold is an error, not a crash.
  EXPECT_THROW(MakeScaledCopy(original, 1e7, scaled), Exception);
}

TEST(AccommodateTest, OffsetKeepsOnePixelOfOverlap) {
  const TLinearBitmap b1 = FlatGrey(50, 40, 1), b2 = FlatGrey(30, 20, 2);
  struct Case {
    int x, y, cx, cy;
  } cases[] = {{0, 0, 0, 0}, {-100, -100, -49, -39}, {100, 100, 29, 19}, {-10, 5, -10, 5}};
  for (const Case& c : cases) {
    int x = c.x, y = c.y;
    // For x the limits are -(50 - 1) = -49 and 30 - 1 = 29, for y -(40 - 1) = -39 and 20 - 1 = 19.
    // At either end one column or row is still shared.
    ClampOffset(x, y, b1, b2);
    EXPECT_EQ(x, c.cx);
    EXPECT_EQ(y, c.cy);
  }
}

TEST(AccommodateTest, CropRectangleHelpers) {
  const TLinearBitmap b = FlatGrey(50, 40, 1);
  EXPECT_EQ(WholePicture(b), (TCropRect{0, 0, 49, 39}));
  // The corners may come in reverse order. The extents hold even before ordering: |20 - 119| + 1 =
  // 100 and |30 - 79| + 1 = 50.
  TCropRect r{119, 79, 20, 30};
  EXPECT_EQ(r.Width(), 100);
  EXPECT_EQ(r.Height(), 50);
  OrderCropRect(r);
  EXPECT_EQ(r, (TCropRect{20, 30, 119, 79}));
  int x = -5, y = 70;
  ClampToPicture(b, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 39);
}

TEST(AccommodateTest, MovedSecondPictureIsShiftedWithZerosInTheStrips) {
  // The second picture dragged 10 right and 5 down: offset (-10, -5).
  TLinearBitmap b1 = Noise(60, 40, pf24bit, 1), b2 = Noise(60, 40, pf24bit, 2);
  // Both arguments are changed in place, so the comparisons need copies taken beforehand.
  const TLinearBitmap old1 = b1, old2 = b2;
  AccommodatePictures(b1, b2, -10, -5, WholePicture(old1));
  EXPECT_EQ(Bytes(b1), Bytes(old1));
  ASSERT_EQ(b2.Width, 60);
  ASSERT_EQ(b2.Height, 40);
  // Only 60 - 10 = 50 pixels of each source row still fit, at 3 bytes each. Likewise the last row,
  // 39, comes from source row 39 - 5 = 34.
  EXPECT_EQ(0, std::memcmp(b2.PixelPtr(10, 5), old2.PixelPtr(0, 0), 50 * 3));
  EXPECT_EQ(0, std::memcmp(b2.PixelPtr(10, 39), old2.PixelPtr(0, 34), 50 * 3));
  const std::vector<uint8_t> zeros(60 * 3, 0);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(test::Row(b2, y), zeros);
  for (int y = 5; y < 40; ++y)
    EXPECT_EQ(0, std::memcmp(b2.ScanLine(y), zeros.data(), 10 * 3)) << y;
}

TEST(AccommodateTest, CropCutsBothPicturesToTheRectangle) {
  TLinearBitmap b1 = Noise(200, 100, pf8bit, 1), b2 = Noise(150, 90, pf8bit, 2);
  const TLinearBitmap old1 = b1, old2 = b2;
  // The corners are reversed, yet the cut starts at (20, 30).
  AccommodatePictures(b1, b2, 3, -4, TCropRect{119, 79, 20, 30});
  for (const TLinearBitmap* b : {&b1, &b2}) {
    EXPECT_EQ(b->Width, 100);
    EXPECT_EQ(b->Height, 50);
  }
  EXPECT_EQ(b1.PixelPtr(0, 0)[0], old1.PixelPtr(20, 30)[0]);
  EXPECT_EQ(b1.PixelPtr(99, 49)[0], old1.PixelPtr(119, 79)[0]);
  // Reference (x, y) showed b2 (x + 3, y - 4).
  EXPECT_EQ(b2.PixelPtr(0, 0)[0], old2.PixelPtr(23, 26)[0]);
  // The far corner is (99 + 20 + 3, 49 + 30 - 4) = (122, 75), still inside the 150 x 90 picture,
  // so this crop needs no padding.
  EXPECT_EQ(b2.PixelPtr(99, 49)[0], old2.PixelPtr(122, 75)[0]);
  EXPECT_EQ(*b2.Palette, *old2.Palette);
}

TEST(AccommodateTest, ZoomHelpers) {
  // Neither 0 nor -1 is kept as a factor; both become 1, the unscaled view.
  EXPECT_EQ(ClampZoom(0), 1);
  EXPECT_EQ(ClampZoom(-1), 1);
  EXPECT_EQ(ClampZoom(40), 16);
  EXPECT_EQ(ClampZoom(-40), -16);
  // The result is the last screen coordinate, not a count: 100 * 3 - 1 = 299, and reduced by three
  // 100 div 3 - 1 = 32.
  EXPECT_EQ(DisplayExtent(100, 1), 99);
  EXPECT_EQ(DisplayExtent(100, 3), 299);
  EXPECT_EQ(DisplayExtent(100, -3), 32);
  EXPECT_EQ(FitZoom(800, 600, 640, 480), 1);
  EXPECT_EQ(FitZoom(800, 600, 800, 480), -2);   // not wider: 800 div 800 = 1
  // The factor is one more than the quotient, because 2500 / 3 = 833 would still exceed the 800
  // available, while 2500 / 4 = 625 fits.
  EXPECT_EQ(FitZoom(800, 600, 2500, 1000), -4);  // 2500 div 800 = 3
  // The scroll position counts screen pixels, so it is added before zooming: (10 + 20) div 4 = 7
  // and (10 + 20) * 2 = 60.
  EXPECT_EQ(ScreenToPicture(10, 20, 4), 7);
  EXPECT_EQ(ScreenToPicture(10, 20, -2), 60);
  // The way back adds half a magnified pixel: 7 * 4 + 2 - 20 = 10.
  EXPECT_EQ(PictureToScreen(7, 20, 4), 10);  // middle of the magnified pixel
  EXPECT_EQ(PictureToScreen(60, 20, -2), 10);
  EXPECT_EQ(ScrollMaximum(299, 200, 3), 99 + 0);
  EXPECT_EQ(ScrollMaximum(300, 200, 3), 100 + 1);
  EXPECT_EQ(ScrollMaximum(100, 200, 1), 0);
}

TEST(AccommodateTest, BlendShowsTheMeanWhereBothPicturesLie) {
  TLinearBitmap b1(4, 2, pf24bit), b2(2, 2, pf24bit);
  b1.Clear(0x000000);
  for (int i = 0; i < b1.Size; ++i) b1.Map[i] = 100;
  for (int i = 0; i < b2.Size; ++i) b2.Map[i] = 51;
  TLinearBitmap buffer(6, 3, pf24bit);
  // Offset (-1, 0): reference x shows b2 x - 1, so reference columns 1 and 2 blend.
  RenderAccommodateBlend(b1, b2, -1, 0, 1, 0, 0, buffer);
  // Columns 1 and 2 hold (100 + 51) div 2 = 75, with the half dropped. Columns 4 and 5 lie beyond
  // the four-pixel reference.
  const uint8_t row0[18] = {100, 100, 100, 75, 75, 75, 75, 75, 75, 100, 100, 100, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(buffer.ScanLine(0), row0, 18));
  // Outside the reference: black with dark blue where x and y are both odd.
  const uint8_t tail1[6] = {0, 0, 0, 128, 0, 0};
  EXPECT_EQ(0, std::memcmp(buffer.PixelPtr(4, 1), tail1, 6));
  EXPECT_EQ(test::Row(buffer, 2), std::vector<uint8_t>(18, 0));  // y = 2 is even: no dots
}

TEST(AccommodateTest, BlendOfIndexedPicturesUsesTheMeanIndex) {
  TLinearBitmap b1 = Grey(2, 1, {10, 200}), b2 = Grey(1, 1, {21});
  (*b1.Palette)[15] = {1, 2, 3};
  // Indices 10 and 21 average to 31 div 2 = 15, which is looked up in the first picture's palette
  // and so gives the entry changed above.
  TLinearBitmap buffer(4, 2, pf24bit);
  // Magnified twice, scrolled by one screen pixel.
  RenderAccommodateBlend(b1, b2, 0, 0, 2, 1, 0, buffer);
  // With the scroll of 1, screen columns 0 to 3 show picture columns 0, 1, 1 and 2, the last one
  // outside the reference.
  const uint8_t row0[12] = {1, 2, 3, 200, 200, 200, 200, 200, 200, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(buffer.ScanLine(0), row0, 12));
  // Reduced by 2: every second pixel of every second row.
  TLinearBitmap wide = Grey(4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  // With an empty second picture nothing is averaged and the reference shows alone.
  TLinearBitmap empty;
  TLinearBitmap small(2, 2, pf24bit);
  RenderAccommodateBlend(wide, empty, 0, 0, -2, 0, 0, small);
  // Screen (1, 1) takes picture (2, 2), which is sample 2 * 4 + 2 = 10.
  EXPECT_EQ(small.PixelPtr(1, 1)[0], 10);
  EXPECT_EQ(small.PixelPtr(1, 0)[2], 2);
}

}  // namespace
}  // namespace tweenix
