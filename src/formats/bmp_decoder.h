#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tweenix {

class TLinearBitmap;

// Windows bitmap decoding: 1, 4, 8, 16, 24 and 32 bits per pixel, RLE4 and RLE8, bit-field
// masks, the 12-byte core header and its OS/2 successors, top-down rows. The result
// follows the handler's format rules: up to 8 bits give pf8bit with the file's palette
// (missing entries black), 24 bits pf24bit, 16 and 32 bits pf24bit. Damaged or
// unsupported data raises ELinearBitmap naming the faulty value.

// A whole .bmp file ("BM" file header first).
void DecodeBMPFile(std::span<const uint8_t> Data, TLinearBitmap& Bitmap);

// A packed DIB: the info header, masks, colour table and pixels back to back.
void DecodeDIB(const uint8_t* Info, size_t Size, TLinearBitmap& Bitmap);

}  // namespace tweenix
