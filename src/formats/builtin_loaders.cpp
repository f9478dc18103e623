/*
 * Fills the loader registry and plugs it into the bitmap class, both inside a single guarded call.
 * Afterwards a load or save started on a TLinearBitmap goes through a hook to look up a handler by
 * extension, and through a second hook to run that handler.
 */
#include "formats/builtin_loaders.h"

#include <mutex>

#include "formats/bitmap_loaders.h"
#include "formats/bmp_decoder.h"
#include "formats/bmp_loader.h"
#include "formats/gif/gif_loader.h"
#include "formats/image_dll_loader.h"
#include "formats/jpeg_loader.h"
#include "formats/metafile_loader.h"
#include "formats/pcx_loader.h"
#include "formats/png_loader.h"
#include "foundation/bitmap_format_hooks.h"

namespace tweenix {

namespace {

// Connects TLinearBitmap's file and stream operations to the registry.
void InstallBitmapHooks() {
  // Starts from the hooks already installed, so a field that is not assigned below keeps its
  // value.
  TBitmapFormatHooks hooks = GetBitmapFormatHooks();
  hooks.FindLoader = [](const std::string& Ext) { return &FindLoader(Ext); };
  hooks.FindSaver = [](const std::string& Ext) { return &FindSaver(Ext); };
  hooks.LoadFromFile = [](TBitmapLoader& Loader, const std::string& FileName,
                          const std::string& Ext,
                          TLinearBitmap& Bitmap) { Loader.LoadFromFile(FileName, Ext, Bitmap); };
  hooks.SaveToFile = [](TBitmapLoader& Loader, const std::string& FileName, const std::string& Ext,
                        const TLinearBitmap& Bitmap) { Loader.SaveToFile(FileName, Ext, Bitmap); };
  hooks.LoadFromStream = [](TBitmapLoader& Loader, TBaseStream& Stream, const std::string& Ext,
                            TLinearBitmap& Bitmap) { Loader.LoadFromStream(Stream, Ext, Bitmap); };
  hooks.SaveToStream = [](TBitmapLoader& Loader, TBaseStream& Stream, const std::string& Ext,
                          const TLinearBitmap& Bitmap) {
    Loader.SaveToStream(Stream, Ext, Bitmap);
  };
  hooks.DecodeDIB = &DecodeDIB;
  SetBitmapFormatHooks(hooks);
}

}  // namespace

void RegisterBuiltinLoaders() {
  static std::once_flag once;
  // Callers arriving while the body runs wait for it to end. If the body throws, the flag stays
  // unset and the next call runs it again from the start.
  std::call_once(once, [] {
    // The order decides which handler wins an extension; keep it.
    RegisterLoader(&PCXLoader());       // 1 PCX
    RegisterLoader(&JPEGLoader());      // 2 JPEG
    RegisterLoader(&BMPLoader());       // 3 BMP
    RegisterLoader(&PNGLoader());       // 4 PNG and MNG
    RegisterLoader(&WMFLoader());       // 5 WMF and EMF
    RegisterLoader(&GIFLoader());       // 6 GIF
    RegisterLoader(&ImageDLLLoader());  // 7 plug-in libraries, loaded by the front ends
    // Comes last, so that a lookup through the new hooks finds the handlers above already
    // registered.
    InstallBitmapHooks();
  });
}

}  // namespace tweenix
