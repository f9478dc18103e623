/*
 * Counts colours, lowers their number by error diffusion, and turns pictures into palette form.
 * ReduceColors searches for a total level count: it quantizes a fresh copy through QuantizeRGB,
 * counts the result with CountColors and narrows the range. FrequencyPalette and ConvertToPalette
 * instead collect colours in hash maps keyed by the packed value from ColorAt. Pixels are walked
 * as one run of Width * Height * 3 bytes, without any row padding.
 */
#include "imaging/color_reduction.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "foundation/texts.h"
#include "imaging/histogram.h"
#include "imaging/sample_rounding.h"

namespace tweenix {

namespace {

// Packs blue into the low byte, so the bytes 1, 2, 3 become 0x030201. EntryOf undoes this, and the
// two must keep the same order.
uint32_t ColorAt(const uint8_t* pixel) {
  return static_cast<uint32_t>(pixel[0]) | static_cast<uint32_t>(pixel[1]) << 8 |
         static_cast<uint32_t>(pixel[2]) << 16;
}

// Blue, Green, Red as stored in a pf24bit pixel or a palette entry.
TPaletteEntry EntryOf(uint32_t color) {
  return {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
          static_cast<uint8_t>(color >> 16)};
}

// Compares squared distances, which gives the same order as true distances without a root. The
// strict comparison keeps the lowest index on a tie, and an exact match ends the search.
int NearestEntry(const TPalette& palette, int blue, int green, int red) {
  int best = 0;
  int64_t best_distance = INT64_MAX;
  for (int i = 0; i < 256; ++i) {
    const int db = palette[i][0] - blue;
    const int dg = palette[i][1] - green;
    const int dr = palette[i][2] - red;
    const int64_t distance = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
      if (distance == 0) break;
    }
  }
  return best;
}

// Carries the rounding error from sample to sample along the whole plane, not restarting at row
// ends. Needs at least 2 levels, or q is 0 and o divides by it. With 2 levels a = 128, q = 1, o =
// 255 and k = 128 / 255, so a run of samples of 100 adds about 50.2 each time: the accumulator
// reads 50.2, 100.4, 150.6 and the output is 0, 0, 255.
void QuantizeSamples(uint8_t* data, size_t offset, size_t step, size_t count, int levels) {
  const double a = 256.0 / levels;
  const double f = levels / 256.0;
  const double q = std::trunc(255.0 * f);
  const double o = 255.0 / q;
  const double k = a / o;
  double accumulator = 0.0;
  uint8_t* p = data + offset;
  for (size_t i = 0; i < count; ++i, p += step) {
    const double t = *p * k;
    const double scaled = accumulator * f;
    // The fraction of the scaled accumulator is the part not yet output; multiplied by a it
    // returns to sample units and joins the next sample.
    accumulator = (scaled - std::trunc(scaled)) * a + t;
    const double level = std::trunc(accumulator * f);
    *p = RoundToByte(level * o);
  }
}

}  // namespace

int CountColors(const TLinearBitmap& picture) {
  if (!picture.Present) return 0;
  if (picture.PixelFormat == pf24bit) {
    std::vector<uint64_t> seen(size_t{1} << 18, 0);  // one bit per 24-bit colour
    int count = 0;
    const size_t pixels = static_cast<size_t>(picture.Width) * picture.Height;
    const uint8_t* p = picture.Map.get();
    for (size_t i = 0; i < pixels; ++i, p += 3) {
      const uint32_t color = ColorAt(p);
      // The upper 18 bits pick the word and the lower 6 the bit: colour 65 is bit 1 of word 1.
      uint64_t& word = seen[color >> 6];
      const uint64_t bit = uint64_t{1} << (color & 63);
      if ((word & bit) == 0) {
        word |= bit;
        ++count;
      }
    }
    return count;
  }
  THistogram histogram;
  ComputeHistogram(histogram, picture, kPlaneAll);
  return UsedLevels(histogram);
}

void QuantizePlane(TLinearBitmap& picture, int levels, int plane) {
  // One level has no spacing between levels; nothing sensible to diffuse.
  if (!picture.Present || levels < 2) return;
  const size_t size = static_cast<size_t>(picture.Size);
  uint8_t* data = picture.Map.get();
  if (picture.PixelFormat == pf24bit) {
    const size_t pixels = size / 3;
    if (plane >= 0 && plane <= 2) {
      QuantizeSamples(data, static_cast<size_t>(plane), 3, pixels, levels);
    } else {
      for (size_t p = 0; p < 3; ++p) QuantizeSamples(data, p, 3, pixels, levels);
    }
  } else {
    QuantizeSamples(data, 0, 1, size, levels);
  }
}

// The remainder of n / 3 goes to green first, then red. For n = 256 the blue, green and red counts
// are 85, 86, 85; for n = 8 they are 2, 3, 3.
void QuantizeRGB(TLinearBitmap& picture, int n) {
  const int b = n / 3;
  const int r = n % 3;
  QuantizePlane(picture, b, kPlaneBlue);
  QuantizePlane(picture, b + (r >= 1 ? 1 : 0), kPlaneGreen);
  QuantizePlane(picture, b + (r == 2 ? 1 : 0), kPlaneRed);
}

