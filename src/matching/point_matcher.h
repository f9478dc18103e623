#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "project/anim_def.h"

namespace tweenix {

// A point pair the program found: (X1, Y1) in image 1 matches (X2, Y2) in image 2, whole
// pixels as the project keeps them; Score is the normalised correlation of the two
// neighbourhoods at full size (1 = alike).
struct TSuggestedPair {
  int X1 = 0;
  int Y1 = 0;
  int X2 = 0;
  int Y2 = 0;
  double Score = 0;
};

struct TSuggestOptions {
  // Most suggestions returned; the project's free room (MaxPoints minus its pairs) caps it.
  int MaxPairs = 200;
  // Least distance in pixels, in both pictures, to the project's pairs and between
  // suggestions.
  int MinDistance = 16;
  // Pictures whose longer side exceeds this are analysed on a reduced copy.
  int AnalysisSide = 1280;
  // With 3 or more pairs in the project, also spots of picture 1 taken through their mesh
  // and found again in picture 2 by correlation, which finds pairs where the features of two
  // different subjects match nothing.
  bool Guided = true;
  // With fewer pairs and features that match nothing, faces found in both pictures by the
  // cascades in this folder (Debian's opencv-data) guide instead: "" leaves them out.
  std::string FaceCascades = "/usr/share/opencv4/haarcascades";
};

// Reports progress in percent; returning false cancels the work.
using TMatchProgress = std::function<bool(int Percent)>;

struct TSuggestResult {
  std::vector<TSuggestedPair> Pairs;  // best score first
  bool Cancelled = false;
};

// Finds matching features of Image1 and Image2 (8, 16, 24 or 32 bit, any sizes), keeps the
// ones that agree with the pictures' global and local geometry, refines them at full size
// and picks pairs spread over the picture that keep AnimDef's mesh buildable.
TSuggestResult SuggestPoints(const TLinearBitmap& Image1, const TLinearBitmap& Image2,
                             const TAnimDef& AnimDef, const TSuggestOptions& Options = {},
                             const TMatchProgress& Progress = {});

// Drops pairs from Pairs until AnimDef's pairs and the rest build a mesh; the first pair
// whose addition leaves a point out of every triangle goes. Nothing is dropped when
// AnimDef's pairs alone fail already, or when there are fewer than 3 in all.
void DropMeshBreakingPairs(const TAnimDef& AnimDef, std::vector<TSuggestedPair>& Pairs);

struct TSnapResult {
  bool Found = false;  // false: the match was too weak, X and Y are the start point
  int X = 0;
  int Y = 0;
  double Score = 0;
};

// Least correlation with which a snap moves the marker.
inline constexpr double MinSnapScore = 0.8;

// How offsets around a source point map to offsets in the target: A = (a, b; c, d), row by
// row. The identity when nothing is known.
struct TLocalMap {
  double A[4] = {1, 0, 0, 1};
};

// The spot of Target within Radius pixels of (CX, CY) whose neighbourhood best matches
// the neighbourhood of (SX, SY) in Source, seen through Local when given (a turn or scale
// the pairs' mesh shows there). Reads only the pixels around both points.
TSnapResult SnapToMatch(const TLinearBitmap& Source, int SX, int SY, const TLinearBitmap& Target,
                        int CX, int CY, int Radius = 12, const TLocalMap* Local = nullptr);

// Where the pairs' mesh takes (X, Y) of image FromImage in the other image: through the
// triangle of AnimDef's mesh that holds it, else the nearest pairs' mean offset, else (with
// no pairs) the same relative position. Skip (a pair index, or 0) is left out, so that a
// pair being placed does not predict itself. Local, when given, gets the mapping of offsets
// there (the triangle's, else the pictures' size ratio).
void MapThroughPairs(const TAnimDef& AnimDef, int FromImage, int X, int Y, int FromWidth,
                     int FromHeight, int ToWidth, int ToHeight, int Skip, int& ToX, int& ToY,
                     TLocalMap* Local = nullptr);

}  // namespace tweenix
