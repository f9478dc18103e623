#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tweenix {

class TBaseStream;
class TBitmapLoader;
class TLinearBitmap;

// The format registry lives in a library above this one; it plugs itself in here when it
// registers its handlers so that TLinearBitmap's file operations can reach it.
// FindLoader/FindSaver raise the registry's "Unsupported file format" error.
struct TBitmapFormatHooks {
  TBitmapLoader* (*FindLoader)(const std::string& Ext) = nullptr;
  TBitmapLoader* (*FindSaver)(const std::string& Ext) = nullptr;
  void (*LoadFromFile)(TBitmapLoader& Loader, const std::string& FileName,
                       const std::string& Ext, TLinearBitmap& Bitmap) = nullptr;
  void (*SaveToFile)(TBitmapLoader& Loader, const std::string& FileName,
                     const std::string& Ext, const TLinearBitmap& Bitmap) = nullptr;
  void (*LoadFromStream)(TBitmapLoader& Loader, TBaseStream& Stream, const std::string& Ext,
                         TLinearBitmap& Bitmap) = nullptr;
  void (*SaveToStream)(TBitmapLoader& Loader, TBaseStream& Stream, const std::string& Ext,
                       const TLinearBitmap& Bitmap) = nullptr;
  // Decodes a packed DIB that is not plain 8- or 24-bit (1, 4, 16, 32 bits, compressed)
  // into Bitmap. Size is the number of bytes available at Info.
  void (*DecodeDIB)(const uint8_t* Info, size_t Size, TLinearBitmap& Bitmap) = nullptr;
};

void SetBitmapFormatHooks(const TBitmapFormatHooks& Hooks);
TBitmapFormatHooks GetBitmapFormatHooks();

}  // namespace tweenix
