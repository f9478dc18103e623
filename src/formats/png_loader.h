#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "formats/bitmap_loaders.h"
#include "foundation/linear_bitmap.h"

namespace tweenix {

// PNG files, and the first picture of MNG files. Reads every colour type and bit depth
// (alpha is dropped, 16-bit colour keeps its high bytes) and interlaced files; writes one
// non-interlaced IDAT per file with adaptive row filters. "MNG" writes a PNG datastream
// with the MNG signature, colour rows with intrapixel differencing.
class TPNGLoader : public TBitmapLoader {
 public:
  bool CanLoad(const std::string& Ext) override;
  bool CanSave(const std::string& Ext) override;
  std::string GetLoadFilter() override;
  void LoadFromStream(TBaseStream& Stream, const std::string& Ext, TLinearBitmap& Bitmap) override;
  void SaveToStream(TBaseStream& Stream, const std::string& Ext,
                    const TLinearBitmap& Bitmap) override;
  // Compression runs outside the lock; only the metadata it guards is read under it.
  bool SavesConcurrently() const override { return true; }

  // What the last file read carried. Nothing sets KeepExtraData, so the palette, alpha
  // and transparency table are never filled.
  bool KeepExtraData = false;
  std::unique_ptr<std::array<uint8_t, 768>> SuggestedPalette;
  std::unique_ptr<TLinearBitmap> AlphaBitmap;
  std::unique_ptr<std::array<uint8_t, 256>> TransparencyTable;
  double Gamma = 0;               // 0: none
  int64_t TransparentColor = -1;  // -1: none; palette index, grey sample or R + G*256 + B*65536
  int BitDepth = 0;
  int FilterChoice = -1;

  // The gamma and transparent colour belong to the picture they were read into; they are
  // written only when that same picture (same size and format) is saved again.
  const TLinearBitmap* MetadataOwner() const { return MetadataOwner_; }

 private:
  std::mutex Lock_;  // the handler is shared; the open dialog's preview thread reads too
  const TLinearBitmap* MetadataOwner_ = nullptr;
  int32_t OwnerWidth_ = 0, OwnerHeight_ = 0;
  TPixelFormat OwnerFormat_ = pfCustom;
};

// The module's one handler.
TPNGLoader& PNGLoader();

}  // namespace tweenix
