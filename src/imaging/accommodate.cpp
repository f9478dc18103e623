/*
 * Does the arithmetic and drawing for fitting a second picture onto a reference picture. A typed
 * scale is parsed and applied with MakeScaledCopy, the offset and zoom are clamped, and
 * RenderAccommodateBlend shows the overlap; AccommodatePictures finally cuts both pictures to the
 * crop. One offset convention runs through all of it: reference position x lies over x + OffsetX
 * in the second picture. The zoom functions expect a value that ClampZoom has passed, since 0
 * would make several of them divide by zero.
 */
#include "imaging/accommodate.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "imaging/resize.h"

namespace tweenix {

namespace {

constexpr int kMaxZoom = 16;

// Out receives blue, green, red, the order of both palette entries and pixel bytes. A pf16bit
// sample gives its high byte three times.
void PixelColour(const TLinearBitmap& Picture, int X, int Y, int Out[3]) {
  const uint8_t* p = Picture.PixelPtr(X, Y);
  if (Picture.PixelFormat == pf8bit) {
    const TPaletteEntry& e = (*Picture.Palette)[*p];
    Out[0] = e[0];
    Out[1] = e[1];
    Out[2] = e[2];
  } else if (Picture.PixelFormat == pf16bit) {
    Out[0] = Out[1] = Out[2] = p[1];
  } else {
    Out[0] = p[0];
    Out[1] = p[1];
    Out[2] = p[2];
  }
}

}  // namespace

TCropRect WholePicture(const TLinearBitmap& Picture) {
  return {0, 0, Picture.Width - 1, Picture.Height - 1};
}

void OrderCropRect(TCropRect& Crop) {
  if (Crop.X1 > Crop.X2) std::swap(Crop.X1, Crop.X2);
  if (Crop.Y1 > Crop.Y2) std::swap(Crop.Y1, Crop.Y2);
}

void ClampToPicture(const TLinearBitmap& Picture, int& X, int& Y) {
  // The inner max keeps the upper bound from falling below 0 for an empty picture, as std::clamp
  // requires ordered bounds.
  X = std::clamp(X, 0, std::max(0, Picture.Width - 1));
  Y = std::clamp(Y, 0, std::max(0, Picture.Height - 1));
}

void ClampOffset(int& OffsetX, int& OffsetY, const TLinearBitmap& Bitmap1,
                 const TLinearBitmap& Bitmap2) {
  // With widths 100 and 50 the offset stays within -99 to 49. At -99 only the reference's last
  // column meets column 0 of the second picture.
  OffsetX = std::min(std::max(OffsetX, 1 - Bitmap1.Width), Bitmap2.Width - 1);
  OffsetY = std::min(std::max(OffsetY, 1 - Bitmap1.Height), Bitmap2.Height - 1);
}

int ScaledExtent(int Extent, double Scale) {
  // Halves go to the even neighbour under the default rounding mode: 5 at 50 percent is 2.5 and
  // gives 2.
  const double v = std::nearbyint(Extent * Scale / 100);
  // Far-out values stay far out without overflowing the conversion.
  if (!(v < 2147483647.0)) return 2147483647;
  if (!(v > -2147483647.0)) return -2147483647;
  return static_cast<int>(v);
}

bool ParseScaleText(const std::string& Text, int Width, int Height, double& Value) {
  std::string text = Text;
  const size_t comma = text.find(',');
  if (comma != std::string::npos) text[comma] = '.';
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  // std::from_chars does not accept a leading plus sign.
  if (*begin == '+') ++begin;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, v);
  // The whole text must be consumed, so "50%" and "1,234.5" are refused. The finite test is needed
  // because from_chars also reads "inf" and "nan".
  if (ec != std::errc() || ptr != end || !std::isfinite(v) || v <= 0) return false;
  if (ScaledExtent(Width, v) < 1 || ScaledExtent(Height, v) < 1) return false;
  Value = v;
  return true;
}

void MakeScaledCopy(const TLinearBitmap& Unscaled, double Scale, TLinearBitmap& Scaled) {
  if (Scale == 100) {
    Scaled.Assign(Unscaled);
    return;
  }
  InterpolateResizeTo(Unscaled, Scaled, ScaledExtent(Unscaled.Width, Scale),
                      ScaledExtent(Unscaled.Height, Scale));
}

void AccommodatePictures(TLinearBitmap& Bitmap1, TLinearBitmap& Bitmap2, int OffsetX,
                         int OffsetY, const TCropRect& Crop) {
  const int w = Crop.Width(), h = Crop.Height();
  // The corners may come in either order, as Width and Height allow for too.
  const int left = std::min(Crop.X1, Crop.X2), top = std::min(Crop.Y1, Crop.Y2);
  Bitmap1.ResizeCanvas(w, h, -left, -top, 0);
  // With left 10 and OffsetX -4 the shift is -6, so column 6 of Bitmap2, the one shown at
  // reference column 10, becomes column 0.
  Bitmap2.ResizeCanvas(w, h, -left - OffsetX, -top - OffsetY, 0);
}