int ReduceColors(TLinearBitmap& picture, int maxColors, TLinearBitmap* dest) {
  if (!picture.Present) return 0;
  if (picture.PixelFormat == pf8bit) {
    TLinearBitmap* work = &picture;
    if (dest != nullptr && dest != &picture) {
      dest->Assign(picture);
      work = dest;
    }
    QuantizePlane(*work, maxColors, kPlaneAll);
    return CountColors(*work);
  }

  TLinearBitmap temporary;
  TLinearBitmap* work = (dest == nullptr || dest == &picture) ? &temporary : dest;
  // The bounds are level totals over three channels: 6 is two levels each, 768 is 256 each. The
  // bisection treats the colour count as rising with the total.
  int lo = 6;
  int hi = 768;
  int n = 256;
  int colors = 0;
  for (;;) {
    // Each trial starts from the untouched picture, because quantizing overwrites the samples.
    work->Assign(picture);
    QuantizeRGB(*work, n);
    colors = CountColors(*work);
    if (colors <= maxColors) {
      // When hi is n + 1 the next higher total is already known to give too many colours or is the
      // upper bound. If the last trial was too high, the midpoint falls back to lo and that total
      // is quantized again, so work holds its result on leaving.
      if (colors == maxColors || n >= 768 || hi == n + 1) break;
      lo = n;
    } else {
      hi = n;
      if (n < 7) break;
    }
    const int next = (lo + hi) / 2;
    // The interval always shrinks, but never spin on a repeated level count.
    if (next == n) break;
    n = next;
  }
  if (work == &temporary) picture.TakeOver(temporary);
  return colors;
}

void FrequencyPalette(const TLinearBitmap& picture, TPalette& palette, int maxColors) {
  struct TColorCount {
    uint32_t count;
    uint32_t color;
  };
  std::vector<TColorCount> list;
  if (picture.Present && picture.PixelFormat == pf24bit && maxColors > 0) {
    list.reserve(static_cast<size_t>(std::min(512, maxColors)));
    // Same result as searching the list from the start: each colour has one entry.
    std::unordered_map<uint32_t, size_t> index;
    const size_t pixels = static_cast<size_t>(picture.Width) * picture.Height;
    const uint8_t* p = picture.Map.get();
    for (size_t i = 0; i < pixels; ++i, p += 3) {
      const uint32_t color = ColorAt(p);
      // The list size is read before the push, so it is the index the new entry is about to get.
      auto [it, added] = index.try_emplace(color, list.size());
      if (added)
        list.push_back({1, color});
      else
        ++list[it->second].count;
      if (list.size() >= static_cast<size_t>(maxColors)) break;
    }
    // A stable sort leaves colours with equal counts in order of first appearance.
    std::stable_sort(list.begin(), list.end(),
                     [](const TColorCount& a, const TColorCount& b) { return a.count > b.count; });
  }
  // With 256 or more colours every entry is overwritten below, so no fill is needed.
  if (list.size() < 256) palette.fill(TPaletteEntry{0, 0, 0});
  const size_t used = std::min<size_t>(256, list.size());
  for (size_t i = 0; i < used; ++i) palette[i] = EntryOf(list[i].color);
}

void ConvertToPalette(TLinearBitmap& picture, const TPalette* palette) {
  if (picture.Present && (picture.PixelFormat == pf16bit || picture.PixelFormat == pf32bit))
    picture.SetPixelFormat(pf24bit);
  if (!picture.Present || (picture.PixelFormat != pf8bit && picture.PixelFormat != pf24bit))
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));

  if (picture.PixelFormat == pf8bit) {
    // Without a palette a pf8bit picture is already in the wanted form and keeps its own.
    if (palette == nullptr || *palette == *picture.Palette) return;
    // The table translates old indices to new ones and is built before the palette is replaced,
    // since old refers to the picture's own palette.
    uint8_t table[256];
    const TPalette& old = *picture.Palette;
    for (int i = 0; i < 256; ++i)
      table[i] = static_cast<uint8_t>(NearestEntry(*palette, old[i][0], old[i][1], old[i][2]));
    uint8_t* p = picture.Map.get();
    for (int32_t i = 0; i < picture.Size; ++i) p[i] = table[p[i]];
    *picture.Palette = *palette;
    return;
  }

  const size_t pixels = static_cast<size_t>(picture.Width) * picture.Height;
  const uint8_t* src = picture.Map.get();
  TPalette target;
  if (palette != nullptr) {
    target = *palette;
  } else {
    target.fill(TPaletteEntry{0, 0, 0});
    std::unordered_map<uint32_t, int> found;
    const uint8_t* p = src;
    // Stops at 256 distinct colours, as many as a byte can index. If the picture has no more than
    // that, each pixel later finds its exact colour at distance 0.
    for (size_t i = 0; i < pixels && found.size() < 256; ++i, p += 3) {
      const uint32_t color = ColorAt(p);
      if (found.try_emplace(color, static_cast<int>(found.size())).second)
        target[found.size() - 1] = EntryOf(color);
    }
  }

  TLinearBitmap result(picture.Width, picture.Height, pf8bit);
  *result.Palette = target;
  // Each colour's nearest entry is searched once.
  std::unordered_map<uint32_t, uint8_t> nearest;
  uint8_t* dst = result.Map.get();
  for (size_t i = 0; i < pixels; ++i, src += 3) {
    const uint32_t color = ColorAt(src);
    auto it = nearest.find(color);
    if (it == nearest.end())
      it =
          nearest.emplace(color, static_cast<uint8_t>(NearestEntry(target, src[0], src[1], src[2])))
              .first;
    dst[i] = it->second;
  }
  // The new picture is built aside because src still points into the old pixels until the loop
  // ends.
  picture.TakeOver(result);
}

}  // namespace tweenix
