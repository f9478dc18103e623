#pragma once

namespace tweenix {

class TAnimDef;

// The points' side of fitting two pictures by hand. Image Number1 was cut at
// (CropLeft, CropTop); image Number2 was first scaled by Scale percent and then cut so
// that its pixel (x + OffsetX, y + OffsetY) lay under reference pixel (x, y). Every pair
// keeps pointing at the same picture content.
void AccommodatePoints(TAnimDef& Project, int Number1, int Number2, int OffsetX, int OffsetY,
                       int CropLeft, int CropTop, double Scale);

}  // namespace tweenix
