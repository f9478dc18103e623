/*
 * Builds small pictures for the imaging tests and copies their pixels into vectors, which can be
 * compared with == and printed on failure. The 8-bit pictures get the grey palette, so a sample is
 * also its grey level.
 */
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "foundation/linear_bitmap.h"

namespace tweenix::test {

// An 8-bit grey picture from its samples, row after row.
inline TLinearBitmap Grey(int width, int height, const std::vector<int>& samples) {
  TLinearBitmap picture(width, height, pf8bit);
  *picture.Palette = GrayPal;
  // The flat index relies on 8-bit rows lying end to end; samples needs at least width * height
  // entries.
  for (int i = 0; i < width * height; ++i) picture.Map[i] = static_cast<uint8_t>(samples[i]);
  return picture;
}

inline TLinearBitmap FlatGrey(int width, int height, int value) {
  return Grey(width, height, std::vector<int>(static_cast<size_t>(width) * height, value));
}

// Random pixels of any format, reproducible by seed.
inline TLinearBitmap Noise(int width, int height, TPixelFormat format, unsigned seed = 7) {
  TLinearBitmap picture(width, height, format);
  if (format == pf8bit) *picture.Palette = GrayPal;
  // The standard fixes this generator's sequence, so a seed gives the same bytes on every
  // platform.
  std::mt19937 random(seed);
  for (int i = 0; i < picture.Size; ++i) picture.Map[i] = static_cast<uint8_t>(random() & 0xFF);
  return picture;
}

inline std::vector<uint8_t> Bytes(const TLinearBitmap& picture) {
  return {picture.Map.get(), picture.Map.get() + picture.Size};
}

inline std::vector<uint8_t> Row(const TLinearBitmap& picture, int y) {
  const uint8_t* row = picture.ScanLine(y);
  return {row, row + picture.BytesPerLine};
}

}  // namespace tweenix::test
