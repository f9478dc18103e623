/*
 * Decodes a bitmap file or packed DIB held in memory into a TLinearBitmap. Both entry points parse
 * the header with ReadInfo, validate it with CheckInfo and pass it to a TDecoder, which relies on
 * the ranges checked there. For up to 8 bits per pixel ReadPalette has to run before Decode,
 * because pixel indexes are checked against the number of entries read. Decode compares the
 * claimed size with the data before it creates the bitmap; an error found later, among the pixels,
 * leaves a partly filled picture behind.
 */
#include "formats/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "foundation/picture_limits.h"
#include "foundation/stream_reader.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

constexpr uint32_t kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr int kFileHeaderSize = 14;
// Run-length data may legitimately leave most of a picture undefined; allow it, but not a
// claim beyond this many pixels per byte of data.
constexpr int64_t kRlePixelsPerByte = 256;
// Up to 16777216 pixels pass whatever the data size. Beyond that the data must justify them:
// 100000 bytes allow 25600000 pixels.
constexpr int64_t kRleFreePixels = int64_t{1} << 24;

[[noreturn]] void Bad(const char* field, int64_t value) {
  throw ELinearBitmap(FmtLoadStr(sBMPBadField, field, static_cast<int>(value)));
}

struct TInfo {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative: top-down
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  std::array<uint32_t, 3> masks{};  // red, green, blue
  bool masksAfterHeader = 0;
  int maskBytesAfterHeader = 0;
};

// Reads the info header at the reader's position; leaves it behind the header and any
// masks that follow a 40-byte header.
TInfo ReadInfo(TSpanReader& r) {
  TInfo info;
  info.headerSize = r.ReadU32LE("header size");
  const uint32_t hs = info.headerSize;
  // Must come before the read below: a size under 4 would wrap in hs - 4, and one over 124 would
  // overrun the buffer.
  if (hs != 12 && !(hs >= 16 && hs <= 64) && hs != 108 && hs != 124) Bad("header size", hs);
  // Fields the header does not hold read as 0.
  std::array<uint8_t, 124> h{};
  // Stored from index 4, so positions in h equal offsets in the header. The size field, already
  // read, stays 0 here and is skipped.
  r.ReadBytes(h.data() + 4, hs - 4, "info header");
  TSpanReader f(std::span<const uint8_t>(h.data(), h.size()), "BMP");
  f.Skip(4);
  if (hs == 12) {
    // The 12-byte header has unsigned 16-bit dimensions, so its rows are bottom-up, and it has no
    // compression field, which stays at kRGB.
    info.width = f.ReadU16LE();
    info.height = f.ReadU16LE();
    info.planes = f.ReadU16LE();
    info.bitCount = f.ReadU16LE();
  } else {
    info.width = f.ReadI32LE();
    info.height = f.ReadI32LE();
    info.planes = f.ReadU16LE();
    info.bitCount = f.ReadU16LE();
    info.compression = f.ReadU32LE();
    info.sizeImage = f.ReadU32LE();
    info.xPelsPerMeter = f.ReadI32LE();
    info.yPelsPerMeter = f.ReadI32LE();
    info.clrUsed = f.ReadU32LE();
    f.ReadU32LE();  // colours important
    // These sit at offset 40. A 40-byte header ends there, so they read as 0 and are replaced
    // below if masks follow it.
    for (auto& m : info.masks) m = f.ReadU32LE();
  }
  if (hs < 40 && info.compression != kRGB && info.compression != kRLE8 && info.compression != kRLE4)
    throw ELinearBitmap(FmtLoadStr(sBMPUnsupported, info.bitCount, static_cast<int>(info.compression)));
  if (hs == 40 && (info.compression == kBitFields || info.compression == kAlphaBitFields)) {
    // Reading through r also moves it past the masks, which the callers need to find the colour
    // table. The alpha mask is consumed but dropped, as the result has no alpha.
    for (auto& m : info.masks) m = r.ReadU32LE("colour mask");
    if (info.compression == kAlphaBitFields) r.ReadU32LE("alpha mask");
  }
  return info;
}

