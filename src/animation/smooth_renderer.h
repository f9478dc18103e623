#pragma once

#include <span>

#include "foundation/linear_bitmap.h"
#include "foundation/worker_pool.h"
#include "project/anim_def.h"

namespace tweenix {

// One frame in smooth quality: every frame pixel whose centre lies in a triangle of the
// moved mesh (edges included, the first triangle in mesh order taking a shared edge) is
// mapped back through that triangle's affine map and sampled bilinearly in A and B, so
// neighbouring triangles meet without a seam and no staircase runs along their edges.
// Pixels outside the mesh get the background.
struct TSmoothFrame {
  const TLinearBitmap* A = nullptr;  // both pf8bit grey or both pf24bit
  const TLinearBitmap* B = nullptr;
  std::span<const TPointPair> Pairs;        // move the mesh: image-2 layout at T 0
  std::span<const TPointPair> SourcePairs;  // where A and B are sampled
  std::span<const TTriangle> Triangles;
  double T = 0;   // geometric position, eased already
  int Frame = 0;  // colour weight Frame / LastFrame of A
  int LastFrame = 1;
  TColor Background = 0;
  int Threads = 1;
  TWorkerPool* Pool = nullptr;  // runs the bands when Threads > 1; none: threads of its own
};

// Draws into Out (24-bit), whose size is the frame size.
void RenderSmoothFrame(const TSmoothFrame& Job, TLinearBitmap& Out);

}  // namespace tweenix
