#include "animation/ui/sequence_form.h"

#include <QComboBox>
#include <QDropEvent>
#include <QListWidget>
#include <QProgressDialog>
#include <QSpinBox>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "animation/sequence_export.h"
#include "project/project_rules.h"
#include "project/sequence.h"
#include "workspace_fixture.h"

namespace tweenix {
namespace {

// Answers the file dialogs that come one after another with Paths, in order ("" cancels).
void AnswerFileDialogs(QStringList paths) {
  if (paths.isEmpty()) return;
  const QString path = paths.takeFirst();
  WhenModal<QFileDialog>([path, paths](QFileDialog& dialog) {
    AnswerFileDialogs(paths);
    if (path.isEmpty()) {
      dialog.reject();
      return;
    }
    ChooseFile(dialog, path);
    static_cast<QDialog&>(dialog).done(QDialog::Accepted);
  });
}

// Presses OK in the next video setup dialog.
void AcceptVideoSetup() {
  WhenModal<TAVISetupForm>([](TAVISetupForm& dialog) { dialog.OkButton->click(); });
}

// The frames ffprobe reads from a video or GIF; -1 without ffprobe or a readable file.
int ProbedFrames(const QString& file) {
  const std::string cmd =
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
      "-of csv=p=0 '" +
      file.toStdString() + "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[128];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out.empty() ? -1 : std::atoi(out.c_str());
}

class SequenceFormTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    a = WritePicture("a.bmp", 40, 30, 0x2040c0);
    b = WritePicture("b.bmp", 40, 30, 0xc04020);
    c = WritePicture("c.bmp", 40, 30, 0x20c040);
  }
  // A project from picture One to Two with the corner points and Frames frames.
  QString Project(const QString& name, const QString& one, const QString& two, int frames) {
    TAnimDef def;
    def.Frames = frames;
    AddCornerPoints(def, 40, 30, 40, 30);
    const QString path = dir.filePath(name);
    SaveAnimDef(def, path.toStdString(), one.toStdString(), two.toStdString());
    return path;
  }
  TSequenceForm* Window() {
    Trigger("NewSequenceItem");
    TSequenceForm* w = form->SequenceForm;
    EXPECT_TRUE(w && w->isVisible());
    return w;
  }
  // The projects of the sequence file, as stored.
  static QStringList StoredSteps(const QString& file) {
    QStringList steps;
    for (const TSequenceStep& s : LoadSequence(file.toStdString()).Steps)
      steps << QString::fromStdString(s.Project) + " " + QString::number(s.Hold);
    return steps;
  }
  QString a, b, c;
};

TEST_F(SequenceFormTest, AddNextPictureMakesStepsThatAreSavedAndReopened) {
  TSequenceForm* w = Window();
  ASSERT_NE(w, nullptr);
  // Untitled: the first picture, the next one, and where the new project goes.
  const QString ab = dir.filePath("ab.twx");
  AnswerFileDialogs({a, b, ab});
  w->AddNextButton->click();
  ASSERT_EQ(w->StepCount(), 1);
  ASSERT_TRUE(QFileInfo::exists(ab));
  // It opens in the workspace for its points: the four corners to start with.
  EXPECT_EQ(form->FileName, ab);
  EXPECT_EQ(form->Project.PointCount, 4);
  EXPECT_EQ(form->ProjectImageName(1), a);
  EXPECT_EQ(form->ProjectImageName(2), b);

  // The next step starts on the picture the last ended on.
  const QString bc = dir.filePath("bc.twx");
  AnswerFileDialogs({c, bc});
  w->AddNextButton->click();
  ASSERT_EQ(w->StepCount(), 2);
  TAnimDef def;
  const TProjectImages names = LoadAnimDef(def, bc.toStdString());
  EXPECT_EQ(QString::fromStdString(names.Name1), b);
  EXPECT_EQ(QString::fromStdString(names.Name2), c);

  // Cancelling the picture dialog adds nothing.
  AnswerFileDialogs({""});
  w->AddNextButton->click();
  EXPECT_EQ(w->StepCount(), 2);

  // An existing project as a third step, removed again; a hold on the first.
  AnswerFileDialogs({ab});
  w->AddStepButton->click();
  ASSERT_EQ(w->StepCount(), 3);
  w->RemoveClick();
  ASSERT_EQ(w->StepCount(), 2);
  w->List->setCurrentRow(0);
  w->HoldEdit->setValue(3);
  EXPECT_TRUE(w->isWindowModified());

  const QString seq = dir.filePath("s.twxs");
  AnswerFileDialogs({seq});
  w->SaveAsButton->click();
  EXPECT_EQ(StoredSteps(seq), QStringList({"ab.twx 3", "bc.twx 0"}));
  EXPECT_FALSE(w->isWindowModified());

  // Once saved, a new step's project goes beside the sequence without asking.
  AnswerFileDialogs({a});
  w->AddNextButton->click();
  ASSERT_EQ(w->StepCount(), 3);
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("c-a.twx")));
  w->MoveUpButton->click();  // the new step becomes the second
  w->SaveButton->click();
  EXPECT_EQ(StoredSteps(seq), QStringList({"ab.twx 3", "c-a.twx 0", "bc.twx 0"}));

  // Reopened, the window shows the same steps.
  w->NewSequence();
  EXPECT_EQ(w->StepCount(), 0);
  ASSERT_TRUE(form->OpenSequenceFile(seq));
  ASSERT_EQ(w->StepCount(), 3);
  const TSequence shown = w->Sequence();
  EXPECT_EQ(QString::fromStdString(shown.Steps[0].Project), ab);
  EXPECT_EQ(shown.Steps[0].Hold, 3);
  EXPECT_EQ(QString::fromStdString(shown.Steps[1].Project), dir.filePath("c-a.twx"));
  EXPECT_EQ(QString::fromStdString(shown.Steps[2].Project), bc);
  EXPECT_TRUE(w->List->item(0)->text().contains("ab"));
  EXPECT_FALSE(w->isWindowModified());
}

