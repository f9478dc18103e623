// Decodes arbitrary bytes as a PCX file; whatever decodes must write and read back to the
// same pixels and palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/pcx_loader.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tweenix::TLinearBitmap bmp;
  try {
    tweenix::TMemStream in;
    in.Write(data, static_cast<int32_t>(size));
    in.Seek(0);
    tweenix::PCXLoader().LoadFromStream(in, "PCX", bmp);
  } catch (const tweenix::Exception&) {
    return 0;
  }
  tweenix::TMemStream out;
  tweenix::PCXLoader().SaveToStream(out, "PCX", bmp);
  out.Seek(0);
  tweenix::TLinearBitmap back;
  tweenix::PCXLoader().LoadFromStream(out, "PCX", back);
  if (back.PixelFormat != bmp.PixelFormat || back.Size != bmp.Size ||
      std::memcmp(back.Map.get(), bmp.Map.get(), static_cast<size_t>(bmp.Size)) != 0)
    std::abort();
  if (bmp.PixelFormat == tweenix::pf8bit && *back.Palette != *bmp.Palette) std::abort();
  return 0;
}
