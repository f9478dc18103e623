#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/gif/gif_image.h"

namespace tweenix {

// Merges the colour maps of all frames of a GIF into one global map of the most used
// colours (at most 256, or 255 and a transparent black entry), translating every frame's
// pixels. TGIFImage::OptimizeColorMaps runs it whole; a writer that keeps one frame's
// pixels at a time runs its steps: Count every frame, Plan, then Translate each frame
// and Finish.
class TColorMapOptimizer {
 public:
  explicit TColorMapOptimizer(TGIFImage& Image) : image_(Image) {}
  void Optimize();

  // The pixels of frame F of the image, in frame order. The frame and its colour map
  // must stay until Finish; its pixels may go once counted.
  void Count(size_t F);
  // The merged map, from all counts.
  void Plan();
  // Frame F's pixels onto the merged map.
  void Translate(size_t F);
  // The frames' maps go; the merged one becomes the global map.
  void Finish();

 private:
  struct THistogramSet {
    const TGIFColorMap* Map = nullptr;
    std::array<uint64_t, 256> Counts{};
    std::array<int, 256> NewIndex{};
  };
  TGIFImage& image_;
  std::vector<THistogramSet> histograms_;
  std::vector<int> frameHistogram_;
  bool needTransparency_ = false;
  int transparentIndex_ = -1;
  std::vector<TGIFColor> newMap_;
};

}  // namespace tweenix
