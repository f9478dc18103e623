#include "formats/builtin_loaders.h"

#include <mutex>

#include "formats/bitmap_loaders.h"

namespace tweenix {

void RegisterBuiltinLoaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The order decides which handler wins an extension; keep it.
    // 1 PCX
    // 2 JPEG
    // 3 BMP
    // 4 PNG and MNG
    // 5 WMF and EMF
    // 6 GIF
    // 7 plug-in libraries
  });
}

}  // namespace tweenix
