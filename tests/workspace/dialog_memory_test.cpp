// Where the file dialogs start, what they propose, how picture windows are laid out and
// which compressor the video setup accepts.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>

#include "animation/ui/avi_setup_form.h"
#include "animation/video_codecs.h"
#include "animation/video_containers.h"
#include "formats/builtin_loaders.h"
#include "modal_driver.h"
#include "widgets/message_dialogs.h"
#include "workspace/file_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/program_setup.h"

namespace tweenix {
namespace {

// Fixture for tests that need a live main window. SetUp and TearDown bracket each test with
// NewForm and CloseForm, and a test may call the same pair in its middle to play a second run of
// the program against the same settings. Message boxes never wait for a user here, because the
// hook answers No and keeps the text in asked.
class DialogMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltinLoaders();
    // The hook captures this, so TearDown must take it out before the fixture object goes; a later
    // message would otherwise write into a destroyed asked list.
    SetMessageHook([this](const QString& text, TMsgDlgType) {
      asked << text;
      return mrNo;
    });
    form = NewForm();
  }
  void TearDown() override {
    CloseForm(form);
    SetMessageHook(nullptr);
  }
  // The layout tests count on the size set here: the window state is reset first so that 1000 x
  // 700 takes effect even if the form would come up maximised. Handling the pending events then
  // lets the show and resize reach the child widgets before a test measures anything.
  static std::unique_ptr<TMainForm> NewForm() {
    auto f = std::make_unique<TMainForm>();
    f->setWindowState(Qt::WindowNoState);
    f->resize(1000, 700);
    f->show();
    QApplication::processEvents();
    return f;
  }
  // Takes the pointer by reference and leaves it null, so a test can close the form early and
  // TearDown can call this again without harm. Changes is zeroed in every picture window first, so
  // that closing finds no unsaved work to ask about.
  static void CloseForm(std::unique_ptr<TMainForm>& f) {
    if (!f) return;
    for (TMDIChild* c : f->ImageWindows()) c->Changes = 0;
    f->close();
    f.reset();
  }
  // Writes a plain grey picture into the scratch folder and returns its full path. A subfolder in
  // the name has to exist already, as with "pictures/a.bmp" below. An 8-bit bitmap also gets the
  // grey palette before it is saved, since its pixels are only indexes into one.
  QString Picture(const QString& name, int w, int h, TPixelFormat format = pf24bit) {
    TLinearBitmap b(w, h, format);
    b.Clear(0x808080);
    if (format == pf8bit) *b.Palette = GrayPal;
    const QString path = dir.filePath(name);
    b.SaveToFile(path.toStdString());
    return path;
  }
  // Runs Command, answers its file dialog by noting where it started and cancelling.
  void Captured(const std::function<void()>& command, QString* folder, QString* filter = nullptr,
                QString* suffix = nullptr) {
    // The handler has to be armed before the command runs, because the command does not return
    // until its modal dialog is closed. The flag catches a command that opens no dialog at all, in
    // which case the output strings would still hold old values. The filter and suffix pointers
    // may be null, the folder pointer may not.
    bool seen = false;
    WhenModal<QFileDialog>([&](QFileDialog& d) {
      seen = true;
      *folder = d.directory().absolutePath();
      if (filter) *filter = d.selectedNameFilter();
      if (suffix) *suffix = d.defaultSuffix();
      d.reject();
    });
    command();
    EXPECT_TRUE(seen);
  }

  QTemporaryDir dir;
  std::unique_ptr<TMainForm> form;
  QStringList asked;
};

TEST_F(DialogMemoryTest, ImageAndProjectFoldersAreKeptInTheSettingsAndOfferedAgain) {
  QDir(dir.path()).mkdir("pictures");
  QDir(dir.path()).mkdir("projects");
  ASSERT_NE(form->OpenImage(Picture("pictures/a.bmp", 20, 10)), nullptr);
  ASSERT_NE(form->OpenImage(Picture("pictures/b.bmp", 20, 10)), nullptr);
  form->SaveProject(dir.filePath("projects/m.twx"));
  ASSERT_TRUE(form->LoadProject(dir.filePath("projects/m.twx")));
  // Both keys are read after the project was saved and loaded, so this also shows that working
  // with a project in another folder leaves the picture folder alone.
  EXPECT_EQ(QString::fromStdString(tweenix::Setup->ReadString("ImagePath", "")),
            dir.filePath("pictures"));
  EXPECT_EQ(QString::fromStdString(tweenix::Setup->ReadString("AnimPath", "")),
            dir.filePath("projects"));

  // A new session of the program starts both dialogs there.
  CloseForm(form);
  form = NewForm();
  QString folder;
  Captured([&] { form->ImageOpenItemClick(); }, &folder);
  EXPECT_EQ(folder, dir.filePath("pictures"));
  Captured([&] { form->OpenBtnClick(); }, &folder);
  EXPECT_EQ(folder, dir.filePath("projects"));

  // The program's own folder is never offered, whatever the settings say.
  CloseForm(form);
  // Written between the two forms: the old one is gone and cannot store its own folder over this
  // value, and the new one starts with it in place.
  tweenix::Setup->WriteString("ImagePath", QCoreApplication::applicationDirPath().toStdString());
  form = NewForm();
  Captured([&] { form->ImageOpenItemClick(); }, &folder);
  EXPECT_NE(folder, QCoreApplication::applicationDirPath());
  // The rejected folder is replaced by the default picture folder, not by the last good one,
  // "pictures".
  EXPECT_EQ(folder, DefaultPictureFolder());
}

