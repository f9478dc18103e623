/*
 * Resizes pictures by pixel repetition, averaging, bilinear mixing or line-by-line spline and sinc
 * resampling. ResizeWithMethod picks a routine by number, and InterpolateResizeTo picks one from
 * the format and the ratio of sizes. The in-place routines build their result in a separate bitmap
 * and hand it over at the end, so the source can be read throughout. The line resamplers see one
 * row of bytes at a time; ResamplePlane transposes the picture to use them for columns too, and
 * they keep per-thread tables that are reused while the lengths stay the same.
 */
#include "imaging/resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "foundation/matrix_math.h"
#include "foundation/progress.h"
#include "foundation/texts.h"
#include "imaging/color_space.h"
#include "imaging/wiener_resize.h"

namespace tweenix {

int LastResizeMethod = 0;

namespace {

// Being noreturn lets Channels end in this call without returning a value.
[[noreturn]] void Unsupported() { throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat)); }

// Hands a finished result to Dest, or to the image itself when working in place.
void Deliver(TLinearBitmap& Image, TLinearBitmap* Dest, TLinearBitmap& Result) {
  (Dest ? *Dest : Image).TakeOver(Result);
}

void NewLike(TLinearBitmap& Dest, const TLinearBitmap& Source, int Width, int Height) {
  Dest.New(Width, Height, Source.PixelFormat);
  // Copied pixels of an 8-bit picture are palette indexes, so they keep their colours only if the
  // palette comes along.
  if (Source.PixelFormat == pf8bit && Source.Palette) *Dest.Palette = *Source.Palette;
}

// Also serves as the format check: several callers ignore the result and call it just to reject
// other formats before anything is allocated.
int Channels(const TLinearBitmap& Image) {
  if (Image.PixelFormat == pf8bit) return 1;
  if (Image.PixelFormat == pf24bit) return 3;
  Unsupported();
}

uint8_t RoundByte(double v) {
  // Clamping comes before the cast because converting an out-of-range double to a byte is
  // undefined. In the default rounding mode halves go to the even neighbour, so 2.5 becomes 2 and
  // 3.5 becomes 4.
  return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
}

// Copies Source into Dest pixel for pixel; both have the same size and format.
void CopyPixels(const TLinearBitmap& Source, TLinearBitmap& Dest) {
  const size_t row = static_cast<size_t>(Source.Width) * Source.PixelSize;
  for (int y = 0; y < Source.Height; ++y) std::memcpy(Dest.ScanLine(y), Source.ScanLine(y), row);
}

void PixelResizeInto(const TLinearBitmap& Source, TLinearBitmap& Dest) {
  const double sx = static_cast<double>(Source.Width) / Dest.Width;
  const double sy = static_cast<double>(Source.Height) / Dest.Height;
  const int ps = Source.PixelSize;
  // The source column of each destination column is worked out once and used for every row. From 5
  // columns to 2 the step is 2.5, which picks columns 0 and 2. The limit to the last column guards
  // against rounding built up by the repeated addition.
  std::vector<int> columns(Dest.Width);
  double fx = 0.0;
  for (int x = 0; x < Dest.Width; ++x, fx += sx)
    columns[x] = std::min(static_cast<int>(fx), Source.Width - 1);
  double fy = 0.0;
  for (int y = 0; y < Dest.Height; ++y, fy += sy) {
    const uint8_t* src = Source.ScanLine(std::min(static_cast<int>(fy), Source.Height - 1));
    uint8_t* dst = Dest.ScanLine(y);
    for (int x = 0; x < Dest.Width; ++x, dst += ps) std::memcpy(dst, src + columns[x] * ps, ps);
  }
}

