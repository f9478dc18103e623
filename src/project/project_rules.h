#pragma once

#include <memory>
#include <span>
#include <string>

#include "foundation/linear_bitmap.h"
#include "project/anim_def.h"

namespace tweenix {

// The project commands' effect on the data, shared by the main window and tweenix-cli.

// Adds a pair at each corner of a W x H picture, in the order top-left, top-right,
// bottom-left, bottom-right, unless a pair already lies exactly there in either image.
void AddCornerPoints(TAnimDef& AnimDef, int W, int H);
// The same for two pictures of their own sizes: each pair joins corner to corner, and is
// left out when a pair already lies at that picture's corner in its own image.
void AddCornerPoints(TAnimDef& AnimDef, int W1, int H1, int W2, int H2);
// True when some pair has its image-1 position at (0, 0) (corner points are not offered).
bool HasTopLeftPoint(const TAnimDef& AnimDef);
// Exchanges the two coordinate sets; the caller gives each window the number 3 - n.
void SwapImages(TAnimDef& AnimDef);
void RemoveAllPoints(TAnimDef& AnimDef);
// Removes all points; then the type returns to morph 1 -> 2 without antialiasing.
void NewProject(TAnimDef& AnimDef);

// A picture that takes part in the point check: its image number (1 or 2) and the
// picture. Windows are listed in window order.
struct TImagePicture {
  int ImageNumber = 0;
  const TLinearBitmap* Picture = nullptr;
};

// The first pair outside its picture, found in the order the animation type tests them.
struct TInvalidPoint {
  int Index = 0;  // 0: all pairs lie inside
  int Image = 0;  // the coordinate set that lies outside
  int Width = 0;  // size of the picture it was measured against
  int Height = 0;
};

// Morph types test each window's own coordinate set; type 2 both sets against image 1
// and type 3 both against image 2 (4 and 5 as 2 and 3).
TInvalidPoint FindInvalidProjectPoint(const TAnimDef& AnimDef,
                                      std::span<const TImagePicture> Windows);
// Removes every pair the same check would report.
void RemoveInvalidProjectPoints(TAnimDef& AnimDef, std::span<const TImagePicture> Windows);

// What keeps a mesh from being built: the pair to blame (0 when none is) and the
// message; an empty message when Triangles and TriangleCount now hold the mesh.
struct TMeshProblem {
  int Point = 0;
  std::string Message;
};
TMeshProblem FindMeshProblem(TAnimDef& AnimDef, std::span<const TImagePicture> Windows);

// The triangle check of a run without questions: fewer than 3 pairs, a pair outside its
// picture or a mesh that cannot be built raise an Exception naming the pair; otherwise
// Triangles and TriangleCount hold the mesh.
void CheckAndTriangulate(TAnimDef& AnimDef, std::span<const TImagePicture> Windows);

// The pictures of a run: A and B are both 8-bit grey or both 24-bit; a warp uses one
// picture as both. Converted copies are owned here; otherwise A and B are the originals.
struct TRunPictures {
  const TLinearBitmap* A = nullptr;
  const TLinearBitmap* B = nullptr;
  std::unique_ptr<TLinearBitmap> OwnedA;
  std::unique_ptr<TLinearBitmap> OwnedB;
};

// Image1 or Image2 may be null when the animation type does not need it; a needed one
// that is missing raises "Animation type %d needs image %d".
TRunPictures ChooseRunPictures(int AnimType, const TLinearBitmap* Image1,
                               const TLinearBitmap* Image2);

}  // namespace tweenix
