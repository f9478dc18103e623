/*
 * Drives the window that fits a second picture onto a first one by moving, scaling and cropping,
 * and checks what OK writes back. Mouse and key events go to the form, whose Offset, Scale, Crop
 * and Zoom are read directly, while the caller's pictures and point pairs are compared with copies
 * taken beforehand. Edits stay inside the window until OK is clicked; Cancel must leave pictures
 * and points as they were. The last test goes through the blocking RunAccommodate call instead.
 */
#include "imaging/ui/accommodate_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <cstring>

#include "foundation/exceptions.h"
#include "project/anim_def.h"
#include "modal_driver.h"

namespace tweenix {
namespace {

// Fills the bytes with a running pattern, so that a shifted or cropped pixel can be traced to its
// source. The step 7 is odd, so values repeat only after 256 bytes, and the seed makes the two
// pictures differ.
TLinearBitmap Numbered24(int w, int h, int seed) {
  TLinearBitmap b(w, h, pf24bit);
  for (int i = 0; i < b.Size; ++i) b.Map[i] = static_cast<uint8_t>(i * 7 + seed);
  return b;
}

// Compares a.PixelSize bytes, so both pictures must have the same pixel format.
bool SamePixel(const TLinearBitmap& a, int ax, int ay, const TLinearBitmap& b, int bx, int by) {
  return std::memcmp(a.PixelPtr(ax, ay), b.PixelPtr(bx, by), static_cast<size_t>(a.PixelSize)) == 0;
}

// A shown window over two 100 x 60 pictures at actual size, with one pair of points.
class AccommodateFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project.AddPoint(0, 0);
    // The first two numbers are the point in the active picture, the last two its partner in the
    // other picture.
    project.Point(1) = {30, 20, 40, 30};
    form.resize(400, 300);
    form.SetPictures(active, 1, other, 2, project);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(form.Zoom, 1);
  }
  void Drag(int x0, int y0, int x1, int y1) {
    QTest::mousePress(form.Area, Qt::LeftButton, Qt::NoModifier, QPoint(x0, y0));
    QTest::mouseMove(form.Area, QPoint(x1, y1));
    QTest::mouseRelease(form.Area, Qt::LeftButton, Qt::NoModifier, QPoint(x1, y1));
  }

  // Order matters here: the old copies are initialized from the pictures above them, and the form,
  // declared last, is destroyed before the pictures it points to.
  TLinearBitmap active = Numbered24(100, 60, 1), other = Numbered24(100, 60, 2);
  const TLinearBitmap oldActive = active, oldOther = other;
  TAnimDef project;
  TTilpasForm form;
};

TEST_F(AccommodateFormTest, ShowingStartsFromTheWholePicture) {
  EXPECT_EQ(form.Crop, (TCropRect{0, 0, 99, 59}));
  EXPECT_EQ(form.Label1->text(), "[100 x 60]");
  EXPECT_EQ(form.Mode, TTilpasForm::ZoomMode);
  EXPECT_TRUE(form.mmZoomBtn->isChecked());
  EXPECT_FALSE(form.ResizeEdit->isVisible());
  EXPECT_EQ(form.ResizeButton->text(), "100%");
  EXPECT_TRUE(form.windowTitle().endsWith(" [1:1]"));
  EXPECT_FALSE(form.HScrollBar->isVisible());
}

TEST_F(AccommodateFormTest, MovingTheSecondPictureShiftsItAndItsPoints) {
  form.mmMoveBtn->click();
  EXPECT_EQ(form.Mode, TTilpasForm::MoveMode);
  Drag(20, 20, 30, 25);  // 10 right, 5 down
  // The offset has the opposite sign of the drag: result pixel (x, y) comes from old pixel (x +
  // OffsetX, y + OffsetY), so (99, 59) shows the old (89, 54).
  EXPECT_EQ(form.OffsetX, -10);
  EXPECT_EQ(form.OffsetY, -5);
  EXPECT_EQ(form.Label1->text(), "10,5");
  form.OkBtn->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  ASSERT_EQ(other.Width, 100);
  ASSERT_EQ(other.Height, 60);
  EXPECT_TRUE(SamePixel(other, 10, 5, oldOther, 0, 0));
  EXPECT_TRUE(SamePixel(other, 99, 59, oldOther, 89, 54));
  // The strip uncovered by the move, columns 0 to 9 and rows 0 to 4, is filled with zeros.
  const uint8_t zero[3] = {0, 0, 0};
  EXPECT_EQ(0, std::memcmp(other.PixelPtr(9, 30), zero, 3));
  EXPECT_EQ(0, std::memcmp(other.PixelPtr(50, 4), zero, 3));
  EXPECT_EQ(0, std::memcmp(active.Map.get(), oldActive.Map.get(), active.Size));
  // Only the second point follows the move: (40, 30) becomes (50, 35).
  EXPECT_EQ(project.Point(1), (TPointPair{30, 20, 50, 35}));
}

