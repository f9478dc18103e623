#include "formats/metafile_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/metafile_playback.h"
#include "foundation/picture_limits.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// dir is 1 for an edge that ran down the canvas and -1 for one whose ends were swapped; the
// winding rule sums these.
struct TEdge {
  double x0, y0, x1, y1;  // y0 < y1
  int dir;
};

struct TCrossing {
  double x;
  int dir;
};

// Far outside any canvas, still exact enough in doubles; keeps hostile coordinates finite.
constexpr double kFar = 1e8;

// NaN and infinities become 0, as clamp alone would let NaN through. The limit also keeps later
// casts to int in range.
double Tame(double v) { return std::isfinite(v) ? std::clamp(v, -kFar, kFar) : 0.0; }

// The first pixel whose centre lies at or after x: 2.5 gives 2, 2.6 gives 3. Used for both ends of
// a span, it lets shapes that share an edge meet without a gap or a doubled pixel.
int PixelFrom(double x) { return static_cast<int>(std::ceil(x - 0.5)); }

// The budget counts roughly in pixels painted; an edge sorted into the table or a crossing
// found and sorted in a row costs as much as this many pixels.
constexpr int64_t kEdgeWork = 16;

}  // namespace

void FitMetafileRaster(const std::string& What, int64_t& Width, int64_t& Height) {
  CheckPictureSize(What, Width, Height);
  const int64_t longer = std::max(Width, Height);
  if (MaxPicturePixels() <= DefaultMaxPicturePixels && longer > MetafileMaxSide) {
    const double scale = static_cast<double>(MetafileMaxSide) / static_cast<double>(longer);
    Width = std::max<int64_t>(1, std::llround(static_cast<double>(Width) * scale));
    Height = std::max<int64_t>(1, std::llround(static_cast<double>(Height) * scale));
  }
  CheckPictureMemory(What, Width, Height, MetafileBytesPerPixel);
}

bool TPaint::ColourAt(int x, int y, uint32_t& colour) const {
  switch (Kind) {
    case Solid:
      colour = Colour;
      return true;
    case Pattern:
      if (Tile && Tile->Width > 0 && Tile->Height > 0) {
        // The second modulo handles negative coordinates, whose remainder is negative in C++: x =
        // -1 with a width of 8 gives column 7.
        colour = Tile->At(((x % Tile->Width) + Tile->Width) % Tile->Width,
                          ((y % Tile->Height) + Tile->Height) % Tile->Height);
        return true;
      }
      colour = Colour;
      return true;
    case Hatch: {
      // The hatch repeats every 8 pixels from the canvas origin, not from the shape, so
      // neighbouring areas line up.
      const int hx = x & 7, hy = y & 7;
      bool on = false;
      switch (HatchStyle) {
        case 0:
          on = hy == 0;
          break;  // horizontal
        case 1:
          on = hx == 0;
          break;  // vertical
        case 2:
          on = hx == hy;
          break;  // down to the right
        case 3:
          on = hx == 7 - hy;
          break;  // up to the right
        case 4:
          on = hx == 0 || hy == 0;
          break;  // cross
        default:
          on = hx == hy || hx == 7 - hy;
          break;  // diagonal cross
      }
      if (on) {
        colour = Colour;
        return true;
      }
      // colour is overwritten even when the result is false, so callers must test the result
      // before using it.
      colour = BackColour;
      return OpaqueBack;
    }
  }
  return false;
}

// The background is 0x00RRGGBB while the buffer holds blue first. Filling it is not charged to the
// budget.
TRasterCanvas::TRasterCanvas(int width, int height, uint32_t background, int64_t workBudget)
    : width_(width), height_(height), budget_(workBudget) {
  pixels_.resize(static_cast<size_t>(width) * height * 3);
  const uint8_t b = background & 0xFF, g = (background >> 8) & 0xFF, r = (background >> 16) & 0xFF;
  for (size_t i = 0; i < pixels_.size(); i += 3)
    pixels_[i] = b, pixels_[i + 1] = g, pixels_[i + 2] = r;
}

