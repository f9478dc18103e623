#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/gif/gif_color_map.h"
#include "formats/gif/gif_color_reduction.h"
#include "formats/gif/gif_errors.h"
#include "formats/gif/gif_lzw.h"
#include "foundation/linear_bitmap.h"

namespace tweenix {

class TBaseStream;
class TGIFImage;

// Base of the parts of a GIF: knows its image and reports warnings to it.
class TGIFItem {
 public:
  explicit TGIFItem(TGIFImage* Image) : image_(Image) {}
  virtual ~TGIFItem() = default;
  TGIFImage* Image() const { return image_; }
  void Warning(int TextId) const;

 private:
  TGIFImage* image_;
};

// Base of extension blocks. SaveToBytes writes the whole block from "!" to its terminator.
class TGIFExtension : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  virtual uint8_t Label() const = 0;
  virtual void SaveToBytes(std::vector<uint8_t>& Out) const = 0;
};

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  static constexpr uint8_t kLabel = 0xF9;
  using TGIFExtension::TGIFExtension;
  uint8_t Label() const override { return kLabel; }
  void SaveToBytes(std::vector<uint8_t>& Out) const override;

  uint8_t BlockSize = 4;
  uint8_t Packed = 0;  // bit 0 transparent, bit 1 user input, bits 2..4 disposal
  uint16_t Delay = 0;  // hundredths of a second
  uint8_t TransparentColorIndex = 0;
  uint8_t Terminator = 0;

  bool Transparent() const { return (Packed & 1) != 0; }
  void SetTransparent(bool Value) { Packed = static_cast<uint8_t>(Value ? Packed | 1 : Packed & ~1); }
  bool UserInput() const { return (Packed & 2) != 0; }
  int Disposal() const { return (Packed >> 2) & 7; }
};

// Comment and plain-text blocks keep their sub-blocks as they came (for plain text the
// first one is the 12-byte text grid description).
class TGIFCommentExtension : public TGIFExtension {
 public:
  static constexpr uint8_t kLabel = 0xFE;
  using TGIFExtension::TGIFExtension;
  uint8_t Label() const override { return kLabel; }
  void SaveToBytes(std::vector<uint8_t>& Out) const override;
  std::vector<std::string> Text;
};

class TGIFTextExtension : public TGIFExtension {
 public:
  static constexpr uint8_t kLabel = 0x01;
  using TGIFExtension::TGIFExtension;
  uint8_t Label() const override { return kLabel; }
  void SaveToBytes(std::vector<uint8_t>& Out) const override;
  std::vector<std::string> Text;
};

class TGIFApplicationExtension : public TGIFExtension {
 public:
  static constexpr uint8_t kLabel = 0xFF;
  using TGIFExtension::TGIFExtension;
  uint8_t Label() const override { return kLabel; }
  void SaveToBytes(std::vector<uint8_t>& Out) const override;

  std::string Identifier;      // 8 bytes
  std::string Authentication;  // 3 bytes

 protected:
  // The sub-blocks after the identification block.
  virtual void SaveData(std::vector<uint8_t>& Out) const = 0;
};

// "NETSCAPE" "2.0": how often an animation repeats (0 = for ever).
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  explicit TGIFAppExtNSLoop(TGIFImage* Image);
  uint16_t LoopCount = 0;
  uint32_t BufferSize = 0;

 protected:
  void SaveData(std::vector<uint8_t>& Out) const override;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  using TGIFApplicationExtension::TGIFApplicationExtension;
  std::vector<std::string> Blocks;

 protected:
  void SaveData(std::vector<uint8_t>& Out) const override;
};

using TGIFExtensionList = std::vector<std::unique_ptr<TGIFExtension>>;

// Logical screen.
class TGIFHeader : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  int Width = 0;
  int Height = 0;
  uint8_t Packed = 0;
  uint8_t BackgroundColorIndex = 0;
  uint8_t AspectRatio = 0;
  TGIFGlobalColorMap ColorMap;
};

// One frame: pixels are colour indices, one byte each, rows from the top.
class TGIFSubImage : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  uint8_t Packed = 0;
  TGIFLocalColorMap ColorMap;
  std::vector<uint8_t> Data;
  TGIFExtensionList Extensions;

  bool Empty() const { return Data.empty(); }
  bool Interlaced() const { return (Packed & 0x40) != 0; }
  void SetInterlaced(bool Value) {
    Packed = static_cast<uint8_t>(Value ? Packed | 0x40 : Packed & ~0x40);
  }
  // The frame's first graphic control extension, which governs it; null when it has none.
  TGIFGraphicControlExtension* GraphicControlExtension() const;
  bool Transparent() const;
  // The local colour map, else the image's global one.
  const TGIFColorMap& ActiveColorMap() const;
  // Makes the frame from an 8-bit picture with PaletteCount palette entries, or from any
  // other picture reduced with the image's settings.
  void Assign(const TLinearBitmap& Bitmap, int PaletteCount = 256);
};