TEST_F(AccommodateFormTest, OffsetIsClampedToOnePixelOfOverlap) {
  form.mmMoveBtn->click();
  QTest::mousePress(form.Area, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  // A drag of 380 by 280 would push the picture right out of view; the limits are 100 - 1 and 60 -
  // 1. The handler is called directly, so the offset is read while the button is still down.
  form.AreaMouseMove(Qt::LeftButton, 390, 290);
  EXPECT_EQ(form.OffsetX, -99);
  EXPECT_EQ(form.OffsetY, -59);
}

TEST_F(AccommodateFormTest, CropSelectionCutsBothPictures) {
  form.mmSqrSelectBtn->click();
  Drag(119, 79, 20, 30);  // starts outside the picture: clamped to (99, 59)
  // The drag runs from bottom right to top left, and the corners are stored sorted. Both ends are
  // inclusive, so the width is 99 - 20 + 1 = 80 and the height 59 - 30 + 1 = 30.
  EXPECT_EQ(form.Crop, (TCropRect{20, 30, 99, 59}));
  form.OkBtn->click();
  EXPECT_EQ(active.Width, 80);
  EXPECT_EQ(active.Height, 30);
  EXPECT_EQ(other.Width, 80);
  EXPECT_TRUE(SamePixel(active, 0, 0, oldActive, 20, 30));
  EXPECT_TRUE(SamePixel(other, 0, 0, oldOther, 20, 30));
  // Both points lose the crop origin (20, 30). A point outside the crop is kept and may turn
  // negative, as 20 - 30 = -10 shows.
  EXPECT_EQ(project.Point(1), (TPointPair{10, -10, 20, 0}));
}

TEST_F(AccommodateFormTest, SelectionLabelAndClickWithoutDragResetsTheCrop) {
  form.mmSqrSelectBtn->click();
  QTest::mousePress(form.Area, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
  form.AreaMouseMove(Qt::LeftButton, 29, 34);
  EXPECT_EQ(form.Label1->text(), "(20,30) -> (29,34) = [10 x 5]");
  QTest::mouseRelease(form.Area, Qt::LeftButton, Qt::NoModifier, QPoint(29, 34));
  EXPECT_EQ(form.Crop, (TCropRect{20, 30, 29, 34}));
  // Press and release on the same spot select no single pixel but bring back the whole picture.
  QTest::mouseClick(form.Area, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  EXPECT_EQ(form.Crop, (TCropRect{0, 0, 99, 59}));
  // Hovering shows the crop size and the picture position.
  form.AreaMouseMove(Qt::NoButton, 7, 8);
  EXPECT_EQ(form.Label1->text(), "[100 x 60]  7,8");
  // x = 300 lies beyond the picture's 100 columns, so no position is shown.
  form.AreaMouseMove(Qt::NoButton, 300, 8);
  EXPECT_EQ(form.Label1->text(), "[100 x 60]");
}

TEST_F(AccommodateFormTest, ScaleTextIsCheckedAsItIsTyped) {
  form.ResizeButton->click();
  ASSERT_TRUE(form.ResizeEdit->isVisible());
  EXPECT_EQ(form.ResizeEdit->text(), "100.0");
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"0", false}, {"-5", false}, {"abc", false}, {"12,5", true}, {"50", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    form.ResizeEdit->setText(c.text);
    EXPECT_EQ(form.OkBtn->isEnabled(), c.valid);
    EXPECT_EQ(form.ResizeEdit->palette().color(QPalette::Text), c.valid ? QColor(Qt::black) : QColor(Qt::red));
  }
  // Invalid text keeps the edit open and the old scale in force; Return must neither apply it nor
  // close the window.
  form.ResizeEdit->setText("abc");
  QTest::keyClick(&form, Qt::Key_Return);  // ignored
  EXPECT_TRUE(form.ResizeEdit->isVisible());
  EXPECT_DOUBLE_EQ(form.Scale, 100);
  form.ResizeEdit->setText("12,5");
  QTest::keyClick(&form, Qt::Key_Return);
  EXPECT_FALSE(form.ResizeEdit->isVisible());
  EXPECT_DOUBLE_EQ(form.Scale, 12.5);
  EXPECT_EQ(form.ResizeButton->text(), "12.5%");
  EXPECT_EQ(form.Bitmap2->Width, 12);  // 12.5 to even
  EXPECT_EQ(form.Bitmap2->Height, 8);  // 7.5
  // Scaling fills a separate bitmap and keeps the original, so a later scale can start again from
  // unscaled pixels.
  EXPECT_EQ(form.Unscaled2, &other);
  EXPECT_EQ(other.Width, 100);  // the window's own picture is untouched so far
}

TEST_F(AccommodateFormTest, ScaleFiftyThenOkHalvesPictureAndPoints) {
  form.ResizeButton->click();
  form.ResizeEdit->setText("50");
  form.ResizeButton->click();  // a second click applies like Enter
  EXPECT_DOUBLE_EQ(form.Scale, 50);
  form.mmMoveBtn->click();
  // The drag comes after the scaling, so the offset counts in pixels of the halved picture.
  Drag(20, 20, 22, 21);  // offset (-2, -1)
  form.OkBtn->click();
  // The result keeps the size of the crop, here the whole active picture, and not that of the
  // scaled one.
  EXPECT_EQ(other.Width, 100);
  EXPECT_EQ(other.Height, 60);
  // The halved picture lies at (2, 1); beyond its 50 x 30 there are zeros.
  const uint8_t zero[3] = {0, 0, 0};
  EXPECT_EQ(0, std::memcmp(other.PixelPtr(60, 10), zero, 3));
  EXPECT_NE(0, std::memcmp(other.PixelPtr(30, 10), zero, 3));
  // Scaling comes first, then the shift: (40, 30) halves to (20, 15) and moves by (2, 1) to (22,
  // 16).
  EXPECT_EQ(project.Point(1), (TPointPair{30, 20, 22, 16}));
}

TEST_F(AccommodateFormTest, AScaleTooLargeForMemoryKeepsTheShownScale) {
  form.ResizeButton->click();
  form.ResizeEdit->setText("50");
  form.ResizeButton->click();
  const TLinearBitmap* shown = form.Bitmap2;
  form.ResizeButton->click();
  // A factor of 100000 asks for 10,000,000 x 6,000,000 pixels of 3 bytes, about 180 terabytes.
  form.ResizeEdit->setText("10000000");
  // Called directly rather than by a click, so the exception reaches the test without passing
  // through Qt's event handling.
  EXPECT_THROW(form.ApplyScale(), Exception);
  EXPECT_DOUBLE_EQ(form.Scale, 50);
  // A failed scale must leave the former bitmap in place, as painting still uses it.
  EXPECT_EQ(form.Bitmap2, shown);
  EXPECT_EQ(form.Bitmap2->Width, 50);
  form.Area->grab();  // still paints
}

TEST_F(AccommodateFormTest, CancelAfterScalingLeavesEverything) {
  form.ResizeButton->click();
  form.ResizeEdit->setText("50");
  // Return applies the scale and closes only the edit; the window stays open for the drag and the
  // Escape below.
  QTest::keyClick(&form, Qt::Key_Return);
  form.mmMoveBtn->click();
  Drag(20, 20, 30, 30);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(other.Width, 100);
  EXPECT_EQ(0, std::memcmp(other.Map.get(), oldOther.Map.get(), other.Size));
  EXPECT_EQ(0, std::memcmp(active.Map.get(), oldActive.Map.get(), active.Size));
  EXPECT_EQ(project.Point(1), (TPointPair{30, 20, 40, 30}));
}

TEST_F(AccommodateFormTest, ZoomClicksAndArrowKeysMoveTheView) {
  // The window starts in zoom mode, where a left click zooms in one step and a right click zooms
  // out one step.
  QTest::mouseClick(form.Area, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
  EXPECT_EQ(form.Zoom, 2);
  EXPECT_FALSE(form.HScrollBar->isVisible());
  for (int i = 0; i < 3; ++i)
    QTest::mouseClick(form.Area, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
  EXPECT_EQ(form.Zoom, 5);  // 500 pixels wide: no longer fits the 400 of the window
  EXPECT_TRUE(form.windowTitle().endsWith(" [5:1]"));
  ASSERT_TRUE(form.HScrollBar->isVisible());
  EXPECT_GT(form.HScrollBar->maximum(), 0);
  // A known start, so that the 8 below is the step of a single key press.
  form.HScrollBar->setValue(0);
  QTest::keyClick(&form, Qt::Key_Right);
  EXPECT_EQ(form.HScrollBar->value(), 8);
  QTest::mouseClick(form.Area, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(form.Zoom, 4);
  for (int i = 0; i < 3; ++i)
    QTest::mouseClick(form.Area, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(form.Zoom, 1);
  QTest::mouseClick(form.Area, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  // Negative values stand for reduction: -2 is 1:2. The step out from 1 skips 0 and -1.
  EXPECT_EQ(form.Zoom, -2);  // out from 1:1 gives 1:2
  EXPECT_TRUE(form.windowTitle().endsWith(" [1:2]"));
}

TEST_F(AccommodateFormTest, BlendIsDrawnOverTheReference) {
  // Pure colours: the mean of black and white is grey 127 where both lie.
  active.Clear(0x000000);
  other.Clear(0xFFFFFF);
  // The pictures were recoloured after the window was shown, so the show step is run again before
  // grabbing.
  form.FormShow();
  QImage shot = form.Area->grab().toImage();
  EXPECT_EQ(shot.pixelColor(50, 30), QColor(127, 127, 127));
  form.mmMoveBtn->click();
  Drag(10, 10, 60, 10);  // the second picture now starts at x = 50
  shot = form.Area->grab().toImage();
  // Only the active picture lies at x = 30 now, so its black is drawn unmixed.
  EXPECT_EQ(shot.pixelColor(30, 30), QColor(0, 0, 0));
  EXPECT_EQ(shot.pixelColor(70, 30), QColor(127, 127, 127));
  EXPECT_EQ(shot.pixelColor(201, 101), QColor(0, 0, 128));  // outside: dotted dark blue
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(0, 255, 255));     // the crop frame
}

// Builds its own pictures instead of using the fixture, as RunAccommodate creates the window
// itself. Each callback is set up before the call, which blocks until the window closes.
TEST(RunAccommodateTest, ConvertsMixedPicturesAndReportsTheChoice) {
  TLinearBitmap active = Numbered24(40, 30, 3);
  TLinearBitmap other(40, 30, pf8bit);
  *other.Palette = GrayPal;
  other.FillBytes(90);
  TAnimDef project;
  WhenModal<TTilpasForm>([](TTilpasForm& form) { form.CancelBtn->click(); });
  EXPECT_FALSE(RunAccommodate(active, 1, other, 2, project));
  // The conversion stays even though the window was cancelled.
  EXPECT_EQ(other.PixelFormat, pf24bit);  // converted before showing
  WhenModal<TTilpasForm>([](TTilpasForm& form) {
    // Inclusive corners again: columns 0 to 9 give the width of 10 expected for both pictures.
    form.Crop = {0, 0, 9, 4};
    form.OkBtn->click();
  });
  EXPECT_TRUE(RunAccommodate(active, 2, other, 1, project));
  EXPECT_EQ(active.Width, 10);
  EXPECT_EQ(other.Width, 10);
  // Grey level 90 comes through the palette as the byte 90, so conversion and crop kept the
  // colour.
  EXPECT_EQ(other.PixelPtr(3, 3)[0], 90);
}

}  // namespace
}  // namespace tweenix
