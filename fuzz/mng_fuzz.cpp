// MNG input must decode cleanly and survive an MNG round trip (colour rows with intrapixel
// differencing).
#include "png_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzPNGRoundTrip(data, size, "MNG");
}
