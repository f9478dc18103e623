// Decodes arbitrary bytes as a PNG (or MNG) file; whatever decodes must write as PNG and
// read back to the same pixels and palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/png_loader.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tweenix::TLinearBitmap bmp;
  tweenix::TPNGLoader loader;
  try {
    tweenix::TMemStream in;
    in.Write(data, static_cast<int32_t>(size));
    in.Seek(0);
    loader.LoadFromStream(in, "PNG", bmp);
  } catch (const tweenix::Exception&) {
    return 0;
  }
  if (static_cast<int64_t>(bmp.Width) * bmp.Height > 1 << 20) return 0;
  tweenix::TMemStream out;
  loader.SaveToStream(out, "PNG", bmp);
  out.Seek(0);
  tweenix::TLinearBitmap back;
  loader.LoadFromStream(out, "PNG", back);
  if (back.PixelFormat != bmp.PixelFormat || back.Size != bmp.Size ||
      std::memcmp(back.Map.get(), bmp.Map.get(), static_cast<size_t>(bmp.Size)) != 0)
    std::abort();
  if (bmp.PixelFormat == tweenix::pf8bit && *back.Palette != *bmp.Palette) std::abort();
  return 0;
}