// The picture's own format is proposed only if it can hold the pixels. A GIF has at most 256
// colours, so the 8-bit "grey.gif" stays with gif, while the 24-bit "colour.gif" is offered as
// png; "photo.jpg" in 24 bits keeps jpg.
TEST_F(DialogMemoryTest, SaveImageAsProposesTheOwnFormatButNeverGifForColour) {
  struct Case {
    const char* file;
    TPixelFormat format;
    const char* pattern;
    const char* suffix;
  } cases[] = {{"grey.gif", pf8bit, "*.gif", "gif"},
               {"colour.gif", pf24bit, "*.png", "png"},
               {"photo.jpg", pf24bit, "*.jpg", "jpg"}};
  for (const Case& c : cases) {
    TMDIChild* child =
        form->OpenImage(Picture(c.file, 12, 8, c.format == pf24bit ? pf24bit : pf8bit));
    ASSERT_NE(child, nullptr) << c.file;
    // A picture read from a file named .gif may come back with a palette, so the colour cases are
    // converted explicitly. Without this "colour.gif" could be an 8-bit picture and would rightly
    // be offered as gif.
    if (c.format == pf24bit) child->ConvertTo24Bit();
    QString folder, filter, suffix;
    Captured([&] { child->SaveImageAs(); }, &folder, &filter, &suffix);
    EXPECT_TRUE(filter.contains(c.pattern)) << c.file << ": " << filter.toStdString();
    EXPECT_EQ(suffix, c.suffix) << c.file;
    EXPECT_EQ(folder, dir.path());
    // Each case closes its own window, with the change mark cleared and the events handled, so the
    // next one starts without it.
    child->Changes = 0;
    child->Frame()->close();
    QApplication::processEvents();
  }
}

TEST_F(DialogMemoryTest, SaveFramesRemembersItsFolderAndFormat) {
  ASSERT_NE(form->OpenImage(Picture("a.bmp", 16, 16)), nullptr);
  ASSERT_NE(form->OpenImage(Picture("b.bmp", 16, 16)), nullptr);
  TMDIChild* one = form->WindowByNumber(1);
  QDir(dir.path()).mkdir("frames");
  const QString target = dir.filePath("frames/clip.gif");
  // Choose the GIF entry and a name there, then cancel the setup dialog that follows.
  WhenModal<QFileDialog>([&](QFileDialog& d) {
    for (const QString& f : d.nameFilters())
      if (f.contains("*.gif")) d.selectNameFilter(f);
    ChooseFile(d, target);
    static_cast<QDialog&>(d).accept();
  });
  WhenModal<TAVISetupForm>([](TAVISetupForm& d) { d.reject(); });
  EXPECT_EQ(form->ChooseExport(one->Bitmap, one->Bitmap), nullptr);
  EXPECT_EQ(QString::fromStdString(tweenix::Setup->ReadString("FramesFormat", "")), "gif");

  CloseForm(form);
  form = NewForm();
  QString folder, filter, suffix;
  TLinearBitmap small(8, 8, pf24bit);
  Captured([&] { form->ChooseExport(small, small); }, &folder, &filter, &suffix);
  EXPECT_EQ(folder, dir.filePath("frames"));
  EXPECT_TRUE(filter.contains("*.gif")) << filter.toStdString();
  EXPECT_EQ(suffix, "gif");
}

