/*
 * Resizes a picture for printing after checking the target size, widening colour palette pictures
 * to 24 bits so that interpolation mixes colours.
 */
#include "devices/print_picture.h"

#include "foundation/picture_limits.h"
#include "foundation/texts.h"
#include "imaging/resize.h"

namespace tweenix {

std::unique_ptr<TLinearBitmap> ResampleForPrint(const TLinearBitmap& Bitmap, int Width,
                                                int Height) {
  CheckPictureSize(LoadStr(sPrintJobPicture), Width, Height);
  auto Result = std::make_unique<TLinearBitmap>();
  if (Bitmap.PixelFormat == pf8bit && !Bitmap.IsGrayScale()) {
    // Works on a copy, so the caller's bitmap keeps its palette and format.
    TLinearBitmap Colour(Bitmap);
    Colour.SetPixelFormat(pf24bit);
    InterpolateResizeTo(Colour, *Result, Width, Height);
  } else {
    InterpolateResizeTo(Bitmap, *Result, Width, Height);
  }
  return Result;
}

}  // namespace tweenix
