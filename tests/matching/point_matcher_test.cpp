#include "matching/point_matcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <random>
#include <set>
#include <string>

#include "formats/builtin_loaders.h"
#include "project/project_file.h"
#include "project/triangulation.h"

namespace tweenix {
namespace {

const char* const kPhotos = "/usr/share/backgrounds/mate/nature/";

cv::Mat AsMat(TLinearBitmap& Picture) {
  return cv::Mat(Picture.Height, Picture.Width, Picture.PixelFormat == pf8bit ? CV_8U : CV_8UC3,
                 Picture.Map.get(), static_cast<size_t>(Picture.BytesPerLine));
}

TLinearBitmap FromMat(const cv::Mat& M) {
  TLinearBitmap out(M.cols, M.rows, M.channels() == 1 ? pf8bit : pf24bit);
  if (out.Palette) *out.Palette = GrayPal;
  M.copyTo(AsMat(out));
  return out;
}

// A photo shipped by a Debian package, at Width x Height (0: its own size), 24 bit.
TLinearBitmap Photo(const std::string& Name, int Width = 0, int Height = 0) {
  RegisterBuiltinLoaders();
  TLinearBitmap p;
  p.LoadFromFile(kPhotos + Name);
  p.SetPixelFormat(pf24bit);
  if (Width == 0) return p;
  cv::Mat resized;
  cv::resize(AsMat(p), resized, cv::Size(Width, Height), 0, 0, cv::INTER_AREA);
  return FromMat(resized);
}

// A picture the test builds: soft blobs of many sizes and colours on a gradient.
TLinearBitmap Blobs(int Width, int Height) {
  cv::Mat m(Height, Width, CV_8UC3);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(x * 200 / Width), 90,
                                        static_cast<uint8_t>(y * 200 / Height));
  std::mt19937 rng(7);
  for (int i = 0; i < 900; ++i) {
    const cv::Point c(static_cast<int>(rng() % Width), static_cast<int>(rng() % Height));
    const int r = 3 + static_cast<int>(rng() % 18);
    cv::ellipse(m, c, cv::Size(r, r / 2 + 2), static_cast<double>(rng() % 180), 0, 360,
                cv::Scalar(rng() % 256, rng() % 256, rng() % 256), cv::FILLED, cv::LINE_AA);
  }
  cv::GaussianBlur(m, m, cv::Size(3, 3), 0.8);
  return FromMat(m);
}

enum TWarpKind { wkPerspective, wkBend };

// Picture 2 made from picture 1 by a known mapping, with a brightness change and noise.
struct TWarpedPair {
  TLinearBitmap Image1, Image2;
  TWarpKind Kind;
  cv::Matx33d H;  // perspective: image 1 to image 2
  double Amplitude = 0, Wave = 0;

