#include "foundation/linear_bitmap.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <new>

#include "foundation/bitmap_format_hooks.h"
#include "foundation/input_file.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

constexpr TPalette BuildGrayPal() {
  TPalette pal{};
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    pal[i] = {v, v, v};
  }
  return pal;
}

// Levels k * 255 / 7 rounded to the nearest integer (no halves occur).
constexpr uint8_t Level7(int k) { return static_cast<uint8_t>((k * 510 + 7) / 14); }

// Index bits are rrrgggbb: blue has four levels 85 apart, green and red have eight. Entry 47 is
// blue 3, green 3, red 1, which gives (255, 109, 36).
constexpr TPalette BuildPal332() {
  TPalette pal{};
  for (int i = 0; i < 256; ++i)
    pal[i] = {static_cast<uint8_t>((i % 4) * 85), Level7((i / 4) % 8), Level7(i / 32)};
  return pal;
}

constexpr TPalette kPal332 = BuildPal332();

// Gives the index whose BuildPal332 entry stands for the colour. Channels are cut down, not
// rounded to the nearest level: blue 200, green 100, red 50 gives 32 + 12 + 3 = 47.
constexpr uint8_t Index332(uint8_t blue, uint8_t green, uint8_t red) {
  return static_cast<uint8_t>((red / 32) * 32 + (green / 32) * 4 + blue / 64);
}

bool IsImageFormat(TPixelFormat format) {
  return format == pf8bit || format == pf16bit || format == pf24bit || format == pf32bit;
}

// The 0 for other formats must not reach CheckedLayout, which divides by the pixel size; callers
// test the format with IsImageFormat or an equal check first.
int PixelSizeOf(TPixelFormat format) {
  switch (format) {
    case pf8bit: return 1;
    case pf16bit: return 2;
    case pf24bit: return 3;
    case pf32bit: return 4;
    default: return 0;
  }
}

[[noreturn]] void UnsupportedPixelFormat() {
  throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
}

// Sizes come in as 64-bit values and are clamped because the message takes plain ints.
[[noreturn]] void OutOfMemory(int64_t width, int64_t height) {
  const int w = static_cast<int>(std::clamp<int64_t>(width, INT_MIN, INT_MAX));
  const int h = static_cast<int>(std::clamp<int64_t>(height, INT_MIN, INT_MAX));
  throw EOutOfMemory(FmtLoadStr(sOutOfMemoryForPicture, w, h));
}

struct Layout {
  int32_t bytesPerLine;
  int32_t size;
};

// Row length and pixel bytes for a picture, refusing anything whose Size + 1 does not fit
// the 32-bit fields (also guards every multiplication against overflow).
Layout CheckedLayout(int64_t width, int64_t height, int pixelSize) {
  constexpr int64_t kLimit = INT32_MAX - 1;
  // Dividing the limit instead of multiplying the sizes keeps the test itself from overflowing. A
  // 24-bit picture of 30000 x 30000 has 90000 bytes a row, so at most 23860 rows fit and it is
  // refused.
  if (width < 1 || height < 1 || width > kLimit / pixelSize) OutOfMemory(width, height);
  const int64_t bpl = width * pixelSize;
  if (height > kLimit / bpl) OutOfMemory(width, height);
  return {static_cast<int32_t>(bpl), static_cast<int32_t>(bpl * height)};
}

// Reserves the spare byte behind the pixels and leaves everything uninitialised. A failed
// allocation surfaces as EOutOfMemory with the picture's size, not as std::bad_alloc.
std::unique_ptr<uint8_t[]> AllocMap(int32_t size, int64_t width, int64_t height) {
  try {
    return std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size) + 1);
  } catch (const std::bad_alloc&) {
    OutOfMemory(width, height);
  }
}

// Little-endian reads from a packed DIB whose bounds were checked by the caller.
uint32_t GetU32(const uint8_t* p) {
  // Each byte is widened before its shift; p[3] << 24 as a signed int could reach the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The needed count is 64 bits wide so that sizes computed from header fields are compared without
// being cut off first.
void RequireBytes(uint64_t needed, size_t present) {
  if (needed > present)
    throw ELinearBitmap(FmtLoadStr(sDIBTooShort, std::to_string(needed).c_str(),
                                   std::to_string(present).c_str()));
}

}  // namespace

