#pragma once

#include <cstdint>

namespace tweenix {

class TLinearBitmap;

// Edge-preserving smoothing of one 8-bit plane: Source is a copy of Plane's pixels, the
// results go into Plane. Size is 3, 5 or 7; a larger Strength smooths more. Pixels within
// Size div 2 of the border are left alone.
void AdaptiveSmoothPlane(const uint8_t* Source, TLinearBitmap& Plane, int Strength, int Size);
// Noise reduction: the luminance of a 24-bit picture, or an 8-bit grey picture itself;
// with DoubleSize the work is done on a doubled plane, reduced and sharpened afterwards.
void AdaptiveSmooth(TLinearBitmap& Picture, int Strength, int Size, bool DoubleSize);

// The noise reduction dialog's settings, remembered for this run of the program.
extern int LastStrength;
extern int LastSizeIndex;
extern bool LastDoubleSize;

}  // namespace tweenix