void HalfSizeInto(const TLinearBitmap& Source, TLinearBitmap& Dest) {
  const int c = Channels(Source);
  // Each result is the mean of a 2 x 2 block, and the added 2 rounds it: a sum of 10 gives 3. With
  // an odd width or height the last source column or row is not read, because the destination size
  // was rounded down.
  for (int y = 0; y < Dest.Height; ++y) {
    const uint8_t* a = Source.ScanLine(2 * y);
    const uint8_t* b = Source.ScanLine(2 * y + 1);
    uint8_t* d = Dest.ScanLine(y);
    for (int x = 0; x < Dest.Width; ++x)
      for (int k = 0; k < c; ++k) {
        const int i = 2 * x * c + k;
        *d++ = static_cast<uint8_t>((a[i] + a[i + c] + b[i] + b[i + c] + 2) >> 2);
      }
  }
}

// Pixel replication for pictures too small for the interpolating doubling.
void ReplicateDouble(const TLinearBitmap& Source, TLinearBitmap& Dest) {
  const int ps = Source.PixelSize;
  for (int y = 0; y < Dest.Height; ++y) {
    const uint8_t* s = Source.ScanLine(y / 2);
    uint8_t* d = Dest.ScanLine(y);
    for (int x = 0; x < Dest.Width; ++x) std::memcpy(d + x * ps, s + (x / 2) * ps, ps);
  }
}

void DoubleSizeInto(const TLinearBitmap& Source, TLinearBitmap& Dest) {
  const int c = Channels(Source);
  const int w = Source.Width, h = Source.Height;
  if (w < 2 || h < 2) {
    ReplicateDouble(Source, Dest);
    return;
  }
  // Each pair of source rows fills two destination rows: the odd one keeps the samples of the
  // upper row, and the next even one lies halfway to the lower row. Columns follow the same
  // pattern. For h = 3 the loop fills rows 1 to 4, which leaves the first and last rows to the
  // copies at the end.
  for (int y = 0; y + 1 < h; ++y) {
    const uint8_t* s0 = Source.ScanLine(y);
    const uint8_t* s1 = Source.ScanLine(y + 1);
    uint8_t* d0 = Dest.ScanLine(2 * y + 1);
    uint8_t* d1 = Dest.ScanLine(2 * y + 2);
    for (int k = 0; k < c; ++k) {
      d0[k] = s0[k];
      d1[k] = static_cast<uint8_t>((s0[k] + s1[k]) >> 1);
      for (int x = 0; x + 1 < w; ++x) {
        const int i = x * c + k, j = i + c;
        const int o = (2 * x + 1) * c + k;
        d0[o] = s0[i];
        d0[o + c] = static_cast<uint8_t>((s0[i] + s0[j] + 1) >> 1);
        d1[o] = static_cast<uint8_t>((s0[i] + s1[i] + 1) >> 1);
        d1[o + c] = static_cast<uint8_t>((s0[i] + s0[j] + s1[i] + s1[j] + 2) >> 2);
      }
      const int last = (w - 1) * c + k, o = (2 * w - 1) * c + k;
      d0[o] = s0[last];
      d1[o] = static_cast<uint8_t>((s0[last] + s1[last]) >> 1);
    }
  }
  const size_t row = static_cast<size_t>(Dest.BytesPerLine);
  // These copies must come after the loop, since they read rows 1 and 2h - 2, which it fills.
  std::memcpy(Dest.ScanLine(0), Dest.ScanLine(1), row);
  std::memcpy(Dest.ScanLine(2 * h - 1), Dest.ScanLine(2 * h - 2), row);
}

struct Tap {
  int i0, i1;
  double f;
};