void CheckInfo(const TInfo& info) {
  if (info.planes != 1) Bad("planes", info.planes);
  const int bpp = info.bitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) Bad("bits per pixel", bpp);
  const uint32_t c = info.compression;
  const bool ok = c == kRGB || (c == kRLE8 && bpp == 8) || (c == kRLE4 && bpp == 4) ||
                  ((c == kBitFields || c == kAlphaBitFields) && (bpp == 16 || bpp == 32));
  if (!ok) throw ELinearBitmap(FmtLoadStr(sBMPUnsupported, bpp, static_cast<int>(c)));
  if (info.width < 1) Bad("width", info.width);
  // INT32_MIN has no positive counterpart, and TDecoder negates a negative height.
  if (info.height == 0 || info.height == INT32_MIN) Bad("height", info.height);
  // DecodeRle counts rows from the bottom, so run-length data cannot be top-down.
  if (info.height < 0 && (c == kRLE8 || c == kRLE4)) Bad("height", info.height);
  // Resolutions beyond 25400 dpi are a damaged header, not a picture.
  constexpr int32_t kMaxPelsPerMeter = 1000000;
  if (info.xPelsPerMeter < 0 || info.xPelsPerMeter > kMaxPelsPerMeter)
    Bad("horizontal resolution", info.xPelsPerMeter);
  if (info.yPelsPerMeter < 0 || info.yPelsPerMeter > kMaxPelsPerMeter)
    Bad("vertical resolution", info.yPelsPerMeter);
  // A 4-bit picture may name at most 16 colours. For 8 bits the limit is 256, the size of the
  // decoder's palette.
  if (bpp <= 8 && info.clrUsed > (1u << bpp)) Bad("colours used", info.clrUsed);
  if (bpp > 8 && info.clrUsed > 65536) Bad("colours used", info.clrUsed);
  if (c == kBitFields || c == kAlphaBitFields)
    for (uint32_t m : info.masks)
      if (m == 0) Bad("colour mask", 0);
}

struct TChannel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;  // largest value after the shift
};

// Mask 0x7C00 gives shift 10 and max 31. A zero mask returns early because its trailing zero count
// is 32, too far to shift a 32-bit value.
TChannel MakeChannel(uint32_t mask) {
  TChannel ch;
  ch.mask = mask;
  if (mask == 0) return ch;
  ch.shift = std::countr_zero(mask);
  ch.max = mask >> ch.shift;
  return ch;
}

// Stretches 0..max to 0..255 with rounding: for max 31, 16 becomes (16 * 255 + 15) / 31 = 132 and
// 31 becomes 255. The product is 64-bit because a wide mask times 255 passes 32 bits.
uint8_t Scale(const TChannel& ch, uint32_t pixel) {
  if (ch.max == 0) return 0;
  const uint64_t v = (pixel & ch.mask) >> ch.shift;
  if (ch.max == 255) return static_cast<uint8_t>(v);
  return static_cast<uint8_t>((v * 255 + ch.max / 2) / ch.max);
}

// Keeps references to the header and the bitmap, so both must outlive it.
class TDecoder {
 public:
  TDecoder(const TInfo& info, TLinearBitmap& bmp) : info_(info), bmp_(bmp) {
    width_ = info.width;
    height_ = info.height < 0 ? -info.height : info.height;
    topDown_ = info.height < 0;
  }

  void ReadPalette(TSpanReader& r, int64_t entries) {
    const int entrySize = info_.headerSize == 12 ? 3 : 4;
    // paletteCount_ is the number of entries really read, and CheckIndex rejects indexes at or
    // above it.
    const int64_t keep = std::min<int64_t>(entries, 256);
    for (int64_t i = 0; i < keep; ++i) {
      auto bytes = r.Take(entrySize, "colour table");
      palette_[i] = {bytes[0], bytes[1], bytes[2]};
    }
    paletteCount_ = static_cast<int>(keep);
  }

  void Decode(std::span<const uint8_t> pixels) {
    const int bpp = info_.bitCount;
    const bool rle = info_.compression == kRLE8 || info_.compression == kRLE4;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to 16 bytes.
    const int64_t stride = ((static_cast<int64_t>(width_) * bpp + 31) / 32) * 4;
    // stride * height_ can pass 2^63; compare by division.
    if (!rle && stride > static_cast<int64_t>(pixels.size()) / height_)
      throw ELinearBitmap(FmtLoadStr(sPictureTooLargeForFile, "BMP", width_, height_,
                                     static_cast<int>(pixels.size())));
    if (rle && static_cast<int64_t>(width_) * height_ >
                   std::max<int64_t>(kRleFreePixels, static_cast<int64_t>(pixels.size()) * kRlePixelsPerByte))
      throw ELinearBitmap(FmtLoadStr(sPictureTooLargeForFile, "BMP", width_, height_,
                                     static_cast<int>(pixels.size())));
    // The stated size is only checked, not used to find the pixels; 0 passes.
    if (info_.sizeImage > pixels.size()) Bad("image size", info_.sizeImage);
    CheckPictureSize("BMP", width_, height_);

    bmp_.New(width_, height_, bpp <= 8 ? pf8bit : pf24bit);
    if (bpp <= 8) {
      TPalette& pal = *bmp_.Palette;
      for (int i = 0; i < 256; ++i) pal[i] = i < paletteCount_ ? palette_[i] : TPaletteEntry{0, 0, 0};
    }
    if (rle) {
      // Line ends, moves and an early end marker can leave pixels unwritten; they keep index 0.
      bmp_.FillBytes(0);
      DecodeRle(pixels);
      return;
    }
    for (int row = 0; row < height_; ++row) {
      const uint8_t* src = pixels.data() + row * stride;
      const int y = topDown_ ? row : height_ - 1 - row;
      uint8_t* dst = bmp_.ScanLine(y);
      DecodeRow(src, dst);
    }
  }

