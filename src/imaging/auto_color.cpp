/*
 * Corrects levels and gamma automatically by measuring a histogram, clipping its tails, stretching
 * what remains and fitting a gamma to the result. Grey pictures and the luminance mode put stretch
 * and gamma into one map for a single plane. The other two modes stretch the picture first and
 * then pass the fitted gammas, with a saturation derived from them, to GammaSaturation.
 */
#include "imaging/auto_color.h"

#include <algorithm>
#include <cmath>

#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"
#include "imaging/color_map.h"
#include "imaging/color_space.h"
#include "imaging/histogram.h"
#include "imaging/sample_rounding.h"

namespace tweenix {

namespace {

constexpr double kFitFrom = 0.6;
constexpr double kFitTo = 2.5;

void WholeHistogram(THistogram& histogram, const TLinearBitmap& picture, int plane) {
  RectHistogram(histogram, picture, {0, 0, picture.Width - 1, picture.Height - 1}, plane);
}

// The levels of the darkest and the brightest 0.01 % of the samples.
void Clip(const THistogram& histogram, int& low, int& high) {
  // Integer division: with fewer than 10000 samples the allowance is 0.
  ClipLevels(histogram, static_cast<int>(histogram.Total / 10000), low, high);
}

double Fit(const THistogram& histogram) { return FitGamma(histogram, kFitFrom, kFitTo); }

// The identity comes first because the point map can leave an entry unwritten: with low and high
// both 255 it fills 0 to 254 only, and entry 255 keeps its value.
TColorMap StretchMap(int low, int high) {
  TColorMap map;
  IdentityMap(map);
  BlackWhitePointMap(map, low, high);
  return map;
}

// Stretch, then the fitted gamma, as one map over all bytes of an 8-bit plane.
void StretchAndFitGamma(TLinearBitmap& plane) {
  THistogram histogram;
  WholeHistogram(histogram, plane, kPlaneAll);
  int low, high;
  Clip(histogram, low, high);
  TColorMap map = StretchMap(low, high);
  // Moves the counts to their stretched levels, so the gamma is fitted to the stretched plane
  // before any pixel has changed.
  RemapHistogram(histogram, map);
  TColorMap gamma;
  GammaMap(gamma, Fit(histogram));
  ComposeMaps(map, gamma);
  ApplyMap(map, plane, kPlaneAll);
}

}  // namespace

void GammaSaturation(TLinearBitmap& picture, double saturation, double gammaR, double gammaG,
                     double gammaB) {
  if (!picture.Present || picture.PixelFormat != pf24bit)
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  const double eR = 1.0 / gammaR;
  const double eG = gammaG == 0 ? eR : 1.0 / gammaG;
  const double eB = gammaB == 0 ? eR : 1.0 / gammaB;
  double curveR[256], curveG[256], curveB[256];
  curveR[0] = curveG[0] = curveB[0] = 0;
  for (int v = 1; v < 256; ++v) {
    const double x = v / 255.0;
    curveR[v] = 255.0 * std::pow(x, eR);
    curveG[v] = 255.0 * std::pow(x, eG);
    curveB[v] = 255.0 * std::pow(x, eB);
  }
  // Scales the distance from the luminance: 0 gives grey, 1 changes nothing. For r 200, g 100, b
  // 50 the luminance is 125, and a saturation of 1.2 gives 215, 95 and 35.
  auto channel = [saturation](double value, double luminance) {
    return RoundToByte((value - luminance) * saturation + luminance);
  };
  const size_t pixels = static_cast<size_t>(picture.Width) * picture.Height;
  uint8_t* p = picture.Map.get();
  for (size_t i = 0; i < pixels; ++i, p += 3) {
    const double r = curveR[p[2]];
    const double g = curveG[p[1]];
    const double b = curveB[p[0]];
    const double luminance = (2 * r + 3 * g + b) / 6;
    p[2] = channel(r, luminance);
    p[1] = channel(g, luminance);
    p[0] = channel(b, luminance);
  }
}

void AutoColorCorrection(TLinearBitmap& picture, int mode) {
  if (!picture.Present) return;
  if (picture.PixelFormat == pf8bit) {
    StretchAndFitGamma(picture);
    return;
  }
  if (picture.PixelFormat != pf24bit) throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));

  THistogram histogram;
  int low, high;
  switch (mode) {
    case acSaturation: {
      WholeHistogram(histogram, picture, kPlaneAll);
      Clip(histogram, low, high);
      if (low != 0 || high != 255) {
        const TColorMap map = StretchMap(low, high);
        ApplyMap(map, picture, kPlaneAll);
        RemapHistogram(histogram, map);
      }
      const double g = Fit(histogram);
      // A gamma above 1 brightens and is paired with more saturation: g = 2 gives 2^0.25, about
      // 1.19. Below 1 the saturation stays as it is.
      const double s = g >= 1 ? std::pow(g, 0.5 / g) : 1.0;
      GammaSaturation(picture, s, g, 0, 0);
      break;
    }
    case acRGBPlanes: {
      for (int plane = kPlaneBlue; plane <= kPlaneRed; ++plane) {
        WholeHistogram(histogram, picture, plane);
        Clip(histogram, low, high);
        ApplyMap(StretchMap(low, high), picture, plane);
      }
      // Counted again because the loop above has changed the pixels; the gammas must fit the
      // stretched channels.
      WholeHistogram(histogram, picture, kPlaneRed);
      const double gR = Fit(histogram);
      WholeHistogram(histogram, picture, kPlaneGreen);
      const double gG = Fit(histogram);
      WholeHistogram(histogram, picture, kPlaneBlue);
      const double gB = Fit(histogram);
      const double g = (gR + gG + gB) / 3;
      // A stronger boost than in acSaturation: an average gamma of 2 gives 2^0.5, about 1.41.
      const double s = g >= 1 ? std::pow(g, 1 / g) : 1.0;
      GammaSaturation(picture, s, gR, gG, gB);
      break;
    }
    case acLuminance: {
      TPlanes planes;
      SplitPlanes(picture, planes, YCbCrMatrix);
      StretchAndFitGamma(*planes[0]);
      MergePlanes(planes, YCbCrInverse, picture);
      FreePlanes(planes);
      break;
    }
    default:
      break;
  }
}

}  // namespace tweenix