// Source pairs and fractions of one axis, positions built by repeated addition.
std::vector<Tap> BilinearTaps(int n, int m) {
  double start, step;
  if (m <= 1) {
    start = 0.5, step = 0.0;
  } else if (n <= m) {
    // When enlarging, the first and last samples of both sides coincide: 3 samples to 5 give a
    // step of 0.5 and positions 0, 0.5, 1, 1.5 and 2.
    start = 0.0, step = static_cast<double>(n - 1) / (m - 1);
  } else {
    // When reducing, the positions are inset equally at both ends. From 8 to 4, q is 0.5 and the
    // positions are 0.5, 2.5, 4.5 and 6.5; from 10 to 3, the second formula gives 0.5, 4.5 and
    // 8.5.
    const double q = static_cast<double>(m) / n;
    if (q >= 0.5) {
      start = 1.0 - q;
      step = ((n - 1) - 2.0 * start) / (m - 1);
    } else {
      start = 0.5;
      step = static_cast<double>(n - 2) / (m - 1);
    }
  }
  std::vector<Tap> taps(m);
  double p = start;
  for (int k = 0; k < m; ++k, p += step) {
    int i = static_cast<int>(p);
    double f = p - i;
    // A single source sample has no right neighbour, so both ends of the pair point at it and the
    // fraction no longer matters.
    if (n == 1) {
      taps[k] = {0, 0, f};
      continue;
    }
    // A position on the last sample would pair it with one past the end. Using the pair before it
    // with a fraction of 1 gives the last sample alone, and also absorbs rounding in p.
    if (i >= n - 1) i = n - 2, f = 1.0;
    if (i < 0) i = 0, f = 0.0;
    taps[k] = {i, i + 1, f};
  }
  return taps;
}

uint16_t Sample16(const uint8_t* row, int x) {
  // The low byte comes first, the same order in which BilinearResample writes its 16-bit results.
  return static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
}

void BoxReduceInto(const TLinearBitmap& Source, TLinearBitmap& Dest);

}  // namespace

void PixelResize(TLinearBitmap& Image, int NewWidth, int NewHeight, TLinearBitmap* Dest) {
  TLinearBitmap result;
  NewLike(result, Image, NewWidth, NewHeight);
  // Whole pixels are copied by their byte size, so this works for formats that the averaging
  // routines reject, and palette indexes are never mixed.
  PixelResizeInto(Image, result);
  Deliver(Image, Dest, result);
}

void HalfSize(TLinearBitmap& Image, TLinearBitmap* Dest) {
  Channels(Image);
  TLinearBitmap result;
  NewLike(result, Image, Image.Width / 2, Image.Height / 2);
  HalfSizeInto(Image, result);
  Deliver(Image, Dest, result);
}

void HalfSizeSample(TLinearBitmap& Image, TLinearBitmap* Dest) {
  Channels(Image);
  TLinearBitmap result;
  NewLike(result, Image, Image.Width / 2, Image.Height / 2);
  const int ps = Image.PixelSize;
  for (int y = 0; y < result.Height; ++y) {
    const uint8_t* s = Image.ScanLine(2 * y + 1);
    uint8_t* d = result.ScanLine(y);
    // Takes the lower right pixel of each 2 x 2 block unchanged. Unlike HalfSize it invents no new
    // values, so palette indexes stay valid.
    for (int x = 0; x < result.Width; ++x) std::memcpy(d + x * ps, s + (2 * x + 1) * ps, ps);
  }
  Deliver(Image, Dest, result);
}

void DoubleSize(TLinearBitmap& Image, TLinearBitmap* Dest) {
  Channels(Image);
  TLinearBitmap result;
  NewLike(result, Image, 2 * Image.Width, 2 * Image.Height);
  DoubleSizeInto(Image, result);
  Deliver(Image, Dest, result);
}

