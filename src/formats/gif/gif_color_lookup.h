#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/gif/gif_color_map.h"

namespace tweenix {

// Nearest palette colour of a pixel.
class TColorLookup {
 public:
  virtual ~TColorLookup() = default;
  // Index of the chosen entry; Chosen receives its colour.
  virtual int Lookup(int Red, int Green, int Blue, TGIFColor& Chosen) = 0;
};

// Nearest colour by |dRed| + |dGreen| + |dBlue| (first on ties), remembered per 15-bit
// colour class so that the palette is searched once per class.
class TFastColorLookup : public TColorLookup {
 public:
  explicit TFastColorLookup(const std::vector<TGIFColor>& Palette);
  int Lookup(int Red, int Green, int Blue, TGIFColor& Chosen) override;

  static int Key(int Red, int Green, int Blue) {
    return (Red >> 3) + ((Green >> 3) << 5) + ((Blue >> 3) << 10);
  }

 private:
  std::vector<TGIFColor> palette_;
  std::vector<int16_t> cache_;  // -1 = unknown
};

}  // namespace tweenix
