#pragma once

#include <cstdint>

#include "foundation/linear_bitmap.h"

class QPainter;
class QRect;

namespace tweenix {

// Pictures whose Qt image would take more than this are printed in bands.
inline constexpr int64_t PrintBandBytes = int64_t{32} << 20;

// Paints Bitmap stretched into Rect as PaintToPainter does. A picture whose Qt image
// would take more than BandBytes goes a band of rows at a time, each of at most BandBytes,
// so that printing a huge picture needs the picture and one band, not several copies of
// the whole (a PDF holds each band as an image of its own, edge to edge).
void PaintInBands(const TLinearBitmap& Bitmap, QPainter& Painter, const QRect& Rect,
                  int64_t BandBytes = PrintBandBytes);

}  // namespace tweenix
