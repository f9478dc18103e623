#include "formats/metafile_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "formats/bmp_decoder.h"
#include "formats/metafile_text.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

constexpr double kPi = std::numbers::pi;
// Deeper nesting than this is a damaged file, not a drawing.
constexpr size_t kMaxSavedStates = 4096;
// Limit on the points of all figures of one path together, checked in AddFigure.
constexpr size_t kMaxPathPoints = 1 << 22;
constexpr double kMaxDashes = 100000;

// Cosmetic dash patterns in pixels, by pen style.
const std::vector<double>& DashPattern(int style) {
  static const std::vector<double> none, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6},
      dashDotDot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case 1:
      return dash;
    case 2:
      return dot;
    case 3:
      return dashDot;
    case 4:
      return dashDotDot;
    default:
      return none;
  }
}

// Cuts a polyline into its dashes.
std::vector<std::vector<TPointF>> Dashes(const std::vector<TPointF>& line,
                                         const std::vector<double>& pattern, double scale) {
  std::vector<std::vector<TPointF>> out;
  // A 30 pixel line with pattern 18, 6 at scale 1 gives two dashes, 0 to 18 and 24 to 30. An empty
  // pattern has a period of 0, so the test for it must stay ahead of the division.
  double total = 0, period = 0;
  for (size_t i = 0; i + 1 < line.size(); ++i)
    total += std::hypot(line[i + 1].X - line[i].X, line[i + 1].Y - line[i].Y);
  for (double d : pattern) period += d * scale;
  // Dashes past any picture's size only cost time: such a line is drawn solid.
  if (pattern.empty() || !std::isfinite(total) || total / period > kMaxDashes) {
    out.push_back(line);
    return out;
  }
  // The position in the pattern carries over from one segment to the next, so a dash can bend
  // round a corner and the rhythm doesn't restart at each point.
  size_t index = 0;
  double left = pattern[0] * scale;
  bool on = true;
  std::vector<TPointF> current;
  if (line.size() >= 1) current.push_back(line[0]);
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    TPointF a = line[i];
    const TPointF b = line[i + 1];
    double length = std::hypot(b.X - a.X, b.Y - a.Y);
    while (length > 0) {
      const double step = std::min(left, length);
      const TPointF p{a.X + (b.X - a.X) * step / length, a.Y + (b.Y - a.Y) * step / length};
      if (on) current.push_back(p);
      a = p;
      length -= step;
      left -= step;
      // The tolerance absorbs rounding: a tiny remainder counts as the end of the dash instead of
      // producing one more minute step.
      if (left <= 1e-9) {
        if (on && current.size() >= 2) out.push_back(current);
        current.clear();
        on = !on;
        index = (index + 1) % pattern.size();
        left = pattern[index] * scale;
        if (on) current.push_back(a);
      }
    }
  }
  // A dash cut short by the end of the line is still drawn.
  if (on && current.size() >= 2) out.push_back(current);
  return out;
}

// Gives the polygon a positive shoelace sum, the direction Disc also produces. Stroke fills its
// overlapping parts by the winding rule, where opposite directions would cancel out and leave
// holes.
void Orient(TPolygonF& poly) {
  double area = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const TPointF& a = poly[i];
    const TPointF& b = poly[(i + 1) % poly.size()];
    area += a.X * b.Y - b.X * a.Y;
  }
  if (area < 0) std::reverse(poly.begin(), poly.end());
}

// Uses about two sides per pixel of radius, so radius 10 gives 20 sides, within limits of 8 and
// 64.
TPolygonF Disc(TPointF c, double r) {
  const int n = std::clamp(static_cast<int>(r * 2), 8, 64);
  TPolygonF poly;
  for (int i = 0; i < n; ++i)
    poly.push_back({c.X + r * std::cos(2 * kPi * i / n), c.Y + r * std::sin(2 * kPi * i / n)});
  return poly;
}

// Appends the curve without p0, which the caller already has as the point before. The step count
// is a quarter of the control polygon's length, from 4 to 256: a length of 100 gives 25 points,
// the last of them p3.
void Bezier(std::vector<TPointF>& out, TPointF p0, TPointF p1, TPointF p2, TPointF p3) {
  const double span = std::hypot(p1.X - p0.X, p1.Y - p0.Y) + std::hypot(p2.X - p1.X, p2.Y - p1.Y) +
                      std::hypot(p3.X - p2.X, p3.Y - p2.Y);
  const int n = std::isfinite(span) ? std::clamp(static_cast<int>(span / 4), 4, 256) : 4;
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    out.push_back(
        {u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X,
         u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y});
  }
}

