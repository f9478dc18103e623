#pragma once

#include <string>

#include "formats/bitmap_loaders.h"

namespace tweenix {

// JPEG through libjpeg: read at full size with the accurate integer inverse DCT into
// pf24bit, or pf8bit with GrayPal for one-component files; written baseline at quality 90,
// as one grey component when the picture is grey. libjpeg's fatal errors raise
// ELinearBitmap "JPEG error #<code>: <libjpeg's text>" and leave no picture behind. A file
// whose data ends early or is damaged where libjpeg goes on anyway is decoded as far as it
// can be, and then ELinearBitmap is raised with the picture left in the bitmap.
class TJPEGLoader : public TBitmapLoader {
 public:
  bool CanLoad(const std::string& Ext) override;
  bool CanSave(const std::string& Ext) override;
  std::string GetLoadFilter() override;
  std::string GetSaveFilter() override;
  void LoadFromStream(TBaseStream& Stream, const std::string& Ext, TLinearBitmap& Bitmap) override;
  void SaveToStream(TBaseStream& Stream, const std::string& Ext, const TLinearBitmap& Bitmap) override;
  bool SavesConcurrently() const override { return true; }
};

// The module's one handler.
TJPEGLoader& JPEGLoader();

// Every JPEG file is written at this quality.
inline constexpr int JPEGQuality = 90;

}  // namespace tweenix