// Spending the budget exactly is allowed: with 10 left, a charge of 10 passes and a further 1
// throws. The balance then stays negative, so later charges of up to 0 or more throw too.
void TRasterCanvas::Charge(int64_t work) {
  budget_ -= work;
  if (budget_ < 0) throw EMetafileTooMuchWork(LoadStr(sMetafileTooMuchWork));
}

// Checks neither bounds nor clip; the caller must have done both.
void TRasterCanvas::Put(int x, int y, uint32_t colour) {
  uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
  p[0] = colour & 0xFF, p[1] = (colour >> 8) & 0xFF, p[2] = (colour >> 16) & 0xFF;
}

void TRasterCanvas::SetPixel(int x, int y, uint32_t colour) {
  // The bounds tests must come before Visible, which indexes the mask unchecked.
  if (x >= 0 && y >= 0 && x < width_ && y < height_ && Visible(x, y)) Put(x, y, colour);
}

void TRasterCanvas::Blend(int x, int y, uint32_t colour, int coverage) {
  if (coverage <= 0 || x < 0 || y < 0 || x >= width_ || y >= height_ || !Visible(x, y)) return;
  uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
  for (int c = 0; c < 3; ++c) {
    const int src = (colour >> (8 * c)) & 0xFF;
    // Adding 127 with the sign of the difference makes the truncating division round to nearest
    // both ways. Colour 255 over 0 at coverage 128 gives (32640 + 127) / 255 = 128.
    p[c] = static_cast<uint8_t>(p[c] + ((src - p[c]) * coverage + (src > p[c] ? 127 : -127)) / 255);
  }
}

void TRasterCanvas::Spans(const std::vector<TPolygonF>& polygons, bool winding,
                          const std::function<void(int, int, int)>& span) {
  std::vector<TEdge> edges;
  double top = kFar, bottom = -kFar;
  for (const TPolygonF& poly : polygons) {
    const size_t n = poly.size();
    if (n < 2) continue;
    Charge(static_cast<int64_t>(n) * kEdgeWork);
    for (size_t i = 0; i < n; ++i) {
      TPointF a{Tame(poly[i].X), Tame(poly[i].Y)};
      TPointF b{Tame(poly[(i + 1) % n].X), Tame(poly[(i + 1) % n].Y)};
      if (a.Y == b.Y) continue;
      int dir = 1;
      if (a.Y > b.Y) std::swap(a, b), dir = -1;
      edges.push_back({a.X, a.Y, b.X, b.Y, dir});
      top = std::min(top, a.Y);
      bottom = std::max(bottom, b.Y);
    }
  }
  if (edges.empty()) return;
  std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.y0 < b.y0; });
  const int yFirst = std::max(0, PixelFrom(top));
  const int yLast = std::min(height_ - 1, PixelFrom(bottom) - 1);
  size_t next = 0;
  std::vector<const TEdge*> active;
  std::vector<TCrossing> xs;
  for (int y = yFirst; y <= yLast; ++y) {
    const double cy = y + 0.5;
    while (next < edges.size() && edges[next].y0 <= cy) active.push_back(&edges[next++]);
    // Charged before the row's work, so a row of millions of crossings is never sorted.
    Charge(static_cast<int64_t>(active.size()) * kEdgeWork + 1);
    std::erase_if(active, [cy](const TEdge* e) { return e->y1 <= cy; });
    xs.clear();
    for (const TEdge* e : active)
      if (e->y0 <= cy)
        xs.push_back({e->x0 + (cy - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0), e->dir});
    std::sort(xs.begin(), xs.end(),
              [](const TCrossing& a, const TCrossing& b) { return a.x < b.x; });
    int count = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      count += winding ? xs[i].dir : 1;
      const bool inside = winding ? count != 0 : (count & 1) != 0;
      if (!inside) continue;
      const int x0 = std::max(0, PixelFrom(xs[i].x));
      const int x1 = std::min(width_, PixelFrom(xs[i + 1].x));
      if (x0 < x1) {
        Charge(x1 - x0);
        span(y, x0, x1);
      }
    }
  }
}