// Millimetres per logical unit of the fixed mapping modes.
double UnitMM(int mode) {
  switch (mode) {
    case 2:
      return 0.1;
    case 3:
      return 0.01;
    case 4:
      return 0.254;
    case 5:
      return 0.0254;
    case 6:
      return 25.4 / 1440;
    default:
      // Zero tells PageToDevice that the mode has no fixed unit, and the scale then stays 1.
      return 0;
  }
}

}  // namespace

// The order matters: a shift by 5 followed by a doubling moves the origin to 10, while the
// doubling followed by the shift moves it to 5.
TXform TXform::Then(const TXform& n) const {
  TXform r;
  r.M11 = M11 * n.M11 + M12 * n.M21;
  r.M12 = M11 * n.M12 + M12 * n.M22;
  r.M21 = M21 * n.M11 + M22 * n.M21;
  r.M22 = M21 * n.M12 + M22 * n.M22;
  r.Dx = Dx * n.M11 + Dy * n.M21 + n.Dx;
  r.Dy = Dx * n.M12 + Dy * n.M22 + n.Dy;
  return r;
}

void RaiseBadRecord(long long number, long long type, long long offset, long long size) {
  throw ELinearBitmap(FmtLoadStr(sMetafileBadRecord, number, type, offset, size));
}

// A field reaching past the record's end raises EMetafileRecord, so callers may read without
// checking the size first. The signed readers inherit this.
uint16_t TRecordView::U16(size_t offset) const {
  if (!Has(offset, 2)) throw EMetafileRecord(LoadStr(sMetafileShortRecord));
  return static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8);
}

uint32_t TRecordView::U32(size_t offset) const {
  if (!Has(offset, 4)) throw EMetafileRecord(LoadStr(sMetafileShortRecord));
  return static_cast<uint32_t>(data_[offset]) | static_cast<uint32_t>(data_[offset + 1]) << 8 |
         static_cast<uint32_t>(data_[offset + 2]) << 16 |
         static_cast<uint32_t>(data_[offset + 3]) << 24;
}

// Infinities and NaN read as 0, which keeps them from spreading through the transforms.
float TRecordView::F32(size_t offset) const {
  const uint32_t bits = U32(offset);
  float f;
  std::memcpy(&f, &bits, 4);
  return std::isfinite(f) ? f : 0.0f;
}

// The result is a view into the record's data, not a copy, and is valid only as long as that data.
std::span<const uint8_t> TRecordView::Bytes(size_t offset, size_t count) const {
  if (!Has(offset, count)) throw EMetafileRecord(LoadStr(sMetafileShortRecord));
  return data_.subspan(offset, count);
}

// The canvas is held by reference and must outlive the player.
TMetafilePlayer::TMetafilePlayer(TRasterCanvas& canvas, TXform device, double pixelsPerMMX,
                                 double pixelsPerMMY)
    : canvas_(canvas), device_(device), pxPerMMX_(pixelsPerMMX), pxPerMMY_(pixelsPerMMY) {
  state_.Pen.Colour = 0;
  state_.Brush.Colour = 0xFFFFFF;
}

// Defined here because the header only forward-declares TGlyphRenderer, and destroying the
// unique_ptr needs the complete type.
TMetafilePlayer::~TMetafilePlayer() = default;

// Replaces the whole table: objects from before are dropped and each slot starts as None.
void TMetafilePlayer::SetTableSize(size_t size) { objects_.assign(size, TMetaObject{}); }

// Copies the object's value into the state, so a later change to its table slot doesn't affect
// what is selected. Empty slots and objects of kind Other leave the selection as it was.
void TMetafilePlayer::Select(const TMetaObject& object) {
  switch (object.Kind) {
    case TMetaObject::Pen:
      state_.Pen = object.PenValue;
      break;
    case TMetaObject::Brush:
      state_.Brush = object.BrushValue;
      break;
    case TMetaObject::Font:
      state_.Font = object.FontValue;
      break;
    default:
      break;
  }
}

// Each choice starts from a default object, so that no hatch, tile or width of the previous one
// survives. Fonts 10 to 17 all become the default font; index 9 and those above 17 change nothing.
void TMetafilePlayer::SelectStock(uint32_t index) {
  static const uint32_t greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  if (index <= 4) {
    state_.Brush = TMetaBrush{};
    state_.Brush.Colour = greys[index];
  } else if (index == 5) {
    state_.Brush = TMetaBrush{};
    state_.Brush.Style = 1;
  } else if (index == 6 || index == 7) {
    state_.Pen = TMetaPen{};
    state_.Pen.Colour = index == 6 ? 0xFFFFFF : 0;
  } else if (index == 8) {
    state_.Pen = TMetaPen{};
    state_.Pen.Style = 5;
  } else if (index >= 10 && index <= 17) {
    state_.Font = TMetaFont{};
  }
}