TEST_F(SequenceFormTest, StepPicturesShowWhereEachStepStartsAndEnds) {
  TSequenceForm* w = Window();
  w->AddStep(Project("ab.twx", a, b, 5));
  QListWidgetItem* item = w->List->item(0);
  // Made on another thread: waited for.
  QImage icon;
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    icon = item->icon().pixmap(w->List->iconSize()).toImage();
    if (!icon.isNull() && icon.pixelColor(10, 24).alpha() == 255) break;
  }
  ASSERT_FALSE(icon.isNull());
  // TColor has red in its low byte: a is 0x2040c0, b 0xc04020.
  EXPECT_EQ(icon.pixelColor(10, 24), QColor(0xc0, 0x40, 0x20));
  EXPECT_EQ(icon.pixelColor(icon.width() - 10, 24), QColor(0x20, 0x40, 0xc0));
  EXPECT_TRUE(item->text().contains("5"));
}

TEST_F(SequenceFormTest, MissingStepProjectIsNamedAndTheRestKept) {
  const QString ab = Project("ab.twx", a, b, 4), bc = Project("bc.twx", b, c, 4),
                ca = Project("ca.twx", c, a, 4);
  TSequence sequence;
  sequence.Steps = {{ab.toStdString(), 0}, {bc.toStdString(), 0}, {ca.toStdString(), 0}};
  const QString seq = dir.filePath("s.twxs");
  SaveSequence(sequence, seq.toStdString());
  QFile::remove(bc);
  TSequenceForm* w = Window();
  asked.clear();
  ASSERT_TRUE(form->OpenSequenceFile(seq));
  ASSERT_EQ(w->StepCount(), 3);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].startsWith("Step 2 (" + bc + "): ")) << asked[0].toStdString();
  EXPECT_TRUE(w->List->item(1)->text().contains("cannot be read"))
      << w->List->item(1)->text().toStdString();
  EXPECT_TRUE(w->List->item(2)->text().contains("ca"));

  // Run names the step and shows no player; nothing is lost.
  asked.clear();
  w->RunButton->click();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("Step 2 (" + bc + ")")) << asked[0].toStdString();
  EXPECT_FALSE(form->AnimForm->isVisible());
  EXPECT_EQ(w->StepCount(), 3);

  // The broken step removed, the rest is saved.
  w->RemoveStep(1);
  w->SaveButton->click();
  EXPECT_EQ(StoredSteps(seq), QStringList({"ab.twx 0", "ca.twx 0"}));
}

