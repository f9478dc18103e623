#pragma once

#include <string>

#include "foundation/linear_bitmap.h"

namespace tweenix {

// The rotate dialog's choices without the widgets.
struct TRotateSettings {
  enum TAngleChoice { Angle90, Angle180, Angle270, AngleFree };
  bool Right = false;          // direction "Right" (clockwise)
  TAngleChoice Choice = Angle90;
  double Degrees = 90;         // the dialog's angle, without the direction's sign
  std::string FreeText;        // the free angle box's text
};

// The dialog as it opens after a rotation of LastAngle degrees (negative: "Right").
TRotateSettings RotateSettingsFromLast(double LastAngle);
// The angle the picture is turned by, in radians (positive: counter-clockwise).
double RotateRadians(const TRotateSettings& Settings);
// What OK does: turns the picture and remembers the signed angle in LastRotateAngle.
void ApplyRotateSettings(TLinearBitmap& Picture, const TRotateSettings& Settings,
                         TColor Background);

}  // namespace tweenix
