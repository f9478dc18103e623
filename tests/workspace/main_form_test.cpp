#include "workspace/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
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
#include "foundation/texts.h"
#include "imaging/ui/auto_warp_form.h"
#include "modal_driver.h"
#include "widgets/message_dialogs.h"
#include "workspace/format_associate.h"
#include "workspace/mdi_child.h"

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
  // Two 16 x 16 pictures with the corner points and one in the middle, Frames frames.
  void SmallMorph(int Frames) {
    Picture(1, 16, 16);
    Picture(2, 16, 16);
    form->AddCornerPointsItemClick();
    form->Project.AddPoint(8, 8);
    form->Project.Frames = Frames;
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
  // The changed project is not saved; then the points are kept, or removed.
  answers << mrNo << mrNo;
  form->New1Click();
  EXPECT_EQ(form->Project.PointCount, 4);
  EXPECT_EQ(form->Project.AnimType, 2);
  answers << mrNo << mrYes;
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
  EXPECT_EQ(form->windowHandle()->title(), "Tweenix - my morph");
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
  EXPECT_TRUE(asked[0].startsWith(p + ": Unsupported file format")) << asked[0].toStdString();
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

bool SamePicture(const TLinearBitmap& a, const TLinearBitmap& b) {
  return a.Width == b.Width && a.Height == b.Height && a.PixelFormat == b.PixelFormat &&
         a.Size == b.Size &&
         std::memcmp(a.Map.get(), b.Map.get(), static_cast<size_t>(a.Size)) == 0;
}

// Auto accommodate changes both pictures (the moved one and, by the common crop, the other)
// and the points: Undo takes all of it back at once and Redo brings all of it again.
// Neither half is undone while the other picture has later commands on top of its half.
TEST_F(MainFormTest, AutoAccommodateUndoesBothPicturesAndThePointsTogether) {
  TMDIChild* one = Picture(1, 40, 30);
  TMDIChild* two = Picture(2, 40, 30);
  for (int k = 0; k < one->Bitmap.Size; ++k) one->Bitmap.Map[k] = static_cast<uint8_t>(k * 7);
  for (int k = 0; k < two->Bitmap.Size; ++k) two->Bitmap.Map[k] = static_cast<uint8_t>(k * 13);
  for (auto [x, y] : {std::pair{5, 5}, {30, 6}, {8, 20}, {28, 22}}) {
    // The last pair is placed as a point edit that Undo can take back.
    if (x == 28) form->RecordPointUndo(sUndoAddPoint);
    const int i = form->Project.AddPoint(x, y);
    form->Project.SetPoint(i, 2, x + 5, y + 3);
  }
  auto activate = [&](TMDIChild* c) {
    form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(c->Frame()));
    QApplication::processEvents();
  };
  activate(one);
  struct State {
    TLinearBitmap a, b;
    std::vector<TPointPair> points;
  };
  auto state = [&] {
    State s;
    one->Bitmap.AssignTo(s.a);
    two->Bitmap.AssignTo(s.b);
    s.points.assign(form->Project.Points.begin(),
                    form->Project.Points.begin() + form->Project.PointCount);
    return s;
  };
  auto expect_state = [&](const State& s, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(SamePicture(one->Bitmap, s.a));
    EXPECT_TRUE(SamePicture(two->Bitmap, s.b));
    EXPECT_EQ(std::vector<TPointPair>(form->Project.Points.begin(),
                                      form->Project.Points.begin() + form->Project.PointCount),
              s.points);
  };
  const State before = state();

  WhenModal<TAutoWarpForm>([](TAutoWarpForm& d) {
    d.ResizeBox->setChecked(false);
    d.RotateBox->setChecked(false);
    d.CropBox->setChecked(true);
    d.OKBtn->click();
  });
  form->AutoAccommodateActionExecute();
  const State fitted = state();
  ASSERT_EQ(one->Bitmap.Width, 35);  // both cropped to the area they share
  ASSERT_EQ(two->Bitmap.Width, 35);
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Auto accommodate");

  form->EditUndoItemClick();
  expect_state(before, "undone");
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Add point");
  form->EditRedoItemClick();
  expect_state(fitted, "redone");

  // The other picture is changed afterwards: from the first picture's window neither the
  // fit can be undone alone nor the point edit behind it; once that change is undone,
  // the fit can be, from either window.
  activate(two);
  form->FilterInvertItemClick();
  activate(one);
  EXPECT_FALSE(form->Action("UndoAction")->isEnabled());
  form->EditUndoItemClick();
  EXPECT_TRUE(SamePicture(one->Bitmap, fitted.a));
  activate(two);
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Invert");
  form->EditUndoItemClick();
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Auto accommodate");
  form->EditUndoItemClick();
  expect_state(before, "undone from the other window");

  // Cancelled: nothing changes and nothing is left to undo in either history.
  WhenModal<TAutoWarpForm>([](TAutoWarpForm& d) { d.CancelBtn->click(); });
  form->AutoAccommodateActionExecute();
  expect_state(before, "cancelled");
  EXPECT_EQ(one->History.UndoCount + two->History.UndoCount, 0);
  // The point edit from before the fit is next.
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Add point");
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
  EXPECT_TRUE(form->Action("ImageColorMapperItem")->isEnabled());
  EXPECT_TRUE(form->Action("Switchimages1")->isEnabled());
  EXPECT_TRUE(form->Action("RunAction")->isEnabled());
  EXPECT_TRUE(form->Action("AccommodateImagesAction")->isEnabled());
}