// The initialiser is a constant expression, so the table is ready before any dynamic initialiser
// in another source file runs.
const TPalette GrayPal = BuildGrayPal();

void MakeGrayPalette(TPalette& Palette, int Count) {
  // A Count of 1 would divide by zero below, and more than 256 would write past the palette.
  if (Count < 2 || Count > 256) throw ELinearBitmap(LoadStr(sIndexOutOfRange));
  for (int i = 0; i < Count; ++i) {
    // Count 4 gives 0, 85, 170, 255. Entries from Count upwards keep their old values.
    const auto v = static_cast<uint8_t>(i * 255 / (Count - 1));
    Palette[i] = {v, v, v};
  }
}

std::string BitmapFileExt(const std::string& FileName) {
  const auto dot = FileName.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = FileName.substr(dot + 1);
  // The last dot belonged to a directory, as in "a.b/c", so the name itself has no extension.
  if (ext.find_first_of("/\\:") != std::string::npos) return {};
  // toupper is undefined for negative values, which a plain char above 127 may have, hence the
  // cast to unsigned char.
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

TLinearBitmap::TLinearBitmap(int NewWidth, int NewHeight, TPixelFormat NewFormat) {
  New(NewWidth, NewHeight, NewFormat);
}

TLinearBitmap::TLinearBitmap(const TAssignObject& Source) { Assign(Source); }

TLinearBitmap::TLinearBitmap(const TLinearBitmap& Source) : TAssignObject() { Assign(Source); }

TLinearBitmap& TLinearBitmap::operator=(const TLinearBitmap& Source) {
  if (this != &Source) Assign(Source);
  return *this;
}

// TakeOver moves the pointers but leaves the old sizes in Source; Dispose then resets those too,
// so Source looks like a newly constructed picture.
TLinearBitmap::TLinearBitmap(TLinearBitmap&& Source) noexcept {
  TakeOver(Source);
  Source.Dispose();
}

TLinearBitmap& TLinearBitmap::operator=(TLinearBitmap&& Source) noexcept {
  if (this != &Source) {
    TakeOver(Source);
    Source.Dispose();
  }
  return *this;
}

std::string TLinearBitmap::ClassName() const { return "TLinearBitmap"; }

// Makes a deep copy. A source that is no TLinearBitmap is left to the base class, and an empty one
// empties this picture.
void TLinearBitmap::Assign(const TAssignObject& Source) {
  const auto* src = dynamic_cast<const TLinearBitmap*>(&Source);
  if (!src) {
    TAssignObject::Assign(Source);
    return;
  }
  if (src == this) return;
  if (!src->Present) {
    Dispose();
    return;
  }
  New(src->Width, src->Height, src->PixelFormat);
  const size_t row = static_cast<size_t>(Width) * PixelSize;
  // Copying goes row by row because either side may have a BytesPerLine that differs from the
  // packed length.
  for (int y = 0; y < Height; ++y) std::memcpy(ScanLine(y), src->ScanLine(y), row);
  // A source without a palette is taken as grey.
  if (PixelFormat == pf8bit) *Palette = src->Palette ? *src->Palette : GrayPal;
}

void TLinearBitmap::AssignTo(TAssignObject& Dest) const { TAssignObject::AssignTo(Dest); }

void TLinearBitmap::Dispose() {
  Map.reset();
  Palette.reset();
  Present = false;
  Width = Height = Size = PixelSize = BytesPerLine = 0;
  PixelFormat = pfCustom;
}

// Removes padding between rows by copying them into a tightly packed block. SetPixelFormat and
// InterleavePlanes call this first because they step from pixel to pixel across row ends.
void TLinearBitmap::PackScanLines() {
  if (!Present) return;
  const Layout packed = CheckedLayout(Width, Height, PixelSize);
  if (BytesPerLine == packed.bytesPerLine) return;
  auto map = AllocMap(packed.size, Width, Height);
  // The shorter of the two row lengths keeps the copy inside both the old row and the new one.
  const size_t n = static_cast<size_t>(std::min(BytesPerLine, packed.bytesPerLine));
  for (int y = 0; y < Height; ++y)
    std::memcpy(map.get() + static_cast<size_t>(y) * packed.bytesPerLine, ScanLine(y), n);
  Map = std::move(map);
  BytesPerLine = packed.bytesPerLine;
  Size = packed.size;
}

void TLinearBitmap::New(int NewWidth, int NewHeight, TPixelFormat NewFormat) {
  // The early exit keeps pixels and palette, so callers wanting a blank picture must still clear
  // it.
  if (Present && NewWidth == Width && NewHeight == Height && NewFormat == PixelFormat) return;
  // This test has to precede CheckedLayout, since PixelSizeOf yields 0 for a format without
  // pictures.
  if (!IsImageFormat(NewFormat)) UnsupportedPixelFormat();
  if (NewWidth < 1 || NewHeight < 1) throw ELinearBitmap(LoadStr(sInvalidBitmapSize));
  const int pixelSize = PixelSizeOf(NewFormat);
  const Layout layout = CheckedLayout(NewWidth, NewHeight, pixelSize);
  // The new block is taken before the old one goes so that a failure leaves the image whole.
  auto map = AllocMap(layout.size, NewWidth, NewHeight);
  if (NewFormat == pf8bit) {
    // An existing palette survives a change of size with its entries; only a newly made one has
    // undefined entries.
    if (!Palette) Palette = std::make_unique<TPalette>();
  } else {
    Palette.reset();
  }
  // Nothing from here on can throw, so block and fields change together.
  Map = std::move(map);
  Width = NewWidth;
  Height = NewHeight;
  PixelSize = pixelSize;
  BytesPerLine = layout.bytesPerLine;
  Size = layout.size;
  PixelFormat = NewFormat;
  Present = true;
}

void TLinearBitmap::TakeOver(TLinearBitmap& Other) {
  // Without this test Dispose would destroy the very picture that is to be taken over.
  if (&Other == this) return;
  Dispose();
  Width = Other.Width;
  Height = Other.Height;
  PixelFormat = Other.PixelFormat;
  BytesPerLine = Other.BytesPerLine;
  PixelSize = Other.PixelSize;
  Size = Other.Size;
  Present = Other.Present;
  Map = std::move(Other.Map);
  Palette = std::move(Other.Palette);
  Other.Present = false;
}

void TLinearBitmap::Clear(TColor Colour) {
  if (!Present) return;
  const auto red = static_cast<uint8_t>(Colour);
  const auto green = static_cast<uint8_t>(Colour >> 8);
  const auto blue = static_cast<uint8_t>(Colour >> 16);
  if (Colour == 0) {
    // In a pf8bit picture this selects palette entry 0, whatever colour that holds.
    std::memset(Map.get(), 0, static_cast<size_t>(Size));
  } else if (PixelFormat == pf24bit) {
    // One 32-bit store per pixel stepping 3 bytes; the last pixel byte by byte so that
    // nothing is written past the pixels.
    const uint32_t word = blue | green << 8 | static_cast<uint32_t>(red) << 16;
    // Counting pixels as Size / 3 relies on rows without padding.
    const int64_t pixels = static_cast<int64_t>(Size) / 3;
    uint8_t* p = Map.get();
    // Each store spills one byte into the next pixel, which the following store overwrites. The
    // word lies in memory as blue, green, red on a little-endian machine.
    for (int64_t i = 0; i + 1 < pixels; ++i, p += 3) std::memcpy(p, &word, 4);
    if (pixels > 0) {
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  } else {
    // Pure red gives (510 + 3) / 6 = 85. In pf8bit that is an index, grey only if the palette
    // makes it so; in pf16bit both bytes become 85, so the high byte carries the level.
    std::memset(Map.get(), GrayLevel(red, green, blue), static_cast<size_t>(Size));
  }
}

void TLinearBitmap::FillBytes(uint8_t Value) {
  if (Map) std::memset(Map.get(), Value, static_cast<size_t>(Size));
}

bool TLinearBitmap::IsGrayScale() const {
  if (!Present) return false;
  switch (PixelFormat) {
    case pf8bit:
      // The palette must equal GrayPal exactly; a reversed or shorter grey ramp does not count.
      return Palette && *Palette == GrayPal;
    case pf16bit:
      return true;
    case pf24bit:
      for (int y = 0; y < Height; ++y) {
        const uint8_t* p = ScanLine(y);
        for (int x = 0; x < Width; ++x, p += 3)
          if (p[0] != p[1] || p[1] != p[2]) return false;
      }
      return true;
    // A pf32bit picture is reported as not grey even if its channels agree, as its pixels are not
    // examined.
    default:
      return false;
  }
}

void TLinearBitmap::SetPixelFormat(TPixelFormat NewFormat) {
  // Asking for the current format succeeds without effect, even for pf16bit, which is refused as a
  // target otherwise.
  if (!Present || NewFormat == PixelFormat) return;
  if (NewFormat != pf8bit && NewFormat != pf24bit && NewFormat != pf32bit)
    UnsupportedPixelFormat();
  if (!IsImageFormat(PixelFormat)) UnsupportedPixelFormat();
  PackScanLines();

  const int newPixelSize = PixelSizeOf(NewFormat);
  const Layout layout = CheckedLayout(Width, Height, newPixelSize);
  // The result is built beside the old block, so a failed allocation leaves the pixels and format
  // as they were.
  auto map = AllocMap(layout.size, Width, Height);
  std::unique_ptr<TPalette> palette;
  if (NewFormat == pf8bit) palette = std::make_unique<TPalette>(PixelFormat == pf16bit ? GrayPal : kPal332);

  const int64_t pixels = static_cast<int64_t>(Width) * Height;
  const uint8_t* src = Map.get();
  uint8_t* dst = map.get();
  // Read only for a pf8bit source; a missing palette counts as grey.
  const TPalette* srcPal = Palette ? Palette.get() : &GrayPal;
  for (int64_t i = 0; i < pixels; ++i, src += PixelSize, dst += newPixelSize) {
    uint8_t b, g, r;
    switch (PixelFormat) {
      case pf8bit: {
        const TPaletteEntry& e = (*srcPal)[src[0]];
        b = e[0], g = e[1], r = e[2];
        break;
      }
      case pf16bit:
        b = g = r = src[1];  // the high byte of the sample is its 8-bit grey level
        break;
      default:
        b = src[0], g = src[1], r = src[2];
        break;
    }
    if (NewFormat == pf8bit) {
      // The 16-bit source uses its grey level directly as an index into GrayPal; colours are
      // reduced to the 3-3-2 palette chosen above.
      dst[0] = PixelFormat == pf16bit ? r : Index332(b, g, r);
    } else {
      dst[0] = b;
      dst[1] = g;
      dst[2] = r;
      // The block is uninitialised, so the unused fourth byte has to be set as well.
      if (NewFormat == pf32bit) dst[3] = 0;
    }
  }

  Map = std::move(map);
  Palette = std::move(palette);
  PixelSize = newPixelSize;
  BytesPerLine = layout.bytesPerLine;
  Size = layout.size;
  PixelFormat = NewFormat;
}

void TLinearBitmap::ResizeCanvas(int NewWidth, int NewHeight, int DX, int DY, TColor Colour) {
  if (NewWidth < 1 || NewHeight < 1) {
    Dispose();
    return;
  }
  if (!Present) {
    New(NewWidth, NewHeight, pf8bit);
    *Palette = GrayPal;
    Clear(Colour);
    return;
  }
  if (NewWidth == Width && NewHeight == Height && DX == 0 && DY == 0) return;

  // Computed before Map is moved away, so a size that is refused here leaves the picture
  // untouched.
  const Layout layout = CheckedLayout(NewWidth, NewHeight, PixelSize);
  auto oldMap = std::move(Map);
  const int64_t oldBpl = BytesPerLine;
  const int64_t oldHeight = Height;
  Map = AllocMap(layout.size, NewWidth, NewHeight);  // on failure the old picture is gone
  BytesPerLine = layout.bytesPerLine;
  Size = layout.size;

  // In 64 bits, negating even the smallest int cannot overflow.
  const int64_t dx = DX, dy = DY;
  // s is the number of bytes skipped at the left of each old row, d the gap left in each new row;
  // at most one of them is above zero.
  const int64_t s = std::max<int64_t>(-dx, 0) * PixelSize;
  const int64_t d = std::max<int64_t>(dx, 0) * PixelSize;
  int64_t n = oldBpl - s;
  // Cuts the copy at the new right edge. In 8 bits, going from width 10 to 6 with DX = -2 gives s
  // = 2 and n = 8, cut to 6, so old columns 2 to 7 remain.
  if (n + d > BytesPerLine) n = BytesPerLine - d;
  // The last old row that still lands inside: with 10 old rows, 5 new ones and DY = -1 it is row
  // 5, which moves to row 4.
  const int64_t lastRow = std::min<int64_t>(oldHeight - 1, NewHeight - dy - 1);

  Width = NewWidth;
  Height = NewHeight;
  // Paints the whole new block first, since the copy below covers only the overlap. The palette
  // stays, so in pf8bit the fill is a grey level used as an index.
  Clear(Colour);
  // A picture shifted completely out sideways gives n <= 0, which would turn into a huge size_t.
  if (n > 0) {
    for (int64_t y = std::max<int64_t>(0, -dy); y <= lastRow; ++y)
      std::memcpy(Map.get() + (y + dy) * BytesPerLine + d, oldMap.get() + y * oldBpl + s,
                  static_cast<size_t>(n));
  }
}

void TLinearBitmap::PasteImage(const TLinearBitmap& Source, int X, int Y) {
  // Formats are compared before Present, so a default-constructed Source (pfCustom) raises an
  // error when pasted into a picture. Palettes are not compared: pf8bit indices are copied as they
  // are.
  if (Source.PixelFormat != PixelFormat) UnsupportedPixelFormat();
  if (!Present || !Source.Present) return;
  const int64_t left = std::max<int64_t>(X, 0);
  const int64_t top = std::max<int64_t>(Y, 0);
  // Clips in 64 bits so that X + Source.Width cannot overflow. With X = -2, a source 5 wide and a
  // target 10 wide, left is 0, right 3 and sx 2: source columns 2 to 4 are copied.
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(X) + Source.Width, Width);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(Y) + Source.Height, Height);
  if (left >= right || top >= bottom) return;
  const int64_t sx = std::max<int64_t>(0, -static_cast<int64_t>(X));
  const int64_t sy = std::max<int64_t>(0, -static_cast<int64_t>(Y));
  const size_t n = static_cast<size_t>((right - left) * PixelSize);
  for (int64_t row = 0; row < bottom - top; ++row)
    std::memcpy(PixelPtr(static_cast<int>(left), static_cast<int>(top + row)),
                Source.PixelPtr(static_cast<int>(sx), static_cast<int>(sy + row)), n);
}

