// PNG (or MNG) input must decode cleanly and survive a PNG round trip.
#include "png_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzPNGRoundTrip(data, size, "PNG");
}
