/*
 * Counts how often each byte value occurs in a picture, a pixel block or a rectangle, and derives
 * levels and statistics from those counts. PlaneLayoutOfBlock decides which bytes belong to a
 * plane, and the block and whole-picture counters go through it, while the rectangle counter works
 * out its own stepping row by row. The adding functions accumulate into what is already there; the
 * computing ones clear first.
 */
#include "imaging/histogram.h"

#include <algorithm>
#include <cmath>

#include "foundation/linear_bitmap.h"

namespace tweenix {

TPlaneLayout PlaneLayoutOfBlock(size_t size, bool is24bit, int plane) {
  TPlaneLayout layout;
  if (is24bit && plane >= 0 && plane <= 2) {
    layout.offset = static_cast<size_t>(plane);
    layout.step = 3;
  }
  // Integer division drops a trailing partial pixel: a 24-bit block of 10 bytes has 3 samples of
  // plane 2, at bytes 2, 5 and 8.
  layout.count = size / layout.step;
  // Never step past the block, whatever its length.
  if (layout.count > 0 && layout.offset + (layout.count - 1) * layout.step >= size) --layout.count;
  return layout;
}

TPlaneLayout PlaneLayout(const TLinearBitmap& picture, int plane) {
  if (!picture.Present) return {};
  return PlaneLayoutOfBlock(static_cast<size_t>(picture.Size), picture.PixelFormat == pf24bit,
                            plane);
}

void ClearHistogram(THistogram& histogram) {
  histogram.Counts.fill(0);
  histogram.Total = 0;
}

void AddBlockToHistogram(THistogram& histogram, const uint8_t* block, size_t size, bool is24bit,
                         int plane) {
  const TPlaneLayout layout = PlaneLayoutOfBlock(size, is24bit, plane);
  histogram.Total += static_cast<uint32_t>(layout.count);
  const uint8_t* p = block + layout.offset;
  for (size_t k = 0; k < layout.count; ++k, p += layout.step) ++histogram.Counts[*p];
}

void AddToHistogram(THistogram& histogram, const TLinearBitmap& picture, int plane) {
  if (!picture.Present) return;
  AddBlockToHistogram(histogram, picture.Map.get(), static_cast<size_t>(picture.Size),
                      picture.PixelFormat == pf24bit, plane);
}

void ComputeHistogram(THistogram& histogram, const TLinearBitmap& picture, int plane) {
  ClearHistogram(histogram);
  AddToHistogram(histogram, picture, plane);
}

void RectHistogram(THistogram& histogram, const TLinearBitmap& picture, const THistogramRect& rect,
                   int plane) {
  ClearHistogram(histogram);
  if (!picture.Present) return;
  const int left = std::max(rect.Left, 0);
  const int top = std::max(rect.Top, 0);
  const int right = std::min(rect.Right, picture.Width - 1);
  const int bottom = std::min(rect.Bottom, picture.Height - 1);
  // A rectangle wholly outside the picture leaves the histogram empty, as cleared above.
  if (left > right || top > bottom) return;

  const size_t columns = static_cast<size_t>(right - left + 1);
  size_t offset;
  size_t step;
  size_t per_row;
  if (picture.PixelFormat == pf24bit && plane >= 0 && plane <= 2) {
    offset = static_cast<size_t>(left) * 3 + static_cast<size_t>(plane);
    step = 3;
    per_row = columns;
  } else if (picture.PixelFormat == pf24bit) {
    // With all planes wanted, each pixel gives three neighbouring samples, so the step is one byte
    // and the row is three times as long.
    offset = static_cast<size_t>(left) * 3;
    step = 1;
    per_row = columns * 3;
  } else {
    offset = static_cast<size_t>(left) * static_cast<size_t>(picture.PixelSize);
    step = 1;
    per_row = columns * static_cast<size_t>(picture.PixelSize);
  }
  for (int y = top; y <= bottom; ++y) {
    const uint8_t* p = picture.Map.get() + static_cast<size_t>(y) * picture.BytesPerLine + offset;
    for (size_t k = 0; k < per_row; ++k, p += step) ++histogram.Counts[*p];
  }
  // Total counts samples, not pixels: 2 columns by 3 rows of a 24-bit picture with every plane
  // give 6 * 3 = 18.
  histogram.Total = static_cast<uint32_t>(per_row * static_cast<size_t>(bottom - top + 1));
}

void RemapHistogram(THistogram& histogram, const std::array<uint8_t, 256>& map) {
  // The counts are copied first because a target level may still be waiting to be read as a
  // source. Levels mapped to the same target add up, and Total stays valid because samples only
  // move.
  const auto old = histogram.Counts;
  histogram.Counts.fill(0);
  for (int v = 0; v < 256; ++v) histogram.Counts[map[v]] += old[v];
}

uint32_t MaxCount(const THistogram& histogram) {
  return *std::max_element(histogram.Counts.begin(), histogram.Counts.end());
}

void HistogramStatistics(const THistogram& histogram, int& min, int& max, double& mean,
                         double& std_dev) {
  min = 255;
  max = 0;
  uint64_t s1 = 0;
  uint64_t s2 = 0;
  for (int v = 0; v < 256; ++v) {
    const uint64_t count = histogram.Counts[v];
    if (count == 0) continue;
    if (v > max) max = v;
    if (v < min) min = v;
    s1 += count * static_cast<uint64_t>(v);
    s2 += count * static_cast<uint64_t>(v) * static_cast<uint64_t>(v);
  }
  if (histogram.Total == 0) {
    // Nothing counted: no mean to speak of, and no division by zero.
    mean = 0;
    std_dev = 0;
    return;
  }
  mean = static_cast<double>(s1) / histogram.Total;
  const double variance = static_cast<double>(s2) / histogram.Total - mean * mean;
  // When nearly all samples share one level, rounding can make the variance slightly negative, and
  // the square root would then give NaN.
  std_dev = std::sqrt(std::max(variance, 0.0));
}

int UsedLevels(const THistogram& histogram) {
  return static_cast<int>(std::count_if(histogram.Counts.begin(), histogram.Counts.end(),
                                        [](uint32_t c) { return c != 0; }));
}

int MostFrequentLevel(const THistogram& histogram) {
  int best = 0;
  // The strict comparison keeps the lowest level on a tie, and an empty histogram gives 0.
  for (int v = 1; v < 256; ++v)
    if (histogram.Counts[v] > histogram.Counts[best]) best = v;
  return best;
}

void ClipLevels(const THistogram& histogram, int threshold, int& low, int& high) {
  // The sums are 64-bit because 32-bit counts added together can exceed an int. With 3 samples at
  // level 10, 5 at level 20 and a threshold of 4, the dark sum goes from 3 to 8 and low becomes
  // 20.
  const int64_t limit = threshold;
  low = 0;
  int64_t sum = 0;
  for (int v = 0; v <= 254; ++v) {
    sum += histogram.Counts[v];
    if (sum > limit) {
      low = v;
      break;
    }
  }
  high = 255;
  sum = 0;
  // Stopping at low + 1 keeps high above low. If the bright tail never exceeds the threshold, high
  // stays 255.
  for (int v = 255; v >= low + 1; --v) {
    sum += histogram.Counts[v];
    if (sum > limit) {
      high = v;
      break;
    }
  }
}

}  // namespace tweenix
