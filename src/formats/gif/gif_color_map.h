#pragma once

#include <cstdint>
#include <vector>

namespace tweenix {

struct TGIFColor {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

// Up to 256 RGB entries and the "sorted" flag of a GIF colour table.
class TGIFColorMap {
 public:
  virtual ~TGIFColorMap() = default;

  std::vector<TGIFColor> Entries;
  bool Sorted = false;

  int Count() const { return static_cast<int>(Entries.size()); }
  bool Empty() const { return Entries.empty(); }
  void Clear() {
    Entries.clear();
    Sorted = false;
  }
  // Smallest number of bits, at least 1, that indexes the map.
  int BitsPerPixel() const;
  // The entries as red, green, blue bytes, padded with black to 2^BitsPerPixel entries.
  void WriteTo(std::vector<uint8_t>& Out) const;
};

class TGIFGlobalColorMap : public TGIFColorMap {};
class TGIFLocalColorMap : public TGIFColorMap {};

// Smallest n >= 1 with 2^n >= Count.
int GIFBitsForCount(int Count);

}  // namespace tweenix
