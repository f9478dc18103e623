#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tweenix {

class TLinearBitmap;

// Plane numbers shared by the histogram and colour map routines: 0 Blue, 1 Green, 2 Red
// (pf24bit only), 3 every byte of the pixel data.
constexpr int kPlaneBlue = 0;
constexpr int kPlaneGreen = 1;
constexpr int kPlaneRed = 2;
constexpr int kPlaneAll = 3;

struct THistogram {
  std::array<uint32_t, 256> Counts{};
  uint32_t Total = 0;
};

// Inclusive rectangle, as RectHistogram takes it.
struct THistogramRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// The samples of one plane inside a packed pixel block: every `step`-th byte from `offset`.
struct TPlaneLayout {
  size_t offset = 0;
  size_t step = 1;
  size_t count = 0;
};

// Planes 0..2 step through the three channels of a pf24bit picture; everything else is
// every byte. Works on pixel blocks of `size` bytes laid out like `picture`.
TPlaneLayout PlaneLayout(const TLinearBitmap& picture, int plane);
TPlaneLayout PlaneLayoutOfBlock(size_t size, bool is24bit, int plane);

void ClearHistogram(THistogram& histogram);
void AddToHistogram(THistogram& histogram, const TLinearBitmap& picture, int plane);
void ComputeHistogram(THistogram& histogram, const TLinearBitmap& picture, int plane);
// Counts the samples of a plane inside a block laid out as PlaneLayoutOfBlock says.
void AddBlockToHistogram(THistogram& histogram, const uint8_t* block, size_t size, bool is24bit,
                         int plane);
// Histogram of an inclusive rectangle of a pf8bit or pf24bit picture. The rectangle is
// clipped to the picture so that a caller's slip cannot read outside the pixels.
void RectHistogram(THistogram& histogram, const TLinearBitmap& picture, const THistogramRect& rect,
                   int plane);
// The histogram the picture would have after `map` (256 bytes) is applied.
void RemapHistogram(THistogram& histogram, const std::array<uint8_t, 256>& map);

uint32_t MaxCount(const THistogram& histogram);
// Min/Max of the occupied levels (255/0 when empty), Mean and StdDev; needs Total > 0.
void HistogramStatistics(const THistogram& histogram, int& min, int& max, double& mean,
                         double& std_dev);
int UsedLevels(const THistogram& histogram);
int MostFrequentLevel(const THistogram& histogram);
// The levels where the dark and the bright tail each exceed `threshold` samples.
void ClipLevels(const THistogram& histogram, int threshold, int& low, int& high);

}  // namespace tweenix
