#include "animation/ui/anim_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include "../recording_sink.h"
#include "animation/frame_export.h"
#include "animation/ui/setup_form.h"
#include "formats/builtin_loaders.h"
#include "project/project_rules.h"
#include "project/triangulation.h"
#include "widgets/message_dialogs.h"

namespace tweenix {
namespace {

struct Morph {
  TAnimDef def;
  TLinearBitmap a{24, 16, pf24bit};
  TLinearBitmap b{24, 16, pf24bit};
  explicit Morph(int frames, int type = 0) {
    a.Clear(0x0000ff);
    b.Clear(0xff0000);
    AddCornerPoints(def, 24, 16);
    def.AddPoint(12, 8);
    def.SetPoint(5, 2, 10, 7);
    def.Frames = frames;
    def.AnimType = type;
    EXPECT_EQ(Triangulate(def), 0);
  }
};

// Runs the event loop until the window's play ends (or a frame limit stops it).
void WaitForPlay(TAnimForm& form, size_t stop_after = 0) {
  QEventLoop loop;
  QObject::connect(&form, &TAnimForm::PlayFinished, &loop, &QEventLoop::quit);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (stop_after && form.ShownFrames().size() >= stop_after) form.StopAnim();
  });
  poll.start(5);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
}

std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int f = from; from <= to ? f <= to : f >= to; f += from <= to ? 1 : -1) r.push_back(f);
  return r;
}

TEST(AnimForm, PlaysEveryFrameInTheTypesDirection) {
  Morph m(12, 0);
  TAnimForm form;
  form.Prepare(m.def, m.a, m.b, amRun);
  form.PlayAnim(false);
  WaitForPlay(form);
  EXPECT_EQ(form.ShownFrames(), Range(11, 0));
  EXPECT_EQ(form.Renderer.CurrentFrame, 0);  // the frame last shown
  EXPECT_TRUE(form.PlayButton->isEnabled());
  EXPECT_FALSE(form.StopButton->isEnabled());

  Morph up(6, 1);
  form.Prepare(up.def, up.a, up.b, amRun);
  form.PlayAnim(false);
  WaitForPlay(form);
  EXPECT_EQ(form.ShownFrames(), Range(0, 5));
}

TEST(AnimForm, LoopTurnsWithoutRepeatingEndsAndNextPlayKeepsDirection) {
  Morph m(5, 1);
  TAnimForm form;
  form.Prepare(m.def, m.a, m.b, amRun);
  form.PlayAnim(true);
  WaitForPlay(form, 11);
  const std::vector<int> expect{0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2};
  ASSERT_GE(form.ShownFrames().size(), expect.size());
  EXPECT_EQ(std::vector<int>(form.ShownFrames().begin(), form.ShownFrames().begin() + 11), expect);

  // Stopped while going backwards: the next plain play starts at the end going down.
  form.Prepare(m.def, m.a, m.b, amRun);
  form.PlayAnim(true);
  WaitForPlay(form, 7);  // 0 1 2 3 4 3 2: going down
  form.PlayAnim(false);
  WaitForPlay(form);
  EXPECT_EQ(form.ShownFrames(), Range(4, 0));
}

TEST(AnimForm, TestModeSliderPicksFrames) {
  Morph m(25, 0);
  TAnimForm form;
  form.Prepare(m.def, m.a, m.b, amTest);
  EXPECT_EQ(form.Renderer.LastFrame, 99);
  EXPECT_EQ(form.Slider->value(), 99 - form.Renderer.CurrentFrame);
  form.Slider->setValue(50);
  EXPECT_EQ(form.Renderer.CurrentFrame, 49);
  form.Slider->setValue(0);
  EXPECT_EQ(form.Renderer.CurrentFrame, 99);
  EXPECT_EQ(form.Renderer.RenderedFrame, 99);
  form.Slider->setValue(99);
  EXPECT_EQ(form.Renderer.CurrentFrame, 0);
  // Frame 0 is picture B, blue; frame 99 is A, red (pixels are B, G, R).
  const uint8_t* px = form.Renderer.FrameBuffer().PixelPtr(12, 8);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[2], 0);
}

