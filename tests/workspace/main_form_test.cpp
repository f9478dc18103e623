#include "workspace/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QFile>
#include <QTemporaryDir>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "formats/builtin_loaders.h"
#include "workspace/mdi_child.h"
#include "widgets/message_dialogs.h"

namespace tweenix {
namespace {

// A main window with message boxes answered by the test.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltinLoaders();
    answers.clear();
    asked.clear();
    SetMessageHook([this](const QString& text, TMsgDlgType) {
      asked << text;
      return answers.isEmpty() ? mrNo : answers.takeFirst();
    });
    form = std::make_unique<TMainForm>();
    form->setWindowState(Qt::WindowNoState);
    form->resize(1000, 800);
    form->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    for (TMDIChild* c : form->ImageWindows()) c->Changes = 0;
    form.reset();
    SetMessageHook(nullptr);
  }
  TMDIChild* Picture(int number, int w, int h, TPixelFormat format = pf24bit) {
    TMDIChild* c = form->CreateImageWindow(QString("pic%1").arg(number), w, h, format);
    c->ImageNumber = number;
    c->UpdateImageType();
    c->UpdateCaption();
    QApplication::processEvents();
    return c;
  }

  std::unique_ptr<TMainForm> form;
  QList<int> answers;
  QStringList asked;
};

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

TEST_F(MainFormTest, CornerPointsOnceAndInOrder) {
  Picture(1, 100, 50);
  form->AddCornerPointsItemClick();
  ASSERT_EQ(form->Project.PointCount, 4);
  const TPointPair expect[] = {{0, 0, 0, 0}, {99, 0, 99, 0}, {0, 49, 0, 49}, {99, 49, 99, 49}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(form->Project.Point(i + 1), expect[i]);
  form->AddCornerPointsItemClick();
  EXPECT_EQ(form->Project.PointCount, 4);
}

TEST_F(MainFormTest, RemoveAllPointsAnsweredNoKeepsEverything) {
  Picture(1, 100, 50);
  form->AddCornerPointsItemClick();
  form->Project.AnimType = 2;
  answers << mrNo;
  form->New1Click();
  EXPECT_EQ(form->Project.PointCount, 4);
  EXPECT_EQ(form->Project.AnimType, 2);
  answers << mrYes;
  form->New1Click();
  EXPECT_EQ(form->Project.PointCount, 0);
  EXPECT_EQ(form->Project.AnimType, 0);
  EXPECT_TRUE(form->AskCornerPoints);
}

TEST_F(MainFormTest, TriangleCheckOffersToRemoveOutsidePoints) {
  Picture(1, 5, 5);
  Picture(2, 5, 5);
  form->Project.AddPoint(0, 0);
  form->Project.AddPoint(4, 0);
  form->Project.AddPoint(10, 10);
  form->Project.AddPoint(11, 11);
  answers << mrNo;
  EXPECT_FALSE(form->TriangleCheck());
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked[0], "Point defined outside image. Remove all invalid points?");
  EXPECT_EQ(form->SelectedPoint, 3);
  EXPECT_EQ(form->Project.PointCount, 4);
  // Yes removes both outside pairs; the two left cannot make a triangle.
  answers << mrYes;
  form->TriangleCheck();
  EXPECT_EQ(form->Project.PointCount, 2);
}

TEST_F(MainFormTest, TriangleCheckEntersTriangleMode) {
  Picture(1, 50, 50);
  Picture(2, 50, 50);
  form->AddCornerPointsItemClick();
  form->Project.AddPoint(20, 25);
  EXPECT_TRUE(form->TriangleCheck());
  EXPECT_EQ(form->MouseMode, mmTriangles);
  EXPECT_GT(form->Project.TriangleCount, 0);
  EXPECT_TRUE(form->Action("TriangleModeAction")->isChecked());
  form->mmZoomBtnClick();
  EXPECT_EQ(form->MouseMode, mmZoom);
}

TEST_F(MainFormTest, UndoHistoryBelongsToActiveWindow) {
  TMDIChild* a = Picture(1, 20, 10);
  TMDIChild* b = Picture(2, 20, 10);
  form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->Frame()));
  QApplication::processEvents();
  a->Bitmap.Clear(0x0000ff);
  form->ImageMirrorItemClick();
  EXPECT_TRUE(form->Action("UndoAction")->isEnabled());
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Mirror image");
  EXPECT_EQ(a->Changes, 1);
  form->EditUndoItemClick();
  EXPECT_EQ(a->Changes, 0);
  EXPECT_EQ(form->Action("RedoAction")->text(), "Redo Mirror image");
  form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->Frame()));
  QApplication::processEvents();
  EXPECT_FALSE(form->Action("UndoAction")->isEnabled());
  EXPECT_FALSE(form->Action("RedoAction")->isEnabled());
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo ");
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

