#pragma once

#include <cstdint>

namespace tweenix {

// Rounds to the nearest integer, halves to the even neighbour, and clamps to 0..255.
// Adding and removing 1.5 * 2^52 leaves no fraction bits, so the FPU's round-to-nearest-even
// does the rounding; this is much cheaper per sample than a library call. Exact for
// |value| < 2^51, far beyond any sample arithmetic here.
inline uint8_t RoundToByte(double value) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  // Strict IEEE arithmetic (no -ffast-math) keeps the pair from being folded away.
  double rounded = (value + kShift) - kShift;
  rounded = rounded < 0 ? 0 : rounded;  // branch-free min/max on the FPU
  rounded = rounded > 255 ? 255 : rounded;
  return static_cast<uint8_t>(static_cast<int>(rounded));
}

}  // namespace tweenix