void TLinearBitmap::InterleavePlanes(const uint8_t* Planes, int Count) {
  if (!Present) return;
  // Planes are three bytes per pixel only in a 24-bit picture.
  if (PixelFormat != pf24bit) UnsupportedPixelFormat();
  PackScanLines();
  // With fewer than three planes the remaining channels keep their values.
  const int n = std::min(Count, 3);
  if (n <= 0) return;
  std::vector<uint8_t> copy;
  // Planes that start at Map would be overwritten while still being read, so they are copied
  // first.
  if (!Planes || Planes == Map.get()) {
    copy.assign(Map.get(), Map.get() + Size);
    Planes = copy.data();
  }
  const int64_t pixels = static_cast<int64_t>(Width) * Height;
  for (int c = 0; c < n; ++c) {
    // For two pixels, planes B0 B1 G0 G1 R0 R1 become B0 G0 R0 B1 G1 R1.
    const uint8_t* plane = Planes + c * pixels;
    uint8_t* p = Map.get() + c;
    for (int64_t i = 0; i < pixels; ++i, p += 3) *p = plane[i];
  }
}

TBitmapLoader* TLinearBitmap::LoadFromFile(const std::string& FileName) {
  const std::string ext = BitmapFileExt(FileName);
  const TBitmapFormatHooks hooks = GetBitmapFormatHooks();
  if (!hooks.FindLoader || !hooks.LoadFromFile)
    throw Exception(LoadStr(sUnsupportedFileFormat) + ": " + ext);
  TBitmapLoader* loader;
  try {
    loader = hooks.FindLoader(ext);
  } catch (Exception& e) {
    // Without an extension nothing names the format: say what the name is instead (a
    // device, a folder, a missing file, a file without one), not "Unsupported file format: ".
    if (ext.empty()) {
      OpenInputFile(FileName);
      e.SetMessage(FmtLoadStr(sNoExtension, FileName.c_str()));
    }
    throw;
  }
  Dispose();
  hooks.LoadFromFile(*loader, FileName, ext, *this);
  return loader;
}

