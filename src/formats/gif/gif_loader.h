#pragma once

#include <string>

#include "formats/bitmap_loaders.h"
#include "foundation/linear_bitmap.h"

namespace tweenix {

// GIF in the format registry: reads the first frame, writes a one-frame GIF.
class TGIFLoader : public TBitmapLoader {
 public:
  bool CanLoad(const std::string& Ext) override;
  bool CanSave(const std::string& Ext) override;
  std::string GetLoadFilter() override;
  void LoadFromStream(TBaseStream& Stream, const std::string& Ext, TLinearBitmap& Bitmap) override;
  // An 8-bit picture whose palette is black above entry 1 gets a 2-entry table, above
  // entry 15 a 16-entry table. A 24-bit picture first sets the program-wide defaults to
  // octree quantisation to 8 bits with Floyd-Steinberg dithering.
  void SaveToStream(TBaseStream& Stream, const std::string& Ext, const TLinearBitmap& Bitmap) override;
};

// The module's one handler.
TGIFLoader& GIFLoader();

// Entries of an 8-bit picture's palette in use: the last entry from 255 down to 1 that is
// not black, plus 1; 2 when every entry from 1 up is black.
int GIFUsedPaletteLength(const TPalette& Palette);

}  // namespace tweenix