TEST_F(MainFormTest, PrintShowsThePrintWindowForTheActivePicture) {
  form->UpdateMenus();
  EXPECT_FALSE(form->Action("FilePrintItem")->isEnabled());
  Picture(1, 30, 20);
  form->UpdateMenus();
  ASSERT_TRUE(form->Action("FilePrintItem")->isEnabled());
  int width = 0, height = 0;
  QString title;
  WhenModal<TPrintForm>([&](TPrintForm& print) {
    width = print.Layout.PrintWidth;
    height = print.Layout.PrintHeight;
    title = print.windowTitle();
    print.reject();
  });
  form->Action("FilePrintItem")->trigger();
  EXPECT_EQ(width, 30);
  EXPECT_EQ(height, 20);
  EXPECT_EQ(title, "Print");
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

// Writes Bytes to a file in Dir and returns its path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

QByteArray FileStart(const QString& path, int n) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

QString SavedPicture(const QTemporaryDir& dir, const QString& name, int w, int h) {
  TLinearBitmap picture(w, h, pf24bit);
  for (int i = 0; i < picture.Size; ++i) picture.Map[i] = static_cast<uint8_t>(i * 13 % 256);
  const QString path = dir.filePath(name);
  picture.SaveToFile(path.toStdString());
  return path;
}

TEST_F(MainFormTest, CommandLineTakesEachArgumentAsItsOwnFile) {
  QTemporaryDir dir;
  const QString a = SavedPicture(dir, "a.png", 20, 10), b = SavedPicture(dir, "b.bmp", 30, 10);
  const QString blanks = SavedPicture(dir, "my pic.png", 25, 10);
  QDir(dir.path()).mkdir("folder");
  const QString folder = dir.filePath("folder"), missing = dir.filePath("missing.png");
  struct Case {
    QStringList args;
    QStringList opened;  // file names of image 1 and 2
    QStringList named;   // what each message names, in order
  } cases[] = {
      {{a, b}, {a, b}, {}},
      {{a}, {a}, {}},
      {{folder}, {}, {folder}},
      {{missing, a}, {a}, {missing}},
      {{folder, missing}, {}, {folder, missing}},
      // Unquoted name with a blank: only the joined name exists.
      {{dir.filePath("my"), "pic.png"}, {blanks}, {}},
      {{"*"}, {}, {}},
  };
  for (const Case& c : cases) {
    for (TMDIChild* w : form->ImageWindows()) w->Frame()->close();
    QApplication::processEvents();
    asked.clear();
    form->AskCornerPoints = false;
    // The installer's first run offers the association dialog with the project type
    // ticked and the picture types not.
    bool offered = false;
    if (c.args == QStringList{"*"}) {
      WhenModal<TFormatAssociateForm>([&](TFormatAssociateForm& d) {
        offered = d.Boxes.size() > 1 && std::all_of(d.Boxes.begin(), d.Boxes.end(), [](auto* b) {
                    return b->isChecked() == (CaptionExt(b->text()) == ".twx");
                  });
        d.reject();
      });
    }
    form->HandleCommandLine(c.args);
    QApplication::processEvents();
    const QString label = c.args.join('|');
    EXPECT_EQ(offered, c.args == QStringList{"*"}) << label.toStdString();
    ASSERT_EQ(form->ImageWindows().size(), c.opened.size()) << label.toStdString();
    for (int i = 0; i < c.opened.size(); ++i) {
      ASSERT_NE(form->WindowByNumber(i + 1), nullptr) << label.toStdString();
      EXPECT_EQ(form->WindowByNumber(i + 1)->FileName, c.opened[i]) << label.toStdString();
    }
    ASSERT_EQ(asked.size(), c.named.size()) << label.toStdString();
    for (int i = 0; i < c.named.size(); ++i)
      EXPECT_TRUE(asked[i].contains(c.named[i])) << asked[i].toStdString();
    // No project was opened, so the first run offers corner points.
    EXPECT_TRUE(form->AskCornerPoints) << label.toStdString();
  }
}

// The X11 bridge's view of a picture another program copied: its encoded bytes under
// their type, and Qt's image type decoded from them on request.
class TForeignPicture : public QMimeData {
 public:
  TForeignPicture(QByteArray bytes, QStringList formats)
      : bytes_(std::move(bytes)), formats_(std::move(formats)) {}
  QStringList formats() const override { return formats_; }
  bool hasFormat(const QString& format) const override { return formats_.contains(format); }

 protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override {
    if (!formats_.contains(format)) return {};
    if (format == "application/x-qt-image" && type.id() == QMetaType::QImage)
      return QImage::fromData(bytes_);
    return bytes_;
  }

 private:
  QByteArray bytes_;
  QStringList formats_;
};

TEST_F(MainFormTest, PastesALargePictureAnotherProgramCopied) {
  // A truecolour photo-like PNG of over 300 KB, as a browser or viewer offers it.
  TLinearBitmap photo(400, 300, pf24bit);
  std::mt19937 noise(7);
  for (int i = 0; i < photo.Size; ++i) photo.Map[i] = static_cast<uint8_t>(noise() >> 24);
  QTemporaryDir dir;
  const QString path = dir.filePath("photo.png");
  photo.SaveToFile(path.toStdString());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray png = f.readAll();
  ASSERT_GT(png.size(), 300 * 1024);
  for (const QStringList& formats :
       {QStringList{"image/png", "application/x-qt-image"}, QStringList{"image/png"}}) {
    for (TMDIChild* w : form->ImageWindows()) w->Frame()->close();
    QApplication::processEvents();
    Picture(1, 10, 10);
    TMDIChild* two = Picture(2, 10, 10);
    two->Changes = 1;
    form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(two->Frame()));
    QApplication::processEvents();
    QGuiApplication::clipboard()->setMimeData(new TForeignPicture(png, formats));
    asked.clear();
    answers << mrNo;  // do not save the picture the paste replaces
    form->Paste1Click();
    QApplication::processEvents();
    const std::string label = formats.join(',').toStdString();
    TMDIChild* pasted = form->WindowByNumber(2);
    ASSERT_NE(pasted, nullptr) << label;
    ASSERT_EQ(form->ImageWindows().size(), 2) << label;
    EXPECT_EQ(pasted->Bitmap.Width, 400) << label;
    EXPECT_EQ(pasted->Bitmap.Height, 300) << label;
    ASSERT_EQ(pasted->Bitmap.PixelFormat, pf24bit) << label;
    EXPECT_EQ(
        std::memcmp(pasted->Bitmap.Map.get(), photo.Map.get(), static_cast<size_t>(photo.Size)), 0)
        << label;
    EXPECT_EQ(pasted->Changes, 1);
    EXPECT_EQ(pasted->FileName, QDir(form->ImagePath).filePath("Image2"));
    ASSERT_EQ(asked.size(), 1) << label;  // only the save question
  }
  // The user keeps the picture that was to make room: nothing is pasted, no third window.
  TMDIChild* kept = form->WindowByNumber(2);
  kept->Changes = 1;
  asked.clear();
  answers << mrCancel;
  form->Paste1Click();
  QApplication::processEvents();
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(form->ImageWindows().size(), 2);
  EXPECT_EQ(form->WindowByNumber(2), kept);
  kept->Changes = 0;
}

TEST_F(MainFormTest, PasteWithoutAUsablePictureSaysSoAndClosesNothing) {
  TMDIChild* one = Picture(1, 10, 10);
  TMDIChild* two = Picture(2, 10, 10);
  one->Changes = two->Changes = 1;
  auto* text = new QMimeData;
  text->setText("no picture here");
  QMimeData* broken =
      new TForeignPicture("\x89PNG but not really", {"image/png", "application/x-qt-image"});
  for (QMimeData* content : {text, broken}) {
    QGuiApplication::clipboard()->setMimeData(content);
    asked.clear();
    answers << mrCancel;  // keeps the picture if a close were tried
    form->Paste1Click();
    QApplication::processEvents();
    EXPECT_EQ(form->ImageWindows().size(), 2);
    EXPECT_EQ(form->WindowByNumber(1), one);
    EXPECT_EQ(form->WindowByNumber(2), two);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "The clipboard holds no picture to paste.");
    answers.clear();
  }
}