  // Bend: image 2 at q shows image 1 at q + D(q).
  cv::Point2d D(cv::Point2d q) const {
    return {Amplitude * std::sin(q.y / Wave), Amplitude * std::cos(q.x / Wave) * 0.8};
  }
  // Where image 1's point P lies in image 2.
  cv::Point2d Truth(cv::Point2d P) const {
    if (Kind == wkPerspective) {
      const cv::Vec3d v = H * cv::Vec3d(P.x, P.y, 1);
      return {v[0] / v[2], v[1] / v[2]};
    }
    cv::Point2d q = P;
    for (int i = 0; i < 50; ++i) q = P - D(q);
    return q;
  }
};

TWarpedPair Warp(TLinearBitmap Image1, TWarpKind Kind, bool Gray2, double Scale2 = 1) {
  TWarpedPair w;
  w.Kind = Kind;
  const int W = Image1.Width, H = Image1.Height;
  const int W2 = static_cast<int>(W * Scale2), H2 = static_cast<int>(H * Scale2);
  cv::Mat mapX(H2, W2, CV_32F), mapY(H2, W2, CV_32F);
  // A view turned in depth: the right side comes nearer.
  const std::vector<cv::Point2f> from{{0, 0}, {float(W), 0}, {float(W), float(H)}, {0, float(H)}};
  const std::vector<cv::Point2f> to{{0.06f * W2, 0.08f * H2},
                                    {0.97f * W2, 0.01f * H2},
                                    {0.92f * W2, 0.99f * H2},
                                    {0.02f * W2, 0.90f * H2}};
  w.H = cv::Matx33d(cv::getPerspectiveTransform(from, to));
  w.Amplitude = 0.02 * W;
  w.Wave = 0.12 * W;
  const cv::Matx33d inv = w.H.inv();
  for (int y = 0; y < H2; ++y)
    for (int x = 0; x < W2; ++x) {
      cv::Point2d s;
      if (Kind == wkPerspective) {
        const cv::Vec3d v = inv * cv::Vec3d(x, y, 1);
        s = {v[0] / v[2], v[1] / v[2]};
      } else {
        s = cv::Point2d(x, y) + w.D(cv::Point2d(x, y));
      }
      mapX.at<float>(y, x) = static_cast<float>(s.x);
      mapY.at<float>(y, x) = static_cast<float>(s.y);
    }
  cv::Mat warped, noisy;
  cv::remap(AsMat(Image1), warped, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT);
  warped.convertTo(noisy, CV_16SC3, 0.85, 18);  // darker and flatter
  cv::Mat noise(noisy.size(), CV_16SC3);
  cv::theRNG().state = 12345;
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(4));
  noisy += noise;
  noisy.convertTo(warped, CV_8UC3);
  if (Gray2) cv::cvtColor(warped, warped, cv::COLOR_BGR2GRAY);
  w.Image1 = std::move(Image1);
  w.Image2 = FromMat(warped);
  return w;
}

struct TAccuracy {
  size_t Count = 0;
  double Within2 = 0, Within3 = 0;
  int Cells = 0;
  double Seconds = 0;
};

TAccuracy Measure(const TWarpedPair& w, const TAnimDef& Def, const TSuggestOptions& Options = {}) {
  const auto start = std::chrono::steady_clock::now();
  const TSuggestResult r = SuggestPoints(w.Image1, w.Image2, Def, Options);
  TAccuracy a;
  a.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  a.Count = r.Pairs.size();
  std::set<int> cells;
  int in2 = 0, in3 = 0;
  for (const TSuggestedPair& p : r.Pairs) {
    const double e = cv::norm(w.Truth(cv::Point2d(p.X1, p.Y1)) - cv::Point2d(p.X2, p.Y2));
    in2 += e <= 2;
    in3 += e <= 3;
    cells.insert(std::min(2, p.Y1 * 3 / w.Image1.Height) * 3 +
                 std::min(2, p.X1 * 3 / w.Image1.Width));
  }
  if (a.Count) {
    a.Within2 = double(in2) / a.Count;
    a.Within3 = double(in3) / a.Count;
  }
  a.Cells = static_cast<int>(cells.size());
  return a;
}

struct TAccuracyCase {
  const char* Photo;  // nullptr: the built picture
  TWarpKind Kind;
  int Width, Height;  // 0: the photo's own size
  bool Gray2;
  double Scale2;
};

class SuggestAccuracy : public ::testing::TestWithParam<TAccuracyCase> {};

