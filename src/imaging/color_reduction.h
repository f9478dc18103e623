#pragma once

#include "foundation/linear_bitmap.h"

namespace tweenix {

// Distinct colours of a pf24bit picture, used byte values of any other.
int CountColors(const TLinearBitmap& picture);
// One-dimensional error diffusion of one plane (0 Blue, 1 Green, 2 Red; 3 = all three of a
// pf24bit picture in turn, or every byte of another format) down to `levels` values.
void QuantizePlane(TLinearBitmap& picture, int levels, int plane);
// QuantizePlane of Blue, Green and Red with level counts that add up to `n`.
void QuantizeRGB(TLinearBitmap& picture, int n);
// Reduces the picture to at most `maxColors` colours and returns the colour count of the
// result. The result goes to `dest`, or replaces the picture when dest is null or the
// picture itself.
int ReduceColors(TLinearBitmap& picture, int maxColors, TLinearBitmap* dest = nullptr);
// Palette := the most frequent colours of a pf24bit picture, most frequent first; the rest
// black when fewer than 256 colours were found.
void FrequencyPalette(const TLinearBitmap& picture, TPalette& palette, int maxColors);
// The picture becomes pf8bit with the given palette (nearest colours). Without a palette a
// pf24bit picture uses its first 256 distinct colours. Raises ELinearBitmap "Unsupported
// pixel format" for pictures it cannot convert.
void ConvertToPalette(TLinearBitmap& picture, const TPalette* palette);

}  // namespace tweenix
