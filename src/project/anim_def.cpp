#include "project/anim_def.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

bool ValidImage(int Image) { return Image == 1 || Image == 2; }

// Offsets and scaling may push points far out; keep the arithmetic defined (wraps like
// the 32-bit fields do) instead of overflowing.
int32_t Add32(int32_t a, int64_t b) {
  // The sum is formed in 64 bits and its low 32 bits are kept: 2147483647 + 1 becomes -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a) + b));
}

// The cast alone is undefined for NaN and for values beyond the 32-bit range, so those are
// answered first: NaN gives 0, 3e9 gives 2147483647.
int32_t Truncate32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);  // truncates toward zero
}

int32_t& Xof(TPointPair& p, int Image) { return Image == 1 ? p.X1 : p.X2; }
int32_t& Yof(TPointPair& p, int Image) { return Image == 1 ? p.Y1 : p.Y2; }
int32_t Xof(const TPointPair& p, int Image) { return Image == 1 ? p.X1 : p.X2; }
int32_t Yof(const TPointPair& p, int Image) { return Image == 1 ? p.Y1 : p.Y2; }

}  // namespace

void TAnimDef::InitAnimDef() {
  Frames = 25;
  AnimType = 0;
  PointCount = 0;
  TriangleCount = 0;
  Antialias = false;
  Accelerate = false;
  Quality = rqExact;
  ShapeCurve = {};
  ColourCurve = {};
  Points.assign(MaxPoints, TPointPair{});
  Triangles.assign(MaxTriangles, TTriangle{});
}

bool ValidTimingCurve(const TTimingCurve& Curve, int* Why) {
  auto no = [Why](int why) {
    if (Why) *Why = why;
    return false;
  };
  if (Curve.Preset < tcLinear || Curve.Preset > tcCustom) return no(sCurveUnknownPreset);
  if (Curve.Preset != tcCustom) return Curve.Points.empty() || no(sCurvePointsBesidePreset);
  const auto& p = Curve.Points;
  if (p.size() < 2 || p.size() > static_cast<std::size_t>(MaxCurvePoints))
    return no(sCurvePointCount);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!std::isfinite(p[i].X) || !std::isfinite(p[i].Y)) return no(sCurveNotNumber);
    if (p[i].Y < 0 || p[i].Y > 1) return no(sCurveYOutside);
    if (i > 0 && !(p[i].X > p[i - 1].X)) return no(sCurveXNotRising);
  }
  if (p.front().X != 0 || p.back().X != 1) return no(sCurveXEnds);
  return true;
}

void TAnimDef::FreeAnimDef() {
  PointCount = 0;
  TriangleCount = 0;
  // Swapping with an empty temporary drops the storage, where clear() would keep the capacity.
  // AddPoint then refuses, as Points is shorter than MaxPoints.
  std::vector<TPointPair>().swap(Points);
  std::vector<TTriangle>().swap(Triangles);
}

int TAnimDef::AddPoint(int X, int Y) {
  if (PointCount >= MaxPoints || Points.size() < static_cast<std::size_t>(MaxPoints)) return 0;
  Points[static_cast<std::size_t>(PointCount)] = TPointPair{X, Y, X, Y};
  return ++PointCount;
}

bool TAnimDef::GetPoint(int I, int Image, int& X, int& Y) const {
  if (!ValidImage(Image) || I < 1 || I > PointCount) return false;
  X = Xof(Point(I), Image);
  Y = Yof(Point(I), Image);
  return true;
}

void TAnimDef::SetPoint(int I, int Image, int X, int Y) {
  if (!ValidImage(Image) || I < 1 || I > PointCount) return;
  Xof(Point(I), Image) = X;
  Yof(Point(I), Image) = Y;
}

void TAnimDef::MoveAllPoints(int I, int Image, int X, int Y) {
  if (!ValidImage(Image) || I < 1 || I > PointCount) return;
  const int64_t dx = static_cast<int64_t>(X) - Xof(Point(I), Image);
  const int64_t dy = static_cast<int64_t>(Y) - Yof(Point(I), Image);
  for (int k = 1; k <= PointCount; ++k) {
    Xof(Point(k), Image) = Add32(Xof(Point(k), Image), dx);
    Yof(Point(k), Image) = Add32(Yof(Point(k), Image), dy);
  }
}

void TAnimDef::OffsetPoints(int Image, int DX, int DY) {
  if (!ValidImage(Image)) return;
  for (int k = 1; k <= PointCount; ++k) {
    Xof(Point(k), Image) = Add32(Xof(Point(k), Image), DX);
    Yof(Point(k), Image) = Add32(Yof(Point(k), Image), DY);
  }
}

void TAnimDef::ScalePoints(int Image, double ScaleX, double ScaleY) {
  if (!ValidImage(Image)) return;
  for (int k = 1; k <= PointCount; ++k) {
    Xof(Point(k), Image) = Truncate32(Xof(Point(k), Image) * ScaleX);
    Yof(Point(k), Image) = Truncate32(Yof(Point(k), Image) * ScaleY);
  }
}

void TAnimDef::SwapPointImages() {
  for (int k = 1; k <= PointCount; ++k) {
    TPointPair& p = Point(k);
    std::swap(p.X1, p.X2);
    std::swap(p.Y1, p.Y2);
  }
}

void TAnimDef::DeletePoint(int I) {
  if (I < 1 || I > PointCount) return;
  // Deleting pair 2 of 5 makes the former pair 5 the new pair 2. For the last pair this is a
  // self-assignment and only the count drops.
  Point(I) = Point(PointCount);
  --PointCount;
}

int TAnimDef::FindPoint(int Image, int X, int Y, int Tolerance) const {
  if (!ValidImage(Image)) return 0;
  for (int k = 1; k <= PointCount; ++k) {
    // 64-bit differences cannot overflow even for points at opposite ends of the range. A
    // Tolerance of 0 asks for an exact hit.
    const int64_t dx = static_cast<int64_t>(Xof(Point(k), Image)) - X;
    const int64_t dy = static_cast<int64_t>(Yof(Point(k), Image)) - Y;
    if (std::llabs(dx) <= Tolerance && std::llabs(dy) <= Tolerance) return k;
  }
  return 0;
}

namespace {

bool Outside(const TPointPair& p, int Image, int Width, int Height) {
  const int32_t x = Xof(p, Image), y = Yof(p, Image);
  return x < 0 || y < 0 || x >= Width || y >= Height;
}

}  // namespace

int TAnimDef::FindInvalidPoint(int Image, int Width, int Height) const {
  if (!ValidImage(Image)) return 0;
  for (int k = 1; k <= PointCount; ++k)
    if (Outside(Point(k), Image, Width, Height)) return k;
  return 0;
}

void TAnimDef::RemoveInvalidPoints(int Image, int Width, int Height) {
  if (!ValidImage(Image)) return;
  // Runs downward because DeletePoint fills the gap with the last pair, which has by then been
  // tested and kept. Upward, the moved pair would be skipped.
  for (int k = PointCount; k >= 1; --k)
    if (Outside(Point(k), Image, Width, Height)) DeletePoint(k);
}

int TAnimDef::FindInvalidPoint(int Image, const TLinearBitmap& Picture) const {
  return FindInvalidPoint(Image, Picture.Width, Picture.Height);
}

void TAnimDef::RemoveInvalidPoints(int Image, const TLinearBitmap& Picture) {
  RemoveInvalidPoints(Image, Picture.Width, Picture.Height);
}

}  // namespace tweenix
