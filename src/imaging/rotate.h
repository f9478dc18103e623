#pragma once

#include "foundation/linear_bitmap.h"

namespace tweenix {

// Exact flips and turns move whole pixels (1 byte for 8-bit, 3 for 24-bit pictures).
void FlipHorizontal(TLinearBitmap& Image);
void FlipVertical(TLinearBitmap& Image);
void Rotate180(TLinearBitmap& Image);
void RotateLeft90(TLinearBitmap& Image);   // counter-clockwise; width and height swap
void RotateRight90(TLinearBitmap& Image);  // clockwise
// Angle in radians, positive = counter-clockwise on the screen. Grey and 24-bit pictures
// are sampled on a doubled grid and averaged back; palette pictures copy indexes only.
void Rotate(TLinearBitmap& Image, TColor BackgroundColor, double Angle);
// The most frequent value per channel (ties: the lowest value), as a platform colour.
TColor DominantColor(const TLinearBitmap& Image);

// The last confirmed rotation in degrees, positive for "Left"; 90 at start.
extern double LastRotateAngle;

}  // namespace tweenix