 private:
  void CheckIndex(int index) const {
    if (index >= paletteCount_) Bad("colour index", index);
  }

  void DecodeRow(const uint8_t* src, uint8_t* dst) {
    const int bpp = info_.bitCount;
    switch (bpp) {
      case 1:
      case 4:
      case 8: {
        const int perByte = 8 / bpp;
        const int mask = (1 << bpp) - 1;
        for (int x = 0; x < width_; ++x) {
          // The leftmost pixel is in the highest bits. With 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0; with 8 bits the shift is 0.
          const int shift = 8 - bpp * (x % perByte + 1);
          const int index = (src[x / perByte] >> shift) & mask;
          CheckIndex(index);
          dst[x] = static_cast<uint8_t>(index);
        }
        break;
      }
      case 24:
        // Copies the pixels without the row padding; file and bitmap both store blue, green, red.
        std::memcpy(dst, src, static_cast<size_t>(width_) * 3);
        break;
      default: {
        std::array<TChannel, 3> ch;
        const bool fields = info_.compression == kBitFields || info_.compression == kAlphaBitFields;
        // Without masks, 16-bit pixels are 5-5-5 and 32-bit pixels 8-8-8, and the bits left over
        // are ignored.
        const std::array<uint32_t, 3> def16{0x7C00, 0x03E0, 0x001F}, def32{0xFF0000, 0x00FF00, 0x0000FF};
        for (int c = 0; c < 3; ++c) ch[c] = MakeChannel(fields ? info_.masks[c] : (bpp == 16 ? def16 : def32)[c]);
        for (int x = 0; x < width_; ++x) {
          uint32_t px;
          if (bpp == 16) {
            px = src[x * 2] | (src[x * 2 + 1] << 8);
          } else {
            const uint8_t* p = src + x * 4;
            px = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
          }
          dst[x * 3] = Scale(ch[2], px);
          dst[x * 3 + 1] = Scale(ch[1], px);
          dst[x * 3 + 2] = Scale(ch[0], px);
        }
      }
    }
  }