// A frame narrower than the panel's buttons: the window widens so that the longest status
// the label will show fits whole and the close button stays inside.
TEST(AnimForm, SmallFrameLeavesRoomForTheWholeStatus) {
  RegisterBuiltinLoaders();
  QTemporaryDir dir;
  struct Case {
    int frames;
    bool save;
    QString longest;
  } cases[] = {
      {12, false, "Frame 12 of 12"},
      {500, false, "Frame 500 of 500"},
      {500, true, "Rendering frame 500...   500 of 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    Morph m(c.frames, 0);
    TFrameExport exporter(ekPictureFiles, dir.filePath("frame.bmp").toStdString(), {});
    if (c.save) {
      ASSERT_TRUE(exporter.Open(m.a, m.b, m.def.Frames));
    }
    TAnimForm form;
    form.Prepare(m.def, m.a, m.b, c.save ? amSave : amRun, c.save ? &exporter : nullptr);
    form.StatusLabel->parentWidget()->layout()->activate();
    const QWidget* panel = form.StatusLabel->parentWidget();
    EXPECT_GE(form.StatusLabel->width(),
              form.StatusLabel->fontMetrics().horizontalAdvance(c.longest));
    EXPECT_LE(form.CloseButton->geometry().right(), panel->width() - 1);
    EXPECT_EQ(panel->width(), form.width());
    // The frame itself is drawn at its size, in the middle.
    EXPECT_EQ(form.FrameRect.size(), QSize(24, 16));
    EXPECT_EQ(form.FrameRect.left(), (form.width() - 24) / 2);
    if (c.save) exporter.Abandon();
  }
}

TEST(AnimForm, SavingWritesNumberedPictureFilesAndCloses) {
  RegisterBuiltinLoaders();
  QTemporaryDir dir;
  Morph m(12, 0);
  TFrameExport exporter(ekPictureFiles, dir.filePath("frame.bmp").toStdString(), {});
  ASSERT_TRUE(exporter.Open(m.a, m.b, m.def.Frames));
  TAnimForm form;
  QTimer::singleShot(0, &form, [&] {});
  form.Run(m.def, m.a, m.b, amSave, &exporter);
  EXPECT_EQ(exporter.FramesWritten, 12);
  for (int i = 0; i < 12; ++i)
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QString("frame%1.bmp").arg(i, 2, 10, QChar('0')))))
        << i;
  // The first file written is the start frame of type 0: picture A (red), the last B (blue).
  TLinearBitmap first;
  first.LoadFromFile(dir.filePath("frame00.bmp").toStdString());
  EXPECT_EQ(first.PixelPtr(3, 3)[2], 255);
  EXPECT_EQ(first.PixelPtr(3, 3)[0], 0);
  TLinearBitmap last;
  last.LoadFromFile(dir.filePath("frame11.bmp").toStdString());
  EXPECT_EQ(last.PixelPtr(3, 3)[0], 255);
  EXPECT_EQ(last.PixelPtr(3, 3)[2], 0);
  EXPECT_FALSE(form.isVisible());
}

TEST(AnimForm, SavingVideoWritesEveryFrameInOrderWhileTheNextIsDrawn) {
  // Frames reach the sink on the writer's thread; each must be the frame the window
  // showed, in the window's order, and the file is finished only after the last.
  testing::TSinkLog seen;
  TFrameExport::SetSinkFactory(
      [&](TExportKind) { return std::make_unique<testing::TRecordingSink>(seen); });
  Morph m(9, 0);
  TFrameExport exporter(ekVideo, "x.avi", {});
  ASSERT_TRUE(exporter.Open(m.a, m.b, m.def.Frames));
  TAnimForm form;
  form.Run(m.def, m.a, m.b, amSave, &exporter);
  TFrameExport::SetSinkFactory(nullptr);
  EXPECT_EQ(form.ShownFrames(), Range(8, 0));
  ASSERT_EQ(seen.frames.size(), 9u);
  EXPECT_EQ(seen.closes, 1);
  EXPECT_TRUE(exporter.Succeeded());
  // Frame by frame against a renderer of its own.
  TFrameRenderer renderer;
  renderer.PrepareFrames(m.def, m.a, m.b, false);
  for (int k = 0; k < 9; ++k) {
    renderer.CurrentFrame = 8 - k;
    renderer.RenderFrame();
    TLinearBitmap picture(renderer.FrameBuffer());
    EXPECT_EQ(seen.frames[static_cast<size_t>(k)], picture.GetDIB()) << "frame " << 8 - k;
  }
}

