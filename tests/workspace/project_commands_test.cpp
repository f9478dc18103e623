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

}  // namespace
}  // namespace tweenix
