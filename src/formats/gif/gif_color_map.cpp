/*
 * Sizes GIF colour tables to a power of two and writes them out.
 */
#include "formats/gif/gif_color_map.h"

namespace tweenix {

int GIFBitsForCount(int Count) {
  // Starts at 1 and stops at 8: 5 entries need 3 bits, so WriteTo adds 3 black ones, and an empty
  // map becomes 2.
  int bits = 1;
  while (bits < 8 && (1 << bits) < Count) ++bits;
  return bits;
}

int TGIFColorMap::BitsPerPixel() const { return GIFBitsForCount(Count()); }

void TGIFColorMap::WriteTo(std::vector<uint8_t>& Out) const {
  for (const TGIFColor& c : Entries) {
    Out.push_back(c.Red);
    Out.push_back(c.Green);
    Out.push_back(c.Blue);
  }
  const int padded = 1 << BitsPerPixel();
  for (int i = Count(); i < padded; ++i) Out.insert(Out.end(), {0, 0, 0});
}

}  // namespace tweenix
