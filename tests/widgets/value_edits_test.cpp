/*
 * Sets text and limits on the integer and float editors and checks the parsed value, the valid
 * flag, the text colour and the change callback.
 */
#include "widgets/value_edits.h"

#include <gtest/gtest.h>

namespace tweenix {
namespace {

TEST(IntegerEdit, ExpressionsRangeAndErrorColour) {
  TIntegerEdit e;
  e.SetMax(100);
  int changes = 0;
  e.OnValueChange = [&] { ++changes; };
  e.setText("2*3");
  EXPECT_TRUE(e.Valid);
  EXPECT_EQ(e.Value(), 6);
  // 3.5 is not an integer, so the edit turns invalid while Value keeps the last good 6.
  e.setText("7/2");
  EXPECT_FALSE(e.Valid);
  EXPECT_EQ(e.Value(), 6);
  EXPECT_EQ(e.palette().color(QPalette::Text), QColor(128, 0, 0));
  const int after_invalid = changes;
  e.setText("101");  // still invalid: no second notification
  EXPECT_EQ(changes, after_invalid);
  EXPECT_EQ(e.Value(), 6);
  e.setText("100");
  EXPECT_TRUE(e.Valid);
  EXPECT_EQ(e.Value(), 100);
  EXPECT_NE(e.palette().color(QPalette::Text), QColor(128, 0, 0));
  e.setText("2*(");
  EXPECT_FALSE(e.Valid);
}

TEST(FloatEdit, DisplayFormatAndPlainNumbers) {
  struct Case {
    long double v;
    const char* shown;
  } cases[] = {{0.5L, "0.5"}, {2.0L, "2"}, {1.0L / 3, "0.33"}, {12.345L, "12.35"}};
  TFloatEdit e;
  for (const auto& c : cases) {
    e.SetValue(c.v);
    EXPECT_EQ(e.text().toStdString(), c.shown);
  }
  // In this mode a comma works as the decimal sign, but an expression such as 1+1 is refused.
  e.PlainNumber = true;
  e.setText("3,25");
  EXPECT_TRUE(e.Valid);
  EXPECT_DOUBLE_EQ(static_cast<double>(e.Value()), 3.25);
  e.setText("1+1");
  EXPECT_FALSE(e.Valid);
  // The new minimum lifts the kept value from 3.25 to 10.
  e.SetMin(10);
  EXPECT_DOUBLE_EQ(static_cast<double>(e.Value()), 10.0);
}

}  // namespace
}  // namespace tweenix
