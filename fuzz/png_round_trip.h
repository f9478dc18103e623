#pragma once

// Decodes arbitrary bytes as a PNG or MNG file (by Ext); whatever decodes must write in the
// same format and read back to the same pixels and palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/png_loader.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"

inline int FuzzPNGRoundTrip(const uint8_t* data, size_t size, const std::string& ext) {
  tweenix::TLinearBitmap bmp;
  tweenix::TPNGLoader loader;
  try {
    tweenix::TMemStream in;
    in.Write(data, static_cast<int32_t>(size));
    in.Seek(0);
    loader.LoadFromStream(in, ext, bmp);
  } catch (const tweenix::Exception&) {
    return 0;
  }
  if (static_cast<int64_t>(bmp.Width) * bmp.Height > 1 << 20) return 0;
  tweenix::TMemStream out;
  loader.SaveToStream(out, ext, bmp);
  out.Seek(0);
  tweenix::TLinearBitmap back;
  loader.LoadFromStream(out, ext, back);
  if (back.PixelFormat != bmp.PixelFormat || back.Size != bmp.Size ||
      std::memcmp(back.Map.get(), bmp.Map.get(), static_cast<size_t>(bmp.Size)) != 0)
    std::abort();
  if (bmp.PixelFormat == tweenix::pf8bit && *back.Palette != *bmp.Palette) std::abort();
  return 0;
}
