#pragma once

#include <cstdint>
#include <vector>

#include "formats/gif/gif_color_map.h"

namespace tweenix {

// Distances between colours are measured with the channels scaled by how strongly the
// eye tells them apart (green most, blue least). The palette builder and the frame
// mapper share these weights, so a palette is chosen for the distance it is used with.
struct TColorWeights {
  static constexpr float Red = 1.0f;
  static constexpr float Green = 1.15f;
  static constexpr float Blue = 0.8f;
};

inline float ColorDistance(float R1, float G1, float B1, float R2, float G2, float B2) {
  const float r = (R1 - R2) * TColorWeights::Red, g = (G1 - G2) * TColorWeights::Green,
              b = (B1 - B2) * TColorWeights::Blue;
  return r * r + g * g + b * b;
}

// How much of the picture each colour covers, with pixels of flat areas counting more
// than pixels in busy detail, where the eye forgives a wrong shade and dithering hides it.
// Colours are binned at 6 bits a channel; a bin keeps the weighted sums of its colours,
// so its mean is exact.
class TColorHistogram {
 public:
  // Rows of Width pixels of Blue, Green, Red, Stride bytes apart, from the top.
  void AddPixels(const uint8_t* Pixels, int Width, int Height, int Stride);
  void Merge(const TColorHistogram& Other);
  bool Empty() const { return Total_ <= 0; }

  struct TBin {
    double Weight = 0, Red = 0, Green = 0, Blue = 0;
  };
  // The bins in use, each with its weighted mean colour (not sums).
  std::vector<TBin> Colors() const;

 private:
  std::vector<TBin> Bins_;  // 2^18 when anything was added
  double Total_ = 0;
};

// At most MaxColors colours for the histogram: median cut on the weighted colours, then
// k-means rounds until the weighted error stops improving. Fewer colours come back when
// the picture has fewer; none for an empty histogram.
std::vector<TGIFColor> BuildPalette(const TColorHistogram& Histogram, int MaxColors);

// The weighted error of drawing every colour of the histogram in its nearest palette
// colour, per unit of weight.
double PaletteError(const TColorHistogram& Histogram, const std::vector<TGIFColor>& Palette);

}  // namespace tweenix
