#pragma once

namespace tweenix {

class TLinearBitmap;

// The picture becomes a pf8bit grey picture with GrayPal.
void ConvertToGrey(TLinearBitmap& picture);
// Dest := the grey version of Source.
void GreyCopy(const TLinearBitmap& source, TLinearBitmap& dest);

}  // namespace tweenix
