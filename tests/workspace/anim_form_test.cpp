#include "animation/ui/anim_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include "../recording_sink.h"
#include "animation/frame_export.h"
#include "animation/ui/avi_setup_form.h"
#include "animation/ui/setup_form.h"
#include "formats/builtin_loaders.h"
#include "project/project_rules.h"
#include "project/triangulation.h"
#include "widgets/message_dialogs.h"
#include "workspace/languages.h"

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

// The counter of a title such as "Tweenix - Frame 3 of 25": {3, 25}, or {0, 0} without one.
std::pair<int, int> Counter(const QString& title) {
  const auto m = QRegularExpression("Frame (\\d+) of (\\d+)$").match(title);
  return m.hasMatch() ? std::pair{m.captured(1).toInt(), m.captured(2).toInt()} : std::pair{0, 0};
}

// Each counter the window's title shows from now on, with what the window showed then.
struct CounterLog {
  struct Entry {
    std::pair<int, int> counter;
    int frame;
    QString status;
  };
  std::vector<Entry> entries;
  // From_now: the title as it is counts as the first entry.
  explicit CounterLog(TAnimForm& form, bool from_now = true) {
    if (from_now) Add(form);
    QObject::connect(&form, &QWidget::windowTitleChanged, &form, [this, &form] { Add(form); });
  }
  void Add(TAnimForm& form) {
    entries.push_back(
        {Counter(form.windowTitle()), form.Renderer.CurrentFrame, form.StatusLabel->text()});
  }
  std::vector<int> Numbers() const {
    std::vector<int> n;
    for (const Entry& e : entries) n.push_back(e.counter.first);
    return n;
  }
};

// Types 0, 2 and 5 start at the renderer's last frame (picture 1's layout), the others at 0.
constexpr bool kStartsAtLast[] = {true, false, true, false, false, true};

// Warp types pass their one picture as both.
void PrepareType(TAnimForm& form, const Morph& m, TAnimMode mode,
                 TFrameExport* exporter = nullptr) {
  const bool warp = m.def.AnimType >= 2;
  const TLinearBitmap& picture = m.def.AnimType == 3 || m.def.AnimType == 5 ? m.b : m.a;
  form.Prepare(m.def, warp ? picture : m.a, warp ? picture : m.b, mode, exporter);
}

// Run counts in playing order for every type, accelerated or not: "Frame 1" is the start
// frame, the title and the panel say the same, and a loop counts back down on its way back.
TEST(AnimForm, RunCountsFramesInPlayingOrder) {
  for (int type = 0; type <= 5; ++type)
    for (bool accelerate : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " accelerate " << accelerate);
      Morph m(7, type);
      m.def.Accelerate = accelerate;
      TAnimForm form;
      PrepareType(form, m, amRun);
      form.Timer.setInterval(1);  // the pace is not what is tested
      CounterLog log(form);
      form.PlayAnim(false);
      WaitForPlay(form);
      EXPECT_EQ(log.Numbers(), Range(1, 7));
      for (const auto& e : log.entries) {
        EXPECT_EQ(e.counter.second, 7);
        EXPECT_TRUE(e.status.endsWith(QString("Frame %1 of 7").arg(e.counter.first)))
            << e.status.toStdString();
      }
      // The first counted frame is the type's start, the last its end.
      EXPECT_EQ(log.entries.front().frame, kStartsAtLast[type] ? 6 : 0);
      EXPECT_EQ(log.entries.back().frame, kStartsAtLast[type] ? 0 : 6);
      if (type == 0) {
        // A morph from picture 1 (red) to picture 2 (blue): frame 7 of 7 shows picture 2.
        const uint8_t* px = form.Renderer.FrameBuffer().PixelPtr(3, 3);
        EXPECT_EQ(px[0], 255);
        EXPECT_EQ(px[2], 0);
      }

      // A loop counts up to the end and back down, without counting an end twice.
      CounterLog loop(form);
      form.PlayAnim(true);
      WaitForPlay(form, 16);
      const std::vector<int> numbers = loop.Numbers();
      ASSERT_GE(numbers.size(), 17u);
      EXPECT_EQ(std::vector<int>(numbers.begin() + 1, numbers.begin() + 17),
                std::vector<int>({1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 2, 3, 4}));
    }
}

