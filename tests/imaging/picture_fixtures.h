#pragma once

#include <vector>

#include "foundation/linear_bitmap.h"

namespace tweenix::fixtures {

struct Rgb {
  int r, g, b;
};

// A pf24bit picture from (Red, Green, Blue) colours in storage order.
inline TLinearBitmap Picture24(int width, int height, const std::vector<Rgb>& pixels) {
  TLinearBitmap picture(width, height, pf24bit);
  for (size_t i = 0; i < pixels.size(); ++i) {
    picture.Map[i * 3] = static_cast<uint8_t>(pixels[i].b);
    picture.Map[i * 3 + 1] = static_cast<uint8_t>(pixels[i].g);
    picture.Map[i * 3 + 2] = static_cast<uint8_t>(pixels[i].r);
  }
  return picture;
}

// The colour of pixel i (in storage order) of a pf24bit picture.
inline Rgb PixelAt(const TLinearBitmap& picture, size_t i) {
  return {picture.Map[i * 3 + 2], picture.Map[i * 3 + 1], picture.Map[i * 3]};
}

}  // namespace tweenix::fixtures
