#pragma once

#include <cstdint>
#include <string>

#include "formats/bitmap_loaders.h"

namespace tweenix {

// Windows metafiles, old (WMF, with or without the placeable header) and enhanced (EMF),
// recognised from the data whatever the extension. Reading plays the records into a
// picture of the metafile's size on BackgroundColor; a picture of under 257 colours then
// becomes 8-bit (grey when it is grey, else a palette in the order the colours first
// occur). Writing stores the picture as one bitmap drawing: EMF when the extension starts
// with "E", otherwise WMF.
class TWMFLoader : public TBitmapLoader {
 public:
  bool CanLoad(const std::string& Ext) override;
  bool CanSave(const std::string& Ext) override;
  std::string GetLoadFilter() override;
  std::string GetSaveFilter() override;
  void LoadFromStream(TBaseStream& Stream, const std::string& Ext, TLinearBitmap& Bitmap) override;
  void SaveToStream(TBaseStream& Stream, const std::string& Ext,
                    const TLinearBitmap& Bitmap) override;

  uint32_t BackgroundColor = 0xFFFFFF;  // 0x00RRGGBB
};

// The module's one handler.
TWMFLoader& WMFLoader();

}  // namespace tweenix
