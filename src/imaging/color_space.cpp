/*
 * Splits 24-bit pictures into three 8-bit planes, merges them back, and multiplies pixels by a
 * colour matrix, among them the YCbCr pair. Matrix work goes through TMatrixTables, built once per
 * call and then only read, which lets TransformImage share one set among its threads. Pixels are
 * stored blue, green, red, while matrices count red, green, blue, so output 0 belongs to byte 2.
 * Split and merge functions check format or size before they touch a result.
 */
#include "imaging/color_space.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "foundation/matrix_math.h"
#include "foundation/texts.h"
#include "imaging/sample_rounding.h"

namespace tweenix {

// The weights of Y add up to 1 and those of Cb and Cr to about 0, so greys keep their level in Y
// and land near 127.5 in the others. Pure red gives Y = 76.245, stored as 76, and Cr = 127.5 +
// 127.5 = 255.
const TColorMatrix YCbCrMatrix = {{
    {0.299, 0.587, 0.114, 0},
    {-0.16875, -0.33126, 0.5, 127.5},
    {0.5, -0.41869, -0.08131, 127.5},
}};

namespace {

// Only the first three rows of the inverse are kept; the fourth stays implied, as in the source
// matrix.
TColorMatrix InverseOf(const TColorMatrix& matrix) {
  TAffineMatrix source;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) source[r][c] = matrix[r][c];
  TAffineMatrix4 inverse;
  InvertAffine(source, inverse);
  TColorMatrix result;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) result[r][c] = inverse[r][c];
  return result;
}

// The products of every matrix element with every byte value, so that a pixel costs three
// additions per output. The sums keep the order R, G, B, offset, so the results are the
// same as multiplying on the spot.
class TMatrixTables {
 public:
  explicit TMatrixTables(const TColorMatrix& matrix)
      : offset_{matrix[0][3], matrix[1][3], matrix[2][3]} {
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) products_[k][c][v] = matrix[k][c] * v;
  }

  // The arguments r, g and b stand for matrix columns 0 to 2; with YCbCrInverse they carry Y, Cb
  // and Cr.
  uint8_t Output(int k, uint8_t r, uint8_t g, uint8_t b) const {
    return RoundToByte(products_[k][0][r] + products_[k][1][g] + products_[k][2][b] + offset_[k]);
  }

 private:
  // Holds 2304 products, so the callers allocate the tables on the heap rather than on the stack.
  double products_[3][3][256];
  double offset_[3];
};

void MakeGreyPlane(TLinearBitmap& plane, int width, int height) {
  plane.New(width, height, pf8bit);
  *plane.Palette = GrayPal;
}

void RequireFormat(const TLinearBitmap& picture, TPixelFormat format) {
  if (!picture.Present || picture.PixelFormat != format)
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
}

// The merge loops read one byte per pixel from each plane with a shared index, so equal sizes and
// a pixel size of 1 are required.
void RequireSameSize(const TLinearBitmap& a, const TLinearBitmap& b) {
  if (!b.Present || a.Width != b.Width || a.Height != b.Height || a.PixelSize != 1 ||
      b.PixelSize != 1)
    throw ELinearBitmap(LoadStr(sPlaneSizeMismatch));
}

}  // namespace

// Must stay below YCbCrMatrix, which it reads when it is initialised. Static initialisers in other
// source files cannot count on it being ready.
const TColorMatrix YCbCrInverse = InverseOf(YCbCrMatrix);

// The planes must be other objects than the picture, as they are laid out anew before its pixels
// are read.
void SplitRGB(const TLinearBitmap& picture, TLinearBitmap& p0, TLinearBitmap& p1,
              TLinearBitmap& p2) {
  RequireFormat(picture, pf24bit);
  MakeGreyPlane(p0, picture.Width, picture.Height);
  MakeGreyPlane(p1, picture.Width, picture.Height);
  MakeGreyPlane(p2, picture.Width, picture.Height);
  const size_t pixels = static_cast<size_t>(picture.Width) * picture.Height;
  const uint8_t* src = picture.Map.get();
  uint8_t* red = p0.Map.get();
  uint8_t* green = p1.Map.get();
  uint8_t* blue = p2.Map.get();
  for (size_t i = 0; i < pixels; ++i, src += 3) {
    blue[i] = src[0];
    green[i] = src[1];
    red[i] = src[2];
  }
}

void MergeRGB(const TLinearBitmap& p0, const TLinearBitmap& p1, const TLinearBitmap& p2,
              TLinearBitmap& picture) {
  RequireSameSize(p0, p1);
  RequireSameSize(p0, p2);
  // Built aside, so the target may be one of the input planes.
  TLinearBitmap result(p0.Width, p0.Height, pf24bit);
  const size_t pixels = static_cast<size_t>(p0.Width) * p0.Height;
  uint8_t* dst = result.Map.get();
  const uint8_t* red = p0.Map.get();
  const uint8_t* green = p1.Map.get();
  const uint8_t* blue = p2.Map.get();
  for (size_t i = 0; i < pixels; ++i, dst += 3) {
    dst[0] = blue[i];
    dst[1] = green[i];
    dst[2] = red[i];
  }
  picture.TakeOver(result);
}