TEST_F(MainFormTest, OpenMessagesNameTheFile) {
  QTemporaryDir dir;
  QList<TMsgDlgType> kinds;
  SetMessageHook([&](const QString& text, TMsgDlgType kind) {
    asked << text;
    kinds << kind;
    return mrOk;
  });
  // A text file named .png: the error names it and no window stays.
  const QString notes = WriteFile(dir, "notes.png", "just some text\n");
  EXPECT_EQ(form->OpenImage(notes), nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(form->ImageWindows().isEmpty());
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].startsWith("Cannot read \"" + notes + "\" as PNG: Invalid PNG header"))
      << asked[0].toStdString();

  // A JPEG cut short: the picture opens with what could be read, and a warning says the
  // file is damaged.
  TLinearBitmap smooth(160, 120, pf24bit);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      uint8_t* p = smooth.PixelPtr(x, y);
      p[0] = static_cast<uint8_t>(x * y), p[1] = static_cast<uint8_t>(2 * y), p[2] = 90;
    }
  const QString cut = dir.filePath("cut.jpg");
  smooth.SaveToFile(cut.toStdString());
  QFile jpeg(cut);
  ASSERT_TRUE(jpeg.open(QIODevice::ReadWrite));
  ASSERT_GT(jpeg.size(), 4000);
  jpeg.resize(jpeg.size() * 2 / 3);
  jpeg.close();
  asked.clear();
  kinds.clear();
  TMDIChild* shown = form->OpenImage(cut);
  ASSERT_NE(shown, nullptr) << asked.join("|").toStdString();
  EXPECT_EQ(shown->Bitmap.Width, 160);
  EXPECT_EQ(shown->Bitmap.Height, 120);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(kinds[0], mtWarning);
  EXPECT_TRUE(asked[0].startsWith(cut + ": JPEG: the file ends before")) << asked[0].toStdString();

  // A project whose first picture is gone: the message names where it was expected, not
  // the fallback beside the project.
  QDir(dir.path()).mkdir("pictures");
  const QString gone = SavedPicture(dir, "pictures/face.bmp", 20, 20);
  const QString kept = SavedPicture(dir, "other.bmp", 20, 20);
  ASSERT_NE(form->OpenImage(gone), nullptr);  // image 2 (the cut JPEG is image 1)
  form->WindowByNumber(1)->Frame()->close();
  QApplication::processEvents();
  ASSERT_NE(form->OpenImage(kept), nullptr);  // image 1
  form->Switchimages1Click();                 // face.bmp is now image 1
  ASSERT_EQ(form->WindowByNumber(1)->FileName, gone);
  const QString project = dir.filePath("morph.twx");
  form->SaveProject(project);
  QFile::remove(gone);
  asked.clear();
  form->LoadProject(project);
  QApplication::processEvents();
  ASSERT_EQ(asked.size(), 1) << form->ImageWindows().size();
  EXPECT_TRUE(asked[0].contains(gone)) << asked[0].toStdString();
  EXPECT_FALSE(asked[0].contains(dir.filePath("face.bmp"))) << asked[0].toStdString();

  // A damaged project file: the error names it.
  const QString broken = WriteFile(dir, "broken.twx", QByteArray("TWX\x07garbage", 11));
  asked.clear();
  try {
    form->LoadProject(broken);
  } catch (const std::exception& e) {
    HandleException(e);
  }
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains(broken)) << asked[0].toStdString();
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

// Answers every video setup dialog with OK while it lives, noting for each whether it
// was shown for an animated GIF.
class TSetupAnswers {
 public:
  TSetupAnswers() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* d = qobject_cast<TAVISetupForm*>(QApplication::activeModalWidget())) {
        gif << d->GifLabel->isVisible();
        d->OkButton->click();
      }
    });
    timer_.start();
  }
  QList<bool> gif;

 private:
  QTimer timer_;
};

// Answers the next save dialog as a user does: picks the first type entry that lists
// Pattern with the keyboard, types the name and saves.
void AnswerSaveDialog(const QString& pattern, const QString& name) {
  WhenModal<QFileDialog>([pattern, name](QFileDialog& dialog) {
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    QTest::keyClick(types, Qt::Key_Home);
    while (!types->currentText().contains(pattern) && types->currentIndex() + 1 < types->count())
      QTest::keyClick(types, Qt::Key_Down);
    auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
    // Typed at once: letter by letter the name completer's popup would take the keys.
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
  });
}

// The notice after an export says whether it went to the end; an export stopped before its
// first numbered picture says nothing was saved by saying nothing.
TEST_F(MainFormTest, SaveAsVideoSaysHowFarAStoppedExportGot) {
  SmallMorph(40);
  QTemporaryDir dir;
  TSetupAnswers setup;
  // Closes the export window (as Escape does) once it has shown Shown frames.
  auto stop_after = [](size_t shown) {
    WhenModal<TAnimForm>([shown](TAnimForm& anim) {
      if (shown == 0) return anim.RequestClose();
      auto* poll = new QTimer(&anim);
      QObject::connect(poll, &QTimer::timeout, &anim, [&anim, poll, shown] {
        if (anim.ShownFrames().size() < shown) return;
        poll->stop();
        anim.RequestClose();
      });
      poll->start(1);
    });
  };

  AnswerSaveDialog("*.avi", dir.filePath("whole.avi"));
  form->SaveFrames1Click();
  EXPECT_EQ(form->StatusPanelText(0), "Saved whole.avi");

  stop_after(3);
  AnswerSaveDialog("*.avi", dir.filePath("part.avi"));
  form->SaveFrames1Click();
  const QRegularExpression stopped("^Saved part\\.avi, stopped after (\\d+) of 40 frames$");
  const QRegularExpressionMatch m = stopped.match(form->StatusPanelText(0));
  ASSERT_TRUE(m.hasMatch()) << form->StatusPanelText(0).toStdString();
  EXPECT_GE(m.captured(1).toInt(), 3);
  EXPECT_LT(m.captured(1).toInt(), 40);
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("part.avi")));

  form->ShowStatus(QString());
  stop_after(0);
  AnswerSaveDialog("*.avi", dir.filePath("frame.bmp"));
  form->SaveFrames1Click();
  EXPECT_EQ(form->StatusPanelText(0), "");
  EXPECT_EQ(QDir(dir.path()).entryList({"frame*"}, QDir::Files), QStringList());
}

