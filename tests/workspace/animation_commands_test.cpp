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
#include "animation/video_codecs.h"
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
#include "workspace/output_size_setting.h"
#include "workspace/preview_panel.h"
#include "workspace_fixture.h"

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

// An output size other than the pictures' draws the frames at that size; the next export,
// numbered pictures too (they have no setup dialog), starts from the size chosen last.
TEST_F(MainFormTest, SaveFramesAtAnOutputSizeWritesFramesOfThatSize) {
  SmallMorph(3);
  StoreOutputSize({});
  QTemporaryDir dir;
  QList<TOutputSize> offered;
  QList<TOutputSize> choose = {{8, 8}, {}};
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<TAVISetupForm*>(QApplication::activeModalWidget())) {
      offered << d->OutputSize();
      if (!choose.isEmpty()) d->SetOutputSize(choose.takeFirst());
      d->OkButton->click();
    }
  });
  answer.start();
  auto size_of = [&](const QString& name) {
    TLinearBitmap b;
    b.LoadFromFile(dir.filePath(name).toStdString());
    return QSize(b.Width, b.Height);
  };
  AnswerSaveDialog("*.gif", dir.filePath("small.gif"));
  form->SaveFrames1Click();
  EXPECT_EQ(size_of("small.gif"), QSize(8, 8));
  AnswerSaveDialog("*.png", dir.filePath("small.png"));
  form->SaveFrames1Click();
  for (const char* f : {"small0.png", "small1.png", "small2.png"})
    EXPECT_EQ(size_of(f), QSize(8, 8)) << f;
  // Back at the pictures' size the frames are the pictures' again.
  AnswerSaveDialog("*.gif", dir.filePath("full.gif"));
  form->SaveFrames1Click();
  EXPECT_EQ(size_of("full.gif"), QSize(16, 16));
  ASSERT_EQ(offered.size(), 2);
  EXPECT_TRUE(offered[0].PicturesSize());
  EXPECT_EQ(offered[1], (TOutputSize{8, 8}));
  EXPECT_TRUE(LoadOutputSize().PicturesSize());
  EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();
}

// The video setup asks before writing what players will not play, and Yes takes the size
// it offers; Cancel stays in the dialog, No keeps the size chosen.
TEST_F(MainFormTest, VideoSetupWarnsAboutSizesPlayersWillNotPlay) {
  TAVISetupForm dialog;
  struct Case {
    bool gif;
    int w, h, frames;
    int answer;
    bool accepted;
    TOutputSize after;
    QString says;
  } cases[] = {
      {true, 6000, 4000, 25, mrYes, true, {1280, 853}, "1280 pixels on the longer side"},
      {true, 6000, 4000, 25, mrNo, true, {}, "about 420 MB"},
      {true, 6000, 4000, 25, mrCancel, false, {}, "6000 x 4000"},
      {true, 1280, 720, 200, mrYes, true, {1125, 633}, "This GIF would take about 129 MB"},
      {true, 1280, 720, 25, mrYes, true, {}, ""},
      {false, 640, 480, 25, mrYes, true, {}, ""},
  };
  for (const Case& c : cases) {
    const std::string label =
        std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::to_string(c.answer);
    asked.clear();
    answers = {c.answer};
    dialog.SetMode(c.gif, "mp4");
    dialog.SetOutputSize({});
    dialog.SetFrameInfo(c.w, c.h, c.frames, c.gif ? "x.gif" : "x.mp4");
    dialog.setResult(QDialog::Rejected);
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << label;
    EXPECT_EQ(dialog.OutputSize(), c.after) << label;
    if (c.says.isEmpty()) {
      EXPECT_TRUE(asked.isEmpty()) << label;
    } else {
      ASSERT_EQ(asked.size(), 1) << label;
      EXPECT_TRUE(asked[0].contains(c.says)) << label << ": " << asked[0].toStdString();
    }
  }
  if (FindVideoCodec("H264").empty()) return;
  asked.clear();
  answers = {mrYes};
  dialog.SetMode(false, "mp4");
  dialog.SetOutputSize({});
  dialog.SetFrameInfo(6000, 4000, 25, "x.mp4");
  dialog.accept();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("4096 x 2304")) << asked[0].toStdString();
  EXPECT_EQ(dialog.OutputSize(), (TOutputSize{3240, 2160}));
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