int ClampZoom(int Zoom) {
  if (Zoom == 0 || Zoom == -1) return 1;
  return std::clamp(Zoom, -kMaxZoom, kMaxZoom);
}

int DisplayExtent(int Extent, int Zoom) {
  return Zoom >= 1 ? Extent * Zoom - 1 : Extent / -Zoom - 1;
}

int FitZoom(int ClientWidth, int ClientHeight, int PictureWidth, int PictureHeight) {
  if (ClientWidth > PictureWidth && ClientHeight > PictureHeight) return 1;
  const int cw = std::max(1, ClientWidth), ch = std::max(1, ClientHeight);
  // The larger whole ratio plus one always reduces enough: 1000 x 600 in 400 x 300 gives 2 and 2,
  // so zoom -3 and about 333 x 200. Only the limit in ClampZoom can leave a huge picture larger
  // than the area.
  const int z = std::max(PictureWidth / cw, PictureHeight / ch);
  return ClampZoom(-(z + 1));
}

int ScreenToPicture(int Screen, int Scroll, int Zoom) {
  // Floor division: a position left of the picture must not round to column 0.
  const int s = Screen + Scroll;
  // At zoom 4, -1 to -4 give -1 and -5 gives -2; plain division would turn -1 into 0.
  if (Zoom >= 1) return s >= 0 ? s / Zoom : -((-s + Zoom - 1) / Zoom);
  return s * -Zoom;
}

int PictureToScreen(int Picture, int Scroll, int Zoom) {
  // Reducing loses the remainder, so at zoom -3 picture column 31 goes to screen 10, which
  // ScreenToPicture maps back to 30.
  if (Zoom < 1) return Picture / -Zoom - Scroll;
  return Picture * Zoom - Scroll + Zoom / 2;
}

int ScrollMaximum(int DisplayExtent, int AreaExtent, int Zoom) {
  // A picture smaller than the area gives 0, so there is nothing to scroll.
  const int m = std::max(0, DisplayExtent - AreaExtent);
  return m + m % Zoom;
}

void RenderAccommodateBlend(const TLinearBitmap& Bitmap1, const TLinearBitmap& Bitmap2,
                            int OffsetX, int OffsetY, int Zoom, int ScrollX, int ScrollY,
                            TLinearBitmap& Buffer) {
  const int k = Zoom >= 1 ? Zoom : -Zoom;
  // Zoom 1 takes the multiplying branch with k = 1, which leaves coordinates unchanged.
  const bool magnified = Zoom >= 2;
  const bool sameIndexed = Bitmap1.PixelFormat == pf8bit && Bitmap2.PixelFormat == pf8bit;
  const bool same24 = Bitmap1.PixelFormat == pf24bit && Bitmap2.PixelFormat == pf24bit;
  const bool has2 = Bitmap2.Present;
  for (int sy = 0; sy < Buffer.Height; ++sy) {
    uint8_t* out = Buffer.ScanLine(sy);
    const int y = magnified ? (ScrollY + sy) / k : (ScrollY + sy) * k;
    const bool rowInside = Bitmap1.Present && y >= 0 && y < Bitmap1.Height;
    const int y2 = y + OffsetY;
    const bool row2 = has2 && y2 >= 0 && y2 < Bitmap2.Height;
    // Advancing out in the loop header keeps it in step when the background branch continues
    // early.
    for (int sx = 0; sx < Buffer.Width; ++sx, out += 3) {
      const int x = magnified ? (ScrollX + sx) / k : (ScrollX + sx) * k;
      if (!rowInside || x < 0 || x >= Bitmap1.Width) {
        // The dots follow buffer coordinates, not picture coordinates, so the pattern stays put
        // while the picture scrolls.
        const bool dot = (sx & 1) && (sy & 1);
        out[0] = dot ? 128 : 0;
        out[1] = 0;
        out[2] = 0;
        continue;
      }
      const int x2 = x + OffsetX;
      const bool covered = row2 && x2 >= 0 && x2 < Bitmap2.Width;
      if (covered && sameIndexed) {
        // The sum is formed as int and cannot overflow a byte: indices 200 and 101 give 150.
        const int index = (*Bitmap1.PixelPtr(x, y) + *Bitmap2.PixelPtr(x2, y2)) >> 1;
        const TPaletteEntry& e = (*Bitmap1.Palette)[index];
        out[0] = e[0];
        out[1] = e[1];
        out[2] = e[2];
      } else if (covered && same24) {
        const uint8_t* a = Bitmap1.PixelPtr(x, y);
        const uint8_t* b = Bitmap2.PixelPtr(x2, y2);
        for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((a[c] + b[c]) >> 1);
      } else {
        // Handles uncovered pixels, which show Bitmap1 alone, and pairs in other or differing
        // formats. Palette indices are turned into colours first, so a pf8bit picture can be
        // averaged with a pf24bit one.
        int a[3];
        PixelColour(Bitmap1, x, y, a);
        if (covered) {
          int b[3];
          PixelColour(Bitmap2, x2, y2, b);
          for (int c = 0; c < 3; ++c) a[c] = (a[c] + b[c]) >> 1;
        }
        for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(a[c]);
      }
    }
  }
}

}  // namespace tweenix