TEST_P(SuggestAccuracy, FindsTheKnownMapping) {
  const TAccuracyCase& c = GetParam();
  if (c.Photo && !std::filesystem::exists(std::string(kPhotos) + c.Photo))
    GTEST_SKIP() << "photo not found at " << kPhotos << c.Photo
                 << " (scripts/install-deps installs mate-backgrounds)";
  TLinearBitmap one = c.Photo ? Photo(c.Photo, c.Width, c.Height) : Blobs(c.Width, c.Height);
  const TWarpedPair w = Warp(std::move(one), c.Kind, c.Gray2, c.Scale2);
  const TAccuracy a = Measure(w, TAnimDef());
  std::printf(
      "accuracy %s %s %dx%d -> %dx%d%s: %zu suggestions, %.1f %% within 2 px, %.1f %% within "
      "3 px, %d of 9 cells, %.2f s\n",
      c.Photo ? c.Photo : "built", c.Kind == wkPerspective ? "perspective" : "bend", w.Image1.Width,
      w.Image1.Height, w.Image2.Width, w.Image2.Height, c.Gray2 ? " grey" : "", a.Count,
      100 * a.Within2, 100 * a.Within3, a.Cells, a.Seconds);
  EXPECT_GE(a.Count, 30u);
  EXPECT_GE(a.Within3, 0.90);
  EXPECT_GE(a.Cells, 6);
  // The target itself: on large pictures refined from a reduced copy too.
  EXPECT_GE(a.Within2, 0.95);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SuggestAccuracy,
    ::testing::Values(TAccuracyCase{"Garden.jpg", wkPerspective, 1024, 768, false, 1},
                      TAccuracyCase{"LadyBird.jpg", wkBend, 1024, 768, false, 1},
                      TAccuracyCase{"Wood.jpg", wkPerspective, 1024, 768, true, 1},
                      TAccuracyCase{"RainDrops.jpg", wkBend, 1024, 768, false, 1},
                      TAccuracyCase{"TwoWings.jpg", wkPerspective, 1024, 768, false, 1.25},
                      TAccuracyCase{"YellowFlower.jpg", wkBend, 0, 0, false, 1},
                      TAccuracyCase{nullptr, wkBend, 1024, 768, true, 0.8},
                      TAccuracyCase{nullptr, wkPerspective, 800, 600, false, 1}));

TEST(SuggestPoints, KeepsDistanceSpreadAndAMeshWithTheProjectsPairs) {
  const TWarpedPair w = Warp(Blobs(900, 700), wkBend, false);
  TAnimDef def;
  // Corners and a few pairs of the user's own.
  const int own[][4] = {{0, 0, 0, 0},     {899, 0, 899, 0},     {899, 699, 899, 699},
                        {0, 699, 0, 699}, {450, 350, 452, 349}, {200, 500, 203, 498}};
  for (const auto& p : own) {
    const int i = def.AddPoint(p[0], p[1]);
    def.SetPoint(i, 2, p[2], p[3]);
  }
  TSuggestOptions options;
  options.MinDistance = 30;
  const TSuggestResult r = SuggestPoints(w.Image1, w.Image2, def, options);
  ASSERT_GE(r.Pairs.size(), 20u);
  for (size_t i = 0; i < r.Pairs.size(); ++i) {
    const TSuggestedPair& p = r.Pairs[i];
    if (i > 0) {
      EXPECT_LE(p.Score, r.Pairs[i - 1].Score) << "best score first";
    }
    for (int k = 1; k <= def.PointCount; ++k) {
      EXPECT_GE(std::hypot(p.X1 - def.Point(k).X1, p.Y1 - def.Point(k).Y1), 30);
      EXPECT_GE(std::hypot(p.X2 - def.Point(k).X2, p.Y2 - def.Point(k).Y2), 30);
    }
    for (size_t j = 0; j < i; ++j) {
      EXPECT_GE(std::hypot(p.X1 - r.Pairs[j].X1, p.Y1 - r.Pairs[j].Y1), 30);
      EXPECT_GE(std::hypot(p.X2 - r.Pairs[j].X2, p.Y2 - r.Pairs[j].Y2), 30);
    }
  }
  // All of them accepted: the mesh still builds.
  for (const TSuggestedPair& p : r.Pairs) {
    const int i = def.AddPoint(p.X1, p.Y1);
    ASSERT_GT(i, 0);
    def.SetPoint(i, 2, p.X2, p.Y2);
  }
  EXPECT_EQ(Triangulate(def), 0);
}

