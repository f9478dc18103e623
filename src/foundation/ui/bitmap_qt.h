#pragma once

#include <QImage>
#include <QRect>

#include "foundation/linear_bitmap.h"

class QPainter;

namespace tweenix {

// A QImage that shares nothing with the bitmap: pf8bit becomes indexed with the palette,
// pf16bit 8-bit grey of the high bytes, pf24bit BGR, pf32bit RGB32. Null when not Present.
QImage ToQImage(const TLinearBitmap& Bitmap);

// Replaces the bitmap by the picture: indexed pictures (up to 256 colours, missing entries
// black) and grey pictures become pf8bit, opaque 32-bit ones pf32bit, all else pf24bit.
// A null image disposes the bitmap.
void AssignFromQImage(TLinearBitmap& Bitmap, const QImage& Image);

// Draws the whole picture stretched into Rect; HighQuality smooths, otherwise each target
// pixel takes one source pixel. Raises "Unsupported pixel format" for pfCustom.
void PaintToPainter(const TLinearBitmap& Bitmap, QPainter& Painter, const QRect& Rect,
                    bool HighQuality);

// Puts the picture on the clipboard as an image and as a packed device-independent bitmap
// ("image/bmp"); nothing happens when it is empty. pf16bit and pf32bit go as 24-bit.
void CopyToClipboard(const TLinearBitmap& Bitmap);

// Reads a picture from the clipboard: our DIB, Qt's image or an encoded picture another
// program offers (image/png and the like). 32-bit pictures become pf24bit. False when it
// holds none that can be read.
bool PasteFromClipboard(TLinearBitmap& Bitmap);

}  // namespace tweenix
