/*
 * Reduces many colours to a small palette. A colour descends the tree by one bit of red, green and
 * blue per level and is summed in a leaf; when the leaves exceed the limit, AddColor has Reduce
 * fold nodes until they fit. Nodes own their children, while reducible_ only links the inner nodes
 * of each level so that the deepest can be found. Palette then averages the leaves and leaves the
 * tree unchanged.
 */
#include "formats/gif/gif_octree.h"

#include <functional>

namespace tweenix {

TColorQuantizer::TColorQuantizer(int MaxColors) : maxColors_(MaxColors < 1 ? 1 : MaxColors) {
  root_ = NewNode(0);
}

TColorQuantizer::~TColorQuantizer() = default;

std::unique_ptr<TOctreeNode> TColorQuantizer::NewNode(int Level) {
  auto node = std::make_unique<TOctreeNode>();
  if (Level == 8) {
    node->IsLeaf = true;
    ++leafCount_;
  } else {
    node->NextReducible = reducible_[Level];
    reducible_[Level] = node.get();
  }
  return node;
}

void TColorQuantizer::AddColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  const uint32_t color = (uint32_t{Red} << 16) | (uint32_t{Green} << 8) | Blue;
  TOctreeNode* node = nullptr;
  if (lastLeaf_ && color == lastColor_) {
    node = lastLeaf_;
  } else {
    node = root_.get();
    for (int level = 0; !node->IsLeaf; ++level) {
      // Level 0 uses the top bits: Red 255, Green 128, Blue 0 gives index 6, and level 1 gives
      // index 4.
      const int shift = 7 - level;
      const int index = (((Red >> shift) & 1) << 2) | (((Green >> shift) & 1) << 1) |
                        ((Blue >> shift) & 1);
      auto& child = node->Children[index];
      if (!child) child = NewNode(level + 1);
      node = child.get();
    }
  }
  node->PixelCount++;
  node->RedSum += Red;
  node->GreenSum += Green;
  node->BlueSum += Blue;
  lastLeaf_ = node;
  lastColor_ = color;
  while (leafCount_ > maxColors_) Reduce();
}

void TColorQuantizer::AddPixels(const uint8_t* Rows, int Width, int Height, size_t BytesPerLine) {
  for (int y = 0; y < Height; ++y) {
    const uint8_t* p = Rows + static_cast<size_t>(y) * BytesPerLine;
    for (int x = 0; x < Width; ++x, p += 3) AddColor(p[2], p[1], p[0]);
  }
}

void TColorQuantizer::Reduce() {
  // Children of a node on the deepest list are all leaves, since an inner one would be on a deeper
  // list. Freeing them therefore leaves no stale link.
  int level = 7;
  while (level > 0 && !reducible_[level]) --level;
  TOctreeNode* node = reducible_[level];
  if (!node) return;
  reducible_[level] = node->NextReducible;
  node->NextReducible = nullptr;
  int children = 0;
  for (auto& child : node->Children) {
    if (!child) continue;
    node->PixelCount += child->PixelCount;
    node->RedSum += child->RedSum;
    node->GreenSum += child->GreenSum;
    node->BlueSum += child->BlueSum;
    child.reset();
    ++children;
  }
  node->IsLeaf = true;
  // Folding three children removes two leaves, but folding a single one removes none, so AddColor
  // may need several calls.
  leafCount_ += 1 - children;
  // It may point to a child just freed.
  lastLeaf_ = nullptr;
}

std::vector<TGIFColor> TColorQuantizer::Palette(int PaletteSize) const {
  std::vector<TGIFColor> palette;
  std::function<void(const TOctreeNode&)> walk = [&](const TOctreeNode& node) {
    if (node.IsLeaf) {
      TGIFColor c;
      if (node.PixelCount > 0) {
        c.Red = static_cast<uint8_t>(node.RedSum / node.PixelCount);
        c.Green = static_cast<uint8_t>(node.GreenSum / node.PixelCount);
        c.Blue = static_cast<uint8_t>(node.BlueSum / node.PixelCount);
      }
      palette.push_back(c);
      return;
    }
    for (const auto& child : node.Children)
      if (child) walk(*child);
  };
  walk(*root_);
  // Only pads: if there are more leaves than PaletteSize, all are returned.
  if (static_cast<int>(palette.size()) < PaletteSize) palette.resize(static_cast<size_t>(PaletteSize));
  return palette;
}

}  // namespace tweenix