TEST(DropMeshBreakingPairs, DropsThePairsThatFoldTheMesh) {
  TAnimDef def;
  const int own[][4] = {
      {0, 0, 0, 0}, {100, 0, 100, 0}, {100, 100, 100, 100}, {0, 100, 0, 100}, {50, 50, 50, 50}};
  for (const auto& p : own) def.SetPoint(def.AddPoint(p[0], p[1]), 2, p[2], p[3]);
  // Above the middle pair in picture 1, below it in picture 2: some triangle turns over.
  const TSuggestedPair folds{50, 20, 50, 80, 0.9};
  const TSuggestedPair duplicate{50, 50, 50, 50, 0.9};
  const TSuggestedPair fine1{20, 31, 21, 30, 0.9}, fine2{75, 70, 74, 71, 0.9};
  const struct {
    std::vector<TSuggestedPair> In;
    std::vector<int> Kept;  // X1 of the pairs left
  } cases[] = {{{fine1, fine2}, {20, 75}},
               {{folds, fine1}, {50, 20}},  // beside another pair a mesh exists
               {{folds}, {}},
               {{duplicate, fine2}, {75}},
               {{folds, duplicate, fine1}, {20}}};
  for (const auto& c : cases) {
    std::vector<TSuggestedPair> pairs = c.In;
    DropMeshBreakingPairs(def, pairs);
    std::vector<int> kept;
    for (const auto& p : pairs) kept.push_back(p.X1);
    EXPECT_EQ(kept, c.Kept);
    TAnimDef all = def;
    for (const auto& p : pairs) all.SetPoint(all.AddPoint(p.X1, p.Y1), 2, p.X2, p.Y2);
    EXPECT_EQ(Triangulate(all), 0);
  }
  // Fewer than 3 pairs in all: no mesh yet, nothing to drop.
  std::vector<TSuggestedPair> two{folds, fine1};
  DropMeshBreakingPairs(TAnimDef(), two);
  EXPECT_EQ(two.size(), 2u);
}

TEST(SuggestPoints, NeverPassesThePairLimit) {
  const TWarpedPair w = Warp(Blobs(1000, 800), wkBend, false);
  struct {
    int Own;
    int MaxPairs;
    size_t Most;
  } cases[] = {{MaxPoints, 200, 0}, {MaxPoints - 1, 200, 1}, {MaxPoints - 7, 200, 7}, {0, 5, 5}};
  for (const auto& c : cases) {
    TAnimDef def;
    // The user's pairs on a regular grid, far from the picture where needed.
    for (int i = 0; i < c.Own; ++i) {
      const int x = 2 + (i % 40) * 3, y = 2 + (i / 40) * 3;
      def.SetPoint(def.AddPoint(x, y), 2, x, y);
    }
    ASSERT_EQ(def.PointCount, c.Own);
    TSuggestOptions options;
    options.MaxPairs = c.MaxPairs;
    options.MinDistance = 4;
    const TSuggestResult r = SuggestPoints(w.Image1, w.Image2, def, options);
    EXPECT_LE(r.Pairs.size(), c.Most) << c.Own << " own pairs";
    EXPECT_LE(def.PointCount + static_cast<int>(r.Pairs.size()), MaxPoints);
    if (c.Most > 0) {
      EXPECT_GT(r.Pairs.size(), 0u) << c.Own << " own pairs";
    }
  }
}

TEST(SuggestPoints, NothingToMatchGivesNoSuggestion) {
  TLinearBitmap flat(640, 480, pf24bit);
  flat.Clear(0x808080);
  TLinearBitmap grey(500, 400, pf8bit);
  *grey.Palette = GrayPal;
  grey.FillBytes(30);
  const TLinearBitmap textured = Blobs(640, 480);
  const TLinearBitmap empty;
  const struct {
    const TLinearBitmap *A, *B;
  } cases[] = {{&flat, &flat}, {&flat, &textured}, {&textured, &grey}, {&empty, &textured}};
  for (const auto& c : cases) {
    const TSuggestResult r = SuggestPoints(*c.A, *c.B, TAnimDef());
    EXPECT_TRUE(r.Pairs.empty());
    EXPECT_FALSE(r.Cancelled);
  }
}

