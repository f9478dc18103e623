/*
 * Checks the functions that fill, combine and apply 256-entry lookup tables. Builders are run on a
 * map and compared with a table worked out separately, from a rule per entry or from single values
 * calculated by hand. Many maps start at 7 in every entry, which makes an entry that was not
 * written visible. Histograms feed the equalisation and gamma fitting tests, control points feed
 * the curve tests, and the last tests run a finished map over the bytes of a small picture.
 */
#include "imaging/color_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "foundation/linear_bitmap.h"

namespace tweenix {
namespace {

TColorMap Identity() {
  TColorMap map;
  for (int v = 0; v < 256; ++v) map[v] = static_cast<uint8_t>(v);
  return map;
}

// A constant start value serves as a marker: where a builder skips an entry, the old value is
// still there to be seen.
TColorMap Filled(uint8_t value) {
  TColorMap map;
  map.fill(value);
  return map;
}

// Expected map from a rule per entry.
TColorMap Expected(const std::function<int(int)>& rule) {
  // The rule must return 0 to 255, as the cast to a byte would wrap other results without notice.
  TColorMap map;
  for (int v = 0; v < 256; ++v) map[v] = static_cast<uint8_t>(rule(v));
  return map;
}

TEST(ColorMapTest, NeutralParametersGiveTheIdentity) {
  // Each builder gets the setting at which it should change nothing: full range points, gamma 1,
  // zero point 0 and 256 levels. IdentityMap is the plain case beside them.
  const std::function<void(TColorMap&)> builders[] = {
      [](TColorMap& m) { BlackWhitePointMap(m, 0, 255); },
      [](TColorMap& m) { GammaMap(m, 1.0); },
      [](TColorMap& m) { ZeroPointMap(m, 0); },
      [](TColorMap& m) { QuantizerMap(m, 256); },
      [](TColorMap& m) { IdentityMap(m); },
  };
  for (size_t i = 0; i < std::size(builders); ++i) {
    TColorMap map = Filled(7);
    builders[i](map);
    EXPECT_EQ(map, Identity()) << "builder " << i;
  }
}

TEST(ColorMapTest, BuildersAgainstHandWorkedMaps) {
  struct Case {
    const char* name;
    std::function<void(TColorMap&)> build;
    std::function<int(int)> expected;
  };
  // The expected rules are written without the builders' help. A negative threshold swaps the two
  // sides: at -127 the entries up to 127 are white. With 3 quantizer levels the range splits into
  // thirds, 0 to 85, 86 to 170 and 171 to 255, and the middle level 127.5 is stored as 128. For
  // gamma 2, entry 64 is 255 * sqrt(64 / 255) = 127.75, so 128.
  const Case cases[] = {
      {"black/white 100,100", [](TColorMap& m) { BlackWhitePointMap(m, 100, 100); },
       [](int v) { return v < 100 ? 0 : 255; }},
      // The ramp (v - 50) * 255 / 150 between the two points.
      {"black/white 50,200", [](TColorMap& m) { BlackWhitePointMap(m, 50, 200); },
       [](int v) {
         if (v <= 50) return 0;
         if (v >= 200) return 255;
         // In the default rounding mode nearbyint sends halves to the even neighbour, as the
         // builder must. Entry 80 gives 30 * 255 / 150 = 51; entry 125 gives 127.5 and becomes
         // 128.
         return static_cast<int>(std::nearbyint((v - 50) * 255 / 150.0));
       }},
      {"threshold 127", [](TColorMap& m) { ThresholdMap(m, 127); },
       [](int v) { return v <= 127 ? 0 : 255; }},
      {"threshold -127", [](TColorMap& m) { ThresholdMap(m, -127); },
       [](int v) { return v <= 127 ? 255 : 0; }},
      {"zero point 255", [](TColorMap& m) { ZeroPointMap(m, 255); }, [](int v) { return 255 - v; }},
      {"quantizer 3", [](TColorMap& m) { QuantizerMap(m, 3); },
       [](int v) { return v <= 85    ? 0
                          : v <= 170 ? 128
                                     : 255; }},
      {"quantizer 2", [](TColorMap& m) { QuantizerMap(m, 2); },
       [](int v) { return v < 128 ? 0 : 255; }},
      {"gamma 2", [](TColorMap& m) { GammaMap(m, 2.0); },
       [](int v) { return static_cast<int>(std::nearbyint(255 * std::sqrt(v / 255.0))); }},
  };
  for (const auto& c : cases) {
    TColorMap map = Filled(7);
    c.build(map);
    EXPECT_EQ(map, Expected(c.expected)) << c.name;
  }
}

// 127.5 becomes 128 under plain rounding up too. The cases 42.5 to 42 and 212.5 to 212 are the
// ones that tell rounding to even apart from it.
TEST(ColorMapTest, BlackWhitePointRoundsHalvesToEven) {
  TColorMap map;
  BlackWhitePointMap(map, 50, 200);
  EXPECT_EQ(map[125], 128);  // 127.5
  BlackWhitePointMap(map, 0, 254);
  EXPECT_EQ(map[127], 128);  // 127 * 255 / 254 = 127.5
  BlackWhitePointMap(map, 0, 6);
  EXPECT_EQ(map[1], 42);   // 42.5
  EXPECT_EQ(map[5], 212);  // 212.5
}

// The points may lie outside 0 to 255; the ramp is then cut off by the table. From -127 to 255 it
// is 382 wide, so entry 0 is already at 127 * 255 / 382 = 84.8, stored as 85. From 0 to 382, entry
// 255 only gets to 255 * 255 / 382 = 170.2.
TEST(ColorMapTest, BlackWhitePointBeyondTheTable) {
  TColorMap map;
  BlackWhitePointMap(map, -127, 255);
  EXPECT_EQ(map[0], 85);
  EXPECT_EQ(map[255], 255);
  BlackWhitePointMap(map, 0, 382);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[255], 170);
  // With both points at 255 no step writes entry 255.
  map = Filled(7);
  BlackWhitePointMap(map, 255, 255);
  EXPECT_EQ(map[254], 0);
  EXPECT_EQ(map[255], 7);
}

// The map falls from 255 at entry 0 to 0 at the zero point and climbs back to 255. Both ends reach
// white although the left arm has 127 steps and the right one 128.
TEST(ColorMapTest, ZeroPointInTheMiddleIsAV) {
  TColorMap map;
  ZeroPointMap(map, 127);
  EXPECT_EQ(map[0], 255);
  EXPECT_EQ(map[127], 0);
  EXPECT_EQ(map[255], 255);
  EXPECT_EQ(map[64], 126);  // 255 - 64 / 127 * 255 = 126.496
}

// Counts for a repeated level add up, and Total stays the sum of all counts, which the cumulative
// shares are measured against. A level is used directly as an index and must be 0 to 255.
THistogram Histogram(const std::vector<std::pair<int, uint32_t>>& counts) {
  THistogram h;
  for (auto [level, count] : counts) {
    h.Counts[level] += count;
    h.Total += count;
  }
  return h;
}

// The cumulative share is 0 below level 100 and the whole from there on, so no value between black
// and white can appear.
TEST(ColorMapTest, EqualizationOfOneLevelIsAStepAtThatLevel) {
  TColorMap map;
  EqualizationMap(Histogram({{100, 40}}), map, 256);
  EXPECT_EQ(map, Expected([](int v) { return v < 100 ? 0 : 255; }));
}

TEST(ColorMapTest, EqualizationOfTwoLevels) {
  const THistogram h = Histogram({{50, 1}, {200, 1}});
  TColorMap map;
  EqualizationMap(h, map, 256);
  // Half the samples lie up to 50: 127.5 quantised as 127 * 256 div 255 = 127.
  EXPECT_EQ(map, Expected([](int v) { return v < 50 ? 0 : v < 200 ? 127 : 255; }));
  // With 3 levels the same half share gives 127 * 3 div 255 = 1, the middle level, which is stored
  // as 128.
  EqualizationMap(h, map, 3);
  EXPECT_EQ(map, Expected([](int v) { return v < 50 ? 0 : v < 200 ? 128 : 255; }));
}

TEST(ColorMapTest, EqualizationTakesTheShareOfZeroOut) {
  // A quarter of the samples at 0: base 64, the rest stretched over the whole range.
  const THistogram h = Histogram({{0, 1}, {50, 1}, {200, 2}});
  TColorMap map;
  // Share 1/4 is 63.75, rounded to the base 64. Entries 1 to 49 still have the share 63.75, just
  // under the base, and must come out as 0 and not as a wrapped negative.
  EqualizationMap(h, map, 256);
  // (127.5 - 64) / 191 * 255 = 84.78 -> 84 -> 84 * 256 div 255 = 84.
  EXPECT_EQ(map, Expected([](int v) { return v == 0 ? 0 : v < 50 ? 0 : v < 200 ? 84 : 255; }));
  // Everything at 0: the base falls back to 127 and every other level goes to white.
  EqualizationMap(Histogram({{0, 9}}), map, 256);
  EXPECT_EQ(map, Expected([](int v) { return v == 0 ? 0 : 255; }));
}

TEST(ColorMapTest, CurveThroughTheDiagonalIsTheIdentity) {
  // The points are unevenly spaced, 63, 64, 65 and 63 apart, so a curve that assumed equal steps
  // would leave the diagonal.
  const TCurvePoints points = {{0, 0}, {63, 63}, {127, 127}, {192, 192}, {255, 255}};
  TColorMap map = Filled(7);
  CurveMap(map, points, 4);
  EXPECT_EQ(map, Identity());
}

TEST(ColorMapTest, CurveLeavesUnreachedEntriesAndWritesEndPointsExactly) {
  // X from 100 to 140 only: everything outside keeps its value.
  const TCurvePoints points = {{100, 10}, {110, 20}, {120, 30}, {130, 40}, {140, 250}};
  TColorMap map = Filled(7);
  CurveMap(map, points, 4);
  EXPECT_EQ(map[99], 7);
  EXPECT_EQ(map[141], 7);
  EXPECT_EQ(map[100], 10);
  EXPECT_EQ(map[140], 250);
  EXPECT_EQ(map[110], 20);  // on the straight part of the first pieces
  // Only the first high + 1 points count.
  TCurvePoints longer = points;
  // If this sixth point were used, the curve would run on from 140 to 200 and overwrite entries
  // that still hold 7.
  longer.push_back({200, 0});
  TColorMap same = Filled(7);
  CurveMap(same, longer, 4);
  EXPECT_EQ(same, map);
}

TEST(ColorMapTest, CurveWithMorePointsFollowsEveryPiece) {
  // Seven points make 6 the index of the last one. The spacing is 40 except for the final piece of
  // 55.
  const TCurvePoints points = {{0, 0},     {40, 40},   {80, 80},  {120, 120},
                               {160, 160}, {200, 200}, {255, 255}};
  TColorMap map = Filled(7);
  CurveMap(map, points, 6);
  EXPECT_EQ(map, Identity());
  // A curve that is too short to draw leaves the map alone.
  TColorMap untouched = Filled(7);
  CurveMap(untouched, {{0, 0}, {255, 255}}, 1);
  EXPECT_EQ(untouched, Filled(7));
}

TEST(ColorMapTest, BrightnessContrastControlPoints) {
  struct Case {
    int brightness;
    int contrast;
    TCurvePoints points;
  };
  // Brightness moves the inner points left, and contrast moves the two beside the centre towards
  // it. For 20 and 10 the x values are 40 - 20 + 10 = 30, 127 - 20 = 107 and 215 - 20 - 10 = 185.
  // At contrast 80 those two stop at 114 and 141, where a shift of 74 puts them, and their y
  // values spread by 12 instead, to 28 and 227. The end points may lie outside the table.
  const Case cases[] = {
      {0, 0, {{0, 0}, {40, 40}, {127, 127}, {215, 215}, {255, 255}}},
      {20, 10, {{-20, 0}, {30, 40}, {107, 127}, {185, 215}, {255, 255}}},
      {-20, 74, {{0, 0}, {134, 40}, {147, 127}, {161, 215}, {275, 255}}},
      {0, 80, {{0, 0}, {114, 28}, {127, 127}, {141, 227}, {255, 255}}},
      {10, -30, {{-40, 0}, {0, 40}, {117, 127}, {235, 215}, {276, 255}}},
      {-10, -30, {{-20, 0}, {20, 40}, {137, 127}, {255, 215}, {296, 255}}},
  };
  for (const auto& c : cases) {
    TCurvePoints points;
    TColorMap map = Identity();
    BrightnessContrastMap(map, c.brightness, c.contrast, points);
    EXPECT_EQ(points, c.points) << c.brightness << "/" << c.contrast;
  }
}

TEST(ColorMapTest, BrightnessRaisesTheCurve) {
  TCurvePoints points;
  TColorMap neutral = Filled(7);
  BrightnessContrastMap(neutral, 0, 0, points);
  EXPECT_EQ(neutral, Identity());
  TColorMap brighter = Identity();
  BrightnessContrastMap(brighter, 30, 0, points);
  EXPECT_EQ(brighter[0], 30);     // the first piece is the straight line y = x + 30
  EXPECT_EQ(brighter[255], 255);  // the last point is written exactly
  // Up to the last piece the curve stays about 30 above the diagonal.
  for (int v = 0; v < 200; ++v) {
    EXPECT_GE(brighter[v], v + 26) << v;
    EXPECT_LE(brighter[v], v + 33) << v;
  }
}

TEST(ColorMapTest, FitGammaFindsTheGammaOfASquareRootDistribution) {
  // Cumulative share sqrt(v / 255): the equalisation map is the gamma 2 curve.
  THistogram h;
  int64_t previous = 0;
  for (int v = 0; v < 256; ++v) {
    // Rounding the running total and storing differences keeps the rounding errors from adding up:
    // the counts sum to exactly 1000000.
    const auto cumulative = static_cast<int64_t>(std::llround(1e6 * std::sqrt(v / 255.0)));
    h.Counts[v] = static_cast<uint32_t>(cumulative - previous);
    previous = cumulative;
  }
  h.Total = static_cast<uint32_t>(previous);
  EXPECT_NEAR(FitGamma(h, 0.6, 2.5), 2.0, 0.05);

  // Equal counts make the cumulative share a straight line, which is the curve of gamma 1.
  THistogram flat;
  for (auto& count : flat.Counts) count = 100;
  flat.Total = 25600;
  EXPECT_NEAR(FitGamma(flat, 0.6, 2.5), 1.0, 0.05);
}

// With 100 of 101 samples at level 1 the equalised curve jumps almost to white at once, which
// calls for the strongest brightening. With 100 of 101 at level 254 it stays near black until the
// end, which calls for the weakest.
TEST(ColorMapTest, FitGammaStaysInsideItsRange) {
  // Everything dark: the best gamma is the largest candidate.
  EXPECT_NEAR(FitGamma(Histogram({{1, 100}, {254, 1}}), 0.6, 2.5), 2.5, 1e-9);
  // Everything bright: the smallest.
  EXPECT_NEAR(FitGamma(Histogram({{1, 1}, {254, 100}}), 0.6, 2.5), 0.6, 1e-9);
  // Gammas so large that every candidate maps 1..255 to 255: on a tie the first one wins.
  EXPECT_EQ(FitGamma(Histogram({{1, 1}, {254, 100}}), 1e6, 2e6), 1e6);
}

// The order shows in where the result switches: negating first and then applying the threshold
// would turn black at 155 instead of 101.
TEST(ColorMapTest, ComposeAppliesTheSecondAfterTheFirst) {
  TColorMap first;
  ThresholdMap(first, 100);
  TColorMap second;
  ZeroPointMap(second, 255);  // negative
  ComposeMaps(first, second);
  EXPECT_EQ(first, Expected([](int v) { return v > 100 ? 0 : 255; }));
}

TEST(ColorMapTest, ApplyMapToOnePlaneOrAllBytes) {
  TLinearBitmap picture(2, 1, pf24bit);
  const uint8_t bytes[] = {10, 20, 30, 40, 50, 60};
  std::copy(std::begin(bytes), std::end(bytes), picture.Map.get());
  TColorMap negative;
  ZeroPointMap(negative, 255);

  // Plane 1 is the second byte of each pixel, so just 20 and 50 change. The later call with plane
  // 3 takes every byte and works on the result of this one: 235 goes back to 20.
  ApplyMap(negative, picture, 1);
  EXPECT_EQ(std::vector<uint8_t>(picture.Map.get(), picture.Map.get() + 6),
            (std::vector<uint8_t>{10, 235, 30, 40, 205, 60}));
  ApplyMap(negative, picture, 3);
  EXPECT_EQ(std::vector<uint8_t>(picture.Map.get(), picture.Map.get() + 6),
            (std::vector<uint8_t>{245, 20, 225, 215, 50, 195}));
}

TEST(ColorMapTest, ApplyMapFromReadsTheSourceAndKeepsOtherBytes) {
  TLinearBitmap picture(2, 1, pf24bit);
  picture.FillBytes(1);
  const uint8_t source[] = {10, 20, 30, 40, 50, 60};
  TColorMap negative;
  ZeroPointMap(negative, 255);
  // The source comes as a bare pointer, so it must hold as many bytes as the picture needs. The 1s
  // already in the picture show that the other two planes are neither mapped nor copied.
  ApplyMapFrom(negative, source, picture, 2);
  EXPECT_EQ(std::vector<uint8_t>(picture.Map.get(), picture.Map.get() + 6),
            (std::vector<uint8_t>{1, 1, 225, 1, 1, 195}));

  TLinearBitmap grey(3, 1, pf8bit);
  grey.FillBytes(0);
  const uint8_t greySource[] = {0, 128, 255};
  ApplyMapFrom(negative, greySource, grey, 3);
  EXPECT_EQ(std::vector<uint8_t>(grey.Map.get(), grey.Map.get() + 3),
            (std::vector<uint8_t>{255, 127, 0}));
}

}  // namespace
}  // namespace tweenix
