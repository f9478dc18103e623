#include "formats/gif/gif_palette_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>

namespace tweenix {

namespace {

constexpr int kBinBits = 6;
constexpr int kBins = 1 << (3 * kBinBits);

int BinOf(int R, int G, int B) {
  constexpr int s = 8 - kBinBits;
  return ((R >> s) << (2 * kBinBits)) | ((G >> s) << kBinBits) | (B >> s);
}

struct TPoint {
  float c[3];  // weighted red, green, blue
  double w;
};

constexpr float kScale[3] = {TColorWeights::Red, TColorWeights::Green, TColorWeights::Blue};

struct TBox {
  size_t From, To;  // points [From, To)
  double Error = 0;
  int Axis = 0;
};

// The box's weighted squared error and its widest axis.
void Measure(TBox& box, const std::vector<TPoint>& pts) {
  double w = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  for (size_t i = box.From; i < box.To; ++i) {
    const TPoint& p = pts[i];
    w += p.w;
    for (int k = 0; k < 3; ++k) {
      s[k] += p.w * p.c[k];
      q[k] += p.w * p.c[k] * p.c[k];
    }
  }
  box.Error = 0;
  double widest = -1;
  for (int k = 0; k < 3; ++k) {
    const double e = w > 0 ? std::max(0.0, q[k] - s[k] * s[k] / w) : 0;
    box.Error += e;
    if (e > widest) {
      widest = e;
      box.Axis = k;
    }
  }
  if (box.To - box.From < 2) box.Error = 0;  // cannot be split
}

std::vector<TPoint> Points(const TColorHistogram& h) {
  std::vector<TPoint> pts;
  for (const auto& b : h.Colors())
    pts.push_back({{static_cast<float>(b.Red) * kScale[0], static_cast<float>(b.Green) * kScale[1],
                    static_cast<float>(b.Blue) * kScale[2]},
                   b.Weight});
  return pts;
}

// Nearest centre by brute force, leaving a sum as soon as it passes the best so far.
int Nearest(const float* c, const std::vector<std::array<float, 3>>& centres, float& best) {
  int found = 0;
  best = std::numeric_limits<float>::max();
  for (size_t i = 0; i < centres.size(); ++i) {
    const float d0 = c[0] - centres[i][0];
    float d = d0 * d0;
    if (d >= best) continue;
    const float d1 = c[1] - centres[i][1];
    d += d1 * d1;
    if (d >= best) continue;
    const float d2 = c[2] - centres[i][2];
    d += d2 * d2;
    if (d < best) {
      best = d;
      found = static_cast<int>(i);
    }
  }
  return found;
}

uint8_t Channel(float v, int k) {
  return static_cast<uint8_t>(std::clamp(std::lround(v / kScale[k]), 0L, 255L));
}

}  // namespace

void TColorHistogram::AddPixels(const uint8_t* Pixels, int Width, int Height, int Stride) {
  if (Width <= 0 || Height <= 0) return;
  if (Bins_.empty()) Bins_.resize(kBins);
  auto luma = [](const uint8_t* p) { return (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8; };
  for (int y = 0; y < Height; ++y) {
    const uint8_t* row = Pixels + static_cast<ptrdiff_t>(y) * Stride;
    const uint8_t* below = y + 1 < Height ? row + Stride : row;
    for (int x = 0; x < Width; ++x) {
      const uint8_t* p = row + 3 * x;
      const int l = luma(p);
      const int right = x + 1 < Width ? luma(p + 3) : l;
      const int contrast = std::abs(l - right) + std::abs(l - luma(below + 3 * x));
      // Flat areas weigh up to four times as much as busy ones.
      const double w = 1.0 + 3.0 / (1.0 + contrast / 6.0);
      TBin& b = Bins_[static_cast<size_t>(BinOf(p[2], p[1], p[0]))];
      b.Weight += w;
      b.Red += w * p[2];
      b.Green += w * p[1];
      b.Blue += w * p[0];
      Total_ += w;
    }
  }
}

void TColorHistogram::Merge(const TColorHistogram& Other) {
  if (Other.Bins_.empty()) return;
  if (Bins_.empty()) Bins_.resize(kBins);
  for (size_t i = 0; i < Bins_.size(); ++i) {
    Bins_[i].Weight += Other.Bins_[i].Weight;
    Bins_[i].Red += Other.Bins_[i].Red;
    Bins_[i].Green += Other.Bins_[i].Green;
    Bins_[i].Blue += Other.Bins_[i].Blue;
  }
  Total_ += Other.Total_;
}

std::vector<TColorHistogram::TBin> TColorHistogram::Colors() const {
  std::vector<TBin> out;
  for (const TBin& b : Bins_)
    if (b.Weight > 0)
      out.push_back({b.Weight, b.Red / b.Weight, b.Green / b.Weight, b.Blue / b.Weight});
  return out;
}

std::vector<TGIFColor> BuildPalette(const TColorHistogram& Histogram, int MaxColors) {
  std::vector<TPoint> pts = Points(Histogram);
  MaxColors = std::clamp(MaxColors, 1, 256);
  if (pts.empty()) return {};

  // Median cut: the box with the largest error is split at the weighted median of its
  // widest axis, until there are enough boxes or none can be split.
  std::vector<TBox> boxes{{0, pts.size()}};
  Measure(boxes[0], pts);
  while (static_cast<int>(boxes.size()) < MaxColors) {
    auto worst = std::max_element(boxes.begin(), boxes.end(),
                                  [](const TBox& a, const TBox& b) { return a.Error < b.Error; });
    if (worst->Error <= 0) break;
    TBox box = *worst;
    const int axis = box.Axis;
    std::sort(pts.begin() + static_cast<ptrdiff_t>(box.From),
              pts.begin() + static_cast<ptrdiff_t>(box.To),
              [axis](const TPoint& a, const TPoint& b) { return a.c[axis] < b.c[axis]; });
    double total = 0;
    for (size_t i = box.From; i < box.To; ++i) total += pts[i].w;
    double run = 0;
    size_t cut = box.From + 1;
    for (size_t i = box.From; i + 1 < box.To; ++i) {
      run += pts[i].w;
      cut = i + 1;
      if (run >= total / 2) break;
    }
    TBox low{box.From, cut}, high{cut, box.To};
    Measure(low, pts);
    Measure(high, pts);
    *worst = low;
    boxes.push_back(high);
  }

  std::vector<std::array<float, 3>> centres;
  for (const TBox& box : boxes) {
    double w = 0, s[3] = {0, 0, 0};
    for (size_t i = box.From; i < box.To; ++i) {
      w += pts[i].w;
      for (int k = 0; k < 3; ++k) s[k] += pts[i].w * pts[i].c[k];
    }
    centres.push_back(
        {static_cast<float>(s[0] / w), static_cast<float>(s[1] / w), static_cast<float>(s[2] / w)});
  }

  // K-means: every colour to its nearest centre, every centre to the mean of its colours,
  // while that still lowers the error noticeably.
  double last = std::numeric_limits<double>::max();
  std::vector<std::array<double, 4>> sums(centres.size());
  for (int round = 0; round < 24; ++round) {
    std::fill(sums.begin(), sums.end(), std::array<double, 4>{0, 0, 0, 0});
    double error = 0;
    for (const TPoint& p : pts) {
      float d;
      const int n = Nearest(p.c, centres, d);
      error += p.w * d;
      for (int k = 0; k < 3; ++k)
        sums[static_cast<size_t>(n)][static_cast<size_t>(k)] += p.w * p.c[k];
      sums[static_cast<size_t>(n)][3] += p.w;
    }
    for (size_t i = 0; i < centres.size(); ++i)
      if (sums[i][3] > 0)
        for (int k = 0; k < 3; ++k)
          centres[i][static_cast<size_t>(k)] =
              static_cast<float>(sums[i][static_cast<size_t>(k)] / sums[i][3]);
    if (error >= last * 0.998) break;
    last = error;
  }

  std::vector<TGIFColor> palette;
  for (const auto& c : centres) {
    const TGIFColor colour{Channel(c[0], 0), Channel(c[1], 1), Channel(c[2], 2)};
    if (std::find(palette.begin(), palette.end(), colour) == palette.end())
      palette.push_back(colour);
  }
  return palette;
}

double PaletteError(const TColorHistogram& Histogram, const std::vector<TGIFColor>& Palette) {
  if (Palette.empty()) return 0;
  std::vector<std::array<float, 3>> centres;
  for (const TGIFColor& c : Palette)
    centres.push_back({c.Red * kScale[0], c.Green * kScale[1], c.Blue * kScale[2]});
  double error = 0, weight = 0;
  for (const TPoint& p : Points(Histogram)) {
    float d;
    Nearest(p.c, centres, d);
    error += p.w * d;
    weight += p.w;
  }
  return weight > 0 ? error / weight : 0;
}

}  // namespace tweenix