TEST(SuggestPoints, CancelStopsWithoutSuggestions) {
  const TWarpedPair w = Warp(Blobs(800, 600), wkBend, false);
  for (int stopAt : {0, 50, 75, 90}) {
    std::vector<int> seen;
    const TSuggestResult r = SuggestPoints(w.Image1, w.Image2, TAnimDef(), {}, [&](int percent) {
      seen.push_back(percent);
      return percent < stopAt || (stopAt == 0 && false);
    });
    EXPECT_TRUE(r.Cancelled) << stopAt;
    EXPECT_TRUE(r.Pairs.empty()) << stopAt;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), stopAt) << "nothing reported after the cancel";
  }
  // Never cancelled: progress runs to 100 and rises.
  std::vector<int> seen;
  const TSuggestResult r = SuggestPoints(w.Image1, w.Image2, TAnimDef(), {},
                                         [&](int p) { return seen.push_back(p), true; });
  EXPECT_FALSE(r.Cancelled);
  EXPECT_FALSE(r.Pairs.empty());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// Markers placed on textured spots of picture 1 and dropped up to 10 px beside their true
// place in picture 2.
TEST(SnapToMatch, DroppedMarkersLandOnTheTruth) {
  std::vector<TWarpedPair> pairs;
  pairs.push_back(Warp(Blobs(1024, 768), wkPerspective, false));
  pairs.push_back(Warp(Blobs(1024, 768), wkBend, true, 0.8));
  if (std::filesystem::exists(std::string(kPhotos) + "Garden.jpg"))
    pairs.push_back(Warp(Photo("Garden.jpg", 1024, 768), wkBend, false));
  std::mt19937 rng(3);
  int allTried = 0, allWithin1 = 0;
  for (const TWarpedPair& w : pairs) {
    int tried = 0, landed = 0, within1 = 0;
    TAnimDef mesh;
    for (const TSuggestedPair& p : SuggestPoints(w.Image1, w.Image2, mesh).Pairs)
      mesh.SetPoint(mesh.AddPoint(p.X1, p.Y1), 2, p.X2, p.Y2);
    ASSERT_EQ(Triangulate(mesh), 0);
    cv::Mat gray1 = AsMat(const_cast<TLinearBitmap&>(w.Image1)).clone();
    cv::cvtColor(gray1, gray1, cv::COLOR_BGR2GRAY);
    // Where a user would place markers: on corners of what the picture shows.
    std::vector<cv::Point2f> spots;
    cv::goodFeaturesToTrack(gray1, spots, 200, 0.02, 25, cv::noArray(), 7);
    for (const cv::Point2f& spot : spots) {
      const int x1 = static_cast<int>(spot.x), y1 = static_cast<int>(spot.y);
      const cv::Point2d truth = w.Truth(cv::Point2d(x1, y1));
      if (truth.x < 20 || truth.y < 20 || truth.x > w.Image2.Width - 20 ||
          truth.y > w.Image2.Height - 20)
        continue;
      const double angle = (rng() % 360) * CV_PI / 180, off = 1 + rng() % 10;
      const int dx = static_cast<int>(std::lround(truth.x + off * std::cos(angle)));
      const int dy = static_cast<int>(std::lround(truth.y + off * std::sin(angle)));
      // The turn and scale there as the mesh of the suggested pairs shows them.
      TLocalMap local;
      int px, py;
      MapThroughPairs(mesh, 1, x1, y1, w.Image1.Width, w.Image1.Height, w.Image2.Width,
                      w.Image2.Height, 0, px, py, &local);
      const TSnapResult s = SnapToMatch(w.Image1, x1, y1, w.Image2, dx, dy, 12, &local);
      ++tried;
      const double error = std::hypot(s.X - truth.x, s.Y - truth.y);
      if (s.Found && error <= 1) ++within1;
      if (s.Found && error <= 1.5) ++landed;
      if (!s.Found) {
        EXPECT_EQ(s.X, dx);
        EXPECT_EQ(s.Y, dy);
      }
    }
    std::printf("snap %dx%d: %d of %d within 1 px, %d within 1.5 px\n", w.Image2.Width,
                w.Image2.Height, within1, tried, landed);
    ASSERT_GT(tried, 20);
    EXPECT_GE(landed, tried * 9 / 10);
    allTried += tried;
    allWithin1 += within1;
  }
  EXPECT_GE(allWithin1, allTried * 0.95) << allWithin1 << " of " << allTried << " within 1 px";
}

