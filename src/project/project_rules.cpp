#include "project/project_rules.h"

#include "foundation/exceptions.h"
#include "foundation/texts.h"
#include "project/triangulation.h"

namespace tweenix {

void AddCornerPoints(TAnimDef& AnimDef, int W, int H) {
  // For 640 x 480 these are (0, 0), (639, 0), (0, 479) and (639, 479). In a picture one pixel wide
  // corners coincide, and the search finds the one just added, so it is not doubled.
  const int corners[4][2] = {{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}};
  for (const auto& c : corners)
    if (AnimDef.FindPoint(1, c[0], c[1], 0) == 0 && AnimDef.FindPoint(2, c[0], c[1], 0) == 0)
      AnimDef.AddPoint(c[0], c[1]);
}

void AddCornerPoints(TAnimDef& AnimDef, int W1, int H1, int W2, int H2) {
  if (W1 == W2 && H1 == H2) return AddCornerPoints(AnimDef, W1, H1);
  const int corners[4][4] = {{0, 0, 0, 0},
                             {W1 - 1, 0, W2 - 1, 0},
                             {0, H1 - 1, 0, H2 - 1},
                             {W1 - 1, H1 - 1, W2 - 1, H2 - 1}};
  for (const auto& c : corners) {
    if (AnimDef.FindPoint(1, c[0], c[1], 0) != 0 || AnimDef.FindPoint(2, c[2], c[3], 0) != 0)
      continue;
    const int i = AnimDef.AddPoint(c[0], c[1]);
    if (i > 0) AnimDef.SetPoint(i, 2, c[2], c[3]);
  }
}

bool HasTopLeftPoint(const TAnimDef& AnimDef) {
  for (int i = 1; i <= AnimDef.PointCount; ++i)
    if (AnimDef.Point(i).X1 == 0 && AnimDef.Point(i).Y1 == 0) return true;
  return false;
}

void SwapImages(TAnimDef& AnimDef) { AnimDef.SwapPointImages(); }

void RemoveAllPoints(TAnimDef& AnimDef) { AnimDef.PointCount = 0; }

// Frames, Accelerate and Quality keep their values.
void NewProject(TAnimDef& AnimDef) {
  RemoveAllPoints(AnimDef);
  if (AnimDef.PointCount == 0) {
    AnimDef.AnimType = 0;
    AnimDef.Antialias = false;
  }
}

namespace {

bool IsWarpType(int AnimType) { return AnimType >= 2 && AnimType <= 5; }

// Calls check(image number of the coordinate set, picture) in the order of the check.
template <typename Check>
void ForEachCheck(int AnimType, std::span<const TImagePicture> Windows, Check&& check) {
  // A true from check ends the walk. For type 4, a window of image 2 is passed over and image 1's
  // picture is tested with set 1, then set 2.
  const bool warp = IsWarpType(AnimType);
  const int warped = (AnimType == 2 || AnimType == 4) ? 1 : 2;
  for (const TImagePicture& w : Windows) {
    if (!w.Picture) continue;
    if (!warp) {
      if (check(w.ImageNumber, *w.Picture)) return;
    } else if (w.ImageNumber == warped) {
      if (check(1, *w.Picture) || check(2, *w.Picture)) return;
    }
  }
}

}  // namespace

TInvalidPoint FindInvalidProjectPoint(const TAnimDef& AnimDef,
                                      std::span<const TImagePicture> Windows) {
  TInvalidPoint found;
  ForEachCheck(AnimDef.AnimType, Windows, [&](int image, const TLinearBitmap& pic) {
    const int i = AnimDef.FindInvalidPoint(image, pic);
    if (i == 0) return false;
    found = {i, image, pic.Width, pic.Height};
    return true;
  });
  return found;
}

void RemoveInvalidProjectPoints(TAnimDef& AnimDef, std::span<const TImagePicture> Windows) {
  ForEachCheck(AnimDef.AnimType, Windows, [&](int image, const TLinearBitmap& pic) {
    AnimDef.RemoveInvalidPoints(image, pic);
    // Not stopping lets later checks work on the pairs that are left, so pairs outside different
    // pictures all go in one call.
    return false;
  });
}

TMeshProblem FindMeshProblem(TAnimDef& AnimDef, std::span<const TImagePicture> Windows) {
  if (AnimDef.PointCount < 3) return {0, FmtLoadStr(sTooFewPointsForMesh, AnimDef.PointCount)};
  const TInvalidPoint bad = FindInvalidProjectPoint(AnimDef, Windows);
  if (bad.Index != 0) {
    int x = 0, y = 0;
    AnimDef.GetPoint(bad.Index, bad.Image, x, y);
    return {bad.Index,
            FmtLoadStr(sPointOutsidePicture, bad.Index, bad.Image, x, y, bad.Width, bad.Height)};
  }
  const int result = Triangulate(AnimDef);
  if (result == 0) return {};
  // With 10 pairs, a result of 7 blames pair 7, while 11 or more gives the message that names no
  // pair.
  if (result <= AnimDef.PointCount) return {result, FmtLoadStr(sCantAvoidCrossingAtPoint, result)};
  return {0, LoadStr(sCantAvoidCrossing)};
}

void CheckAndTriangulate(TAnimDef& AnimDef, std::span<const TImagePicture> Windows) {
  const TMeshProblem problem = FindMeshProblem(AnimDef, Windows);
  if (!problem.Message.empty()) throw Exception(problem.Message);
}

namespace {

bool IsGreyPicture(const TLinearBitmap& b) { return b.PixelFormat == pf8bit && b.IsGrayScale(); }

// The renderer mixes either grey levels or 24-bit colours; anything else becomes 24-bit.
bool NeedsColour(const TLinearBitmap& b) { return !IsGreyPicture(b) && b.PixelFormat != pf24bit; }

std::unique_ptr<TLinearBitmap> To24(const TLinearBitmap& b) {
  auto copy = std::make_unique<TLinearBitmap>(b);
  copy->SetPixelFormat(pf24bit);
  return copy;
}

}  // namespace

TRunPictures ChooseRunPictures(int AnimType, const TLinearBitmap* Image1,
                               const TLinearBitmap* Image2) {
  TRunPictures run;
  // Tested first, because IsWarpType would let an unknown type such as 7 pass for a morph.
  if (AnimType < 0 || AnimType > 5) throw Exception(FmtLoadStr(sUnknownAnimType, AnimType));
  if (!IsWarpType(AnimType)) {
    if (!Image1 || !Image1->Present) throw Exception(FmtLoadStr(sAnimTypeNeedsImage, AnimType, 1));
    if (!Image2 || !Image2->Present) throw Exception(FmtLoadStr(sAnimTypeNeedsImage, AnimType, 2));
    // Two grey pictures stay 8-bit. Grey beside 24-bit turns the grey one into 24-bit, and an
    // 8-bit picture that is not grey scale forces 24-bit on both.
    const bool convert = NeedsColour(*Image1) || NeedsColour(*Image2) ||
                         IsGreyPicture(*Image1) != IsGreyPicture(*Image2);
    run.A = Image1;
    run.B = Image2;
    if (convert) {
      // run.A points at the heap object, not at the owning member, so it stays valid when run is
      // moved to the caller.
      if (Image1->PixelFormat != pf24bit) run.A = (run.OwnedA = To24(*Image1)).get();
      if (Image2->PixelFormat != pf24bit) run.B = (run.OwnedB = To24(*Image2)).get();
    }
    return run;
  }
  const int image = (AnimType == 2 || AnimType == 4) ? 1 : 2;
  const TLinearBitmap* pic = image == 1 ? Image1 : Image2;
  if (!pic || !pic->Present) throw Exception(FmtLoadStr(sAnimTypeNeedsImage, AnimType, image));
  run.A = run.B = pic;
  if (NeedsColour(*pic)) run.A = run.B = (run.OwnedA = To24(*pic)).get();
  return run;
}

}  // namespace tweenix