TEST_F(SequenceFormTest, SaveAsVideoWritesTheWholeClip) {
  if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
  TSequenceForm* w = Window();
  w->AddStep(Project("ab.twx", a, b, 5), 2);
  w->AddStep(Project("bc.twx", b, c, 4));
  const TSequenceRun run(w->Sequence(), "");
  // 5 + 2 held, then 4 less the shared picture.
  ASSERT_EQ(run.FrameCount(), 10);
  struct TCase {
    const char* file;
    bool loop;
    int frames;
  };
  for (const TCase& t :
       {TCase{"clip.gif", false, 10}, TCase{"loop.gif", true, 18}, TCase{"clip.mp4", false, 10}}) {
    SCOPED_TRACE(t.file);
    const QString out = dir.filePath(t.file);
    AnswerFileDialogs({out});
    WhenModal<TAVISetupForm>([t](TAVISetupForm& dialog) {
      dialog.MakeLoop->setChecked(t.loop);
      dialog.OkButton->click();
    });
    w->SaveVideoButton->click();
    ASSERT_TRUE(QFileInfo::exists(out));
    EXPECT_EQ(ProbedFrames(out), t.frames);
    EXPECT_EQ(w->StatusLabel->text(), QString("Saved ") + t.file);
  }
  // The sequence's own size and background: every frame fitted to it, centred on red.
  w->SizeBox->setEditText("64x64");
  w->SizeBox->lineEdit()->editingFinished();
  EXPECT_EQ(w->Sequence().Width, 64);
  w->SetBackground(0x0000FF);
  const QString sized = dir.filePath("sized.gif");
  AnswerFileDialogs({sized});
  AcceptVideoSetup();
  w->SaveVideoButton->click();
  TLinearBitmap first;
  first.LoadFromFile(sized.toStdString());
  ASSERT_EQ(first.Width, 64);
  ASSERT_EQ(first.Height, 64);
  first.SetPixelFormat(pf24bit);
  const uint8_t* corner = first.ScanLine(0);
  EXPECT_EQ(std::vector<int>({corner[0], corner[1], corner[2]}), std::vector<int>({0, 0, 255}));
  const uint8_t* middle = first.ScanLine(32) + 3 * 32;  // picture a: 0x2040c0
  EXPECT_EQ(std::vector<int>({middle[0], middle[1], middle[2]}),
            std::vector<int>({0x20, 0x40, 0xc0}));
  // A size that is not one is refused and the one before kept.
  asked.clear();
  w->SizeBox->setEditText("64 by 64");
  w->SizeBox->lineEdit()->editingFinished();
  EXPECT_EQ(asked, QStringList({"\"64 by 64\" is not a size such as 1920x1080"}));
  EXPECT_EQ(w->Sequence().Width, 64);
  EXPECT_EQ(w->SizeBox->currentText(), "64x64");
}

TEST_F(SequenceFormTest, FailedExportWritesNothingAndCancelledDialogsNeither) {
  TSequenceForm* w = Window();
  const QString ab = Project("ab.twx", a, b, 4);
  w->AddStep(ab);
  w->AddStep(Project("bc.twx", b, c, 4));
  const QString out = dir.filePath("clip.gif");
  WriteBytes(out, "old");
  // The file dialog cancelled, then the setup cancelled: the old file stays.
  AnswerFileDialogs({""});
  w->SaveVideoButton->click();
  AnswerFileDialogs({out});
  WhenModal<TAVISetupForm>([](TAVISetupForm& dialog) { dialog.reject(); });
  w->SaveVideoButton->click();
  EXPECT_EQ(Bytes(out), "old");
  // A picture of step 2 gone: named before anything is written.
  QFile::remove(c);
  asked.clear();
  w->SaveVideoButton->click();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("Step 2 (" + dir.filePath("bc.twx") + ")"))
      << asked[0].toStdString();
  EXPECT_EQ(Bytes(out), "old");
}

