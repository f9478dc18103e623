#include "imaging/color_mapper.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/linear_bitmap.h"
#include "imaging/color_space.h"
#include "expressions/expression_eval.h"
#include "imaging/histogram.h"

namespace tweenix {
namespace {

TColorMap Identity() {
  TColorMap m;
  IdentityMap(m);
  return m;
}

TLinearBitmap Colours() {
  TLinearBitmap b(7, 5, pf24bit);
  // Neighbouring bytes differ by 53 modulo 256, so the three channels of a pixel are never equal
  // and a mix-up of planes changes the result.
  for (int i = 0; i < b.Size; ++i) b.Map[i] = static_cast<uint8_t>(i * 53 + 7);
  return b;
}

TEST(ColorMapperTest, SmoothUsesTheSmoothedEntryBefore) {
  TColorMap m = Identity();
  SmoothMap(m);
  // On the identity an inner entry becomes (v - 1 + 2 * v + v + 1) div 4 = v, so a straight line
  // passes through unchanged.
  EXPECT_EQ(m, Identity());
  m.fill(0);
  m[10] = 200;
  SmoothMap(m);
  // (0 + 2*0 + 200) div 4 at 9, then (50 + 400 + 0) div 4 at 10, (112 + 0 + 0) div 4 at 11.
  EXPECT_EQ(m[9], 50);
  EXPECT_EQ(m[10], 112);
  EXPECT_EQ(m[11], 28);
  EXPECT_EQ(m[12], 7);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[255], 0);
}

TEST(ColorMapperTest, MapPixelsMatchesThePlaneAppliers) {
  const TLinearBitmap source = Colours();
  TMapperMaps maps;
  GammaMap(maps.Blue, 2.0);
  ThresholdMap(maps.Green, 100);
  ZeroPointMap(maps.Red, 255);
  QuantizerMap(maps.All, 4);
  // Choosing a single channel still means that all three channel maps are applied, each to its own
  // bytes. Just kPlaneAll switches to the common map, and then the channel maps play no part.
  for (int plane : {kPlaneBlue, kPlaneGreen, kPlaneRed, kPlaneAll}) {
    TLinearBitmap expected = source;
    if (plane == kPlaneAll) {
      ApplyMapFrom(maps.All, source.Map.get(), expected, kPlaneAll);
    } else {
      ApplyMapFrom(maps.Blue, source.Map.get(), expected, kPlaneBlue);
      ApplyMapFrom(maps.Green, source.Map.get(), expected, kPlaneGreen);
      ApplyMapFrom(maps.Red, source.Map.get(), expected, kPlaneRed);
    }
    std::vector<uint8_t> out(static_cast<size_t>(source.Size));
    MapPixels(maps, plane, source.Map.get(), out.data(), out.size(), true);
    EXPECT_EQ(std::memcmp(out.data(), expected.Map.get(), out.size()), 0) << "plane " << plane;
  }
}

TEST(ColorMapperTest, ApplyMapperMapWorksOnOneChannelOrTheLuminance) {
  TColorMap negative;
  ZeroPointMap(negative, 255);
  const TLinearBitmap source = Colours();
  TLinearBitmap red = source;
  ApplyMapperMap(red, negative, kPlaneRed);
  for (int i = 0; i < source.Size; ++i)
    ASSERT_EQ(red.Map[i], i % 3 == 2 ? 255 - source.Map[i] : source.Map[i]) << i;

  // Near-grey colours, so that the negated luminance stays inside the colour cube.
  TLinearBitmap soft(30, 1, pf24bit);
  // The channels stay within 9 levels of each other and between 35 and 218. Strong colours would
  // be clipped on the way back from YCbCr, and the comparison below would fail for that reason
  // alone.
  for (int x = 0; x < 30; ++x) {
    const int v = 40 + x * 6;
    soft.Map[3 * x] = static_cast<uint8_t>(v);
    soft.Map[3 * x + 1] = static_cast<uint8_t>(v + 4);
    soft.Map[3 * x + 2] = static_cast<uint8_t>(v - 5);
  }
  TLinearBitmap luminance = soft;
  ApplyMapperMap(luminance, negative, kPlaneLuminance);
  TPlanes before, after;
  SplitPlanes(soft, before, YCbCrMatrix);
  SplitPlanes(luminance, after, YCbCrMatrix);
  for (int i = 0; i < soft.Width; ++i) {
    // Back and forth through YCbCr costs at most a level or two.
    EXPECT_NEAR(after[0]->Map[i], 255 - before[0]->Map[i], 2) << i;
    EXPECT_NEAR(after[1]->Map[i], before[1]->Map[i], 2) << i;
  }
  // A grey picture has no channels: the map runs over every byte.
  TLinearBitmap grey(4, 2, pf8bit);
  *grey.Palette = GrayPal;
  grey.FillBytes(10);
  ApplyMapperMap(grey, negative, kPlaneLuminance);
  EXPECT_EQ(grey.Map[7], 245);
}

TEST(ColorMapperTest, ExpressionFailuresGiveZeroAndTheLevelNamesGoAway) {
  TSymbolTable& table = DefaultSymbolTable();
  THistogram h;
  h.Counts[3] = 4;
  h.Total = 4;
  TColorMap m = Identity();
  // fac fails below 0, so levels 0..2 fail; hx is the count at the level.
  ExpressionMap("hx*50 + 7 + fac(x-3)*0", h, false, m, table);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[2], 0);
  EXPECT_EQ(m[3], 207);
  EXPECT_EQ(m[4], 7);
  ExpressionMap("x*2 - 100", h, false, m, table);
  EXPECT_EQ(m[10], 0);  // negative results clamp to 0
  EXPECT_EQ(m[100], 100);
  EXPECT_EQ(m[200], 255);  // and large ones to 255
  // With the unit range x runs over 0..1 and count is the total.
  ExpressionMap("x*count/4", h, true, m, table);
  EXPECT_EQ(m[51], 51);
  EXPECT_EQ(table.Find("x"), nullptr);
  EXPECT_EQ(table.Find("count"), nullptr);
}

TEST(ColorMapperTest, PresetsWithoutParametersLeaveTheMap) {
  THistogram empty;
  TCurvePoints points;
  TColorMap m;
  m.fill(9);
  // An empty histogram, no curve points and no expression give these presets nothing to work from,
  // so the map must keep its 9s.
  for (int preset : {mpEqualization, mpDefineCurve, mpExpression}) {
    BuildPresetMap(preset, 256, 0, empty, m, points);
    EXPECT_EQ(m[100], 9) << preset;
  }
  BuildPresetMap(mpBrightnessContrast, 0, 0, empty, m, points);
  EXPECT_EQ(points.size(), 5u);
  // Halves go to the even neighbour, for negative values too.
  EXPECT_EQ(RoundParam(2.5L), 2);
  EXPECT_EQ(RoundParam(3.5L), 4);
  EXPECT_EQ(RoundParam(-0.5L), 0);
}

}  // namespace
}  // namespace tweenix
