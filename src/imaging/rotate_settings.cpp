/*
 * Translates between the signed angle in degrees that is remembered and the rotate dialog's
 * separate direction, choice and text, and runs the rotation.
 */
#include "imaging/rotate_settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "imaging/rotate.h"

namespace tweenix {

namespace {

// General number format with 3 significant digits ("30", "45.5", "1.23E3").
std::string General3(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3G", value);
  std::string s = text;
  const auto e = s.find('E');
  if (e == std::string::npos) return s;
  // The C library writes 1230 as "1.23E+03"; reading the exponent as a number drops the plus sign
  // and the leading zero.
  const int exponent = std::atoi(s.c_str() + e + 1);
  return s.substr(0, e) + "E" + std::to_string(exponent);
}

}  // namespace

TRotateSettings RotateSettingsFromLast(double LastAngle) {
  TRotateSettings settings;
  settings.Degrees = std::fabs(LastAngle);
  settings.Right = LastAngle < 0;
  if (std::fabs(settings.Degrees - 90) < 1e-5)
    settings.Choice = TRotateSettings::Angle90;
  else if (std::fabs(settings.Degrees - 180) < 1e-5)
    settings.Choice = TRotateSettings::Angle180;
  else if (std::fabs(settings.Degrees - 270) < 1e-5)
    settings.Choice = TRotateSettings::Angle270;
  else {
    settings.Choice = TRotateSettings::AngleFree;
    // Only the text is shortened: 45.678 shows as "45.7" while Degrees keeps the full value.
    settings.FreeText = General3(settings.Degrees);
  }
  return settings;
}

double RotateRadians(const TRotateSettings& Settings) {
  // Choice and FreeText play no part here, so Degrees must already match them.
  const double radians = Settings.Degrees / 180 * M_PI;
  return Settings.Right ? -radians : radians;
}

void ApplyRotateSettings(TLinearBitmap& Picture, const TRotateSettings& Settings,
                         TColor Background) {
  Rotate(Picture, Background, RotateRadians(Settings));
  // Set after the turn, so an exception from Rotate leaves the previous angle remembered.
  LastRotateAngle = Settings.Right ? -Settings.Degrees : Settings.Degrees;
}

}  // namespace tweenix