TEST_F(MainFormTest, SaveAsVideoWritesWhatTheNameSays) {
  SmallMorph(3);
  struct Case {
    QString pattern, typed;
    QStringList written;  // files made, each checked by the bytes at At
    int at;
    QByteArray magic;
    QList<bool> setup;  // video setup shown, in GIF mode or not
    QString refused;    // the message names this
  } cases[] = {
      {"*.avi", "anim.gif", {"anim.gif"}, 0, "GIF8", {true}, {}},
      {"*.gif", "loop", {"loop.gif"}, 0, "GIF8", {true}, {}},
      // The video entry adds the most widely played container's extension (the last
      // export was a GIF, so no remembered video format applies).
      {"*.avi", "clip", {"clip.mp4"}, 4, "ftyp", {false}, {}},
      {"*.avi", "clip.avi", {"clip.avi"}, 8, "AVI ", {false}, {}},
      {"*.avi", "frame.png", {"frame0.png", "frame1.png", "frame2.png"}, 0, "\x89PNG", {}, {}},
      {"*.png", "shot.xyz", {}, 0, {}, {}, "shot.xyz"},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const std::string label = (c.pattern + " " + c.typed).toStdString();
    TSetupAnswers setup;
    asked.clear();
    AnswerSaveDialog(c.pattern, dir.filePath(c.typed));
    form->SaveFrames1Click();
    QApplication::processEvents();
    EXPECT_EQ(setup.gif, c.setup) << label;
    const QStringList made = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(made, c.written) << label << " made " << made.join(' ').toStdString();
    for (const QString& f : c.written)
      EXPECT_EQ(FileStart(dir.filePath(f), c.at + c.magic.size()).mid(c.at), c.magic)
          << label << " " << f.toStdString();
    if (c.refused.isEmpty()) {
      EXPECT_TRUE(asked.isEmpty()) << label << ": " << asked.join('|').toStdString();
    } else {
      ASSERT_EQ(asked.size(), 1) << label;
      EXPECT_TRUE(asked[0].contains(dir.filePath(c.refused))) << asked[0].toStdString();
      EXPECT_FALSE(form->AnimForm->isVisible());
    }
  }
}

}  // namespace
}  // namespace tweenix

#include <unistd.h>

#include <QFileDialog>
#include <QPushButton>

#include "imaging/ui/resize_form.h"
#include "modal_driver.h"
#include "project/project_file.h"
#include "widgets/value_edits.h"

namespace tweenix {
namespace {

// Drives the workspace as the user does: commands through their actions, file dialogs
// and message boxes answered by the test.
class WorkspaceTest : public MainFormTest {
 protected:
  // Runs a command from the event loop, where the application's error handler sits.
  void Trigger(const char* name) {
    QAction* action = form->Action(name);
    ASSERT_NE(action, nullptr) << name;
    // Waits until the command has returned: one round of events may not reach the timer on
    // a loaded machine.
    auto done = std::make_shared<bool>(false);
    QTimer::singleShot(0, form.get(), [action, done] {
      action->trigger();
      *done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!*done && waited.elapsed() < 30000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // The next file dialog chooses Path (or is cancelled when Path is empty).
  static void AnswerFileDialog(const QString& path) {
    WhenModal<QFileDialog>([path](QFileDialog& dialog) {
      if (path.isEmpty()) {
        dialog.reject();
        return;
      }
      dialog.selectFile(path);
      // Straight to the result: no overwrite prompt of its own in the way.
      static_cast<QDialog&>(dialog).done(QDialog::Accepted);
    });
  }
  void Activate(TMDIChild* c) {
    form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(c->Frame()));
    QApplication::processEvents();
  }
  QString WritePicture(const QString& name, int w, int h, uint32_t colour) {
    TLinearBitmap b(w, h, pf24bit);
    b.Clear(colour);
    const QString path = dir.filePath(name);
    b.SaveToFile(path.toStdString());
    return path;
  }
  static QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  std::vector<TPointPair> Points() const {
    return {form->Project.Points.begin(), form->Project.Points.begin() + form->Project.PointCount};
  }
  // Two pictures from files, image 1 active, point mode.
  void OpenTwoPictures() {
    one = form->OpenImage(WritePicture("one.bmp", 100, 80, 0x804020));
    two = form->OpenImage(WritePicture("two.bmp", 100, 80, 0x204080));
    ASSERT_TRUE(one && two);
    Activate(one);
    form->SetMouseMode(mmPoint);
    one->SetZoom(1);
  }
  void Click(TMDIChild* c, QPoint at) {
    QTest::mouseClick(c->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
  }
  void Drag(TMDIChild* c, QPoint from, QPoint to, Qt::KeyboardModifiers keys = {}) {
    QWidget* vp = c->viewport();
    QTest::mousePress(vp, Qt::LeftButton, keys, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), vp->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, keys);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, keys, to);
  }

  QTemporaryDir dir;
  TMDIChild* one = nullptr;
  TMDIChild* two = nullptr;
};

const QString kSaveQuestion = "Save changes to the project \"Untitled\"?";

TEST_F(WorkspaceTest, FailedOpenLeavesTheOpenProjectAndSaveKeepsIt) {
  OpenTwoPictures();
  Click(one, {10, 10});
  Click(one, {60, 40});
  const QString good = dir.filePath("good.twx");
  AnswerFileDialog(good);
  Trigger("FileSaveAsItem");
  const QByteArray saved = Bytes(good);
  ASSERT_FALSE(saved.isEmpty());
  ASSERT_EQ(form->windowHandle()->title(), "Tweenix - good");
  const std::vector<TPointPair> points = Points();

  struct Case {
    const char* what;
    QByteArray bytes;
  } cases[] = {{"bad version", QByteArray("TWX\x07garbage", 11)},
               {"cut short", saved.left(saved.size() / 2)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const QString broken = dir.filePath("broken.twx");
    WriteBytes(broken, k.bytes);
    asked.clear();
    AnswerFileDialog(broken);
    Trigger("ActionOpenAnimation");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("Error reading file") ||
                asked[0].contains("Read less than expected"))
        << asked[0].toStdString();
    // The open project is untouched: its pictures, points, name and saved state.
    EXPECT_EQ(form->ImageWindows().size(), 2);
    EXPECT_EQ(Points(), points);
    EXPECT_EQ(form->FileName, good);
    EXPECT_FALSE(form->isWindowModified());
    // Save writes the same project again, never an empty one.
    Trigger("ActionSaveAnimation");
    EXPECT_EQ(Bytes(good), saved);
  }
}

TEST_F(WorkspaceTest, CancelAtAnyPictureQuestionKeepsEveryPictureOpen) {
  OpenTwoPictures();
  const QString project = dir.filePath("other.twx");
  AnswerFileDialog(project);
  Trigger("FileSaveAsItem");
  const QString first = one->FileName, second = two->FileName;
  // Leaving the project asks about every changed picture before any window closes, so a
  // Cancel at the second question leaves the first picture and its name in the project.
  for (const char* action : {"ActionOpenAnimation", "FileExitItem"}) {
    SCOPED_TRACE(action);
    one->Changes = 1;
    two->Changes = 1;
    asked.clear();
    answers = {mrNo, mrCancel};
    if (QString(action) == "ActionOpenAnimation") AnswerFileDialog(project);
    Trigger(action);
    EXPECT_EQ(asked.size(), 2) << asked.join(" | ").toStdString();
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(form->ImageWindows().size(), 2);
    EXPECT_EQ(form->ProjectImageName(1), first);
    EXPECT_EQ(form->ProjectImageName(2), second);
    EXPECT_FALSE(form->isWindowModified());
  }
  // The No given before the Cancel does not outlive it: closing that picture asks again.
  asked.clear();
  answers = {mrCancel};
  Activate(one);
  Trigger("FileCloseItem");
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(form->ImageWindows().size(), 2);
}

TEST_F(WorkspaceTest, MissingPictureKeepsItsNameWhenTheProjectIsSavedAgain) {
  OpenTwoPictures();
  Click(one, {20, 30});
  const QString project = dir.filePath("p.twx");
  AnswerFileDialog(project);
  Trigger("FileSaveAsItem");
  const QString second = two->FileName;
  ASSERT_TRUE(QFile::remove(second));
  asked.clear();
  AnswerFileDialog(project);
  Trigger("ActionOpenAnimation");
  ASSERT_EQ(form->ImageWindows().size(), 1);
  EXPECT_EQ(asked.size(), 1);  // the picture's own message
  EXPECT_FALSE(form->isWindowModified());
  Trigger("ActionSaveAnimation");
  TAnimDef reread;
  const TProjectImages names = LoadAnimDef(reread, project.toStdString());
  EXPECT_EQ(QString::fromStdString(names.StoredName2), second);
  EXPECT_EQ(reread.PointCount, 1);
}

TEST_F(WorkspaceTest, ChangedProjectIsMarkedAndAskedAboutBeforeItIsLeft) {
  OpenTwoPictures();
  EXPECT_FALSE(form->isWindowModified());
  Click(one, {30, 30});
  ASSERT_EQ(form->Project.PointCount, 1);
  EXPECT_TRUE(form->isWindowModified());
  EXPECT_EQ(form->windowHandle()->title(), "Tweenix*");

  // Each way of leaving the project asks; Cancel stops it with nothing lost.
  struct Case {
    const char* action;
    QList<int> before;  // answers to questions asked ahead of the project's
  } cases[] = {
      {"FileExitItem", {}}, {"New1", {}}, {"ActionOpenAnimation", {}}, {"FileCloseItem", {}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.action);
    asked.clear();
    answers = k.before;
    answers << mrCancel;
    Trigger(k.action);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last(), kSaveQuestion);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->ImageWindows().size(), 2);
    EXPECT_EQ(form->Project.PointCount, 1);
    EXPECT_TRUE(form->isWindowModified());
  }

