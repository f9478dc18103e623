#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/linear_bitmap.h"
#include "foundation/matrix_math.h"
#include "project/anim_def.h"

namespace tweenix {

// The pairs in use of a project: Project.Points.data(), Project.PointCount.
using TPairSpan = std::span<TPointPair>;

// Fewest point pairs a fit needs.
constexpr int kAutoWarpMinPoints = 4;
// A resampled picture this wide or high (or more) is refused.
constexpr int kAutoWarpMaxExtent = 6001;

// Integer position on the common canvas.
struct TCanvasPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TCanvasPoint&, const TCanvasPoint&) = default;
};

// The options of the auto accommodate dialog.
struct TAutoWarpOptions {
  bool Resize = true;  // Scale takes part in the search
  bool Rotate = false; // Angle takes part in the search
  bool Crop = true;    // the canvas is the overlap, not the union
};

// What a fit found; filled by AutoAccommodate for callers that want to show or check it.
struct TAutoWarpResult {
  std::vector<double> Params;  // TX, TY[, Scale][, Angle] as searched
  double Cost = 0;
  TMatrix3x3 M{};              // the transform applied to the moving points
  TCanvasPoint Origin;         // the moving picture's corner in the fixed picture
  TCanvasPoint O1, O2;         // where each picture lies on the canvas before resizing
};

// The fill colour of a picture: per channel the most frequent value for 24-bit pictures,
// the most frequent grey or palette colour for 8-bit ones.
TColor BackgroundColour(const TLinearBitmap& Picture);

// The search's parameter vector at its start values, by the options: TX, TY, then Scale
// and Angle when they take part.
std::vector<double> StartParameters(const TAutoWarpOptions& Options);
// The transform of a parameter vector; parameters left out stay at Scale 1, Angle 0.
void ParametersToTransform(const std::vector<double>& Params, const TAutoWarpOptions& Options,
                           TMatrix3x3& M);
void ParametersToTransform(const double* Params, size_t Count, const TAutoWarpOptions& Options,
                           TMatrix3x3& M);
// Sum over all pairs of the squared distance between the transformed (X1, Y1) and
// (X2, Y2).
double PointFitCost(std::span<const TPointPair> Pairs, const TMatrix3x3& M);

// Resamples Source through M (bilinear) into Dest, which may be Source itself. Origin is
// where Dest's corner lies in the transformed frame. Raises "Invalid transformation" when
// the result would be kAutoWarpMaxExtent pixels or more in either direction, and
// "Unsupported pixel format" for palette and 16-bit pictures.
void TransformImage(TLinearBitmap& Source, TLinearBitmap& Dest, const TMatrix3x3& M,
                    TCanvasPoint& Origin, TColor FillColour);

// The whole fit, with (X1, Y1) of every pair on the moving picture and (X2, Y2) on the
// fixed one: search, resample Moving, put both pictures on one canvas and move the points.
void AutoAccommodate(TLinearBitmap& Moving, TLinearBitmap& Fixed, TPairSpan Pairs,
                     const TAutoWarpOptions& Options, TAutoWarpResult* Result = nullptr);

// The command around the fit: Active is the picture of image ActiveNumber (1 or 2) and is
// the one transformed; the pairs' coordinate sets are exchanged for the run when Active is
// image 2 and exchanged back afterwards, also when an error passes. Raises
// "At least %d marker points must be set" with fewer than kAutoWarpMinPoints pairs.
void AutoAccommodateImages(TLinearBitmap& Active, int ActiveNumber, TLinearBitmap& Other,
                           TPairSpan Pairs, const TAutoWarpOptions& Options,
                           TAutoWarpResult* Result = nullptr);
// Raises the message above when there are too few pairs for a fit.
void CheckAutoWarpPointCount(int PointCount);

}  // namespace tweenix