// Dest must already have its size and format, because the scale is taken from its dimensions.
void BilinearResample(const TLinearBitmap& Source, TLinearBitmap& Dest) {
  const TPixelFormat format = Source.PixelFormat;
  if (format != pf8bit && format != pf24bit && format != pf16bit) Unsupported();
  if (Dest.PixelFormat != format || !Source.Present || !Dest.Present) Unsupported();
  const int c = format == pf24bit ? 3 : 1;
  const std::vector<Tap> xs = BilinearTaps(Source.Width, Dest.Width);
  const std::vector<Tap> ys = BilinearTaps(Source.Height, Dest.Height);
  for (int y = 0; y < Dest.Height; ++y) {
    const Tap& ty = ys[y];
    const double fy = ty.f;
    const uint8_t* r0 = Source.ScanLine(ty.i0);
    const uint8_t* r1 = Source.ScanLine(ty.i1);
    uint8_t* d = Dest.ScanLine(y);
    for (int x = 0; x < Dest.Width; ++x) {
      const Tap& tx = xs[x];
      const double fx = tx.f;
      // The four weights add up to 1. With fx = 0.5 and fy = 0.25, the upper two samples get 0.375
      // each and the lower two 0.125 each.
      const double wa = (1 - fx) * (1 - fy), wb = fx * (1 - fy), wc = (1 - fx) * fy, wd = fx * fy;
      if (format == pf16bit) {
        const double v = wa * Sample16(r0, tx.i0) + wb * Sample16(r0, tx.i1) +
                         wc * Sample16(r1, tx.i0) + wd * Sample16(r1, tx.i1);
        const auto s = static_cast<uint16_t>(std::clamp(std::nearbyint(v), 0.0, 65535.0));
        d[2 * x] = static_cast<uint8_t>(s);
        d[2 * x + 1] = static_cast<uint8_t>(s >> 8);
        continue;
      }
      for (int k = 0; k < c; ++k) {
        const double v = wa * r0[tx.i0 * c + k] + wb * r0[tx.i1 * c + k] +
                         wc * r1[tx.i0 * c + k] + wd * r1[tx.i1 * c + k];
        d[x * c + k] = RoundByte(v);
      }
    }
  }
}

namespace {

// Window ends of an area average: entry k is the last source index of destination k.
// Source pixels [first, last] of each of m boxes over n pixels. A dimension that grows
// (m > n) gets boxes of one pixel, the nearest, so no box is ever empty.
struct TBoxes {
  std::vector<int> first, last;
};

TBoxes BoxRanges(int n, int m) {
  TBoxes boxes{std::vector<int>(m), std::vector<int>(m)};
  if (m > n) {
    // The product is 64-bit so that large sizes cannot overflow. From 2 pixels to 4 the boxes hold
    // source pixels 0, 0, 1 and 1.
    for (int k = 0; k < m; ++k)
      boxes.first[k] = boxes.last[k] = static_cast<int>(static_cast<int64_t>(k) * n / m);
    return boxes;
  }
  const double s = static_cast<double>(n) / m;
  double p = 0.0;
  int previous = -1;
  for (int k = 0; k < m; ++k, p += s) {
    int last = static_cast<int>(std::nearbyint(p));
    // The lower bound makes each box start right after the previous one and hold at least one
    // pixel, which also keeps the divisor in BoxReduceInto above zero.
    last = std::clamp(last, previous + 1, n - 1);
    boxes.first[k] = previous + 1;
    boxes.last[k] = previous = last;
  }
  return boxes;
}

void BoxReduceInto(const TLinearBitmap& Source, TLinearBitmap& Dest) {
  const int c = Channels(Source);
  const TBoxes xs = BoxRanges(Source.Width, Dest.Width);
  const TBoxes ys = BoxRanges(Source.Height, Dest.Height);
  // One row of running sums per channel, cleared for every destination row. An int has room for
  // about 8.4 million pixels of value 255 in one box.
  std::vector<int> sums(static_cast<size_t>(Dest.Width) * c);
  for (int y = 0; y < Dest.Height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int sy = ys.first[y]; sy <= ys.last[y]; ++sy) {
      const uint8_t* s = Source.ScanLine(sy);
      for (int x = 0; x < Dest.Width; ++x)
        for (int sx = xs.first[x]; sx <= xs.last[x]; ++sx)
          for (int k = 0; k < c; ++k) sums[x * c + k] += s[sx * c + k];
    }
    const int rows = ys.last[y] - ys.first[y] + 1;
    uint8_t* d = Dest.ScanLine(y);
    for (int x = 0; x < Dest.Width; ++x) {
      const int count = rows * (xs.last[x] - xs.first[x] + 1);
      if (c == 1) {
        d[x] = RoundByte(static_cast<double>(sums[x]) / count);
      } else {
        // The reciprocal can round differently from the direct division in the grey branch, so
        // merging the two branches could change some result bytes.
        const double inv = 1.0 / count;
        for (int k = 0; k < 3; ++k) d[x * 3 + k] = RoundByte(sums[x * 3 + k] * inv);
      }
    }
    ShowProgress((y + 1) * 100 / Dest.Height);
  }
}

}  // namespace