void TLinearBitmap::SaveToFile(const std::string& FileName) const {
  const std::string ext = BitmapFileExt(FileName);
  const TBitmapFormatHooks hooks = GetBitmapFormatHooks();
  if (!hooks.FindSaver || !hooks.SaveToFile)
    throw Exception(LoadStr(sUnsupportedFileFormat) + ": " + ext);
  TBitmapLoader* saver;
  try {
    saver = hooks.FindSaver(ext);
  } catch (Exception& e) {
    if (ext.empty()) e.SetMessage(FmtLoadStr(sNoExtension, FileName.c_str()));
    throw;
  }
  hooks.SaveToFile(*saver, FileName, ext, *this);
}

void TLinearBitmap::LoadFromStream(TBaseStream& Stream, const std::string& Ext) {
  // The added dot lets BitmapFileExt handle a bare extension: "bmp" becomes "BMP".
  const std::string ext = BitmapFileExt("." + Ext);
  const TBitmapFormatHooks hooks = GetBitmapFormatHooks();
  if (!hooks.FindLoader || !hooks.LoadFromStream)
    throw Exception(LoadStr(sUnsupportedFileFormat) + ": " + ext);
  TBitmapLoader* loader = hooks.FindLoader(ext);
  Dispose();
  hooks.LoadFromStream(*loader, Stream, ext, *this);
}

