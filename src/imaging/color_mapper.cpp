#include "imaging/color_mapper.h"

#include <cmath>

#include "foundation/linear_bitmap.h"
#include "imaging/color_space.h"
#include "expressions/expression_eval.h"
#include "imaging/histogram.h"

namespace tweenix {

TMapperMaps::TMapperMaps() {
  IdentityMap(All);
  Blue = Green = Red = All;
}

TColorMap& TMapperMaps::ForPlane(int plane) {
  switch (plane) {
    case kPlaneBlue:
      return Blue;
    case kPlaneGreen:
      return Green;
    case kPlaneRed:
      return Red;
    default:
      return All;
  }
}

TCurvePoints DefaultCurvePoints() { return {{0, 0}, {63, 63}, {127, 127}, {192, 192}, {255, 255}}; }

int RoundParam(long double value) { return static_cast<int>(std::nearbyintl(value)); }

void BuildPresetMap(int preset, long double param1, long double param2, const THistogram& histogram,
                    TColorMap& map, TCurvePoints& points) {
  switch (preset) {
    case mpBlackWhitePoint:
      BlackWhitePointMap(map, RoundParam(param1), RoundParam(param2));
      break;
    case mpGamma:
      GammaMap(map, static_cast<double>(param1));
      break;
    case mpBrightnessContrast:
      BrightnessContrastMap(map, RoundParam(param1), RoundParam(param2), points);
      break;
    case mpThreshold:
      ThresholdMap(map, RoundParam(param1));
      break;
    case mpEqualization:
      // An empty plane has no distribution to equalise.
      if (histogram.Total > 0) EqualizationMap(histogram, map, RoundParam(param1));
      break;
    case mpQuantizer:
      QuantizerMap(map, RoundParam(param1));
      break;
    case mpZeroPoint:
      ZeroPointMap(map, RoundParam(param1));
      break;
    // The curve and expression presets have no case here, so the map keeps what it held.
    default:
      break;
  }
}

void ExpressionMap(const std::string& text, const THistogram& histogram, bool unitRange,
                   TColorMap& map, TSymbolTable& table) {
  const long double s = unitRange ? 255.0L : 1.0L;
  TTemporaryBinding x(table, "x", 0.5L);
  TTemporaryBinding hx(table, "hx", 1.0L);
  TTemporaryBinding count(table, "count", static_cast<long double>(histogram.Total));
  for (int v = 0; v < 256; ++v) {
    hx.Set(histogram.Counts[v]);
    // With unitRange, level 51 gives x = 0.2; the text x*x then yields 0.04 * 255 = 10.2, stored
    // as 10.
    x.Set(v / s);
    count.Set(histogram.Total);
    long double r;
    try {
      r = Evaluate(text, &table, true) * s;
    } catch (const std::exception&) {
      map[v] = 0;
      continue;
    }
    // NaN needs its own test: it fails both range comparisons and would otherwise reach the
    // integer cast.
    if (std::isnan(r) || r < 0)
      map[v] = 0;
    else if (r > 255)
      map[v] = 255;
    else
      map[v] = static_cast<uint8_t>(RoundParam(r));
  }
}

void SmoothMap(TColorMap& map) {
  // Entries 0 and 255 lack a neighbour and stay as they are. For 0, 100, 100, 100 entry 1 becomes
  // (0 + 200 + 100) / 4 = 75 and entry 2 then (75 + 200 + 100) / 4 = 93.
  for (int v = 1; v <= 254; ++v)
    map[v] = static_cast<uint8_t>((map[v - 1] + 2 * map[v] + map[v + 1]) / 4);
}

void MapPixels(const TMapperMaps& maps, int plane, const uint8_t* source, uint8_t* dest,
               size_t size, bool is24bit) {
  if (plane == kPlaneAll || !is24bit) {
    ApplyMapToBlock(maps.All, source, dest, size, is24bit, kPlaneAll);
    return;
  }
  // One pass over the pixels with the three channel maps: the same as three plane passes,
  // at a third of the memory traffic.
  const size_t pixels = size / 3;
  for (size_t i = 0; i < pixels; ++i, source += 3, dest += 3) {
    dest[0] = maps.Blue[source[0]];
    dest[1] = maps.Green[source[1]];
    dest[2] = maps.Red[source[2]];
  }
}

void ApplyMapperMap(TLinearBitmap& picture, const TColorMap& map, int plane) {
  if (!picture.Present) return;
  if (plane == kPlaneLuminance && picture.PixelFormat == pf24bit) {
    TLinearBitmap ycc = picture;
    TransformImage(ycc, YCbCrMatrix);
    // TransformImage writes output 0, here Y, to byte 2 of the pixel, which is the red plane. Cb
    // and Cr go back through the inverse unmapped.
    ApplyMap(map, ycc, kPlaneRed);
    TransformImage(ycc, YCbCrInverse, &picture);
    return;
  }
  // Single planes exist only in a pf24bit picture; every other case maps all bytes.
  ApplyMap(map, picture, picture.PixelFormat == pf24bit && plane < kPlaneAll ? plane : kPlaneAll);
}

void MapperHistogram(const TLinearBitmap& picture, int plane, THistogram& histogram) {
  if (plane == kPlaneLuminance && picture.PixelFormat == pf24bit) {
    TLinearBitmap ycc = picture;
    TransformImage(ycc, YCbCrMatrix);
    ComputeHistogram(histogram, ycc, kPlaneRed);
    return;
  }
  ComputeHistogram(histogram, picture,
                   picture.PixelFormat == pf24bit && plane < kPlaneAll ? plane : kPlaneAll);
}

}  // namespace tweenix
