#include "formats/pcx_loader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "foundation/buffered_stream.h"
#include "foundation/linear_bitmap.h"
#include "foundation/picture_limits.h"
#include "foundation/progress.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

constexpr int kHeaderSize = 128;
constexpr uint8_t kPaletteMarker = 12;
constexpr int kMaxRun = 63;

// Turns a short read into an exception, so callers need no end test of their own; ReadPalette
// relies on this to leave its search loop.
uint8_t ReadByte(TBaseStream& in) {
  uint8_t b = 0;
  if (in.Read(&b, 1) != 1) throw EInOutError(LoadStr(sReadLessThanExpected));
  return b;
}

[[noreturn]] void BadHeader(const char* field, int value, const char* expected) {
  throw ELinearBitmap(
      FmtLoadStr(sPCXBadHeader, LoadStr(sUnsupportedFileFormat).c_str(), field, value, expected));
}

int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Stores the low 16 bits of v, low byte first: 799 (0x031F) becomes 1F 03.
void PutU16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Run-length coder of one sequence of samples; runs never exceed 63.
class TRunWriter {
 public:
  // Keeps a reference to out, which must outlive the writer. The caller has to call End after the
  // last sample, as no destructor writes the pending run.
  explicit TRunWriter(TBaseStream& out) : out_(out) {}

  void Put(uint8_t v) {
    // The count has six bits, so a full run is closed even when the value repeats: 100 equal
    // samples become runs of 63 and 37.
    if (length_ > 0 && v == value_ && length_ < kMaxRun) {
      ++length_;
      return;
    }
    End();
    value_ = v;
    length_ = 1;
  }

  // Writes out the current run, if any.
  void End() {
    if (length_ == 0) return;
    // A lone sample of 0xC0 or more would be read back as a run count, so it goes out as a pair:
    // 0xC5 becomes C1 C5.
    if (length_ == 1 && value_ < 0xC0) {
      out_.Write(&value_, 1);
    } else {
      const uint8_t pair[2] = {static_cast<uint8_t>(0xC0 + length_), value_};
      out_.Write(pair, 2);
    }
    length_ = 0;
  }

 private:
  TBaseStream& out_;
  uint8_t value_ = 0;
  int length_ = 0;
};

// The bitmap must have been created bytesPerLine pixels wide. Runs may cross the end of a line or
// plane, since the position carries over from one run to the next.
void DecodePixels(TBaseStream& in, TLinearBitmap& bmp, int planes, int bytesPerLine) {
  uint8_t* const map = bmp.Map.get();
  const int64_t total = bmp.Size;
  int64_t filled = 0;
  auto next = [&]() {
    try {
      return ReadByte(in);
    } catch (EInOutError& e) {
      const int lineBytes = bmp.BytesPerLine;
      e.SetMessage(FmtLoadStr(sPCXDataEnds, e.Message().c_str(),
                              static_cast<int>(filled / lineBytes) + 1, bmp.Height));
      throw;
    }
  };
  auto overrun = [&]() {
    return ELinearBitmap(
        FmtLoadStr(sPCXRunPastEnd, LoadStr(sErrorInBitmapData).c_str(), bmp.Width, bmp.Height));
  };
  // Three planes: position inside the current line.
  int plane = 0, x = 0, y = 0;
  while (filled < total) {
    uint8_t b = next();
    int count = 1;
    if ((b & 0xC0) == 0xC0) {
      // A count of 0 (byte 0xC0) is treated as 1, so that each pair moves filled forward.
      count = std::max(b & 0x3F, 1);
      b = next();
    }
    if (planes == 1) {
      // The run is cut to the room left before memset, so nothing is written past the map; the
      // excess is reported afterwards.
      const int64_t n = std::min<int64_t>(count, total - filled);
      std::memset(map + filled, b, static_cast<size_t>(n));
      filled += n;
      if (n < count) throw overrun();
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (filled >= total) throw overrun();
      // Planes come red, green, blue; a pixel is stored blue, green, red.
      map[static_cast<int64_t>(y) * bmp.BytesPerLine + x * 3 + (2 - plane)] = b;
      ++filled;
      // After bytesPerLine samples the next colour of the same row begins; y moves on only after
      // the third.
      if (++x == bytesPerLine) {
        x = 0;
        if (++plane == 3) {
          plane = 0;
          ++y;
          ShowProgress(static_cast<int>(filled * 100 / total));
        }
      }
    }
  }
}

// Passes over any bytes before the marker. When the marker or part of the 768 bytes is missing,
// palette stays untouched, because the colours are copied only after a complete read.
void ReadPalette(TBaseStream& in, TPalette& palette) {
  std::array<uint8_t, 768> rgb{};
  try {
    while (ReadByte(in) != kPaletteMarker) {
    }
    if (in.Read(rgb.data(), 768) != 768) return;
  } catch (const EInOutError&) {
    return;  // no palette: the file simply ends
  }
  for (int i = 0; i < 256; ++i) palette[i] = {rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3]};
}

}  // namespace

bool TPCXLoader::CanLoad(const std::string& Ext) { return Ext == "PCX"; }

bool TPCXLoader::CanSave(const std::string& Ext) { return Ext == "PCX"; }

std::string TPCXLoader::GetLoadFilter() { return LoadStr(sPCXDescription) + " (*.pcx)|*.pcx"; }