class TGIFTrailer : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  static constexpr uint8_t kTrailer = 0x3B;
};

enum TGIFCompression { gcLZW };

// Settings every new TGIFImage starts from.
struct TGIFDefaults {
  TColorReduction ColorReduction = rmQuantize;
  int ReductionBits = 8;
  TDitherMode DitherMode = dmBurkes;
  TGIFCompression Compression = gcLZW;
  int AnimationSpeed = 100;
};

// Program-wide defaults, safe to read and change from any thread.
TGIFDefaults GIFDefaults();
void SetGIFDefaults(const TGIFDefaults& Defaults);

// A whole GIF: logical screen, frames and settings.
class TGIFImage {
 public:
  TGIFImage();
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;

  TGIFHeader Header{this};
  std::vector<std::unique_ptr<TGIFSubImage>> Images;
  TGIFWarningHandler OnWarning;

  TColorReduction ColorReduction() const { return colorReduction_; }
  void SetColorReduction(TColorReduction Value) { colorReduction_ = Value; }
  int ReductionBits() const { return reductionBits_; }
  // Outside 3..8: warning "Invalid Bits Per Pixel value"; the value is taken anyway.
  void SetReductionBits(int Value);
  TDitherMode DitherMode() const { return ditherMode_; }
  void SetDitherMode(TDitherMode Value) { ditherMode_ = Value; }
  TGIFCompression Compression() const { return compression_; }
  int AnimationSpeed() const { return animationSpeed_; }
  // Limited to 0..1000.
  void SetAnimationSpeed(int Value);

  void Clear();
  void Warning(int TextId) const;

  // Reads a GIF from what remains of the stream. A MaxImages above 0 stops reading after
  // that many frames with pixels, so a reader that needs the first frame decodes no other.
  void LoadFromStream(TBaseStream& Stream, int MaxImages = 0);
  void LoadFromBytes(std::span<const uint8_t> Bytes, int MaxImages = 0);
  void SaveToStream(TBaseStream& Stream) const;
  std::vector<uint8_t> SaveToBytes() const;
  // SaveToBytes in pieces, for writers that put out one frame at a time: what a frame
  // asks of the header (GIF89a; the colour resolution, the most bits of any map), the
  // header with the global map, and a frame (its extensions, then its picture unless it
  // has none). The trailer is one TGIFTrailer::kTrailer byte.
  static bool NeedsGIF89a(const TGIFSubImage& Frame);
  static int ColorBits(const TGIFSubImage& Frame);  // 0 without a local map
  int ScreenColorBits() const;                      // of the global map, at least 1
  void HeaderBytes(std::vector<uint8_t>& Out, bool Needs89a, int Bits) const;
  static void FrameBytes(std::vector<uint8_t>& Out, const TGIFSubImage& Frame,
                         TGIFEncoder& Encoder);
  // Bytes to a stream, in pieces its 32-bit counts can take.
  static void WriteBytes(TBaseStream& Stream, const std::vector<uint8_t>& Bytes);
  // Written to a temporary name beside the file and renamed, so a failed write never
  // replaces a good file.
  void SaveToFile(const std::string& FileName) const;

  // Clear, then one frame made from the picture.
  void Assign(const TLinearBitmap& Bitmap, int PaletteCount = 256);
  // A new frame made from the picture, appended; its index.
  int Add(const TLinearBitmap& Bitmap, int PaletteCount = 256);
  // A frame made elsewhere (of this image), appended; the screen grows to hold it.
  int Append(std::unique_ptr<TGIFSubImage> Frame);
  // The first frame as an 8-bit picture: its own pixels and palette when it covers the
  // logical screen, else drawn on a white screen in the GIF's palette.
  void AssignTo(TLinearBitmap& Bitmap) const;
  bool IsTransparent() const;

  // All frames onto one global colour map of the most used colours.
  void OptimizeColorMaps();

 private:
  TColorReduction colorReduction_;
  int reductionBits_;
  TDitherMode ditherMode_;
  TGIFCompression compression_;
  int animationSpeed_;
};

}  // namespace tweenix