// Test counts in playing order too: the slider's left end shows frame 99, which is where
// types 0, 2 and 5 start; the others start at its right end.
TEST(AnimForm, TestCountsFramesInPlayingOrder) {
  for (int type = 0; type <= 5; ++type)
    for (bool accelerate : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " accelerate " << accelerate);
      Morph m(25, type);
      m.def.Accelerate = accelerate;
      TAnimForm form;
      PrepareType(form, m, amTest);
      EXPECT_EQ(Counter(form.windowTitle()), std::pair(1, 100));
      for (int position : {0, 1, 50, 98, 99, 0}) {
        form.Slider->setValue(position);
        const int expect = kStartsAtLast[type] ? position + 1 : 100 - position;
        EXPECT_EQ(Counter(form.windowTitle()), std::pair(expect, 100)) << position;
      }
      if (type == 0) {
        // The left end: picture 1 (red) as frame 1.
        const uint8_t* px = form.Renderer.FrameBuffer().PixelPtr(3, 3);
        EXPECT_EQ(px[2], 255);
        EXPECT_EQ(px[0], 0);
      }
    }
}

// Saving counts what it writes: the title's counter is the frame being written, the status
// names the same frame while it is drawn ("Rendering frame 3...") and written, and a loop's
// way back goes on counting up to the frames written.
TEST(AnimForm, SavingCountsFramesInTheOrderTheyAreWritten) {
  for (int type = 0; type <= 5; ++type)
    for (bool accelerate : {false, true})
      for (bool make_loop : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << type << " accelerate " << accelerate << " loop " << make_loop);
        testing::TSinkLog seen;
        TFrameExport::SetSinkFactory(
            [&](TExportKind) { return std::make_unique<testing::TRecordingSink>(seen); });
        Morph m(5, type);
        m.def.Accelerate = accelerate;
        TExportOptions options;
        options.MakeLoop = make_loop;
        TFrameExport exporter(ekVideo, "x.avi", options);
        ASSERT_TRUE(exporter.Open(m.a, m.b, m.def.Frames));
        const int total = make_loop ? 8 : 5;
        ASSERT_EQ(exporter.FramesToWrite, total);
        TAnimForm form;
        CounterLog log(form, false);
        const bool warp = type >= 2;
        const TLinearBitmap& picture = type == 3 || type == 5 ? m.b : m.a;
        form.Run(m.def, warp ? picture : m.a, warp ? picture : m.b, amSave, &exporter);
        TFrameExport::SetSinkFactory(nullptr);
        EXPECT_EQ(seen.frames.size(), static_cast<size_t>(total));
        EXPECT_EQ(log.Numbers(), Range(1, total));
        const std::vector<int> order = kStartsAtLast[type] ? std::vector{4, 3, 2, 1, 0, 1, 2, 3}
                                                           : std::vector{0, 1, 2, 3, 4, 3, 2, 1};
        EXPECT_EQ(form.ShownFrames(), std::vector(order.begin(), order.begin() + total));
        for (size_t k = 0; k < log.entries.size(); ++k) {
          const auto& e = log.entries[k];
          const int number = e.counter.first;
          EXPECT_EQ(e.counter.second, total);
          EXPECT_TRUE(e.status.startsWith(QString("Rendering frame %1...").arg(number)))
              << e.status.toStdString();
          if (number > 1) {
            EXPECT_TRUE(e.status.endsWith(QString("%1 of %2").arg(number).arg(total)))
                << e.status.toStdString();
          }
          ASSERT_LT(k, order.size());
          EXPECT_EQ(e.frame, order[k]);
        }
        EXPECT_EQ(form.StatusLabel->text(), QString("Writing frame %1...   %1 of %1").arg(total));
      }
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

