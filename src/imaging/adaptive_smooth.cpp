/*
 * Reduces noise by replacing each inner pixel with a weighted mean of its Size by Size window,
 * where the local gradient decides which neighbours count. AdaptiveSmooth picks the plane,
 * optionally doubles it, hands a pixel copy to AdaptiveSmoothPlane, then halves, sharpens and
 * merges back.
 */
#include "imaging/adaptive_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "foundation/progress.h"
#include "foundation/texts.h"
#include "imaging/color_space.h"
#include "imaging/filters.h"
#include "imaging/resize.h"

namespace tweenix {

int LastStrength = 20;
int LastSizeIndex = 0;
bool LastDoubleSize = false;

void AdaptiveSmoothPlane(const uint8_t* Source, TLinearBitmap& Plane, int Strength, int Size) {
  if (Size != 3 && Size != 5 && Size != 7) throw ELinearBitmap(LoadStr(sIndexOutOfRange));
  const int h = Size / 2;
  // Half the sum of |j| over the window (3, 15 or 42), so a clean vertical step of 100 levels
  // through the centre gives a gradient of about 100 at any Size.
  const int D = Size * h * (h + 1) / 2;
  const double invD = 1.0 / D;
  const int w = Plane.Width, height = Plane.Height, bpl = Plane.BytesPerLine;
  for (int y = 0; y < height; ++y) {
    ShowProgress(y * 100 / height);
    if (y < h || y > height - 1 - h) continue;
    for (int x = h; x <= w - 1 - h; ++x) {
      int gh = 0, gv = 0;
      for (int i = -h; i <= h; ++i) {
        const uint8_t* s = Source + static_cast<size_t>(y + i) * bpl + x;
        for (int j = -h; j <= h; ++j) gh += j * s[j], gv += i * s[j];
      }
      const int agh = static_cast<int>(std::nearbyint(std::fabs(gh * invD)));
      const int agv = static_cast<int>(std::nearbyint(std::fabs(gv * invD)));
      int32_t num = 0, den = 0;
      for (int i = -h; i <= h; ++i) {
        const uint8_t* s = Source + static_cast<size_t>(y + i) * bpl + x;
        for (int j = -h; j <= h; ++j) {
          // With Strength 20, agh 15 and agv 0, neighbours one column away weigh 5, those two away
          // drop out, and those straight above or below keep 20.
          const int weight = Strength - std::abs(i) * agv - std::abs(j) * agh;
          if (weight > 0) num += weight * s[j], den += weight;
        }
      }
      // The centre pixel weighs Strength, so den is above zero for any positive Strength.
      Plane.ScanLine(y)[x] = static_cast<uint8_t>(num / den);
    }
  }
}

void AdaptiveSmooth(TLinearBitmap& Picture, int Strength, int Size, bool DoubleSize) {
  if (!Picture.Present) return;
  if (Strength < 1) throw Exception(LoadStr(sInvalidFilterStrength));
  TPlanes planes;
  const bool colour = Picture.PixelFormat == pf24bit;
  if (colour) SplitPlanes(Picture, planes, YCbCrMatrix);
  TLinearBitmap& plane = colour ? *planes[0] : Picture;
  if (DoubleSize) tweenix::DoubleSize(plane);
  plane.PackScanLines();
  {
    const std::vector<uint8_t> copy(plane.Map.get(), plane.Map.get() + plane.Size);
    AdaptiveSmoothPlane(copy.data(), plane, Strength, Size);
  }
  if (DoubleSize) {
    HalfSizeSample(plane);
    // The eight neighbours sum to -20, so centre - 20 is the kernel's sum: Strength 20 gives 110
    // and 90.
    const int centre = std::max(40, 130 - Strength);
    Convolve3x3(plane, {-2, -3, -2, -3, centre, -3, -2, -3, -2}, centre - 20);
  }
  if (colour) MergePlanes(planes, YCbCrInverse, Picture);
  ShowProgress(100);
}

}  // namespace tweenix
