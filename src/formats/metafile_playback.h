#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tweenix {

class TLinearBitmap;

// Screen resolution at which a metafile's physical size becomes pixels.
inline constexpr int MetafileDPI = 96;

// While the picture-size limit is not raised above its default, a metafile is drawn no
// larger than a screen needs: a frame longer than this on either side is drawn smaller,
// keeping its aspect.
inline constexpr int64_t MetafileMaxSide = 8192;

// Bytes per pixel while a metafile is played: the canvas, a clip mask and the picture.
inline constexpr int MetafileBytesPerPixel = 7;

// The picture size for a frame of Width x Height pixels at MetafileDPI: refused beyond the
// limit, then fitted into MetafileMaxSide and weighed against the limit by its memory.
void FitMetafileRaster(const std::string& What, int64_t& Width, int64_t& Height);

// Plays an enhanced metafile into a fresh pf24bit picture of its size filled with
// Background (0x00RRGGBB). Damaged data raises ELinearBitmap.
void PlayEnhancedMetafile(std::span<const uint8_t> Data, uint32_t Background,
                          TLinearBitmap& Bitmap);

// The same for an old-style metafile, with or without the placeable header.
void PlayWindowsMetafile(std::span<const uint8_t> Data, uint32_t Background, TLinearBitmap& Bitmap);

// Drawing work allowed for a canvas of this many pixels.
int64_t MetafileWorkBudget(int64_t Pixels);

}  // namespace tweenix
