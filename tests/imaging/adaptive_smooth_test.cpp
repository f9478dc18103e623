/*
 * Checks an edge-preserving smoothing filter, first on one plane worked out by hand, then on whole
 * grey and colour pictures. Each pixel with a full window becomes a weighted mean; a weight is the
 * strength less the change that the local gradient predicts at that distance, and never below
 * zero. Averaging therefore runs along an edge rather than across it. The plane function reads a
 * separate copy of the samples, so smoothed pixels do not feed later windows.
 */
#include "imaging/adaptive_smooth.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/linear_bitmap.h"
#include "foundation/progress.h"
#include "test_pictures.h"

namespace tweenix {
namespace {

using test::Bytes;
using test::FlatGrey;
using test::Grey;
using test::Noise;

TEST(AdaptiveSmooth, WeightsFollowTheGradient) {
  // Gh = 3 * (60 - 10) = 150, D = 3: gh = 50, gv = 0.
  const std::vector<int> samples = {10, 20, 60, 10, 20, 60, 10, 20, 60};
  struct Case { int strength; int centre; };
  // T = 60: side weights 10, centre 60: (3 * (100 + 1200 + 600)) div 240 = 23.
  // T = 50: side weights 0: only the centre column counts.
  for (auto c : {Case{60, 23}, Case{50, 20}, Case{1000, 29}}) {
    TLinearBitmap picture = Grey(3, 3, samples);
    const auto copy = Bytes(picture);
    AdaptiveSmoothPlane(copy.data(), picture, c.strength, 3);
    std::vector<uint8_t> expected = copy;
    // Only the centre of a 3 x 3 picture has a full window; the other eight samples must stay.
    expected[4] = static_cast<uint8_t>(c.centre);
    EXPECT_EQ(Bytes(picture), expected) << "strength " << c.strength;
  }
}

TEST(AdaptiveSmooth, FlatPicturesAndEdgesStay) {
  for (bool doubled : {false, true})
    for (int size : {3, 5, 7}) {
      TLinearBitmap flat = FlatGrey(12, 9, 140);
      // With equal samples the weighted sum is 140 times the total weight, so the division leaves
      // no rounding error.
      AdaptiveSmooth(flat, 20, size, doubled);
      EXPECT_EQ(Bytes(flat), Bytes(FlatGrey(12, 9, 140))) << size << " " << doubled;
    }
  // A vertical edge 0 | 200: gh = 200 * 3 / 3 = 200 next to it, so T = 200 keeps it.
  std::vector<int> samples(10 * 6);
  for (int i = 0; i < 60; ++i) samples[i] = i % 10 < 5 ? 0 : 200;
  TLinearBitmap edge = Grey(10, 6, samples);
  AdaptiveSmooth(edge, 200, 3, false);
  EXPECT_EQ(Bytes(edge), Bytes(Grey(10, 6, samples)));
  // Too low for a 7 x 7 window: nothing to do.
  const TLinearBitmap low = Noise(20, 6, pf8bit);
  TLinearBitmap picture(low);
  AdaptiveSmooth(picture, 500, 7, false);
  EXPECT_EQ(Bytes(picture), Bytes(low));
}

TEST(AdaptiveSmooth, NoiseIsReducedInsideOnly) {
  const TLinearBitmap source = Noise(16, 16, pf8bit);
  TLinearBitmap picture(source);
  int calls = 0, last = -1;
  {
    ScopedProgressHook hook([&](int percent) { ++calls, last = percent; });
    AdaptiveSmooth(picture, 100000, 5, false);
  }
  EXPECT_GT(calls, 16);
  EXPECT_EQ(last, 100);
  long before = 0, after = 0;  // roughness: sum of neighbour differences inside
  // A 5 x 5 window fits at coordinates 2 to 13. Here x stops at 12 because its right neighbour is
  // read too.
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 13; ++x) {
      before += std::abs(*source.PixelPtr(x, y) - *source.PixelPtr(x + 1, y));
      after += std::abs(*picture.PixelPtr(x, y) - *picture.PixelPtr(x + 1, y));
    }
  EXPECT_LT(after * 4, before);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(*picture.PixelPtr(i, 0), *source.PixelPtr(i, 0));
    EXPECT_EQ(*picture.PixelPtr(i, 1), *source.PixelPtr(i, 1));
    EXPECT_EQ(*picture.PixelPtr(15, i), *source.PixelPtr(15, i));
  }
}

TEST(AdaptiveSmooth, ColourPicturesFilterTheLuminanceOnly) {
  TLinearBitmap picture(9, 9, pf24bit);
  // Blue sits in the highest byte of the colour value and red in the lowest, so the bytes in
  // memory run 0x30, 0x80, 0xC0.
  picture.Clear(0x3080C0);
  AdaptiveSmooth(picture, 30, 3, true);
  ASSERT_EQ(picture.Width, 9);
  ASSERT_EQ(picture.PixelFormat, pf24bit);
  for (int i = 0; i < picture.Size; i += 3) {
    // Converting to luminance and back rounds, hence the tolerance of one level.
    ASSERT_NEAR(picture.Map[i], 0x30, 1);
    ASSERT_NEAR(picture.Map[i + 1], 0x80, 1);
    ASSERT_NEAR(picture.Map[i + 2], 0xC0, 1);
  }
  TLinearBitmap grey = FlatGrey(4, 4, 1);
  // At strength 0 no sample would get any weight, so the call is refused.
  EXPECT_THROW(AdaptiveSmooth(grey, 0, 3, false), Exception);
}

}  // namespace
}  // namespace tweenix
