/*
 * Builds 256-entry lookup tables for tonal changes and applies them to picture planes. Simple
 * builders compute each entry directly, while BrightnessContrastMap places five control points and
 * lets CurveMap draw a cubic through them. FitGamma compares candidate gamma curves with the table
 * from EqualizationMap. Tables can be chained with ComposeMaps before ApplyMap or ApplyMapFrom
 * runs them over the pixels through ApplyMapToBlock.
 */
#include "imaging/color_map.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/linear_bitmap.h"

namespace tweenix {

namespace {

// Halves go to the even neighbour (the default floating-point rounding mode).
int64_t RoundEven(long double value) { return static_cast<int64_t>(std::nearbyintl(value)); }

uint8_t ClampByte(int64_t value) {
  return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

}  // namespace

void IdentityMap(TColorMap& map) {
  for (int v = 0; v < 256; ++v) map[v] = static_cast<uint8_t>(v);
}

void BlackWhitePointMap(TColorMap& map, int black, int white) {
  int lo = 0;
  int hi = 255;
  if (black >= 1) {
    for (int v = 0; v < std::min(black, 256); ++v) map[v] = 0;
    lo = black;
  }
  if (white < 255) {
    for (int v = std::max(white, 0); v < 256; ++v) map[v] = 255;
    hi = white;
  }
  if (white - black > 0) {
    const double range = white - black;
    for (int v = std::max(lo, 0); v <= std::min(hi, 255); ++v)
      map[v] = ClampByte(RoundEven(static_cast<double>((v - black) * 255) / range));
  }
}

// A gamma above 1 brightens: with 2, level 64 becomes 128. Gamma must not be 0.
void GammaMap(TColorMap& map, double gamma) {
  const long double exponent = 1.0L / static_cast<long double>(gamma);
  map[0] = 0;
  for (int v = 1; v < 256; ++v)
    map[v] =
        ClampByte(RoundEven(255.0L * std::pow(static_cast<long double>(v) / 255.0L, exponent)));
}

// The sign picks the direction: 100 turns levels above 100 white, -100 turns them black and the
// rest white. Zero counts as positive.
void ThresholdMap(TColorMap& map, int threshold) {
  for (int v = 0; v < 256; ++v) {
    if (threshold >= 0)
      map[v] = v > threshold ? 255 : 0;
    else
      map[v] = v > -threshold ? 0 : 255;
  }
}

// Draws a V that is 0 at the zero point and rises to 255 at the ends: with zero at 100, levels 0
// and 255 both give 255 and level 50 gives 128.
void ZeroPointMap(TColorMap& map, int zero) {
  if (zero > 0) {
    for (int v = 0; v <= std::min(zero, 255); ++v)
      map[v] = ClampByte(RoundEven(255.0 - static_cast<double>(v) / zero * 255.0));
  }
  if (zero < 255) {
    for (int v = std::max(zero, 0); v < 256; ++v)
      map[v] = ClampByte(RoundEven(static_cast<double>(v - zero) / (255 - zero) * 255.0));
  }
}

// Needs at least 2 levels, or the divisor is 0. With 4, level 100 falls into step 1 and gives 256
// / 3 = 85; the top step reaches 256 and is capped at 255.
void QuantizerMap(TColorMap& map, int levels) {
  for (int v = 0; v < 256; ++v) {
    const auto q = static_cast<int64_t>(std::trunc(static_cast<double>(v * levels) / 256.0));
    map[v] = static_cast<uint8_t>(std::min<int64_t>(255, (q * 256) / (levels - 1)));
  }
}

void EqualizationMap(const THistogram& histogram, TColorMap& map, int levels) {
  const long double total = histogram.Total;
  // The share of level 0 is subtracted so that the other levels spread over the full range. A
  // share of 255 would make the divisor below zero, hence the substitute 127. The histogram must
  // not be empty.
  const int64_t b0 = RoundEven(255.0L * histogram.Counts[0] / total);
  const long double base = b0 == 255 ? 127 : b0;
  map[0] = 0;
  map[255] = 255;
  uint64_t cumulative = histogram.Counts[0];
  for (int v = 1; v <= 254; ++v) {
    cumulative += histogram.Counts[v];
    const double f =
        static_cast<double>((255.0L * cumulative / total - base) / (255.0L - base) * 255.0L);
    const auto q = static_cast<int64_t>(std::trunc(levels * f / 256.0));
    const int64_t r = (q * 256) / (levels - 1);
    map[v] = ClampByte(r);
  }
}

// Brightness shifts the points along X, and the end points reach outwards so that the curve still
// covers 0..255. Positive contrast pulls the two inner points together: 50 gives X 90 and 165 for
// Y 40 and 215. At 74 they stand at 114 and 141; from 75 on they stay there and Y spreads instead,
// 38 and 217 at first.
void BrightnessContrastMap(TColorMap& map, int brightness, int contrast, TCurvePoints& points) {
  const int b = brightness;
  const int c = contrast;
  points.assign(5, TCurvePoint{});
  if (c >= 75) {
    const int d = 2 * (c - 74);
    points[0] = {-std::max(0, b), 0};
    points[1] = {114 - b, 40 - d};
    points[2] = {127 - b, 127};
    points[3] = {141 - b, 215 + d};
    points[4] = {255 - std::min(0, b), 255};
  } else if (c >= 0) {
    points[0] = {-std::max(0, b), 0};
    points[1] = {40 + c - b, 40};
    points[2] = {127 - b, 127};
    points[3] = {215 - c - b, 215};
    points[4] = {255 - std::min(0, b), 255};
  } else {
    points[0] = {-std::max(1, b - c), 0};
    points[1] = {40 + c - b, 40};
    points[2] = {127 - b, 127};
    points[3] = {215 - c - b, 215};
    points[4] = {256 - std::min(0, b + c), 255};
  }
  CurveMap(map, points, 4);
}

namespace {

// Steps per segment between two points. A step that moves X by more than one level skips map
// entries.
constexpr int kCurveSamples = 384;

struct TCurveWeights {
  double first[kCurveSamples][4];
  double middle[kCurveSamples][4];
  double last[kCurveSamples][4];
};

// Cubic Lagrange weights for four evenly spaced points. The tables differ in the segment they
// cover: first runs from q[0] to q[1], middle from q[1] to q[2], last from q[2] to q[3]. At t = 1
// one weight is 1 and the others 0, so the curve passes through its points.
void ComputeCurveWeights(TCurveWeights& w) {
  for (int s = 1; s <= kCurveSamples; ++s) {
    const long double t = static_cast<long double>(s) / kCurveSamples;
    double* f = w.first[s - 1];
    f[0] = static_cast<double>(-(t - 1) * (t - 2) * (t - 3) / 6);
    f[1] = static_cast<double>(t * (t - 2) * (t - 3) / 2);
    f[2] = static_cast<double>(-t * (t - 1) * (t - 3) / 2);
    f[3] = static_cast<double>(t * (t - 1) * (t - 2) / 6);
    double* m = w.middle[s - 1];
    m[0] = static_cast<double>(-t * (t - 1) * (t - 2) / 6);
    m[1] = static_cast<double>((t + 1) * (t - 1) * (t - 2) / 2);
    m[2] = static_cast<double>(-(t + 1) * t * (t - 2) / 2);
    m[3] = static_cast<double>((t + 1) * t * (t - 1) / 6);
    double* l = w.last[s - 1];
    l[0] = static_cast<double>(-(t + 1) * t * (t - 1) / 6);
    l[1] = static_cast<double>((t + 2) * t * (t - 1) / 2);
    l[2] = static_cast<double>(-(t + 2) * (t + 1) * (t - 1) / 2);
    l[3] = static_cast<double>((t + 2) * (t + 1) * t / 6);
  }
}

void SampleWindow(TColorMap& map, const TCurvePoint (&q)[4],
                  const double (&weights)[kCurveSamples][4]) {
  for (int s = 0; s < kCurveSamples; ++s) {
    double x = 0;
    double y = 0;
    for (int k = 0; k < 4; ++k) {
      x += weights[s][k] * q[k].X;
      y += weights[s][k] * q[k].Y;
    }
    // X is interpolated too, so samples can land outside the map and are dropped; where several
    // hit one entry, the latest wins.
    const int64_t xi = RoundEven(x);
    if (xi >= 0 && xi <= 255) map[xi] = ClampByte(RoundEven(y));
  }
}

// Leaves q[3] stale; the caller must fill it before sampling again.
void ShiftWindow(TCurvePoint (&q)[4]) {
  q[0] = q[1];
  q[1] = q[2];
  q[2] = q[3];
}

}  // namespace

void CurveMap(TColorMap& map, const TCurvePoints& points, int high) {
  // The curve needs five points; a shorter list or an index past its end has no curve.
  if (high < 4 || static_cast<size_t>(high) >= points.size()) return;
  auto weights = std::make_unique<TCurveWeights>();
  ComputeCurveWeights(*weights);

  // With high = 4 the first window draws segments 0-1 and 1-2, the loop does not run, and the
  // final window draws 2-3 and 3-4. Each further point adds one middle segment.
  TCurvePoint q[4] = {points[0], points[1], points[2], points[3]};
  SampleWindow(map, q, weights->first);
  SampleWindow(map, q, weights->middle);
  ShiftWindow(q);
  for (int j = 4; j <= high - 1; ++j) {
    q[3] = points[j];
    SampleWindow(map, q, weights->middle);
    ShiftWindow(q);
  }
  q[3] = points[high];
  SampleWindow(map, q, weights->middle);
  SampleWindow(map, q, weights->last);

  // Sampling starts just after t = 0, so the first point itself is never drawn; both ends are set
  // exactly here.
  const TCurvePoint& first = points[0];
  const TCurvePoint& final = points[high];
  if (first.X >= 0 && first.X <= 255) map[first.X] = ClampByte(first.Y);
  if (final.X >= 0 && final.X <= 255) map[final.X] = ClampByte(final.Y);
}

double FitGamma(const THistogram& histogram, double from, double to) {
  TColorMap reference;
  EqualizationMap(histogram, reference, 256);
  // The gamma maps of all 512 candidates as exp(log(v / 255) / gamma), with the logarithms
  // taken once: the same extended-precision power as GammaMap at a fraction of the cost.
  long double logs[256];
  // Entry 0 stays unset since log(0) is infinite; the order below covers 1 to 255 only, as 128,
  // 127, 129, 126 and so on.
  for (int v = 1; v < 256; ++v) logs[v] = std::log(static_cast<long double>(v) / 255.0L);
  // Levels from the middle outwards, where gamma curves differ most, so that a losing
  // candidate passes the best error early and is dropped: the sum only grows, and only a
  // strictly smaller error wins, so the result is the same as summing everything.
  int order[255];
  for (int k = 0, v = 128; k < 255; ++k) {
    order[k] = v;
    v = k % 2 == 0 ? 128 - (k / 2 + 1) : 128 + (k / 2 + 1);
  }
  // 511 steps between 512 candidates, so both ends of the range are tried.
  const double step = (to - from) / 511;
  double gamma = from;
  double best_gamma = 1.0;
  int64_t best_error = 2147483647;
  for (int i = 0; i < 512; ++i) {
    const long double exponent = 1.0L / static_cast<long double>(gamma);
    int64_t error = static_cast<int64_t>(reference[0]) * reference[0];  // the map gives 0 at 0
    for (int k = 0; k < 255 && error < best_error; ++k) {
      const int v = order[k];
      const uint8_t mapped = ClampByte(RoundEven(255.0L * std::exp(logs[v] * exponent)));
      const int64_t d = static_cast<int64_t>(reference[v]) - mapped;
      error += d * d;
    }
    if (error < best_error) {
      best_error = error;
      best_gamma = gamma;
    }
    gamma += step;
  }
  return best_gamma;
}

// Applies map first and second afterwards; swapping them gives a different result.
void ComposeMaps(TColorMap& map, const TColorMap& second) {
  for (auto& entry : map) entry = second[entry];
}

void ApplyMapToBlock(const TColorMap& map, const uint8_t* source, uint8_t* dest, size_t size,
                     bool is24bit, int plane) {
  const TPlaneLayout layout = PlaneLayoutOfBlock(size, is24bit, plane);
  const size_t end = layout.offset + layout.count * layout.step;
  // Each sample is read and written at the same index, so source and dest may be the same block,
  // as in ApplyMap.
  for (size_t i = layout.offset; i < end; i += layout.step) dest[i] = map[source[i]];
}

void ApplyMap(const TColorMap& map, TLinearBitmap& picture, int plane) {
  if (!picture.Present) return;
  ApplyMapToBlock(map, picture.Map.get(), picture.Map.get(), static_cast<size_t>(picture.Size),
                  picture.PixelFormat == pf24bit, plane);
}

void ApplyMapFrom(const TColorMap& map, const uint8_t* source, TLinearBitmap& picture, int plane) {
  if (!picture.Present || source == nullptr) return;
  ApplyMapToBlock(map, source, picture.Map.get(), static_cast<size_t>(picture.Size),
                  picture.PixelFormat == pf24bit, plane);
}

}  // namespace tweenix
