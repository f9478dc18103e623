#include "workspace/mdi_child.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <cstring>
#include <memory>
#include <random>

#include "animation/ui/anim_form.h"
#include "animation/ui/avi_setup_form.h"
#include "devices/ui/print_form.h"
#include "formats/builtin_loaders.h"
#include "foundation/program_version.h"
#include "foundation/texts.h"
#include "imaging/ui/accommodate_form.h"
#include "imaging/ui/auto_warp_form.h"
#include "imaging/ui/resize_form.h"
#include "modal_driver.h"
#include "project/project_file.h"
#include "widgets/message_dialogs.h"
#include "widgets/value_edits.h"
#include "workspace/format_associate.h"
#include "workspace/main_form.h"
#include "workspace/preview_panel.h"
#include "workspace_fixture.h"

namespace tweenix {
namespace {

TEST_F(MainFormTest, ZoomStepsAndEnds) {
  TMDIChild* c = Picture(1, 64, 48);
  struct Case {
    int from, direction, to;
  } cases[] = {{-2, 1, 1}, {1, -1, -2}, {16, 1, 16}, {-16, -1, -16}, {3, -1, 2}, {1, 1, 2}};
  for (const auto& k : cases) {
    c->SetZoom(k.from);
    c->ZoomStep(k.direction);
    EXPECT_EQ(c->Zoom, k.to) << k.from << " step " << k.direction;
  }
  c->SetZoom(0);
  EXPECT_EQ(c->Zoom, 1);
  c->SetZoom(-1);
  EXPECT_EQ(c->Zoom, 1);
  c->SetZoom(40);
  EXPECT_EQ(c->Zoom, 16);
  c->SetZoom(-3);
  EXPECT_EQ(c->DisplayRight, 64 / 3 - 1);
  EXPECT_TRUE(c->windowTitle().contains(" [1:3] "));
}

TEST_F(MainFormTest, HitRadiusAndPointClicks) {
  TMDIChild* c = Picture(1, 200, 200);
  c->SetZoom(6);
  EXPECT_EQ(c->HitRadius(), 0);
  c->SetZoom(-4);
  EXPECT_EQ(c->HitRadius(), 20);
  c->SetZoom(1);
  form->SetMouseMode(mmPoint);
  c->horizontalScrollBar()->setValue(0);
  c->verticalScrollBar()->setValue(0);
  QTest::mouseClick(c->viewport(), Qt::LeftButton, {}, QPoint(10, 20));
  ASSERT_EQ(form->Project.PointCount, 1);
  EXPECT_EQ(form->Project.Point(1).X1, 10);
  EXPECT_EQ(form->Project.Point(1).Y2, 20);
  EXPECT_EQ(form->SelectedPoint, 1);
  // Within 5 pixels: the same pair is selected, nothing added.
  QTest::mouseClick(c->viewport(), Qt::LeftButton, {}, QPoint(14, 16));
  EXPECT_EQ(form->Project.PointCount, 1);
  // Outside the picture: nothing.
  c->resize(400, 400);
  QTest::mouseClick(c->viewport(), Qt::LeftButton, {}, QPoint(300, 300));
  EXPECT_EQ(form->Project.PointCount, 1);
}

TEST_F(MainFormTest, PointLimitShowsWarning) {
  TMDIChild* c = Picture(1, 100, 100);
  form->SetMouseMode(mmPoint);
  while (form->Project.AddPoint(50, 50) != 0) {
  }
  QTest::mouseClick(c->viewport(), Qt::LeftButton, {}, QPoint(5, 90));
  EXPECT_EQ(form->Project.PointCount, 800);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], "Point limit exceeded (800)");
}

TEST_F(MainFormTest, FitWindowReducesLargePictures) {
  TMDIChild* c = Picture(1, 2000, 1000);
  form->WorkspaceWidth = 1000;
  form->WorkspaceHeight = 700;
  c->FitWindow();
  EXPECT_EQ(c->Zoom, -3);
  TMDIChild* small = Picture(2, 100, 80);
  small->FitWindow();
  EXPECT_EQ(small->Zoom, 1);
}

