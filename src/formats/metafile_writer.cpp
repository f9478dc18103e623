/*
 * Wraps one bitmap in a metafile, either enhanced or 16-bit Windows, whose single drawing record
 * paints it at one unit per pixel. Both writers get the pixels from PictureDIB and, for 8-bit
 * pictures, also write palette records ahead of the drawing. Sizes known only at the end are
 * handled differently: the enhanced writer patches its header afterwards, while the Windows writer
 * builds its records first and the header after them.
 */
#include "formats/metafile_writer.h"

#include <cmath>

#include "formats/metafile_playback.h"
#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first: 0x1234 is stored as 34 12. Higher bits of v are dropped.
void U16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void U32(Bytes& b, uint32_t v) {
  U16(b, v & 0xFFFF);
  U16(b, v >> 16);
}
// Overwrites four bytes that must already have been written.
void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint32_t kSrcCopy = 0x00CC0020;

// The bitmap as a packed DIB; formats other than 8 and 24 bits go as 24 bits.
Bytes PictureDIB(const TLinearBitmap& bitmap) {
  // An empty bitmap raises the same error as an unsupported format. Conversion below works on a
  // copy, leaving the caller's bitmap as it was.
  if (!bitmap.Present) throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  if (bitmap.PixelFormat == pf8bit || bitmap.PixelFormat == pf24bit) return bitmap.GetDIB();
  TLinearBitmap copy;
  copy.Assign(bitmap);
  copy.SetPixelFormat(pf24bit);
  return copy.GetDIB();
}

// Palette entries as Red, Green, Blue, flags.
void PaletteEntries(Bytes& b, const TLinearBitmap& bitmap) {
  // Needs a palette, so it is called only for 8-bit pictures. The record sizes that count 1024
  // bytes for it rely on 256 entries.
  for (const auto& e : *bitmap.Palette) {
    b.push_back(e[2]);
    b.push_back(e[1]);
    b.push_back(e[0]);
    b.push_back(0);
  }
}

// Writes a 16-bit-word record: size in words, function, parameters.
void WmfRecord(Bytes& out, uint16_t function, const Bytes& params, uint32_t& maxWords) {
  // The 3 stands for two words of size and one of function, so four bytes of parameters make 5
  // words. params must have an even length.
  const uint32_t words = static_cast<uint32_t>(3 + params.size() / 2);
  maxWords = std::max(maxWords, words);
  U32(out, words);
  U16(out, function);
  out.insert(out.end(), params.begin(), params.end());
}

}  // namespace

Bytes WriteEnhancedMetafile(const TLinearBitmap& Bitmap) {
  const Bytes dib = PictureDIB(Bitmap);
  const bool indexed = Bitmap.PixelFormat == pf8bit;
  const uint32_t w = static_cast<uint32_t>(Bitmap.Width), h = static_cast<uint32_t>(Bitmap.Height);
  // Has to match the header and colour table at the front of the DIB, as it marks where the pixels
  // begin.
  const uint32_t bmiSize = 40 + (indexed ? 1024 : 0);
  // A reference device of exactly the reader's resolution: 480 pixels in 127 mm.
  const uint32_t devicePx = 4800, deviceMM = 1270;
  Bytes out;
  U32(out, 1);
  U32(out, 108);
  for (uint32_t v : {0u, 0u, w - 1, h - 1}) U32(out, v);
  U32(out, 0);
  U32(out, 0);
  // The frame is in hundredths of a millimetre, 2540 to the inch.
  U32(out, static_cast<uint32_t>(std::lround(w * 2540.0 / MetafileDPI)));
  U32(out, static_cast<uint32_t>(std::lround(h * 2540.0 / MetafileDPI)));
  U32(out, 0x464D4520);
  U32(out, 0x10000);
  U32(out, 0);  // total bytes, set at the end
  U32(out, 0);  // records, set at the end
  // The palette takes handle 1 and slot 0 is reserved, which makes two.
  U16(out, indexed ? 2 : 1);
  U16(out, 0);
  U32(out, 0);
  U32(out, 0);
  U32(out, indexed ? 256 : 0);
  for (uint32_t v :
       {devicePx, devicePx, deviceMM, deviceMM, 0u, 0u, 0u, deviceMM * 1000, deviceMM * 1000})
    U32(out, v);
  // The header counts as a record itself.
  uint32_t records = 1;

  if (indexed) {
    U32(out, 49);  // create palette
    U32(out, 8 + 4 + 4 + 1024);
    U32(out, 1);
    U16(out, 0x300);
    U16(out, 256);
    PaletteEntries(out, Bitmap);
    U32(out, 48);  // select palette
    U32(out, 12);
    U32(out, 1);
    U32(out, 52);  // realize palette
    U32(out, 8);
    records += 3;
  }

  U32(out, 81);  // stretch DIB bits
  U32(out, static_cast<uint32_t>(80 + dib.size()));
  // The offsets count from the start of this record, whose fixed part is 80 bytes: the pixels
  // begin at 120 for 24 bits and at 1144 for 8 bits.
  for (uint32_t v : {0u, 0u, w - 1, h - 1, 0u, 0u, 0u, 0u, w, h, 80u, bmiSize, 80 + bmiSize,
                     static_cast<uint32_t>(dib.size() - bmiSize), 0u, kSrcCopy, w, h})
    U32(out, v);
  out.insert(out.end(), dib.begin(), dib.end());
  ++records;

  U32(out, 14);  // end, with the palette when there is one
  const size_t eofAt = out.size();
  U32(out, 0);
  U32(out, indexed ? 256 : 0);
  U32(out, 16);
  if (indexed) PaletteEntries(out, Bitmap);
  // The end record repeats its size in its last field. Without a palette, 12 bytes follow eofAt
  // here, and the type and this field add 8, giving 20.
  U32(out, static_cast<uint32_t>(out.size() - eofAt + 8));
  // Now only the type before eofAt is uncounted, so adding 4 gives the same size.
  Set32(out, eofAt, static_cast<uint32_t>(out.size() - eofAt + 4));
  ++records;

  // 48 and 52 are the header offsets of the two zeros written above.
  Set32(out, 48, static_cast<uint32_t>(out.size()));
  Set32(out, 52, records);
  return out;
}

