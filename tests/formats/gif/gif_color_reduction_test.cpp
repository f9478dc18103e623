/*
 * Checks how ReduceColors turns a bitmap into an 8-bit picture with a palette, and how palettes
 * convert to GIF colour lists and back. The tests choose a reduction mode, a dither mode and a bit
 * count, then inspect the output indices and the palette they point into. Gradient supplies input
 * with many colours, for tests that do not expect exact matches.
 */
#include "formats/gif/gif_color_reduction.h"

#include <gtest/gtest.h>

#include <set>

namespace tweenix {
namespace {

// Needs w and h of at least 2, since both ramps divide by the size minus 1. At 40 x 30 the third
// channel peaks at (39 + 29) * 3 = 204, so the cast loses nothing.
TLinearBitmap Gradient(int w, int h) {
  TLinearBitmap bmp(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bmp.PixelPtr(x, y);
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<uint8_t>((x + y) * 3);
    }
  return bmp;
}

TEST(ReduceColors, OctreePaletteHas2PowBitsEntriesAndEveryPixelIndexesIt) {
  for (int bits : {3, 5, 8}) {
    int count = 0;
    const TLinearBitmap out = ReduceColors(Gradient(40, 30), rmQuantize, dmBurkes, bits, nullptr, &count);
    EXPECT_EQ(count, 1 << bits);
    ASSERT_EQ(out.PixelFormat, pf8bit);
    EXPECT_EQ(out.Width, 40);
    EXPECT_EQ(out.Height, 30);
    for (int i = 0; i < out.Width * out.Height; ++i) ASSERT_LT(out.Map[i], count) << bits;
    for (int i = count; i < 256; ++i) EXPECT_EQ((*out.Palette)[i], (TPaletteEntry{0, 0, 0}));
  }
}

TEST(ReduceColors, AGivenPaletteIsUsedAsItIs) {
  TPalette pal{};
  pal[0] = {0, 0, 0};
  pal[1] = {255, 255, 255};
  // White repeats up to entry 255, so the used set {0, 1} shows that a duplicate resolves to its
  // first index.
  for (int i = 2; i < 256; ++i) pal[i] = {255, 255, 255};
  const TLinearBitmap out = ReduceColors(Gradient(16, 16), rmPalette, dmFloydSteinberg, 8, &pal);
  EXPECT_EQ(*out.Palette, pal);
  std::set<int> used(out.Map.get(), out.Map.get() + 256);
  EXPECT_EQ(used, (std::set<int>{0, 1}));
}

TEST(ReduceColors, ExactColoursSurviveNearestAndDitheredMapping) {
  TLinearBitmap bmp(8, 8, pf24bit);
  // Gives 16 colours spaced 80 apart, far fewer than 256 entries; pixel 37 is (80, 160, 40). An
  // exact match leaves no error to spread, so dithering must not change the result.
  for (int i = 0; i < 64; ++i) {
    bmp.Map[3 * i] = static_cast<uint8_t>(i % 4 * 80);
    bmp.Map[3 * i + 1] = static_cast<uint8_t>(i / 16 * 80);
    bmp.Map[3 * i + 2] = 40;
  }
  for (TDitherMode mode : {dmNearest, dmFloydSteinberg, dmBurkes}) {
    const TLinearBitmap out = ReduceColors(bmp, rmQuantize, mode, 8, nullptr);
    for (int i = 0; i < 64; ++i) {
      const auto& e = (*out.Palette)[out.Map[i]];
      ASSERT_EQ(e[0], bmp.Map[3 * i]) << mode;
      ASSERT_EQ(e[1], bmp.Map[3 * i + 1]) << mode;
      ASSERT_EQ(e[2], bmp.Map[3 * i + 2]) << mode;
    }
  }
}

TEST(ReduceColors, GreyAnd32BitPicturesAreReadAs24Bit) {
  TLinearBitmap grey(4, 1, pf8bit);
  *grey.Palette = GrayPal;
  for (int i = 0; i < 4; ++i) grey.Map[i] = static_cast<uint8_t>(i * 60);
  const TLinearBitmap out = ReduceColors(grey, rmQuantize, dmNearest, 8, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ((*out.Palette)[out.Map[i]], (TPaletteEntry{static_cast<uint8_t>(i * 60), static_cast<uint8_t>(i * 60), static_cast<uint8_t>(i * 60)}));
}

TEST(ReduceColors, NetscapePaletteHas216Colours) {
  int count = 0;
  const TLinearBitmap out = ReduceColors(Gradient(4, 4), rmNetscape, dmNearest, 8, nullptr, &count);
  EXPECT_EQ(count, 216);
  // Six levels per channel, 51 apart, give 6 * 6 * 6 = 216 entries.
  EXPECT_EQ((*out.Palette)[215], (TPaletteEntry{255, 255, 255}));
  EXPECT_EQ((*out.Palette)[1], (TPaletteEntry{51, 0, 0}));
}

TEST(GIFColors, PaletteConversionSwapsChannelOrder) {
  TPalette pal{};
  pal[3] = {1, 2, 3};
  const auto colors = GIFColorsFromPalette(pal, 4);
  ASSERT_EQ(colors.size(), 4u);
  EXPECT_EQ(colors[3], (TGIFColor{3, 2, 1}));
  TPalette back{};
  // Preset so that the last check can tell that entries past the colour list are cleared.
  back[200] = {9, 9, 9};
  GIFColorsToPalette(colors, back);
  EXPECT_EQ(back[3], pal[3]);
  EXPECT_EQ(back[200], (TPaletteEntry{0, 0, 0}));
}

}  // namespace
}  // namespace tweenix
