/*
 * Finds a palette entry for a colour through a table of 32768 classes, built from the top five
 * bits of each channel. The constructor enters the palette's own colours, and Lookup searches the
 * palette for a class not yet known and stores the answer, so the first colour asked for decides
 * for its class.
 */
#include "formats/gif/gif_color_lookup.h"

#include <algorithm>
#include <cstdlib>

namespace tweenix {

TFastColorLookup::TFastColorLookup(const std::vector<TGIFColor>& Palette)
    : palette_(Palette.begin(), Palette.begin() + std::min<size_t>(Palette.size(), 256)),
      cache_(32768, -1) {
  for (size_t i = 0; i < palette_.size(); ++i) {
    const TGIFColor& c = palette_[i];
    int16_t& slot = cache_[Key(c.Red, c.Green, c.Blue)];
    // The first entry of a class keeps it: (8, 0, 0) and (15, 0, 0) share class 1.
    if (slot < 0) slot = static_cast<int16_t>(i);
  }
}

int TFastColorLookup::Lookup(int Red, int Green, int Blue, TGIFColor& Chosen) {
  int16_t& slot = cache_[Key(Red, Green, Blue)];
  if (slot < 0) {
    int best = 0;
    int bestDistance = 1 << 30;
    for (size_t i = 0; i < palette_.size(); ++i) {
      const TGIFColor& c = palette_[i];
      const int d = std::abs(Red - c.Red) + std::abs(Green - c.Green) + std::abs(Blue - c.Blue);
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<int>(i);
      }
    }
    slot = static_cast<int16_t>(best);
  }
  if (palette_.empty()) {
    Chosen = TGIFColor{};
    return 0;
  }
  Chosen = palette_[slot];
  return slot;
}

}  // namespace tweenix