  // No lets the action go on: closing picture 2 closes it without saving.
  answers = {mrNo};
  Trigger("FileCloseItem");  // image 1 is active
  QApplication::processEvents();
  EXPECT_EQ(form->ImageWindows().size(), 1);

  // Yes with an untitled project saves through Save as; a cancelled dialog stops Exit.
  answers = {mrYes};
  AnswerFileDialog(QString());
  Trigger("FileExitItem");
  EXPECT_TRUE(form->isVisible());
  const QString project = dir.filePath("kept.twx");
  answers = {mrYes};
  AnswerFileDialog(project);
  Trigger("FileExitItem");
  EXPECT_FALSE(form->isVisible());
  TAnimDef reread;
  LoadAnimDef(reread, project.toStdString());
  EXPECT_EQ(reread.PointCount, 1);
}

TEST_F(WorkspaceTest, SavedProjectIsNotAskedAboutAndSettingsCountAsChanges) {
  OpenTwoPictures();
  Click(one, {30, 30});
  AnswerFileDialog(dir.filePath("s.twx"));
  Trigger("ActionSaveAnimation");  // untitled: Save as
  EXPECT_EQ(form->windowHandle()->title(), "Tweenix - s");
  EXPECT_FALSE(form->isWindowModified());
  // A drag changes the points; dragging back to the saved place clears the marker.
  Drag(one, {30, 30}, {40, 35});
  EXPECT_TRUE(form->isWindowModified());
  Drag(one, {40, 35}, {30, 30});
  EXPECT_FALSE(form->isWindowModified());
  form->Project.Frames = 40;
  form->UpdateProjectModified();
  EXPECT_TRUE(form->isWindowModified());
  form->Project.Frames = 25;
  form->UpdateProjectModified();
  asked.clear();
  Trigger("FileExitItem");
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_FALSE(form->isVisible());
}

TEST_F(WorkspaceTest, UndoOfResizeGivesTheMarkersBackWithThePixels) {
  OpenTwoPictures();
  Trigger("AddCornerPointsItem");
  const std::vector<TPointPair> before = Points();
  ASSERT_EQ(before.size(), 4u);
  WhenModal<TResizeForm>([](TResizeForm& dialog) {
    dialog.XProc->setText("50");
    dialog.YProc->setText("50");
    dialog.OkBtn->click();
  });
  Trigger("ImageResizeItem");
  ASSERT_EQ(one->Bitmap.Width, 50);
  const std::vector<TPointPair> scaled = Points();
  EXPECT_EQ(scaled[3], (TPointPair{49, 39, 99, 79}));
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Resize");
  Trigger("UndoAction");
  EXPECT_EQ(one->Bitmap.Width, 100);
  EXPECT_EQ(Points(), before);
  Trigger("RedoAction");
  EXPECT_EQ(one->Bitmap.Width, 50);
  EXPECT_EQ(Points(), scaled);
}

TEST_F(WorkspaceTest, FailedSavesKeepTheOldNameAndSayWhatFailed) {
  OpenTwoPictures();
  Click(one, {30, 30});
  const QString good = dir.filePath("named.twx");
  AnswerFileDialog(good);
  Trigger("FileSaveAsItem");
  // A name the file system refuses; a read-only folder where permissions apply.
  QStringList targets{dir.filePath(QString(300, 'x') + ".twx")};
  QString reasons[2] = {QString::fromUtf8(std::strerror(ENAMETOOLONG)),
                        QString::fromUtf8(std::strerror(EACCES))};
  const QString locked = dir.filePath("locked");
  if (::geteuid() != 0) {
    QDir().mkdir(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    targets << locked + "/p.twx";
  }
  for (int i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i].toStdString());
    asked.clear();
    AnswerFileDialog(targets[i]);
    Trigger("FileSaveAsItem");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "Error creating \"" + targets[i] + "\" - " + reasons[i] + ".");
    EXPECT_EQ(form->FileName, good);
    EXPECT_EQ(form->windowHandle()->title(), "Tweenix - named");

