#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/assign_object.h"
#include "foundation/exceptions.h"

namespace tweenix {

class TBaseStream;
class TBitmapLoader;

TWEENIX_DECLARE_EXCEPTION(ELinearBitmap, Exception);

// Values match the platform bitmap's pixel format enumeration. Only pf8bit, pf16bit,
// pf24bit and pf32bit are ever the format of a picture; pfCustom means no picture.
enum TPixelFormat : uint8_t {
  pfDevice = 0,
  pf1bit = 1,
  pf4bit = 2,
  pf8bit = 3,
  pf15bit = 4,
  pf16bit = 5,  // one 16-bit grey sample, low byte first
  pf24bit = 6,  // Blue, Green, Red
  pf32bit = 7,  // Blue, Green, Red, unused
  pfCustom = 8,
};

// 256 entries of (Blue, Green, Red).
using TPaletteEntry = std::array<uint8_t, 3>;
using TPalette = std::array<TPaletteEntry, 256>;
static_assert(sizeof(TPalette) == 768, "palette must be 768 packed bytes");

// Platform colour value: red in the low byte, then green, then blue.
using TColor = uint32_t;

// Grey level of a colour, the one formula used wherever a colour becomes grey.
constexpr uint8_t GrayLevel(int Red, int Green, int Blue) {
  return static_cast<uint8_t>((2 * Red + 3 * Green + Blue + 3) / 6);
}

// Entry i = (i, i, i): the palette of every 8-bit grey picture.
extern const TPalette GrayPal;

// Entry i = (v, v, v) with v = i * 255 div (Count - 1), for i < Count (2 <= Count <= 256).
void MakeGrayPalette(TPalette& Palette, int Count);

// The in-memory picture. Rows are top-down and packed (BytesPerLine = Width * PixelSize);
// Map holds Size + 1 bytes so that a 24-bit pixel can be read as a 32-bit word even at
// the end. The fields are public on purpose: the image algorithms address pixels by
// plain arithmetic. Keep them consistent when setting them directly.
class TLinearBitmap : public TAssignObject {
 public:
  int32_t Width = 0;
  int32_t Height = 0;
  TPixelFormat PixelFormat = pfCustom;
  int32_t BytesPerLine = 0;
  int32_t PixelSize = 0;
  int32_t Size = 0;
  bool Present = false;
  std::unique_ptr<uint8_t[]> Map;
  std::unique_ptr<TPalette> Palette;  // present exactly when PixelFormat is pf8bit

  TLinearBitmap() = default;
  TLinearBitmap(int NewWidth, int NewHeight, TPixelFormat NewFormat);
  explicit TLinearBitmap(const TAssignObject& Source);
  TLinearBitmap(const TLinearBitmap& Source);
  TLinearBitmap& operator=(const TLinearBitmap& Source);
  // Moves leave the source empty.
  TLinearBitmap(TLinearBitmap&& Source) noexcept;
  TLinearBitmap& operator=(TLinearBitmap&& Source) noexcept;
  ~TLinearBitmap() override = default;

  void Assign(const TAssignObject& Source) override;
  void AssignTo(TAssignObject& Dest) const override;
  std::string ClassName() const override;
  virtual void Dispose();
  virtual void PackScanLines();

  // Allocates an image with undefined pixels (and, for a new pf8bit palette, undefined
  // entries). Same size and format on a present image: nothing changes.
  // Raises ELinearBitmap "Unsupported pixel format" / "Invalid bitmap size", and
  // EOutOfMemory when the picture cannot be held.
  void New(int NewWidth, int NewHeight, TPixelFormat NewFormat);
  // Disposes this image and takes Other's fields, Map and Palette; Other is left with
  // Present false and no Map or Palette (its other fields unchanged).
  void TakeOver(TLinearBitmap& Other);
  // Colour 0 zeroes every byte; pf24bit gets the colour; other formats get its grey level
  // in every byte.
  void Clear(TColor Colour);
  void FillBytes(uint8_t Value);

  // No bounds checks.
  uint8_t* ScanLine(int Y) { return Map.get() + static_cast<ptrdiff_t>(Y) * BytesPerLine; }
  const uint8_t* ScanLine(int Y) const {
    return Map.get() + static_cast<ptrdiff_t>(Y) * BytesPerLine;
  }
  uint8_t* PixelPtr(int X, int Y) { return ScanLine(Y) + static_cast<ptrdiff_t>(X) * PixelSize; }
  const uint8_t* PixelPtr(int X, int Y) const {
    return ScanLine(Y) + static_cast<ptrdiff_t>(X) * PixelSize;
  }

  bool IsGrayScale() const;
  // Converts in place: to pf8bit (16-bit grey -> GrayPal, colour -> fixed 3-3-2 palette),
  // to pf24bit, to pf32bit. Target pf16bit or another value: "Unsupported pixel format".
  void SetPixelFormat(TPixelFormat NewFormat);
  // Old pixel (x, y) moves to (x + DX, y + DY); the rest gets Colour. A size below 1
  // disposes; an empty image becomes a grey pf8bit image of Colour.
  void ResizeCanvas(int NewWidth, int NewHeight, int DX, int DY, TColor Colour);
  // Copies Source with its top-left corner at (X, Y), clipped. Formats must agree.
  void PasteImage(const TLinearBitmap& Source, int X, int Y);
  // pf24bit only: byte c of every pixel from plane c (c < min(Count, 3)); the planes lie
  // one after the other, Width * Height bytes each. Null Planes reads a copy of Map.
  void InterleavePlanes(const uint8_t* Planes, int Count);

  // Through the format registry, chosen by the upper-case extension of FileName (the
  // text after the last "." unless "/", "\" or ":" follows it). Load returns the handler.
  TBitmapLoader* LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;
  void LoadFromStream(TBaseStream& Stream, const std::string& Ext);
  void SaveToStream(TBaseStream& Stream, const std::string& Ext) const;

  // Packed DIB: 40-byte info header, colour table (pf8bit: 256 entries), rows bottom-up
  // padded to 4 bytes. Empty for formats other than pf8bit and pf24bit.
  std::vector<uint8_t> GetDIB() const;
  // Replaces the image by a packed DIB of Size bytes. 8- and 24-bit uncompressed DIBs
  // are read here; others go to the DIB decoder hook. Damaged data raises ELinearBitmap.
  void LoadFromDIB(const uint8_t* Info, size_t InfoSize);
};

// Upper-case extension of a file name as LoadFromFile uses it.
std::string BitmapFileExt(const std::string& FileName);

}  // namespace tweenix