TEST(AnimForm, FailedFrameWriteWhileSavingIsReportedOnceAndDropsTheVideo) {
  testing::TSinkLog counts;
  counts.fail_at = 3;
  counts.error = "Error writing AVI file - Disk full";
  QStringList shown;
  SetMessageHook([&](const QString& text, TMsgDlgType) {
    shown << text;
    return mrOk;
  });
  TFrameExport::SetSinkFactory(
      [&](TExportKind) { return std::make_unique<testing::TRecordingSink>(counts); });
  Morph m(12, 0);
  TFrameExport exporter(ekVideo, "x.avi", {});
  ASSERT_TRUE(exporter.Open(m.a, m.b, m.def.Frames));
  TAnimForm form;
  form.Run(m.def, m.a, m.b, amSave, &exporter);
  TFrameExport::SetSinkFactory(nullptr);
  SetMessageHook(nullptr);
  ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
  EXPECT_TRUE(shown[0].contains("Disk full")) << shown[0].toStdString();
  EXPECT_EQ(counts.writes, 3);
  EXPECT_EQ(counts.discards, 1);
  EXPECT_EQ(counts.closes, 0);
  EXPECT_FALSE(exporter.Succeeded());
  EXPECT_FALSE(form.isVisible());
}

TEST(AnimForm, PictureFileThatCannotBeWrittenIsReportedOnce) {
  // Numbered pictures into a folder that does not exist: the first file fails on the
  // writer's thread; the window says so once and closes, and nothing claims success.
  RegisterBuiltinLoaders();
  QStringList shown;
  SetMessageHook([&](const QString& text, TMsgDlgType) {
    shown << text;
    return mrOk;
  });
  Morph m(6, 0);
  TFrameExport exporter(ekPictureFiles, "/nonexistent-folder/frame.bmp", {});
  ASSERT_TRUE(exporter.Open(m.a, m.b, m.def.Frames));
  TAnimForm form;
  form.Run(m.def, m.a, m.b, amSave, &exporter);
  SetMessageHook(nullptr);
  ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
  EXPECT_TRUE(shown[0].contains("nonexistent-folder")) << shown[0].toStdString();
  EXPECT_EQ(exporter.FramesWritten, 0);
  EXPECT_FALSE(exporter.Succeeded());
  EXPECT_FALSE(form.isVisible());
}

TEST(SetupForm, FramesMustBeAWholeNumberFrom2To500) {
  TSetupForm form;
  TAnimDef def;
  def.Frames = 600;
  form.Load(def);
  EXPECT_EQ(form.FramesEdit->text(), "600");
  EXPECT_FALSE(form.OkButton->isEnabled());
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"1", false},   {"2", true}, {"500", true}, {"501", false},
               {"25x", false}, {"", false}, {"-3", false}, {" 7", false}};
  for (const auto& c : cases) {
    form.FramesEdit->setText(c.text);
    EXPECT_EQ(form.OkButton->isEnabled(), c.ok) << c.text;
  }
  form.FramesEdit->setText("40");
  form.TypeGroup->button(2)->setChecked(true);
  form.Store(def);
  EXPECT_EQ(def.Frames, 40);
  EXPECT_EQ(def.AnimType, 2);
}

}  // namespace
}  // namespace tweenix
