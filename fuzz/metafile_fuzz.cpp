// Plays arbitrary bytes as a metafile: every failure must be a clean exception, within a
// small picture limit so that each input stays quick; what plays must write and read back
// to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/metafile_loader.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"
#include "foundation/picture_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tweenix::TScopedPictureLimit limit(1 << 18);
  tweenix::TLinearBitmap bmp;
  try {
    tweenix::TMemStream in;
    in.Write(data, static_cast<int32_t>(size));
    in.Seek(0);
    tweenix::WMFLoader().LoadFromStream(in, "EMF", bmp);
  } catch (const tweenix::Exception&) {
    return 0;
  }
  if (bmp.Width > 32767 || bmp.Height > 32767) return 0;
  tweenix::TMemStream out;
  tweenix::WMFLoader().SaveToStream(out, "WMF", bmp);
  out.Seek(0);
  tweenix::TLinearBitmap back;
  tweenix::WMFLoader().LoadFromStream(out, "WMF", back);
  if (back.Width != bmp.Width || back.Height != bmp.Height || back.PixelFormat != bmp.PixelFormat ||
      std::memcmp(back.Map.get(), bmp.Map.get(), static_cast<size_t>(bmp.Size)) != 0)
    std::abort();
  return 0;
}
