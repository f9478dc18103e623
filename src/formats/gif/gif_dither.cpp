/*
 * Picks a palette index for each pixel of a row and, in the diffusing engines, hands the colour
 * error on to pixels not yet visited. Callers alternate DitherRow and NextLine: the first fills
 * the error rows, the second shifts them down and reverses the scan. The two named engines differ
 * only in their kernel.
 */
#include "formats/gif/gif_dither.h"

#include <algorithm>
#include <utility>

namespace tweenix {

namespace {

uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

TDitherEngine::TDitherEngine(int Width, TColorLookup& Lookup) : width_(Width), lookup_(Lookup) {}

void TDitherEngine::DitherRow(const uint8_t* Row, uint8_t* Indices) {
  TGIFColor chosen;
  for (int x = 0; x < width_; ++x) {
    const uint8_t* p = Row + 3 * x;
    Indices[x] = static_cast<uint8_t>(lookup_.Lookup(p[2], p[1], p[0], chosen));
  }
}

void TDitherEngine::NextLine() { direction_ = -direction_; }

TErrorDiffusionDitherer::TErrorDiffusionDitherer(int Width, TColorLookup& Lookup, const TKernel& Kernel)
    : TDitherEngine(Width, Lookup), kernel_(Kernel) {
  for (int c = 0; c < 3; ++c) {
    // The spare entries take the weights that fall beyond the row ends; they are never read, so
    // that share of the error is lost.
    current_[c].assign(static_cast<size_t>(Width) + 2 * Kernel.Spare, 0);
    next_[c].assign(static_cast<size_t>(Width) + 2 * Kernel.Spare, 0);
  }
}

void TErrorDiffusionDitherer::DitherRow(const uint8_t* Row, uint8_t* Indices) {
  const int d = direction_;
  const int half = kernel_.Divisor / 2;
  int x = d > 0 ? 0 : width_ - 1;
  TGIFColor chosen;
  for (int n = 0; n < width_; ++n, x += d) {
    const uint8_t* p = Row + 3 * x;
    const int e = x + kernel_.Spare;  // position in the error rows
    int v[3];
    // With divisor 16 and an accumulated error of 70 the pixel gains (70 + 8) / 16 = 4.
    for (int c = 0; c < 3; ++c) v[c] = Clamp255(p[c] + (current_[c][e] + half) / kernel_.Divisor);
    Indices[x] = static_cast<uint8_t>(lookup_.Lookup(v[2], v[1], v[0], chosen));
    // Measured from the clamped value, so what the clamp cut off is not passed on.
    const int err[3] = {v[0] - chosen.Blue, v[1] - chosen.Green, v[2] - chosen.Red};
    for (int c = 0; c < 3; ++c) {
      const int q = err[c];
      if (q == 0) continue;
      int* cur = current_[c].data() + e;
      int* below = next_[c].data() + e;
      cur[d] += kernel_.Ahead[0] * q;
      if (kernel_.Ahead[1]) cur[2 * d] += kernel_.Ahead[1] * q;
      // The row below is weighted relative to the scan direction.
      for (int k = -2; k <= 2; ++k)
        if (kernel_.Below[k + 2]) below[k * d] += kernel_.Below[k + 2] * q;
    }
  }
}

void TErrorDiffusionDitherer::NextLine() {
  for (int c = 0; c < 3; ++c) {
    // The errors gathered for the row below become current, and the used row is zeroed to gather
    // afresh.
    std::swap(current_[c], next_[c]);
    std::fill(next_[c].begin(), next_[c].end(), 0);
  }
  TDitherEngine::NextLine();
}

// The weights sum to the divisor, so the whole error is handed on: 7 + 3 + 5 + 1 = 16.
TFloydSteinbergDitherer::TFloydSteinbergDitherer(int Width, TColorLookup& Lookup)
    : TErrorDiffusionDitherer(Width, Lookup, {16, 1, {7, 0}, {0, 3, 5, 1, 0}}) {}

TBurkesDitherer::TBurkesDitherer(int Width, TColorLookup& Lookup)
    : TErrorDiffusionDitherer(Width, Lookup, {32, 2, {8, 4}, {2, 4, 8, 4, 2}}) {}

}  // namespace tweenix
