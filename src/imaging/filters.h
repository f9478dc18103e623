#pragma once

#include <array>

namespace tweenix {

class TLinearBitmap;

// Row by row, left to right, top row first.
using TKernel3x3 = std::array<int, 9>;

constexpr TKernel3x3 kSmoothKernel = {0, 1, 0, 1, 2, 1, 0, 1, 0};
constexpr int kSmoothDivisor = 6;
constexpr TKernel3x3 kSharpenKernel = {-1, -1, -1, -1, 16, -1, -1, -1, -1};
constexpr int kSharpenDivisor = 8;

// The filters work on 8-bit grey and 24-bit pictures, in place.
void Invert(TLinearBitmap& Picture);
void Smooth(TLinearBitmap& Picture);
void Sharpen(TLinearBitmap& Picture);
// Every channel; the outermost rows and columns keep their values.
void Convolve3x3(TLinearBitmap& Picture, const TKernel3x3& Kernel, int Divisor);
// Softens the 8-pixel block edges that JPEG compression leaves (steps of at most 16).
void RemoveBlockEdges(TLinearBitmap& Picture);
// Rows of one parity (odd rows when OddRows) become the average of their neighbours.
void DeInterlace(TLinearBitmap& Picture, bool OddRows);

}  // namespace tweenix
