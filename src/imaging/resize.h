#pragma once

#include <cstdint>

namespace tweenix {

class TLinearBitmap;

// Resamples a line of SourceLength 8-bit samples into DestLength samples.
using TLineResampler = void (*)(const uint8_t* Source, uint8_t* Dest, int SourceLength,
                                int DestLength);

// Operations with a Dest work in place when Dest is null or the image itself: the result
// is built aside and handed over with TakeOver, so a failure leaves the image whole.

// Nearest lower pixel; copies indexes, so it suits palette pictures.
void PixelResize(TLinearBitmap& Image, int NewWidth, int NewHeight, TLinearBitmap* Dest = nullptr);
// The general interpolating resize: picks halving, doubling, bilinear or area averaging.
void InterpolateResize(TLinearBitmap& Image, int NewWidth, int NewHeight);
// As InterpolateResize into a different picture; a size below 1 empties Dest.
void InterpolateResizeTo(const TLinearBitmap& Source, TLinearBitmap& Dest, int NewWidth,
                         int NewHeight);
// Exact factor-2 changes (8-bit and 24-bit pictures).
void HalfSize(TLinearBitmap& Image, TLinearBitmap* Dest = nullptr);
void HalfSizeSample(TLinearBitmap& Image, TLinearBitmap* Dest = nullptr);
void DoubleSize(TLinearBitmap& Image, TLinearBitmap* Dest = nullptr);
// Fill Dest (already of its size and Source's format) from Source.
void BilinearResample(const TLinearBitmap& Source, TLinearBitmap& Dest);
// Each pixel the mean of its box; a dimension that grows takes the nearest pixel.
void BoxReduce(const TLinearBitmap& Source, TLinearBitmap& Dest);
// Separable resize with a line resampler (null: bilinear). With a separate Dest and both
// sizes 0, Dest's current size is the target.
void KernelResize(TLinearBitmap& Image, int NewWidth, int NewHeight, TLinearBitmap* Dest,
                  TLineResampler LineResampler);
// Natural cubic spline through the samples.
void SplineLineResample(const uint8_t* Source, uint8_t* Dest, int SourceLength, int DestLength);
// 65-tap cardinal sine, neither windowed nor normalised.
void SincLineResample(const uint8_t* Source, uint8_t* Dest, int SourceLength, int DestLength);

// The resize dialog's method list: 0 bilinear, 1 pixel, 2 Wiener M=4, 3 Wiener M=6,
// 4 spline, 5 sinc. Another index raises "Not implemented".
constexpr int kResizeMethodCount = 6;
void ResizeWithMethod(TLinearBitmap& Image, int NewWidth, int NewHeight, int Method);
// The method last confirmed in the resize dialog, for this run of the program.
extern int LastResizeMethod;

}  // namespace tweenix