TEST(SnapToMatch, AWeakMatchLeavesTheMarker) {
  const TLinearBitmap textured = Blobs(400, 300);
  TLinearBitmap flat(400, 300, pf24bit);
  flat.Clear(0x406080);
  TLinearBitmap other = Blobs(400, 300);
  cv::Mat m = AsMat(other);
  cv::flip(m.clone(), m, -1);  // a different scene where the marker is dropped
  const struct {
    const TLinearBitmap *Source, *Target;
    int X, Y;
  } cases[] = {{&flat, &textured, 200, 150},
               {&textured, &flat, 200, 150},
               {&textured, &other, 120, 100},
               {&textured, &textured, -5, 10}};
  for (const auto& c : cases) {
    const TSnapResult s = SnapToMatch(*c.Source, c.X, c.Y, *c.Target, 205, 148);
    EXPECT_FALSE(s.Found);
    EXPECT_EQ(s.X, 205);
    EXPECT_EQ(s.Y, 148);
  }
  // The same picture: found where it was taken, from anywhere within the radius.
  for (int d : {0, 5, 11}) {
    const TSnapResult s = SnapToMatch(textured, 200, 150, textured, 200 + d, 150 - d);
    EXPECT_TRUE(s.Found) << d;
    EXPECT_EQ(s.X, 200);
    EXPECT_EQ(s.Y, 150);
  }
}

// Pictures of very different sizes give a local map that shrinks or grows far beyond a
// trustworthy model; the snap then searches its plain radius, not one scaled by that map.
TEST(SnapToMatch, AnUntrustedLocalMapSearchesThePlainRadius) {
  const TLinearBitmap textured = Blobs(400, 300);
  const struct {
    double Scale;
    int Radius;
  } cases[] = {{1e-4, 12}, {0.016, 200}, {0.2, 12}, {40, 12}, {40, 200}};
  for (const auto& c : cases) {
    TLocalMap local;
    local.A[0] = local.A[3] = c.Scale;
    const TSnapResult s = SnapToMatch(textured, 200, 150, textured, 210, 141, c.Radius, &local);
    EXPECT_TRUE(s.Found) << c.Scale << " " << c.Radius;
    EXPECT_EQ(s.X, 200) << c.Scale;
    EXPECT_EQ(s.Y, 150) << c.Scale;
  }
}

TEST(MapThroughPairs, FollowsTheMeshOrTheNearestPairsOrTheRelativePlace) {
  TAnimDef def;
  int x = -1, y = -1;
  MapThroughPairs(def, 1, 100, 50, 400, 200, 800, 600, 0, x, y);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 150);
  // A triangle moved by (+10, +20) and stretched twice in x.
  const int pts[][4] = {{0, 0, 10, 20}, {100, 0, 210, 20}, {0, 100, 10, 120}, {300, 300, 330, 330}};
  for (const auto& p : pts) def.SetPoint(def.AddPoint(p[0], p[1]), 2, p[2], p[3]);
  def.TriangleCount = 1;
  def.Triangles[0] = {1, 2, 3};
  MapThroughPairs(def, 1, 20, 30, 400, 400, 400, 400, 0, x, y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50);
  // Back from image 2.
  MapThroughPairs(def, 2, 50, 50, 400, 400, 400, 400, 0, x, y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 30);
  // Outside every triangle: the nearest pairs' offsets, (30 + 10 + 110) / 3 and 20.
  MapThroughPairs(def, 1, 200, 200, 400, 400, 400, 400, 0, x, y);
  EXPECT_EQ(x, 250);
  EXPECT_EQ(y, 223);
  // The pair being placed predicts nothing: its triangle is left out.
  MapThroughPairs(def, 1, 20, 30, 400, 400, 400, 400, 2, x, y);
  EXPECT_NE(x, 50);
}