// The video settings are not the animation setup: each dialog has its own title, in
// English and in the shipped German.
TEST(AnimForm, FittedFrameSizeReducesKeepingTheAspectAndNeverEnlarges) {
  struct Case {
    QSize frame, room;
    bool actual;
    QSize want;
  };
  const Case cases[] = {
      {{6000, 4000}, {1264, 944}, false, {1264, 843}},
      {{8000, 6000}, {1264, 944}, false, {1259, 944}},
      {{4000, 6000}, {1264, 944}, false, {629, 944}},
      {{640, 480}, {1264, 944}, false, {640, 480}},
      {{1264, 944}, {1264, 944}, false, {1264, 944}},
      {{6000, 4000}, {1264, 944}, true, {6000, 4000}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TAnimForm::FittedFrameSize(c.frame, c.room, c.actual), c.want)
        << c.frame.width() << "x" << c.frame.height() << (c.actual ? " 1:1" : "");
}

// Two pictures larger than the screen, with corner points.
struct LargeMorph {
  TAnimDef def;
  TLinearBitmap a{1800, 1200, pf24bit};
  TLinearBitmap b{1800, 1200, pf24bit};
  LargeMorph() {
    for (int y = 0; y < 1200; ++y)
      for (int x = 0; x < 1800; ++x) {
        a.PixelPtr(x, y)[0] = static_cast<uint8_t>(x * 255 / 1800);
        b.PixelPtr(x, y)[1] = static_cast<uint8_t>(y * 255 / 1200);
      }
    AddCornerPoints(def, 1800, 1200);
    def.AddPoint(900, 600);
    def.Frames = 5;
    EXPECT_EQ(Triangulate(def), 0);
  }
};

TEST(AnimForm, LargeFramesFitTheScreenWithTheSliderOnIt) {
  LargeMorph m;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (TAnimMode mode : {amTest, amRun}) {
    TAnimForm form;
    form.Prepare(m.def, m.a, m.b, mode);
    SCOPED_TRACE(mode == amTest ? "test" : "run");
    EXPECT_LE(form.width(), screen.width());
    EXPECT_LE(form.height(), screen.height());
    // The whole frame is seen, reduced with its aspect.
    EXPECT_LT(form.FrameRect.width(), 1800);
    EXPECT_NEAR(form.FrameRect.width() * 1200.0 / form.FrameRect.height(), 1800, 6);
    EXPECT_TRUE(form.rect().contains(form.FrameRect));
    if (mode == amTest) {
      EXPECT_TRUE(form.rect().contains(form.Slider->geometry()));
      EXPECT_EQ(form.Slider->geometry().top(), form.FrameRect.bottom() + 1);
    }
    // 1:1 shows the frame's own pixels in as much of the screen as there is.
    form.SetActualSize(true);
    EXPECT_TRUE(form.ActualSize());
    EXPECT_LE(form.height(), screen.height());
    EXPECT_TRUE(form.ZoomMenu->actions()[1]->isChecked());
    form.SetActualSize(false);
    EXPECT_LT(form.FrameRect.width(), 1800);
    EXPECT_TRUE(form.ZoomMenu->actions()[0]->isChecked());
  }
}

TEST(AnimForm, ArrowKeysStepFramesAndHomeEndGoToTheEnds) {
  Morph m(12, 0);
  for (TAnimMode mode : {amRun, amTest}) {
    SCOPED_TRACE(mode == amTest ? "test" : "run");
    TAnimForm form;
    form.Prepare(m.def, m.a, m.b, mode);
    const int start = form.Renderer.StartFrame, step = form.Renderer.Step;
    const int end = start == 0 ? form.Renderer.LastFrame : 0;
    auto press = [&](int key) {
      QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(&form, &event);
    };
    EXPECT_EQ(form.Renderer.CurrentFrame, start);
    press(Qt::Key_Right);
    EXPECT_EQ(form.Renderer.CurrentFrame, start + step);
    press(Qt::Key_Right);
    press(Qt::Key_Left);
    EXPECT_EQ(form.Renderer.CurrentFrame, start + step);
    press(Qt::Key_End);
    EXPECT_EQ(form.Renderer.CurrentFrame, end);
    press(Qt::Key_Right);  // stays at the end
    EXPECT_EQ(form.Renderer.CurrentFrame, end);
    press(Qt::Key_Home);
    EXPECT_EQ(form.Renderer.CurrentFrame, start);
    press(Qt::Key_Left);
    EXPECT_EQ(form.Renderer.CurrentFrame, start);
    press(Qt::Key_1);
    EXPECT_TRUE(form.ActualSize());
    press(Qt::Key_F);
    EXPECT_FALSE(form.ActualSize());
  }
  // A run after a test in the same window: the hidden slider no longer takes the keys.
  TAnimForm form;
  form.Prepare(m.def, m.a, m.b, amTest);
  EXPECT_EQ(form.focusWidget(), form.Slider);
  form.Prepare(m.def, m.a, m.b, amRun);
  EXPECT_NE(form.focusWidget(), form.Slider);
}

TEST(AVISetupForm, HasATitleOfItsOwn) {
  struct English {
    ~English() { UseEnglish(); }
  } english;
  const struct {
    const char* language;
    const char* title;
  } cases[] = {{nullptr, "Video setup"}, {"German.lrs", "Video einrichten"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.language) LoadLanguageFile(TWEENIX_SOURCE_DIR "/data/languages/" + QString(c.language));
    TAVISetupForm video;
    TSetupForm setup;
    video.show();  // a window takes the language's properties when it is shown
    setup.show();
    QApplication::processEvents();
    EXPECT_EQ(video.windowTitle(), c.title);
    EXPECT_NE(video.windowTitle(), setup.windowTitle());
    TExportOptions options;
    for (bool gif : {false, true}) {
      QTimer::singleShot(0, &video, [&] {
        EXPECT_EQ(video.windowTitle(), c.title) << gif;
        video.reject();
      });
      video.Execute(gif, options);
    }
  }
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
