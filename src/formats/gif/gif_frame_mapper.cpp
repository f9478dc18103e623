#include "formats/gif/gif_frame_mapper.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "formats/gif/gif_palette_builder.h"

namespace tweenix {

namespace {

constexpr float kW[3] = {TColorWeights::Red, TColorWeights::Green, TColorWeights::Blue};

// Thresholds 0..63 of the 8 x 8 Bayer pattern.
constexpr uint8_t kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                  {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                  {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                  {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

constexpr float kOrderedSpread = 10.0f;
// Error diffusion passes on only part of a pixel's error and never more than this much
// a channel, so that errors do not pile up into streaks across flat areas.
constexpr float kDiffusionShare = 0.875f;
constexpr float kErrorLimit = 28.0f;

uint32_t Key(uint8_t R, uint8_t G, uint8_t B) {
  return (static_cast<uint32_t>(R) << 16) | (static_cast<uint32_t>(G) << 8) | B;
}

}  // namespace

TNearestColor::TNearestColor(const std::vector<TGIFColor>& Palette) {
  for (size_t i = 0; i < Palette.size(); ++i)
    sorted_.push_back({{Palette[i].Red * kW[0], Palette[i].Green * kW[1], Palette[i].Blue * kW[2]},
                       static_cast<int>(i)});
  std::sort(sorted_.begin(), sorted_.end(),
            [](const TEntry& a, const TEntry& b) { return a.c[1] < b.c[1]; });
}

int TNearestColor::Find(float Red, float Green, float Blue) const {
  if (sorted_.empty()) return 0;
  const float r = Red * kW[0], g = Green * kW[1], b = Blue * kW[2];
  const auto start = std::lower_bound(sorted_.begin(), sorted_.end(), g,
                                      [](const TEntry& e, float v) { return e.c[1] < v; });
  float best = std::numeric_limits<float>::max();
  int found = sorted_.front().Index;
  auto test = [&](const TEntry& e) {
    const float dg = e.c[1] - g;
    const float dg2 = dg * dg;
    if (dg2 >= best) return false;
    const float dr = e.c[0] - r, db = e.c[2] - b;
    const float d = dg2 + dr * dr + db * db;
    if (d < best) {
      best = d;
      found = e.Index;
    }
    return true;
  };
  auto up = start;
  auto down = start;
  bool more_up = up != sorted_.end(), more_down = down != sorted_.begin();
  while (more_up || more_down) {
    if (more_up) {
      more_up = test(*up) && ++up != sorted_.end();
    }
    if (more_down) {
      --down;
      more_down = test(*down) && down != sorted_.begin();
    }
  }
  return found;
}

TFrameMapper::TFrameMapper(int Width, int Height, TFrameDither Dither)
    : width_(std::max(Width, 1)), height_(std::max(Height, 1)), dither_(Dither) {
  shown_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3, 0);
  source_.assign(shown_.size(), 0);
}

TFrameMapper::TFrame TFrameMapper::Map(const uint8_t* Source, int Stride,
                                       const std::vector<TGIFColor>& Palette) {
  const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  const bool first = first_;
  const TNearestColor nearest(Palette);
  const uint8_t transparent = static_cast<uint8_t>(std::min<size_t>(Palette.size(), 255));
  std::vector<uint8_t> chosen(pixels);
  std::vector<uint8_t> kept(pixels, 0);
  // Diffused error of this row and the next, per channel, with a spare pixel each side.
  const size_t span = static_cast<size_t>(width_) + 2;
  std::vector<float> here(3 * span, 0.0f), next(3 * span, 0.0f);
  int left = width_, right = -1, top = height_, bottom = -1;

  for (int y = 0; y < height_; ++y) {
    const uint8_t* row = Source + static_cast<ptrdiff_t>(y) * Stride;
    const uint8_t* before =
        source_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) * 3;
    const bool forward = (y & 1) == 0;
    std::fill(next.begin(), next.end(), 0.0f);
    for (int n = 0; n < width_; ++n) {
      const int x = forward ? n : width_ - 1 - n;
      const size_t i =
          static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
      const uint8_t* s = row + 3 * x;
      uint8_t* shown = shown_.data() + 3 * i;
      if (!first && std::memcmp(s, before + 3 * x, 3) == 0) {
        kept[i] = 1;  // unchanged: stays exactly as it is, and takes no error
        continue;
      }
      float t[3] = {static_cast<float>(s[2]), static_cast<float>(s[1]), static_cast<float>(s[0])};
      const size_t e = static_cast<size_t>(x) + 1;
      if (dither_ == fdDiffusion) {
        for (int k = 0; k < 3; ++k)
          t[k] += std::clamp(here[static_cast<size_t>(k) * span + e] * kDiffusionShare,
                             -kErrorLimit, kErrorLimit);
      } else if (dither_ == fdOrdered) {
        const float offset = ((kBayer[y & 7][x & 7] + 0.5f) / 64.0f - 0.5f) * kOrderedSpread;
        for (float& v : t) v += offset;
      }
      for (float& v : t) v = std::clamp(v, 0.0f, 255.0f);
      const int p = nearest.Find(t[0], t[1], t[2]);
      const TGIFColor& pc = Palette[static_cast<size_t>(p)];
      float c[3] = {static_cast<float>(pc.Red), static_cast<float>(pc.Green),
                    static_cast<float>(pc.Blue)};
      if (!first && ColorDistance(t[0], t[1], t[2], shown[0], shown[1], shown[2]) <=
                        ColorDistance(t[0], t[1], t[2], c[0], c[1], c[2])) {
        kept[i] = 1;
        for (int k = 0; k < 3; ++k) c[k] = shown[k];
      } else {
        chosen[i] = static_cast<uint8_t>(p);
        shown[0] = pc.Red;
        shown[1] = pc.Green;
        shown[2] = pc.Blue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
      if (dither_ == fdDiffusion) {
        // Floyd-Steinberg weights, mirrored on rows scanned right to left.
        const int ahead = forward ? 1 : -1;
        for (int k = 0; k < 3; ++k) {
          const float err = t[k] - c[k];
          const size_t base = static_cast<size_t>(k) * span;
          here[base + static_cast<size_t>(static_cast<int>(e) + ahead)] += err * (7.0f / 16);
          next[base + static_cast<size_t>(static_cast<int>(e) - ahead)] += err * (3.0f / 16);
          next[base + e] += err * (5.0f / 16);
          next[base + static_cast<size_t>(static_cast<int>(e) + ahead)] += err * (1.0f / 16);
        }
      }
    }
    std::swap(here, next);
  }
  for (int y = 0; y < height_; ++y)
    std::memcpy(source_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) * 3,
                Source + static_cast<ptrdiff_t>(y) * Stride, static_cast<size_t>(width_) * 3);
  first_ = false;

  TFrame frame;
  if (right < 0) {
    // Nothing changes: one pixel left as it is keeps the frame's place and delay.
    frame.Width = frame.Height = 1;
    frame.Indices = {transparent};
    frame.UsesTransparency = true;
    left = top = 0;
    right = bottom = 0;
  } else {
    frame.Left = left;
    frame.Top = top;
    frame.Width = right - left + 1;
    frame.Height = bottom - top + 1;
  }
  frame.Indices.assign(static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height), 0);
  std::unordered_map<uint32_t, uint8_t> inPalette;
  for (size_t k = 0; k < Palette.size() && k < 256; ++k)
    inPalette.emplace(Key(Palette[k].Red, Palette[k].Green, Palette[k].Blue),
                      static_cast<uint8_t>(k));
  bool opaque = true;
  frame.Opaque.resize(frame.Indices.size());
  for (int y = 0; y < frame.Height; ++y)
    for (int x = 0; x < frame.Width; ++x) {
      const size_t i = static_cast<size_t>(top + y) * static_cast<size_t>(width_) +
                       static_cast<size_t>(left + x);
      const size_t o =
          static_cast<size_t>(y) * static_cast<size_t>(frame.Width) + static_cast<size_t>(x);
      if (!kept[i]) {
        frame.Indices[o] = chosen[i];
        frame.Opaque[o] = chosen[i];
        continue;
      }
      frame.Indices[o] = transparent;
      frame.UsesTransparency = true;
      if (opaque) {
        const uint8_t* shown = shown_.data() + 3 * i;
        const auto found = inPalette.find(Key(shown[0], shown[1], shown[2]));
        if (found == inPalette.end())
          opaque = false;
        else
          frame.Opaque[o] = found->second;
      }
    }
  if (!opaque || !frame.UsesTransparency) frame.Opaque.clear();
  return frame;
}

}  // namespace tweenix
