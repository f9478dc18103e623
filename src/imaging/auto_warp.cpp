/*
 * Aligns one picture with another from marker point pairs. A search over shift, scale and angle
 * minimises the squared point distances, each candidate vector being turned into a matrix by
 * ParametersToTransform and rated by PointFitCost. TransformImage then resamples the moving
 * picture with the best matrix, and AutoAccommodate places both pictures on a common canvas and
 * moves the points along. Pictures and pairs are changed in place.
 */
#include "imaging/auto_warp.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/texts.h"
#include "imaging/optimization.h"
#include "imaging/rotate.h"
#include "imaging/sample_rounding.h"

namespace tweenix {

namespace {

// Search settings of the fit.
constexpr double kStep = 1.0;
constexpr int kMaxEvaluations = 100000;
constexpr double kMinStep = 1e-30;
constexpr double kTargetCost = 0.1;
constexpr int kCostContext = 3;

int RoundToInt(double v) { return static_cast<int>(std::nearbyint(v)); }

// Exchanges the pairs' coordinate sets for the lifetime of the guard.
class TPairSwap {
 public:
  // Swapping twice restores the original order, so constructor and destructor share one routine.
  // The span refers to the caller's pairs, which must outlive the guard.
  TPairSwap(TPairSpan Pairs, bool Active) : pairs_(Pairs), active_(Active) { Swap(); }
  ~TPairSwap() { Swap(); }
  TPairSwap(const TPairSwap&) = delete;
  TPairSwap& operator=(const TPairSwap&) = delete;

