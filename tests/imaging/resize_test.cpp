/*
 * Checks the picture resamplers: halving, doubling, box reduction, bilinear, plain pixel copying,
 * and the spline and sinc kernels. Small pictures have results worked out by hand, and larger
 * noise pictures are compared with a simpler route to the same answer. InterpolateResize and
 * InterpolateResizeTo choose a resampler from the sizes and format, while ResizeWithMethod takes a
 * method number. Some functions resize in place and write elsewhere when given a destination, so
 * tests copy a source they need again. Palette pictures matter throughout, because their bytes are
 * indices and cannot be averaged unless the palette is grey.
 */
#include "imaging/resize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "foundation/linear_bitmap.h"
#include "foundation/matrix_math.h"
#include "test_pictures.h"

namespace tweenix {
namespace {

using test::Bytes;
using test::Grey;
using test::Noise;
using test::Row;

TEST(Resize, HalvingAveragesBlocksRoundingHalfUp) {
  // Blocks (0,0,0,2) -> 1, (1,1,1,2) -> 1, (3,3,2,2) -> 3, (255,255,255,254) -> 255.
  TLinearBitmap picture = Grey(4, 4, {0, 0, 1, 1,      //
                                      0, 2, 1, 2,      //
                                      3, 3, 255, 255,  //
                                      2, 2, 255, 254});
  // Half up means (sum + 2) div 4: the block 3, 3, 2, 2 gives 12 div 4 = 3, and 1, 1, 1, 2 gives 7
  // div 4 = 1.
  InterpolateResize(picture, 2, 2);
  EXPECT_EQ(Bytes(picture), (std::vector<uint8_t>{1, 1, 3, 255}));
  EXPECT_EQ(*picture.Palette, GrayPal);

  // 5 x 5: the last row and column are dropped.
  TLinearBitmap odd = Noise(5, 5, pf8bit);
  TLinearBitmap expected = Noise(5, 5, pf8bit);
  // The two pictures now differ in the last row and column alone. Equal results show that these
  // samples were never read.
  for (int i = 0; i < 5; ++i) odd.ScanLine(4)[i] = odd.ScanLine(i)[4] = 0;
  for (int i = 0; i < 5; ++i) expected.ScanLine(4)[i] = expected.ScanLine(i)[4] = 255;
  InterpolateResize(odd, 2, 2);
  InterpolateResize(expected, 2, 2);
  EXPECT_EQ(Bytes(odd), Bytes(expected));
}

TEST(Resize, HalvingKeepsChannelsApart) {
  TLinearBitmap picture(2, 2, pf24bit);
  // Two pixels per row, blue first. Blue gives (2 + 2) div 4 = 1, green (43 + 2) div 4 = 11 and
  // red (600 + 2) div 4 = 150.
  const uint8_t px[] = {0, 10, 200, 2, 10, 200, 0, 11, 100, 0, 12, 100};
  std::memcpy(picture.Map.get(), px, sizeof px);
  HalfSize(picture);
  EXPECT_EQ(Bytes(picture), (std::vector<uint8_t>{1, 11, 150}));
  TLinearBitmap grey16(2, 2, pf16bit);
  // Averaging 16-bit samples byte by byte would give wrong values, so the format is refused.
  EXPECT_THROW(HalfSize(grey16), ELinearBitmap);
}

TEST(Resize, HalfSizeSampleTakesOddPixels) {
  TLinearBitmap picture = Grey(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  TLinearBitmap dest;
  HalfSizeSample(picture, &dest);
  // One pixel is taken from each 2 x 2 block, the lower right one, without averaging: (1, 1) holds
  // 6 and (3, 1) holds 8.
  EXPECT_EQ(Bytes(dest), (std::vector<uint8_t>{6, 8}));
  EXPECT_EQ(picture.Width, 4);  // the source stays
}

TEST(Resize, DoublingInterpolatesAndCopiesTheEdges) {
  TLinearBitmap picture = Grey(2, 2, {1, 10, 2, 41});
  InterpolateResize(picture, 4, 4);
  // Inner samples round, the first and last columns truncate.
  const std::vector<uint8_t> row1 = {1, 1, 6, 10};
  // This row lies midway between the source rows. At the left edge 1.5 truncates to 1, but beside
  // it the same value rounds to 2. The mean of all four samples, 13.5, becomes 14, and 25.5 at the
  // right edge truncates to 25.
  const std::vector<uint8_t> row2 = {1, 2, 14, 25};
  EXPECT_EQ(Row(picture, 0), row1);
  EXPECT_EQ(Row(picture, 1), row1);
  EXPECT_EQ(Row(picture, 2), row2);
  EXPECT_EQ(Row(picture, 3), row2);

  TLinearBitmap colour = Noise(3, 4, pf24bit);
  const TLinearBitmap source(colour);
  DoubleSize(colour);
  ASSERT_EQ(colour.Width, 6);
  ASSERT_EQ(colour.Height, 8);
  EXPECT_EQ(Row(colour, 0), Row(colour, 1));
  EXPECT_EQ(Row(colour, 7), Row(colour, 6));
  // The last column of an odd row repeats the last source pixel of row y. Three bytes are
  // compared, one whole pixel.
  for (int y = 0; y + 1 < 4; ++y)  // the last odd row is the copy of the row above it
    EXPECT_EQ(std::memcmp(colour.PixelPtr(5, 2 * y + 1), source.PixelPtr(2, y), 3), 0) << y;
}

TEST(Resize, DoublingATinyPictureStaysDefined) {
  TLinearBitmap line = Grey(3, 1, {10, 20, 30});
  DoubleSize(line);
  // A single row has no neighbour to interpolate with, so samples are simply repeated in both
  // directions.
  EXPECT_EQ(Bytes(line), (std::vector<uint8_t>{10, 10, 20, 20, 30, 30, 10, 10, 20, 20, 30, 30}));
}

TEST(Resize, DispatcherChoosesTheResampler) {
  struct Case { int w, h; bool box; };
  // 100 x 30 uses the box although the width stays, because the height falls below half. 60 of 100
  // is not small enough, and a dimension that grows rules the box out even when the other shrinks
  // strongly.
  const Case cases[] = {{100, 30, true}, {100, 60, false}, {40, 120, false}, {30, 30, true},
                        {120, 40, false}};
  const TLinearBitmap source = Noise(100, 100, pf8bit);
  for (const auto& c : cases) {
    TLinearBitmap result;
    InterpolateResizeTo(source, result, c.w, c.h);
    ASSERT_EQ(result.Width, c.w);
    ASSERT_EQ(result.Height, c.h);
    TLinearBitmap box(c.w, c.h, pf8bit), bilinear(c.w, c.h, pf8bit);
    BoxReduce(source, box);
    BilinearResample(source, bilinear);
    EXPECT_EQ(Bytes(result), Bytes(c.box ? box : bilinear)) << c.w << " x " << c.h;
    // If both resamplers gave the same bytes, the comparison above could not tell which one was
    // chosen.
    EXPECT_NE(Bytes(box), Bytes(bilinear));
  }
}

TEST(Resize, BoxReduceWindows) {
  TLinearBitmap line = Grey(9, 1, {10, 20, 30, 40, 50, 60, 70, 80, 90});
  TLinearBitmap dest(3, 1, pf8bit);
  BoxReduce(line, dest);
  // The first window holds the first sample alone. The next two hold three each, (20 + 30 + 40) /
  // 3 = 30 and (50 + 60 + 70) / 3 = 60, so 80 and 90 fall into no window.
  EXPECT_EQ(Bytes(dest), (std::vector<uint8_t>{10, 30, 60}));
  // Means of exactly .5 round to the even neighbour.
  TLinearBitmap ties = Grey(4, 1, {0, 2, 3, 0});
  TLinearBitmap two(2, 1, pf8bit);
  BoxReduce(ties, two);
  // The second window holds 2 and 3: 2.5 goes down to 2. In the next picture 3.5 goes up to 4.
  EXPECT_EQ(Bytes(two), (std::vector<uint8_t>{0, 2}));
  ties = Grey(4, 1, {0, 3, 4, 0});
  BoxReduce(ties, two);
  EXPECT_EQ(Bytes(two), (std::vector<uint8_t>{0, 4}));
  // A dimension that grows repeats the nearest pixel instead of dividing by an empty box.
  TLinearBitmap wide(4, 1, pf8bit);
  BoxReduce(Grey(2, 1, {10, 90}), wide);
  EXPECT_EQ(Bytes(wide), (std::vector<uint8_t>{10, 10, 90, 90}));
  // Rows use the same windows; 24-bit channels separately.
  TLinearBitmap colour(1, 3, pf24bit);
  const uint8_t px[] = {1, 2, 3, 10, 20, 30, 20, 40, 60};
  std::memcpy(colour.Map.get(), px, sizeof px);
  TLinearBitmap reduced(1, 2, pf24bit);
  BoxReduce(colour, reduced);
  EXPECT_EQ(Bytes(reduced), (std::vector<uint8_t>{1, 2, 3, 15, 30, 45}));  // rows {0}, {1, 2}
}

TEST(Resize, BilinearPositions) {
  struct Case { std::vector<int> line; int m; std::vector<uint8_t> expected; };
  // When growing, the end samples stay in the corners. When shrinking, the positions move inwards:
  // on the ramp of ten samples the result is about ten times the position read, so 5 and 85 lie
  // about half a pixel inside the ends.
  const Case cases[] = {
      {{0, 100}, 5, {0, 25, 50, 75, 100}},        // growing: corners kept
      {{0, 1}, 3, {0, 0, 1}},                     // 0.5 rounds to even
      {{0, 40, 80, 120}, 3, {10, 60, 110}},       // shrinking by at most half
      {{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, 4, {5, 32, 58, 85}},  // by more than half
      {{7}, 3, {7, 7, 7}},                        // one sample serves both sides
  };
  for (const auto& c : cases) {
    const TLinearBitmap line = Grey(static_cast<int>(c.line.size()), 1, c.line);
    TLinearBitmap dest(c.m, 1, pf8bit);
    BilinearResample(line, dest);
    EXPECT_EQ(Bytes(dest), c.expected) << c.line.size() << " -> " << c.m;
  }
  // 16-bit samples are interpolated as 16-bit values.
  TLinearBitmap deep(2, 1, pf16bit);
  // The low byte comes first, so E8 03 is 0x03E8 = 1000. A quarter of the way is 250, which
  // interpolating the two bytes separately would miss.
  const uint8_t samples[] = {0x00, 0x00, 0xE8, 0x03};  // 0 and 1000
  std::memcpy(deep.Map.get(), samples, 4);
  InterpolateResize(deep, 5, 1);
  EXPECT_EQ(Bytes(deep), (std::vector<uint8_t>{0, 0, 250, 0, 500 & 0xFF, 500 >> 8, 750 & 0xFF,
                                               750 >> 8, 0xE8, 0x03}));
  TLinearBitmap wide(2, 2, pf32bit), out(3, 3, pf32bit);
  EXPECT_THROW(BilinearResample(wide, out), ELinearBitmap);
}

TEST(Resize, PixelResizePicksLowerPixels) {
  TLinearBitmap picture = Grey(3, 1, {10, 20, 30});
  (*picture.Palette)[10] = {1, 2, 3};
  TLinearBitmap dest;
  PixelResize(picture, 2, 1, &dest);
  // The source column is x * 3 div 2, so columns 0 and 1 are taken and 30 is dropped.
  EXPECT_EQ(Bytes(dest), (std::vector<uint8_t>{10, 20}));
  EXPECT_EQ(*dest.Palette, *picture.Palette);
  PixelResize(picture, 7, 2);
  // Here it is x * 3 div 7, which gives 0, 0, 0, 1, 1, 2, 2. Both rows come from the single source
  // row.
  EXPECT_EQ(Bytes(picture), (std::vector<uint8_t>{10, 10, 10, 20, 20, 30, 30,  //
                                                  10, 10, 10, 20, 20, 30, 30}));
}

TEST(Resize, PalettePicturesAreNeverMixed) {
  TLinearBitmap picture = Noise(10, 10, pf8bit);
  (*picture.Palette)[0] = {0, 0, 255};  // no longer grey
  TLinearBitmap expected;
  PixelResize(picture, 17, 6, &expected);
  // The general entry point must fall back to copying pixels here, since the mean of two indices
  // would be an unrelated colour.
  InterpolateResize(picture, 17, 6);
  EXPECT_EQ(Bytes(picture), Bytes(expected));
  EXPECT_EQ((*picture.Palette)[0], (TPaletteEntry{0, 0, 255}));
}

TEST(Resize, SizesBelowOneEmptyTheDestination) {
  const TLinearBitmap source = Noise(4, 4, pf24bit);
  TLinearBitmap dest(3, 3, pf24bit);
  // A width of 0 leaves the destination without a picture and raises no error.
  InterpolateResizeTo(source, dest, 0, 5);
  EXPECT_FALSE(dest.Present);
  TLinearBitmap same = Noise(4, 4, pf24bit);
  // An unchanged size must give an exact copy, with no smoothing.
  InterpolateResizeTo(same, dest, 4, 4);
  EXPECT_EQ(Bytes(dest), Bytes(same));
}

TEST(Resize, LineResamplers) {
  struct Case {
    TLineResampler resample;
    std::vector<uint8_t> source;
    int m;
    std::vector<uint8_t> expected;
  };
  // Positions are spaced (n - 1) / (m - 1), so both end samples are hit. For 0, 100, 0 stretched
  // to 5 the spline bulges to 69 halfway, where a straight line would give 50. The five
  // alternating samples reduced to 3 are read at 0, 2 and 4, so only the 255s appear.
  const Case cases[] = {
      {&SincLineResample, {0, 255}, 3, {0, 126, 255}},
      {&SplineLineResample, {0, 100, 0}, 5, {0, 69, 100, 69, 0}},
      {&SplineLineResample, {0, 10, 20, 30, 40}, 9, {0, 5, 10, 15, 20, 25, 30, 35, 40}},
      {&SplineLineResample, {0, 255}, 4, {0, 85, 170, 255}},
      {&SplineLineResample, {255, 0, 255, 0, 255}, 3, {255, 255, 255}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> dest(c.m);
    c.resample(c.source.data(), dest.data(), static_cast<int>(c.source.size()), c.m);
    EXPECT_EQ(dest, c.expected);
  }
  // Where a destination position falls on a sample, the sinc copies it.
  std::vector<uint8_t> source(80);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 % 256);
  // 159 is 2 * 79 + 1, which makes the spacing exactly 79 / 158 = 0.5, so even destination
  // positions land on samples.
  std::vector<uint8_t> dest(159);
  SincLineResample(source.data(), dest.data(), 80, 159);
  for (size_t i = 0; i < source.size(); ++i) ASSERT_EQ(dest[2 * i], source[i]) << i;
  // Overshoot is clamped.
  const std::vector<uint8_t> step = {0, 0, 0, 255, 255, 255};
  std::vector<uint8_t> out(11);
  SincLineResample(step.data(), out.data(), 6, 11);
  EXPECT_EQ(out[10], 255);
  EXPECT_EQ(out[0], 0);
}

TEST(Resize, KernelResizeWorksPerChannel) {
  const TLinearBitmap colour = Noise(7, 5, pf24bit);
  for (TLineResampler resample : {&SplineLineResample, &SincLineResample}) {
    TLinearBitmap result;
    // KernelResize takes a source it may modify, so each round works on a fresh copy of the
    // constant picture.
    TLinearBitmap source(colour);
    KernelResize(source, 11, 9, &result, resample);
    ASSERT_EQ(result.PixelFormat, pf24bit);
    ASSERT_EQ(result.Width, 11);
    ASSERT_EQ(result.Height, 9);
    for (int c = 0; c < 3; ++c) {
      // Each channel is lifted out into a grey picture of its own and resized in place. It must
      // then match every third byte of the colour result.
      TLinearBitmap plane(7, 5, pf8bit);
      *plane.Palette = GrayPal;
      for (int i = 0; i < 35; ++i) plane.Map[i] = colour.Map[i * 3 + c];
      KernelResize(plane, 11, 9, nullptr, resample);
      for (int i = 0; i < 99; ++i) ASSERT_EQ(result.Map[i * 3 + c], plane.Map[i]) << "channel " << c;
    }
  }
}

TEST(Resize, KernelResizeDetails) {
  // Rows first, then columns: a grey picture equals the two line passes done by hand.
  const TLinearBitmap grey = Noise(6, 4, pf8bit);
  TLinearBitmap sized(9, 7, pf8bit);
  TLinearBitmap source(grey);
  KernelResize(source, 0, 0, &sized, &SincLineResample);  // Dest's size is the target
  ASSERT_EQ(sized.Width, 9);
  ASSERT_EQ(sized.Height, 7);
  // Holds the result of the row pass: already 9 wide, still 4 high. Both passes round to bytes, so
  // doing columns first could give slightly different values.
  std::vector<uint8_t> wide(9 * 4);
  for (int y = 0; y < 4; ++y) SincLineResample(grey.ScanLine(y), &wide[y * 9], 6, 9);
  for (int x = 0; x < 9; ++x) {
    uint8_t column[4], out[7];
    for (int y = 0; y < 4; ++y) column[y] = wide[y * 9 + x];
    SincLineResample(column, out, 4, 7);
    for (int y = 0; y < 7; ++y) ASSERT_EQ(sized.ScanLine(y)[x], out[y]);
  }
  // A line of one pixel cannot be resampled: the picture stays as it was.
  TLinearBitmap thin = Noise(1, 5, pf8bit);
  // Taken to show that the error is raised before the picture has been touched.
  const auto before = Bytes(thin);
  EXPECT_THROW(KernelResize(thin, 4, 8, nullptr, &SplineLineResample), EZeroDivide);
  EXPECT_EQ(Bytes(thin), before);
  TLinearBitmap narrowTarget(grey);
  // A target of one pixel fails as well, since the spacing divides by the target length minus 1.
  EXPECT_THROW(KernelResize(narrowTarget, 1, 8, nullptr, &SincLineResample), EZeroDivide);
}

TEST(Resize, MethodList) {
  for (int method = 0; method < kResizeMethodCount; ++method) {
    TLinearBitmap picture = Noise(5, 4, pf24bit);
    // 10 x 9 is larger than 5 x 4 in both directions, as methods 2 and 3 only enlarge.
    ResizeWithMethod(picture, 10, 9, method);
    EXPECT_EQ(picture.Width, 10) << method;
    EXPECT_EQ(picture.Height, 9) << method;
    EXPECT_EQ(picture.PixelFormat, pf24bit) << method;
  }
  TLinearBitmap picture = Noise(5, 4, pf24bit);
  try {
    // Methods run from 0 to 5, so 6 is refused with a plain message.
    ResizeWithMethod(picture, 10, 9, 6);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Not implemented");
  }
}

TEST(Resize, ThinPictures) {
  struct Case { int w, h, nw, nh; };
  const Case cases[] = {{1, 6, 1, 12}, {1, 6, 2, 12}, {6, 1, 12, 1}, {6, 1, 12, 2},
                        {1, 6, 1, 3},  {6, 1, 2, 1},  {1, 1, 4, 4},  {1, 1, 1, 3},
                        {1, 6, 3, 3},  {6, 1, 3, 3}};
  for (const auto& c : cases) {
    for (int method : {0, 1, 2, 3}) {
      const bool shrinks = c.nw < c.w || c.nh < c.h;
      // Methods 2 and 3 do not shrink, so those combinations are left out.
      if (shrinks && (method == 2 || method == 3)) continue;
      std::vector<int> ramp(static_cast<size_t>(c.w) * c.h);
      // At most six pixels, so the ramp ends at 190 and fits a byte. It starts at 40 so that a
      // zero read from outside the picture would show up as a value below the range.
      for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 40 + 30 * static_cast<int>(i);
      TLinearBitmap picture = Grey(c.w, c.h, ramp);
      ResizeWithMethod(picture, c.nw, c.nh, method);
      ASSERT_EQ(picture.Width, c.nw) << method;
      ASSERT_EQ(picture.Height, c.nh) << method;
      // Mixing source samples can never leave their range, so a value outside it points to a wrong
      // read.
      for (int i = 0; i < picture.Size; ++i) {
        ASSERT_GE(picture.Map[i], 40) << c.w << "x" << c.h << " method " << method;
        ASSERT_LE(picture.Map[i], ramp.back()) << c.w << "x" << c.h << " method " << method;
      }
      if (!shrinks && method != 1) {  // enlarging keeps the first sample in the corner
        EXPECT_EQ(picture.Map[0], 40) << c.w << "x" << c.h << " method " << method;
      }
    }
    // The kernel methods divide by the line length - 1 (a single pixel is repeated instead).
    if (c.w * c.h > 1 && (c.w == 1 || c.h == 1 || c.nw == 1 || c.nh == 1)) {
      // The even content is irrelevant here: the error depends on the line lengths, and the width
      // afterwards shows that the picture was not resized.
      TLinearBitmap picture = Grey(c.w, c.h, std::vector<int>(c.w * c.h, 9));
      EXPECT_THROW(ResizeWithMethod(picture, c.nw, c.nh, 4), EZeroDivide);
      EXPECT_EQ(picture.Width, c.w);
    }
  }
}

TEST(Resize, KernelMethodsRefuseColourPalettes) {
  TLinearBitmap picture = Noise(6, 6, pf8bit);
  (*picture.Palette)[5] = {0, 0, 255};
  // A single red entry is enough for the refusal, and the bytes must be unchanged after it.
  const auto before = Bytes(picture);
  EXPECT_THROW(KernelResize(picture, 9, 9, nullptr, &SincLineResample), ELinearBitmap);
  EXPECT_EQ(Bytes(picture), before);
}

}  // namespace
}  // namespace tweenix