// With pairs of the user's, the spots taken through their mesh join the suggestions; on
// pictures of one scene they are as exact as the rest.
TEST(SuggestPoints, SuggestionsBesideTheUsersPairsFindTheKnownMapping) {
  std::vector<TWarpedPair> pairs;
  pairs.push_back(Warp(Blobs(1024, 768), wkBend, false));
  if (std::filesystem::exists(std::string(kPhotos) + "LadyBird.jpg"))
    pairs.push_back(Warp(Photo("LadyBird.jpg", 1024, 768), wkBend, false));
  for (const TWarpedPair& w : pairs) {
    TAnimDef def;
    for (int i = 0; i < 9; ++i) {
      const int x = 100 + (i % 3) * 400, y = 80 + (i / 3) * 300;
      const cv::Point2d t = w.Truth(cv::Point2d(x, y));
      def.SetPoint(def.AddPoint(x, y), 2, static_cast<int>(std::lround(t.x)),
                   static_cast<int>(std::lround(t.y)));
    }
    TSuggestOptions unguided;
    unguided.Guided = false;
    const TAccuracy without = Measure(w, def, unguided), with = Measure(w, def);
    EXPECT_GE(with.Count, without.Count);
    EXPECT_GE(with.Count, 30u);
    EXPECT_GE(with.Within2, 0.95);
    EXPECT_GE(with.Cells, 6);
  }
}

// The bundled sample's two pictures and its project, triangulated.
void LoadSample(TLinearBitmap& Face1, TLinearBitmap& Face2, TAnimDef& Sample) {
  RegisterBuiltinLoaders();
  Face1.LoadFromFile(std::string(TWEENIX_SOURCE_DIR) + "/samples/face1.bmp");
  Face2.LoadFromFile(std::string(TWEENIX_SOURCE_DIR) + "/samples/face2.bmp");
  LoadAnimDef(Sample, std::string(TWEENIX_SOURCE_DIR) + "/samples/sample.twx");
  ASSERT_EQ(Triangulate(Sample), 0);
}

// The bundled sample: a round face and a cat's face, whose features match nothing by
// themselves. With a few pairs placed by hand the guided suggestions find more, and they
// agree with where the sample's own 25 hand-placed pairs take those spots.
TEST(SuggestPoints, AFewPairsGuideSuggestionsBetweenDifferentFaces) {
  TLinearBitmap face1, face2;
  TAnimDef sample;
  ASSERT_NO_FATAL_FAILURE(LoadSample(face1, face2, sample));
  // The corners, both eyes, the nose's tip, the chin and the mouth's corners.
  TAnimDef few;
  for (int i : {1, 2, 3, 4, 5, 6, 12, 17, 13, 14}) {
    const TPointPair& p = sample.Point(i);
    few.SetPoint(few.AddPoint(p.X1, p.Y1), 2, p.X2, p.Y2);
  }
  TSuggestOptions unguided;
  unguided.Guided = false;
  EXPECT_TRUE(SuggestPoints(face1, face2, few, unguided).Pairs.empty());
  TSuggestOptions noFaces;
  noFaces.FaceCascades = "";
  EXPECT_TRUE(SuggestPoints(face1, face2, TAnimDef(), noFaces).Pairs.empty())
      << "no pairs and no faces: no guide";

  const TSuggestResult r = SuggestPoints(face1, face2, few);
  ASSERT_GE(r.Pairs.size(), 2u);
  TAnimDef all = few;
  for (const TSuggestedPair& p : r.Pairs) {
    EXPECT_GE(p.Score, 0.8);
    int x, y;
    MapThroughPairs(sample, 1, p.X1, p.Y1, 320, 240, 320, 240, 0, x, y);
    EXPECT_LE(std::hypot(p.X2 - x, p.Y2 - y), 6)
        << p.X1 << "," << p.Y1 << " -> " << p.X2 << "," << p.Y2 << ", the hand pairs say " << x
        << "," << y;
    for (int k = 1; k <= few.PointCount; ++k)
      EXPECT_GE(std::hypot(p.X1 - few.Point(k).X1, p.Y1 - few.Point(k).Y1), 16);
    all.SetPoint(all.AddPoint(p.X1, p.Y1), 2, p.X2, p.Y2);
  }
  EXPECT_EQ(Triangulate(all), 0);
}