 private:
  void Swap() {
    if (!active_) return;
    for (TPointPair& p : pairs_) {
      std::swap(p.X1, p.X2);
      std::swap(p.Y1, p.Y2);
    }
  }
  TPairSpan pairs_;
  bool active_;
};

}  // namespace

TColor BackgroundColour(const TLinearBitmap& Picture) { return DominantColor(Picture); }

// The order of the pushes is the order in which ParametersToTransform reads them back; change both
// together.
std::vector<double> StartParameters(const TAutoWarpOptions& Options) {
  std::vector<double> params{0.0, 0.0};
  if (Options.Resize) params.push_back(1.0);
  if (Options.Rotate) params.push_back(0.0);
  return params;
}

void ParametersToTransform(const double* Params, size_t Count, const TAutoWarpOptions& Options,
                           TMatrix3x3& M) {
  // Optional parameters are packed without gaps: with Resize off and Rotate on, the angle sits at
  // index 2, not 3.
  size_t next = 2;
  const double scale = Options.Resize && next < Count ? Params[next++] : 1.0;
  const double angle = Options.Rotate && next < Count ? Params[next++] : 0.0;
  BuildTransform(M, angle, scale, scale, Count > 0 ? Params[0] : 0.0,
                 Count > 1 ? Params[1] : 0.0);
}

void ParametersToTransform(const std::vector<double>& Params, const TAutoWarpOptions& Options,
                           TMatrix3x3& M) {
  ParametersToTransform(Params.data(), Params.size(), Options, M);
}

double PointFitCost(std::span<const TPointPair> Pairs, const TMatrix3x3& M) {
  double sum = 0;
  for (const TPointPair& p : Pairs) {
    double x, y;
    TransformPoint(M, p.X1, p.Y1, x, y);
    sum += (x - p.X2) * (x - p.X2) + (y - p.Y2) * (y - p.Y2);
  }
  return sum;
}

void TransformImage(TLinearBitmap& Source, TLinearBitmap& Dest, const TMatrix3x3& M,
                    TCanvasPoint& Origin, TColor FillColour) {
  // Resampling reads source pixels while writing others, so an in-place call goes through a
  // temporary. Source is replaced only once that has succeeded.
  if (&Dest == &Source) {
    TLinearBitmap temp;
    TransformImage(Source, temp, M, Origin, FillColour);
    Source.TakeOver(temp);
    return;
  }
  const int w = Source.Width, h = Source.Height;
  if (!Source.Present || w < 1 || h < 1) throw ELinearBitmap(LoadStr(sInvalidBitmapSize));
  const TPixelFormat format = Source.PixelFormat;
  if (format != pf24bit && format != pf32bit && !(format == pf8bit && Source.IsGrayScale()))
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));

  // Corners are pixel positions, hence w - 1 and h - 1. An affine transform has its extremes at
  // the corners, so these four give the bounds of the result.
  const double corners[4][2] = {{0, 0}, {0, h - 1.0}, {w - 1.0, h - 1.0}, {w - 1.0, 0}};
  double minX = 1.7e308, minY = 1.7e308, maxX = -1.7e308, maxY = -1.7e308;
  bool finite = true;
  for (const auto& c : corners) {
    double x, y;
    TransformPoint(M, c[0], c[1], x, y);
    finite = finite && std::isfinite(x) && std::isfinite(y);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  const double extent = std::max(std::ceil(maxX - minX), std::ceil(maxY - minY));
  // A degenerate matrix gives NaN or infinite corners; refuse those as well.
  if (!finite || !(extent < kAutoWarpMaxExtent))
    throw Exception(LoadStr(sInvalidTransformation));
  // Origin is rounded, but the sampling below uses the exact minimum: with minX = -3.4 Origin.X is
  // -3, while column 0 is sampled from -3.4.
  Origin = {RoundToInt(minX), RoundToInt(minY)};

  // Mapping backwards from each destination pixel gives it at most one source position, so
  // enlarging leaves no holes.
  TMatrix3x3 inverse = M;
  Invert3x3(inverse);

  // The extra 1 turns a distance between pixel positions into a count: an unmoved picture 100 wide
  // spans 0 to 99 and stays 100 wide.
  const int dw = std::max(1, RoundToInt(maxX - minX + 1));
  const int dh = std::max(1, RoundToInt(maxY - minY + 1));
  Dest.New(dw, dh, format);
  if (format == pf8bit) *Dest.Palette = *Source.Palette;
  // Must come before the loop, which skips every pixel that has no source position.
  Dest.Clear(FillColour);

  const int channels = Source.PixelSize;
  for (int y = 0; y < dh; ++y) {
    uint8_t* out = Dest.ScanLine(y);
    for (int x = 0; x < dw; ++x, out += channels) {
      double sx, sy;
      TransformPoint(inverse, x + minX, y + minY, sx, sy);
      const double fx0 = std::floor(sx), fy0 = std::floor(sy);
      // Compare before converting so that far-away positions never overflow an int.
      if (!(fx0 >= 0 && fy0 >= 0 && fx0 < w && fy0 < h)) continue;
      const int ix = static_cast<int>(fx0), iy = static_cast<int>(fy0);
      // Bilinear weights add up to 1: fx 0.25 and fy 0.5 give 0.375, 0.125, 0.375 and 0.125. The
      // last column and row lack a right or lower neighbour, so the pixel is copied there instead.
      if (ix < w - 1 && iy < h - 1) {
        const double fx = sx - ix, fy = sy - iy;
        const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy,
                     w11 = fx * fy;
        const uint8_t* p00 = Source.PixelPtr(ix, iy);
        const uint8_t* p01 = Source.PixelPtr(ix, iy + 1);
        for (int c = 0; c < channels; ++c)
          out[c] = RoundToByte(w00 * p00[c] + w10 * p00[c + channels] + w01 * p01[c] +
                               w11 * p01[c + channels]);
      } else {
        const uint8_t* p = Source.PixelPtr(ix, iy);
        for (int c = 0; c < channels; ++c) out[c] = p[c];
      }
    }
  }
}

