/*
 * Tests the rotate dialog: how it opens, how its choices become an angle, and what it does to the
 * picture. The constructor reads LastRotateAngle, whose sign gives the direction, positive for
 * left and negative for right. Prepare looks at the picture and picks a background colour, and
 * Finish either turns the picture and stores the new signed angle or leaves both alone. That angle
 * outlives each dialog, so the fixture saves and restores it.
 */
#include "imaging/ui/rotate_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColorDialog>
#include <QPushButton>
#include <cmath>
#include <cstring>

#include "foundation/exceptions.h"
#include "imaging/rotate.h"
#include "widgets/value_edits.h"
#include "modal_driver.h"

namespace tweenix {
namespace {

// Keeps the remembered angle of the program run out of the other tests.
class RotateDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = LastRotateAngle; }
  void TearDown() override { LastRotateAngle = saved_; }
  double saved_ = 90;
};

// Steps of 13 wrap around in a byte without repeating within 256 bytes, so in the small pictures
// used here a swapped pixel or channel shows up in memcmp.
TLinearBitmap Numbered24(int w, int h) {
  TLinearBitmap b(w, h, pf24bit);
  for (int i = 0; i < b.Size; ++i) b.Map[i] = static_cast<uint8_t>(i * 13 + 1);
  return b;
}

// Choices 0 to 2 are 90, 180 and 270 degrees and 3 is the free box. The dialog shows the size of
// the angle without its sign: -30 opens as direction 1 with "30" in the box. A value very near 90
// selects that button but keeps its exact amount.
TEST_F(RotateDialogTest, OpensWithTheLastConfirmedAngle) {
  struct Case {
    double last;
    int direction, choice;
    double angle;
    const char* free_text;  // null: the box is not used
  } cases[] = {
      {90, 0, 0, 90, nullptr},       {-180, 1, 1, 180, nullptr}, {270, 0, 2, 270, nullptr},
      {-30, 1, 3, 30, "30"},         {45.5, 0, 3, 45.5, "45.5"},
      {90.000001, 0, 0, 90.000001, nullptr},  // within 1e-5 of 90
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    LastRotateAngle = c.last;
    TRotateDialog dialog;
    EXPECT_EQ(dialog.DirectionBox->checkedId(), c.direction);
    EXPECT_EQ(dialog.AngleBox->checkedId(), c.choice);
    EXPECT_DOUBLE_EQ(dialog.Angle(), c.angle);
    EXPECT_TRUE(dialog.OkButton->isEnabled());
    if (c.free_text) {
      EXPECT_EQ(dialog.AngleEdit->text().toStdString(), c.free_text);
    }
  }
}

TEST_F(RotateDialogTest, AngleChoicesAndTheFreeBoxDriveAngleAndOk) {
  LastRotateAngle = 90;
  TRotateDialog dialog;
  dialog.AngleBox->button(2)->click();
  EXPECT_DOUBLE_EQ(dialog.Angle(), 270);
  dialog.AngleEdit->setText("2*15");  // typing picks "Free:"
  EXPECT_EQ(dialog.AngleBox->checkedId(), 3);
  EXPECT_DOUBLE_EQ(dialog.Angle(), 30);
  EXPECT_TRUE(dialog.OkButton->isEnabled());
  // An unfinished expression blocks OK only while the free box is the chosen angle.
  dialog.AngleEdit->setText("2*(");
  EXPECT_FALSE(dialog.OkButton->isEnabled());
  dialog.AngleBox->button(0)->click();
  EXPECT_TRUE(dialog.OkButton->isEnabled());
  EXPECT_DOUBLE_EQ(dialog.Angle(), 90);
  dialog.AngleBox->button(3)->click();  // back to the still invalid box
  EXPECT_FALSE(dialog.OkButton->isEnabled());
  dialog.AngleEdit->setText("-12.5");
  EXPECT_TRUE(dialog.OkButton->isEnabled());
  dialog.DirectionBox->button(1)->click();
  // The direction flips the sign of the typed angle, so right with -12.5 is a left turn of 12.5
  // degrees, positive in radians.
  EXPECT_DOUBLE_EQ(dialog.RadiansAngle(), 12.5 / 180 * M_PI);  // "Right" of -12.5
}

