/*
 * Carries two pictures' marker points through the cut; image Number2 is scaled before its shift,
 * since offset and crop count scaled pixels.
 */
#include "project/accommodate_points.h"

#include "project/anim_def.h"

namespace tweenix {

void AccommodatePoints(TAnimDef& Project, int Number1, int Number2, int OffsetX, int OffsetY,
                       int CropLeft, int CropTop, double Scale) {
  Project.OffsetPoints(Number1, -CropLeft, -CropTop);
  if (Scale != 100) Project.ScalePoints(Number2, Scale / 100, Scale / 100);
  Project.OffsetPoints(Number2, -OffsetX - CropLeft, -OffsetY - CropTop);
}

}  // namespace tweenix