void TRasterCanvas::Fill(const std::vector<TPolygonF>& polygons, bool winding,
                         const TPaint& paint) {
  Spans(polygons, winding, [&](int y, int x0, int x1) {
    uint32_t colour;
    for (int x = x0; x < x1; ++x)
      if (Visible(x, y) && paint.ColourAt(x, y, colour)) Put(x, y, colour);
  });
}

void TRasterCanvas::ThinLine(TPointF a, TPointF b, uint32_t colour) {
  const double ax = Tame(a.X), ay = Tame(a.Y), bx = Tame(b.X), by = Tame(b.Y);
  const int64_t x0 = std::llround(std::floor(ax)), y0 = std::llround(std::floor(ay));
  const int64_t x1 = std::llround(std::floor(bx)), y1 = std::llround(std::floor(by));
  const int64_t dx = x1 - x0, dy = y1 - y0;
  // Every line costs something, also one that misses the canvas.
  Charge(1);
  if (dx == 0 && dy == 0) return;
  // Walk the major axis only where it crosses the canvas.
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const int64_t from = xMajor ? x0 : y0, to = xMajor ? x1 : y1;
  const int64_t step = to > from ? 1 : -1;
  const int64_t limit = xMajor ? width_ : height_;
  int64_t lo = std::min(from, to - step), hi = std::max(from, to - step);
  lo = std::max<int64_t>(lo, 0);
  hi = std::min<int64_t>(hi, limit - 1);
  if (lo > hi) return;
  Charge(hi - lo + 1);
  const double major = static_cast<double>(to - from),
               minor = static_cast<double>(xMajor ? dy : dx);
  const int64_t minorFrom = xMajor ? y0 : x0;
  for (int64_t m = lo; m <= hi; ++m) {
    const int64_t n = minorFrom + std::llround((m - from) * minor / major);
    if (xMajor)
      SetPixel(static_cast<int>(m), n < 0 || n >= height_ ? -1 : static_cast<int>(n), colour);
    else
      SetPixel(n < 0 || n >= width_ ? -1 : static_cast<int>(n), static_cast<int>(m), colour);
  }
}

void TRasterCanvas::DrawImage(const TColourImage* image, double sx, double sy, double sw, double sh,
                              TPointF origin, TPointF ex, TPointF ey, TRasterOp op,
                              const TPaint& paint) {
  const double det = ex.X * ey.Y - ex.Y * ey.X;
  // A parallelogram with almost no area cannot be mapped back, since det is the divisor below.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
  const TPointF corners[4] = {origin,
                              {origin.X + ex.X, origin.Y + ex.Y},
                              {origin.X + ey.X, origin.Y + ey.Y},
                              {origin.X + ex.X + ey.X, origin.Y + ex.Y + ey.Y}};
  double minX = kFar, maxX = -kFar, minY = kFar, maxY = -kFar;
  for (const TPointF& c : corners) {
    minX = std::min(minX, Tame(c.X)), maxX = std::max(maxX, Tame(c.X));
    minY = std::min(minY, Tame(c.Y)), maxY = std::max(maxY, Tame(c.Y));
  }
  const int x0 = std::max(0, PixelFrom(minX)), x1 = std::min(width_, PixelFrom(maxX));
  const int y0 = std::max(0, PixelFrom(minY)), y1 = std::min(height_, PixelFrom(maxY));
  if (x0 >= x1 || y0 >= y1) return;
  Charge(static_cast<int64_t>(x1 - x0) * (y1 - y0));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (!Visible(x, y)) continue;
      const double px = x + 0.5 - origin.X, py = y + 0.5 - origin.Y;
      // Solves pixel centre = origin + u * ex + v * ey for u and v. With ex (4, 0), ey (0, 2) and
      // an offset of (1.5, 0.5), det is 8, u is 0.375 and v is 0.25.
      const double u = (px * ey.Y - py * ey.X) / det, v = (ex.X * py - ex.Y * px) / det;
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      uint32_t src = 0;
      if (image) {
        // A negative sw or sh walks the source backwards and so mirrors it. The negated test below
        // also rejects NaN before the casts.
        const double fx = std::floor(sx + u * sw), fy = std::floor(sy + v * sh);
        if (!(fx >= 0 && fy >= 0 && fx < image->Width && fy < image->Height)) continue;
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        src = image->At(ix, iy);
      } else if (op == TRasterOp::PatternCopy && !paint.ColourAt(x, y, src)) {
        continue;
      }
      uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
      const uint32_t dst = p[0] | p[1] << 8 | p[2] << 16;
      uint32_t out = src;
      switch (op) {
        case TRasterOp::And:
          out = dst & src;
          break;
        case TRasterOp::Or:
          out = dst | src;
          break;
        case TRasterOp::Xor:
          out = dst ^ src;
          break;
        case TRasterOp::Invert:
          out = ~dst & 0xFFFFFF;
          break;
        case TRasterOp::Black:
          out = 0;
          break;
        case TRasterOp::White:
          out = 0xFFFFFF;
          break;
        // Copy and PatternCopy both end here and keep src.
        default:
          break;
      }
      Put(x, y, out);
    }
  }
}

