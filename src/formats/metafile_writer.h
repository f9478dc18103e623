#pragma once

#include <cstdint>
#include <vector>

namespace tweenix {

class TLinearBitmap;

// A metafile that holds the whole picture as one bitmap drawing of its size in pixels (at
// the screen resolution the reader assumes); an 8-bit picture keeps its palette, as the
// bitmap's colour table and as the metafile's palette.
std::vector<uint8_t> WriteEnhancedMetafile(const TLinearBitmap& Bitmap);
// The old format with the placeable header; pictures wider or taller than 32767 pixels
// raise ELinearBitmap, the format's coordinates are 16-bit.
std::vector<uint8_t> WriteWindowsMetafile(const TLinearBitmap& Bitmap);

}  // namespace tweenix
