#pragma once

#include <cstdint>
#include <vector>

#include "formats/gif/gif_color_lookup.h"

namespace tweenix {

// Maps the pixels of one row after another to palette indices. Rows are scanned
// serpentine: the first left to right, the next right to left, alternating.
class TDitherEngine {
 public:
  TDitherEngine(int Width, TColorLookup& Lookup);
  virtual ~TDitherEngine() = default;

  // Row holds Width pixels of Blue, Green, Red; Indices receives Width indices.
  virtual void DitherRow(const uint8_t* Row, uint8_t* Indices);
  // Moves on to the next row (and turns the scan direction).
  virtual void NextLine();

  bool LeftToRight() const { return direction_ > 0; }

 protected:
  int width_;
  int direction_ = 1;
  TColorLookup& lookup_;
};

// Serpentine error diffusion with integer error terms: a pixel's channel value is its own
// plus (accumulated error + Divisor / 2) / Divisor, rounding toward zero, clamped to 0..255.
class TErrorDiffusionDitherer : public TDitherEngine {
 public:
  struct TKernel {
    int Divisor;
    int Spare;         // spare error entries on either side of a row
    int Ahead[2];      // weights 1 and 2 pixels ahead in the scan direction
    int Below[5];      // weights of the row below at offsets -2..2 from this pixel
  };
  TErrorDiffusionDitherer(int Width, TColorLookup& Lookup, const TKernel& Kernel);
  void DitherRow(const uint8_t* Row, uint8_t* Indices) override;
  void NextLine() override;

 private:
  TKernel kernel_;
  // Per channel (Blue, Green, Red).
  std::vector<int> current_[3];
  std::vector<int> next_[3];
};

// 7/16 ahead; 3/16, 5/16, 1/16 below-behind, below, below-ahead (errors in sixteenths).
class TFloydSteinbergDitherer : public TErrorDiffusionDitherer {
 public:
  TFloydSteinbergDitherer(int Width, TColorLookup& Lookup);
};

// 8/32, 4/32 ahead and 2/32, 4/32, 8/32, 4/32, 2/32 on the row below.
class TBurkesDitherer : public TErrorDiffusionDitherer {
 public:
  TBurkesDitherer(int Width, TColorLookup& Lookup);
};

}  // namespace tweenix
