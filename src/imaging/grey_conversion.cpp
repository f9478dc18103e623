/*
 * Turns pictures of several pixel formats into 8-bit grey ones. The two functions call each other:
 * GreyCopy converts 24-bit pixels itself and sends other formats to ConvertToGrey, which hands its
 * 24-bit case back with a fresh destination. Each such call lands in the branch that does the
 * work, so the recursion ends.
 */
#include "imaging/grey_conversion.h"

#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"

namespace tweenix {

void GreyCopy(const TLinearBitmap& source, TLinearBitmap& dest) {
  if (source.Present && source.PixelFormat == pf24bit) {
    TLinearBitmap grey(source.Width, source.Height, pf8bit);
    *grey.Palette = GrayPal;
    const size_t pixels = static_cast<size_t>(source.Width) * source.Height;
    const uint8_t* src = source.Map.get();
    uint8_t* dst = grey.Map.get();
    // The pixels are read as one run of blue, green, red triples, so the loop relies on rows
    // without padding.
    for (size_t i = 0; i < pixels; ++i, src += 3) dst[i] = GrayLevel(src[2], src[1], src[0]);
    // Built aside first so that GreyCopy(x, x) reads the source to the end.
    dest.TakeOver(grey);
    return;
  }
  if (&dest != &source) dest.Assign(source);
  ConvertToGrey(dest);
}

void ConvertToGrey(TLinearBitmap& picture) {
  if (!picture.Present) return;
  switch (picture.PixelFormat) {
    case pf24bit: {
      TLinearBitmap grey;
      GreyCopy(picture, grey);
      picture.TakeOver(grey);
      break;
    }
    case pf8bit: {
      uint8_t table[256];
      const TPalette& palette = *picture.Palette;
      for (int i = 0; i < 256; ++i)
        table[i] = GrayLevel(palette[i][2], palette[i][1], palette[i][0]);
      uint8_t* p = picture.Map.get();
      // Each index is replaced by the grey level of its colour, so GrayPal must replace the
      // palette afterwards.
      for (int32_t i = 0; i < picture.Size; ++i) p[i] = table[p[i]];
      *picture.Palette = GrayPal;
      break;
    }
    case pf16bit:
      // The high byte of the sample is the grey level.
      picture.SetPixelFormat(pf8bit);
      break;
    case pf32bit:
      picture.SetPixelFormat(pf24bit);
      ConvertToGrey(picture);
      break;
    default:
      throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  }
}

}  // namespace tweenix