void BoxReduce(const TLinearBitmap& Source, TLinearBitmap& Dest) {
  // A format mismatch throws even if a picture is absent; with matching formats an absent picture
  // is quietly skipped.
  if (Dest.PixelFormat != Source.PixelFormat) Unsupported();
  if (!Source.Present || !Dest.Present) return;
  BoxReduceInto(Source, Dest);
}

void InterpolateResizeTo(const TLinearBitmap& Source, TLinearBitmap& Dest, int NewWidth,
                         int NewHeight) {
  // Empty sizes dispose of Dest instead of throwing. Source and Dest must be different bitmaps,
  // because Dest is created anew before the pixels of Source are read.
  if (Source.Width < 1 || NewWidth < 1 || NewHeight < 1) {
    Dest.Dispose();
    return;
  }
  NewLike(Dest, Source, NewWidth, NewHeight);
  const int w = Source.Width, h = Source.Height;
  // The order of these tests matters. Colour palettes must leave before any averaging, which would
  // mix indexes into unrelated colours. 16-bit pictures must leave before the halving, doubling
  // and box routines, whose channel check rejects them.
  if (NewWidth == w && NewHeight == h) {
    CopyPixels(Source, Dest);
  } else if (Source.PixelFormat == pf8bit && !Source.IsGrayScale()) {
    PixelResizeInto(Source, Dest);
  } else if ((NewWidth < w && NewHeight > h) || (NewWidth > w && NewHeight < h) ||
             Source.PixelFormat == pf16bit) {
    BilinearResample(Source, Dest);
  } else if (NewWidth == w / 2 && NewHeight == h / 2) {
    HalfSizeInto(Source, Dest);
  } else if (NewWidth == 2 * w && NewHeight == 2 * h && w >= 2 && h >= 2) {
    // Sides of one pixel are left to the bilinear branch below, since DoubleSizeInto would merely
    // repeat pixels for them.
    DoubleSizeInto(Source, Dest);
  } else if (2 * static_cast<int64_t>(NewWidth) >= w && 2 * static_cast<int64_t>(NewHeight) >= h) {
    // Bilinear mixing reads two samples per axis, so it serves down to half size; below that,
    // boxes average every pixel they cover. From 100 x 100, a target of 60 x 60 comes here and 40
    // x 40 goes to the boxes.
    BilinearResample(Source, Dest);
  } else {
    BoxReduceInto(Source, Dest);
  }
}

void InterpolateResize(TLinearBitmap& Image, int NewWidth, int NewHeight) {
  if (Image.Present && NewWidth == Image.Width && NewHeight == Image.Height) return;
  TLinearBitmap result;
  InterpolateResizeTo(Image, result, NewWidth, NewHeight);
  Image.TakeOver(result);
}