// The canvas may have a newer clip than state_, so it is fetched before the state is pushed.
// RestoreDC hands it back.
void TMetafilePlayer::SaveDC() {
  if (saved_.size() >= kMaxSavedStates) throw ELinearBitmap(LoadStr(sMetafileTooDeep));
  state_.Clip = canvas_.Clip();
  saved_.push_back(state_);
}

// With three states saved, -1 restores the newest, -3 and 1 the oldest. The restored state and
// those saved after it leave the stack. Zero or a level that doesn't exist changes nothing.
void TMetafilePlayer::RestoreDC(int relative) {
  // Negative: that many levels back; positive: that saved instance counted from one.
  size_t target;
  if (relative < 0) {
    // Widened before negating, because the lowest int has no positive counterpart.
    const size_t back = static_cast<size_t>(-static_cast<int64_t>(relative));
    if (back > saved_.size()) return;
    target = saved_.size() - back;
  } else {
    if (relative == 0 || static_cast<size_t>(relative) > saved_.size()) return;
    target = static_cast<size_t>(relative) - 1;
  }
  state_ = saved_[target];
  saved_.resize(target);
  canvas_.SetClip(state_.Clip);
}

// Subtracts the window origin, scales, then adds the viewport origin.
TPointF TMetafilePlayer::PageToDevice(TPointF p) const {
  const TDeviceState& s = state_;
  double sx = 1, sy = 1;
  // A window of 200 units on a viewport of 100 pixels scales by 0.5. A zero window extent would
  // divide by zero, so it gives scale 1.
  if (s.MapMode == 7 || s.MapMode == 8) {
    sx = s.WindowExt.X != 0 ? s.ViewportExt.X / s.WindowExt.X : 1;
    sy = s.WindowExt.Y != 0 ? s.ViewportExt.Y / s.WindowExt.Y : 1;
    if (s.MapMode == 7) {  // isotropic: the smaller scale both ways, signs kept
      // Scales of 0.5 and -0.25 become 0.25 and -0.25.
      const double m = std::min(std::fabs(sx), std::fabs(sy));
      sx = std::copysign(m, sx);
      sy = std::copysign(m, sy);
    }
  } else if (const double mm = UnitMM(s.MapMode); mm > 0) {
    // The y axis of these modes points up, hence the minus. At 10 pixels per millimetre, one unit
    // of mode 2 is one pixel.
    sx = mm * pxPerMMX_;
    sy = -mm * pxPerMMY_;
  }
  return {(p.X - s.WindowOrg.X) * sx + s.ViewportOrg.X,
          (p.Y - s.WindowOrg.Y) * sy + s.ViewportOrg.Y};
}

TPointF TMetafilePlayer::ToDevice(TPointF p) const {
  return device_.Apply(PageToDevice(state_.World.Apply(p)));
}

// Subtracting the mapped origin removes every translation, leaving scale, rotation and mirroring.
TPointF TMetafilePlayer::VectorToDevice(TPointF v) const {
  const TPointF a = ToDevice({0, 0}), b = ToDevice(v);
  return {b.X - a.X, b.Y - a.Y};
}

// A wide pen scales by the square root of the area factor, one width for all directions: scales of
// 2 and 8 give 4, so a pen of width 3 becomes 12 pixels. The result stays between 1 and 100000,
// and is 1 if it isn't finite.
double TMetafilePlayer::PenWidthDevice() const {
  if (!state_.Pen.Geometric && state_.Pen.Width <= 1) return 1;
  const TPointF ex = VectorToDevice({1, 0}), ey = VectorToDevice({0, 1});
  const double scale = std::sqrt(std::fabs(ex.X * ey.Y - ex.Y * ey.X));
  const double w = state_.Pen.Width * scale;
  return std::isfinite(w) ? std::clamp(w, 1.0, 1e5) : 1;
}

// Built anew for each drawing, so it reflects the colours of that moment. A null brush still
// yields a paint here, so callers have to test for Style 1 themselves. A pattern brush without a
// tile keeps the default kind of paint.
TPaint TMetafilePlayer::BrushPaint() const {
  TPaint paint;
  const TMetaBrush& b = state_.Brush;
  paint.Colour = b.Colour;
  paint.BackColour = state_.BackColour;
  paint.OpaqueBack = state_.OpaqueBack;
  if (b.Style == 2) {
    paint.Kind = TPaint::Hatch;
    paint.HatchStyle = b.Hatch;
  } else if (b.Style == 3 && b.Tile) {
    paint.Kind = TPaint::Pattern;
    // The tile is shared with the object table and saved states, so a copy is recoloured; the
    // original must keep its zeros for the next choice of colours.
    if (b.Mono) {
      // Two-colour patterns take the current text and background colours.
      auto tile = std::make_shared<TColourImage>(*b.Tile);
      for (uint32_t& c : tile->Pixels) c = c == 0 ? state_.TextColour : state_.BackColour;
      paint.Tile = tile;
    } else {
      paint.Tile = b.Tile;
    }
  }
  return paint;
}

