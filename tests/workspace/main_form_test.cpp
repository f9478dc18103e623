#include "workspace/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstring>
#include <random>

#include "animation/ui/avi_setup_form.h"
#include "formats/builtin_loaders.h"
#include "modal_driver.h"
#include "widgets/message_dialogs.h"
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
    form->HandleCommandLine(c.args);
    QApplication::processEvents();
    const QString label = c.args.join('|');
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
    ASSERT_EQ(asked.size(), 1) << label;  // only the save question
  }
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
  EXPECT_TRUE(asked[0].startsWith(notes + ": ")) << asked[0].toStdString();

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

TEST_F(MainFormTest, SaveAsVideoWritesWhatTheNameSays) {
  Picture(1, 16, 16);
  Picture(2, 16, 16);
  form->AddCornerPointsItemClick();
  form->Project.AddPoint(8, 8);
  form->Project.Frames = 3;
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