namespace {

void Transpose8(const TLinearBitmap& Source, TLinearBitmap& Dest) {
  Dest.New(Source.Height, Source.Width, pf8bit);
  for (int y = 0; y < Source.Height; ++y) {
    const uint8_t* s = Source.ScanLine(y);
    for (int x = 0; x < Source.Width; ++x) Dest.ScanLine(x)[y] = s[x];
  }
}

// One 8-bit plane to NewWidth x NewHeight: rows, transpose, rows, transpose back.
void ResamplePlane(const TLinearBitmap& Plane, TLinearBitmap& Result, int NewWidth,
                   int NewHeight, TLineResampler Resample) {
  // From 100 x 80 to 50 x 40, wide is 50 x 80, turned is 80 x 50, tall is 40 x 50 and Result is 50
  // x 40. Each pass takes half of the progress range.
  TLinearBitmap wide(NewWidth, Plane.Height, pf8bit);
  for (int y = 0; y < Plane.Height; ++y) {
    ShowProgress(y * 50 / Plane.Height);
    Resample(Plane.ScanLine(y), wide.ScanLine(y), Plane.Width, NewWidth);
  }
  TLinearBitmap turned;
  Transpose8(wide, turned);
  wide.Dispose();
  TLinearBitmap tall(NewHeight, NewWidth, pf8bit);
  for (int y = 0; y < NewWidth; ++y) {
    ShowProgress(50 + y * 50 / NewWidth);
    Resample(turned.ScanLine(y), tall.ScanLine(y), Plane.Height, NewHeight);
  }
  Transpose8(tall, Result);
}

// With one source sample the knot positions of the spline would divide by zero, and with one
// destination sample the distance between its knots would be zero.
void CheckLineLengths(int SourceLength, int DestLength) {
  // Both resamplers divide by (length - 1).
  if (SourceLength < 2 || DestLength < 2) throw EZeroDivide(LoadStr(sFloatDivisionByZero));
}

}  // namespace

void KernelResize(TLinearBitmap& Image, int NewWidth, int NewHeight, TLinearBitmap* Dest,
                  TLineResampler LineResampler) {
  // Passing the image as its own destination means working in place. Clearing Dest first also
  // keeps the size rule below from applying to it.
  if (Dest == &Image) Dest = nullptr;
  // A new size of 0 x 0 with a separate Dest means the size Dest already has.
  if (Dest && NewWidth == 0 && NewHeight == 0) {
    NewWidth = Dest->Width;
    NewHeight = Dest->Height;
  }
  TLinearBitmap result;
  // This path returns before the checks below. BilinearResample does its own format check, and it
  // takes 16-bit samples and sides of one pixel.
  if (!LineResampler) {
    NewLike(result, Image, NewWidth, NewHeight);
    BilinearResample(Image, result);
    Deliver(Image, Dest, result);
    return;
  }
  // Resampling mixes samples: palette indexes must not be mixed.
  if (!Image.Present || (Image.PixelFormat == pf8bit && !Image.IsGrayScale())) Unsupported();
  if (NewWidth < 1 || NewHeight < 1) throw ELinearBitmap(LoadStr(sInvalidBitmapSize));
  CheckLineLengths(Image.Width, NewWidth);
  CheckLineLengths(Image.Height, NewHeight);
  if (Image.PixelFormat == pf24bit) {
    // A line resampler handles one byte per sample, so the interleaved channels are split, resized
    // one by one and merged again.
    TLinearBitmap r, g, b;
    SplitRGB(Image, r, g, b);
    TLinearBitmap rs, gs, bs;
    ResamplePlane(r, rs, NewWidth, NewHeight, LineResampler);
    ResamplePlane(g, gs, NewWidth, NewHeight, LineResampler);
    ResamplePlane(b, bs, NewWidth, NewHeight, LineResampler);
    MergeRGB(rs, gs, bs, result);
  } else if (Image.PixelFormat == pf8bit) {
    ResamplePlane(Image, result, NewWidth, NewHeight, LineResampler);
    *result.Palette = Image.Palette ? *Image.Palette : GrayPal;
  } else {
    Unsupported();
  }
  Deliver(Image, Dest, result);
}

