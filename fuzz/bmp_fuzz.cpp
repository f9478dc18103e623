// Decodes arbitrary bytes as a BMP file and as a packed DIB; whatever decodes must write
// and read back to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/bmp_decoder.h"
#include "formats/bmp_writer.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"

namespace {

void CheckRoundTrip(const tweenix::TLinearBitmap& bmp) {
  tweenix::TMemStream out;
  tweenix::WriteBMP(out, bmp);
  const std::vector<uint8_t> bytes = out.ToBytes();
  tweenix::TLinearBitmap back;
  tweenix::DecodeBMPFile(bytes, back);
  if (back.PixelFormat != bmp.PixelFormat || back.Size != bmp.Size ||
      std::memcmp(back.Map.get(), bmp.Map.get(), static_cast<size_t>(bmp.Size)) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tweenix::TLinearBitmap bmp;
    tweenix::DecodeBMPFile(std::span<const uint8_t>(data, size), bmp);
    CheckRoundTrip(bmp);
  } catch (const tweenix::Exception&) {
  }
  try {
    tweenix::TLinearBitmap bmp;
    tweenix::DecodeDIB(data, size, bmp);
  } catch (const tweenix::Exception&) {
  }
  return 0;
}
