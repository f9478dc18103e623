/*
 * Runs the in-place picture filters on tiny pictures whose results can be worked out by hand, and
 * on noise where a property or a reference formula is checked instead. A filter changes the
 * picture it is given, so tests that need the original samples keep a separate source copy. Grey
 * pictures have one byte per pixel, while 24-bit ones have three in the order blue, green, red.
 * Much of the checking is about borders: the outer frame, the 8-pixel block grid, and the first
 * and last rows.
 */
#include "imaging/filters.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/linear_bitmap.h"
#include "test_pictures.h"

namespace tweenix {
namespace {

using test::Bytes;
using test::Grey;
using test::Noise;
using test::Row;

// Builds a black 5 x 5 picture with one bright pixel. Index 12 is 2 * 5 + 2, the centre, so a 3 x
// 3 filter around it stays clear of the frame.
TLinearBitmap Spot(int value) {
  std::vector<int> samples(25, 0);
  samples[12] = value;
  return Grey(5, 5, samples);
}

TEST(Filters, InvertComplementsEveryByte) {
  TLinearBitmap picture = Grey(3, 1, {0, 100, 255});
  Invert(picture);
  EXPECT_EQ(Bytes(picture), (std::vector<uint8_t>{255, 155, 0}));
  // The samples are inverted, not the palette, so the picture must still count as grey.
  EXPECT_EQ(*picture.Palette, GrayPal);
  const TLinearBitmap source = Noise(7, 5, pf24bit);
  TLinearBitmap twice(source);
  Invert(twice);
  // Without this check an Invert that does nothing would pass the round trip below.
  EXPECT_NE(Bytes(twice), Bytes(source));
  Invert(twice);
  EXPECT_EQ(Bytes(twice), Bytes(source));
}

TEST(Filters, SharpenAndSmoothOfASpot) {
  TLinearBitmap sharp = Spot(200);
  Sharpen(sharp);
  EXPECT_EQ(Bytes(sharp), Bytes(Spot(255)));  // 400 clamped; -25 around it clamped to 0

  TLinearBitmap smooth = Spot(200);
  Smooth(smooth);
  // The centre weighs 2 and its four direct neighbours 1, over 6: 200 * 2 / 6 = 66.7 gives 67 in
  // the middle, and 200 / 6 = 33.3 gives 33 beside it. Diagonals do not count.
  EXPECT_EQ(Bytes(smooth), Bytes(Grey(5, 5, {0, 0, 0,  0, 0,   //
                                             0, 0, 33, 0, 0,   //
                                             0, 33, 67, 33, 0,  //
                                             0, 0, 33, 0, 0,   //
                                             0, 0, 0,  0, 0})));
}

TEST(Filters, ConvolutionReadsUnchangedSamplesAndKeepsTheFrame) {
  const TLinearBitmap source = Noise(6, 5, pf8bit);
  TLinearBitmap picture(source);
  Smooth(picture);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const uint8_t got = *picture.PixelPtr(x, y);
      // Frame pixels lack a full set of neighbours and must keep their source value.
      if (x == 0 || y == 0 || x == 5 || y == 4) {
        EXPECT_EQ(got, *source.PixelPtr(x, y));
        continue;
      }
      // Sums come from the untouched source. A filter that read back its own output would differ
      // as soon as the pixel above or to the left had been changed.
      auto s = [&](int dx, int dy) { return *source.PixelPtr(x + dx, y + dy); };
      const int sum = s(0, -1) + s(-1, 0) + 2 * s(0, 0) + s(1, 0) + s(0, 1);
      EXPECT_EQ(got, static_cast<uint8_t>(std::nearbyint(sum / 6.0))) << x << "," << y;
    }
  // The weights of both filters add up to one, so an even area must not get lighter or darker.
  TLinearBitmap flat = test::FlatGrey(6, 6, 93);
  Smooth(flat);
  Sharpen(flat);
  EXPECT_EQ(Bytes(flat), Bytes(test::FlatGrey(6, 6, 93)));
}

TEST(Filters, ConvolutionKeepsChannelsApart) {
  TLinearBitmap picture(3, 3, pf24bit);
  picture.FillBytes(0);
  picture.PixelPtr(1, 1)[2] = 200;  // red only
  picture.PixelPtr(0, 1)[0] = 60;   // blue on the left neighbour
  // Red gives 200 * 2 / 6 = 67 and blue 60 / 6 = 10. Green stays 0 unless the filter steps by the
  // wrong number of bytes.
  Smooth(picture);
  EXPECT_EQ(picture.PixelPtr(1, 1)[2], 67);
  EXPECT_EQ(picture.PixelPtr(1, 1)[1], 0);
  EXPECT_EQ(picture.PixelPtr(1, 1)[0], 10);
}

TEST(Filters, BlockEdges) {
  struct Case { int left, right; int expected; };
  // A step of 16 is still smoothed, (100 + 116) div 2 = 108, while 17 counts as a real edge and is
  // kept. The direction does not matter, and (9 + 10) div 2 = 9 shows that the mean truncates.
  const Case cases[] = {{100, 116, 108}, {100, 117, 117}, {116, 100, 108}, {9, 10, 9}};
  for (const auto& c : cases) {
    std::vector<int> samples(10 * 2);
    // The step lies between columns 7 and 8, on the block border. Only column 8 may change.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 10; ++x) samples[y * 10 + x] = x < 8 ? c.left : c.right;
    TLinearBitmap picture = Grey(10, 2, samples);
    RemoveBlockEdges(picture);
    for (int y = 0; y < 2; ++y) {
      EXPECT_EQ(picture.PixelPtr(7, y)[0], c.left);
      EXPECT_EQ(picture.PixelPtr(8, y)[0], c.expected);
      EXPECT_EQ(picture.PixelPtr(9, y)[0], c.right);
    }
  }
  // Horizontal edges at row 8, and at a crossing the horizontal result stays.
  std::vector<int> samples(10 * 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) samples[y * 10 + x] = (y >= 8 ? 16 : 0) + (x >= 8 ? 10 : 0);
  TLinearBitmap picture = Grey(10, 10, samples);
  RemoveBlockEdges(picture);
  EXPECT_EQ(*picture.PixelPtr(3, 8), 8);    // (0 + 16) div 2
  EXPECT_EQ(*picture.PixelPtr(8, 3), 5);    // (0 + 10) div 2
  EXPECT_EQ(*picture.PixelPtr(8, 8), 18);   // (s(8,7)=10 + s(8,8)=26) div 2, not (16 + 26) div 2
  // One pixel past the crossing in both directions, so it keeps 16 + 10.
  EXPECT_EQ(*picture.PixelPtr(9, 9), 26);
}

TEST(Filters, DeInterlace) {
  const std::vector<int> rows = {10, 10, 20, 21, 40, 40, 80, 81, 100, 100};
  TLinearBitmap odd = Grey(2, 5, rows);
  DeInterlace(odd, true);
  // With true, rows 0, 2 and 4 stay and the others become means of their neighbours: (10 + 40) / 2
  // = 25 and (40 + 100) / 2 = 70.
  EXPECT_EQ(Bytes(odd), (std::vector<uint8_t>{10, 10, 25, 25, 40, 40, 70, 70, 100, 100}));
  TLinearBitmap even = Grey(2, 5, rows);
  DeInterlace(even, false);
  // With false, rows 1 and 3 stay. Row 2 becomes (20 + 80) / 2 = 50 and (21 + 81) / 2 = 51, while
  // rows 0 and 4 have one kept neighbour each and copy it.
  EXPECT_EQ(Bytes(even), (std::vector<uint8_t>{20, 21, 20, 21, 50, 51, 80, 81, 80, 81}));

  // With two rows there is nothing to average, so the kept row is copied over the other. A single
  // row stays as it is, even when its own field is the one to be replaced.
  TLinearBitmap two = Grey(1, 2, {1, 2});
  DeInterlace(two, false);
  EXPECT_EQ(Bytes(two), (std::vector<uint8_t>{2, 2}));
  two = Grey(1, 2, {1, 2});
  DeInterlace(two, true);
  EXPECT_EQ(Bytes(two), (std::vector<uint8_t>{1, 1}));
  TLinearBitmap single = Grey(3, 1, {1, 2, 3});
  DeInterlace(single, false);
  EXPECT_EQ(Bytes(single), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace tweenix