TEST_F(DialogMemoryTest, TwoPicturesOpenSideBySideAtOneSizeAndZoomAndReopenSo) {
  ASSERT_NE(form->OpenImage(Picture("wide.bmp", 1600, 500)), nullptr);
  ASSERT_NE(form->OpenImage(Picture("small.bmp", 300, 200)), nullptr);
  // Shared by the state after opening and the state after reloading; the text passed in tells
  // which of the two failed. An ASSERT inside leaves only this lambda, not the test.
  auto check = [&](const char* when) {
    TMDIChild* one = form->WindowByNumber(1);
    TMDIChild* two = form->WindowByNumber(2);
    ASSERT_TRUE(one && two) << when;
    // The small picture, 300 x 200, would fit its half unreduced, but it takes the zoom that the
    // 1600 pixel one needs, so that both can be compared at one scale.
    EXPECT_EQ(one->Zoom, two->Zoom) << when;
    EXPECT_LT(one->Zoom, 0) << when;  // 1600 pixels do not fit half of 1000
    const QRect a = one->Frame()->geometry(), b = two->Frame()->geometry();
    EXPECT_EQ(a.size(), b.size()) << when;
    EXPECT_EQ(a.topLeft(), QPoint(0, 0)) << when;
    EXPECT_EQ(b.topLeft(), QPoint(a.width(), 0)) << when;
    EXPECT_LE(b.right(), form->WorkspaceWidth) << when;
    // The whole of the larger picture is shown: no scroll range left.
    QScrollBar* h = one->horizontalScrollBar();
    EXPECT_EQ(h->maximum(), 0) << when;
  };
  check("open");
  const QSize opened = form->WindowByNumber(1)->Frame()->size();
  // Saved while the pair is still in its opening layout. The zoom and the geometry are then
  // spoiled in different windows, so the second check passes only if loading restores both.
  form->SaveProject(dir.filePath("pair.twx"));
  // The user rearranges; reopening the project lays the windows out as before.
  form->WindowByNumber(1)->SetZoom(2);
  form->WindowByNumber(2)->Frame()->setGeometry(50, 60, 200, 150);
  ASSERT_TRUE(form->LoadProject(dir.filePath("pair.twx")));
  check("reopen");
  EXPECT_EQ(form->WindowByNumber(1)->Frame()->size(), opened);
}

TEST_F(DialogMemoryTest, ThePairFollowsTheWorkspaceUntilTheUserMovesAWindow) {
  ASSERT_NE(form->OpenImage(Picture("wide.bmp", 1600, 500)), nullptr);
  ASSERT_NE(form->OpenImage(Picture("other.bmp", 1600, 500)), nullptr);
  // Taken at 1000 pixels of form width. Zoom grows with magnification, so the wider form has to
  // give a larger number, even if both are negative.
  const int small_zoom = form->WindowByNumber(1)->Zoom;
  // As when the window manager maximises the main window after the pictures opened.
  form->resize(1800, 900);
  // The windows are read only after two passes over the event queue, since a new layout may be
  // brought about by events that the resize itself posts.
  QApplication::processEvents();
  QApplication::processEvents();
  TMDIChild* one = form->WindowByNumber(1);
  TMDIChild* two = form->WindowByNumber(2);
  EXPECT_GT(one->Zoom, small_zoom);
  EXPECT_EQ(two->Zoom, one->Zoom);
  EXPECT_EQ(two->Frame()->geometry().left(), one->Frame()->geometry().width());
  // Once the user has placed a window, the layout is theirs.
  two->Frame()->move(30, 40);
  // The form now shrinks back to the size at which the pair had small_zoom. A layout still
  // following the workspace would return to that zoom and move the second window back beside the
  // first.
  const int zoom = one->Zoom;
  form->resize(1000, 700);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(one->Zoom, zoom);
  EXPECT_EQ(two->Frame()->pos(), QPoint(30, 40));
}