// Compares each choice with the plain rotation function it should equal. A right turn of 270 ends
// like a left turn of 90, yet -270 is remembered, so the dialog can reopen with the same choice.
TEST_F(RotateDialogTest, OkTurnsThePictureAndRemembersTheSignedAngle) {
  struct Case {
    int direction, choice;
    double remembered;
    void (*oracle)(TLinearBitmap&);
  } cases[] = {
      {1, 0, -90, &RotateRight90},
      {0, 0, 90, &RotateLeft90},
      {0, 1, 180, &Rotate180},
      {1, 2, -270, &RotateLeft90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remembered);
    // Differs from each remembered value in the table, so the checks at the end need a real
    // update.
    LastRotateAngle = 45;
    // A picture that is not square also shows whether width and height were swapped.
    TLinearBitmap image = Numbered24(3, 2);
    TLinearBitmap expected = image;
    c.oracle(expected);
    TRotateDialog dialog;
    dialog.Prepare(image);
    dialog.DirectionBox->button(c.direction)->click();
    dialog.AngleBox->button(c.choice)->click();
    EXPECT_TRUE(dialog.Finish(image, true));
    ASSERT_EQ(image.Width, expected.Width);
    ASSERT_EQ(image.Height, expected.Height);
    EXPECT_EQ(0, std::memcmp(image.Map.get(), expected.Map.get(), image.Size));
    EXPECT_DOUBLE_EQ(LastRotateAngle, c.remembered);
  }
}

// Follows one marked pixel by hand, so the meaning of "right" does not rest on the rotation
// functions used as the measure above.
TEST_F(RotateDialogTest, RightQuarterTurnMovesTopLeftToTopRight) {
  TLinearBitmap image(3, 2, pf8bit);
  *image.Palette = GrayPal;
  image.FillBytes(0);
  image.Map[0] = 200;  // top-left
  TRotateDialog dialog;
  dialog.Prepare(image);
  dialog.DirectionBox->button(1)->click();
  dialog.AngleBox->button(0)->click();
  ASSERT_TRUE(dialog.Finish(image, true));
  ASSERT_EQ(image.Width, 2);
  ASSERT_EQ(image.Height, 3);
  // The turned picture is 2 wide, so column 1 of row 0 is its top-right corner.
  EXPECT_EQ(*image.PixelPtr(1, 0), 200);
}

TEST_F(RotateDialogTest, CancelLeavesPictureAndRememberedAngle) {
  LastRotateAngle = -30;
  TLinearBitmap image = Numbered24(5, 4);
  const TLinearBitmap original = image;
  TRotateDialog dialog;
  dialog.Prepare(image);
  dialog.AngleBox->button(1)->click();
  EXPECT_FALSE(dialog.Finish(image, false));
  EXPECT_EQ(image.Width, 5);
  EXPECT_EQ(0, std::memcmp(image.Map.get(), original.Map.get(), image.Size));
  EXPECT_DOUBLE_EQ(LastRotateAngle, -30);
}

