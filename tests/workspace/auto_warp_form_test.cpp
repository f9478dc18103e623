/*
 * Drives the dialog that fits one picture onto another by their marker pairs, first on its own and
 * then through RunAutoAccommodate. That call returns only after the dialog closes, so each modal
 * test queues a WhenModal step beforehand, and the step sets the boxes and clicks the buttons. The
 * fixture logs the undo hooks and the message texts, which lets the tests check that OK keeps the
 * undo entry, Cancel takes it back and too few pairs never record one.
 */
#include "imaging/ui/auto_warp_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <cstring>
#include <string>
#include <vector>

#include "project/anim_def.h"
#include "widgets/message_dialogs.h"
#include "modal_driver.h"

namespace tweenix {
namespace {

TLinearBitmap Flat(int w, int h, int value) {
  TLinearBitmap b(w, h, pf8bit);
  *b.Palette = GrayPal;
  b.FillBytes(static_cast<uint8_t>(value));
  return b;
}

// Pairs whose image-2 positions are the image-1 positions plus (10, -5).
TAnimDef Shifted(int count) {
  TAnimDef project;
  // The first four points are the corners of a rectangle and the fifth lies inside it. A count of
  // 4 is the fewest the fit accepts, and 3 falls one short.
  const int xs[] = {5, 30, 5, 30, 17}, ys[] = {5, 5, 20, 20, 12};
  for (int i = 0; i < count; ++i) {
    const int k = project.AddPoint(xs[i], ys[i]);
    project.SetPoint(k, 2, xs[i] + 10, ys[i] - 5);
  }
  return project;
}

// Records the undo hooks' calls and the message boxes.
class AutoWarpFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageHook([this](const QString& text, TMsgDlgType) {
      messages.push_back(text.toStdString());
      return static_cast<int>(mrOk);
    });
    hooks.Record = [this](const QString& caption, TLinearBitmap& picture) {
      recorded.push_back(caption.toStdString());
      // The width is read during the call, so it shows whether the hook ran before or after the
      // picture was resized.
      recordedWidth = picture.Width;
    };
    hooks.RemoveLast = [this] { ++removed; };
  }
  // The message hook is global and its lambda holds this fixture, so it must be cleared before the
  // fixture is destroyed.
  void TearDown() override { SetMessageHook(nullptr); }

  std::vector<std::string> messages, recorded;
  int recordedWidth = 0, removed = 0;
  TAutoWarpUndoHooks hooks;
};

TEST_F(AutoWarpFormTest, DefaultsAndOptions) {
  TAutoWarpForm form;
  EXPECT_EQ(form.windowTitle(), "Auto accommodate");
  EXPECT_TRUE(form.ResizeBox->isChecked());
  EXPECT_FALSE(form.RotateBox->isChecked());
  EXPECT_TRUE(form.CropBox->isChecked());
  EXPECT_EQ(form.GroupBox2->title(), "Both images");
  form.ResizeBox->setChecked(false);
  form.RotateBox->setChecked(true);
  const TAutoWarpOptions o = form.Options();
  EXPECT_FALSE(o.Resize);
  EXPECT_TRUE(o.Rotate);
  EXPECT_TRUE(o.Crop);
}

TEST_F(AutoWarpFormTest, OkFitsThePicturesAndKeepsTheBoxes) {
  TLinearBitmap active = Flat(40, 30, 10), other = Flat(40, 30, 20);
  TAnimDef project = Shifted(4);
  WhenModal<TAutoWarpForm>([](TAutoWarpForm& form) {
    EXPECT_EQ(form.GroupBox1->title(), "left.png");
    form.ResizeBox->setChecked(false);
    form.CropBox->setChecked(false);
    form.OKBtn->click();
  });
  EXPECT_TRUE(RunAutoAccommodate(active, 1, "/pictures/left.png", other, project, hooks));
  EXPECT_EQ(recorded, std::vector<std::string>{"Auto accommodate..."});
  EXPECT_EQ(recordedWidth, 40);  // recorded before the change
  EXPECT_EQ(removed, 0);
  // Moved by (10, -5), the active picture covers x 10 to 50 and y -5 to 25, the other x 0 to 40
  // and y 0 to 30. Together that is 50 by 35, and the top edge at -5 turns the marker (15, 0) into
  // (15, 5).
  EXPECT_EQ(active.Width, 50);  // the union of both
  EXPECT_EQ(active.Height, 35);
  EXPECT_EQ(project.Point(1), (TPointPair{15, 5, 15, 5}));

  // The next run opens with the boxes as they were left.
  WhenModal<TAutoWarpForm>([](TAutoWarpForm& form) {
    EXPECT_FALSE(form.ResizeBox->isChecked());
    EXPECT_FALSE(form.CropBox->isChecked());
    form.CancelBtn->click();
  });
  EXPECT_FALSE(RunAutoAccommodate(active, 1, "left.png", other, project, hooks));
  EXPECT_EQ(removed, 1);
}

TEST_F(AutoWarpFormTest, ActiveImageTwoFitsTheSecondPicture) {
  TLinearBitmap image1 = Flat(40, 30, 10), image2 = Flat(40, 30, 20);
  TAnimDef project = Shifted(4);
  project.SwapPointImages();  // image 2 now holds the positions that move
  WhenModal<TAutoWarpForm>([](TAutoWarpForm& form) {
    // The boxes keep their state from an earlier run, so each one that matters is set explicitly.
    form.ResizeBox->setChecked(false);
    form.CropBox->setChecked(true);
    form.OKBtn->click();
  });
  EXPECT_TRUE(RunAutoAccommodate(image2, 2, "b.png", image1, project, hooks));
  // With cropping only the overlap remains: x 10 to 40 and y 0 to 25, which is 30 by 25.
  EXPECT_EQ(image2.Width, 30);
  EXPECT_EQ(image2.Height, 25);
  EXPECT_EQ(image1.Width, 30);
  // Roles exchanged back: X1, Y1 are image 1's again; both sets now agree.
  EXPECT_EQ(project.Point(1), (TPointPair{5, 0, 5, 0}));
}

TEST_F(AutoWarpFormTest, TooFewPairsChangeNothing) {
  TLinearBitmap active = Flat(40, 30, 10), other = Flat(40, 30, 20);
  TAnimDef project = Shifted(3);
  try {
    RunAutoAccommodate(active, 1, "a.png", other, project, hooks);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "At least 4 marker points must be set");
  }
  // The pair count must be checked before the undo hook runs, or a useless entry would stay
  // behind.
  EXPECT_TRUE(recorded.empty());
}

TEST_F(AutoWarpFormTest, AFailedFitIsReportedAndTheDialogStaysOpen) {
  TLinearBitmap active = Flat(20, 20, 10), other = Flat(20, 20, 20);
  TAnimDef project;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
    const int k = project.AddPoint(x, y);
    project.SetPoint(k, 2, x * 800, y * 800);  // a scale of 800 is far too large
  }
  WhenModal<TAutoWarpForm>([this](TAutoWarpForm& form) {
    form.ResizeBox->setChecked(true);
    form.OKBtn->click();
    // The click returns with the dialog still open, so this step has to cancel it or the modal
    // call would not end.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(messages, std::vector<std::string>{"Invalid transformation."});
    form.CancelBtn->click();
  });
  EXPECT_FALSE(RunAutoAccommodate(active, 1, "a.png", other, project, hooks));
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(active.Width, 20);
}

}  // namespace
}  // namespace tweenix