// All polygons go to the canvas in one call, so that the fill rule applies across them and an
// inner one can cut a hole.
void TMetafilePlayer::FillDevice(const std::vector<TPolygonF>& polygons) {
  if (state_.Brush.Style == 1) return;
  canvas_.Fill(polygons, state_.Winding, BrushPaint());
}

void TMetafilePlayer::Stroke(const std::vector<TPointF>& device, bool closed) {
  const TMetaPen& pen = state_.Pen;
  if (pen.Style == 5 || device.size() < 2) return;
  std::vector<TPointF> line = device;
  if (closed) line.push_back(device.front());
  const double width = PenWidthDevice();
  const auto pieces = Dashes(line, DashPattern(pen.Style), std::max(1.0, width));
  if (width <= 1.5) {
    for (const auto& piece : pieces)
      for (size_t i = 0; i + 1 < piece.size(); ++i)
        canvas_.ThinLine(piece[i], piece[i + 1], pen.Colour);
    return;
  }
  const double r = width / 2;
  // Each segment becomes a quadrilateral and a disc: charged before they take memory.
  const int64_t segmentWork = static_cast<int64_t>(4 + Disc({0, 0}, r).size()) * 16;
  std::vector<TPolygonF> parts;
  for (const auto& piece : pieces) {
    for (size_t i = 0; i + 1 < piece.size(); ++i) {
      canvas_.Charge(segmentWork);
      const TPointF a = piece[i], b = piece[i + 1];
      const double len = std::hypot(b.X - a.X, b.Y - a.Y);
      if (len > 0 && std::isfinite(len)) {
        const double nx = -(b.Y - a.Y) / len * r, ny = (b.X - a.X) / len * r;
        TPolygonF quad{
            {a.X + nx, a.Y + ny}, {b.X + nx, b.Y + ny}, {b.X - nx, b.Y - ny}, {a.X - nx, a.Y - ny}};
        Orient(quad);
        parts.push_back(std::move(quad));
      }
      parts.push_back(Disc(a, r));
    }
    parts.push_back(Disc(piece.back(), r));
  }
  TPaint paint;
  paint.Colour = pen.Colour;
  canvas_.Fill(parts, true, paint);
}

// Adds canvas points to the path. The size limit is tested before anything is stored.
void TMetafilePlayer::AddFigure(std::vector<TPointF> device, bool closed) {
  size_t total = device.size();
  for (const TFigure& f : path_) total += f.Points.size();
  if (total > kMaxPathPoints) throw ELinearBitmap(LoadStr(sMetafileTooMuchWork));
  // Continues the open figure. The first new point is skipped because PolylineTo puts the current
  // position there, which is where the figure ended.
  if (!closed && figureOpen_ && !path_.empty() && !path_.back().Closed) {
    auto& points = path_.back().Points;
    points.insert(points.end(), device.begin() + (device.empty() ? 0 : 1), device.end());
    return;
  }
  path_.push_back({std::move(device), closed});
  figureOpen_ = !closed;
}

// Fills first so that the outline lies on top. In a path bracket the points are stored without the
// shrinking below, which applies to boxed shapes with a thin pen.
void TMetafilePlayer::Shape(const std::vector<TPointF>& logical, bool boxed) {
  std::vector<TPointF> device;
  device.reserve(logical.size());
  for (const TPointF& p : logical) device.push_back(ToDevice(p));
  if (inPath_) {
    AddFigure(std::move(device), true);
    figureOpen_ = false;
    return;
  }
  FillDevice({device});
  if (boxed && PenWidthDevice() <= 1.5 && !device.empty()) {
    // The outline of a box shape lies inside it: its right and bottom edges are the
    // last pixels the filled area covers.
    double l = device[0].X, r = l, t = device[0].Y, b = t;
    for (const TPointF& p : device)
      l = std::min(l, p.X), r = std::max(r, p.X), t = std::min(t, p.Y), b = std::max(b, p.Y);
    // A box from 0 to 10 is scaled by 9/10, putting its right edge at 9. At a width of one pixel
    // or less the scale stays 1, which also avoids dividing by zero.
    const double sx = r - l > 1 ? (r - l - 1) / (r - l) : 1,
                 sy = b - t > 1 ? (b - t - 1) / (b - t) : 1;
    for (TPointF& p : device) p = {l + (p.X - l) * sx, t + (p.Y - t) * sy};
  }
  Stroke(device, true);
}