// Without any pair, the faces that Debian's cascades find in both pictures guide the first
// suggestions; without the cascades, or with damaged ones, there are none and nothing fails.
TEST(SuggestPoints, FacesGuideTheFirstSuggestionsBetweenDifferentFaces) {
  const std::string cascades = TSuggestOptions().FaceCascades;
  if (!std::filesystem::exists(cascades + "/haarcascade_frontalcatface.xml"))
    GTEST_SKIP() << "no face cascades in " << cascades
                 << " (scripts/install-deps installs opencv-data)";
  TLinearBitmap face1, face2;
  TAnimDef sample;
  ASSERT_NO_FATAL_FAILURE(LoadSample(face1, face2, sample));

  const TSuggestResult r = SuggestPoints(face1, face2, TAnimDef());
  ASSERT_GE(r.Pairs.size(), 4u);
  for (const TSuggestedPair& p : r.Pairs) {
    EXPECT_GE(p.Score, 0.8);
    int x, y;
    MapThroughPairs(sample, 1, p.X1, p.Y1, 320, 240, 320, 240, 0, x, y);
    EXPECT_LE(std::hypot(p.X2 - x, p.Y2 - y), 6)
        << p.X1 << "," << p.Y1 << " -> " << p.X2 << "," << p.Y2 << ", the hand pairs say " << x
        << "," << y;
  }

  const std::filesystem::path damaged =
      std::filesystem::temp_directory_path() / "tweenix_damaged_cascades";
  std::filesystem::create_directories(damaged);
  for (const char* name : {"haarcascade_frontalface_alt2.xml", "haarcascade_frontalcatface.xml"}) {
    std::FILE* f = std::fopen((damaged / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\"?>\n<opencv_storage><cascade><stageType>BOOST", f);
    std::fclose(f);
  }
  for (const std::string& folder :
       {std::string(), std::string("/nonexistent/cascades"), damaged.string()}) {
    TSuggestOptions options;
    options.FaceCascades = folder;
    EXPECT_TRUE(SuggestPoints(face1, face2, TAnimDef(), options).Pairs.empty()) << folder;
  }
  std::filesystem::remove_all(damaged);
}

// Pairs of a known affine map, kept in whole pixels as the project keeps them: the local map
// comes out as that affine map inside a thin triangle, whose own map the rounding bends,
// and outside the mesh, where no triangle holds the point.
TEST(MapThroughPairs, GivesTheNearbyPairsTurnAndScale) {
  const cv::Matx22d truth(0.95, -0.17, 0.21, 1.08);
  auto mapped = [&](int X, int Y) {
    return cv::Point(static_cast<int>(std::lround(truth(0, 0) * X + truth(0, 1) * Y + 40)),
                     static_cast<int>(std::lround(truth(1, 0) * X + truth(1, 1) * Y + 15)));
  };
  TAnimDef def;
  // Two rows of pairs 5 px apart above a third; the mesh is one thin triangle of the first
  // three pairs, (100, 100), (160, 100) and (100, 105).
  for (int y : {100, 105, 300})
    for (int x = 100; x <= 400; x += 60) {
      const cv::Point m = mapped(x, y);
      def.SetPoint(def.AddPoint(x, y), 2, m.x, m.y);
    }
  def.TriangleCount = 1;
  def.Triangles[0] = {1, 2, 7};
  const struct { int X, Y; } cases[] = {{130, 102}, {200, 200}, {600, 450}, {20, 20}};
  for (const auto& c : cases) {
    TLocalMap local;
    int x, y;
    MapThroughPairs(def, 1, c.X, c.Y, 800, 600, 1000, 900, 0, x, y, &local);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(local.A[k], truth(k / 2, k % 2), 0.03) << c.X << "," << c.Y << " [" << k << "]";
  }
}

}  // namespace
}  // namespace tweenix
