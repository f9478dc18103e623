#include "imaging/auto_warp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/texts.h"
#include "test_pictures.h"

namespace tweenix {
namespace {

using test::Bytes;
using test::FlatGrey;
using test::Grey;
using test::Noise;

constexpr TColor Rgb(int r, int g, int b) { return static_cast<TColor>(r | g << 8 | b << 16); }

// A 24-bit picture of one colour with a few pixels of others.
TLinearBitmap Mostly24(int w, int h, int r, int g, int b) {
  TLinearBitmap p(w, h, pf24bit);
  p.Clear(Rgb(r, g, b));
  for (int i = 0; i < 5; ++i) {
    uint8_t* px = p.PixelPtr(i, i);
    px[0] = static_cast<uint8_t>(200 + i);
    px[1] = static_cast<uint8_t>(100 + i);
    px[2] = static_cast<uint8_t>(50 + i);
  }
  return p;
}

// Pairs with (X1, Y1) = Moving and (X2, Y2) = Moving mapped by Scale around the origin
// and moved by (DX, DY).
using Pairs = std::vector<TPointPair>;

Pairs PairsMoved(const std::vector<std::pair<int, int>>& moving, double scale, int dx, int dy) {
  Pairs pairs;
  for (auto [x, y] : moving)
    pairs.push_back({x, y, static_cast<int>(std::lround(x * scale)) + dx,
                     static_cast<int>(std::lround(y * scale)) + dy});
  return pairs;
}

Pairs Swapped(Pairs pairs) {
  for (TPointPair& p : pairs) p = {p.X2, p.Y2, p.X1, p.Y1};
  return pairs;
}

const std::vector<std::pair<int, int>> kCorners = {{5, 5}, {30, 5}, {5, 20}, {30, 20}};

TColor PixelColour24(const TLinearBitmap& p, int x, int y) {
  const uint8_t* px = p.PixelPtr(x, y);
  return Rgb(px[2], px[1], px[0]);
}

TEST(AutoWarpTest, StartParametersFollowTheOptions) {
  struct Case {
    bool resize, rotate;
    std::vector<double> start;
  } cases[] = {{false, false, {0, 0}},
               {true, false, {0, 0, 1}},
               {false, true, {0, 0, 0}},
               {true, true, {0, 0, 1, 0}}};
  for (const Case& c : cases) {
    TAutoWarpOptions options{c.resize, c.rotate, true};
    EXPECT_EQ(StartParameters(options), c.start);
  }
  // Parameters left out stay at scale 1 and angle 0; the angle follows the scale.
  TMatrix3x3 m;
  ParametersToTransform({2, 3, 0.5}, {false, true, true}, m);
  double x, y;
  TransformPoint(m, 1, 0, x, y);
  EXPECT_NEAR(x, 2 + std::cos(0.5), 1e-12);
  EXPECT_NEAR(y, 3 + std::sin(0.5), 1e-12);
  ParametersToTransform({2, 3, 0.5, M_PI / 2}, {true, true, true}, m);
  TransformPoint(m, 4, 0, x, y);
  EXPECT_NEAR(x, 2, 1e-12);
  EXPECT_NEAR(y, 5, 1e-12);
}

TEST(AutoWarpTest, CostIsTheSumOfSquaredDistances) {
  Pairs project = PairsMoved({{0, 0}, {10, 0}}, 1, 3, 4);
  TMatrix3x3 m;
  BuildTransform(m, 0, 1, 1, 0, 0);
  EXPECT_DOUBLE_EQ(PointFitCost(project, m), 2 * 25.0);
  BuildTransform(m, 0, 1, 1, 3, 4);
  EXPECT_DOUBLE_EQ(PointFitCost(project, m), 0);
  BuildTransform(m, 0, 1, 1, 3, 5);
  EXPECT_DOUBLE_EQ(PointFitCost(project, m), 2.0);
}

TEST(AutoWarpTest, BackgroundColourIsTheMostFrequentValuePerChannel) {
  // Red is most often 10, green 20 and blue 30, but never in the same pixel.
  TLinearBitmap mixed(3, 2, pf24bit);
  const int pixels[6][3] = {{10, 1, 2}, {10, 3, 4}, {5, 20, 6}, {7, 20, 8}, {9, 11, 30}, {12, 13, 30}};
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) mixed.Map[i * 3 + 2 - c] = static_cast<uint8_t>(pixels[i][c]);
  EXPECT_EQ(BackgroundColour(mixed), Rgb(10, 20, 30));

