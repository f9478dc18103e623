#include "imaging/auto_color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "imaging/color_map.h"
#include "imaging/color_space.h"
#include "imaging/histogram.h"
#include "picture_fixtures.h"

namespace tweenix {
namespace {

using fixtures::Picture24;
using fixtures::PixelAt;
using fixtures::Rgb;

// 100 x 100 grey levels: a spread between 60 and 180, with outliers at 10, 20 and 245
// (one sample each) and 230 (two samples).
std::vector<uint8_t> LevelsWithTails() {
  std::vector<uint8_t> levels(10000);
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<uint8_t>(60 + i % 121);
  levels[0] = 10;
  levels[1] = 20;
  levels[2] = 61;
  levels[3] = 230;
  levels[4] = 230;
  levels[5] = 245;
  return levels;
}

TLinearBitmap GreyPicture(int width, const std::vector<uint8_t>& levels) {
  TLinearBitmap picture(width, static_cast<int>(levels.size()) / width, pf8bit);
  *picture.Palette = GrayPal;
  std::copy(levels.begin(), levels.end(), picture.Map.get());
  return picture;
}

TEST(AutoColorTest, BlackAndWhitePointsAtOneHundredthOfAPercent) {
  // 10000 samples: the threshold is 1. The dark tail passes it at 20 (two samples up to
  // there), the bright one at 230; the samples beyond them are clipped.
  TLinearBitmap picture = GreyPicture(100, LevelsWithTails());
  AutoColorCorrection(picture, acSaturation);
  EXPECT_EQ(picture.Map[0], 0);    // 10
  EXPECT_EQ(picture.Map[1], 0);    // 20: the black point
  EXPECT_EQ(picture.Map[3], 255);  // 230: the white point
  EXPECT_EQ(picture.Map[5], 255);  // 245
  EXPECT_EQ(*picture.Palette, GrayPal);
  // The spread in between stays strictly inside and in order.
  int previous = 0;
  for (int i = 60; i <= 180; ++i) {
    const int got = picture.Map[i - 60 + 121 * 10];
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 255);
    EXPECT_GE(got, previous);
    previous = got;
  }
}

TEST(AutoColorTest, TheThresholdGrowsWithThePicture) {
  // Twice the samples: threshold 2, so the two samples up to 20 no longer make the black
  // point; it moves up to 60, the bottom of the spread.
  std::vector<uint8_t> levels = LevelsWithTails();
  std::vector<uint8_t> doubled(levels);
  for (size_t i = 0; i < levels.size(); ++i) doubled.push_back(static_cast<uint8_t>(60 + i % 121));
  TLinearBitmap small = GreyPicture(100, levels);
  TLinearBitmap large = GreyPicture(100, doubled);
  AutoColorCorrection(small, acSaturation);
  AutoColorCorrection(large, acSaturation);
  const size_t at60 = 121 * 10;  // a sample at level 60
  ASSERT_EQ(levels[at60], 60);
  EXPECT_GT(small.Map[at60], 0);
  EXPECT_EQ(large.Map[at60], 0);
  EXPECT_EQ(large.Map[1], 0);
}

TEST(AutoColorTest, GreyColourPictureMatchesTheGreyPicture) {
  // A 24-bit picture with R = G = B is corrected like the same grey picture (the gamma
  // curve there is rounded per map entry, here per sample: at most one level apart) and
  // stays grey, whatever the saturation.
  const std::vector<uint8_t> levels = LevelsWithTails();
  TLinearBitmap grey = GreyPicture(100, levels);
  std::vector<Rgb> pixels;
  for (uint8_t v : levels) pixels.push_back({v, v, v});
  TLinearBitmap colour = Picture24(100, 100, pixels);
  AutoColorCorrection(grey, acSaturation);
  AutoColorCorrection(colour, acSaturation);
  for (size_t i = 0; i < levels.size(); ++i) {
    const Rgb got = PixelAt(colour, i);
    ASSERT_EQ(got.r, got.g) << i;
    ASSERT_EQ(got.g, got.b) << i;
    ASSERT_LE(std::abs(got.r - grey.Map[i]), 1) << i;
  }
}

TEST(AutoColorTest, RGBPlanesStretchEachChannel) {
  // Red spans 50..150, green 0..255 and blue 100..200, each evenly.
  std::vector<Rgb> pixels;
  for (int i = 0; i < 101 * 40; ++i) {
    const int k = i % 101;
    pixels.push_back({50 + k, (k * 255) / 100, 100 + k});
  }
  TLinearBitmap picture = Picture24(101, 40, pixels);
  AutoColorCorrection(picture, acRGBPlanes);
  for (int channel = 0; channel < 3; ++channel) {
    int lo = 255, hi = 0;
    for (int32_t i = channel; i < picture.Size; i += 3) {
      lo = std::min<int>(lo, picture.Map[i]);
      hi = std::max<int>(hi, picture.Map[i]);
    }
    EXPECT_LE(lo, 2) << "channel " << channel;
    EXPECT_GE(hi, 253) << "channel " << channel;
  }
}

TEST(AutoColorTest, LuminanceModeStretchesY) {
  // Dull colours with luminance between about 90 and 160.
  std::vector<Rgb> pixels;
  for (int i = 0; i < 64 * 64; ++i) {
    const int k = i % 64;
    pixels.push_back({90 + k, 100 + k, 80 + k / 2});
  }
  TLinearBitmap picture = Picture24(64, 64, pixels);
  AutoColorCorrection(picture, acLuminance);
  ASSERT_EQ(picture.PixelFormat, pf24bit);
  TPlanes planes;
  SplitPlanes(picture, planes, YCbCrMatrix);
  const uint8_t* y = planes[0]->Map.get();
  const auto [lo, hi] = std::minmax_element(y, y + 64 * 64);
  // Colours at the ends are clamped in RGB, which costs a little luminance there.
  EXPECT_LE(*lo, 10);
  EXPECT_GE(*hi, 240);
  // Darker inputs stay darker.
  EXPECT_LT(y[0], y[32]);
  EXPECT_LT(y[32], y[63]);
}

// Dark, full-range channels: the stretch changes nothing and the fitted gammas exceed 1.
TLinearBitmap DarkFullRange() {
  std::vector<Rgb> pixels;
  for (int i = 0; i < 512; ++i) {
    const int x = i % 256;
    pixels.push_back({x * x / 255, x * x * x / 65025, 255 - x});
  }
  return Picture24(256, 2, pixels);
}

double FitOfPlane(const TLinearBitmap& picture, int plane) {
  THistogram histogram;
  ComputeHistogram(histogram, picture, plane);
  return FitGamma(histogram, 0.6, 2.5);
}

TEST(AutoColorTest, SaturationModeUsesTheCommonGammaAndItsSaturation) {
  TLinearBitmap picture = DarkFullRange();
  const double g = FitOfPlane(picture, 3);
  ASSERT_GT(g, 1.05);
  TLinearBitmap expected = picture;
  GammaSaturation(expected, std::pow(g, 0.5 / g), g, 0, 0);
  AutoColorCorrection(picture, acSaturation);
  EXPECT_TRUE(std::equal(picture.Map.get(), picture.Map.get() + picture.Size, expected.Map.get()));
}

TEST(AutoColorTest, RGBModeUsesAGammaPerChannelAndTheirMeanForSaturation) {
  TLinearBitmap picture = DarkFullRange();
  const double gR = FitOfPlane(picture, 2), gG = FitOfPlane(picture, 1),
               gB = FitOfPlane(picture, 0);
  const double g = (gR + gG + gB) / 3;
  ASSERT_GT(g, 1.05);
  ASSERT_NE(gR, gB);
  TLinearBitmap expected = picture;
  GammaSaturation(expected, std::pow(g, 1 / g), gR, gG, gB);
  AutoColorCorrection(picture, acRGBPlanes);
  EXPECT_TRUE(std::equal(picture.Map.get(), picture.Map.get() + picture.Size, expected.Map.get()));
}

TEST(AutoColorTest, GreyPictureGetsTheFittedGamma) {
  // Dark levels over the full range: no stretch, only the fitted gamma (above 1).
  std::vector<uint8_t> levels;
  for (int i = 0; i < 1024; ++i)
    levels.push_back(static_cast<uint8_t>((i % 256) * (i % 256) / 255));
  TLinearBitmap picture = GreyPicture(256, levels);
  THistogram histogram;
  ComputeHistogram(histogram, picture, 3);
  const double g = FitGamma(histogram, 0.6, 2.5);
  ASSERT_GT(g, 1.2);
  TColorMap gamma;
  GammaMap(gamma, g);
  AutoColorCorrection(picture, acRGBPlanes);  // the mode does not matter for 8-bit
  for (size_t i = 0; i < levels.size(); ++i) ASSERT_EQ(picture.Map[i], gamma[levels[i]]) << i;

  // A grey 24-bit picture in luminance mode gets the same levels (Cb and Cr of grey sit
  // at 127 or 128, so the way back costs at most one level).
  std::vector<Rgb> pixels;
  for (uint8_t v : levels) pixels.push_back({v, v, v});
  TLinearBitmap colour = Picture24(256, 4, pixels);
  AutoColorCorrection(colour, acLuminance);
  for (size_t i = 0; i < levels.size(); ++i)
    ASSERT_LE(std::abs(PixelAt(colour, i).g - gamma[levels[i]]), 1) << i;
}

TEST(AutoColorTest, GammaSaturationRules) {
  struct Case {
    const char* name;
    double s, gR, gG, gB;
    Rgb in, out;
  };
  const Case cases[] = {
      {"neutral", 1, 1, 0, 0, {200, 100, 50}, {200, 100, 50}},
      {"no saturation", 0, 1, 1, 1, {255, 0, 0}, {85, 85, 85}},
      // L = (400 + 300 + 50) / 6 = 125; channels (X - 125) * 2 + 125, clamped.
      {"double saturation", 2, 1, 1, 1, {200, 100, 50}, {255, 75, 0}},
      // Gamma 4 in red only: 255 * (64 / 255)^0.25 = 180.4; grey (64, 64, 64) tints red.
      {"red gamma", 1, 4, 1, 1, {64, 64, 64}, {180, 64, 64}},
      // Gamma 0 for green and blue takes the red exponent.
      {"shared gamma", 1, 4, 0, 0, {64, 64, 64}, {180, 180, 180}},
      {"black stays black", 3, 2, 0, 0, {0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    TLinearBitmap picture = Picture24(1, 1, {c.in});
    GammaSaturation(picture, c.s, c.gR, c.gG, c.gB);
    const Rgb got = PixelAt(picture, 0);
    EXPECT_EQ(got.r, c.out.r) << c.name;
    EXPECT_EQ(got.g, c.out.g) << c.name;
    EXPECT_EQ(got.b, c.out.b) << c.name;
  }
}

TEST(AutoColorTest, OtherFormatsAreRefused) {
  TLinearBitmap deep(2, 2, pf16bit);
  deep.FillBytes(3);
  EXPECT_THROW(AutoColorCorrection(deep, acSaturation), ELinearBitmap);
  TLinearBitmap grey(2, 2, pf8bit);
  EXPECT_THROW(GammaSaturation(grey, 1, 1, 1, 1), ELinearBitmap);
  TLinearBitmap empty;
  AutoColorCorrection(empty, acLuminance);
  EXPECT_FALSE(empty.Present);
}

}  // namespace
}  // namespace tweenix
