#pragma once

#include "formats/gif/gif_image.h"

namespace tweenix {

// Merges the colour maps of all frames of a GIF into one global map of the most used
// colours (at most 256, or 255 and a transparent black entry), translating every frame's
// pixels. TGIFImage::OptimizeColorMaps runs it.
class TColorMapOptimizer {
 public:
  explicit TColorMapOptimizer(TGIFImage& Image) : image_(Image) {}
  void Optimize();

 private:
  TGIFImage& image_;
};

}  // namespace tweenix
