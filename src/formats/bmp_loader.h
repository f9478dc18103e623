#pragma once

#include <string>

#include "formats/bitmap_loaders.h"

namespace tweenix {

// Windows bitmaps, read and written by our own codec (bmp_decoder.h, bmp_writer.h).
class TBMPLoader : public TBitmapLoader {
 public:
  bool CanLoad(const std::string& Ext) override;
  bool CanSave(const std::string& Ext) override;
  std::string GetLoadFilter() override;
  void LoadFromStream(TBaseStream& Stream, const std::string& Ext, TLinearBitmap& Bitmap) override;
  void SaveToStream(TBaseStream& Stream, const std::string& Ext, const TLinearBitmap& Bitmap) override;
  bool SavesConcurrently() const override { return true; }
};

// The module's one handler.
TBMPLoader& BMPLoader();

}  // namespace tweenix
