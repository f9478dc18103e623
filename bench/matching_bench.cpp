// Suggested points (without and with pairs of the user's) and snap to match on two
// 4000 x 3000 photos: a photo shipped by mate-backgrounds enlarged, and the same seen
// turned in depth, darker and noisy.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <opencv2/imgproc.hpp>

#include "formats/builtin_loaders.h"
#include "matching/point_matcher.h"
#include "project/triangulation.h"

namespace tweenix {
namespace {

cv::Mat AsMat(TLinearBitmap& b) {
  return cv::Mat(b.Height, b.Width, CV_8UC3, b.Map.get(), static_cast<size_t>(b.BytesPerLine));
}

struct TPhotoPair {
  TLinearBitmap One, Two;
  cv::Matx33d H;  // picture 1 to picture 2
  bool Ready = false;
};

TPhotoPair& Photos() {
  static TPhotoPair pair = [] {
    TPhotoPair p;
    const std::string name = "/usr/share/backgrounds/mate/nature/Wood.jpg";
    if (!std::filesystem::exists(name)) return p;
    RegisterBuiltinLoaders();
    TLinearBitmap photo;
    photo.LoadFromFile(name);
    photo.SetPixelFormat(pf24bit);
    const int w = 4000, h = 3000;
    p.One.New(w, h, pf24bit);
    p.Two.New(w, h, pf24bit);
    cv::resize(AsMat(photo), AsMat(p.One), cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    const std::vector<cv::Point2f> from{{0, 0}, {float(w), 0}, {float(w), float(h)}, {0, float(h)}};
    const std::vector<cv::Point2f> to{{0.05f * w, 0.07f * h},
                                      {0.97f * w, 0.01f * h},
                                      {0.93f * w, 0.98f * h},
                                      {0.02f * w, 0.9f * h}};
    cv::Mat warped;
    p.H = cv::Matx33d(cv::getPerspectiveTransform(from, to));
    cv::warpPerspective(AsMat(p.One), warped, cv::Mat(p.H), cv::Size(w, h), cv::INTER_LINEAR,
                        cv::BORDER_REFLECT);
    cv::Mat noise(warped.size(), CV_16SC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(4));
    cv::Mat darker;
    warped.convertTo(darker, CV_16SC3, 0.85, 18);
    darker += noise;
    darker.convertTo(AsMat(p.Two), CV_8UC3);
    p.Ready = true;
    return p;
  }();
  return pair;
}

void BM_SuggestPoints4000x3000(benchmark::State& state) {
  TPhotoPair& p = Photos();
  if (!p.Ready) {
    state.SkipWithError("mate-backgrounds is not installed");
    return;
  }
  size_t count = 0;
  for (auto _ : state) {
    const TSuggestResult r = SuggestPoints(p.One, p.Two, TAnimDef());
    count = r.Pairs.size();
    benchmark::DoNotOptimize(count);
  }
  state.counters["suggestions"] = static_cast<double>(count);
}
BENCHMARK(BM_SuggestPoints4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same with nine pairs placed by hand, so that the spots taken through their mesh are
// searched as well.
void BM_SuggestPointsWithPairs4000x3000(benchmark::State& state) {
  TPhotoPair& p = Photos();
  if (!p.Ready) {
    state.SkipWithError("mate-backgrounds is not installed");
    return;
  }
  TAnimDef def;
  for (int i = 0; i < 9; ++i) {
    const double x = 400 + (i % 3) * 1600, y = 300 + (i / 3) * 1200;
    const cv::Vec3d v = p.H * cv::Vec3d(x, y, 1);
    def.SetPoint(def.AddPoint(static_cast<int>(x), static_cast<int>(y)), 2,
                 static_cast<int>(std::lround(v[0] / v[2])),
                 static_cast<int>(std::lround(v[1] / v[2])));
  }
  size_t count = 0;
  for (auto _ : state) {
    const TSuggestResult r = SuggestPoints(p.One, p.Two, def);
    count = r.Pairs.size();
    benchmark::DoNotOptimize(count);
  }
  state.counters["suggestions"] = static_cast<double>(count);
}
BENCHMARK(BM_SuggestPointsWithPairs4000x3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

void BM_SnapToMatch4000x3000(benchmark::State& state) {
  TPhotoPair& p = Photos();
  if (!p.Ready) {
    state.SkipWithError("mate-backgrounds is not installed");
    return;
  }
  // A mesh from the suggestions gives the local turn and scale, as in the program.
  static TAnimDef mesh = [&] {
    TAnimDef def;
    for (const TSuggestedPair& s : SuggestPoints(p.One, p.Two, def).Pairs)
      def.SetPoint(def.AddPoint(s.X1, s.Y1), 2, s.X2, s.Y2);
    Triangulate(def);
    return def;
  }();
  int k = 0;
  for (auto _ : state) {
    const int x = 500 + (k * 397) % 3000, y = 400 + (k * 211) % 2200;
    ++k;
    int px, py;
    TLocalMap local;
    MapThroughPairs(mesh, 1, x, y, 4000, 3000, 4000, 3000, 0, px, py, &local);
    benchmark::DoNotOptimize(SnapToMatch(p.One, x, y, p.Two, px + 7, py - 6, 12, &local));
  }
}
BENCHMARK(BM_SnapToMatch4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tweenix
