#pragma once

#include <string>

#include "formats/bitmap_loaders.h"

namespace tweenix {

// ZSoft PCX, version 5, run-length encoded, 8 bits per plane, one plane (palette) or three
// (red, green, blue). Writes 8-bit and 24-bit pictures; 16-bit grey is written as 8-bit
// grey and 32-bit as 24-bit.
class TPCXLoader : public TBitmapLoader {
 public:
  bool CanLoad(const std::string& Ext) override;
  bool CanSave(const std::string& Ext) override;
  std::string GetLoadFilter() override;
  void LoadFromStream(TBaseStream& Stream, const std::string& Ext, TLinearBitmap& Bitmap) override;
  void SaveToStream(TBaseStream& Stream, const std::string& Ext, const TLinearBitmap& Bitmap) override;
  bool SavesConcurrently() const override { return true; }
};

// The module's one handler.
TPCXLoader& PCXLoader();

}  // namespace tweenix