void AutoAccommodate(TLinearBitmap& Moving, TLinearBitmap& Fixed, TPairSpan Pairs,
                     const TAutoWarpOptions& Options, TAutoWarpResult* Result) {
  // Taken before resampling, whose filled corners would otherwise count towards the most frequent
  // colour.
  const TColor bg1 = BackgroundColour(Moving);
  const TColor bg2 = BackgroundColour(Fixed);
  // Brings both pictures to a format TransformImage accepts; grey 8-bit pictures stay as they are.
  for (TLinearBitmap* picture : {&Moving, &Fixed}) {
    if (picture->PixelFormat != pf24bit &&
        !(picture->PixelFormat == pf8bit && picture->IsGrayScale()))
      picture->SetPixelFormat(pf24bit);
  }

  std::vector<double> params = StartParameters(Options);
  // The search passes its own candidate array P; only the length is taken from params, so params
  // must not be resized during the search.
  const TCostFunction cost = [&](const double* P, int) {
    TMatrix3x3 m;
    ParametersToTransform(P, params.size(), Options, m);
    return PointFitCost(Pairs, m);
  };
  const double best = Optimize(params.data(), kCostContext, static_cast<int>(params.size()),
                               cost, kStep, kMaxEvaluations, kMinStep, kTargetCost);

  TMatrix3x3 M;
  ParametersToTransform(params, Options, M);
  TCanvasPoint origin;
  TLinearBitmap moved;
  TransformImage(Moving, moved, M, origin, bg1);

  // Positions of both pictures on the common canvas (O) and their far edges there (S).
  int s1[2] = {moved.Width, moved.Height};
  int s2[2] = {Fixed.Width, Fixed.Height};
  int o1[2] = {0, 0}, o2[2] = {0, 0};
  const int org[2] = {origin.X, origin.Y};
  double* translation[2] = {&M[2], &M[5]};
  int canvas[2];
  // Shifts whichever picture starts later so that no offset is negative. Take org -30, a moved
  // width of 200 and a fixed width of 180: o2 becomes 30 and s2 210, so the union is 210 wide.
  // Crop then takes c = 30 off again, leaving o1 -30, s1 170 and s2 180, and the overlap is 170
  // wide.
  for (int axis = 0; axis < 2; ++axis) {
    if (org[axis] >= 0) {
      s1[axis] += org[axis];
      o1[axis] = org[axis];
    } else {
      s2[axis] -= org[axis];
      o2[axis] = -org[axis];
      *translation[axis] -= org[axis];
    }
    if (Options.Crop) {
      const int c = std::max(o1[axis], o2[axis]);
      if (c > 0) {
        o1[axis] -= c;
        o2[axis] -= c;
        s1[axis] -= c;
        s2[axis] -= c;
        *translation[axis] -= c;
      }
      canvas[axis] = std::min(s1[axis], s2[axis]);
    } else {
      canvas[axis] = std::max(s1[axis], s2[axis]);
    }
  }

  // Pictures that do not overlap would be cropped to nothing and lost.
  if (canvas[0] < 1 || canvas[1] < 1) throw Exception(LoadStr(sInvalidTransformation));

  // Up to here the pictures have at most changed pixel format, so an error thrown earlier leaves
  // their sizes and the pairs' coordinates alone.
  Moving.TakeOver(moved);
  Moving.ResizeCanvas(canvas[0], canvas[1], o1[0], o1[1], bg1);
  Fixed.ResizeCanvas(canvas[0], canvas[1], o2[0], o2[1], bg2);

  // M now includes the canvas shift and takes moving points straight to the canvas, while fixed
  // points need only their picture's offset.
  for (TPointPair& p : Pairs) {
    double x, y;
    TransformPoint(M, p.X1, p.Y1, x, y);
    p.X1 = RoundToInt(x);
    p.Y1 = RoundToInt(y);
    p.X2 += o2[0];
    p.Y2 += o2[1];
  }

  if (Result) {
    Result->Params = params;
    Result->Cost = best;
    // Because of that shift, M can differ from the matrix that Params alone would give.
    Result->M = M;
    Result->Origin = origin;
    Result->O1 = {o1[0], o1[1]};
    Result->O2 = {o2[0], o2[1]};
  }
}

void CheckAutoWarpPointCount(int PointCount) {
  if (PointCount < kAutoWarpMinPoints)
    throw Exception(FmtLoadStr(sAtLeastMarkerPoints, kAutoWarpMinPoints));
}

void AutoAccommodateImages(TLinearBitmap& Active, int ActiveNumber, TLinearBitmap& Other,
                           TPairSpan Pairs, const TAutoWarpOptions& Options,
                           TAutoWarpResult* Result) {
  CheckAutoWarpPointCount(static_cast<int>(Pairs.size()));
  // Created after the count check and destroyed after the fit, so the moved points also return to
  // their original coordinate sets.
  TPairSwap swap(Pairs, ActiveNumber == 2);
  AutoAccommodate(Active, Other, Pairs, Options, Result);
}

}  // namespace tweenix