TEST_F(MainFormTest, StatusPanelNeverBelow120) {
  form->resize(200, 300);
  QApplication::processEvents();
  EXPECT_GE(form->findChild<QLabel*>("StatusPanel0")->minimumWidth(), 120);
  form->ShowProgress(42);
  EXPECT_EQ(form->StatusPanelText(0), "42%");
  form->ShowProgress(100);
  EXPECT_EQ(form->StatusPanelText(0), "");
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

TEST_F(MainFormTest, ProjectSaveAndLoadReopensPictures) {
  QTemporaryDir dir;
  TLinearBitmap a(40, 30, pf24bit), b(40, 30, pf8bit);
  a.Clear(0x204080);
  b.Clear(0);
  *b.Palette = GrayPal;
  const QString pa = dir.filePath("first image.bmp"), pb = dir.filePath("second.bmp");
  a.SaveToFile(pa.toStdString());
  b.SaveToFile(pb.toStdString());
  ASSERT_NE(form->OpenImage(pa), nullptr);
  ASSERT_NE(form->OpenImage(pb), nullptr);
  form->Project.AddPoint(5, 6);
  form->Project.SetPoint(1, 2, 7, 8);
  form->Project.Frames = 12;
  const QString project = dir.filePath("my morph.twx");
  form->SaveProject(project);

  form->Project.InitAnimDef();
  // The command line joins split arguments into one name.
  form->HandleCommandLine(QStringList{dir.filePath("my"), "morph.twx"});
  QApplication::processEvents();
  ASSERT_EQ(form->ImageWindows().size(), 2);
  ASSERT_NE(form->WindowByNumber(1), nullptr);
  EXPECT_EQ(form->WindowByNumber(1)->FileName, pa);
  EXPECT_EQ(form->WindowByNumber(2)->ImageType, itGray);
  EXPECT_EQ(form->Project.PointCount, 1);
  EXPECT_EQ(form->Project.Point(1), (TPointPair{5, 6, 7, 8}));
  EXPECT_EQ(form->Project.Frames, 12);
  EXPECT_EQ(form->windowTitle(), "Tweenix - my morph");
  EXPECT_FALSE(form->AskCornerPoints);
}

TEST_F(MainFormTest, ThirdPictureReplacesActiveWindowKeepingItsNumber) {
  QTemporaryDir dir;
  TLinearBitmap a(10, 10, pf24bit);
  a.Clear(0xffffff);
  const QString p = dir.filePath("p.bmp");
  a.SaveToFile(p.toStdString());
  TMDIChild* one = form->OpenImage(p);
  TMDIChild* two = form->OpenImage(p);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(two->ImageNumber, 2);
  form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(one->Frame()));
  QApplication::processEvents();
  // The active window has unsaved changes and the user cancels: nothing opens.
  one->Changes = 1;
  answers << mrCancel;
  EXPECT_EQ(form->OpenImage(p), nullptr);
  EXPECT_EQ(form->ImageWindows().size(), 2);
  one->Changes = 0;
  TMDIChild* three = form->OpenImage(p);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->ImageNumber, 1);
  EXPECT_EQ(form->ImageWindows().size(), 2);
}

TEST_F(MainFormTest, UnsupportedFileClosesItsWindow) {
  QTemporaryDir dir;
  const QString p = dir.filePath("notes.xyz");
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("hello");
  f.close();
  EXPECT_EQ(form->OpenImage(p), nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(form->ImageWindows().isEmpty());
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].startsWith("Unsupported file format")) << asked[0].toStdString();
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

TEST_F(MainFormTest, PictureCommandsRecordUndoAndAskWhereTheyShould) {
  TMDIChild* grey = Picture(1, 8, 8, pf8bit);
  grey->Bitmap.FillBytes(10);
  form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(grey->Frame()));
  QApplication::processEvents();
  form->FilterInvertItemClick();
  EXPECT_EQ(grey->Bitmap.Map[0], 245);
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Invert");
  // Auto colour correction of a grey picture asks nothing.
  form->ColorCorrectionItemClick();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Auto color correction");
  // De-interlace cancelled: no entry, no change.
  const int before = grey->Changes;
  answers << 3;
  form->FilterDeInterlacItemClick();
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(grey->Changes, before);
  form->EditUndoItemClick();
  form->EditUndoItemClick();
  EXPECT_EQ(grey->Bitmap.Map[0], 10);
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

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

TEST_F(MainFormTest, DroppedTwxLoadsAsProjectAndErrorsShowOneBox) {
  QTemporaryDir dir;
  TLinearBitmap a(20, 20, pf24bit);
  a.Clear(0x00ff00);
  const QString pic = dir.filePath("a.bmp");
  a.SaveToFile(pic.toStdString());
  form->OpenImage(pic);
  form->Project.AddPoint(3, 4);
  const QString project = dir.filePath("drop.TwX");
  form->SaveProject(project);
  form->Project.InitAnimDef();
  for (TMDIChild* c : form->ImageWindows()) c->Frame()->close();
  QApplication::processEvents();

  // Errors of dropped files pass through the application's handler, as from the desktop.
  auto drop = [&](const QString& file) {
    QTimer::singleShot(0, form.get(), [&] { form->OpenDroppedFiles({file}); });
    QApplication::processEvents();
  };
  drop(project);
  EXPECT_EQ(form->Project.PointCount, 1);
  EXPECT_EQ(form->ImageWindows().size(), 1);
  EXPECT_TRUE(asked.isEmpty());

  // A damaged project: one error box, and the program goes on.
  const QString broken = dir.filePath("broken.twx");
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("TWX\x07garbage", 11);
  f.close();
  drop(broken);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].endsWith('.')) << asked[0].toStdString();
  EXPECT_TRUE(form->isVisible());
}

TEST_F(MainFormTest, CommandsWithoutTheirWindowsStayDisabled) {
  Picture(1, 10, 10);
  Picture(2, 10, 10);
  form->UpdateMenus();
  for (const char* name : {"FilePrintItem", "ActionScan", "ImageColorMapperItem"})
    EXPECT_FALSE(form->Action(name)->isEnabled()) << name;
  EXPECT_TRUE(form->Action("Switchimages1")->isEnabled());
  EXPECT_TRUE(form->Action("RunAction")->isEnabled());
  EXPECT_TRUE(form->Action("AccommodateImagesAction")->isEnabled());
}

}  // namespace
}  // namespace tweenix
