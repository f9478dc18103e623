/*
 * Checks the values behind a resize dialog and their use on a picture. Changing a width, height or
 * percentage updates the matching field, and with the aspect ratio kept it updates the other
 * dimension as well. Invalid input is held back from the other fields and disables OK. The last
 * test goes from the list of methods a picture allows to applying the settings, which also records
 * the chosen method in the global LastResizeMethod.
 */
#include "imaging/resize_settings.h"

#include <gtest/gtest.h>

#include "foundation/linear_bitmap.h"
#include "imaging/resize.h"
#include "test_pictures.h"

namespace tweenix {
namespace {

TEST(ResizeSettings, CoupledFields) {
  TResizeSettings s(400, 300);
  EXPECT_EQ(s.AspectCaption(), "Maintain aspect &ratio r=1.33333");
  // 200 of 400 is 50 percent, and the height follows to 150.
  s.WidthChanged(200);
  EXPECT_EQ(s.XPercent, 50);
  EXPECT_EQ(s.Height, 150);
  EXPECT_EQ(s.YPercent, 50);
  s.YPercentChanged(10);  // height 30, width Round(30 * 4 / 3) = 40
  EXPECT_EQ(s.Height, 30);
  EXPECT_EQ(s.Width, 40);
  EXPECT_EQ(s.XPercent, 10);
  s.XPercentChanged(100.5);  // width Round(402) = 402, height Round(301.5) = 302 (to even)
  EXPECT_EQ(s.Width, 402);
  EXPECT_EQ(s.Height, 302);

  s.AspectClicked(false);
  s.HeightChanged(77);
  EXPECT_EQ(s.Width, 402);  // no longer follows
  EXPECT_NEAR(s.YPercent, 77 / 3.0, 1e-12);
  s.AspectClicked(true);  // re-couples from the width
  // 402 * 3 / 4 = 301.5 goes to the even 302, replacing the 77 entered while uncoupled.
  EXPECT_EQ(s.Height, 302);
}

TEST(ResizeSettings, InvalidValuesAreNotPropagated) {
  TResizeSettings s(100, 50);
  s.WidthChanged(0);
  EXPECT_FALSE(s.OkEnabled());
  // The height keeps its last good value, so a half-typed number does not spoil the other fields.
  EXPECT_EQ(s.Height, 50);
  s.WidthChanged(12.5);
  EXPECT_FALSE(s.OkEnabled());
  s.WidthChanged(32768);
  EXPECT_FALSE(s.OkEnabled());
  s.WidthChanged(60);
  EXPECT_TRUE(s.OkEnabled());
  EXPECT_EQ(s.Height, 30);
  s.YPercentChanged(-1);
  EXPECT_FALSE(s.OkEnabled());
  EXPECT_EQ(s.Width, 60);
  // Percentages that would make an invalid size leave OK disabled.
  s.XPercentChanged(100000);
  EXPECT_FALSE(s.OkEnabled());
  // The ratio comes from the original 100 x 50, not from the fields, which are invalid by now.
  EXPECT_EQ(s.AspectCaption(), "Maintain aspect &ratio r=2");
}

TEST(ResizeSettings, WienerOnlyEnlarges) {
  TResizeSettings s(200, 200);
  // 99.5 percent of 200 is 199, a single pixel smaller, and already enough for methods 2 and 3 to
  // refuse.
  s.XPercentChanged(99.5);
  for (int method : {2, 3}) EXPECT_THROW(s.CheckMethod(method), Exception);
  for (int method : {0, 1, 4, 5}) EXPECT_NO_THROW(s.CheckMethod(method));
  s.XPercentChanged(150);
  EXPECT_NO_THROW(s.CheckMethod(2));
  try {
    // Coupled, this makes the picture 100 x 100. After uncoupling, only the width grows to 400, so
    // shrinking in one direction is enough for the refusal.
    s.YPercentChanged(50);
    s.AspectClicked(false);
    s.XPercentChanged(200);
    s.CheckMethod(3);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Filtering only supported for enlarging images");
  }
}

TEST(ResizeSettings, MethodListAndApply) {
  TLinearBitmap grey = test::Noise(4, 4, pf8bit);
  const auto all = ResizeMethodsFor(grey);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[2].Text, "Wiener filter, M=4");
  EXPECT_EQ(all[5].Text, "Cardinal sine (sinc)");
  TLinearBitmap palette = test::Noise(4, 4, pf8bit);
  (*palette.Palette)[0] = {9, 9, 10};
  // One entry that is not grey makes mixing indices meaningless, which leaves just the method that
  // copies pixels.
  const auto one = ResizeMethodsFor(palette);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Method, 0);
  EXPECT_EQ(one[0].Text, "Pixel resize");

  TResizeSettings s(4, 4);
  double xs = 0, ys = 0;
  // An unchanged size returns false and leaves the picture alone, yet the scales are set to 1 and
  // the method is remembered.
  EXPECT_FALSE(ApplyResizeSettings(grey, s, 4, xs, ys));
  EXPECT_EQ(xs, 1.0);
  EXPECT_EQ(LastResizeMethod, 4);
  s.WidthChanged(10);
  // 10 / 4 = 2.5 in both directions, since the height followed the width.
  EXPECT_TRUE(ApplyResizeSettings(grey, s, 1, xs, ys));
  EXPECT_EQ(xs, 2.5);
  EXPECT_EQ(ys, 2.5);
  EXPECT_EQ(grey.Width, 10);
  EXPECT_EQ(grey.Height, 10);
  // The variable is global, so it is put back for tests that run later in the same process.
  LastResizeMethod = 0;
}

}  // namespace
}  // namespace tweenix
