#pragma once

#include <cstdint>
#include <span>

#include "project/anim_def.h"

namespace tweenix {

// Most edges the mesh search takes before it stops.
constexpr int MaxTriangulationEdges = 2000;

// Builds a mesh of the point pairs that is valid in image 1 and image 2 at once.
// Result 0: every point is a corner of a triangle. 1: fewer than 3 or more than MaxPoints
// points. Otherwise a point index: the lowest one with a later pair at the same position
// (TriangleCount unchanged), or the lowest one left out of every triangle. Triangles must
// hold MaxTriangles entries.
int Triangulate(std::span<const TPointPair> Points, int PointCount,
                std::span<TTriangle> Triangles, int32_t& TriangleCount);

// Fills the record's Triangles and TriangleCount from its points.
int Triangulate(TAnimDef& AnimDef);

}  // namespace tweenix