void SplineLineResample(const uint8_t* Source, uint8_t* Dest, int SourceLength, int DestLength) {
  CheckLineLengths(SourceLength, DestLength);
  const int n = SourceLength;
  std::vector<double> x(n), y(n), h(n - 1), s(n - 1), m(n, 0.0);
  for (int i = 0; i < n; ++i) {
    // Knots are placed in destination coordinates, so destination sample j lies exactly at x = j.
    // For 3 source and 5 destination samples the knots are at 0, 2 and 4.
    x[i] = static_cast<double>(i) * (DestLength - 1) / (n - 1);
    y[i] = Source[i];
  }
  for (int i = 0; i + 1 < n; ++i) {
    h[i] = x[i + 1] - x[i];
    s[i] = (y[i + 1] - y[i]) / h[i];
  }
  if (n == 2) {
    m[0] = m[1] = s[0];  // two knots: the natural spline is the straight line
  } else {
    // Tridiagonal system for the inner slopes m1..m(n-2), end slopes eliminated.
    const int k = n - 2;
    std::vector<double> lower(k), diag(k), upper(k), rhs(k);
    for (int e = 0; e < k; ++e) {
      // Row e belongs to inner knot e + 1 and demands that the second derivatives of the two
      // cubics meeting there agree.
      const int i = e + 1;
      lower[e] = h[i];
      diag[e] = 2 * (h[i - 1] + h[i]);
      upper[e] = h[i - 1];
      rhs[e] = 3 * (h[i] * s[i - 1] + h[i - 1] * s[i]);
    }
    // m0 = (3 s0 - m1) / 2 and m(n-1) = (3 s(n-2) - m(n-2)) / 2.
    diag[0] -= lower[0] / 2;
    // Putting the end slope into the first equation moves 1.5 * s[0] times its coefficient to the
    // right side. With three knots there is one equation, and both end corrections apply to it.
    rhs[0] -= lower[0] * 1.5 * s[0];
    diag[k - 1] -= upper[k - 1] / 2;
    rhs[k - 1] -= upper[k - 1] * 1.5 * s[n - 2];
    // Forward elimination needs no pivoting, because each diagonal entry outweighs its neighbours.
    // The slopes are then solved from the last inner knot backwards.
    for (int e = 1; e < k; ++e) {
      const double f = lower[e] / diag[e - 1];
      diag[e] -= f * upper[e - 1];
      rhs[e] -= f * rhs[e - 1];
    }
    m[k] = rhs[k - 1] / diag[k - 1];
    for (int e = k - 2; e >= 0; --e) m[e + 1] = (rhs[e] - upper[e] * m[e + 2]) / diag[e];
    m[0] = (3 * s[0] - m[1]) / 2;
    m[n - 1] = (3 * s[n - 2] - m[n - 2]) / 2;
  }
  // The segment of each destination sample depends on the lengths only.
  thread_local std::vector<int> segments;
  thread_local int segmentsN = 0, segmentsM = 0;
  // Rows of one picture share their lengths, so this search runs once per pass. The table belongs
  // to the thread, so concurrent resizes need no lock.
  if (segmentsN != n || segmentsM != DestLength) {
    segments.resize(DestLength);
    for (int j = 0; j < DestLength; ++j) {
      int lo = 0, hi = n - 1;  // bisection for the last knot at or before j
      while (hi - lo > 1) {
        // With knots at 0, 2 and 4 and j = 3, mid is 1 and x[1] = 2 is not past j, so lo becomes 1
        // and the search ends in segment 1.
        const int mid = (lo + hi) / 2;
        if (x[mid] <= j) lo = mid; else hi = mid;
      }
      segments[j] = std::min(lo, n - 2);
    }
    segmentsN = n;
    segmentsM = DestLength;
  }
  for (int j = 0; j < DestLength; ++j) {
    const double px = j;
    const int i = segments[j];
    // These coefficients make the cubic meet both knots with slopes m[i] and m[i + 1]; at t = h[i]
    // it reaches y[i + 1].
    const double d = (m[i] + m[i + 1] - 2 * s[i]) / (h[i] * h[i]);
    const double c = (s[i] - m[i]) / h[i] - d * h[i];
    const double t = px - x[i];
    Dest[j] = RoundByte(y[i] + m[i] * t + c * t * t + d * t * t * t);
  }
}

