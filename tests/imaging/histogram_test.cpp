/*
 * Checks how level histograms are gathered from pictures and what is then computed from them.
 * Small pictures with known samples go through ComputeHistogram, AddToHistogram or RectHistogram,
 * and the counts are compared with a histogram written out by hand. The remapping, statistics and
 * clipping tests skip the picture and start from such a histogram directly. Counts and Total
 * belong together, so the helper that builds the expected values keeps both in step.
 */
#include "imaging/histogram.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/linear_bitmap.h"

namespace tweenix {
namespace {

// A pf24bit picture from (Blue, Green, Red) triples in storage order.
TLinearBitmap Picture24(int width, int height, const std::vector<TPaletteEntry>& pixels) {
  TLinearBitmap picture(width, height, pf24bit);
  // Pixels are addressed as one run of bytes, so rows must follow each other without padding.
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 3; ++c) picture.Map[i * 3 + c] = pixels[i][c];
  return picture;
}

TLinearBitmap Picture8(int width, int height, const std::vector<uint8_t>& indices) {
  TLinearBitmap picture(width, height, pf8bit);
  *picture.Palette = GrayPal;
  for (size_t i = 0; i < indices.size(); ++i) picture.Map[i] = indices[i];
  return picture;
}

// Builds a histogram from (level, count) pairs. Counts are added, so a level listed twice
// accumulates, and levels not listed stay 0.
THistogram FromCounts(const std::vector<std::pair<int, uint32_t>>& counts) {
  THistogram h;
  for (auto [level, count] : counts) {
    h.Counts[level] += count;
    h.Total += count;
  }
  return h;
}

TEST(HistogramTest, PlanesOfA24BitPicture) {
  // Blue 1, Green 2, Red 3 in the first pixel; Blue 1, Green 5, Red 3 in the second.
  const TLinearBitmap picture = Picture24(2, 1, {{1, 2, 3}, {1, 5, 3}});
  struct Case {
    int plane;
    uint32_t total;
    std::vector<std::pair<int, uint32_t>> counts;
  };
  // Planes 0, 1 and 2 are blue, green and red, with one sample per pixel. Plane 3 takes the three
  // together, so two pixels give a total of 6.
  const Case cases[] = {
      {0, 2, {{1, 2}}},
      {1, 2, {{2, 1}, {5, 1}}},
      {2, 2, {{3, 2}}},
      {3, 6, {{1, 2}, {2, 1}, {3, 2}, {5, 1}}},
  };
  for (const auto& c : cases) {
    THistogram h;
    ComputeHistogram(h, picture, c.plane);
    EXPECT_EQ(h.Total, c.total) << "plane " << c.plane;
    THistogram expected = FromCounts(c.counts);
    EXPECT_EQ(h.Counts, expected.Counts) << "plane " << c.plane;
  }
}

TEST(HistogramTest, EightBitPlaneIsEveryByteWhateverThePlaneNumber) {
  const TLinearBitmap picture = Picture8(3, 1, {7, 7, 9});
  THistogram h;
  // Plane 1 would mean green in a 24-bit picture. Here there is one byte per pixel, and it is
  // counted regardless.
  ComputeHistogram(h, picture, 1);
  EXPECT_EQ(h.Total, 3u);
  EXPECT_EQ(h.Counts[7], 2u);
  EXPECT_EQ(h.Counts[9], 1u);
}

TEST(HistogramTest, AddAccumulatesAndComputeStartsAfresh) {
  const TLinearBitmap picture = Picture8(2, 1, {4, 4});
  THistogram h;
  ComputeHistogram(h, picture, 3);
  // Adding the same picture again doubles the counts to 4, and the Compute call that follows must
  // drop back to 2.
  AddToHistogram(h, picture, 3);
  EXPECT_EQ(h.Total, 4u);
  EXPECT_EQ(h.Counts[4], 4u);
  ComputeHistogram(h, picture, 3);
  EXPECT_EQ(h.Total, 2u);
  EXPECT_EQ(h.Counts[4], 2u);
}

TEST(HistogramTest, RectHistogramCountsOnlyTheInclusiveRectangle) {
  // 4 x 3 picture, pixel (x, y) = (Blue 10y + x, Green 100 + 10y + x, Red 200 + x).
  std::vector<TPaletteEntry> pixels;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      pixels.push_back({static_cast<uint8_t>(10 * y + x), static_cast<uint8_t>(100 + 10 * y + x),
                        static_cast<uint8_t>(200 + x)});
  const TLinearBitmap picture = Picture24(4, 3, pixels);
  THistogram h;
  h.Counts[0] = 99;  // cleared first
  // The corners are part of the rectangle: columns 1 to 2 and rows 1 to 2 make four pixels, with
  // green values 111, 112, 121 and 122.
  RectHistogram(h, picture, {1, 1, 2, 2}, 1);
  EXPECT_EQ(h.Total, 4u);
  EXPECT_EQ(FromCounts({{111, 1}, {112, 1}, {121, 1}, {122, 1}}).Counts, h.Counts);

  // Four pixels with three samples each give 12. Red depends on the column alone, so 201 and 202
  // occur twice, once per row.
  RectHistogram(h, picture, {1, 1, 2, 2}, 3);
  EXPECT_EQ(h.Total, 12u);
  EXPECT_EQ(h.Counts[11], 1u);
  EXPECT_EQ(h.Counts[122], 1u);
  EXPECT_EQ(h.Counts[201], 2u);
  EXPECT_EQ(h.Counts[202], 2u);
  EXPECT_EQ(h.Counts[200], 0u);  // column 0 is outside

  const TLinearBitmap grey = Picture8(3, 2, {1, 2, 3, 4, 5, 6});
  // Left equals right, which still selects one column: column 2 holds 3 in the first row and 6 in
  // the second.
  RectHistogram(h, grey, {2, 0, 2, 1}, 0);
  EXPECT_EQ(h.Total, 2u);
  EXPECT_EQ(FromCounts({{3, 1}, {6, 1}}).Counts, h.Counts);
}

TEST(HistogramTest, RectHistogramClipsARectangleReachingOutside) {
  const TLinearBitmap grey = Picture8(2, 2, {1, 2, 3, 4});
  THistogram h;
  // Clipped to columns 0 to 1 and row 1, this leaves the samples 3 and 4.
  RectHistogram(h, grey, {-5, 1, 10, 10}, 3);
  EXPECT_EQ(h.Total, 2u);
  EXPECT_EQ(FromCounts({{3, 1}, {4, 1}}).Counts, h.Counts);
}

TEST(HistogramTest, RemapMovesCountsAndKeepsTotal) {
  THistogram h = FromCounts({{10, 3}, {200, 5}, {201, 1}});
  std::array<uint8_t, 256> map;
  // Levels up to 127 go to 0 and the rest to 255. Levels 200 and 201 meet there, so their counts
  // must add up to 5 + 1 = 6 and not overwrite each other.
  for (int v = 0; v < 256; ++v) map[v] = v > 127 ? 255 : 0;
  RemapHistogram(h, map);
  EXPECT_EQ(h.Total, 9u);
  EXPECT_EQ(FromCounts({{0, 3}, {255, 6}}).Counts, h.Counts);
}

TEST(HistogramTest, LevelStatistics) {
  THistogram h = FromCounts({{10, 2}, {200, 2}, {50, 1}});
  EXPECT_EQ(MaxCount(h), 2u);
  EXPECT_EQ(UsedLevels(h), 3);
  EXPECT_EQ(MostFrequentLevel(h), 10);  // tie: the lower level
  // One more count breaks the tie in favour of the higher level.
  h.Counts[200] = 3;
  EXPECT_EQ(MostFrequentLevel(h), 200);
  EXPECT_EQ(MaxCount(THistogram{}), 0u);
  EXPECT_EQ(UsedLevels(THistogram{}), 0);
}

TEST(HistogramTest, StatisticsOfASmallDistribution) {
  int min, max;
  double mean, dev;
  // The deviation divides by the full count: four samples, each 5 away from the mean 15, give
  // sqrt(100 / 4) = 5. Dividing by 3 would give about 5.77.
  HistogramStatistics(FromCounts({{10, 2}, {20, 2}}), min, max, mean, dev);
  EXPECT_EQ(min, 10);
  EXPECT_EQ(max, 20);
  EXPECT_DOUBLE_EQ(mean, 15.0);
  EXPECT_DOUBLE_EQ(dev, 5.0);

  // Large counts at high levels need 64-bit sums: 4e9 * 255^2 overflows 32 bits.
  HistogramStatistics(FromCounts({{255, 4000000000u}}), min, max, mean, dev);
  EXPECT_EQ(min, 255);
  EXPECT_EQ(max, 255);
  EXPECT_DOUBLE_EQ(mean, 255.0);
  EXPECT_NEAR(dev, 0.0, 1e-6);

  HistogramStatistics(THistogram{}, min, max, mean, dev);
  // An empty histogram yields a minimum above its maximum. Callers can recognise it by that, and
  // must not use the two as a range.
  EXPECT_EQ(min, 255);
  EXPECT_EQ(max, 0);
}

TEST(HistogramTest, ClipLevelsFindTheTailsAboveTheThreshold) {
  struct Case {
    std::vector<std::pair<int, uint32_t>> counts;
    int threshold;
    int low;
    int high;
  };
  const Case cases[] = {
      {{{0, 50}}, 0, 0, 255},                           // everything at 0
      {{{5, 2}, {128, 10000}, {250, 2}}, 1, 5, 250},    // tails exceed 1
      {{{5, 2}, {128, 10000}, {250, 2}}, 2, 128, 255},  // 2 is not more than 2
      {{{5, 1}, {6, 1}, {128, 10}, {249, 1}, {250, 1}}, 1, 6, 249},
      {{{255, 10}}, 0, 0, 255},  // nothing dark: low stays 0
  };
  for (const auto& c : cases) {
    // Start values outside 0 to 255 reveal a result that was never written.
    int low = -1, high = -1;
    // Counts are summed inwards from each end until they exceed the threshold. In the fourth case
    // level 5 brings 1, not more than 1, and level 6 makes it 2, so low is 6; from the top, 249 is
    // reached the same way. In the third case low runs on to 128, while high falls back to 255.
    ClipLevels(FromCounts(c.counts), c.threshold, low, high);
    EXPECT_EQ(low, c.low) << "threshold " << c.threshold;
    EXPECT_EQ(high, c.high) << "threshold " << c.threshold;
  }
}

}  // namespace
}  // namespace tweenix
