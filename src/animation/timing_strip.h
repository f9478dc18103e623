#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "project/anim_def.h"

namespace tweenix {

// A few frames of a project at fractions of its run, to show what its timing does.
struct TTimingStrip {
  std::vector<std::shared_ptr<const TLinearBitmap>> Frames;  // one per fraction
  std::string Message;  // why there are none (no pictures, a mesh that cannot be built)
};

// The frames at Fractions (0 = first picture in playing order, 1 = second) of the project,
// drawn from its own pictures (either may be missing) and a mesh built from its points.
TTimingStrip RenderTimingStrip(const TAnimDef& Project, const TLinearBitmap* Image1,
                               const TLinearBitmap* Image2, const std::vector<double>& Fractions,
                               TColor Background);

}  // namespace tweenix