// Throws away a path that was left unused.
void TMetafilePlayer::BeginPath() {
  path_.clear();
  inPath_ = true;
  figureOpen_ = false;
}

void TMetafilePlayer::AbortPath() {
  path_.clear();
  inPath_ = false;
}

// Only sets the flag; Stroke later adds the closing segment. The next line starts a new figure.
void TMetafilePlayer::CloseFigure() {
  if (inPath_ && !path_.empty()) path_.back().Closed = true;
  figureOpen_ = false;
}

// Figures left open are filled as well, as if closed. The path is used up even when the brush is
// null.
void TMetafilePlayer::FillPath() {
  std::vector<TPolygonF> polys;
  for (const TFigure& f : path_) polys.push_back(f.Points);
  FillDevice(polys);
  path_.clear();
}

void TMetafilePlayer::StrokePath() {
  for (const TFigure& f : path_) Stroke(f.Points, f.Closed);
  path_.clear();
}

// FillPath and StrokePath each empty the path, so a copy is put back between them. Stroking second
// keeps the outline visible.
void TMetafilePlayer::StrokeAndFillPath() {
  std::vector<TFigure> figures = path_;
  FillPath();
  path_ = std::move(figures);
  StrokePath();
}

// The figures are combined with the canvas clip under the current fill rule, and the path is used
// up.
void TMetafilePlayer::SelectClipPath(int mode) {
  std::vector<TPolygonF> polys;
  for (const TFigure& f : path_) polys.push_back(f.Points);
  canvas_.CombineClip(polys, state_.Winding, mode);
  path_.clear();
}

// Ends the open figure without closing it, so the next line in a path begins a separate one.
void TMetafilePlayer::MoveTo(TPointF p) {
  state_.Current = p;
  figureOpen_ = false;
}

void TMetafilePlayer::LineTo(TPointF p) { PolylineTo({p}); }

// Leaves the current position alone. In a path, the flag is cleared before adding so the line
// doesn't join the previous figure, and after it so a later line doesn't join this one.
void TMetafilePlayer::Polyline(const std::vector<TPointF>& points) {
  if (points.empty()) return;
  std::vector<TPointF> device;
  for (const TPointF& p : points) device.push_back(ToDevice(p));
  if (inPath_) {
    figureOpen_ = false;
    AddFigure(std::move(device), false);
    figureOpen_ = false;
    return;
  }
  Stroke(device, false);
}

// Starts at the current position and moves it to the last point, in a path bracket too;
// consecutive calls there grow one figure.
void TMetafilePlayer::PolylineTo(const std::vector<TPointF>& points) {
  if (points.empty()) return;
  std::vector<TPointF> device{ToDevice(state_.Current)};
  for (const TPointF& p : points) device.push_back(ToDevice(p));
  state_.Current = points.back();
  if (inPath_) {
    AddFigure(std::move(device), false);
    return;
  }
  Stroke(device, false);
}

// Takes a start point and then three points per curve: 7 points make two curves, and leftovers are
// ignored. Curves are flattened in logical units, before the transforms.
void TMetafilePlayer::PolyBezier(const std::vector<TPointF>& points) {
  if (points.empty()) return;
  std::vector<TPointF> flat{points[0]};
  for (size_t i = 1; i + 2 < points.size(); i += 3)
    Bezier(flat, points[i - 1], points[i], points[i + 1], points[i + 2]);
  Polyline(flat);
}

// Each curve takes three points and starts where the last one ended. Fewer than three points draw
// nothing and don't move the current position.
void TMetafilePlayer::PolyBezierTo(const std::vector<TPointF>& points) {
  std::vector<TPointF> flat;
  TPointF from = state_.Current;
  for (size_t i = 0; i + 2 < points.size(); i += 3) {
    Bezier(flat, from, points[i], points[i + 1], points[i + 2]);
    from = points[i + 2];
  }
  if (flat.empty()) return;
  PolylineTo(flat);
  state_.Current = from;
}

// Fills the whole set together, then outlines each polygon, without the shrinking that boxed
// shapes get.
void TMetafilePlayer::Polygons(const std::vector<std::vector<TPointF>>& polygons) {
  std::vector<TPolygonF> device;
  for (const auto& poly : polygons) {
    TPolygonF d;
    for (const TPointF& p : poly) d.push_back(ToDevice(p));
    device.push_back(std::move(d));
  }
  if (inPath_) {
    for (auto& d : device) AddFigure(std::move(d), true);
    figureOpen_ = false;
    return;
  }
  FillDevice(device);
  for (const auto& d : device) Stroke(d, true);
}

