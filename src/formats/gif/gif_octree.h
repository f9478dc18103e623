#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/gif/gif_color_map.h"

namespace tweenix {

struct TOctreeNode {
  bool IsLeaf = false;
  uint32_t PixelCount = 0;
  uint64_t RedSum = 0;
  uint64_t GreenSum = 0;
  uint64_t BlueSum = 0;
  std::array<std::unique_ptr<TOctreeNode>, 8> Children;
  TOctreeNode* NextReducible = nullptr;
};

// Octree colour quantiser: 8 levels, never more than MaxColors leaves while it is built.
class TColorQuantizer {
 public:
  explicit TColorQuantizer(int MaxColors);
  ~TColorQuantizer();
  TColorQuantizer(const TColorQuantizer&) = delete;
  TColorQuantizer& operator=(const TColorQuantizer&) = delete;

  void AddColor(uint8_t Red, uint8_t Green, uint8_t Blue);
  // Every pixel of Height rows of 24-bit Blue, Green, Red pixels, top row first.
  void AddPixels(const uint8_t* Rows, int Width, int Height, size_t BytesPerLine);
  int LeafCount() const { return leafCount_; }
  // The leaves in depth-first order (children 0 to 7), each the mean of its pixels
  // (integer division), padded with black to PaletteSize entries.
  std::vector<TGIFColor> Palette(int PaletteSize) const;

 private:
  std::unique_ptr<TOctreeNode> NewNode(int Level);
  void Reduce();

  int maxColors_;
  int leafCount_ = 0;
  std::unique_ptr<TOctreeNode> root_;
  std::array<TOctreeNode*, 9> reducible_{};
  // The leaf of the last colour added, until the tree is next reduced.
  TOctreeNode* lastLeaf_ = nullptr;
  uint32_t lastColor_ = 0;
};

}  // namespace tweenix
