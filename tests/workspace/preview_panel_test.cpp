#include "workspace/preview_panel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSlider>
#include <QTest>
#include <cmath>

#include "foundation/texts.h"
#include "foundation/ui/bitmap_qt.h"
#include "imaging/resize.h"
#include "project/project_rules.h"
#include "project/triangulation.h"
#include "widgets/message_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/program_setup.h"

namespace tweenix {
namespace {

class PreviewPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leaving the project is answered No: nothing is saved.
    SetMessageHook([](const QString&, TMsgDlgType) { return mrNo; });
    form = std::make_unique<TMainForm>();
    form->setWindowState(Qt::WindowNoState);
    form->resize(1000, 700);
    form->show();
    for (int number : {1, 2}) {
      TMDIChild* c = form->CreateImageWindow(QString("pic%1").arg(number), width, height, pf24bit);
      c->ImageNumber = number;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          uint8_t* p = c->Bitmap.ScanLine(y) + 3 * x;
          // The two pictures get different gradients, so a shifted or wrongly blended frame shows
          // up in the comparison. The casts keep the low eight bits in the larger pictures: x =
          // 300 is stored as 44.
          p[0] = static_cast<uint8_t>(number == 1 ? x : 255 - y);
          p[1] = static_cast<uint8_t>(number == 1 ? 2 * y : x + y);
          p[2] = static_cast<uint8_t>(number * 90);
        }
      c->UpdateImageType();
    }
    AddCornerPoints(form->Project, width, height);
    form->Project.AddPoint(80, 60);
    // The corners are points 1 to 4, so the added point is number 5. It stays at (80, 60) in
    // picture 1 and moves to (60, 50) in picture 2, which gives the frames something to warp.
    form->Project.SetPoint(5, 2, 60, 50);
    form->PreviewPanel->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // With the change counters at zero the windows count as unmodified when the form is destroyed.
    // The hook goes last, so it still covers that step.
    for (TMDIChild* c : form->ImageWindows()) c->Changes = 0;
    form.reset();
    SetMessageHook(nullptr);
  }

  // Runs the event loop until the newest request is on screen.
  void WaitForPreview() {
    QElapsedTimer clock;
    clock.start();
    while (!form->PreviewPanel->UpToDate() && clock.elapsed() < 30000) QTest::qWait(2);
    ASSERT_TRUE(form->PreviewPanel->UpToDate());
  }

  // What a run of the workspace's project renders at the slider's position.
  QImage Expected() {
    // Works on a copy, so that triangulating and setting the frame count leave the form's project
    // alone.
    TAnimDef def = form->Project;
    EXPECT_EQ(Triangulate(def), 0);
    def.Frames = PreviewSteps + 1;
    TFrameRenderer r;
    r.PrepareFrames(def, form->WindowByNumber(1)->Bitmap, form->WindowByNumber(2)->Bitmap, false);
    // The slider runs against the frame number: at 20 the frame is PreviewSteps - 20, and at
    // PreviewSteps it is frame 0.
    r.CurrentFrame = PreviewSteps - form->PreviewPanel->PositionSlider->value();
    r.RenderFrame();
    return ToQImage(r.FrameBuffer());
  }

  std::unique_ptr<TMainForm> form;
  int width = 160, height = 120;
};

// Pictures large enough that a frame takes far longer than a change.
class PreviewBurstTest : public PreviewPanelTest {
 protected:
  void SetUp() override {
    // The size has to be set before the base SetUp, which creates the pictures and corner points
    // from it.
    width = 800;
    height = 600;
    PreviewPanelTest::SetUp();
    form->Project.Antialias = true;
  }
};

TEST_F(PreviewPanelTest, ShowsTheRenderersFrameAndFollowsSliderAndPictures) {
  TPreviewPanel* panel = form->PreviewPanel;
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->PositionSlider->value(), PreviewSteps / 2);
  form->PreviewChanged();
  WaitForPreview();
  EXPECT_TRUE(panel->Shown().Message.empty());
  EXPECT_EQ(panel->ShownImage(), Expected());

  panel->PositionSlider->setValue(20);
  WaitForPreview();
  EXPECT_EQ(panel->ShownImage(), Expected());

  // A picture changed in place is copied again.
  form->WindowByNumber(1)->Bitmap.ScanLine(60)[3 * 80] ^= 0xFF;
  // Writing to the scan line tells nobody about the change; Redraw is what makes the panel ask for
  // a new frame here.
  form->WindowByNumber(1)->Redraw(0);
  WaitForPreview();
  EXPECT_EQ(panel->ShownImage(), Expected());
}

