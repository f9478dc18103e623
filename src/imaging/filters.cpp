/*
 * Filters that work directly on the bytes of a picture. Convolve3x3 and RemoveBlockEdges read the
 * old pixel block and write to a copy, which then becomes the picture, so that no result feeds
 * into its neighbour. Invert and DeInterlace change the block itself. A picture that is not
 * Present is left alone.
 */
#include "imaging/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/linear_bitmap.h"

namespace tweenix {

namespace {

int Channels(const TLinearBitmap& Picture) { return Picture.PixelFormat == pf24bit ? 3 : 1; }

// A copy of the pixel block laid out as the picture's Map (Size + 1 bytes).
std::unique_ptr<uint8_t[]> CopyOfMap(const TLinearBitmap& Picture) {
  auto copy = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Picture.Size) + 1);
  std::memcpy(copy.get(), Picture.Map.get(), static_cast<size_t>(Picture.Size) + 1);
  return copy;
}

}  // namespace

void Invert(TLinearBitmap& Picture) {
  if (!Picture.Present) return;
  uint8_t* p = Picture.Map.get();
  for (int32_t i = 0; i < Picture.Size; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
}

void Smooth(TLinearBitmap& Picture) { Convolve3x3(Picture, kSmoothKernel, kSmoothDivisor); }

void Sharpen(TLinearBitmap& Picture) { Convolve3x3(Picture, kSharpenKernel, kSharpenDivisor); }

void Convolve3x3(TLinearBitmap& Picture, const TKernel3x3& Kernel, int Divisor) {
  if (!Picture.Present) return;
  Picture.PackScanLines();
  // PackScanLines has run first because the writes below place row y at y * BytesPerLine. Starting
  // from a copy keeps the outermost rows and columns, which the loops skip for lack of neighbours.
  auto result = CopyOfMap(Picture);
  const int c = Channels(Picture);
  const int bpl = Picture.BytesPerLine;
  const double scale = 1.0 / Divisor;
  for (int y = 1; y + 1 < Picture.Height; ++y) {
    const uint8_t* above = Picture.ScanLine(y - 1);
    const uint8_t* row = Picture.ScanLine(y);
    const uint8_t* below = Picture.ScanLine(y + 1);
    uint8_t* out = result.get() + static_cast<size_t>(y) * bpl;
    // i counts bytes, so i - c and i + c are the same channel of the neighbouring pixels.
    for (int i = c; i < (Picture.Width - 1) * c; ++i) {
      const int sum = Kernel[0] * above[i - c] + Kernel[1] * above[i] + Kernel[2] * above[i + c] +
                      Kernel[3] * row[i - c] + Kernel[4] * row[i] + Kernel[5] * row[i + c] +
                      Kernel[6] * below[i - c] + Kernel[7] * below[i] + Kernel[8] * below[i + c];
      // Clamped before the cast, so a result of -30 gives 0 instead of wrapping.
      out[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(sum * scale), 0.0, 255.0));
    }
  }
  Picture.Map = std::move(result);
}

void RemoveBlockEdges(TLinearBitmap& Picture) {
  if (!Picture.Present) return;
  Picture.PackScanLines();
  auto result = CopyOfMap(Picture);
  const int c = Channels(Picture);
  const int bpl = Picture.BytesPerLine;
  auto smooth = [&](int a, int b, uint8_t& out) {
    // Small differences count as block seams, larger ones as real detail: 100 and 110 give 105,
    // while 100 and 130 stay.
    if (std::abs(a - b) <= 16) out = static_cast<uint8_t>((a + b) / 2);
  };
  for (int y = 0; y < Picture.Height; ++y) {
    const uint8_t* s = Picture.ScanLine(y);
    uint8_t* out = result.get() + static_cast<size_t>(y) * bpl;
    for (int x = 8; x < Picture.Width; x += 8)
      for (int k = 0; k < c; ++k) smooth(s[(x - 1) * c + k], s[x * c + k], out[x * c + k]);
  }
  for (int y = 8; y < Picture.Height; y += 8) {
    const uint8_t* above = Picture.ScanLine(y - 1);
    const uint8_t* s = Picture.ScanLine(y);
    uint8_t* out = result.get() + static_cast<size_t>(y) * bpl;
    // Reads the old block again, so where a row seam crosses a column seam, an average made here
    // replaces the one from the first pass.
    for (int i = 0; i < Picture.Width * c; ++i) smooth(above[i], s[i], out[i]);
  }
  Picture.Map = std::move(result);
}

void DeInterlace(TLinearBitmap& Picture, bool OddRows) {
  if (!Picture.Present || Picture.Height < 2) return;
  const int h = Picture.Height;
  const size_t n = static_cast<size_t>(Picture.BytesPerLine);
  // The rows replaced and the rows read have opposite parity, so working in place never reads a
  // changed row.
  for (int y = OddRows ? 1 : 0; y < h; y += 2) {
    uint8_t* row = Picture.ScanLine(y);
    if (y == 0) {
      std::memcpy(row, Picture.ScanLine(1), n);
    } else if (y == h - 1) {
      std::memcpy(row, Picture.ScanLine(h - 2), n);
    } else {
      const uint8_t* above = Picture.ScanLine(y - 1);
      const uint8_t* below = Picture.ScanLine(y + 1);
      // Adding 1 rounds halves up: 10 and 13 give 12.
      for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>((above[i] + below[i] + 1) / 2);
    }
  }
}

}  // namespace tweenix
