#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/gif/gif_errors.h"

namespace tweenix {

// The largest code a GIF code stream can carry (12 bits).
inline constexpr int GIFMaxCode = 4095;

// Row of the frame stored at position Index of the code stream: the identity for a plain
// frame, the four passes (rows 0, 8, 16...; 4, 12...; 2, 6...; 1, 3...) for an interlaced one.
std::vector<int> GIFRowOrder(int Height, bool Interlaced);

// Decodes a frame's code stream (the data of its sub-blocks joined) into Pixels, which
// holds Width * Height bytes. Pixels the data does not reach keep their values (warning
// "Decoder bit buffer under-run"); codes after the frame is full are ignored.
// Raises GIFException for a first code that refers to the entry being built ("Circular
// decoder table entry"), a code beyond the table, or a minimum code size outside 1..11.
void LZWDecode(std::span<const uint8_t> Data, int MinCodeSize, int Width, int Height,
               bool Interlaced, uint8_t* Pixels, const TGIFWarningHandler& Warning);

// Most pixels a code stream of DataBytes bytes can produce: a bound on what a frame of
// that size can really contain, used to refuse absurd frame sizes before allocating.
uint64_t LZWMaxPixels(uint64_t DataBytes, int MinCodeSize);

// Compression of a frame's pixels into the minimum-code-size byte, data sub-blocks and
// the terminating 0 byte.
class TGIFEncoder {
 public:
  virtual ~TGIFEncoder() = default;
  // ColorCount is the number of entries of the frame's colour map; an index not below it
  // raises "Color not in color table". BitsPerPixel indexes that map.
  virtual void Encode(std::vector<uint8_t>& Out, const uint8_t* Pixels, int Width, int Height,
                      bool Interlaced, int ColorCount, int BitsPerPixel) = 0;
};

class TLZWEncoder : public TGIFEncoder {
 public:
  void Encode(std::vector<uint8_t>& Out, const uint8_t* Pixels, int Width, int Height,
              bool Interlaced, int ColorCount, int BitsPerPixel) override;
};

}  // namespace tweenix
