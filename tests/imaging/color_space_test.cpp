/*
 * Checks the conversion of 24-bit pictures into three 8-bit planes and back, partly against
 * hand-worked values and partly by comparing the routines with one another. Small pictures pin
 * down the rounding and the channel order. For larger sets the split planes serve as the
 * reference: merging them must restore the colours within one level, and TransformImage must
 * produce the same bytes from the same matrix, both in a separate destination and in place. An
 * in-place call overwrites its source, so the planes and the separate result are made before it.
 */
#include "imaging/color_space.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "picture_fixtures.h"

namespace tweenix {
namespace {

using fixtures::Picture24;
using fixtures::PixelAt;
using fixtures::Rgb;

// Every colour of a coarse cube, corners included.
std::vector<Rgb> ColourCube(int step) {
  // Blue varies fastest, so index 0 is black. The step must be positive or the loops never end,
  // and it must divide 255 for the bright corners to be reached: 15 gives 18 levels and 5832
  // colours, 51 gives 6 levels and 216.
  std::vector<Rgb> colours;
  for (int r = 0; r <= 255; r += step)
    for (int g = 0; g <= 255; g += step)
      for (int b = 0; b <= 255; b += step) colours.push_back({r, g, b});
  return colours;
}

TEST(ColorSpaceTest, SplitPlanesYCbCrOfGreyAndBlack) {
  const TLinearBitmap picture = Picture24(3, 1, {{128, 128, 128}, {0, 0, 0}, {255, 255, 255}});
  TPlanes planes;
  SplitPlanes(picture, planes, YCbCrMatrix);
  for (const auto& plane : planes) {
    // Ends the test on an empty plane, before the lines below dereference it.
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->PixelFormat, pf8bit);
    EXPECT_EQ(plane->Width, 3);
    EXPECT_EQ(plane->Height, 1);
    EXPECT_EQ(*plane->Palette, GrayPal);
  }
  // Mid grey: Y 128, Cb 127 (127.49872), Cr 128 (exactly 127.5, to the even neighbour).
  EXPECT_EQ(planes[0]->Map[0], 128);
  EXPECT_EQ(planes[1]->Map[0], 127);
  EXPECT_EQ(planes[2]->Map[0], 128);
  // Black: the offsets 127.5 round to 128.
  EXPECT_EQ(planes[0]->Map[1], 0);
  EXPECT_EQ(planes[1]->Map[1], 128);
  EXPECT_EQ(planes[2]->Map[1], 128);
  EXPECT_EQ(planes[0]->Map[2], 255);
  FreePlanes(planes);
  for (const auto& plane : planes) EXPECT_FALSE(plane);
}

// Red and blue each drive one chroma plane to its upper end: 0.5 * 255 + 127.5 is exactly 255, the
// largest value a byte holds.
TEST(ColorSpaceTest, SplitPlanesOfSaturatedColours) {
  // Pure red: Y 76.245 -> 76, Cb -43.03 + 127.5 = 84.47 -> 84, Cr 255.
  // Pure blue: Y 29.07 -> 29, Cb 255, Cr 106.77 -> 107.
  const TLinearBitmap picture = Picture24(2, 1, {{255, 0, 0}, {0, 0, 255}});
  TPlanes planes;
  SplitPlanes(picture, planes, YCbCrMatrix);
  EXPECT_EQ(planes[0]->Map[0], 76);
  EXPECT_EQ(planes[1]->Map[0], 84);
  EXPECT_EQ(planes[2]->Map[0], 255);
  EXPECT_EQ(planes[0]->Map[1], 29);
  EXPECT_EQ(planes[1]->Map[1], 255);
  EXPECT_EQ(planes[2]->Map[1], 107);
}

TEST(ColorSpaceTest, InverseIsTheAffineInverse) {
  // R = Y + 1.402 (Cr - 127.5), G = Y - 0.34414 (Cb - 127.5) - 0.71414 (Cr - 127.5),
  // B = Y + 1.772 (Cb - 127.5).
  EXPECT_NEAR(YCbCrInverse[0][0], 1.0, 1e-4);
  EXPECT_NEAR(YCbCrInverse[0][1], 0.0, 1e-4);
  EXPECT_NEAR(YCbCrInverse[0][2], 1.402, 1e-3);
  EXPECT_NEAR(YCbCrInverse[0][3], -1.402 * 127.5, 0.1);
  EXPECT_NEAR(YCbCrInverse[1][1], -0.34414, 1e-3);
  EXPECT_NEAR(YCbCrInverse[1][2], -0.71414, 1e-3);
  EXPECT_NEAR(YCbCrInverse[2][1], 1.772, 1e-3);
  EXPECT_NEAR(YCbCrInverse[2][3], -1.772 * 127.5, 0.1);
}

TEST(ColorSpaceTest, RoundTripThroughYCbCrStaysWithinOneLevel) {
  const std::vector<Rgb> colours = ColourCube(15);
  const auto width = static_cast<int>(colours.size());
  const TLinearBitmap picture = Picture24(width, 1, colours);
  TPlanes planes;
  SplitPlanes(picture, planes, YCbCrMatrix);
  TLinearBitmap back;
  MergePlanes(planes, YCbCrInverse, back);
  ASSERT_EQ(back.PixelFormat, pf24bit);
  ASSERT_EQ(back.Width, width);
  // Rounding puts each plane off by at most 0.5. Blue suffers most, with 0.5 + 1.772 * 0.5 =
  // 1.386, which still rounds to one level.
  for (size_t i = 0; i < colours.size(); ++i) {
    const Rgb got = PixelAt(back, i);
    EXPECT_LE(std::abs(got.r - colours[i].r), 1) << i;
    EXPECT_LE(std::abs(got.g - colours[i].g), 1) << i;
    EXPECT_LE(std::abs(got.b - colours[i].b), 1) << i;
  }
  // Black comes back as (1, 0, 1).
  const Rgb black = PixelAt(back, 0);
  // The planes of black hold 0, 128 and 128, half a level above the offset. Red becomes 1.402 *
  // 0.5 = 0.701 and blue 0.886, both rounded to 1, while green becomes -0.529 and is held at 0.
  EXPECT_EQ(black.r, 1);
  EXPECT_EQ(black.g, 0);
  EXPECT_EQ(black.b, 1);
}

TEST(ColorSpaceTest, TransformImageMatchesThePlanes) {
  const std::vector<Rgb> colours = ColourCube(51);
  const auto width = static_cast<int>(colours.size());
  TLinearBitmap picture = Picture24(width, 1, colours);
  TPlanes planes;
  SplitPlanes(picture, planes, YCbCrMatrix);

  TLinearBitmap dest;
  TransformImage(picture, YCbCrMatrix, &dest);
  // Entry 5 is pure blue. If the call had written to the source, byte 0 would now hold Cr, which
  // is 107 for this colour, instead of 255.
  EXPECT_EQ(PixelAt(picture, 5).b, colours[5].b);  // source untouched
  TransformImage(picture, YCbCrMatrix);            // in place
  for (size_t i = 0; i < colours.size(); ++i) {
    for (const TLinearBitmap* result : {&dest, &picture}) {
      EXPECT_EQ(result->Map[i * 3 + 2], planes[0]->Map[i]) << i;  // Y in byte 2
      EXPECT_EQ(result->Map[i * 3 + 1], planes[1]->Map[i]) << i;  // Cb in byte 1
      EXPECT_EQ(result->Map[i * 3], planes[2]->Map[i]) << i;      // Cr in byte 0
    }
  }
  // The in-place call left Y, Cb and Cr in the bytes of red, green and blue, where the inverse
  // looks for its first, second and third input. Green is the channel compared because it depends
  // on all three.
  TransformImage(picture, YCbCrInverse, &picture);
  for (size_t i = 0; i < colours.size(); ++i)
    EXPECT_LE(std::abs(PixelAt(picture, i).g - colours[i].g), 1) << i;
}

TEST(ColorSpaceTest, LargePicturesSharedAmongThreadsMatchThePlanesToTheLastPixel) {
  // Over a million pixels is split among the cores; odd sizes leave a remainder at the end.
  for (const auto& [w, h] : {std::pair{1021, 1031}, std::pair{2053, 1543}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    TLinearBitmap picture(w, h, pf24bit);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = picture.ScanLine(y);
      for (int x = 0; x < w; ++x) {
        // The casts keep the low eight bits, so the pattern wraps: x = 40 and y = 0 give 280,
        // stored as 24. The three channels follow different formulas, so swapped channels show up
        // as differences.
        row[3 * x] = static_cast<uint8_t>(x * 7 + y);
        row[3 * x + 1] = static_cast<uint8_t>(x ^ y);
        row[3 * x + 2] = static_cast<uint8_t>(y * 3 + x / 5);
      }
    }
    TPlanes planes;
    SplitPlanes(picture, planes, YCbCrMatrix);
    TLinearBitmap dest;
    TransformImage(picture, YCbCrMatrix, &dest);
    TransformImage(picture, YCbCrMatrix);  // in place
    // The sizes give 1052651 and 3167779 pixels. A single index runs through all rows, which
    // relies on Map having no padding between them: a row of 1021 pixels takes 3063 bytes, not a
    // multiple of four.
    const size_t pixels = static_cast<size_t>(w) * h;
    // Differences are counted and checked once, as an expectation per byte would run millions of
    // times. A pixel adds at most one for each result, however many of its bytes differ.
    size_t wrong = 0;
    for (size_t i = 0; i < pixels; ++i)
      for (const TLinearBitmap* result : {&dest, &picture})
        wrong += result->Map[i * 3 + 2] != planes[0]->Map[i] ||
                 result->Map[i * 3 + 1] != planes[1]->Map[i] ||
                 result->Map[i * 3] != planes[2]->Map[i];
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(ColorSpaceTest, SplitAndMergeRGBMoveTheBytes) {
  const TLinearBitmap picture = Picture24(2, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
  TLinearBitmap red, green, blue;
  SplitRGB(picture, red, green, blue);
  EXPECT_EQ(std::vector<uint8_t>(red.Map.get(), red.Map.get() + 4),
            (std::vector<uint8_t>{1, 4, 7, 10}));
  EXPECT_EQ(std::vector<uint8_t>(green.Map.get(), green.Map.get() + 4),
            (std::vector<uint8_t>{2, 5, 8, 11}));
  EXPECT_EQ(std::vector<uint8_t>(blue.Map.get(), blue.Map.get() + 4),
            (std::vector<uint8_t>{3, 6, 9, 12}));
  // Starts with another size and format, so the merge has to replace both and leave no palette
  // behind.
  TLinearBitmap merged(5, 5, pf8bit);
  MergeRGB(red, green, blue, merged);
  ASSERT_EQ(merged.PixelFormat, pf24bit);
  EXPECT_EQ(merged.Width, 2);
  EXPECT_EQ(merged.Height, 2);
  EXPECT_FALSE(merged.Palette);
  EXPECT_EQ(std::vector<uint8_t>(merged.Map.get(), merged.Map.get() + 12),
            std::vector<uint8_t>(picture.Map.get(), picture.Map.get() + 12));
}

TEST(ColorSpaceTest, WrongInputsAreRefusedInsteadOfReadPastTheirEnd) {
  // Holds 16 bytes, where a 24-bit picture of this size would have 48.
  TLinearBitmap grey(4, 4, pf8bit);
  TLinearBitmap a, b, c;
  EXPECT_THROW(SplitRGB(grey, a, b, c), ELinearBitmap);
  TPlanes planes;
  EXPECT_THROW(SplitPlanes(grey, planes, YCbCrMatrix), ELinearBitmap);
  EXPECT_THROW(TransformImage(grey, YCbCrMatrix), ELinearBitmap);

  // The small plane has 12 pixels against 16 in the others. It is passed once as the third plane
  // and once as the second, so the size check has to cover both positions.
  TLinearBitmap p0(4, 4, pf8bit), p1(4, 4, pf8bit), small(4, 3, pf8bit);
  TLinearBitmap out;
  EXPECT_THROW(MergeRGB(p0, p1, small, out), ELinearBitmap);
  EXPECT_THROW(MergePlanes(p0, small, p1, YCbCrInverse, out), ELinearBitmap);
  // The refusal must come before the destination is set up.
  EXPECT_FALSE(out.Present);
}

}  // namespace
}  // namespace tweenix
