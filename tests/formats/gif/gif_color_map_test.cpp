/*
 * Checks the bit count of a colour table and the zero padding that fills the written table up to
 * that power of two.
 */
#include "formats/gif/gif_color_map.h"

#include <gtest/gtest.h>

namespace tweenix {
namespace {

TEST(GIFColorMap, WritesEntriesPaddedToAPowerOfTwo) {
  TGIFColorMap map;
  map.Entries = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  EXPECT_EQ(map.BitsPerPixel(), 2);
  std::vector<uint8_t> out;
  map.WriteTo(out);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
  map.Entries.resize(1);
  EXPECT_EQ(map.BitsPerPixel(), 1);
  out.clear();
  map.WriteTo(out);
  // One entry is padded to two, at 3 bytes each.
  EXPECT_EQ(out.size(), 6u);
  EXPECT_EQ(GIFBitsForCount(17), 5);
  EXPECT_EQ(GIFBitsForCount(256), 8);
}

}  // namespace
}  // namespace tweenix
