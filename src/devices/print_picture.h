#pragma once

#include <memory>

#include "foundation/linear_bitmap.h"

namespace tweenix {

// The picture resampled to exactly Width x Height printer pixels for a high-quality print
// (a colour palette picture through 24 bits, as resampling palette indexes means nothing).
// Raises EPictureTooLarge before allocating a size beyond the picture-size limit.
std::unique_ptr<TLinearBitmap> ResampleForPrint(const TLinearBitmap& Bitmap, int Width, int Height);

}  // namespace tweenix