  // Rows run bottom-up; an escape 0 ends a line, 1 the picture, 2 moves by (dx, dy), and
  // 3 or more starts a literal run padded to a 16-bit boundary.
  void DecodeRle(std::span<const uint8_t> data) {
    const bool four = info_.compression == kRLE4;
    TSpanReader r(data, "BMP");
    int x = 0, y = 0;  // y counts rows from the bottom
    // Some writers let runs cover the row's padding; those pixels are dropped. Anything
    // beyond the padded row is damage.
    const int64_t paddedWidth = ((static_cast<int64_t>(width_) * info_.bitCount + 31) / 32) * 32 / info_.bitCount;
    auto put = [&](int index) {
      if (y >= height_ || x >= paddedWidth) throw ELinearBitmap(FmtLoadStr(sBMPBadRLE, y));
      // x still advances over dropped pixels, so a run that goes on too long reaches the
      // paddedWidth check.
      if (x >= width_) {
        ++x;
        return;
      }
      CheckIndex(index);
      bmp_.ScanLine(height_ - 1 - y)[x++] = static_cast<uint8_t>(index);
    };
    while (true) {
      if (r.Remaining() < 2) {
        if (y >= height_) return;  // every row done; the end marker is missing
        throw ELinearBitmap(FmtLoadStr(sBMPBadRLE, y));
      }
      const int count = r.ReadU8();
      const int value = r.ReadU8();
      if (count > 0) {
        // In RLE4 the two halves of the byte alternate, high first: count 5 with value 0x12 gives
        // 1, 2, 1, 2, 1.
        for (int i = 0; i < count; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
        continue;
      }
      if (value == 0) {
        x = 0;
        // y may reach height_ here. That is accepted as long as no pixel follows.
        ++y;
      } else if (value == 1) {
        return;
      } else if (value == 2) {
        if (r.Remaining() < 2) throw ELinearBitmap(FmtLoadStr(sBMPBadRLE, y));
        const int dx = r.ReadU8(), dy = r.ReadU8();
        x += dx;
        y += dy;
        // Both offsets are unsigned, so a move goes right and up. It may stop just past the last
        // column, or just past the last row at x = 0, the same place a final line end leads to.
        if (x > width_ || y > height_ || (y == height_ && x > 0)) throw ELinearBitmap(FmtLoadStr(sBMPBadRLE, y));
      } else {
        const int n = value;
        const size_t bytes = four ? (n + 1) / 2 : n;
        if (r.Remaining() < bytes) throw ELinearBitmap(FmtLoadStr(sBMPBadRLE, y));
        auto lit = r.Take(bytes);
        for (int i = 0; i < n; ++i) put(four ? (i % 2 == 0 ? lit[i / 2] >> 4 : lit[i / 2] & 15) : lit[i]);
        // Five RLE4 pixels take 3 bytes and one padding byte. The padding may be absent at the
        // very end of the data.
        if (bytes % 2 == 1 && r.Remaining() > 0) r.Skip(1);
      }
    }
  }

  const TInfo& info_;
  TLinearBitmap& bmp_;
  int width_ = 0, height_ = 0;
  bool topDown_ = false;
  std::array<TPaletteEntry, 256> palette_{};
  int paletteCount_ = 0;
};

// Colour table entries the header announces.
int64_t TableEntries(const TInfo& info) {
  // A count of 0 means a full table, such as 16 entries for 4 bits; the 12-byte header has no
  // count field. Deeper pictures may carry a table too, but it is not used for their pixels.
  if (info.bitCount <= 8) return info.clrUsed != 0 && info.headerSize != 12 ? info.clrUsed : (1u << info.bitCount);
  return info.clrUsed;
}

}  // namespace

void DecodeBMPFile(std::span<const uint8_t> Data, TLinearBitmap& Bitmap) {
  TSpanReader r(Data, "BMP");
  if (Data.size() < 2 || Data[0] != 'B' || Data[1] != 'M') throw ELinearBitmap(LoadStr(sBMPNotBitmap));
  r.Skip(2);
  const uint32_t fileSize = r.ReadU32LE("file size");
  r.Skip(4, "file header");
  const uint32_t offBits = r.ReadU32LE("pixel offset");
  // Data longer than the stated size is accepted.
  if (fileSize > Data.size()) Bad("file size", fileSize);

  TInfo info = ReadInfo(r);
  CheckInfo(info);
  // An offset before the reader's position would take header or mask bytes for pixels.
  if (offBits < r.Position() || offBits > Data.size()) Bad("pixel offset", offBits);
  TDecoder decoder(info, Bitmap);
  if (info.bitCount <= 8) {
    // Only the entries that lie before the pixels count: some writers store fewer.
    const int entrySize = info.headerSize == 12 ? 3 : 4;
    // With the reader at 54 and pixels at 118, room is 64 / 4 = 16 entries, even if the header
    // announces 256.
    const int64_t room = (static_cast<int64_t>(offBits) - static_cast<int64_t>(r.Position())) / entrySize;
    decoder.ReadPalette(r, std::min<int64_t>(TableEntries(info), room));
  }
  decoder.Decode(Data.subspan(offBits));
}

void DecodeDIB(const uint8_t* Info, size_t Size, TLinearBitmap& Bitmap) {
  // A null pointer becomes an empty span, so the header read fails instead of following the
  // pointer.
  if (Info == nullptr) Size = 0;
  std::span<const uint8_t> data(Info, Size);
  TSpanReader r(data, "BMP");
  TInfo info = ReadInfo(r);
  const int bpp = info.bitCount;
  // Tested ahead of CheckInfo so that an unsupported depth gets this message rather than the one
  // naming a bad field.
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  CheckInfo(info);
  TDecoder decoder(info, Bitmap);
  // A packed DIB has no pixel offset, so the pixels start where the table ends and the full
  // announced table must be consumed. CheckInfo has capped indexed tables at 256 entries, so
  // ReadPalette leaves none behind.
  const int64_t entries = TableEntries(info);
  if (info.bitCount <= 8) {
    decoder.ReadPalette(r, entries);
  } else {
    r.Skip(static_cast<size_t>(entries) * 4, "colour table");
  }
  decoder.Decode(data.subspan(r.Position()));
}

}  // namespace tweenix
