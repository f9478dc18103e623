#pragma once

#include <string>

#include "imaging/color_map.h"

namespace tweenix {

class TLinearBitmap;
class TSymbolTable;

// The presets of the colour mapper, in the order of its drop-down list.
enum TMapperPreset : int {
  mpBlackWhitePoint = 0,
  mpGamma,
  mpBrightnessContrast,
  mpThreshold,
  mpEqualization,
  mpQuantizer,
  mpZeroPoint,
  mpDefineCurve,
  mpExpression,
  mpPresetCount
};

// Plane choices of the colour mapper beyond the planes of the histograms: the luminance
// of a 24-bit picture, worked on as plane 2 of its YCbCr form.
constexpr int kPlaneLuminance = 4;

// The four maps of the colour mapper: one for every byte, one per colour channel.
struct TMapperMaps {
  TColorMap All{};
  TColorMap Blue{};
  TColorMap Green{};
  TColorMap Red{};
  TMapperMaps();
  // The map the presets build for a plane: Blue, Green, Red or All.
  TColorMap& ForPlane(int plane);
};

// The five points the curve preset starts from; they give the identity map.
TCurvePoints DefaultCurvePoints();

// Rounds to the nearest integer, halves to the even neighbour, as the value boxes do.
int RoundParam(long double value);

// Builds `map` for the presets with parameters (black/white point to zero point).
// `histogram` is the one of the unchanged plane (used by equalisation); brightness &
// contrast puts its five control points into `points`, the other presets leave it alone.
void BuildPresetMap(int preset, long double param1, long double param2, const THistogram& histogram,
                    TColorMap& map, TCurvePoints& points);

// A map function in the expression language, evaluated once per level v with x = v / s
// (s = 255 when `unitRange`, else 1), hx = the count of v and count = the total; the
// result times s is the entry. A level whose evaluation fails gets 0. The names x, hx and
// count are bound for the call only; definitions the text makes stay in the table.
void ExpressionMap(const std::string& text, const THistogram& histogram, bool unitRange,
                   TColorMap& map, TSymbolTable& table);

// Entry v := (map[v-1] + 2 map[v] + map[v+1]) div 4 for v = 1..254, each step using the
// already smoothed entry before it.
void SmoothMap(TColorMap& map);

// Maps the pixel block `source` (laid out like a picture of `size` bytes) into `dest`:
// plane 3 runs maps.All over every byte, any other plane the three channel maps over a
// pf24bit block.
void MapPixels(const TMapperMaps& maps, int plane, const uint8_t* source, uint8_t* dest,
               size_t size, bool is24bit);

// The colour mapper's change of a whole picture with one map: plane 0..3 as MapPixels
// with the other channels kept, or kPlaneLuminance for the Y of a pf24bit picture.
void ApplyMapperMap(TLinearBitmap& picture, const TColorMap& map, int plane);

// The histogram a preset works from: the plane of the picture, or its luminance.
void MapperHistogram(const TLinearBitmap& picture, int plane, THistogram& histogram);

}  // namespace tweenix