Bytes WriteWindowsMetafile(const TLinearBitmap& Bitmap) {
  // The format stores coordinates as signed 16-bit numbers.
  if (Bitmap.Width > 32767 || Bitmap.Height > 32767)
    throw ELinearBitmap(FmtLoadStr(sMetafileTooLargeForWMF, Bitmap.Width, Bitmap.Height));
  const Bytes dib = PictureDIB(Bitmap);
  const bool indexed = Bitmap.PixelFormat == pf8bit;
  const uint16_t w = static_cast<uint16_t>(Bitmap.Width), h = static_cast<uint16_t>(Bitmap.Height);

  Bytes head;
  U32(head, 0x9AC6CDD7);
  for (uint16_t v :
       {uint16_t{0}, uint16_t{0}, uint16_t{0}, w, h, static_cast<uint16_t>(MetafileDPI)})
    U16(head, v);
  U32(head, 0);
  uint16_t checksum = 0;
  // XORs the ten words written so far, so it must run before the checksum itself is appended.
  for (size_t i = 0; i < head.size(); i += 2)
    checksum ^= static_cast<uint16_t>(head[i] | head[i + 1] << 8);
  U16(head, checksum);

  Bytes records;
  uint32_t maxWords = 0;
  WmfRecord(records, 0x0103, {8, 0}, maxWords);  // anisotropic mapping
  WmfRecord(records, 0x020B, {0, 0, 0, 0}, maxWords);
  // Parameters go in reverse order here, height before width.
  WmfRecord(records, 0x020C,
            {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(w),
             static_cast<uint8_t>(w >> 8)},
            maxWords);
  if (indexed) {
    Bytes palette;
    U16(palette, 0x300);
    U16(palette, 256);
    PaletteEntries(palette, Bitmap);
    WmfRecord(records, 0x00F7, palette, maxWords);
    WmfRecord(records, 0x0234, {0, 0}, maxWords);
    WmfRecord(records, 0x0035, {}, maxWords);
  }
  Bytes stretch;
  U32(stretch, kSrcCopy);
  // After the colour usage come source height, width, y and x, then the same four for the target.
  for (uint16_t v : {uint16_t{0}, h, w, uint16_t{0}, uint16_t{0}, h, w, uint16_t{0}, uint16_t{0}})
    U16(stretch, v);
  stretch.insert(stretch.end(), dib.begin(), dib.end());
  WmfRecord(records, 0x0F43, stretch, maxWords);
  WmfRecord(records, 0x0000, {}, maxWords);

  Bytes out = head;
  U16(out, 1);
  U16(out, 9);
  U16(out, 0x0300);
  // The size is in words and covers this 18-byte header and the records, but not the 22 bytes of
  // head.
  U32(out, static_cast<uint32_t>((18 + records.size()) / 2));
  U16(out, indexed ? 1 : 0);
  // Final only once every record has been written, the reason for building them first.
  U32(out, maxWords);
  U16(out, 0);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

}  // namespace tweenix
