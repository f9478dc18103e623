// Decodes arbitrary bytes as a JPEG file: libjpeg's errors must come back as exceptions,
// and what decodes must encode again.
#include <cstdint>

#include "formats/jpeg_loader.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tweenix::TLinearBitmap bmp;
  try {
    tweenix::TMemStream in;
    in.Write(data, static_cast<int32_t>(size));
    in.Seek(0);
    tweenix::JPEGLoader().LoadFromStream(in, "JPG", bmp);
  } catch (const tweenix::Exception&) {
    return 0;
  }
  if (static_cast<int64_t>(bmp.Width) * bmp.Height <= 1 << 20) {
    tweenix::TMemStream out;
    tweenix::JPEGLoader().SaveToStream(out, "JPG", bmp);
  }
  return 0;
}