void TMetafilePlayer::Rectangle(double l, double t, double r, double b) {
  Shape({{l, t}, {r, t}, {r, b}, {l, b}}, true);
}

// Angles run counterclockwise, hence the minus on y, and both ends are included, giving n + 1
// points. The step count follows the size on the canvas: radii of 100 pixels give 300 steps for a
// full turn and about 75 for a quarter.
std::vector<TPointF> TMetafilePlayer::EllipsePoints(double l, double t, double r, double b,
                                                    double a0, double sweep) const {
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2,
               ry = std::fabs(b - t) / 2;
  const TPointF ex = VectorToDevice({rx, 0}), ey = VectorToDevice({0, ry});
  const double size = std::hypot(ex.X, ex.Y) + std::hypot(ey.X, ey.Y);
  const int full = std::isfinite(size) ? std::clamp(static_cast<int>(size * 1.5), 16, 2048) : 16;
  const int n = std::max(2, static_cast<int>(std::ceil(full * std::fabs(sweep) / (2 * kPi))));
  std::vector<TPointF> points;
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + sweep * i / n;
    points.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
  return points;
}

// A full turn ends on its first point; the duplicate goes, since Shape closes the figure itself.
void TMetafilePlayer::Ellipse(double l, double t, double r, double b) {
  auto points = EllipsePoints(l, t, r, b, 0, 2 * kPi);
  points.pop_back();
  Shape(points, true);
}

// Ordered corners keep the arcs in their places, and limiting w and h to the box stops them
// overlapping. At the full box size the result is an ellipse.
void TMetafilePlayer::RoundRect(double l, double t, double r, double b, double w, double h) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  w = std::min(std::fabs(w), r - l), h = std::min(std::fabs(h), b - t);
  std::vector<TPointF> points;
  auto corner = [&](double cl, double ct, double a0) {
    auto arc = EllipsePoints(cl, ct, cl + w, ct + h, a0, kPi / 2);
    points.insert(points.end(), arc.begin(), arc.end());
  };
  // Counterclockwise from the right edge; the straight sides come from joining the end of one arc
  // to the start of the next.
  corner(r - w, t, 0);
  corner(l, t, kPi / 2);
  corner(l, b - h, kPi);
  corner(r - w, b - h, 3 * kPi / 2);
  Shape(points, true);
}

// start and end only give directions from the centre and needn't lie on the ellipse. Dividing by
// the radii turns them into the angles EllipsePoints expects, and the tiny minimum radius prevents
// division by zero.
void TMetafilePlayer::Arc(double l, double t, double r, double b, TPointF start, TPointF end,
                          int kind) {
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  const double rx = std::max(std::fabs(r - l) / 2, 1e-9), ry = std::max(std::fabs(b - t) / 2, 1e-9);
  const double a0 = std::atan2(-(start.Y - cy) / ry, (start.X - cx) / rx);
  const double a1 = std::atan2(-(end.Y - cy) / ry, (end.X - cx) / rx);
  double sweep = a1 - a0;
  // From 90 to 0 degrees the difference is -90: clockwise keeps it, counterclockwise makes it 270.
  // Equal angles give a full turn either way.
  if (state_.Clockwise) {
    if (sweep >= 0) sweep -= 2 * kPi;
  } else if (sweep <= 0) {
    sweep += 2 * kPi;
  }
  auto points = EllipsePoints(l, t, r, b, a0, sweep);
  if (kind == 0) {
    Polyline(points);
  } else if (kind == 3) {
    PolylineTo(points);
  } else {
    // A pie passes through the centre, while a chord closes straight from end to start.
    if (kind == 2) points.push_back({cx, cy});
    Shape(points, false);
  }
}

// Draws a line from the current position to the arc's start, then the arc, and moves the position
// to its end. The sign of sweepDeg sets the direction, not the state's Clockwise flag. Ten turns
// is the limit, which bounds the number of points.
void TMetafilePlayer::AngleArc(TPointF c, double radius, double startDeg, double sweepDeg) {
  const double a0 = startDeg * kPi / 180, sweep = std::clamp(sweepDeg, -3600.0, 3600.0) * kPi / 180;
  PolylineTo(EllipsePoints(c.X - radius, c.Y - radius, c.X + radius, c.Y + radius, a0, sweep));
}