TEST_F(DialogMemoryTest, TileSideBySideThenStackedAndCascadeKeepsUsableSizes) {
  ASSERT_NE(form->OpenImage(Picture("a.bmp", 200, 150)), nullptr);
  ASSERT_NE(form->OpenImage(Picture("b.bmp", 200, 150)), nullptr);
  // Subwindows are placed in viewport coordinates, so the viewport is measured and not the area
  // widget, whose frame would add to the size.
  const QSize area = form->findChild<QMdiArea*>()->viewport()->size();
  form->WindowTileItemClick();
  QRect a = form->WindowByNumber(1)->Frame()->geometry();
  QRect b = form->WindowByNumber(2)->Frame()->geometry();
  // The halves use integer division: an area 985 wide gives windows 492 wide, and the second one
  // starts at x = 492.
  EXPECT_EQ(a, QRect(0, 0, area.width() / 2, area.height()));
  EXPECT_EQ(b.topLeft(), QPoint(area.width() / 2, 0));
  // The same command again turns the columns into rows: the second window moves from the right
  // half to the lower half, at x = 0.
  form->WindowTileItemClick();
  b = form->WindowByNumber(2)->Frame()->geometry();
  EXPECT_EQ(b.topLeft(), QPoint(0, area.height() / 2));
  form->WindowCascadeItemClick();
  a = form->WindowByNumber(1)->Frame()->geometry();
  b = form->WindowByNumber(2)->Frame()->geometry();
  EXPECT_GT(b.top(), a.top());
  EXPECT_GT(b.left(), a.left());
  // Being offset must not cost a window its size or push it out: each one keeps at least half of
  // the area both ways and ends within it.
  for (const QRect& r : {a, b}) {
    EXPECT_GE(r.width(), area.width() / 2);
    EXPECT_GE(r.height(), area.height() / 2);
    EXPECT_LE(r.right(), area.width());
    EXPECT_LE(r.bottom(), area.height());
  }
}

TEST_F(DialogMemoryTest, StatusBarShowsTheActivePicturesSizeAndType) {
  TMDIChild* one = form->OpenImage(Picture("a.bmp", 30, 20));
  EXPECT_EQ(form->StatusPanelText(2), "30 x 20 " + one->TypeName);
  TMDIChild* two = form->OpenImage(Picture("b.bmp", 50, 40, pf8bit));
  ASSERT_TRUE(one && two);
  auto* mdi = form->findChild<QMdiArea*>();
  // Opening made the second picture the latest one, so the first is activated to show that the
  // panel follows the active window and not the opening order. The cast matters, since
  // setActiveSubWindow treats null as a request to have no active window.
  mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(one->Frame()));
  QApplication::processEvents();
  EXPECT_EQ(form->StatusPanelText(2), "30 x 20 " + one->TypeName);
  mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(two->Frame()));
  QApplication::processEvents();
  EXPECT_EQ(form->StatusPanelText(2), "50 x 40 " + two->TypeName);
}

TEST(VideoSetupDialog, PreselectsTheContainersCodecAndRefusesOneThatDoesNotFit) {
  const auto codecs = AvailableVideoCodecs();
  auto has = [&](const char* code) {
    return std::any_of(codecs.begin(), codecs.end(),
                       [&](const TVideoCodec& c) { return c.Codec == code; });
  };
  // The steps below need all three codecs. Leaving here is harmless because the message hook,
  // which refers to a local list, is set only afterwards.
  if (!has("H264") || !has("CVID") || !has("MJPG")) GTEST_SKIP() << "codecs missing";
  QStringList messages;
  SetMessageHook([&](const QString& text, TMsgDlgType) {
    messages << text;
    return mrOk;
  });
  TAVISetupForm form;
  // Gives the row of a codec in the list box, which is expected to show the codecs in the order of
  // AvailableVideoCodecs. The result -1 is also what a combo box reports when nothing is selected.
  auto index_of = [&](const char* code) {
    for (int i = 0; i < static_cast<int>(codecs.size()); ++i)
      if (codecs[i].Codec == code) return i;
    return -1;
  };
  TExportOptions options;
  WhenModal<TAVISetupForm>([&](TAVISetupForm& d) {
    EXPECT_EQ(d.CodecList->currentIndex(), index_of("H264"));
    d.CodecList->setCurrentIndex(index_of("CVID"));
    d.OkButton->click();
    // Refused with a message: the dialog stays; H.264 is then taken.
    EXPECT_TRUE(d.isVisible());
    d.CodecList->setCurrentIndex(index_of("H264"));
    d.OkButton->click();
  });
  // Execute returns true only after the second click, and the codec that reaches the options is
  // the accepted one, not the refused CVID. One message in all means that the H264 click raised
  // none.
  EXPECT_TRUE(form.Execute(false, options, "mp4"));
  EXPECT_EQ(options.Codec, "H264");
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("Cinepak")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("MP4"));

  // The same form runs again while the options still say H264. The preselected row must follow the
  // new container, "avi", and not the previous choice.
  WhenModal<TAVISetupForm>([&](TAVISetupForm& d) {
    EXPECT_EQ(d.CodecList->currentIndex(), index_of("MJPG"));
    d.OkButton->click();
  });
  EXPECT_TRUE(form.Execute(false, options, "avi"));
  EXPECT_EQ(options.Codec, "MJPG");
  SetMessageHook(nullptr);
}

}  // namespace
}  // namespace tweenix
