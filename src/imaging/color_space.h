#pragma once

#include <array>
#include <memory>

namespace tweenix {

class TLinearBitmap;

// 3 rows of (R, G, B, offset) with an implied fourth row (0, 0, 0, 1). Output k of a pixel
// is Round(m[k][0]*R + m[k][1]*G + m[k][2]*B + m[k][3]) clamped to 0..255.
using TColorMatrix = std::array<std::array<double, 4>, 3>;

// Outputs Y, Cb, Cr. The offsets are 127.5.
extern const TColorMatrix YCbCrMatrix;
// The affine inverse of YCbCrMatrix; its inputs are Y, Cb, Cr in the places of R, G, B.
extern const TColorMatrix YCbCrInverse;

// Three 8-bit planes of one picture, owned together.
using TPlanes = std::array<std::unique_ptr<TLinearBitmap>, 3>;

// P0 := Red, P1 := Green, P2 := Blue of a pf24bit picture.
void SplitRGB(const TLinearBitmap& picture, TLinearBitmap& p0, TLinearBitmap& p1,
              TLinearBitmap& p2);
// Picture := pf24bit of P0's size with Red from P0, Green from P1, Blue from P2.
void MergeRGB(const TLinearBitmap& p0, const TLinearBitmap& p1, const TLinearBitmap& p2,
              TLinearBitmap& picture);
// Planes := three new pf8bit pictures holding outputs 0, 1, 2 of the matrix.
void SplitPlanes(const TLinearBitmap& picture, TPlanes& planes, const TColorMatrix& matrix);
// Picture := pf24bit from the matrix applied to (P0, P1, P2) as (R, G, B); output 0 goes to
// byte 2, output 1 to byte 1, output 2 to byte 0.
void MergePlanes(const TLinearBitmap& p0, const TLinearBitmap& p1, const TLinearBitmap& p2,
                 const TColorMatrix& matrix, TLinearBitmap& picture);
void MergePlanes(const TPlanes& planes, const TColorMatrix& matrix, TLinearBitmap& picture);
// Dest := the matrix applied to every pixel of a pf24bit Source; in place when Dest is
// null or Source.
void TransformImage(TLinearBitmap& source, const TColorMatrix& matrix,
                    TLinearBitmap* dest = nullptr);
void FreePlanes(TPlanes& planes);

}  // namespace tweenix