// The range test precedes the casts because converting a double that doesn't fit an int is
// undefined. Rounding down puts -0.5 in pixel -1, not 0.
void TMetafilePlayer::SetPixel(TPointF p, uint32_t colour) {
  const TPointF d = ToDevice(p);
  if (std::isfinite(d.X) && std::isfinite(d.Y) && std::fabs(d.X) < 1e9 && std::fabs(d.Y) < 1e9)
    canvas_.SetPixel(static_cast<int>(std::floor(d.X)), static_cast<int>(std::floor(d.Y)), colour);
}

// The rectangle is given in logical units. Mapping all four corners lets it turn into a
// parallelogram under rotation. It is drawn at once, even in a path bracket.
void TMetafilePlayer::FillRectDevice(double l, double t, double r, double b, const TPaint& paint) {
  canvas_.Fill({{ToDevice({l, t}), ToDevice({r, t}), ToDevice({r, b}), ToDevice({l, b})}}, false,
               paint);
}

void TMetafilePlayer::ClipRect(double l, double t, double r, double b, int mode) {
  canvas_.CombineClip({{ToDevice({l, t}), ToDevice({r, t}), ToDevice({r, b}), ToDevice({l, b})}},
                      false, mode);
}

// Skips the world and page transforms, as the input is already in reference-device pixels. The
// other two corners are built from the mapped pair, so the results stay upright.
std::vector<TPolygonF> TMetafilePlayer::DeviceRects(
    const std::vector<std::array<int32_t, 4>>& rects) const {
  std::vector<TPolygonF> polys;
  for (const auto& r : rects) {
    const TPointF a = device_.Apply({static_cast<double>(r[0]), static_cast<double>(r[1])});
    const TPointF b = device_.Apply({static_cast<double>(r[2]), static_cast<double>(r[3])});
    polys.push_back({a, {b.X, a.Y}, b, {a.X, b.Y}});
  }
  return polys;
}

// The canvas moves its clip by whole pixels, so the shift is rounded; one of a million pixels or
// more is ignored.
void TMetafilePlayer::OffsetClip(double dx, double dy) {
  const TPointF v = VectorToDevice({dx, dy});
  if (std::isfinite(v.X) && std::isfinite(v.Y) && std::fabs(v.X) < 1e6 && std::fabs(v.Y) < 1e6)
    canvas_.OffsetClip(static_cast<int>(std::lround(v.X)), static_cast<int>(std::lround(v.Y)));
}

namespace {

// Codes not listed are played as a plain copy.
TRasterOp OpOf(uint32_t rop) {
  switch (rop) {
    case 0x008800C6:
      return TRasterOp::And;
    case 0x00EE0086:
      return TRasterOp::Or;
    case 0x00660046:
      return TRasterOp::Xor;
    case 0x00550009:
      return TRasterOp::Invert;
    case 0x00000042:
      return TRasterOp::Black;
    case 0x00FF0062:
      return TRasterOp::White;
    case 0x00F00021:
      return TRasterOp::PatternCopy;
    default:
      return TRasterOp::Copy;
  }
}

// A decoded DIB as colour values, and whether its rows were stored bottom-up.
std::shared_ptr<TColourImage> DecodeImage(std::span<const uint8_t> dib, bool& bottomUp) {
  TLinearBitmap bmp;
  DecodeDIB(dib.data(), dib.size(), bmp);
  // Headers shorter than 40 bytes count as bottom-up. In longer ones byte 11 is the top byte of
  // the height, whose sign bit marks rows stored top-down.
  bottomUp = true;
  if (dib.size() >= 12) {
    const uint32_t header =
        dib[0] | dib[1] << 8 | dib[2] << 16 | static_cast<uint32_t>(dib[3]) << 24;
    if (header >= 40) bottomUp = (dib[11] & 0x80) == 0;
  }
  auto image = std::make_shared<TColourImage>();
  image->Width = bmp.Width;
  image->Height = bmp.Height;
  image->Pixels.resize(static_cast<size_t>(bmp.Width) * bmp.Height);
  for (int y = 0; y < bmp.Height; ++y) {
    const uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width; ++x) {
      uint32_t c;
      if (bmp.PixelFormat == pf8bit) {
        const auto& e = (*bmp.Palette)[row[x]];
        c = e[0] | e[1] << 8 | e[2] << 16;
      } else {
        const uint8_t* p = row + x * bmp.PixelSize;
        c = p[0] | p[1] << 8 | p[2] << 16;
      }
      image->Pixels[static_cast<size_t>(y) * bmp.Width + x] = c;
    }
  }
  return image;
}

}  // namespace