TEST_F(RotateDialogTest, BackgroundIsTheDominantColourAndFillsTheCorners) {
  LastRotateAngle = 90;
  // Mostly pure green with a few other pixels: green dominates every channel.
  TLinearBitmap image(100, 100, pf24bit);
  image.Clear(0x00ff00);
  // Byte 2 is red, so ten of the 10000 pixels turn yellow, too few to change the dominant colour.
  for (int x = 0; x < 10; ++x) image.PixelPtr(x, 50)[2] = 255;
  TRotateDialog dialog;
  dialog.Prepare(image);
  EXPECT_EQ(dialog.Background(), 0x00ff00u);
  dialog.AngleEdit->setText("45");
  ASSERT_TRUE(dialog.Finish(image, true));
  // The diagonal of a 100 pixel square is about 141.4; the margin leaves room for rounding.
  EXPECT_NEAR(image.Width, 140, 2);
  EXPECT_NEAR(image.Height, 140, 2);
  // After a 45 degree turn this corner lies outside the old picture and shows only the fill
  // colour.
  const uint8_t* corner = image.PixelPtr(0, 0);
  EXPECT_EQ(corner[0], 0);    // Blue
  EXPECT_EQ(corner[1], 255);  // Green
  EXPECT_EQ(corner[2], 0);    // Red
  EXPECT_DOUBLE_EQ(LastRotateAngle, 45);

  // The colour button offers the colour dialog with the current colour.
  TRotateDialog picker;
  picker.SetBackground(0x00ff00);
  QColor offered;
  // Registered before the click, since the click does not return while the colour dialog is open.
  WhenModal<QColorDialog>([&offered](QColorDialog& d) {
    offered = d.currentColor();
    d.setCurrentColor(QColor(10, 20, 30));
    d.accept();
  });
  picker.ColorPanel->click();
  EXPECT_EQ(offered, QColor(0, 255, 0));
  // Colours hold red in the lowest byte, then green, then blue: (10, 20, 30) becomes 0x1e140a.
  EXPECT_EQ(picker.Background(), 10u | 20u << 8 | 30u << 16);

  // A chosen colour replaces the dominant one.
  TLinearBitmap second(20, 20, pf24bit);
  second.Clear(0x00ff00);
  TRotateDialog again;
  again.Prepare(second);
  // Set after Prepare, which puts in the dominant colour itself.
  again.SetBackground(0x0000ff);  // red
  again.AngleEdit->setText("30");
  ASSERT_TRUE(again.Finish(second, true));
  EXPECT_EQ(second.PixelPtr(0, 0)[2], 255);
  EXPECT_EQ(second.PixelPtr(0, 0)[1], 0);
}

TEST_F(RotateDialogTest, ReopeningAfterAFreeRightTurnShowsIt) {
  LastRotateAngle = 90;
  TLinearBitmap image = Numbered24(8, 6);
  {
    TRotateDialog dialog;
    dialog.Prepare(image);
    dialog.DirectionBox->button(1)->click();
    dialog.AngleEdit->setText("30");
    ASSERT_TRUE(dialog.Finish(image, true));
  }
  // Prepare is not called here, so the values shown come from the remembered angle of -30 alone.
  TRotateDialog reopened;
  EXPECT_EQ(reopened.DirectionBox->checkedId(), 1);
  EXPECT_EQ(reopened.AngleBox->checkedId(), 3);
  EXPECT_EQ(reopened.AngleEdit->text().toStdString(), "30");
}

TEST_F(RotateDialogTest, UnsupportedFormatFailsBeforeTheDialogAndEmptyPictureIsSkipped) {
  TLinearBitmap deep(4, 4, pf16bit);
  deep.FillBytes(0);
  TRotateDialog dialog;
  // A format that cannot be turned is reported here, before the user has made any choice.
  EXPECT_THROW(dialog.Prepare(deep), ELinearBitmap);
  TLinearBitmap empty;
  // No action is registered to close a dialog, so the call has to return without opening one.
  EXPECT_FALSE(RunRotateDialog(empty));
}

TEST_F(RotateDialogTest, EntryPointTurnsOnOkOnly) {
  LastRotateAngle = 90;
  TLinearBitmap image = Numbered24(3, 2);
  const TLinearBitmap original = image;
  WhenModal<TRotateDialog>([](TRotateDialog& dialog) {
    dialog.AngleBox->button(1)->click();
    dialog.CancelButton->click();
  });
  EXPECT_FALSE(RunRotateDialog(image));
  EXPECT_EQ(0, std::memcmp(image.Map.get(), original.Map.get(), image.Size));
  EXPECT_DOUBLE_EQ(LastRotateAngle, 90);

  WhenModal<TRotateDialog>([](TRotateDialog& dialog) {
    // Only the direction is clicked, so the angle has to be the remembered 90. Had the cancelled
    // run stored its 180, the picture would stay 3 wide.
    dialog.DirectionBox->button(1)->click();
    dialog.OkButton->click();
  });
  EXPECT_TRUE(RunRotateDialog(image));
  TLinearBitmap expected = original;
  RotateRight90(expected);
  ASSERT_EQ(image.Width, 2);
  EXPECT_EQ(0, std::memcmp(image.Map.get(), expected.Map.get(), image.Size));
  EXPECT_DOUBLE_EQ(LastRotateAngle, -90);
}

}  // namespace
}  // namespace tweenix
