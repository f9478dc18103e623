#include "formats/gif/gif_palette_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace tweenix {
namespace {

// Width x Height pixels of Blue, Green, Red from a function giving red, green, blue.
std::vector<uint8_t> Pixels(int w, int h, const std::function<TGIFColor(int, int)>& fn) {
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TGIFColor c = fn(x, y);
      out.insert(out.end(), {c.Blue, c.Green, c.Red});
    }
  return out;
}

TColorHistogram HistogramOf(int w, int h, const std::function<TGIFColor(int, int)>& fn) {
  const auto px = Pixels(w, h, fn);
  TColorHistogram hist;
  hist.AddPixels(px.data(), w, h, 3 * w);
  return hist;
}

// A smooth photo-like picture: gradients with a few soft blobs of colour.
TGIFColor Scene(int x, int y) {
  const double r = 128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.03);
  const double g = 90 + 80 * std::cos((x + y) * 0.02);
  const double b = 60 + 60 * std::sin(y * 0.07) + 0.2 * x;
  auto c = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); };
  return {c(r), c(g), c(b)};
}

TEST(GIFPaletteBuilder, EmptyHistogramGivesNoColours) {
  TColorHistogram hist;
  EXPECT_TRUE(hist.Empty());
  EXPECT_TRUE(BuildPalette(hist, 256).empty());
  hist.AddPixels(nullptr, 0, 0, 0);
  EXPECT_TRUE(hist.Empty());
}

// A picture with no more colours than the palette may hold gets exactly its colours.
TEST(GIFPaletteBuilder, FewColoursComeBackExactly) {
  const std::vector<TGIFColor> colours = {{0, 0, 0},     {255, 255, 255}, {200, 16, 40},
                                          {12, 180, 90}, {30, 60, 250},   {128, 128, 128},
                                          {250, 200, 8}};
  for (size_t n : {size_t{1}, size_t{2}, size_t{5}, colours.size()}) {
    const auto hist = HistogramOf(21, 10, [&](int x, int y) { return colours[(x + 3 * y) % n]; });
    const auto palette = BuildPalette(hist, 256);
    ASSERT_EQ(palette.size(), n);
    for (size_t i = 0; i < n; ++i)
      EXPECT_NE(std::find(palette.begin(), palette.end(), colours[i]), palette.end()) << i;
    EXPECT_NEAR(PaletteError(hist, palette), 0.0, 1e-6);
  }
}

TEST(GIFPaletteBuilder, NeverMoreColoursThanAsked) {
  const auto hist = HistogramOf(160, 120, Scene);
  double last = 1e30;
  for (int n : {1, 2, 16, 64, 256}) {
    const auto palette = BuildPalette(hist, n);
    EXPECT_LE(static_cast<int>(palette.size()), n);
    EXPECT_GE(static_cast<int>(palette.size()), std::min(n, 2));
    const double error = PaletteError(hist, palette);
    EXPECT_LT(error, last) << n << " colours are no better than fewer";
    last = error;
  }
}

// Chosen for the picture, the palette beats a fixed one of the same size by far.
TEST(GIFPaletteBuilder, BeatsAFixedPaletteOfTheSameSize) {
  const auto hist = HistogramOf(160, 120, Scene);
  std::vector<TGIFColor> web;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        web.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                       static_cast<uint8_t>(51 * b)});
  const double fixed = PaletteError(hist, web);
  const double built = PaletteError(hist, BuildPalette(hist, 216));
  EXPECT_LT(built * 10, fixed);
  // A uniformly random picture has no structure to use, yet k-means must not do worse
  // than the cube either.
  std::mt19937 rng(7);
  const auto noise = HistogramOf(128, 128, [&](int, int) {
    return TGIFColor{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                     static_cast<uint8_t>(rng())};
  });
  EXPECT_LT(PaletteError(noise, BuildPalette(noise, 216)), PaletteError(noise, web));
}

// A flat area shows a wrong shade; busy detail hides it. Half the pixels are one flat
// colour, half a fine checkerboard of two colours: the one colour a palette of one may
// hold lies nearer the flat colour than the checkerboard's mean.
TEST(GIFPaletteBuilder, FlatAreasCountMoreThanBusyOnes) {
  const TGIFColor flat{40, 40, 40}, light{250, 250, 250}, dark{150, 150, 150};
  const auto hist = HistogramOf(64, 64, [&](int x, int y) {
    if (x < 32) return flat;
    return ((x + y) & 1) ? light : dark;
  });
  const auto palette = BuildPalette(hist, 1);
  ASSERT_EQ(palette.size(), 1u);
  // Counted by area alone the mean would be (40 + 200) / 2 = 120.
  EXPECT_LT(palette[0].Green, 100);
  EXPECT_GT(palette[0].Green, 40);
}

TEST(GIFPaletteBuilder, MergedHistogramsCountBothPictures) {
  const auto red = HistogramOf(8, 8, [](int, int) { return TGIFColor{255, 0, 0}; });
  const auto blue = HistogramOf(8, 8, [](int, int) { return TGIFColor{0, 0, 255}; });
  TColorHistogram both;
  both.Merge(red);
  both.Merge(blue);
  const auto palette = BuildPalette(both, 8);
  ASSERT_EQ(palette.size(), 2u);
  EXPECT_NE(std::find(palette.begin(), palette.end(), TGIFColor{255, 0, 0}), palette.end());
  EXPECT_NE(std::find(palette.begin(), palette.end(), TGIFColor{0, 0, 255}), palette.end());
  // Three times as much red pulls the single colour of a palette of one towards red.
  TColorHistogram mostlyRed;
  for (int i = 0; i < 3; ++i) mostlyRed.Merge(red);
  mostlyRed.Merge(blue);
  const auto one = BuildPalette(mostlyRed, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_GT(one[0].Red, one[0].Blue);
}

}  // namespace
}  // namespace tweenix