void TRasterCanvas::CombineClip(const std::vector<TPolygonF>& polygons, bool winding, int mode) {
  const size_t size = static_cast<size_t>(width_) * height_;
  auto area = std::make_shared<std::vector<uint8_t>>(size, 0);
  Charge(static_cast<int64_t>(size));
  Spans(polygons, winding, [&](int y, int x0, int x1) {
    std::memset(area->data() + static_cast<size_t>(y) * width_ + x0, 1,
                static_cast<size_t>(x1 - x0));
  });
  // With no clip everything is visible, so intersecting gives just the new area.
  if (mode == 5 || (!clip_ && mode == 1)) {
    clip_ = area;
    return;
  }
  // The other modes need a real mask to work on; diff, for example, then leaves everything but the
  // area. Masks must hold only 0 and 1 for the bit operations to work.
  if (!clip_) clip_ = std::make_shared<std::vector<uint8_t>>(size, 1);
  // The result goes into a new mask because the old one may still be held by someone who took it
  // through Clip.
  auto result = std::make_shared<std::vector<uint8_t>>(*clip_);
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = (*result)[i], a = (*area)[i];
    switch (mode) {
      case 1:
        (*result)[i] = c & a;
        break;
      case 2:
        (*result)[i] = c | a;
        break;
      case 3:
        (*result)[i] = c ^ a;
        break;
      case 4:
        (*result)[i] = c & !a;
        break;
      default:
        break;
    }
  }
  clip_ = result;
}

void TRasterCanvas::OffsetClip(int dx, int dy) {
  if (!clip_) return;
  auto moved = std::make_shared<std::vector<uint8_t>>(clip_->size(), 0);
  Charge(static_cast<int64_t>(clip_->size()));
  for (int y = 0; y < height_; ++y) {
    // Looks up where each target pixel came from: with dx = 3, column 5 takes column 2. Cells that
    // come from outside the canvas stay hidden.
    const int64_t sy = static_cast<int64_t>(y) - dy;
    if (sy < 0 || sy >= height_) continue;
    for (int x = 0; x < width_; ++x) {
      const int64_t sx = static_cast<int64_t>(x) - dx;
      if (sx >= 0 && sx < width_)
        (*moved)[static_cast<size_t>(y) * width_ + x] = (*clip_)[sy * width_ + sx];
    }
  }
  clip_ = moved;
}

void TRasterCanvas::MoveTo(TLinearBitmap& bitmap) {
  bitmap.New(width_, height_, pf24bit);
  // Copied as one block, so Map must have the same packed rows of width * 3 bytes. The canvas
  // keeps its own pixels.
  std::memcpy(bitmap.Map.get(), pixels_.data(), pixels_.size());
}

}  // namespace tweenix
