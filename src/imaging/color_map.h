#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/histogram.h"

namespace tweenix {

class TLinearBitmap;

// Entry v is the value that replaces a sample of value v.
using TColorMap = std::array<uint8_t, 256>;

// A control point of a curve: X an input level, Y an output level; either may lie
// outside 0..255.
struct TCurvePoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TCurvePoint&) const = default;
};
using TCurvePoints = std::vector<TCurvePoint>;

// Builders.
void IdentityMap(TColorMap& map);
void BlackWhitePointMap(TColorMap& map, int black, int white);
void GammaMap(TColorMap& map, double gamma);
void ThresholdMap(TColorMap& map, int threshold);
void ZeroPointMap(TColorMap& map, int zero);
void QuantizerMap(TColorMap& map, int levels);
void EqualizationMap(const THistogram& histogram, TColorMap& map, int levels);
// Sets `points` to the five control points and draws their curve into `map`.
void BrightnessContrastMap(TColorMap& map, int brightness, int contrast, TCurvePoints& points);
// Piecewise cubic through points[0..high] (high >= 4); entries no sample reaches keep
// their values.
void CurveMap(TColorMap& map, const TCurvePoints& points, int high);
// The gamma between `from` and `to` whose map comes closest to the equalisation map.
double FitGamma(const THistogram& histogram, double from, double to);

// Appliers.
void ComposeMaps(TColorMap& map, const TColorMap& second);
void ApplyMap(const TColorMap& map, TLinearBitmap& picture, int plane);
// Every sample of the plane := map[the sample at the same place in `source`], a pixel
// block of at least picture.Size bytes laid out like the picture's.
void ApplyMapFrom(const TColorMap& map, const uint8_t* source, TLinearBitmap& picture, int plane);
// The same over raw blocks, for callers that keep their own pixel copies.
void ApplyMapToBlock(const TColorMap& map, const uint8_t* source, uint8_t* dest, size_t size,
                     bool is24bit, int plane);

}  // namespace tweenix
