/*
 * Checks both directions between a remembered signed angle and the rotate dialog's settings.
 * RotateSettingsFromLast splits the angle into a side, a choice and a size, while
 * ApplyRotateSettings turns the picture and stores the signed degrees in the global
 * LastRotateAngle. A positive angle turns left and a negative one right.
 */
#include "imaging/rotate_settings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "imaging/rotate.h"
#include "test_pictures.h"

namespace tweenix {
namespace {

TEST(RotateSettings, DialogOpensFromTheLastAngle) {
  struct Case { double last; bool right; TRotateSettings::TAngleChoice choice; const char* text; };
  const Case cases[] = {
      {90, false, TRotateSettings::Angle90, ""},
      {-180, true, TRotateSettings::Angle180, ""},
      {270.000001, false, TRotateSettings::Angle270, ""},
      {-30, true, TRotateSettings::AngleFree, "30"},
      {12.345, false, TRotateSettings::AngleFree, "12.3"},
      {1234.5, false, TRotateSettings::AngleFree, "1.23E3"},
  };
  // Near a fixed angle the choice snaps but Degrees does not: 270.000001 selects Angle270 and is
  // kept as it is. Free text has three significant digits.
  for (const auto& c : cases) {
    const TRotateSettings s = RotateSettingsFromLast(c.last);
    EXPECT_EQ(s.Right, c.right) << c.last;
    EXPECT_EQ(s.Choice, c.choice) << c.last;
    EXPECT_EQ(s.FreeText, c.text) << c.last;
    EXPECT_DOUBLE_EQ(s.Degrees, std::fabs(c.last));
  }
}

TEST(RotateSettings, RightNinetyIsAClockwiseQuarterTurn) {
  const TLinearBitmap source = test::Noise(3, 2, pf24bit);
  TLinearBitmap picture(source);
  TRotateSettings s;
  s.Right = true;
  s.Degrees = 90;
  EXPECT_DOUBLE_EQ(RotateRadians(s), -M_PI / 2);
  ApplyRotateSettings(picture, s, 0);
  TLinearBitmap expected(source);
  RotateRight90(expected);
  EXPECT_EQ(test::Bytes(picture), test::Bytes(expected));
  EXPECT_EQ(LastRotateAngle, -90);
  s.Right = false;
  s.Degrees = 30;
  ApplyRotateSettings(picture, s, 0);
  EXPECT_EQ(LastRotateAngle, 30);
  const TRotateSettings again = RotateSettingsFromLast(LastRotateAngle);
  EXPECT_EQ(again.Choice, TRotateSettings::AngleFree);
  // The global outlives this test, so it is set back to 90.
  LastRotateAngle = 90;
}

}  // namespace
}  // namespace tweenix
