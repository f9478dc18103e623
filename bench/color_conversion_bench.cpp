/*
 * Times the colour routines on one synthetic 12-megapixel picture: counting colours, splitting
 * into and merging from YCbCr planes, automatic correction, gamma fitting, gamma and saturation,
 * and the histogram. The picture is built on first use and shared by the benchmarks as a constant,
 * so those that change pixels work on a copy. Inputs that are not being measured, such as the
 * planes to merge or the histogram to fit, are prepared before the timed loop.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "foundation/linear_bitmap.h"
#include "imaging/auto_color.h"
#include "imaging/color_map.h"
#include "imaging/color_reduction.h"
#include "imaging/color_space.h"
#include "imaging/histogram.h"

namespace {

using namespace tweenix;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photo-like 24-bit picture: smooth gradients with a little noise, so that it has many
// distinct colours and a histogram that is not flat.
const TLinearBitmap& Photo() {
  static const std::unique_ptr<TLinearBitmap> picture = [] {
    auto p = std::make_unique<TLinearBitmap>(kWidth, kHeight, pf24bit);
    // The fixed start value gives the same picture in every run. Unsigned arithmetic wraps by
    // definition, and the noise is taken from bits 16 to 19, since the low bits of such a
    // generator repeat quickly.
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = p->ScanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        noise = noise * 1103515245u + 12345u;
        const int n = static_cast<int>((noise >> 16) & 15);
        // The ranges are chosen so that no byte wraps: the largest values are 40 + 149 + 15 = 204
        // here, then 214 and 194 for the next two.
        row[x * 3] = static_cast<uint8_t>(40 + (x * 150) / kWidth + n);
        row[x * 3 + 1] = static_cast<uint8_t>(30 + (y * 170) / kHeight + n);
        row[x * 3 + 2] = static_cast<uint8_t>(60 + ((x + y) * 120) / (kWidth + kHeight) + n);
      }
    }
    return p;
  }();
  return *picture;
}

void BM_CountColors(benchmark::State& state) {
  const TLinearBitmap& picture = Photo();
  for (auto _ : state) benchmark::DoNotOptimize(CountColors(picture));
}
BENCHMARK(BM_CountColors)->Unit(benchmark::kMillisecond);

void BM_SplitPlanesYCbCr(benchmark::State& state) {
  const TLinearBitmap& picture = Photo();
  for (auto _ : state) {
    // A new set of planes each pass, so creating and freeing them is part of the measured time.
    TPlanes planes;
    SplitPlanes(picture, planes, YCbCrMatrix);
    benchmark::DoNotOptimize(planes[0]->Map.get());
  }
}
BENCHMARK(BM_SplitPlanesYCbCr)->Unit(benchmark::kMillisecond);

void BM_MergePlanesYCbCr(benchmark::State& state) {
  TPlanes planes;
  SplitPlanes(Photo(), planes, YCbCrMatrix);
  // Kept across passes, unlike the planes in the split benchmark.
  TLinearBitmap result;
  for (auto _ : state) {
    MergePlanes(planes, YCbCrInverse, result);
    benchmark::DoNotOptimize(result.Map.get());
  }
}
BENCHMARK(BM_MergePlanesYCbCr)->Unit(benchmark::kMillisecond);

void BM_AutoColorCorrection(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  TLinearBitmap picture;
  for (auto _ : state) {
    // The correction works in place, so each pass needs the original pixels again; the copy is
    // kept out of the timing.
    state.PauseTiming();
    picture.Assign(Photo());
    state.ResumeTiming();
    AutoColorCorrection(picture, mode);
    benchmark::DoNotOptimize(picture.Map.get());
  }
}
BENCHMARK(BM_AutoColorCorrection)
    ->Arg(acSaturation)
    ->Arg(acRGBPlanes)
    ->Arg(acLuminance)
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_FitGamma(benchmark::State& state) {
  tweenix::THistogram histogram;
  tweenix::ComputeHistogram(histogram, Photo(), tweenix::kPlaneAll);
  for (auto _ : state) benchmark::DoNotOptimize(tweenix::FitGamma(histogram, 0.6, 2.5));
}
BENCHMARK(BM_FitGamma)->Unit(benchmark::kMillisecond);

void BM_GammaSaturation(benchmark::State& state) {
  tweenix::TLinearBitmap picture;
  picture.Assign(Photo());
  // Works in place with no fresh copy, so each pass starts from the result of the one before.
  for (auto _ : state) tweenix::GammaSaturation(picture, 1.0, 1.0, 0, 0);
}
BENCHMARK(BM_GammaSaturation)->Unit(benchmark::kMillisecond);

void BM_Histogram(benchmark::State& state) {
  tweenix::THistogram histogram;
  for (auto _ : state) {
    tweenix::ComputeHistogram(histogram, Photo(), tweenix::kPlaneAll);
    benchmark::DoNotOptimize(histogram.Total);
  }
}
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);

}  // namespace