TEST_F(PreviewBurstTest, BurstOfChangesEndsOnTheNewest) {
  TPreviewPanel* panel = form->PreviewPanel;
  form->PreviewChanged();
  WaitForPreview();
  const int before = panel->RenderedCount();
  for (int k = 0; k < 50; ++k) {
    form->Project.SetPoint(5, 1, 30 + 2 * k, 40 + k % 7);
    form->PreviewChanged();
    QApplication::processEvents();  // each change goes out as a request of its own
  }
  WaitForPreview();
  // Requests overtaken by newer ones are skipped, so 50 changes must cost fewer than 50 frames,
  // while the last one must still be rendered.
  EXPECT_LT(panel->RenderedCount() - before, 50);
  EXPECT_EQ(panel->ShownImage(), Expected());
  // Vertices counts from 0, so index 4 is point 5. The last change, k = 49, puts it at x = 30 + 98
  // = 128 in picture 1; it is at 60 in picture 2, and the slider in the middle gives 94.
  EXPECT_NEAR(panel->Shown().Vertices[4].first, (128 + 60) / 2.0, 1e-9);
}

TEST_F(PreviewPanelTest, PointsThatCannotBeConnectedShowTheMessageAndPoint) {
  TAnimDef& p = form->Project;
  p.AddPoint(120, 60);
  p.SetPoint(5, 2, 120, 60);
  // Points 5 and 6 lie left to right in picture 1, at x = 80 and 120, but in the opposite order in
  // picture 2, at 120 and 60. No mesh can follow both without crossing lines.
  p.SetPoint(6, 2, 60, 60);
  TAnimDef copy = p;
  const int blamed = Triangulate(copy);
  // Triangulate returns 0 on success and otherwise the number of the point it failed at, which the
  // panel has to report too.
  ASSERT_GT(blamed, 0);
  form->PreviewChanged();
  WaitForPreview();
  EXPECT_EQ(form->PreviewPanel->Shown().Message, FmtLoadStr(sCantAvoidCrossingAtPoint, blamed));
  EXPECT_EQ(form->PreviewPanel->Shown().ProblemPoint, blamed);
  EXPECT_TRUE(form->PreviewPanel->ShownImage().isNull());
  // Mending the points brings the frame back.
  p.PointCount = 5;
  form->PreviewChanged();
  WaitForPreview();
  EXPECT_TRUE(form->PreviewPanel->Shown().Message.empty());
  EXPECT_EQ(form->PreviewPanel->ShownImage(), Expected());
}

// Pictures far larger than the panel shows.
class PreviewLargeTest : public PreviewPanelTest {
 protected:
  void SetUp() override {
    width = 3000;
    height = 2000;
    PreviewPanelTest::SetUp();
  }
};

