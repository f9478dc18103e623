// The desktop's usual keys and wheel, and what the animation window tells while it works.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include "animation/frame_export.h"
#include "animation/ui/anim_form.h"
#include "formats/builtin_loaders.h"
#include "project/project_rules.h"
#include "project/triangulation.h"
#include "widgets/message_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"

namespace tweenix {
namespace {

// Each command is checked with its familiar desktop key and with the older one, so Ctrl+C and
// Ctrl+Insert must both sit in the shortcut list of the same action.
TEST(Habits, DesktopShortcutsWorkBesideTheClassicOnes) {
  TMainForm form;
  struct Case {
    const char* action;
    QKeySequence key;
  } cases[] = {
      {"EditCopy1", QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"EditCopy1", QKeySequence(Qt::CTRL | Qt::Key_Insert)},
      {"Paste1", QKeySequence(Qt::CTRL | Qt::Key_V)},
      {"Paste1", QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
      {"UndoAction", QKeySequence(Qt::CTRL | Qt::Key_Z)},
      {"UndoAction", QKeySequence(Qt::ALT | Qt::Key_Backspace)},
      {"RedoAction", QKeySequence(Qt::CTRL | Qt::Key_Y)},
      {"RedoAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
      {"RedoAction", QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Backspace)},
  };
  for (const Case& c : cases) {
    QAction* a = form.Action(c.action);
    // Has to be an assertion that stops the test, because the next statement dereferences the
    // action.
    ASSERT_NE(a, nullptr) << c.action;
    EXPECT_TRUE(a->shortcuts().contains(c.key))
        << c.action << " " << c.key.toString().toStdString();
  }
  // One key, one command.
  QMap<QString, int> owners;
  // Tallies the keys of all the actions found under the form, at any depth. Qt treats a key held
  // by two enabled actions as ambiguous and triggers neither, so a shared key would silently
  // disable both commands.
  for (QAction* a : form.findChildren<QAction*>())
    for (const QKeySequence& k : a->shortcuts()) ++owners[k.toString()];
  for (auto it = owners.begin(); it != owners.end(); ++it)
    EXPECT_EQ(it.value(), 1) << it.key().toStdString();
}

TEST(Habits, CtrlWheelZoomsAboutTheCursorAndTheWheelScrolls) {
  TMainForm form;
  form.setWindowState(Qt::WindowNoState);
  form.resize(900, 700);
  form.show();
  TMDIChild* c = form.CreateImageWindow("pic", 400, 300, pf24bit);
  c->ImageNumber = 1;
  // Makes the frame smaller than the 400 x 300 picture, so that both scroll bars have a range to
  // move in.
  c->Frame()->resize(300, 250);
  c->SetZoom(1);
  QApplication::processEvents();
  // Delivers the wheel event synchronously to the viewport. The delta goes in as the vertical
  // angle, where 120 is one notch and a positive value turns the wheel away from the user.
  auto wheel = [&](QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(at, c->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(c->viewport(), &event);
  };
  const QPoint at(60, 45);
  const QPoint picture = c->ScreenToPicture(at);
  wheel(at, 120, Qt::ControlModifier);
  EXPECT_EQ(c->Zoom, 2);
  // Zooming about the cursor means that the picture point under it stays put while the scale
  // changes from 1 to 2.
  EXPECT_EQ(c->ScreenToPicture(at), picture);
  wheel(at, -120, Qt::ControlModifier);
  wheel(at, -120, Qt::ControlModifier);
  // Two notches back from 2 lead through 1 to -2: the scale has no step at 0 or -1, and negative
  // values reduce the picture.
  EXPECT_EQ(c->Zoom, -2);
  // Half a notch does nothing yet; the second half zooms.
  wheel(at, 60, Qt::ControlModifier);
  EXPECT_EQ(c->Zoom, -2);
  wheel(at, 60, Qt::ControlModifier);
  // The two halves add up to 60 + 60 = 120, one whole notch, which steps from -2 to 1.
  EXPECT_EQ(c->Zoom, 1);

  c->SetZoom(2);
  c->verticalScrollBar()->setValue(200);
  c->horizontalScrollBar()->setValue(200);
  wheel(at, 120, Qt::NoModifier);
  // At zoom 2 the picture measures 800 x 600, so 200 is within reach of both bars. One notch up
  // then scrolls by its delta: 200 - 120 = 80.
  EXPECT_EQ(c->verticalScrollBar()->value(), 80);
  EXPECT_EQ(c->Zoom, 2);
  wheel(at, 120, Qt::ShiftModifier);
  EXPECT_EQ(c->horizontalScrollBar()->value(), 80);
  c->Changes = 0;
}

// A ready morph of two plain pictures, with the four corners and the centre as point pairs,
// already triangulated for use by the animation window.
struct Morph {
  TAnimDef def;
  TLinearBitmap a{24, 16, pf24bit};
  TLinearBitmap b{24, 16, pf24bit};
  explicit Morph(int frames) {
    a.Clear(0x0000ff);
    b.Clear(0xff0000);
    AddCornerPoints(def, 24, 16);
    def.AddPoint(12, 8);
    def.Frames = frames;
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // triangulation is only recorded here.
    EXPECT_EQ(Triangulate(def), 0);
  }
};

TEST(Habits, AnimationWindowNamesTheProjectAndCountsFramesWhileExporting) {
  RegisterBuiltinLoaders();
  QTemporaryDir dir;
  Morph m(4);
  TFrameExport exporter(ekPictureFiles, dir.filePath("f.bmp").toStdString(), {});
  ASSERT_TRUE(exporter.Open(m.a, m.b, m.def.Frames));
  TAnimForm form;
  form.ProjectName = "faces";
  QStringList labels, titles;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (labels.isEmpty() || labels.last() != form.StatusLabel->text())
      labels << form.StatusLabel->text();
    if (titles.isEmpty() || titles.last() != form.windowTitle()) titles << form.windowTitle();
  });
  poll.start(0);  // every pass of the event loop, so no label goes by unseen
  form.Run(m.def, m.a, m.b, amSave, &exporter);
  EXPECT_EQ(exporter.FramesWritten, 4);
  // Counted in the order written: type 0's start (its last frame) is frame 1.
  EXPECT_TRUE(titles.contains("Tweenix - faces - Frame 1 of 4")) << titles.join('|').toStdString();
  EXPECT_EQ(form.windowTitle(), "Tweenix - faces - Frame 4 of 4");
  EXPECT_TRUE(labels.contains("Rendering frame 2...   2 of 4")) << labels.join('|').toStdString();
  for (const QString& l : labels) EXPECT_FALSE(l.contains("5")) << l.toStdString();
}

TEST(Habits, RunModeShowsTheFrameCounterInItsLabel) {
  Morph m(3);
  TAnimForm form;
  QTimer::singleShot(0, &form, [&] {
    QObject::connect(&form, &TAnimForm::PlayFinished, &form, [&] { form.RequestClose(); });
  });
  form.Run(m.def, m.a, m.b, amRun);
  // The play ended at its third frame.
  EXPECT_EQ(form.StatusLabel->text(), "Frame 3 of 3");
  EXPECT_EQ(form.windowTitle(), "Tweenix - Frame 3 of 3");
}

}  // namespace
}  // namespace tweenix