// Cancel in the progress box stops drawing a long clip: no player, and an export leaves the
// target as it was.
TEST_F(SequenceFormTest, CancelOfTheProgressStopsAndWritesNothing) {
  TSequenceForm* w = Window();
  // Long enough to be cancelled while it is drawn: 2 x 500 frames of 1000 x 800.
  const QString big1 = WritePicture("big1.bmp", 1000, 800, 0x2040c0),
                big2 = WritePicture("big2.bmp", 1000, 800, 0xc04020);
  for (const char* name : {"big12.twx", "big21.twx"}) {
    TAnimDef def;
    def.Frames = 500;
    AddCornerPoints(def, 1000, 800, 1000, 800);
    const bool there = std::string(name) == "big12.twx";
    SaveAnimDef(def, dir.filePath(name).toStdString(), (there ? big1 : big2).toStdString(),
                (there ? big2 : big1).toStdString());
    w->AddStep(dir.filePath(name));
  }
  w->ProgressDelay = 0;
  w->PlayMemory = 1;  // kept at one pixel: the clip is long, not the memory it takes
  int cancelled = 0;
  // Cancels the progress box once it counts frames, so that the drawing has begun.
  auto cancel_progress = [&] {
    auto* poll = new QTimer(w);
    QObject::connect(poll, &QTimer::timeout, w, [w, poll, &cancelled] {
      auto* progress = w->findChild<QProgressDialog*>("SequenceProgress");
      if (!progress || progress->maximum() == 0) return;
      poll->deleteLater();
      poll->stop();
      ++cancelled;
      progress->cancel();
    });
    poll->start(5);
  };
  // A player that opens all the same is closed again; the watch goes with the window.
  bool played = false;
  auto* watch = new QTimer(w);
  QObject::connect(watch, &QTimer::timeout, w, [&played] {
    if (auto* anim = qobject_cast<TAnimForm*>(QApplication::activeModalWidget())) {
      played = true;
      anim->RequestClose();
    }
  });
  watch->start(5);
  cancel_progress();
  w->RunButton->click();
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(played);

  const QString out = dir.filePath("long.gif");
  WriteBytes(out, "old");
  AnswerFileDialogs({out});
  AcceptVideoSetup();
  cancel_progress();
  w->SaveVideoButton->click();
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(Bytes(out), "old");
  EXPECT_FALSE(w->StatusLabel->text().startsWith("Saved"));
  EXPECT_FALSE(played);
  watch->stop();
}

TEST_F(SequenceFormTest, RunAndTestPlayTheWholeClip) {
  TSequenceForm* w = Window();
  w->AddStep(Project("ab.twx", a, b, 5));
  w->AddStep(Project("bc.twx", b, c, 4), 1);
  const int frames = TSequenceRun(w->Sequence(), "").FrameCount();
  ASSERT_EQ(frames, 9);
  std::vector<int> shown;
  WhenModal<TAnimForm>([&](TAnimForm& anim) {
    QObject::connect(&anim, &TAnimForm::PlayFinished, &anim, [&] {
      shown = anim.ShownFrames();
      anim.RequestClose();
    });
  });
  w->RunButton->click();
  ASSERT_EQ(static_cast<int>(shown.size()), frames);
  // Counted in playing order, frame 1 first.
  EXPECT_EQ(shown.front(), frames - 1);
  EXPECT_EQ(shown.back(), 0);
  EXPECT_EQ(form->AnimForm->windowTitle(), "Tweenix - Sequence - Frame 9 of 9");

  int positions = 0;
  WhenModal<TAnimForm>([&](TAnimForm& anim) {
    positions = anim.Slider->maximum() + 1;
    anim.Slider->setValue(anim.Slider->maximum());
    EXPECT_TRUE(anim.windowTitle().endsWith("Frame 9 of 9")) << anim.windowTitle().toStdString();
    anim.RequestClose();
  });
  w->TestButton->click();
  EXPECT_EQ(positions, frames);

  // A clip above the memory allowed for playing is kept smaller: here half each way.
  w->PlayMemory = 3 * 40 * 30 * frames / 4;
  QSize shown_size;
  WhenModal<TAnimForm>([&](TAnimForm& anim) {
    shown_size = anim.FrameRect.size();
    anim.RequestClose();
  });
  w->RunButton->click();
  EXPECT_EQ(shown_size, QSize(20, 15));
}

TEST_F(SequenceFormTest, CancelOfTheSaveQuestionKeepsTheWindow) {
  TSequenceForm* w = Window();
  w->AddStep(Project("ab.twx", a, b, 4));
  ASSERT_TRUE(w->isWindowModified());
  answers = {mrCancel};
  asked.clear();
  w->close();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], "Save changes to the sequence \"Untitled\"?");
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->StepCount(), 1);
  // Quitting asks too, and Cancel keeps the program.
  answers = {mrCancel};
  asked.clear();
  form->close();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(asked, QStringList({"Save changes to the sequence \"Untitled\"?"}));
  EXPECT_EQ(w->StepCount(), 1);
  // No gives it up.
  answers = {mrNo};
  w->close();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->StepCount(), 0);
  // Quitting with No is asked once, and the window goes with the program.
  Trigger("NewSequenceItem");
  w->AddStep(dir.filePath("ab.twx"));
  answers = {mrNo, mrNo};
  asked.clear();
  form->close();
  QApplication::processEvents();
  EXPECT_EQ(asked, QStringList({"Save changes to the sequence \"Untitled\"?"}));
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(w->isVisible());
}

