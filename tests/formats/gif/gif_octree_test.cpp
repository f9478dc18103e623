/*
 * Checks how the colour quantizer turns pixels into a palette: the order of its leaves, the
 * averaging of folded colours, the cap on leaves and the reading of pixel rows. Each test feeds a
 * quantizer of its own, then compares LeafCount and Palette with values worked out by hand.
 */
#include "formats/gif/gif_octree.h"

#include <gtest/gtest.h>

namespace tweenix {
namespace {

TEST(ColorQuantizer, LeavesComeOutDepthFirstAndThePaletteIsPaddedWithBlack) {
  TColorQuantizer q(256);
  q.AddColor(255, 0, 0);
  q.AddColor(0, 255, 0);
  q.AddColor(0, 0, 255);
  q.AddColor(255, 0, 0);
  EXPECT_EQ(q.LeafCount(), 3);
  const auto palette = q.Palette(256);
  ASSERT_EQ(palette.size(), 256u);
  // Child index at the top level: red bit * 4 + green bit * 2 + blue bit.
  EXPECT_EQ(palette[0], (TGIFColor{0, 0, 255}));
  EXPECT_EQ(palette[1], (TGIFColor{0, 255, 0}));
  EXPECT_EQ(palette[2], (TGIFColor{255, 0, 0}));
  for (size_t i = 3; i < palette.size(); ++i) ASSERT_EQ(palette[i], TGIFColor{}) << i;
}

TEST(ColorQuantizer, FoldedLeavesAverageTheirPixelsWithIntegerDivision) {
  TColorQuantizer q(1);
  q.AddColor(10, 20, 30);
  q.AddColor(12, 22, 33);
  q.AddColor(12, 22, 33);
  EXPECT_EQ(q.LeafCount(), 1);
  const auto palette = q.Palette(2);
  ASSERT_EQ(palette.size(), 2u);
  EXPECT_EQ(palette[0], (TGIFColor{11, 21, 32}));  // 34/3, 64/3, 96/3
  EXPECT_EQ(palette[1], TGIFColor{});
}

TEST(ColorQuantizer, NeverHoldsMoreLeavesThanAllowed) {
  for (int maxColors : {8, 16, 256}) {
    TColorQuantizer q(maxColors);
    uint32_t seed = 1;
    for (int i = 0; i < 20000; ++i) {
      // The sequence wraps modulo 2^32 and starts from a fixed seed, so each run and each limit
      // sees the same 20000 colours.
      seed = seed * 1664525u + 1013904223u;
      q.AddColor(static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 8));
      ASSERT_LE(q.LeafCount(), maxColors);
    }
    EXPECT_GT(q.LeafCount(), maxColors / 2);
    EXPECT_EQ(q.Palette(maxColors).size(), static_cast<size_t>(maxColors));
  }
}

TEST(ColorQuantizer, ReadsBlueGreenRedRows) {
  const uint8_t rows[2][6] = {{10, 20, 30, 10, 20, 30}, {1, 2, 3, 1, 2, 3}};
  TColorQuantizer q(256);
  // A step of 3 bytes instead of 6 would read 10, 20, 30 twice and miss the second row. Red 3
  // sorts before red 30 because the two first differ at bit 4.
  q.AddPixels(&rows[0][0], 1, 2, 6);  // one pixel per row, rows 6 bytes apart
  const auto palette = q.Palette(2);
  EXPECT_EQ(palette[0], (TGIFColor{3, 2, 1}));
  EXPECT_EQ(palette[1], (TGIFColor{30, 20, 10}));
}

}  // namespace
}  // namespace tweenix