std::shared_ptr<const TColourImage> TMetafilePlayer::DecodeTile(std::span<const uint8_t> dib) {
  bool bottomUp;
  return DecodeImage(dib, bottomUp);
}

// The destination size is passed on as two vectors, so negative sizes mirror the image and a
// rotated transform turns it.
void TMetafilePlayer::DrawBitmap(std::span<const uint8_t> dib, double xDest, double yDest,
                                 double cxDest, double cyDest, double xSrc, double ySrc,
                                 double cxSrc, double cySrc, uint32_t rop) {
  if (rop == 0x00AA0029) return;  // leaves the destination alone
  const TPointF origin = ToDevice({xDest, yDest});
  const TPointF ex = VectorToDevice({cxDest, 0}), ey = VectorToDevice({0, cyDest});
  const TRasterOp op = OpOf(rop);
  // These operations need no source pixels, so the DIB isn't decoded and a one-by-one source
  // stands for the whole area. A pattern copy with a null brush draws nothing.
  if (dib.empty() || op == TRasterOp::PatternCopy || op == TRasterOp::Black ||
      op == TRasterOp::White || op == TRasterOp::Invert) {
    if (op == TRasterOp::PatternCopy && state_.Brush.Style == 1) return;
    canvas_.DrawImage(nullptr, 0, 0, 1, 1, origin, ex, ey, op, BrushPaint());
    return;
  }
  // For 30 rows at ySrc 10 in an image 100 high, the top row is 60 if stored bottom-up and 10
  // otherwise.
  bool bottomUp;
  const auto image = DecodeImage(dib, bottomUp);
  // Source rectangles count rows from the bottom in bottom-up bitmaps.
  const double top = bottomUp ? image->Height - ySrc - cySrc : ySrc;
  canvas_.DrawImage(image.get(), xSrc, top, cxSrc, cySrc, origin, ex, ey, op, BrushPaint());
}

// Works in a fixed order: opaque box, clip, glyphs, old clip back. The box is painted before the
// test for empty text, so a call without characters can still fill a rectangle.
void TMetafilePlayer::Text(TPointF reference, const std::u32string& text,
                           const std::vector<double>& dx, uint32_t options, const double* box) {
  if (box && (options & 2)) {
    TPaint back;
    back.Colour = state_.BackColour;
    FillRectDevice(box[0], box[1], box[2], box[3], back);
  }
  if (text.empty()) return;
  std::shared_ptr<std::vector<uint8_t>> oldClip;
  const bool clipped = box && (options & 4);
  if (clipped) {
    oldClip = canvas_.Clip();
    ClipRect(box[0], box[1], box[2], box[3], 1);
  }
  const TMetaFont& font = state_.Font;
  TTextRun run;
  run.Chars = text;
  run.Origin = ToDevice(reference);
  const TPointF ux = VectorToDevice({1, 0}), uy = VectorToDevice({0, 1});
  const double xScale = std::hypot(ux.X, ux.Y), yScale = std::hypot(uy.X, uy.Y);
  // Canvas y points down, so it is negated to make angles counterclockwise. Escapement is in
  // tenths of a degree: 900 adds a quarter turn.
  run.Angle = std::atan2(-ux.Y, ux.X) + font.Escapement * kPi / 1800;
  run.Height = font.Height == 0 ? 16 : std::fabs(font.Height) * yScale;
  // A positive font height means the whole cell, a negative one the characters alone; the sign is
  // kept here because run.Height drops it.
  run.CellHeight = font.Height > 0;
  // Advances follow the baseline: at a quarter turn, 10 pixels become (0, -10), straight up.
  for (double d : dx)
    run.Advances.push_back({d * xScale * std::cos(run.Angle), -d * xScale * std::sin(run.Angle)});
  run.Weight = font.Weight;
  run.Italic = font.Italic;
  run.Underline = font.Underline;
  run.StrikeOut = font.StrikeOut;
  run.Face = font.Face;
  run.Colour = state_.TextColour;
  run.Align = state_.TextAlign & ~1;
  // With an opaque box the background is already painted, so the run doesn't paint it again.
  run.OpaqueBack = state_.OpaqueBack && !(box && (options & 2));
  run.BackColour = state_.BackColour;
  // Text under one pixel high or at a position that isn't finite is skipped. The renderer is
  // created on first use and kept for later text.
  if (std::isfinite(run.Height) && run.Height >= 1 && std::isfinite(run.Origin.X) &&
      std::isfinite(run.Origin.Y)) {
    if (!glyphs_) glyphs_ = std::make_unique<TGlyphRenderer>();
    glyphs_->Draw(canvas_, run);
  }
  if (clipped) canvas_.SetClip(oldClip);
}

}  // namespace tweenix
