#pragma once

namespace tweenix {

class TBaseStream;
class TLinearBitmap;

// Writes a Windows bitmap file: pf8bit as 8 bits with its palette, pf16bit as 8-bit grey
// (the high byte of each sample), pf24bit and pf32bit at their own depth. Rows bottom-up,
// padded to 4 bytes.
void WriteBMP(TBaseStream& Stream, const TLinearBitmap& Bitmap);

}  // namespace tweenix