TEST_F(SequenceFormTest, DraggingAStepChangesTheOrderSaved) {
  TSequenceForm* w = Window();
  const QString ab = Project("ab.twx", a, b, 4), bc = Project("bc.twx", b, c, 4),
                ca = Project("ca.twx", c, a, 4);
  for (const QString& p : {ab, bc, ca}) w->AddStep(p);
  // Step From dragged onto the upper or lower half of step Onto.
  auto drag = [&](int from, int onto, bool lower) {
    w->List->setCurrentRow(from);
    std::unique_ptr<QMimeData> data(w->List->model()->mimeData({w->List->model()->index(from, 0)}));
    const QRect r = w->List->visualItemRect(w->List->item(onto));
    const QPoint at(r.center().x(), lower ? r.bottom() - 1 : r.top() + 1);
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w->List->viewport(), &enter);
    QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w->List->viewport(), &drop);
  };
  auto order = [&] {
    QStringList names;
    for (const TSequenceStep& s : w->Sequence().Steps)
      names << QFileInfo(QString::fromStdString(s.Project)).completeBaseName();
    return names.join(" ").toStdString();
  };
  struct TCase {
    int from, onto;
    bool lower;
    const char* order;
  };
  for (const TCase& t : {TCase{0, 2, true, "bc ca ab"}, TCase{0, 2, false, "ca bc ab"},
                         TCase{2, 0, false, "ab ca bc"}, TCase{1, 1, true, "ab ca bc"},
                         TCase{2, 1, true, "ab ca bc"}, TCase{2, 1, false, "ab bc ca"}}) {
    drag(t.from, t.onto, t.lower);
    EXPECT_EQ(order(), std::string(t.order))
        << t.from << " onto " << t.onto << (t.lower ? " lower" : " upper");
  }
  drag(0, 2, true);
  ASSERT_EQ(w->StepCount(), 3);
  const QString seq = dir.filePath("s.twxs");
  AnswerFileDialogs({seq});
  w->SaveButton->click();
  EXPECT_EQ(StoredSteps(seq), QStringList({"bc.twx 0", "ca.twx 0", "ab.twx 0"}));
  EXPECT_TRUE(w->List->item(0)->text().startsWith("1. bc"));
  // A project file dropped from the desktop joins at the end.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(ab)});
  QDragEnterEvent file_enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(w->List->viewport(), &file_enter);
  EXPECT_TRUE(file_enter.isAccepted());
  QDropEvent file_drop(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(w->List->viewport(), &file_drop);
  EXPECT_EQ(w->StepCount(), 4);
}

TEST_F(SequenceFormTest, SequenceFileOnTheCommandLineOpensTheWindow) {
  TSequence sequence;
  sequence.Steps = {{Project("ab.twx", a, b, 4).toStdString(), 1}};
  sequence.Width = 80;
  sequence.Height = 60;
  const QString seq = dir.filePath("s.twxs");
  SaveSequence(sequence, seq.toStdString());
  form->HandleCommandLine({seq});
  ASSERT_TRUE(form->SequenceForm && form->SequenceForm->isVisible());
  EXPECT_EQ(form->SequenceForm->StepCount(), 1);
  EXPECT_EQ(form->SequenceForm->SizeBox->currentText(), "80x60");
  EXPECT_EQ(form->SequenceForm->FileName, seq);
  // A damaged file is refused with the line, and the window keeps what it shows.
  const QString bad = WriteFile(dir, "bad.twxs", "TWEENIX SEQUENCE 1\nstep x\n");
  asked.clear();
  EXPECT_FALSE(form->OpenSequenceFile(bad));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("line 2")) << asked[0].toStdString();
  EXPECT_EQ(form->SequenceForm->FileName, seq);
  EXPECT_EQ(form->SequenceForm->StepCount(), 1);
}