void TLinearBitmap::SaveToStream(TBaseStream& Stream, const std::string& Ext) const {
  const std::string ext = BitmapFileExt("." + Ext);
  const TBitmapFormatHooks hooks = GetBitmapFormatHooks();
  if (!hooks.FindSaver || !hooks.SaveToStream)
    throw Exception(LoadStr(sUnsupportedFileFormat) + ": " + ext);
  hooks.SaveToStream(*hooks.FindSaver(ext), Stream, ext, *this);
}

namespace {
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kCoreHeaderSize = 12;
}  // namespace

std::vector<uint8_t> TLinearBitmap::GetDIB() const {
  if (!Present || (PixelFormat != pf8bit && PixelFormat != pf24bit)) return {};
  const bool indexed = PixelFormat == pf8bit;
  const size_t row = static_cast<size_t>(Width) * PixelSize;
  // Rounds the row up to a multiple of 4: 5 pixels in 24 bits are 15 bytes and take 16.
  const size_t stride = (row + 3) & ~static_cast<size_t>(3);
  const size_t tableSize = indexed ? 256 * 4 : 0;
  const size_t imageSize = stride * static_cast<size_t>(Height);
  // The zero fill also supplies the row padding and the fourth byte of each colour entry, which
  // are not written later.
  std::vector<uint8_t> dib(kInfoHeaderSize + tableSize + imageSize, 0);
  uint8_t* h = dib.data();
  PutU32(h + 0, kInfoHeaderSize);
  PutU32(h + 4, static_cast<uint32_t>(Width));
  // A positive height marks the rows as bottom-up, matching the reversed copy at the end.
  PutU32(h + 8, static_cast<uint32_t>(Height));
  PutU16(h + 12, 1);
  PutU16(h + 14, indexed ? 8 : 24);
  PutU32(h + 16, 0);
  PutU32(h + 20, static_cast<uint32_t>(imageSize));
  PutU32(h + 24, 0);
  PutU32(h + 28, 0);
  PutU32(h + 32, indexed ? 256 : 0);
  PutU32(h + 36, indexed ? 256 : 0);
  if (indexed) {
    const TPalette& pal = Palette ? *Palette : GrayPal;
    uint8_t* t = h + kInfoHeaderSize;
    for (int i = 0; i < 256; ++i, t += 4) {
      t[0] = pal[i][0];
      t[1] = pal[i][1];
      t[2] = pal[i][2];
    }
  }
  uint8_t* pixels = h + kInfoHeaderSize + tableSize;
  // The top row goes last: y = 0 is written at row Height - 1 of the DIB.
  for (int y = 0; y < Height; ++y)
    std::memcpy(pixels + static_cast<size_t>(Height - 1 - y) * stride, ScanLine(y), row);
  return dib;
}

