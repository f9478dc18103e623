/*
 * Writes a bitmap in two phases: header fields and, for 8-bit output, a 256-entry colour table are
 * collected in memory and go out in one call, then the rows follow from last to first through one
 * reused buffer. The pixel format and the total size are checked before the first write, so a
 * refused bitmap leaves the stream untouched.
 */
#include "formats/bmp_writer.h"

#include <cstdint>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "foundation/streams.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

constexpr int kPelsPerMeter = 3780;  // 96 dpi

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

}  // namespace

void WriteBMP(TBaseStream& Stream, const TLinearBitmap& Bitmap) {
  const TPixelFormat pf = Bitmap.PixelFormat;
  if (!Bitmap.Present || (pf != pf8bit && pf != pf16bit && pf != pf24bit && pf != pf32bit))
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  const int bpp = pf == pf24bit ? 24 : pf == pf32bit ? 32 : 8;
  // Rounds a row up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes for 15 bytes of pixels.
  const int64_t stride = ((static_cast<int64_t>(Bitmap.Width) * bpp + 31) / 32) * 4;
  const int64_t tableBytes = bpp == 8 ? 1024 : 0;
  const int64_t offBits = 14 + 40 + tableBytes;
  const int64_t fileSize = offBits + stride * Bitmap.Height;
  if (fileSize > INT32_MAX) throw ELinearBitmap(LoadStr(sInvalidBitmapSize));

  std::vector<uint8_t> h;
  h.reserve(static_cast<size_t>(offBits));
  h.push_back('B');
  h.push_back('M');
  Put32(h, static_cast<uint32_t>(fileSize));
  Put32(h, 0);
  Put32(h, static_cast<uint32_t>(offBits));
  Put32(h, 40);
  Put32(h, static_cast<uint32_t>(Bitmap.Width));
  Put32(h, static_cast<uint32_t>(Bitmap.Height));
  Put16(h, 1);
  Put16(h, static_cast<uint32_t>(bpp));
  Put32(h, 0);  // no compression
  Put32(h, static_cast<uint32_t>(stride * Bitmap.Height));
  Put32(h, kPelsPerMeter);
  Put32(h, kPelsPerMeter);
  Put32(h, bpp == 8 ? 256 : 0);
  Put32(h, 0);
  if (bpp == 8) {
    // Grey output from pf16bit has no palette of its own and takes GrayPal; the fourth byte of
    // each table entry is written as zero.
    const TPalette& pal = pf == pf8bit ? *Bitmap.Palette : GrayPal;
    for (const auto& e : pal) h.insert(h.end(), {e[0], e[1], e[2], 0});
  }
  Stream.Write(h.data(), static_cast<int32_t>(h.size()));

  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  for (int y = Bitmap.Height - 1; y >= 0; --y) {
    const uint8_t* src = Bitmap.ScanLine(y);
    if (pf == pf16bit) {
      for (int x = 0; x < Bitmap.Width; ++x) row[x] = src[x * 2 + 1];
    } else {
      // The buffer holds exactly stride bytes, so BytesPerLine must not exceed stride.
      std::copy(src, src + Bitmap.BytesPerLine, row.begin());
    }
    Stream.Write(row.data(), static_cast<int32_t>(stride));
  }
}

}  // namespace tweenix