void TPCXLoader::LoadFromStream(TBaseStream& Stream, const std::string&, TLinearBitmap& Bitmap) {
  TBufferedStream in(-1, 0, &Stream);
  uint8_t h[kHeaderSize];
  if (in.Read(h, kHeaderSize) != kHeaderSize) throw EInOutError(LoadStr(sReadLessThanExpected));
  const int planes = h[65];
  if (h[0] != 10) BadHeader("manufacturer", h[0], "10");
  if (h[1] != 5) BadHeader("version", h[1], "5");
  if (h[2] != 1) BadHeader("encoding", h[2], "1");
  if (h[3] != 8) BadHeader("bits per pixel", h[3], "8");
  if (planes != 1 && planes != 3) BadHeader("plane count", planes, "1 or 3");

  // Writers differ on whether the corners are signed; a size that is empty one way but not
  // the other (0 to 65535) is taken the way that gives a picture, so that a refusal names it.
  auto extent = [&](int low, int high) {
    const int signedExtent = I16(h + high) - I16(h + low) + 1;
    return signedExtent >= 1 ? signedExtent : U16(h + high) - U16(h + low) + 1;
  };
  const int width = extent(4, 8);
  const int height = extent(6, 10);
  const int bytesPerLine = U16(h + 66);
  // A size below 1 would otherwise end as an empty picture reported as a success.
  if (width < 1 || height < 1 || bytesPerLine < 1)
    throw ELinearBitmap(FmtLoadStr(sPCXBadSize, width, height, bytesPerLine));
  CheckPictureSize("PCX", std::max(bytesPerLine, width), height);
  // Every two bytes of data give at most 63 samples: refuse a claim the data cannot hold
  // before allocating it. The final width counts too, since lines shorter than the width
  // are widened with black.
  const int64_t samples = static_cast<int64_t>(std::max(bytesPerLine, width)) * planes * height;
  const int64_t available = in.Available();
  if (samples > available * 32 + kMaxRun)
    throw ELinearBitmap(FmtLoadStr(sPictureTooLargeForFile, "PCX", width, height,
                                   static_cast<int>(available)));

  Bitmap.New(bytesPerLine, height, planes == 1 ? pf8bit : pf24bit);
  if (planes == 1) *Bitmap.Palette = GrayPal;
  DecodePixels(in, Bitmap, planes, bytesPerLine);
  Bitmap.ResizeCanvas(width, height, 0, 0, 0);
  if (planes == 1) ReadPalette(in, *Bitmap.Palette);
}

void TPCXLoader::SaveToStream(TBaseStream& Stream, const std::string&, const TLinearBitmap& Bitmap) {
  if (!Bitmap.Present) throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  // 16-bit grey goes out as 8-bit grey, 32-bit as 24-bit.
  const TLinearBitmap* source = &Bitmap;
  // Must live as long as source, which may point to it; the caller's bitmap is const and stays as
  // it is.
  TLinearBitmap converted;
  if (Bitmap.PixelFormat == pf16bit || Bitmap.PixelFormat == pf32bit) {
    converted.Assign(Bitmap);
    converted.SetPixelFormat(Bitmap.PixelFormat == pf16bit ? pf8bit : pf24bit);
    source = &converted;
  } else if (Bitmap.PixelFormat != pf8bit && Bitmap.PixelFormat != pf24bit) {
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  }
  const TLinearBitmap& bmp = *source;
  // The header holds Xmax and Ymax as signed 16-bit values.
  if (bmp.Width > 32768 || bmp.Height > 32768)
    throw ELinearBitmap(FmtLoadStr(sPCXBadSize, bmp.Width, bmp.Height, bmp.Width));
  const bool eight = bmp.PixelFormat == pf8bit;

  TBufferedStream out(0, -1, &Stream);
  uint8_t h[kHeaderSize] = {};
  h[0] = 10;
  h[1] = 5;
  h[2] = 1;
  h[3] = 8;
  // The first coordinates at offsets 4 and 6 stay 0 from the initialiser, so the last ones are the
  // size less one.
  PutU16(h + 8, bmp.Width - 1);
  PutU16(h + 10, bmp.Height - 1);
  PutU16(h + 12, 96);
  PutU16(h + 14, 96);
  h[65] = eight ? 1 : 3;
  PutU16(h + 66, bmp.Width);
  out.Write(h, kHeaderSize);

  TRunWriter runs(out);
  for (int y = 0; y < bmp.Height; ++y) {
    const uint8_t* row = bmp.ScanLine(y);
    if (eight) {
      for (int x = 0; x < bmp.Width; ++x) runs.Put(row[x]);
      // Closing the run here keeps runs from crossing rows, and below from crossing colours.
      runs.End();
      continue;
    }
    for (int channel = 2; channel >= 0; --channel) {
      for (int x = 0; x < bmp.Width; ++x) runs.Put(row[x * 3 + channel]);
      runs.End();
    }
    // A picture of one row would divide by zero, so it reports 100 directly.
    ShowProgress(bmp.Height > 1 ? y * 100 / (bmp.Height - 1) : 100);
  }
  if (eight) {
    uint8_t pal[769];
    pal[0] = kPaletteMarker;
    for (int i = 0; i < 256; ++i) {
      const auto& e = (*bmp.Palette)[i];
      pal[1 + i * 3] = e[2];
      pal[2 + i * 3] = e[1];
      pal[3 + i * 3] = e[0];
    }
    out.Write(pal, sizeof pal);
  }
  out.Flush();
}

TPCXLoader& PCXLoader() {
  static TPCXLoader loader;
  return loader;
}

}  // namespace tweenix