void TLinearBitmap::LoadFromDIB(const uint8_t* Info, size_t InfoSize) {
  // Treating null as zero bytes makes the next check raise an error before Info is read.
  if (!Info) InfoSize = 0;
  RequireBytes(4, InfoSize);
  const uint32_t headerSize = GetU32(Info);
  // Accepts the 12-byte core header or anything from 40 bytes up; longer headers begin with the
  // same 40-byte fields.
  if (headerSize != kCoreHeaderSize && headerSize < kInfoHeaderSize)
    throw ELinearBitmap(FmtLoadStr(sDIBHeaderSize, std::to_string(headerSize).c_str()));
  RequireBytes(headerSize, InfoSize);

  uint16_t bitCount;
  uint32_t compression = 0;
  if (headerSize == kCoreHeaderSize) {
    bitCount = GetU16(Info + 10);
  } else {
    bitCount = GetU16(Info + 14);
    compression = GetU32(Info + 16);
  }

  // Only plain 8- and 24-bit data is read directly; core headers, compression and other depths go
  // on to the hook.
  if (headerSize != kCoreHeaderSize && compression == 0 && (bitCount == 8 || bitCount == 24)) {
    const int64_t width = static_cast<int32_t>(GetU32(Info + 4));
    const int64_t height = static_cast<int32_t>(GetU32(Info + 8));
    // A negative height means top-down rows. It is held in 64 bits because the smallest 32-bit
    // value has no positive counterpart there.
    const int64_t absHeight = height < 0 ? -height : height;
    if (width < 1 || absHeight < 1) throw ELinearBitmap(LoadStr(sInvalidBitmapSize));
    uint64_t colors = 0;
    if (bitCount == 8) {
      colors = GetU32(Info + 32);
      // Zero in this field stands for the full table of 256 colours.
      if (colors == 0) colors = 256;
      if (colors > 256)
        throw ELinearBitmap(FmtLoadStr(sDIBColorCount, std::to_string(colors).c_str()));
    }
    // The pixels follow the table as stored: a 40-byte header with 16 colours puts them at 40 + 64
    // = 104.
    const uint64_t pixelOffset = headerSize + colors * 4;
    const uint64_t row = static_cast<uint64_t>(width) * (bitCount / 8);
    const uint64_t stride = (row + 3) & ~static_cast<uint64_t>(3);
    // The pixels must lie inside the block before anything is allocated for them.
    RequireBytes(pixelOffset + stride * static_cast<uint64_t>(absHeight), InfoSize);

    // The old picture is replaced only after the header, colour count and length have passed their
    // checks.
    New(static_cast<int>(width), static_cast<int>(absHeight), bitCount == 8 ? pf8bit : pf24bit);
    if (bitCount == 8) {
      // Entries beyond the stored colours become black without t being read, so pixels using such
      // an index show black.
      const uint8_t* t = Info + headerSize;
      for (size_t i = 0; i < 256; ++i, t += 4)
        (*Palette)[i] = i < colors ? TPaletteEntry{t[0], t[1], t[2]} : TPaletteEntry{0, 0, 0};
    }
    const uint8_t* pixels = Info + pixelOffset;
    for (int64_t i = 0; i < absHeight; ++i) {
      // For a positive height the first stored row is the bottom one and goes to absHeight - 1.
      const int64_t y = height > 0 ? absHeight - 1 - i : i;
      std::memcpy(ScanLine(static_cast<int>(y)), pixels + i * stride, static_cast<size_t>(row));
    }
    return;
  }

  switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: UnsupportedPixelFormat();
  }
  const TBitmapFormatHooks hooks = GetBitmapFormatHooks();
  if (!hooks.DecodeDIB) UnsupportedPixelFormat();
  // Decoding into a separate picture keeps the current one intact if the decoder raises an
  // exception.
  TLinearBitmap decoded;
  hooks.DecodeDIB(Info, InfoSize, decoded);
  // Whatever is not pf8bit becomes pf24bit, so both paths end in the same two formats.
  if (decoded.Present && decoded.PixelFormat != pf8bit) decoded.SetPixelFormat(pf24bit);
  Assign(decoded);
}

}  // namespace tweenix