  EXPECT_EQ(BackgroundColour(Grey(3, 1, {9, 200, 200})), Rgb(200, 200, 200));
  TLinearBitmap palette = Grey(3, 1, {4, 4, 1});
  (*palette.Palette)[4] = {30, 20, 10};  // Blue, Green, Red
  EXPECT_EQ(BackgroundColour(palette), Rgb(10, 20, 30));
  // Ties go to the lowest level.
  EXPECT_EQ(BackgroundColour(Grey(4, 1, {9, 9, 3, 3})), Rgb(3, 3, 3));
}

TEST(AutoWarpTest, TransformImageResamplesThroughTheMatrix) {
  const TLinearBitmap source = Grey(3, 2, {0, 100, 200, 50, 150, 250});
  TMatrix3x3 m;
  TCanvasPoint origin;

  BuildTransform(m, 0, 1, 1, 7, -3);  // a whole-pixel shift keeps every sample
  TLinearBitmap copy = source, dest;
  TransformImage(copy, dest, m, origin, 0);
  EXPECT_EQ(origin, (TCanvasPoint{7, -3}));
  EXPECT_EQ(dest.Width, 3);
  EXPECT_EQ(dest.Height, 2);
  EXPECT_EQ(Bytes(dest), Bytes(source));
  EXPECT_EQ(*dest.Palette, GrayPal);

  // Scale 1.5: inner samples interpolate; where the column is the last one but the row
  // is not, the source pixel itself is copied.
  BuildTransform(m, 0, 1.5, 1.5, 0, 0);
  TransformImage(copy, dest, m, origin, 0);
  EXPECT_EQ(origin, (TCanvasPoint{0, 0}));
  ASSERT_EQ(dest.Width, 4);
  ASSERT_EQ(dest.Height, 2);  // 2.5 rounds to even
  EXPECT_EQ(Bytes(dest), (std::vector<uint8_t>{0, 67, 133, 200, 33, 100, 167, 200}));

  // A quarter turn: (x, y) -> (-y, x); 4 x 3 becomes 3 x 4 with the corner at (-2, 0).
  const TLinearBitmap wide = Grey(4, 3, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
  copy = wide;
  BuildTransform(m, M_PI / 2, 1, 1, 0, 0);
  TransformImage(copy, dest, m, origin, 0);
  EXPECT_EQ(origin, (TCanvasPoint{-2, 0}));
  ASSERT_EQ(dest.Width, 3);
  ASSERT_EQ(dest.Height, 4);
  EXPECT_EQ(dest.PixelPtr(1, 1)[0], 11);  // from source (1, 1)
  EXPECT_EQ(dest.PixelPtr(1, 2)[0], 12);  // from source (2, 1)

  // Turned by 0.3: the result's corners lie outside the source and keep the fill.
  copy = FlatGrey(9, 9, 100);
  BuildTransform(m, 0.3, 1, 1, 0, 0);
  TransformImage(copy, dest, m, origin, Rgb(9, 9, 9));
  EXPECT_EQ(dest.PixelPtr(0, 0)[0], 9);
  EXPECT_EQ(dest.PixelPtr(dest.Width - 1, dest.Height - 1)[0], 9);
  EXPECT_EQ(dest.PixelPtr(dest.Width / 2, dest.Height / 2)[0], 100);
}

TEST(AutoWarpTest, TransformImageBilinearOn24BitAndInPlace) {
  TLinearBitmap picture(2, 2, pf24bit);
  const uint8_t samples[12] = {0, 10, 20, 100, 110, 120, 200, 210, 220, 44, 55, 66};
  for (int i = 0; i < 12; ++i) picture.Map[i] = samples[i];
  // Scale 2: pixel (1, 1) of the result samples the source centre.
  TMatrix3x3 m;
  BuildTransform(m, 0, 2, 2, 0, 0);
  TCanvasPoint origin;
  TransformImage(picture, picture, m, origin, 0);
  ASSERT_EQ(picture.Width, 3);
  ASSERT_EQ(picture.Height, 3);
  const uint8_t* centre = picture.PixelPtr(1, 1);
  // (0 + 100 + 200 + 44) / 4 = 86, (10 + 110 + 210 + 55) / 4 = 96.25, (20+120+220+66)/4 = 106.5
  EXPECT_EQ(centre[0], 86);
  EXPECT_EQ(centre[1], 96);
  EXPECT_EQ(centre[2], 106);  // halves to even
  EXPECT_EQ(picture.PixelPtr(2, 2)[0], 44);  // the last row and column are copied
}

TEST(AutoWarpTest, TransformImageRefusesWhatItCannotDo) {
  TMatrix3x3 m;
  TCanvasPoint origin;
  TLinearBitmap big = FlatGrey(10, 2, 1), dest;
  BuildTransform(m, 0, 667, 1, 0, 0);  // 9 * 667 = 6003 pixels
  try {
    TransformImage(big, dest, m, origin, 0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid transformation");
  }
  BuildTransform(m, 0, 666, 1, 0, 0);  // 5994 + 1: still allowed
  EXPECT_NO_THROW(TransformImage(big, dest, m, origin, 0));
  EXPECT_EQ(dest.Width, 5995);

  BuildTransform(m, 0, NAN, 1, 0, 0);
  EXPECT_THROW(TransformImage(big, dest, m, origin, 0), Exception);

  TLinearBitmap palette = FlatGrey(4, 4, 1);
  (*palette.Palette)[1] = {1, 2, 3};
  BuildTransform(m, 0, 1, 1, 0, 0);
  EXPECT_THROW(TransformImage(palette, dest, m, origin, 0), ELinearBitmap);
}

TEST(AutoWarpTest, TranslationFitCropsToTheOverlap) {
  TLinearBitmap moving = Noise(40, 30, pf24bit, 3);
  const TLinearBitmap original = moving;
  TLinearBitmap fixed = FlatGrey(40, 30, 77);
  Pairs project = PairsMoved(kCorners, 1, 10, -5);
  TAutoWarpResult result;
  AutoAccommodate(moving, fixed, project, {false, false, true}, &result);

  ASSERT_EQ(result.Params.size(), 2u);
  EXPECT_NEAR(result.Params[0], 10, 0.16);
  EXPECT_NEAR(result.Params[1], -5, 0.16);
  EXPECT_LE(result.Cost, 0.1);
  EXPECT_EQ(result.Origin, (TCanvasPoint{10, -5}));
  // Moving lies 10 right of and 5 above the fixed picture; the overlap is 30 x 25.
  EXPECT_EQ(result.O1, (TCanvasPoint{0, -5}));
  EXPECT_EQ(result.O2, (TCanvasPoint{-10, 0}));
  for (const TLinearBitmap* p : {&moving, &fixed}) {
    EXPECT_EQ(p->Width, 30);
    EXPECT_EQ(p->Height, 25);
  }
  EXPECT_EQ(fixed.PixelFormat, pf8bit);
  EXPECT_EQ(Bytes(fixed), Bytes(FlatGrey(30, 25, 77)));
  // Canvas (x, y) shows moving (x, y + 5).
  EXPECT_EQ(PixelColour24(moving, 0, 0), PixelColour24(original, 0, 5));
  EXPECT_EQ(PixelColour24(moving, 29, 24), PixelColour24(original, 29, 29));
  // Every pair now points at the same canvas position in both pictures.
  for (size_t i = 1; i <= project.size(); ++i) {
    const TPointPair& p = project[i - 1];
    EXPECT_EQ(p.X1, p.X2);
    EXPECT_EQ(p.Y1, p.Y2);
    EXPECT_EQ(p.X1, kCorners[i - 1].first);
    EXPECT_EQ(p.Y1, kCorners[i - 1].second - 5);
  }
}

TEST(AutoWarpTest, TranslationFitWithoutCropGivesTheUnionInEachBackground) {
  TLinearBitmap moving = Mostly24(40, 30, 10, 20, 30);
  TLinearBitmap fixed = Grey(40, 30, std::vector<int>(1200, 77));
  fixed.Map[0] = 5;
  Pairs project = PairsMoved(kCorners, 1, 10, -5);
  TAutoWarpResult result;
  AutoAccommodate(moving, fixed, project, {false, false, false}, &result);
  EXPECT_EQ(result.O1, (TCanvasPoint{10, 0}));
  EXPECT_EQ(result.O2, (TCanvasPoint{0, 5}));
  for (const TLinearBitmap* p : {&moving, &fixed}) {
    EXPECT_EQ(p->Width, 50);
    EXPECT_EQ(p->Height, 35);
  }
  // The moving picture's odd pixel (1, 1) is now at (11, 1); left of it its background.
  EXPECT_EQ(PixelColour24(moving, 11, 1), Rgb(51, 101, 201));
  EXPECT_EQ(PixelColour24(moving, 9, 10), Rgb(10, 20, 30));
  EXPECT_EQ(PixelColour24(moving, 20, 34), Rgb(10, 20, 30));
  // The fixed picture moved down by 5; above and right of it its own background.
  EXPECT_EQ(fixed.PixelPtr(0, 5)[0], 5);
  EXPECT_EQ(fixed.PixelPtr(0, 0)[0], 77);
  EXPECT_EQ(fixed.PixelPtr(45, 20)[0], 77);
  for (size_t i = 1; i <= project.size(); ++i) {
    const TPointPair& p = project[i - 1];
    EXPECT_EQ(p, (TPointPair{kCorners[i - 1].first + 10, kCorners[i - 1].second,
                             kCorners[i - 1].first + 10, kCorners[i - 1].second}));
  }
}

TEST(AutoWarpTest, ScaleFitResizesTheMovingPicture) {
  TLinearBitmap moving = FlatGrey(40, 30, 100);
  TLinearBitmap fixed = FlatGrey(100, 80, 50);
  Pairs project = PairsMoved({{4, 4}, {36, 4}, {4, 26}, {36, 26}, {20, 15}}, 2, 3, 2);
  TAutoWarpResult result;
  AutoAccommodate(moving, fixed, project, {true, false, true}, &result);
  ASSERT_EQ(result.Params.size(), 3u);
  EXPECT_NEAR(result.Params[2], 2, 0.01);
  EXPECT_NEAR(result.Params[0], 3, 0.3);
  // About 79 x 59 after scaling, cropped to the fixed picture from (3, 2) on.
  EXPECT_NEAR(moving.Width, 79, 1);
  EXPECT_NEAR(moving.Height, 59, 1);
  EXPECT_EQ(moving.Width, fixed.Width);
  for (size_t i = 1; i <= project.size(); ++i) {
    const TPointPair& p = project[i - 1];
    EXPECT_NEAR(p.X1, p.X2, 1);
    EXPECT_NEAR(p.Y1, p.Y2, 1);
  }
}

TEST(AutoWarpTest, RotationFitFindsTheAngle) {
  // Fixed = moving turned by 0.1 radians about the origin and shifted by (20, 10).
  Pairs project;
  const double a = 0.1;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {100, 0}, {0, 80}, {100, 80}})
    project.push_back({x, y, static_cast<int>(std::lround(x * std::cos(a) - y * std::sin(a) + 20)),
                       static_cast<int>(std::lround(x * std::sin(a) + y * std::cos(a) + 10))});
  TLinearBitmap moving = FlatGrey(101, 81, 1), fixed = FlatGrey(140, 120, 2);
  TAutoWarpResult result;
  AutoAccommodate(moving, fixed, project, {false, true, false}, &result);
  ASSERT_EQ(result.Params.size(), 3u);
  EXPECT_NEAR(result.Params[2], a, 0.01);
  EXPECT_NEAR(result.Params[0], 20, 1);
  EXPECT_NEAR(result.Params[1], 10, 1);
}

TEST(AutoWarpTest, ActiveImageTwoGivesTheSameResultAndKeepsTheRoles) {
  TLinearBitmap active1 = Noise(40, 30, pf24bit, 5), other1 = FlatGrey(40, 30, 77);
  TLinearBitmap active2 = active1, other2 = other1;
  Pairs asImage1 = PairsMoved(kCorners, 1, 10, -5);
  Pairs asImage2 = Swapped(asImage1);  // the active picture's points are now the second set

  AutoAccommodateImages(active1, 1, other1, asImage1, {true, false, true});
  AutoAccommodateImages(active2, 2, other2, asImage2, {true, false, true});
  EXPECT_EQ(Bytes(active1), Bytes(active2));
  EXPECT_EQ(Bytes(other1), Bytes(other2));
  EXPECT_EQ(asImage2, Swapped(asImage1));
}

TEST(AutoWarpTest, NeedsFourPairs) {
  TLinearBitmap active = FlatGrey(40, 30, 1), other = FlatGrey(40, 30, 2);
  Pairs three = PairsMoved({{1, 1}, {20, 1}, {1, 20}}, 1, 2, 2);
  const Pairs before = three;
  try {
    AutoAccommodateImages(active, 2, other, three, {});
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "At least 4 marker points must be set");
  }
  EXPECT_EQ(three, before);  // not left swapped
  EXPECT_EQ(active.Width, 40);