namespace {
double Sinc(double t) {
  // The quotient would be 0 / 0 at zero; its limit is 1.
  if (std::fabs(t) < 1e-8) return 1.0;
  const double a = M_PI * t;
  return std::sin(a) / a;
}
}  // namespace

// Every row of a picture is resampled with the same lengths: the tap weights and the
// source positions are worked out once per pair of lengths.
struct SincTable {
  // The lengths the table was built for. Zero matches no real call, because CheckLineLengths
  // demands at least 2, so the first use builds the table.
  int n = 0, m = 0;
  std::vector<int> base;
  std::vector<double> weights;  // 65 per destination sample
};

void SincLineResample(const uint8_t* Source, uint8_t* Dest, int SourceLength, int DestLength) {
  CheckLineLengths(SourceLength, DestLength);
  const int n = SourceLength;
  thread_local SincTable table;
  if (table.n != n || table.m != DestLength) {
    // The ends of both lines coincide. From 5 samples to 9 the step is 0.5, so j = 3 lies at 1.5,
    // with base 1 and f = 0.5.
    const double step = static_cast<double>(n - 1) / (DestLength - 1);
    table.base.resize(DestLength);
    table.weights.resize(static_cast<size_t>(DestLength) * 65);
    for (int j = 0; j < DestLength; ++j) {
      const double p = j * step;
      const int i = static_cast<int>(p);
      const double f = p - i;
      table.base[j] = i;
      // The weight for source sample i + k depends on its distance from the position. At f = 0 it
      // is 1 for k = 0 and practically 0 elsewhere, so that sample passes through unchanged.
      for (int k = -32; k <= 32; ++k) table.weights[static_cast<size_t>(j) * 65 + k + 32] = Sinc(f - k);
    }
    table.n = n;
    table.m = DestLength;
  }
  for (int j = 0; j < DestLength; ++j) {
    const int i = table.base[j];
    const double* weights = &table.weights[static_cast<size_t>(j) * 65];
    double sum = 0.0;
    // Where the 65 samples all lie inside the line, no index needs limiting. Near the ends the
    // edge sample is repeated instead, and lines shorter than 65 take that branch throughout.
    if (i - 32 >= 0 && i + 32 <= n - 1) {
      const uint8_t* s = Source + i - 32;
      for (int k = 0; k < 65; ++k) sum += weights[k] * s[k];
    } else {
      for (int k = -32; k <= 32; ++k) sum += weights[k + 32] * Source[std::clamp(i + k, 0, n - 1)];
    }
    Dest[j] = RoundByte(sum);
  }
}

void ResizeWithMethod(TLinearBitmap& Image, int NewWidth, int NewHeight, int Method) {
  // A single pixel can only be repeated.
  if (Image.Present && Image.Width == 1 && Image.Height == 1 && Method >= 0 &&
      Method < kResizeMethodCount)
    Method = 1;
  // Each case replaces Image with its result. Methods 4 and 5 throw if a side of the old or new
  // picture is shorter than 2 pixels, whereas method 1 has no such limit.
  switch (Method) {
    case 0: InterpolateResize(Image, NewWidth, NewHeight); break;
    case 1: PixelResize(Image, NewWidth, NewHeight); break;
    case 2: WienerResize(Image, NewWidth, NewHeight, nullptr, 4); break;
    case 3: WienerResize(Image, NewWidth, NewHeight, nullptr, 6); break;
    case 4: KernelResize(Image, NewWidth, NewHeight, nullptr, &SplineLineResample); break;
    case 5: KernelResize(Image, NewWidth, NewHeight, nullptr, &SincLineResample); break;
    default: throw Exception(LoadStr(sNotImplemented));
  }
}

}  // namespace tweenix