    // Save image as: the window keeps its name and caption.
    const QString picture = targets[i].chopped(4) + ".bmp";
    const QString name = one->FileName, caption = one->windowTitle();
    asked.clear();
    AnswerFileDialog(picture);
    Trigger("FileSaveImageAsItem");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "Error creating \"" + picture + "\" - " + reasons[i] + ".");
    EXPECT_EQ(one->FileName, name);
    EXPECT_EQ(one->windowTitle(), caption);
  }
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(WorkspaceTest, PointEditsUndoAndRedoInTheirOwnHistory) {
  OpenTwoPictures();
  struct Step {
    const char* name;
    std::function<void()> edit;
  } steps[] = {
      {"Add point",
       [&] {
         Click(one, {20, 20});
       }},
      {"Add point",
       [&] {
         Click(one, {60, 50});
       }},
      {"Move point",
       [&] {
         Drag(one, {60, 50}, {70, 55});
       }},
      {"Move all points",
       [&] {
         Drag(one, {70, 55}, {75, 50}, Qt::ShiftModifier);
       }},
      {"Remove point", [&] { Trigger("Deletepoint1"); }},
      {"Add corner points", [&] { Trigger("AddCornerPointsItem"); }},
      {"Remove all points",
       [&] {
         answers = {mrYes};
         Trigger("Removeallpoints1");
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::vector<TPointPair> before = Points();
    step.edit();
    const std::vector<TPointPair> after = Points();
    ASSERT_NE(after, before);
    EXPECT_EQ(form->Action("UndoAction")->text(), QString("Undo ") + step.name);
    Trigger("UndoAction");
    EXPECT_EQ(Points(), before);
    EXPECT_EQ(form->Action("RedoAction")->text(), QString("Redo ") + step.name);
    Trigger("RedoAction");
    EXPECT_EQ(Points(), after);
  }
  // Seven edits, all still there to take back.
  for (int i = 0; i < 7; ++i) Trigger("UndoAction");
  EXPECT_EQ(form->Project.PointCount, 0);
  EXPECT_FALSE(form->Action("UndoAction")->isEnabled());
}

TEST_F(WorkspaceTest, UndoTakesTheMostRecentOfPictureAndPointHistories) {
  OpenTwoPictures();
  const uint8_t first = one->Bitmap.Map[0];
  Trigger("FilterInvertItem");
  Click(one, {20, 20});
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Add point");
  Trigger("UndoAction");
  EXPECT_EQ(form->Project.PointCount, 0);
  EXPECT_NE(one->Bitmap.Map[0], first);
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Invert");
  Trigger("UndoAction");
  EXPECT_EQ(one->Bitmap.Map[0], first);
  // Redo brings them back in the order they were done.
  EXPECT_EQ(form->Action("RedoAction")->text(), "Redo Invert");
  Trigger("RedoAction");
  EXPECT_NE(one->Bitmap.Map[0], first);
  EXPECT_EQ(form->Project.PointCount, 0);
  Trigger("RedoAction");
  EXPECT_EQ(form->Project.PointCount, 1);
}

TEST_F(WorkspaceTest, EachPictureKeepsItsOwnHistoryOfFour) {
  OpenTwoPictures();
  const uint8_t a0 = one->Bitmap.Map[0], b0 = two->Bitmap.Map[0];
  for (int i = 0; i < 5; ++i) Trigger("FilterInvertItem");
  Activate(two);
  Trigger("FilterInvertItem");
  EXPECT_NE(two->Bitmap.Map[0], b0);
  Activate(one);
  int undone = 0;
  while (form->Action("UndoAction")->isEnabled() && undone < 10) {
    Trigger("UndoAction");
    ++undone;
  }
  EXPECT_EQ(undone, 4);
  // Five inversions less four: one left, so the picture is still inverted.
  EXPECT_NE(one->Bitmap.Map[0], a0);
  Activate(two);
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Invert");
  Trigger("UndoAction");
  EXPECT_EQ(two->Bitmap.Map[0], b0);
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

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

// A saved project of two pictures with three points, picture 2 active.
class SavedProjectTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    OpenTwoPictures();
    for (QPoint at : {QPoint(10, 10), QPoint(60, 40), QPoint(30, 70)}) Click(one, at);
    project = dir.filePath("sample.twx");
    AnswerFileDialog(project);
    Trigger("FileSaveAsItem");
    saved = Bytes(project);
    ASSERT_FALSE(saved.isEmpty());
    points = Points();
    Activate(two);
  }
  // Everything as it was after the save.
  void ExpectUnchanged() {
    ASSERT_EQ(form->ImageWindows().size(), 2);
    EXPECT_EQ(form->WindowByNumber(1), one);
    EXPECT_EQ(form->WindowByNumber(2), two);
    EXPECT_EQ(two->Bitmap.Width, 100);
    EXPECT_EQ(two->Bitmap.Height, 80);
    EXPECT_EQ(Points(), points);
    EXPECT_EQ(form->FileName, project);
    EXPECT_EQ(form->ProjectImageName(1), dir.filePath("one.bmp"));
    EXPECT_EQ(form->ProjectImageName(2), dir.filePath("two.bmp"));
    EXPECT_FALSE(form->isWindowModified());
  }
  QString project;
  QByteArray saved;
  std::vector<TPointPair> points;
};

TEST_F(SavedProjectTest, PictureThatFailsToOpenChangesNothingAndAsksNothing) {
  TLinearBitmap png(40, 30, pf24bit);
  png.Clear(0x336699);
  const QString whole = dir.filePath("whole.png");
  png.SaveToFile(whole.toStdString());
  QDir(dir.path()).mkdir("folder.png");
  struct Case {
    const char* name;
    QByteArray bytes;  // none: the name is a folder or missing
  } cases[] = {{"fake.png", "hello, this is text\n"},
               {"cut.png", Bytes(whole).left(20)},
               {"empty.bmp", ""},
               {"folder.png", {}},
               {"missing.png", {}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const QString path = dir.filePath(k.name);
    if (!k.bytes.isNull()) WriteBytes(path, k.bytes);
    QList<TMsgDlgType> kinds;
    asked.clear();
    SetMessageHook([&](const QString& text, TMsgDlgType kind) {
      asked << text;
      kinds << kind;
      return mrYes;  // a Yes to any save question would write the project
    });
    EXPECT_EQ(form->OpenImage(path), nullptr);
    QApplication::processEvents();
    // One message, about the file, with the icon of a failure.
    ASSERT_EQ(asked.size(), 1) << asked.join(" | ").toStdString();
    EXPECT_TRUE(asked[0].contains(path)) << asked[0].toStdString();
    EXPECT_EQ(kinds[0], mtError);
    ExpectUnchanged();
    EXPECT_EQ(Bytes(project), saved);
  }
}

TEST_F(SavedProjectTest, ReloadOfAFileThatNoLongerReadsKeepsThePicture) {
  WriteBytes(two->FileName, "damaged");
  const uint8_t first = two->Bitmap.Map[0];
  const QString undo = form->Action("UndoAction")->text();
  asked.clear();
  Trigger("ReloadImage");
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(form->ImageWindows().size(), 2);
  EXPECT_EQ(two->Bitmap.Width, 100);
  EXPECT_EQ(two->Bitmap.Map[0], first);
  // Nothing happened, so there is nothing new to undo.
  EXPECT_EQ(form->Action("UndoAction")->text(), undo);
}

TEST_F(SavedProjectTest, ReplacingAPictureAsksOnlyAboutThePictureItself) {
  const QString other = WritePicture("other.bmp", 100, 80, 0x102030);
  asked.clear();
  TMDIChild* three = form->OpenImage(other);
  ASSERT_NE(three, nullptr);
  EXPECT_TRUE(asked.isEmpty()) << asked.join(" | ").toStdString();
  EXPECT_EQ(three->ImageNumber, 2);
  EXPECT_EQ(form->ProjectImageName(2), other);
  EXPECT_TRUE(form->isWindowModified());
}

TEST_F(SavedProjectTest, CancelAtAPictureQuestionWhileAProjectOpensKeepsEverything) {
  const QString other = dir.filePath("other.twx");
  ASSERT_TRUE(QFile::copy(project, other));
  // Each road into a project: the menu, a drop, the command line.
  for (const char* road : {"menu", "drop", "command line"}) {
    SCOPED_TRACE(road);
    one->Changes = 1;
    two->Changes = 1;
    asked.clear();
    answers = {mrNo, mrCancel};
    if (QString(road) == "menu") {
      AnswerFileDialog(other);
      Trigger("ActionOpenAnimation");
    } else if (QString(road) == "drop") {
      QTimer::singleShot(0, form.get(), [&] { form->OpenDroppedFiles({other}); });
      QApplication::processEvents();
    } else {
      QTimer::singleShot(0, form.get(), [&] { form->HandleCommandLine({other}); });
      QApplication::processEvents();
    }
    ASSERT_EQ(asked.size(), 2) << asked.join(" | ").toStdString();
    EXPECT_EQ(asked[1], QString("%1 not saved. Save now?").arg(two->FileName));
    one->Changes = 0;
    two->Changes = 0;
    ExpectUnchanged();
  }
}

TEST_F(SavedProjectTest, RunWithAPictureMissingNamesItAndKeepsThePoints) {
  ASSERT_TRUE(QFile::remove(dir.filePath("two.bmp")));
  AnswerFileDialog(project);
  Trigger("ActionOpenAnimation");
  ASSERT_EQ(form->ImageWindows().size(), 1);
  EXPECT_FALSE(form->Action("RunAction")->isEnabled());
  const QString missing =
      "Image 2 (two.bmp) is not open. Open it with File > Open image... before running the "
      "morph.";
  // Run reached all the same (a shortcut), and a window whose picture is empty.
  for (const char* road : {"no window", "empty window"}) {
    SCOPED_TRACE(road);
    if (QString(road) == "empty window") {
      TMDIChild* empty = form->CreateImageWindow(dir.filePath("two.bmp"), 0, 0, pfCustom);
      empty->ImageNumber = 2;
      QApplication::processEvents();
    }
    for (int command = 0; command < 2; ++command) {
      asked.clear();
      answers = {mrYes, mrYes, mrYes};
      if (command == 0)
        form->RunActionClick();
      else
        form->mmVisTrekantBtnClick();
      if (command == 1 && QString(road) == "no window") {
        // The mesh of the one open picture may be shown.
        EXPECT_TRUE(asked.isEmpty()) << asked.join(" | ").toStdString();
        form->SetMouseMode(mmZoom);
        continue;
      }
      ASSERT_EQ(asked.size(), 1) << asked.join(" | ").toStdString();
      EXPECT_EQ(asked[0], missing);
      EXPECT_EQ(Points(), points);
    }
  }
}

TEST_F(SavedProjectTest, ProjectSaveQuestionDefaultsToCancel) {
  Click(one, {80, 20});
  ASSERT_TRUE(form->isWindowModified());
  SetMessageHook(nullptr);
  int default_result = -1;
  WhenModal<TMessageForm>([&](TMessageForm& box) {
    default_result = box.DefaultButton()->property("result").toInt();
    box.done(mrCancel);
  });
  EXPECT_FALSE(form->MaySaveProject());
  EXPECT_EQ(default_result, mrCancel);
  EXPECT_EQ(Bytes(project), saved);
}

TEST_F(WorkspaceTest, PicturesOfDifferentSizesAreNamedWithTheWaysOut) {
  one = form->OpenImage(WritePicture("small.bmp", 400, 300, 0x804020));
  two = form->OpenImage(WritePicture("large.bmp", 640, 480, 0x204080));
  ASSERT_TRUE(one && two);
  form->AskCornerPoints = true;  // as after a start without a project
  const QString question =
      "The two pictures differ in size (400 x 300 and 640 x 480). Fit them to each other first: "
      "Accommodate images lets you place and size them by hand, Auto accommodate fits them by "
      "the marker points.";
  // F9 answers every time, with the same question while nothing changed; Cancel runs nothing.
  for (int run = 0; run < 2; ++run) {
    asked.clear();
    answers = {4};
    Trigger("RunAction");
    ASSERT_EQ(asked.size(), 1) << asked.join(" | ").toStdString();
    EXPECT_EQ(asked[0], question);
    EXPECT_EQ(form->Project.PointCount, 0);
  }
  // Morph anyway: the corner points go to each picture's own corners, and the mesh is
  // valid in both (nothing said about points outside a picture or crossing lines).
  asked.clear();
  answers = {3, mrYes};
  bool ran = false;
  WhenModal<TAnimForm>([&ran](TAnimForm& anim) {
    ran = true;
    anim.close();
  });
  Trigger("RunAction");
  ASSERT_GE(asked.size(), 2) << asked.join(" | ").toStdString();
  EXPECT_EQ(asked[1], "Add corner points");
  EXPECT_EQ(asked.size(), 2) << asked.join(" | ").toStdString();
  EXPECT_EQ(Points(), (std::vector<TPointPair>{
                          {0, 0, 0, 0}, {399, 0, 639, 0}, {0, 299, 0, 479}, {399, 299, 639, 479}}));
  EXPECT_TRUE(ran);
  EXPECT_GT(form->Project.TriangleCount, 0);
}

TEST_F(WorkspaceTest, RunWithTooFewPointsOffersTheCornersEveryTime) {
  OpenTwoPictures();
  form->AskCornerPoints = false;
  Click(one, {20, 20});
  for (int answer : {mrNo, mrYes}) {
    asked.clear();
    answers = {answer};
    if (answer == mrYes) WhenModal<TAnimForm>([](TAnimForm& anim) { anim.close(); });
    Trigger("TestAction");
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked[0],
              "A morph needs at least 3 point pairs; 1 are placed. Add the four corner "
              "points?");
  }
  EXPECT_EQ(form->Project.PointCount, 5);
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

}  // namespace
}  // namespace tweenix