  Pairs four = PairsMoved({{1, 1}, {20, 1}, {1, 20}, {20, 20}}, 1, 2, 2);
  EXPECT_NO_THROW(AutoAccommodateImages(active, 1, other, four, {false, false, true}));
  EXPECT_EQ(active.Width, 38);
}

TEST(AutoWarpTest, ErrorsLeavePicturesAndPointsWhole) {
  // Pairs that put the pictures 500 pixels apart: cropped, nothing would remain.
  TLinearBitmap moving = Noise(20, 20, pf24bit, 9), fixed = FlatGrey(20, 20, 3);
  const TLinearBitmap movingBefore = moving;
  Pairs project = PairsMoved({{0, 0}, {10, 0}, {0, 10}, {10, 10}}, 1, 500, 0);
  Pairs swapped = Swapped(project);
  const Pairs before = swapped;
  EXPECT_THROW(AutoAccommodateImages(moving, 2, fixed, swapped, {false, false, true}),
               Exception);
  EXPECT_EQ(Bytes(moving), Bytes(movingBefore));
  EXPECT_EQ(fixed.Width, 20);
  EXPECT_EQ(swapped, before);

  // A fit that would blow the moving picture up past the limit.
  Pairs huge = PairsMoved({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 800, 0, 0);
  TLinearBitmap small = FlatGrey(20, 20, 3);
  try {
    AutoAccommodate(small, fixed, huge, {true, false, false});
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid transformation");
  }
  EXPECT_EQ(small.Width, 20);
}

}  // namespace
}  // namespace tweenix
