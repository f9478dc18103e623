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
#include "workspace/mdi_child.h"
#include "workspace/preview_panel.h"
#include "workspace_fixture.h"

namespace tweenix {
namespace {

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