TEST_F(MainFormTest, ImageTypesAndColorMenus) {
  TMDIChild* grey = Picture(1, 8, 8, pf8bit);
  EXPECT_EQ(grey->ImageType, itGray);
  EXPECT_TRUE(grey->windowTitle().startsWith("(1) pic1 [1:1] Grayscale"));
  form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(grey->Frame()));
  QApplication::processEvents();
  EXPECT_FALSE(form->Action("ImageGrayscale")->isEnabled());
  EXPECT_TRUE(form->Action("Image24bit")->isEnabled());
  form->Image24bitClick();
  EXPECT_EQ(grey->Bitmap.PixelFormat, pf24bit);
  EXPECT_EQ(grey->ImageType, itColor);
  EXPECT_TRUE(form->Action("ImageGrayscale")->isEnabled());
  EXPECT_FALSE(form->Action("Image24bit")->isEnabled());
}

TEST_F(MainFormTest, CloseAsksToSaveChangedPictures) {
  TMDIChild* c = Picture(1, 8, 8);
  c->Changes = 2;
  answers << mrCancel;
  EXPECT_FALSE(c->Frame()->close());
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], "pic1 not saved. Save now?");
  answers << mrNo;
  EXPECT_TRUE(c->Frame()->close());
}

TEST_F(MainFormTest, DragMovesOnePairAndShiftDragMovesAll) {
  TMDIChild* one = Picture(1, 200, 150);
  TMDIChild* two = Picture(2, 200, 150);
  form->Project.AddPoint(10, 10);
  form->Project.AddPoint(50, 60);
  form->SetMouseMode(mmPoint);
  one->SetZoom(1);
  QWidget* vp = one->viewport();
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(50, 60));
  EXPECT_EQ(form->SelectedPoint, 2);
  QMouseEvent move(QEvent::MouseMove, QPointF(70, 65), vp->mapToGlobal(QPointF(70, 65)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(70, 65));
  EXPECT_EQ(form->Project.Point(2), (TPointPair{70, 65, 50, 60}));
  EXPECT_EQ(form->Project.Point(1), (TPointPair{10, 10, 10, 10}));
  // Shift-drag the selected pair 5 right: every image-1 point moves, image 2 stays.
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(70, 65));
  QMouseEvent shift_move(QEvent::MouseMove, QPointF(75, 65), vp->mapToGlobal(QPointF(75, 65)),
                         Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(vp, &shift_move);
  EXPECT_EQ(form->Project.Point(1), (TPointPair{15, 10, 10, 10}));
  EXPECT_EQ(form->Project.Point(2), (TPointPair{75, 65, 50, 60}));
  // A drag beyond the picture clamps to its last pixel.
  QMouseEvent far(QEvent::MouseMove, QPointF(500, 500), vp->mapToGlobal(QPointF(500, 500)),
                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  one->resize(600, 600);
  QApplication::sendEvent(vp, &far);
  EXPECT_EQ(form->Project.Point(2).X1, 199);
  EXPECT_EQ(form->Project.Point(2).Y1, 149);
  (void)two;
  // Delete removes the selected pair; the last pair takes its place.
  form->Deletepoint1Click();
  EXPECT_EQ(form->Project.PointCount, 1);
  EXPECT_EQ(form->SelectedPoint, 0);
}

TEST_F(MainFormTest, ZoomInKeepsTheClickedPointInView) {
  TMDIChild* c = Picture(1, 400, 300);
  c->Frame()->resize(300, 250);
  QApplication::processEvents();
  c->SetZoom(1);
  QTest::mouseClick(c->viewport(), Qt::LeftButton, {}, QPoint(150, 120));  // zoom mode
  EXPECT_EQ(c->Zoom, 2);
  // The clicked picture point (150, 120) now sits near the middle of the window.
  const QPoint screen = c->PictureToScreen(150, 120);
  const QSize vp = c->viewport()->size();
  EXPECT_NEAR(screen.x(), vp.width() / 2, 3);
  EXPECT_NEAR(screen.y(), vp.height() / 2, 3);
  QTest::mouseClick(c->viewport(), Qt::RightButton, {}, screen);
  EXPECT_EQ(c->Zoom, 1);
}

TEST_F(WorkspaceTest, ShiftDragMovesTheSetByTheMouseMovementUnclamped) {
  OpenTwoPictures();
  form->Project.AddPoint(10, 10);
  form->Project.AddPoint(50, 60);
  // The press lands 3 right and 2 below pair 2, within its hit radius.
  Drag(one, {53, 62}, {58, 62}, Qt::ShiftModifier);
  EXPECT_EQ(form->SelectedPoint, 2);
  EXPECT_EQ(form->Project.Point(1), (TPointPair{15, 10, 10, 10}));
  EXPECT_EQ(form->Project.Point(2), (TPointPair{55, 60, 50, 60}));
  // Past the picture's edge the set still moves by the whole offset.
  Drag(one, {55, 60}, {25, 60}, Qt::ShiftModifier);
  EXPECT_EQ(form->Project.Point(1), (TPointPair{-15, 10, 10, 10}));
  EXPECT_EQ(form->Project.Point(2), (TPointPair{25, 60, 50, 60}));
}

TEST_F(WorkspaceTest, ShiftDragOffTheMarkersMovesThemAllAndAddsNothing) {
  OpenTwoPictures();
  form->Project.AddPoint(10, 10);
  form->Project.AddPoint(50, 60);
  Drag(one, {80, 20}, {85, 25}, Qt::ShiftModifier);
  ASSERT_EQ(form->Project.PointCount, 2);
  EXPECT_EQ(form->Project.Point(1), (TPointPair{15, 15, 10, 10}));
  EXPECT_EQ(form->Project.Point(2), (TPointPair{55, 65, 50, 60}));
  // One undo step takes it back.
  Trigger("UndoAction");
  EXPECT_EQ(form->Project.Point(1), (TPointPair{10, 10, 10, 10}));
  EXPECT_EQ(form->Project.Point(2), (TPointPair{50, 60, 50, 60}));
  EXPECT_FALSE(form->Action("UndoAction")->isEnabled());
}

TEST_F(WorkspaceTest, PicturesThatFitOpenWithoutScrollBars) {
  struct Case {
    int w, h;
  } cases[] = {{400, 300}, {300, 400}, {120, 90}, {450, 600}};
  for (const Case& k : cases) {
    SCOPED_TRACE(QString("%1 x %2").arg(k.w).arg(k.h).toStdString());
    for (TMDIChild* c : form->ImageWindows()) c->Frame()->close();
    QApplication::processEvents();
    one = form->OpenImage(WritePicture("a.bmp", k.w, k.h, 0x804020));
    two = form->OpenImage(WritePicture("b.bmp", k.w, k.h, 0x204080));
    ASSERT_TRUE(one && two);
    QApplication::processEvents();
    // Also after the window was too small for a while, as while it is laid out.
    for (TMDIChild* c : {one, two}) {
      SCOPED_TRACE(c->ImageNumber);
      EXPECT_EQ(c->Zoom, 1);
      c->Frame()->resize(c->FrameExtra() + QSize(k.w / 2, k.h / 2));
      QApplication::processEvents();
      ASSERT_TRUE(c->horizontalScrollBar()->isVisible());
      c->Frame()->resize(c->FittedFrameSize());
      QApplication::processEvents();
      EXPECT_FALSE(c->horizontalScrollBar()->isVisible());
      EXPECT_FALSE(c->verticalScrollBar()->isVisible());
      EXPECT_GE(c->viewport()->width(), k.w);
      EXPECT_GE(c->viewport()->height(), k.h);
    }
  }
}

TEST_F(WorkspaceTest, ClosingOrReplacingAPictureDropsTheSuggestions) {
  OpenTwoPictures();
  form->Suggestions = {{10, 10, 12, 11, 0.9}, {40, 30, 41, 33, 0.8}};
  form->UpdateSuggestionActions();
  // Cancel at the picture's question keeps the window and its suggestions.
  two->Changes = 1;
  answers = {mrCancel};
  two->Frame()->close();
  QApplication::processEvents();
  ASSERT_EQ(form->ImageWindows().size(), 2);
  EXPECT_EQ(form->Suggestions.size(), 2u);
  two->Changes = 0;
  // Another picture opened in place of picture 2 gets no ghosts found in the one before.
  Activate(two);
  TMDIChild* three = form->OpenImage(WritePicture("three.bmp", 150, 120, 0x408020));
  ASSERT_NE(three, nullptr);
  ASSERT_EQ(form->ImageWindows().size(), 2);
  EXPECT_EQ(form->WindowByNumber(2), three);
  EXPECT_TRUE(form->Suggestions.empty());
  EXPECT_FALSE(form->Action("AcceptSuggestionsItem")->isEnabled());
  // Nor does a picture closed on its own leave them behind.
  form->Suggestions = {{10, 10, 12, 11, 0.9}};
  form->UpdateSuggestionActions();
  three->Frame()->close();
  QApplication::processEvents();
  EXPECT_TRUE(form->Suggestions.empty());
  EXPECT_FALSE(form->Action("DiscardSuggestionsItem")->isEnabled());
}

}  // namespace
}  // namespace tweenix
