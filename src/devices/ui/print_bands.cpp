#include "devices/ui/print_bands.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cstring>

#include "foundation/texts.h"
#include "foundation/ui/bitmap_qt.h"

namespace tweenix {

void PaintInBands(const TLinearBitmap& Bitmap, QPainter& Painter, const QRect& Rect,
                  int64_t BandBytes) {
  if (Bitmap.PixelFormat == pfCustom) throw ELinearBitmap(LoadStr(sInvalidPixelFormat));
  if (!Bitmap.Present || Bitmap.Width < 1 || Bitmap.Height < 1) return;
  // What ToQImage and the printer's own conversion take per row, at most.
  const int64_t rowBytes = int64_t{4} * Bitmap.Width;
  if (rowBytes * Bitmap.Height <= BandBytes) {
    PaintToPainter(Bitmap, Painter, Rect, false);
    return;
  }
  const int rows = static_cast<int>(std::clamp<int64_t>(BandBytes / rowBytes, 1, Bitmap.Height));
  const double scale = static_cast<double>(Rect.height()) / Bitmap.Height;
  Painter.save();
  Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  TLinearBitmap band;
  for (int top = 0; top < Bitmap.Height; top += rows) {
    const int count = std::min(rows, Bitmap.Height - top);
    if (band.Height != count) band.New(Bitmap.Width, count, Bitmap.PixelFormat);
    if (Bitmap.Palette && band.Palette) *band.Palette = *Bitmap.Palette;
    for (int y = 0; y < count; ++y)
      std::memcpy(band.ScanLine(y), Bitmap.ScanLine(top + y),
                  static_cast<size_t>(std::min(band.BytesPerLine, Bitmap.BytesPerLine)));
    const QImage image = ToQImage(band);
    // Bands meet exactly: each starts where the one before ends.
    const QRectF target(Rect.x(), Rect.y() + top * scale, Rect.width(), count * scale);
    Painter.drawImage(target, image);
  }
  Painter.restore();
}

}  // namespace tweenix
