#pragma once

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

// The main window as the workspace tests drive it: fixtures and small file helpers.

namespace tweenix {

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
      ChooseFile(dialog, path);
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

inline const QString kSaveQuestion = "Save changes to the project \"Untitled\"?";

inline bool SamePicture(const TLinearBitmap& a, const TLinearBitmap& b) {
  return a.Width == b.Width && a.Height == b.Height && a.PixelFormat == b.PixelFormat &&
         a.Size == b.Size &&
         std::memcmp(a.Map.get(), b.Map.get(), static_cast<size_t>(a.Size)) == 0;
}

// Writes Bytes to a file in Dir and returns its path.
inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

inline QByteArray FileStart(const QString& path, int n) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

inline QString SavedPicture(const QTemporaryDir& dir, const QString& name, int w, int h) {
  TLinearBitmap picture(w, h, pf24bit);
  for (int i = 0; i < picture.Size; ++i) picture.Map[i] = static_cast<uint8_t>(i * 13 % 256);
  const QString path = dir.filePath(name);
  picture.SaveToFile(path.toStdString());
  return path;
}

}  // namespace tweenix
