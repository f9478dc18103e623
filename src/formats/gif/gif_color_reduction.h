#pragma once

#include <vector>

#include "formats/gif/gif_color_map.h"
#include "foundation/linear_bitmap.h"

namespace tweenix {

// How a true-colour picture becomes at most 256 palette colours.
enum TColorReduction {
  rmNetscape,  // the 216-colour 6 x 6 x 6 palette
  rmQuantize,  // octree quantisation to 2^bits colours
  rmPalette,   // mapping to a given palette
};

enum TDitherMode {
  dmNearest,
  dmFloydSteinberg,
  dmBurkes,
};

// The picture reduced to an 8-bit bitmap: with rmQuantize the octree palette of 2^Bits
// entries, with rmPalette the given palette, with rmNetscape the 216 web colours. Pixels go
// through a TFastColorLookup on that palette and the dither engine, row by row from the
// top. Any pixel format is read as 24-bit rows. PaletteCount (when given) receives how many
// entries the palette really has; the bitmap's palette is padded with black to 256.
TLinearBitmap ReduceColors(const TLinearBitmap& Bitmap, TColorReduction Method, TDitherMode Dither,
                           int Bits, const TPalette* Palette, int* PaletteCount = nullptr);

// Palette conversions between TPalette (Blue, Green, Red) and GIF entries (RGB).
std::vector<TGIFColor> GIFColorsFromPalette(const TPalette& Palette, int Count);
void GIFColorsToPalette(const std::vector<TGIFColor>& Colors, TPalette& Palette);

}  // namespace tweenix