TEST_F(SequenceFormTest, OnlyProjectsBecomeStepsAndTheSummaryCountsThem) {
  TSequenceForm* w = Window();
  const QString ab = Project("ab.twx", a, b, 5);
  TSequence inner;
  inner.Steps = {{ab.toStdString(), 0}};
  const QString seq = dir.filePath("inner.twxs");
  SaveSequence(inner, seq.toStdString());
  // A sequence chosen or dropped among projects is named and left out; the projects go in.
  asked.clear();
  AnswerFileDialogs({seq});
  w->AddStepButton->click();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("inner.twxs\" is a sequence")) << asked[0].toStdString();
  EXPECT_EQ(w->StepCount(), 0);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(seq), QUrl::fromLocalFile(ab)});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(w->List->viewport(), &enter);
  QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(w->List->viewport(), &drop);
  EXPECT_EQ(asked.size(), 2);
  ASSERT_EQ(w->StepCount(), 1);
  EXPECT_EQ(w->Sequence().Steps[0].Project, ab.toStdString());

  auto run = [&] {
    WhenModal<TAnimForm>([](TAnimForm& anim) { anim.RequestClose(); });
    w->RunButton->click();
    return w->StatusLabel->text().toStdString();
  };
  EXPECT_EQ(run(), "1 step, 5 frames of 40 x 30");
  w->AddStep(Project("bc.twx", b, c, 4));
  EXPECT_EQ(run(), "2 steps, 8 frames of 40 x 30");
}

TEST_F(SequenceFormTest, AStepChangedInTheWorkspaceIsOfferedASaveBeforeTheClip) {
  const QString ab = Project("ab.twx", a, b, 5);
  ASSERT_TRUE(form->LoadProject(ab));
  const int saved = form->Project.PointCount;
  form->Project.AddPoint(20, 15);
  ASSERT_TRUE(form->IsProjectModified());
  TSequenceForm* w = Window();
  w->AddStep(ab);
  w->AddStep(Project("bc.twx", b, c, 4));
  auto points_in_file = [&] {
    TAnimDef def;
    LoadAnimDef(def, ab.toStdString());
    return def.PointCount;
  };
  // Cancel: nothing drawn, nothing saved. (A player that opens all the same is closed
  // after a while, so that the checks below fail rather than wait.)
  answers = {mrCancel};
  asked.clear();
  QTimer::singleShot(3000, w, [] {
    if (auto* anim = qobject_cast<TAnimForm*>(QApplication::activeModalWidget()))
      anim->RequestClose();
  });
  w->RunButton->click();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("\"ab.twx\" has changes in the workspace"))
      << asked[0].toStdString();
  EXPECT_TRUE(w->StatusLabel->text().isEmpty()) << w->StatusLabel->text().toStdString();
  EXPECT_EQ(points_in_file(), saved);
  // No: the clip as saved, the workspace still changed.
  answers = {mrNo};
  WhenModal<TAnimForm>([](TAnimForm& anim) { anim.RequestClose(); });
  w->RunButton->click();
  EXPECT_EQ(w->StatusLabel->text().toStdString(), "2 steps, 8 frames of 40 x 30");
  EXPECT_EQ(points_in_file(), saved);
  EXPECT_TRUE(form->IsProjectModified());
  // Yes: saved first, then drawn; once saved, nothing more is asked.
  answers = {mrYes};
  asked.clear();
  WhenModal<TAnimForm>([](TAnimForm& anim) { anim.RequestClose(); });
  w->RunButton->click();
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(points_in_file(), saved + 1);
  EXPECT_FALSE(form->IsProjectModified());
  asked.clear();
  WhenModal<TAnimForm>([](TAnimForm& anim) { anim.RequestClose(); });
  w->RunButton->click();
  EXPECT_TRUE(asked.isEmpty());
}

TEST_F(SequenceFormTest, OpenAnimationGivenASequenceOpensItInTheSequenceWindow) {
  // A changed project in the workspace, kept as it is.
  OpenTwoPictures();
  Click(one, {10, 10});
  ASSERT_EQ(form->Project.PointCount, 1);
  TSequence sequence;
  sequence.Steps = {{Project("ab.twx", a, b, 4).toStdString(), 0},
                    {Project("bc.twx", b, c, 4).toStdString(), 2}};
  const QString seq = dir.filePath("chain.twxs");
  SaveSequence(sequence, seq.toStdString());
  answers = {mrNo};
  asked.clear();
  AnswerFileDialog(seq);
  Trigger("ActionOpenAnimation");
  // Only the project's own question: no error box.
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("Save changes to the project")) << asked[0].toStdString();
  ASSERT_TRUE(form->SequenceForm && form->SequenceForm->isVisible());
  EXPECT_EQ(form->SequenceForm->FileName, seq);
  EXPECT_EQ(form->SequenceForm->StepCount(), 2);
  EXPECT_EQ(form->ImageWindows().size(), 2);
  EXPECT_EQ(form->Project.PointCount, 1);
}

}  // namespace
}  // namespace tweenix
