#pragma once

#include <cstdint>
#include <span>

namespace tweenix {

class TLinearBitmap;

// Screen resolution at which a metafile's physical size becomes pixels.
inline constexpr int MetafileDPI = 96;

// Plays an enhanced metafile into a fresh pf24bit picture of its size filled with
// Background (0x00RRGGBB). Damaged data raises ELinearBitmap.
void PlayEnhancedMetafile(std::span<const uint8_t> Data, uint32_t Background,
                          TLinearBitmap& Bitmap);

// The same for an old-style metafile, with or without the placeable header.
void PlayWindowsMetafile(std::span<const uint8_t> Data, uint32_t Background, TLinearBitmap& Bitmap);

// Drawing work allowed for a canvas of this many pixels.
int64_t MetafileWorkBudget(int64_t Pixels);

}  // namespace tweenix