#include "imaging/ui/accommodate_form.h"
#include "workspace/preview_panel.h"

namespace tweenix {
namespace {

TEST_F(MainFormTest, AccommodateImagesIsOneUndoStepForBothPicturesAndThePoints) {
  TMDIChild* one = Picture(1, 40, 30);
  TMDIChild* two = Picture(2, 40, 30);
  for (int k = 0; k < one->Bitmap.Size; ++k) one->Bitmap.Map[k] = static_cast<uint8_t>(k * 7);
  for (int k = 0; k < two->Bitmap.Size; ++k) two->Bitmap.Map[k] = static_cast<uint8_t>(k * 13);
  form->Project.AddPoint(5, 3);
  form->Project.AddPoint(30, 20);
  form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(one->Frame()));
  QApplication::processEvents();
  TLinearBitmap a0, b0;
  one->Bitmap.AssignTo(a0);
  two->Bitmap.AssignTo(b0);
  const std::vector<TPointPair> p0(form->Project.Points.begin(),
                                   form->Project.Points.begin() + form->Project.PointCount);
  auto points = [&] {
    return std::vector<TPointPair>(form->Project.Points.begin(),
                                   form->Project.Points.begin() + form->Project.PointCount);
  };
  // Cancelled: nothing to undo.
  WhenModal<TTilpasForm>([](TTilpasForm& d) { d.CancelBtn->click(); });
  form->Accommodateimages1Click();
  EXPECT_FALSE(form->Action("UndoAction")->isEnabled());

