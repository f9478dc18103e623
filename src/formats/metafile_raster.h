#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/linear_bitmap.h"

namespace tweenix {

struct TPointF {
  double X = 0, Y = 0;
};
using TPolygonF = std::vector<TPointF>;

// A picture for a brush or a bitmap drawing: packed 0x00RRGGBB values, rows top-down.
struct TColourImage {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// How an area is painted: one colour, a hatch over an optional background, or a tiled
// picture. Colours are 0x00RRGGBB.
struct TPaint {
  enum TKind { Solid, Hatch, Pattern } Kind = Solid;
  uint32_t Colour = 0;
  int HatchStyle = 0;
  bool OpaqueBack = false;
  uint32_t BackColour = 0xFFFFFF;
  std::shared_ptr<const TColourImage> Tile;
  // The colour at a pixel; false where a hatch leaves the background alone.
  bool ColourAt(int x, int y, uint32_t& colour) const;
};

// Raster operations of the bitmap drawings that are drawn; others draw as a copy.
enum class TRasterOp { Copy, And, Or, Xor, Invert, Black, White, PatternCopy };

// Raised when a file asks for far more drawing than any real picture of its size needs.
TWEENIX_DECLARE_EXCEPTION(EMetafileTooMuchWork, ELinearBitmap);

// The 24-bit drawing surface of the metafile player: polygons filled at pixel centres
// (no smoothing), thin lines stepped pixel by pixel, pictures mapped back pixel by pixel,
// an optional clip mask. Every operation charges its pixels against a budget so that a
// small hostile file cannot keep the reader busy for minutes.
class TRasterCanvas {
 public:
  TRasterCanvas(int width, int height, uint32_t background, int64_t workBudget);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Union of the polygons by the alternate (even-odd) or winding (non-zero) rule, as
  // spans of whole pixels [x0, x1) per row.
  void Spans(const std::vector<TPolygonF>& polygons, bool winding,
             const std::function<void(int y, int x0, int x1)>& span);

  void Fill(const std::vector<TPolygonF>& polygons, bool winding, const TPaint& paint);
  // A one-pixel line from a to b without the end point.
  void ThinLine(TPointF a, TPointF b, uint32_t colour);
  void SetPixel(int x, int y, uint32_t colour);
  // Blends colour over the pixel by coverage 0..255 (text).
  void Blend(int x, int y, uint32_t colour, int coverage);
  // Draws Image's part (sx, sy, sw, sh) onto the parallelogram origin + u * ex + v * ey,
  // u and v in 0..1; nearest source pixel. A null image paints with Paint (pattern ops).
  void DrawImage(const TColourImage* image, double sx, double sy, double sw, double sh,
                 TPointF origin, TPointF ex, TPointF ey, TRasterOp op, const TPaint& paint);

  // Clipping: null clip means everything may be drawn.
  const std::shared_ptr<std::vector<uint8_t>>& Clip() const { return clip_; }
  void SetClip(std::shared_ptr<std::vector<uint8_t>> clip) { clip_ = std::move(clip); }
  // Combines the clip with the polygons' area: 1 and, 2 or, 3 xor, 4 diff, 5 copy.
  void CombineClip(const std::vector<TPolygonF>& polygons, bool winding, int mode);
  void OffsetClip(int dx, int dy);

  // Counts work against the budget; raises EMetafileTooMuchWork when it is spent.
  void Charge(int64_t work);

  // The result as a pf24bit picture.
  void MoveTo(TLinearBitmap& bitmap);

 private:
  bool Visible(int x, int y) const {
    return !clip_ || (*clip_)[static_cast<size_t>(y) * width_ + x] != 0;
  }
  void Put(int x, int y, uint32_t colour);

  int width_, height_;
  std::vector<uint8_t> pixels_;  // Blue, Green, Red
  std::shared_ptr<std::vector<uint8_t>> clip_;
  int64_t budget_;
};

}  // namespace tweenix