void SplitPlanes(const TLinearBitmap& picture, TPlanes& planes, const TColorMatrix& matrix) {
  RequireFormat(picture, pf24bit);
  // The planes are filled here first and moved over at the end, so an exception leaves the
  // caller's old set in place.
  TPlanes made;
  for (auto& plane : made) {
    plane = std::make_unique<TLinearBitmap>();
    MakeGreyPlane(*plane, picture.Width, picture.Height);
  }
  const auto tables = std::make_unique<TMatrixTables>(matrix);
  const size_t pixels = static_cast<size_t>(picture.Width) * picture.Height;
  const uint8_t* src = picture.Map.get();
  uint8_t* out0 = made[0]->Map.get();
  uint8_t* out1 = made[1]->Map.get();
  uint8_t* out2 = made[2]->Map.get();
  for (size_t i = 0; i < pixels; ++i, src += 3) {
    const uint8_t b = src[0], g = src[1], r = src[2];
    out0[i] = tables->Output(0, r, g, b);
    out1[i] = tables->Output(1, r, g, b);
    out2[i] = tables->Output(2, r, g, b);
  }
  planes = std::move(made);
}

void MergePlanes(const TLinearBitmap& p0, const TLinearBitmap& p1, const TLinearBitmap& p2,
                 const TColorMatrix& matrix, TLinearBitmap& picture) {
  RequireSameSize(p0, p1);
  RequireSameSize(p0, p2);
  TLinearBitmap result(p0.Width, p0.Height, pf24bit);
  const auto tables = std::make_unique<TMatrixTables>(matrix);
  const size_t pixels = static_cast<size_t>(p0.Width) * p0.Height;
  uint8_t* dst = result.Map.get();
  const uint8_t* in0 = p0.Map.get();
  const uint8_t* in1 = p1.Map.get();
  const uint8_t* in2 = p2.Map.get();
  for (size_t i = 0; i < pixels; ++i, dst += 3) {
    dst[2] = tables->Output(0, in0[i], in1[i], in2[i]);
    dst[1] = tables->Output(1, in0[i], in1[i], in2[i]);
    dst[0] = tables->Output(2, in0[i], in1[i], in2[i]);
  }
  picture.TakeOver(result);
}

void MergePlanes(const TPlanes& planes, const TColorMatrix& matrix, TLinearBitmap& picture) {
  // A set emptied by FreePlanes holds null pointers and is refused here before they are
  // dereferenced.
  for (const auto& plane : planes)
    if (!plane) throw ELinearBitmap(LoadStr(sPlaneSizeMismatch));
  MergePlanes(*planes[0], *planes[1], *planes[2], matrix, picture);
}

void TransformImage(TLinearBitmap& source, const TColorMatrix& matrix, TLinearBitmap* dest) {
  RequireFormat(source, pf24bit);
  const auto tables = std::make_unique<TMatrixTables>(matrix);
  const size_t pixels = static_cast<size_t>(source.Width) * source.Height;
  TLinearBitmap* target = dest == nullptr ? &source : dest;
  // New is skipped for in-place work, where it would replace the pixels still to be read.
  if (target != &source) target->New(source.Width, source.Height, pf24bit);
  // Each pixel is read whole before it is written, so working in place is safe, and pixels
  // are independent, so large pictures are shared out among the cores.
  auto transform = [&tables](const uint8_t* src, uint8_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i, src += 3, dst += 3) {
      const uint8_t b = src[0], g = src[1], r = src[2];
      dst[2] = tables->Output(0, r, g, b);
      dst[1] = tables->Output(1, r, g, b);
      dst[0] = tables->Output(2, r, g, b);
    }
  };
  const uint8_t* src = source.Map.get();
  uint8_t* dst = target->Map.get();
  constexpr size_t kPixelsPerThread = 1 << 20;
  // One part for each full 1048576 pixels, at most one per core; hardware_concurrency may return
  // 0, hence the inner maximum. With 10,000,003 pixels and 4 cores there are 4 parts with a share
  // of 2,500,000, and the last part takes the 3 left over.
  const size_t parts = std::clamp<size_t>(pixels / kPixelsPerThread, 1,
                                          std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> helpers;
  const size_t share = pixels / parts;
  try {
    for (size_t k = 1; k < parts; ++k)
      helpers.emplace_back(transform, src + 3 * k * share, dst + 3 * k * share,
                           k + 1 == parts ? pixels - k * share : share);
  } catch (const std::system_error&) {
    // No more threads to be had: this one does the parts left over.
  }
  // Counts the pixels covered by the helpers and this thread's first share. If only one of three
  // helpers could start in the example above, it is 5,000,000 and this thread goes on from there
  // to the end.
  const size_t given = helpers.size() + 1 == parts ? pixels : (helpers.size() + 1) * share;
  transform(src, dst, parts == 1 ? pixels : share);
  if (given < pixels) transform(src + 3 * given, dst + 3 * given, pixels - given);
  // All helpers must finish before the function returns, since they read the tables through a
  // reference to a local variable.
  for (auto& helper : helpers) helper.join();
}

void FreePlanes(TPlanes& planes) {
  for (auto& plane : planes) plane.reset();
}

}  // namespace tweenix
