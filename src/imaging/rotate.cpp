/*
 * Flips and turns pictures in place and finds their most frequent colour. Rotate reduces its angle
 * to one turn and hands near multiples of 90 degrees to the exact pixel-moving functions. For
 * other angles it walks over a background-filled target and looks up the source pixel for each
 * position, so the result has no holes. Turned results are built in a second picture, and the
 * source stays readable until the last step replaces it.
 */
#include "imaging/rotate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/texts.h"
#include "imaging/histogram.h"
#include "imaging/resize.h"

namespace tweenix {

double LastRotateAngle = 90.0;

namespace {

int MovedPixelSize(const TLinearBitmap& Image) {
  if (Image.PixelFormat == pf8bit) return 1;
  if (Image.PixelFormat == pf24bit) return 3;
  throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
}

// Quarter turn: source (x, y) goes to ToX(x, y), ToY(x, y) of a Height x Width picture.
template <typename Place>
void QuarterTurn(TLinearBitmap& Image, Place place) {
  // An absent picture is left alone, but a present one of another format raises an error before
  // anything is allocated.
  if (!Image.Present) return;
  const int ps = MovedPixelSize(Image);
  TLinearBitmap turned(Image.Height, Image.Width, Image.PixelFormat);
  // The bytes moved are palette indexes, so they need the same palette to keep their colours.
  if (Image.PixelFormat == pf8bit) *turned.Palette = *Image.Palette;
  for (int y = 0; y < Image.Height; ++y) {
    const uint8_t* s = Image.ScanLine(y);
    for (int x = 0; x < Image.Width; ++x, s += ps) {
      const auto [dx, dy] = place(x, y);
      std::memcpy(turned.PixelPtr(dx, dy), s, ps);
    }
  }
  Image.TakeOver(turned);
}

// The tolerance is absolute: 1e-4 radians is about 0.0057 degrees, so 90.005 degrees still counts
// as a quarter turn.
bool Near(double a, double b) { return std::fabs(a - b) < 1e-4; }

int RoundInt(double v) { return static_cast<int>(std::nearbyint(v)); }

// Round to nearest, ties to even, for |v| < 2^31 without a library call: adding 1.5 * 2^52
// leaves the rounded integer in the low bits of the sum.
inline int32_t FastRound(double v) {
  // The factor 1.5 keeps the sum between 2^52 and 2^53 for negative v too, so the low 32 bits are
  // the two's complement result.
  const double shifted = v + 6755399441055744.0;
  int64_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  return static_cast<int32_t>(bits);
}

}  // namespace

void FlipHorizontal(TLinearBitmap& Image) {
  if (!Image.Present) return;
  if (Image.PixelFormat != pf8bit && Image.PixelFormat != pf24bit) return;
  const int ps = Image.PixelSize;
  // The two columns move inwards until they meet; the middle column of an odd width stays where it
  // is.
  for (int y = 0; y < Image.Height; ++y)
    for (int k = 0, r = Image.Width - 1; k < r; ++k, --r)
      std::swap_ranges(Image.PixelPtr(k, y), Image.PixelPtr(k, y) + ps, Image.PixelPtr(r, y));
}

void FlipVertical(TLinearBitmap& Image) {
  if (!Image.Present) return;
  for (int y = 0, r = Image.Height - 1; y < r; ++y, --r)
    std::swap_ranges(Image.ScanLine(y), Image.ScanLine(y) + Image.BytesPerLine, Image.ScanLine(r));
}

void Rotate180(TLinearBitmap& Image) {
  FlipVertical(Image);
  FlipHorizontal(Image);
}

void RotateLeft90(TLinearBitmap& Image) {
  // Taken before the turn swaps the sizes. With width 3, the top right pixel (2, 0) goes to (0, 0)
  // and the top left one to (0, 2).
  const int w = Image.Width;
  QuarterTurn(Image, [w](int x, int y) { return std::pair{y, w - 1 - x}; });
}

void RotateRight90(TLinearBitmap& Image) {
  const int h = Image.Height;
  QuarterTurn(Image, [h](int x, int y) { return std::pair{h - 1 - y, x}; });
}

void Rotate(TLinearBitmap& Image, TColor BackgroundColor, double Angle) {
  if (!Image.Present) return;
  const double twoPi = 2 * M_PI;
  // Whole turns are dropped and a negative rest is lifted by one turn: -pi/2 becomes 3*pi/2 and
  // ends in RotateRight90.
  const double k = std::trunc(Angle / twoPi);
  Angle -= 2 * k * M_PI;
  if (Angle < 0) Angle += twoPi;
  if (Near(Angle, M_PI)) return Rotate180(Image);
  if (Near(Angle, 3 * M_PI / 2)) return RotateRight90(Image);
  if (Near(Angle, M_PI / 2)) return RotateLeft90(Image);
  // Both ends are tested because a tiny negative angle has just been lifted to nearly a full turn.
  if (std::fabs(Angle) <= 1e-4 || std::fabs(Angle - twoPi) <= 1e-4) return;

  const int ps = MovedPixelSize(Image);
  // Averaging palette indexes would give unrelated colours, so colour palette pictures stay on the
  // single grid.
  const int z = (Image.PixelFormat == pf24bit || Image.IsGrayScale()) ? 2 : 1;
  const double c = std::cos(Angle), s = std::sin(Angle);
  const double cx = (Image.Width - 1) / 2.0, cy = (Image.Height - 1) / 2.0;
  int tempWidth = 0, tempHeight = 0;
  // The largest corner distance from the centre, doubled, is the target size on the z-fold grid. A
  // 101 x 101 palette picture at 45 degrees has a corner at 70.71, which gives 141.
  for (int corner = 0; corner < 4; ++corner) {
    const double x = (corner & 1) ? Image.Width - 1 : 0;
    const double y = (corner & 2) ? Image.Height - 1 : 0;
    const int X = RoundInt(((x - cx) * c - (y - cy) * s) * z * 2);
    const int Y = RoundInt(((x - cx) * s + (y - cy) * c) * z * 2);
    tempWidth = std::max(tempWidth, std::abs(X));
    tempHeight = std::max(tempHeight, std::abs(Y));
  }
  TLinearBitmap temp(tempWidth, tempHeight, Image.PixelFormat);
  if (Image.PixelFormat == pf8bit) *temp.Palette = *Image.Palette;
  temp.Clear(BackgroundColor);

  const double cz = c / z, sz = s / z;
  const int halfW = Image.Width / 2, halfH = Image.Height / 2;
  // The column products are the same for every row: compute them once.
  std::vector<double> ucz(tempWidth), usz(tempWidth);
  for (int x = 0; x < tempWidth; ++x) {
    // Coordinates are doubled so that half pixels stay whole numbers; adding z offsets the sample
    // point, and dividing by z in cz and sz returns to source scale.
    const double u = 2.0 * (x - tempWidth / 2) + z;
    ucz[x] = u * cz;
    usz[x] = u * sz;
  }
  for (int y = 0; y < tempHeight; ++y) {
    const double v = 2.0 * (y - tempHeight / 2) + z;
    const double vsz = v * sz, vcz = v * cz;
    uint8_t* d = temp.ScanLine(y);
    for (int x = 0; x < tempWidth; ++x, d += ps) {
      const int X = FastRound(ucz[x] - vsz);
      const int Y = FastRound(usz[x] + vcz);
      // X = 0 gives -1 / 2 = 0 and so column halfW; rounding down would pick the column to its
      // left.
      const int sx = (X - 1) / 2 + halfW;  // C++ division truncates toward zero
      const int sy = (Y - 1) / 2 + halfH;
      // A negative index becomes a huge unsigned one, so a single comparison covers both edges.
      // Skipped pixels keep the background.
      if (static_cast<unsigned>(sx) >= static_cast<unsigned>(Image.Width) ||
          static_cast<unsigned>(sy) >= static_cast<unsigned>(Image.Height))
        continue;
      const uint8_t* p = Image.PixelPtr(sx, sy);
      d[0] = p[0];
      if (ps == 3) {
        d[1] = p[1];
        d[2] = p[2];
      }
    }
  }
  if (z == 2) {
    HalfSize(temp, &Image);
  } else {
    Image.TakeOver(temp);
  }
}

TColor DominantColor(const TLinearBitmap& Image) {
  THistogram histogram;
  auto mostFrequent = [&](int plane) {
    ComputeHistogram(histogram, Image, plane);
    return static_cast<TColor>(MostFrequentLevel(histogram));
  };
  // For palette pictures the most frequent index is looked up, so two entries of equal colour
  // count separately.
  if (Image.PixelFormat == pf8bit) {
    const int i = static_cast<int>(mostFrequent(kPlaneAll));
    if (Image.IsGrayScale()) return static_cast<TColor>(i | i << 8 | i << 16);
    const TPaletteEntry& e = (*Image.Palette)[i];
    return static_cast<TColor>(e[2] | e[1] << 8 | e[0] << 16);
  }
  if (Image.PixelFormat == pf24bit) {
    // Channels are counted independently, so the result may occur in no pixel: (1,5,9), (1,6,8)
    // and (2,5,8) give (1,5,8).
    const TColor blue = mostFrequent(0), green = mostFrequent(1), red = mostFrequent(2);
    return red | green << 8 | blue << 16;
  }
  throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
}

}  // namespace tweenix