  WhenModal<TTilpasForm>([](TTilpasForm& d) {
    d.Crop = {2, 1, 21, 16};
    d.OkBtn->click();
  });
  form->Accommodateimages1Click();
  ASSERT_EQ(one->Bitmap.Width, 20);
  ASSERT_EQ(two->Bitmap.Width, 20);
  TLinearBitmap a1, b1;
  one->Bitmap.AssignTo(a1);
  two->Bitmap.AssignTo(b1);
  const std::vector<TPointPair> p1 = points();
  ASSERT_NE(p1, p0);
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Accommodate images");

  form->EditUndoItemClick();
  EXPECT_TRUE(SamePicture(one->Bitmap, a0));
  EXPECT_TRUE(SamePicture(two->Bitmap, b0));
  EXPECT_EQ(points(), p0);
  EXPECT_EQ(form->Action("RedoAction")->text(), "Redo Accommodate images");
  form->EditRedoItemClick();
  EXPECT_TRUE(SamePicture(one->Bitmap, a1));
  EXPECT_TRUE(SamePicture(two->Bitmap, b1));
  EXPECT_EQ(points(), p1);
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

TEST_F(WorkspaceTest, NewAsksToSaveFirstThenStartsWithTheDefaultSettings) {
  OpenTwoPictures();
  Click(one, {20, 20});
  form->Project.Frames = 10;
  form->Project.AnimType = 2;
  form->Project.Antialias = true;
  form->Project.Quality = rqSmooth;
  form->UpdateProjectModified();
  asked.clear();
  answers = {mrNo, mrYes};
  Trigger("New1");
  ASSERT_EQ(asked.size(), 2) << asked.join(" | ").toStdString();
  EXPECT_EQ(asked[0], kSaveQuestion);
  EXPECT_EQ(asked[1], "Remove ALL defined points?");
  EXPECT_EQ(form->Project.PointCount, 0);
  EXPECT_EQ(form->Project.AnimType, 0);
  EXPECT_FALSE(form->Project.Antialias);
  EXPECT_EQ(form->Project.Quality, rqExact);
  EXPECT_FALSE(form->isWindowModified());
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

TEST_F(WorkspaceTest, WindowsStayInsideTheWorkspaceWhenThePreviewPanelTakesItsRoom) {
  OpenTwoPictures();
  QMdiArea* mdi = form->findChild<QMdiArea*>();
  auto inside = [&] {
    QApplication::processEvents();
    QApplication::processEvents();
    const QRect area(QPoint(0, 0), mdi->viewport()->size());
    for (TMDIChild* c : form->ImageWindows())
      if (!area.contains(c->Frame()->geometry())) return false;
    return true;
  };
  // Tiled, then a window the user placed at the right edge.
  Trigger("WindowTileItem");
  ASSERT_TRUE(inside());
  const int before = mdi->viewport()->width();
  form->PreviewPanel->show();
  ASSERT_LT(mdi->viewport()->width(), before);
  EXPECT_TRUE(inside());
  // Still tiled: side by side, each half of the smaller workspace.
  EXPECT_EQ(two->Frame()->geometry().left(), mdi->viewport()->width() / 2);
  form->PreviewPanel->hide();
  QApplication::processEvents();
  two->Frame()->setGeometry(QRect(QPoint(mdi->viewport()->width() - 150, 0), QSize(150, 120)));
  form->PreviewPanel->show();
  EXPECT_TRUE(inside());
  EXPECT_EQ(two->Frame()->geometry().size(), QSize(150, 120));
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

TEST_F(WorkspaceTest, RunAndTestLeaveTheViewAsItWas) {
  OpenTwoPictures();
  form->AskCornerPoints = false;
  form->AddCornerPointsItemClick();
  Click(one, {50, 40});
  for (TMouseMode before : {mmPoint, mmZoom, mmTriangles}) {
    for (const char* command : {"RunAction", "TestAction"}) {
      SCOPED_TRACE(command);
      SCOPED_TRACE(before);
      if (before == mmTriangles)
        form->mmVisTrekantBtnClick();
      else
        form->SetMouseMode(before);
      ASSERT_EQ(form->MouseMode, before);
      bool ran = false;
      WhenModal<TAnimForm>([&ran](TAnimForm& anim) {
        ran = true;
        anim.close();
      });
      Trigger(command);
      EXPECT_TRUE(ran);
      EXPECT_EQ(form->MouseMode, before);
    }
  }
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

TEST_F(WorkspaceTest, StatusBarForgetsWhatNoLongerHolds) {
  // A hint leaves with the mouse; a status of the program's own stays.
  QStatusTipEvent hint(form->Action("ActionScan")->statusTip());
  QApplication::sendEvent(form.get(), &hint);
  EXPECT_EQ(form->StatusPanelText(0), form->Action("ActionScan")->statusTip());
  QStatusTipEvent gone{QString()};
  QApplication::sendEvent(form.get(), &gone);
  EXPECT_EQ(form->StatusPanelText(0), "");
  form->ShowStatus("Saved clip.avi");
  QApplication::sendEvent(form.get(), &gone);
  EXPECT_EQ(form->StatusPanelText(0), "Saved clip.avi");
  // The size of a picture whose window closed.
  OpenTwoPictures();
  EXPECT_EQ(form->StatusPanelText(2).left(7), "100 x 8");
  for (TMDIChild* c : form->ImageWindows()) c->Frame()->close();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(form->StatusPanelText(2), "");
}

}  // namespace
}  // namespace tweenix

#include <QDesktopServices>

#include "foundation/program_version.h"
#include "url_catcher.h"

namespace tweenix {
namespace {

TEST_F(WorkspaceTest, InternetHelpWithoutABrowserShowsTheAddress) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "Open");
  const QString address = QString::fromUtf8(HelpAddress());
  for (bool browser : {false, true}) {
    SCOPED_TRACE(browser);
    SetBrowserProbe([browser] { return browser; });
    asked.clear();
    catcher.opened.clear();
    form->LinkItemClick();
    if (browser) {
      EXPECT_TRUE(asked.isEmpty());
      ASSERT_EQ(catcher.opened.size(), 1);
      EXPECT_EQ(catcher.opened[0], QUrl(address));
    } else {
      EXPECT_TRUE(catcher.opened.isEmpty());
      ASSERT_EQ(asked.size(), 1);
      EXPECT_EQ(asked[0], "No web browser could be opened. The page is at:\n" + address);
    }
  }
  QDesktopServices::unsetUrlHandler("https");
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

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

}  // namespace
}  // namespace tweenix
