#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tweenix {

class TLinearBitmap;

// Fixed capacities of a project: point pairs and mesh triangles.
constexpr int MaxPoints = 800;
constexpr int MaxTriangles = 4000;

// Animation types as stored in a project.
enum TAnimType : int32_t {
  atMorph12 = 0,  // "(1) -> (2)  Morph"
  atMorph21 = 1,  // "(2) -> (1)  Morph"
  atWarp11 = 2,   // "(1) -> (1)  Warp"
  atWarp22 = 3,   // "(2) -> (2)  Warp"
};

// How frames are sampled: the classic nearest-neighbour drawing, or bilinear sampling
// with triangles that meet without a seam.
enum TRenderQuality : int32_t { rqExact = 0, rqSmooth = 1 };

// How far a morph has come, shape or colour, as its playing progress goes from 0 (the
// first picture) to 1 (the second). tcCustom runs straight between its points.
enum TTimingPreset : int32_t {
  tcLinear = 0,
  tcEaseIn = 1,
  tcEaseOut = 2,
  tcEaseInOut = 3,
  tcAccelerate = 4,  // the pace of the accelerating play
  tcHoldStart = 5,
  tcHoldEnd = 6,
  tcConstant0 = 7,
  tcConstant1 = 8,
  tcCustom = 9,
};

// Most control points a custom curve may have.
constexpr int MaxCurvePoints = 32;

struct TTimingPoint {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TTimingPoint&, const TTimingPoint&) = default;
};

struct TTimingCurve {
  int32_t Preset = tcLinear;
  std::vector<TTimingPoint> Points;  // tcCustom only

  bool IsDefault() const { return Preset == tcLinear; }
  friend bool operator==(const TTimingCurve&, const TTimingCurve&) = default;
};

// Whether a curve can be drawn: a known preset, or 2 to MaxCurvePoints finite points
// from x = 0 to x = 1 with rising x and every y within 0..1. Why names the text that says
// what is wrong, when it is not.
bool ValidTimingCurve(const TTimingCurve& Curve, int* Why = nullptr);

// One marker point pair: (X1, Y1) in image 1 and (X2, Y2) in image 2, whole pixels.
struct TPointPair {
  int32_t X1 = 0;
  int32_t Y1 = 0;
  int32_t X2 = 0;
  int32_t Y2 = 0;

  friend bool operator==(const TPointPair&, const TPointPair&) = default;
};

// One mesh triangle: three 1-based point pair indices; (A, B) is an edge with A < B.
struct TTriangle {
  int32_t A = 0;
  int32_t B = 0;
  int32_t C = 0;

  int32_t operator[](int k) const { return k == 0 ? A : (k == 1 ? B : C); }
  friend bool operator==(const TTriangle&, const TTriangle&) = default;
};

// The morph project record. Pairs are numbered from 1; index 0 means none. Image
// arguments are 1 or 2; any other value changes nothing and finds nothing.
class TAnimDef {
 public:
  int32_t Frames = 25;
  int32_t AnimType = 0;
  int32_t PointCount = 0;
  std::vector<TPointPair> Points;  // MaxPoints entries; pair i is Points[i - 1]
  int32_t TriangleCount = 0;
  std::vector<TTriangle> Triangles;  // MaxTriangles entries
  bool Antialias = false;
  bool Accelerate = false;
  int32_t Quality = 0;  // TRenderQuality
  // The mesh's and the dissolve's progress; linear is the classic timing.
  TTimingCurve ShapeCurve;
  TTimingCurve ColourCurve;

  TAnimDef() { InitAnimDef(); }

  // Defaults and both arrays at full size (also used again before loading a project).
  void InitAnimDef();
  // Releases both arrays; the record holds no pairs or triangles until InitAnimDef.
  void FreeAnimDef();

  // Pair I (1-based); I must lie in 1..PointCount.
  TPointPair& Point(int I) { return Points[static_cast<std::size_t>(I - 1)]; }
  const TPointPair& Point(int I) const { return Points[static_cast<std::size_t>(I - 1)]; }
  const TTriangle& Triangle(int I) const { return Triangles[static_cast<std::size_t>(I - 1)]; }

  // Appends a pair at (X, Y) in both images; its index, or 0 when the list is full.
  int AddPoint(int X, int Y);
  void SetPoint(int I, int Image, int X, int Y);
  // Moves the Image set of every pair by the offset that brings pair I to (X, Y).
  void MoveAllPoints(int I, int Image, int X, int Y);
  void OffsetPoints(int Image, int DX, int DY);
  // Coordinates scaled and truncated toward zero.
  void ScalePoints(int Image, double ScaleX, double ScaleY);
  void SwapPointImages();
  // The last pair takes the place of pair I.
  void DeletePoint(int I);
  // Lowest index within Tolerance of (X, Y) in both axes, or 0.
  int FindPoint(int Image, int X, int Y, int Tolerance) const;
  // Lowest index whose Image point lies outside a Width x Height picture, or 0.
  int FindInvalidPoint(int Image, int Width, int Height) const;
  int FindInvalidPoint(int Image, const TLinearBitmap& Picture) const;
  void RemoveInvalidPoints(int Image, int Width, int Height);
  void RemoveInvalidPoints(int Image, const TLinearBitmap& Picture);

  // The Image coordinates of pair I; false for an Image other than 1 or 2.
  bool GetPoint(int I, int Image, int& X, int& Y) const;
};

}  // namespace tweenix