TEST_F(PreviewLargeTest, LargePicturesRenderFromReducedCopies) {
  TPreviewPanel* panel = form->PreviewPanel;
  const QSize box = panel->RenderBox();
  ASSERT_LT(box.width(), width);
  form->Project.SetPoint(5, 1, 1500, 1000);
  form->Project.SetPoint(5, 2, 1200, 800);
  form->PreviewChanged();
  WaitForPreview();
  ASSERT_TRUE(panel->Shown().Message.empty()) << panel->Shown().Message;
  const QImage shown = panel->ShownImage();
  // Reduced to the box with the pictures' aspect.
  EXPECT_EQ(shown.width(), box.width() < box.height() * 3 / 2 ? box.width() : box.height() * 3 / 2);
  EXPECT_NEAR(shown.width() * 2.0 / 3.0, shown.height(), 1);
  // It is the full frame reduced, and the mesh lies where the points went.
  TLinearBitmap full;
  AssignFromQImage(full, Expected());
  TLinearBitmap reduced;
  InterpolateResizeTo(full, reduced, shown.width(), shown.height());
  const QImage want = ToQImage(reduced);
  double off = 0;
  for (int y = 0; y < shown.height(); y += 7)
    for (int x = 0; x < shown.width(); x += 7) {
      const QRgb a = shown.pixel(x, y), b = want.pixel(x, y);
      off += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
             std::abs(qBlue(a) - qBlue(b));
    }
  const double samples = std::ceil(shown.height() / 7.0) * std::ceil(shown.width() / 7.0);
  EXPECT_LT(off / samples / 3, 6.0);
  const double scale = static_cast<double>(shown.width()) / width;
  EXPECT_NEAR(panel->Shown().Vertices[4].first, (1500 + 1200) / 2.0 * scale, 2);
  EXPECT_NEAR(panel->Shown().Vertices[4].second, (1000 + 800) / 2.0 * scale, 2);
}

TEST_F(PreviewLargeTest, PointsAreCheckedWhereTheyWerePlaced) {
  TAnimDef& p = form->Project;
  // Two pairs a pixel apart: one pixel of the reduced copies, yet a good mesh at full size.
  p.AddPoint(1501, 1001);
  p.SetPoint(5, 1, 1500, 1000);
  p.SetPoint(5, 2, 1500, 1000);
  p.SetPoint(6, 2, 1501, 1001);
  TAnimDef copy = p;
  ASSERT_EQ(Triangulate(copy), 0);
  form->PreviewChanged();
  WaitForPreview();
  EXPECT_TRUE(form->PreviewPanel->Shown().Message.empty()) << form->PreviewPanel->Shown().Message;
  EXPECT_FALSE(form->PreviewPanel->ShownImage().isNull());
  // A mesh that cannot be built at full size is named as before, with its point.
  p.PointCount = 5;
  p.SetPoint(5, 2, 2250, 1000);
  p.AddPoint(2250, 1000);
  p.SetPoint(6, 2, 1125, 1000);
  copy = p;
  const int blamed = Triangulate(copy);
  ASSERT_GT(blamed, 0);
  form->PreviewChanged();
  WaitForPreview();
  EXPECT_EQ(form->PreviewPanel->Shown().Message, FmtLoadStr(sCantAvoidCrossingAtPoint, blamed));
  EXPECT_EQ(form->PreviewPanel->Shown().ProblemPoint, blamed);
}

TEST_F(PreviewPanelTest, VisibilitySliderAndMeshAreKept) {
  form->PreviewPanel->PositionSlider->setValue(73);
  form->PreviewPanel->MeshBox->setChecked(true);
  for (TMDIChild* c : form->ImageWindows()) c->Changes = 0;
  form->close();
  // The default passed is the opposite of the expected value, so a setting that was not written
  // fails the test.
  EXPECT_TRUE(tweenix::Setup->ReadBool("PreviewVisible", false));
  EXPECT_EQ(tweenix::Setup->ReadInteger("PreviewSlider", 0), 73);
  form.reset();

  form = std::make_unique<TMainForm>();
  form->show();
  QApplication::processEvents();
  EXPECT_TRUE(form->PreviewPanel->isVisible());
  EXPECT_TRUE(form->Action("PreviewItem")->isChecked());
  EXPECT_EQ(form->PreviewPanel->PositionSlider->value(), 73);
  EXPECT_TRUE(form->PreviewPanel->MeshBox->isChecked());
  // Hidden by the menu, it stays hidden next time.
  form->Action("PreviewItem")->trigger();
  form->close();
  EXPECT_FALSE(tweenix::Setup->ReadBool("PreviewVisible", true));
  // The settings outlive this form, and another test expects the slider to start in the middle, so
  // position and mesh are put back. Visibility needs no reset, since SetUp shows the panel itself.
  tweenix::Setup->WriteInteger("PreviewSlider", PreviewSteps / 2);
  tweenix::Setup->WriteBool("PreviewMesh", false);
}

}  // namespace
}  // namespace tweenix
