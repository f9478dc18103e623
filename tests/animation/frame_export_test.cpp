#include "animation/frame_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "../recording_sink.h"
#include "../write_faults.h"
#include "animation/avi_compressor.h"
#include "animation/ffmpeg_compressor.h"
#include "animation/video_codecs.h"
#include "animation/video_containers.h"
#include "formats/builtin_loaders.h"
#include "project/project_rules.h"
#include "project/triangulation.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

// A sink that remembers the frames it got: the red byte of the centre pixel of each.
class RecordingSink : public TAVICompressor {
 public:
  // One entry for each accepted frame, in order of arrival, so its size is also the frame count.
  std::vector<int> centre_red;
  TAVISettings settings;
  int close_calls = 0;
  // Counted outside the sink too: the export frees its sink when it finishes.
  int* closes_outside = nullptr;
  // Index of the frame to refuse; -1 matches no count, so by default each frame is accepted.
  int fail_at = -1;
  int Open(const std::string&, TAVISettings& s) override {
    settings = s;
    return 0;
  }
  int Close() override {
    ++close_calls;
    if (closes_outside) ++*closes_outside;
    return 0;
  }
  int WriteFrame(const std::vector<uint8_t>& dib) override {
    if (static_cast<int>(centre_red.size()) == fail_at) return 5;
    const int w = settings.Width, h = settings.Height;
    // DIB rows are rounded up to a multiple of four bytes: a width of 37 needs 111 bytes and takes
    // 112.
    const int stride = (3 * w + 3) & ~3;
    // The 40 bytes skipped are the bitmap header. Rows are stored bottom-up, so row h / 2 from the
    // top is found at h - 1 - h / 2: with a height of 12, stored row 5. Pixels are BGR, which puts
    // red at offset 2.
    const uint8_t* row = dib.data() + 40 + static_cast<size_t>(stride) * (h - 1 - h / 2);
    centre_red.push_back(row[3 * (w / 2) + 2]);
    return 0;
  }
};

// A folder of this process's own: other checkouts on the machine run these tests too.
fs::path ScratchDir(const std::string& name) {
  return fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
}

// A ready morph from plain red to plain blue with the corners and one centre point. The points
// must all be in place before Triangulate, which builds the mesh from them. The check is an EXPECT
// because a fatal assertion cannot be used in a constructor.
struct Morph {
  TAnimDef def;
  TLinearBitmap a, b;
  Morph(int w, int h, int frames, int type) : a(w, h, pf24bit), b(w, h, pf24bit) {
    a.Clear(0x0000ff);  // red
    b.Clear(0xff0000);  // blue
    AddCornerPoints(def, w, h);
    def.AddPoint(w / 2, h / 2);
    def.Frames = frames;
    def.AnimType = type;
    EXPECT_EQ(Triangulate(def), 0);
  }
};

// The table mixes upper and lower case and covers names whose dot is no extension: in "my.dir/x"
// it belongs to the folder, and in "x." nothing follows it.
TEST(FrameExport, KindByExtension) {
  RegisterBuiltinLoaders();
  const struct {
    const char* name;
    std::optional<TExportKind> kind;
  } cases[] = {{"x.avi", ekVideo},         {"dir/x.MP4", ekVideo},     {"x.mkv", ekVideo},
               {"x.webm", ekVideo},        {"x.GiF", ekGIF},           {"x.png", ekPictureFiles},
               {"x.jpeg", ekPictureFiles}, {"x.BMP", ekPictureFiles},  {"x.xyz", std::nullopt},
               {"x", std::nullopt},        {"my.dir/x", std::nullopt}, {"x.", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(TFrameExport::KindOf(c.name), c.kind) << c.name;
}

// The width comes from the highest number, not from the count of files: 120 frames end at 119 and
// get three digits, 25 end at 24 and get two, so number 7 becomes 07.
TEST(FrameExport, PictureFileNamesArePaddedToTheLastNumber) {
  Morph m(8, 8, 120, 0);
  TFrameExport e(ekPictureFiles, "/tmp/out/frame.jpeg", {});
  ASSERT_TRUE(e.Open(m.a, m.b, 120));
  EXPECT_EQ(e.FramesToWrite, 120);
  EXPECT_EQ(e.FrameFileName(0), "/tmp/out/frame000.jpeg");  // the whole extension
  EXPECT_EQ(e.FrameFileName(119), "/tmp/out/frame119.jpeg");
  TFrameExport small(ekPictureFiles, "f.png", {});
  ASSERT_TRUE(small.Open(m.a, m.b, 25));
  EXPECT_EQ(small.FrameFileName(7), "f07.png");
}

TEST(FrameExport, LoopWritesBothWaysWithoutRepeatingTheEnds) {
  Morph m(16, 12, 25, 0);
  RecordingSink* sink = nullptr;
  int closes = 0;
  // The export owns the sink, and the raw pointer is kept only to look inside. It is valid until
  // Finish, which is why the frames are checked before that call and the closings are counted in a
  // local variable.
  TFrameExport::SetSinkFactory([&](TExportKind) {
    auto s = std::make_unique<RecordingSink>();
    s->closes_outside = &closes;
    sink = s.get();
    return s;
  });
  TExportOptions options;
  options.MakeLoop = true;
  TFrameExport e(ekGIF, "unused.gif", options);
  TFrameRenderer renderer;
  renderer.PrepareFrames(m.def, m.a, m.b, false);
  ASSERT_TRUE(e.Open(m.a, m.b, 25));
  // 25 frames down and 23 back up, since neither end is repeated: 2 * 25 - 2 = 48.
  EXPECT_EQ(e.FramesToWrite, 48);
  EXPECT_EQ(sink->settings.Flags, 30207);
  std::vector<int> progress;
  e.WriteAll(renderer, [&](int written, int) { progress.push_back(written); });
  ASSERT_EQ(sink->centre_red.size(), 48u);
  // 24 (all red, picture A) down to 0 (blue) and back up to 23.
  EXPECT_EQ(sink->centre_red.front(), 255);
  EXPECT_EQ(sink->centre_red[24], 0);
  // Position 1 is frame 23 on the way down and position 47 is frame 23 on the way up, so both must
  // show the same colour.
  EXPECT_EQ(sink->centre_red[47], sink->centre_red[1]);
  EXPECT_EQ(progress.back(), 48);
  e.Finish();
  EXPECT_EQ(closes, 1);
  // The factory refers to this test's local variables; left installed, it would give a later
  // export dangling references.
  TFrameExport::SetSinkFactory(nullptr);
}

// Runs one way over 300 frames, more than a byte can count, and without a progress callback.
// Finish is not called, so the sink is still alive when its frames are read.
TEST(FrameExport, EveryFrameOfALongMorphIsWritten) {
  Morph m(12, 8, 300, 0);
  RecordingSink* sink = nullptr;
  TFrameExport::SetSinkFactory([&](TExportKind) {
    auto s = std::make_unique<RecordingSink>();
    sink = s.get();
    return s;
  });
  TFrameExport e(ekVideo, "unused.avi", {});
  TFrameRenderer renderer;
  renderer.PrepareFrames(m.def, m.a, m.b, false);
  ASSERT_TRUE(e.Open(m.a, m.b, 300));
  e.WriteAll(renderer);
  EXPECT_EQ(e.FramesWritten, 300);
  ASSERT_EQ(sink->centre_red.size(), 300u);
  EXPECT_EQ(sink->centre_red.front(), 255);  // frame 299: picture A
  EXPECT_EQ(sink->centre_red.back(), 0);     // frame 0: picture B
  TFrameExport::SetSinkFactory(nullptr);
}

TEST(FrameExport, WritingWhileDrawingKeepsTheFramesAndTheirOrder) {
  // Noise pictures and a moving mesh over the whole picture: uncovered pixels keep the
  // frame before, so a frame captured too late or out of turn would show.
  RegisterBuiltinLoaders();
  TLinearBitmap a(45, 31, pf24bit), b(45, 31, pf24bit);
  // A fixed seed, with the generator's numbers used directly instead of through a distribution,
  // gives the same noise with each standard library.
  std::mt19937 rng(3);
  for (int32_t k = 0; k < a.Size; ++k) a.Map[k] = static_cast<uint8_t>(rng());
  for (int32_t k = 0; k < b.Size; ++k) b.Map[k] = static_cast<uint8_t>(rng());
  TAnimDef def;
  AddCornerPoints(def, 45, 31);
  for (int k = 0; k < 12; ++k) {
    // The offsets keep x within 2 to 41 and y within 2 to 27, inside the 45 x 31 picture and away
    // from the corner points. The second position is drawn separately, so the mesh really moves
    // between the pictures.
    const int i = def.AddPoint(2 + static_cast<int>(rng() % 40), 2 + static_cast<int>(rng() % 26));
    def.SetPoint(i, 2, 2 + static_cast<int>(rng() % 40), 2 + static_cast<int>(rng() % 26));
  }
  def.Frames = 17;
  Triangulate(def);
  testing::TSinkLog log;
  std::vector<std::vector<uint8_t>>& frames = log.frames;
  TFrameExport::SetSinkFactory(
      [&](TExportKind) { return std::make_unique<testing::TRecordingSink>(log); });
  const fs::path dir = ScratchDir("tweenix_pipeline_test");
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Numbered pictures are written by several threads at once, each file under its own
  // number: the files must be those written one by one.
  struct Run {
    TExportKind kind;
    const char* ext;
  };
  // Each output kind runs with and without the loop, and each combination is exported twice: once
  // through WriteAll and once frame by frame. The two results have to be identical byte for byte.
  for (const Run& r : {Run{ekVideo, "avi"}, Run{ekGIF, "gif"}, Run{ekPictureFiles, "bmp"},
                       Run{ekPictureFiles, "png"}})
    for (bool loop : {false, true}) {
      const TExportKind kind = r.kind;
      TExportOptions options;
      options.MakeLoop = loop;
      // Returns its result by value. The log is cleared at the start of the next run, so a
      // reference to its frames would make both results the same object.
      auto run = [&](bool pipelined, const std::string& name) {
        frames.clear();
        TFrameExport e(kind, (dir / name).string(), options);
        e.PictureWriters = 4;
        TFrameRenderer renderer;
        renderer.PrepareFrames(def, a, b, false);
        EXPECT_TRUE(e.Open(a, b, def.Frames));
        if (pipelined) {
          e.WriteAll(renderer);
        } else {
          // One frame after another on this thread, in the same order.
          int step = renderer.Step;
          // Follows the renderer's start and step. A loop turns round when the next step would
          // leave the range: after frame 0 the step becomes +1 and frame 1 follows, until
          // AllWritten ends it. Without a loop f simply runs out of range.
          for (int f = renderer.StartFrame; f >= 0 && f <= renderer.LastFrame && !e.AllWritten();
               f += step) {
            renderer.CurrentFrame = f;
            renderer.RenderFrame();
            e.WriteFrame(renderer);
            if (e.Loops() && (f + step == -1 || f + step > renderer.LastFrame)) step = -step;
          }
        }
        e.Finish();
        // Videos and GIFs are compared by what the sink logged. Pictures are read back from their
        // files, and only after Finish.
        if (kind != ekPictureFiles) return frames;
        std::vector<std::vector<uint8_t>> files;
        for (int n = 0; n < e.FramesWritten; ++n) {
          std::ifstream in(e.FrameFileName(n), std::ios::binary);
          files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
        }
        return files;
      };
      const auto together = run(true, std::string("p.") + r.ext);
      const auto apart = run(false, std::string("s.") + r.ext);
      // With 17 frames a loop gives 2 * 17 - 2 = 32 frames in a video or GIF. Picture files stay
      // at 17 even when a loop is asked for.
      EXPECT_EQ(together.size(), static_cast<size_t>(kind != ekPictureFiles && loop ? 32 : 17))
          << r.ext;
      EXPECT_TRUE(together == apart) << r.ext << " loop " << loop;
    }
  fs::remove_all(dir);
  TFrameExport::SetSinkFactory(nullptr);
}

// Exports 40 pictures with four writers, first without trouble and then with one file that cannot
// be written. Files may be completed in a different order from their numbers, yet progress must
// not go backwards and the failure must reach the caller of WriteAll.
TEST(FrameExport, PictureFilesWrittenSideBySideReportProgressInOrderAndOneFailure) {
  RegisterBuiltinLoaders();
  Morph m(16, 12, 40, 0);
  const fs::path dir = ScratchDir("tweenix_picture_writers_test");
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    TFrameExport e(ekPictureFiles, (dir / "f.png").string(), {});
    e.PictureWriters = 4;
    TFrameRenderer renderer;
    renderer.PrepareFrames(m.def, m.a, m.b, false);
    ASSERT_TRUE(e.Open(m.a, m.b, 40));
    std::vector<int> progress;
    e.WriteAll(renderer, [&](int written, int total) {
      EXPECT_EQ(total, 40);
      progress.push_back(written);
    });
    e.Finish();
    EXPECT_TRUE(e.Succeeded());
    EXPECT_EQ(e.FramesWritten, 40);
    ASSERT_FALSE(progress.empty());
    // Equal neighbours are allowed here: the count must not fall, but a report may repeat it.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 40);
    for (int n = 0; n < 40; ++n) EXPECT_TRUE(fs::exists(e.FrameFileName(n))) << n;
  }
  {
    // A folder in the place of file 7: that file fails, the export says so once.
    TFrameExport e(ekPictureFiles, (dir / "g.bmp").string(), {});
    e.PictureWriters = 4;
    TFrameRenderer renderer;
    renderer.PrepareFrames(m.def, m.a, m.b, false);
    ASSERT_TRUE(e.Open(m.a, m.b, 40));
    // The obstacle is made after Open, when the export knows it has 40 frames and pads number 7 to
    // two digits, giving g07.bmp. That name is then looked for in the error message.
    fs::create_directories(e.FrameFileName(7));
    int raised = 0;
    try {
      e.WriteAll(renderer);
    } catch (const Exception& error) {
      ++raised;
      EXPECT_NE(std::string(error.what()).find("g07.bmp"), std::string::npos) << error.what();
    }
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(e.Succeeded());
    // The count must not claim the whole set when one file is missing.
    EXPECT_LT(e.FramesWritten, 40);
    // The failed export must leave the obstacle in place and not clear it away as if it were its
    // own file.
    EXPECT_TRUE(fs::is_directory(e.FrameFileName(7)));
  }
  fs::remove_all(dir);
}

// The sink refuses a frame partway through ten. Its own error text must reach the caller
// unchanged, and the output must be discarded once instead of being closed as a finished file.
TEST(FrameExport, FailedSinkWriteIsReportedAndDropsTheOutput) {
  testing::TSinkLog counts;
  counts.fail_at = 4;
  counts.error = "Error writing AVI file \"x.avi\" - Disk on fire";
  Morph m(16, 12, 10, 1);
  TFrameExport::SetSinkFactory(
      [&](TExportKind) { return std::make_unique<testing::TRecordingSink>(counts); });
  TFrameExport e(ekVideo, "x.avi", {});
  TFrameRenderer renderer;
  renderer.PrepareFrames(m.def, m.a, m.b, false);
  ASSERT_TRUE(e.Open(m.a, m.b, 10));
  try {
    e.WriteAll(renderer);
    ADD_FAILURE() << "a failed frame write passed silently";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Error writing AVI file \"x.avi\" - Disk on fire");
  }
  // After a failure nothing more is to be written, so AllWritten is true although frames are
  // missing. A caller that loops until it is true therefore stops as well.
  EXPECT_TRUE(e.AllWritten());
  EXPECT_EQ(counts.writes, 4);
  EXPECT_EQ(counts.discards, 1);
  // Calling Finish after the failure must neither close the sink nor throw.
  e.Finish();
  EXPECT_EQ(counts.closes, 0) << "a failed export never finishes its file";
  TFrameExport::SetSinkFactory(nullptr);
}

// Reads one number that ffprobe prints for the first video stream.
std::string Probe(const fs::path& file, const std::string& entry) {
  // With -count_frames ffprobe decodes the stream, so nb_read_frames is the number of frames that
  // can be read and not just a figure from the header. If the tool fails, the result is an empty
  // string, which matches no expected value.
  const std::string cmd =
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=" + entry +
      " -of csv=p=0 '" + file.string() + "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

TEST(FrameExport, VideoIsPaddedToMultiplesOfFourAndCentred) {
  if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
  // Neither side is a multiple of four: 101 grows to 104 and 75 to 76. Half the surplus, rounded
  // down, goes to the left and the top, so the picture starts at column 1 and row 0 and ends at
  // column 101 and row 74.
  Morph m(101, 75, 6, 0);
  const fs::path dir = ScratchDir("tweenix_export_test");
  fs::create_directories(dir);
  const fs::path avi = dir / "morph.avi";
  TExportOptions options;
  options.Codec = "DIB ";  // uncompressed, so pixels can be compared exactly
  TFrameExport e(ekVideo, avi.string(), options);
  TFrameRenderer renderer;
  renderer.PrepareFrames(m.def, m.a, m.b, false);
  ASSERT_TRUE(e.Open(m.a, m.b, 6));
  EXPECT_EQ(e.Width, 104);
  EXPECT_EQ(e.Height, 76);
  e.WriteAll(renderer);
  e.Finish();
  EXPECT_EQ(Probe(avi, "width,height"), "104,76");
  EXPECT_EQ(Probe(avi, "r_frame_rate"), "15/1");
  EXPECT_EQ(Probe(avi, "nb_read_frames"), "6");
  // First frame as raw RGB: column 0 black (DX = 1), column 1 red, columns 102-103 black,
  // bottom row black (DY = 0).
  const fs::path raw = dir / "first.rgb";
  // The tool is asked for rgb24, so byte 0 of a pixel is red here, unlike the BGR rows that the
  // sinks receive.
  const std::string cmd = "ffmpeg -v error -y -i '" + avi.string() +
                          "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  FILE* f = std::fopen(raw.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> rgb(104 * 76 * 3);
  ASSERT_EQ(std::fread(rgb.data(), 1, rgb.size(), f), rgb.size());
  std::fclose(f);
  // Points at the three bytes of a pixel. The rows are packed without padding, 104 * 3 bytes each.
  // The pixels tested below lie on both sides of the picture's left, right and bottom edges.
  auto px = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * 104 + x) * 3]; };
  EXPECT_EQ(px(0, 10)[0], 0);
  EXPECT_EQ(px(1, 10)[0], 255);
  EXPECT_EQ(px(101, 10)[0], 255);
  EXPECT_EQ(px(102, 10)[0], 0);
  EXPECT_EQ(px(103, 10)[0], 0);
  EXPECT_EQ(px(50, 74)[0], 255);
  EXPECT_EQ(px(50, 75)[0], 0);
  fs::remove_all(dir);
}

TEST(FrameExport, PicturesOfTwoSizesAreWrittenWholeAtTheLargerSize) {
  if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
  RegisterBuiltinLoaders();
  TAnimDef def;
  TLinearBitmap a(40, 30, pf24bit), b(64, 48, pf24bit);
  a.Clear(0x0000ff);
  b.Clear(0xff0000);
  AddCornerPoints(def, 40, 30, 64, 48);
  def.Frames = 3;
  ASSERT_EQ(Triangulate(def), 0);
  const fs::path dir = ScratchDir("tweenix_two_sizes_test");
  fs::create_directories(dir);
  for (const char* name : {"m.avi", "m.gif"}) {
    SCOPED_TRACE(name);
    const fs::path file = dir / name;
    TFrameExport e(*TFrameExport::KindOf(name), file.string(), TExportOptions{});
    TFrameRenderer renderer;
    renderer.PrepareFrames(def, a, b, false);
    ASSERT_TRUE(e.Open(a, b, def.Frames, FrameSizeOf(def)));
    EXPECT_EQ(e.Width, 64);
    EXPECT_EQ(e.Height, 48);
    e.WriteAll(renderer);
    e.Finish();
    EXPECT_EQ(Probe(file, "width,height"), "64,48");
  }
  // Pictures of one size keep the first picture's size, as before.
  Morph m(40, 30, 3, 0);
  TFrameExport same(ekGIF, (dir / "s.gif").string(), TExportOptions{});
  ASSERT_TRUE(same.Open(m.a, m.b, 3, FrameSizeOf(m.def)));
  EXPECT_EQ(same.Width, 40);
  EXPECT_EQ(same.Height, 30);
  same.Abandon();
  fs::remove_all(dir);
}

// Pairs each four-character codec code with a container and with the name ffprobe uses for the
// resulting stream. A codec for which no encoder is found is passed over, so the test depends on
// what the installed FFmpeg offers.
TEST(FrameExport, CompressedVideoCodecsWriteReadableFiles) {
  if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
  Morph m(64, 48, 5, 1);
  const fs::path dir = ScratchDir("tweenix_codec_test");
  fs::create_directories(dir);
  struct Case {
    const char* codec;
    const char* file;
    const char* codec_name;
  } cases[] = {{"CVID", "c.avi", "cinepak"},
               {"MSVC", "m.avi", "msvideo1"},
               {"MJPG", "j.avi", "mjpeg"},
               {"FFV1", "f.mkv", "ffv1"}};
  for (const auto& c : cases) {
    if (ChooseVideoEncoding(c.file, c.codec, 64, 48).Encoder.empty()) continue;
    TExportOptions options;
    options.Codec = c.codec;
    TFrameExport e(ekVideo, (dir / c.file).string(), options);
    TFrameRenderer renderer;
    renderer.PrepareFrames(m.def, m.a, m.b, false);
    ASSERT_TRUE(e.Open(m.a, m.b, 5)) << c.codec;
    e.WriteAll(renderer);
    e.Finish();
    EXPECT_EQ(Probe(dir / c.file, "codec_name"), c.codec_name) << c.codec;
    EXPECT_EQ(Probe(dir / c.file, "nb_read_frames"), "5") << c.codec;
  }
  fs::remove_all(dir);
}

// The error must already come from Open, before a frame is written, and carry the system's reason
// for the missing folder.
TEST(FrameExport, UnwritableVideoIsReported) {
  Morph m(16, 16, 3, 0);
  TFrameExport e(ekVideo, "/nonexistent-folder/x.avi", {});
  try {
    e.Open(m.a, m.b, 3);
    ADD_FAILURE() << "opened a video in a missing folder";
  } catch (const Exception& error) {
    EXPECT_STREQ(
        error.what(),
        "Error creating AVI file \"/nonexistent-folder/x.avi\" - No such file or directory");
  }
  EXPECT_FALSE(fs::exists("/nonexistent-folder/x.avi"));
}

TEST(FrameExport, StoppedBeforeTheFirstFrameLeavesTheTargetAsItWas) {
  // The user stops the window at once: nothing was made, so nothing is saved (not an
  // empty video, nor an error about a GIF without frames).
  RegisterBuiltinLoaders();
  Morph m(16, 16, 3, 0);
  const fs::path dir = fs::temp_directory_path() / "tweenix_export_stop_test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"x.gif", "x.avi", "x.mp4"}) {
    const fs::path target = dir / name;
    {
      std::ofstream old(target);
      old << "old";
    }
    // The optional can be read directly because all three names have a known extension. No sink
    // factory is set, so the real outputs are opened over the old files.
    TFrameExport e(*TFrameExport::KindOf(target.string()), target.string(), {});
    ASSERT_TRUE(e.Open(m.a, m.b, 3)) << name;
    // Finish without a frame must end quietly, and Succeeded then tells that no file was made.
    EXPECT_NO_THROW(e.Finish()) << name;
    EXPECT_FALSE(e.Succeeded()) << name;
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old") << name;
  }
  // The folder gathers the three targets over the loop, and each export has been destroyed by now.
  // A count above three would mean that one left a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3)
      << "no scratch file left behind";
  fs::remove_all(dir);
}

// A sink that keeps every frame it got as the DIB's rows, top-down.
class KeepingSink : public TAVICompressor {
 public:
  TAVISettings settings;
  std::vector<std::vector<uint8_t>> frames;
  int Open(const std::string&, TAVISettings& s) override {
    settings = s;
    return 0;
  }
  int Close() override { return 0; }
  int WriteFrame(const std::vector<uint8_t>& dib) override {
    const int w = settings.Width, h = settings.Height, stride = (3 * w + 3) & ~3;
    std::vector<uint8_t> rows;
    // Walks from the last stored row to the first to turn the bottom-up DIB the right way round.
    // Only 3 * w bytes of each row are kept, so the padding does not disturb comparison with
    // RenderedFrames.
    for (int y = h - 1; y >= 0; --y) {
      const uint8_t* row = dib.data() + 40 + static_cast<size_t>(stride) * y;
      rows.insert(rows.end(), row, row + 3 * w);
    }
    frames.push_back(std::move(rows));
    return 0;
  }
};

// Fills a picture so that a shift by one pixel shows, with values wrapping at 256 and the seed
// changing each channel. For x = 10, y = 5 and seed 1, blue is 435 - 256 = 179, green is 212 and
// red is 663 - 512 = 151.
TLinearBitmap Pattern(int w, int h, int seed) {
  TLinearBitmap b(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.PixelPtr(x, y);
      p[0] = static_cast<uint8_t>(x * 37 + y * 3 + seed * 50);
      p[1] = static_cast<uint8_t>(y * 41 + seed * 7);
      p[2] = static_cast<uint8_t>((x * y + seed) * 13);
    }
  return b;
}

// The frames a fresh renderer makes in export order, as BGR rows.
std::vector<std::vector<uint8_t>> RenderedFrames(const TAnimDef& def, const TLinearBitmap& a,
                                                 const TLinearBitmap& b) {
  TFrameRenderer r;
  r.PrepareFrames(def, a, b, false);
  std::vector<std::vector<uint8_t>> frames;
  // Both bounds are tested, so the loop works for either direction of Step. The frames are drawn
  // one after another without gaps, because pixels the mesh leaves uncovered keep the previous
  // frame's content.
  for (int f = r.StartFrame; f >= 0 && f <= r.LastFrame; f += r.Step) {
    r.CurrentFrame = f;
    r.RenderFrame();
    const TLinearBitmap& fb = r.FrameBuffer();
    std::vector<uint8_t> rows;
    for (int y = 0; y < fb.Height; ++y)
      rows.insert(rows.end(), fb.ScanLine(y), fb.ScanLine(y) + 3 * fb.Width);
    frames.push_back(std::move(rows));
  }
  return frames;
}

// The same 37 x 23 morph goes through several containers and codecs, and each frame is compared
// pixel by pixel. The table has three outcomes: multiples of four with a black border, the exact
// size, and even sizes filled by repeating the edge.
TEST(FrameExport, FrameSizeAndBorderByContainerAndCodec) {
  const TLinearBitmap a = Pattern(37, 23, 1), b = Pattern(37, 23, 2);
  TAnimDef def;
  def.Frames = 4;
  AddCornerPoints(def, 37, 23);
  ASSERT_EQ(Triangulate(def), 0);
  const auto expected = RenderedFrames(def, a, b);
  const struct {
    const char* file;
    const char* codec;
    int width, height;
    bool black;
  } cases[] = {{"x.avi", "MJPG", 40, 24, true},  {"x.avi", "DIB ", 40, 24, true},
               {"x.avi", "FFV1", 37, 23, false}, {"x.mkv", "FFV1", 37, 23, false},
               {"x.mp4", "H264", 38, 24, false}, {"x.mkv", "MJPG", 38, 24, false},
               {"x.webm", "VP90", 38, 24, false}};
  for (const auto& c : cases) {
    if (ChooseVideoEncoding(c.file, c.codec, 37, 23).Encoder.empty()) continue;
    KeepingSink* sink = nullptr;
    TFrameExport::SetSinkFactory([&](TExportKind) {
      auto s = std::make_unique<KeepingSink>();
      sink = s.get();
      return s;
    });
    TExportOptions options;
    options.Codec = c.codec;
    TFrameExport e(ekVideo, c.file, options);
    TFrameRenderer renderer;
    renderer.PrepareFrames(def, a, b, false);
    ASSERT_TRUE(e.Open(a, b, 4));
    e.WriteAll(renderer);
    // Removed before the assertions, since a failing one leaves the test at once and would keep a
    // factory with references to dead variables. The sink itself lives on in the export until the
    // end of this pass.
    TFrameExport::SetSinkFactory(nullptr);
    const std::string name = std::string(c.file) + " " + c.codec;
    ASSERT_EQ(sink->settings.Width, c.width) << name;
    ASSERT_EQ(sink->settings.Height, c.height) << name;
    ASSERT_EQ(sink->frames.size(), expected.size()) << name;
    // The picture sits centred on black, or at the top left with its last column and
    // row repeated.
    const int dx = c.black ? (c.width - 37) / 2 : 0, dy = c.black ? (c.height - 23) / 2 : 0;
    for (size_t f = 0; f < expected.size(); ++f)
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const uint8_t* got = &sink->frames[f][(static_cast<size_t>(y) * c.width + x) * 3];
          const int sx = x - dx, sy = y - dy;
          const bool inside = sx >= 0 && sy >= 0 && sx < 37 && sy < 23;
          if (c.black && !inside) {
            ASSERT_EQ(got[0] | got[1] | got[2], 0) << name << " at " << x << "," << y;
            continue;
          }
          // Limits the position to the last column and row. In a 38 x 24 frame column 37 is
          // compared with column 36 and row 23 with row 22; inside the picture nothing changes.
          const int ex = std::min(sx, 36), ey = std::min(sy, 22);
          ASSERT_EQ(std::memcmp(got, &expected[f][(static_cast<size_t>(ey) * 37 + ex) * 3], 3), 0)
              << name << " frame " << f << " at " << x << "," << y;
        }
  }
}

// Every frame of a video decoded by the ffmpeg tool as BGR rows; empty on failure.
std::vector<std::vector<uint8_t>> DecodeAll(const fs::path& file, int w, int h) {
  const fs::path raw = file.string() + ".bgr";
  const std::string cmd = "ffmpeg -v error -y -i '" + file.string() +
                          "' -f rawvideo -pix_fmt bgr24 '" + raw.string() + "'";
  std::vector<std::vector<uint8_t>> frames;
  if (std::system(cmd.c_str()) != 0) return frames;
  std::ifstream in(raw, std::ios::binary);
  const std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), {});
  const size_t size = static_cast<size_t>(w) * h * 3;
  // Takes whole frames only; an incomplete rest is dropped, so a truncated video shows up as a
  // wrong frame count. A 37 x 23 frame takes 2553 bytes.
  for (size_t at = 0; at + size <= all.size(); at += size)
    frames.emplace_back(all.begin() + at, all.begin() + at + size);
  return frames;
}

// Writes the morph of def from a to b as a video with the given codec.
void ExportVideo(const fs::path& file, const char* codec, const TAnimDef& def,
                 const TLinearBitmap& a, const TLinearBitmap& b) {
  TExportOptions options;
  options.Codec = codec;
  TFrameExport e(ekVideo, file.string(), options);
  TFrameRenderer renderer;
  renderer.PrepareFrames(def, a, b, false);
  // A fatal assertion leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop as well.
  ASSERT_TRUE(e.Open(a, b, def.Frames)) << file;
  e.WriteAll(renderer);
  // The file is complete only after Finish, so the tools may read it once this function has
  // returned.
  e.Finish();
}

TEST(FrameExport, LosslessVideoDecodesToTheRenderedFrames) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  const TLinearBitmap a = Pattern(37, 23, 3), b = Pattern(37, 23, 4);
  TAnimDef def;
  def.Frames = 6;
  AddCornerPoints(def, 37, 23);
  const int i = def.AddPoint(18, 11);
  // The point moves from (18, 11) to (21, 9), so the frames are warped and not only blended.
  def.SetPoint(i, 2, 21, 9);
  ASSERT_EQ(Triangulate(def), 0);
  const auto expected = RenderedFrames(def, a, b);
  const fs::path dir =
      fs::temp_directory_path() / ("tweenix_lossless_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The pixel formats listed are all RGB, so no colour conversion can lose bits and an exact
  // comparison is fair.
  const struct {
    const char* file;
    const char* codec;
    const char* pix_fmt;
    int width, height;
  } cases[] = {{"f.avi", "FFV1", "bgr0", 37, 23},
               {"f.mkv", "FFV1", "bgr0", 37, 23},
               {"u.avi", "DIB ", "bgr24", 40, 24}};
  for (const auto& c : cases) {
    const fs::path file = dir / c.file;
    ASSERT_NO_FATAL_FAILURE(ExportVideo(file, c.codec, def, a, b));
    EXPECT_EQ(Probe(file, "pix_fmt"), c.pix_fmt) << c.file;
    const auto decoded = DecodeAll(file, c.width, c.height);
    ASSERT_EQ(decoded.size(), expected.size()) << c.file;
    // Zero for the exact sizes; for 40 x 24 the picture starts at column 1, row 0. The border
    // itself is not compared here.
    const int dx = (c.width - 37) / 2, dy = (c.height - 23) / 2;
    for (size_t f = 0; f < expected.size(); ++f)
      for (int y = 0; y < 23; ++y)
        ASSERT_EQ(std::memcmp(&decoded[f][(static_cast<size_t>(y + dy) * c.width + dx) * 3],
                              &expected[f][static_cast<size_t>(y) * 37 * 3], 37 * 3),
                  0)
            << c.file << " frame " << f << " row " << y;
  }
  fs::remove_all(dir);
}

TEST(FrameExport, H264IsStandardLimitedRange420) {
  if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
  if (ChooseVideoEncoding("x.mp4", "H264", 8, 8).Encoder != "libx264") GTEST_SKIP() << "no libx264";
  const TLinearBitmap a = Pattern(37, 23, 5), b = Pattern(37, 23, 6);
  TAnimDef def;
  def.Frames = 3;
  AddCornerPoints(def, 37, 23);
  ASSERT_EQ(Triangulate(def), 0);
  const fs::path file =
      fs::temp_directory_path() / ("tweenix_h264_" + std::to_string(::getpid()) + ".mp4");
  ASSERT_NO_FATAL_FAILURE(ExportVideo(file, "H264", def, a, b));
  // ffprobe prints the fields in its own order and not in the order asked for, hence the size
  // before the pixel format. 4:2:0 needs even sides, so 37 x 23 became 38 x 24, and "tv" stands
  // for limited range.
  EXPECT_EQ(Probe(file, "codec_name,pix_fmt,color_range,width,height,nb_read_frames"),
            "h264,38,24,yuv420p,tv,3");
  fs::remove(file);
}

// Mean PSNR over all frames and channels of a video against another, by the ffmpeg tool.
double Psnr(const fs::path& video, const fs::path& reference) {
  // Both inputs are converted to rgb24 before they are compared, so differing pixel formats do not
  // matter. The filter writes one line of statistics for each frame to standard output, which is
  // read here.
  const std::string cmd =
      "ffmpeg -v error -nostats -i '" + video.string() + "' -i '" + reference.string() +
      "' -lavfi '[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr=stats_file=-' -f null - "
      "2>/dev/null";
  double sum = 0;
  int count = 0;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, p))
      if (const char* at = std::strstr(line, "psnr_avg:")) {
        // Skips the nine characters of "psnr_avg:"; atof stops at the blank after the number.
        sum += std::atof(at + 9);
        ++count;
      }
    pclose(p);
  }
  // No statistics at all give 0, which fails the lower limit set by the caller.
  return count ? sum / count : 0;
}

TEST(FrameExport, DefaultQualityIsAtLeastTheEncodersOwnDefault) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  RegisterBuiltinLoaders();
  TLinearBitmap a, b;
  a.LoadFromFile(std::string(TWEENIX_SOURCE_DIR) + "/samples/face1.bmp");
  b.LoadFromFile(std::string(TWEENIX_SOURCE_DIR) + "/samples/face2.bmp");
  TAnimDef def;
  def.Frames = 8;
  AddCornerPoints(def, a.Width, a.Height);
  ASSERT_EQ(Triangulate(def), 0);
  const fs::path dir =
      fs::temp_directory_path() / ("tweenix_quality_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The uncompressed export is the common reference: the encoder's own default is run on it, and
  // both compressed videos are measured against it.
  const fs::path source = dir / "source.avi";
  ASSERT_NO_FATAL_FAILURE(ExportVideo(source, "DIB ", def, a, b));
  const struct {
    const char* code;
    const char* file;
    const char* encoder;
  } cases[] = {{"H264", "ours.mp4", "libx264"}, {"VP90", "ours.webm", "libvpx-vp9"}};
  for (const auto& c : cases) {
    // The comparison means something only if the export really uses the encoder named in the
    // table.
    if (ChooseVideoEncoding(c.file, c.code, 8, 8).Encoder != c.encoder) continue;
    const fs::path ours = dir / c.file, theirs = dir / (std::string("ffmpeg_") + c.file);
    ASSERT_NO_FATAL_FAILURE(ExportVideo(ours, c.code, def, a, b));
    const std::string cmd = "ffmpeg -v error -y -i '" + source.string() + "' -c:v " + c.encoder +
                            " -pix_fmt yuv420p '" + theirs.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const double own = Psnr(ours, source), reference = Psnr(theirs, source);
    // The floor keeps the next check meaningful: a failed measurement of the reference gives 0,
    // which any result would reach.
    EXPECT_GT(reference, 25) << c.encoder;
    EXPECT_GE(own, reference) << c.encoder;
  }
  fs::remove_all(dir);
}

// Video and GIF outputs against real faults: the message names the format, the file and
// the reason, and whatever the target held stays.
class ExportFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("tweenix_export_faults_" + std::to_string(getpid())))
               .string();
    // An earlier process with the same number may have left a folder of this name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Exports a small morph to Name; the error message, or "" on success.
  static std::string Export(const std::string& name, TExportKind kind, const char* codec = "") {
    Morph m(256, 192, 12, 0);
    // Noise, so that no encoder makes the video smaller than the room left on the disk.
    uint32_t seed = 1;
    for (TLinearBitmap* picture : {&m.a, &m.b})
      for (int32_t i = 0; i < picture->Size; ++i) {
        // Unsigned arithmetic wraps at 32 bits, and bits 16 to 23 are taken because the low bits
        // of such a generator repeat quickly. Starting from 1, the first byte is 198. The seed
        // runs on into the second picture, so the two differ.
        seed = seed * 1103515245 + 12345;
        picture->Map[static_cast<size_t>(i)] = static_cast<uint8_t>(seed >> 16);
      }
    TExportOptions options;
    options.Codec = codec;
    try {
      // The export lives inside the try block, so it is destroyed before the message is returned,
      // and callers see the folder after its cleanup.
      TFrameExport e(kind, name, options);
      TFrameRenderer renderer;
      renderer.PrepareFrames(m.def, m.a, m.b, false);
      // A marker of its own, so that an export that did not start is not taken for the empty
      // string of success.
      if (!e.Open(m.a, m.b, 12)) return "<cancelled>";
      e.WriteAll(renderer);
      e.Finish();
    } catch (const std::exception& error) {
      return error.what();
    }
    return {};
  }

  std::string dir_;
};

struct Output {
  const char* file;
  TExportKind kind;
  // The words that stand before the quoted path in error messages; empty for GIF, where the path
  // follows directly.
  const char* title;
};
const Output kOutputs[] = {{"v.avi", ekVideo, "AVI file"},
                           {"v.mp4", ekVideo, "MP4 file"},
                           {"v.mkv", ekVideo, "MKV file"},
                           {"v.webm", ekVideo, "WebM file"},
                           {"a.gif", ekGIF, ""}};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Each container with the codec it gets by default, which an FFmpeg may lack.
bool Available(const Output& o) {
  // Drops the dot, so ".mp4" becomes "mp4". GIF needs no video encoder and always counts as
  // available.
  const std::string container = fs::path(o.file).extension().string().substr(1);
  return o.kind != ekVideo ||
         !ChooseVideoEncoding(o.file, DefaultVideoCodec(container), 16, 16).Encoder.empty();
}

TEST_F(ExportFaults, RefusedTargetsStayAsTheyWere) {
  for (const Output& o : kOutputs) {
    if (!Available(o)) continue;
    // The folder stays writable, and on Unix that is enough to replace a file in it whatever the
    // file's mode. The refusal therefore has to come from looking at the target itself.
    const std::string locked = dir_ + "/locked_" + o.file;
    ASSERT_TRUE(testing::WriteBytes(locked, "old"));
    ::chmod(locked.c_str(), 0444);
    const std::string folder = dir_ + "/folder_" + o.file;
    fs::create_directories(folder);
    const struct {
      std::string target, reason;
    } cases[] = {{locked, "Read-only file"}, {folder, "Is a directory"}};
    for (const auto& c : cases) {
      const std::string message = Export(c.target, o.kind);
      EXPECT_NE(message.find(std::string(o.title) + (o.title[0] ? " " : "") + Quoted(c.target)),
                std::string::npos)
          << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_EQ(testing::FileBytes(locked), "old");
    EXPECT_TRUE(fs::is_directory(folder));
  }
}

TEST_F(ExportFaults, GIFNeverWritesThroughALinkAtItsOldTemporaryName) {
  const std::string victim = dir_ + "/victim";
  ASSERT_TRUE(testing::WriteBytes(victim, "precious"));
  // Opening a link for writing changes the file it points to, so a writer using this name would
  // overwrite the victim. The export must succeed while leaving both the link and the victim
  // alone.
  fs::create_symlink(victim, dir_ + "/a.gif.part");
  EXPECT_EQ(Export(dir_ + "/a.gif", ekGIF), "");
  EXPECT_EQ(testing::FileBytes(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(dir_ + "/a.gif.part"));
  EXPECT_EQ(testing::FileBytes(dir_ + "/a.gif").substr(0, 6), "GIF89a");
  EXPECT_FALSE(fs::is_symlink(dir_ + "/a.gif"));
}

TEST_F(ExportFaults, ReadOnlyFolderNamesFormatPathAndReason) {
  ::chmod(dir_.c_str(), 0555);
  const std::string target = dir_ + "/movie.mp4";
  // Root ignores folder permissions, so the export has to run as an ordinary user. That happens in
  // a child process, which leaves this one with its rights for the later tests. If the change of
  // user fails, the marker returned does not match the expected message.
  const std::string message = testing::InChild([&] {
    if (!testing::BecomeOrdinaryUser()) return std::string("<cannot drop root>");
    return Export(target, ekVideo);
  });
  ::chmod(dir_.c_str(), 0755);
  EXPECT_EQ(message, "Error creating MP4 file " + Quoted(target) + " - Permission denied");
}

TEST_F(ExportFaults, CodecTheContainerCannotHoldIsNamedWithThePath) {
  const std::string target = dir_ + "/lossless.mp4";
  ASSERT_TRUE(testing::WriteBytes(target, "old"));
  const std::string message = Export(target, ekVideo, "FFV1");
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the message; the reason is checked separately.
  EXPECT_EQ(message.rfind("Error creating MP4 file " + Quoted(target) + " - ", 0), 0u) << message;
  EXPECT_NE(message.find("cannot be stored in MP4 files"), std::string::npos) << message;
  EXPECT_EQ(testing::FileBytes(target), "old");
  // The old file must be the only entry, which also shows that no temporary file was left.
  EXPECT_EQ(testing::FolderEntries(dir_), std::vector<std::string>{"lossless.mp4"});
}

TEST_F(ExportFaults, FullDiskKeepsTheOldFileAndSaysWhy) {
  for (const Output& o : kOutputs) {
    if (!Available(o)) continue;
    const std::string target = dir_ + "/" + o.file;
    // The child can hand back only text, so it joins four lines: the export's message, the
    // system's reason for the full disk, the target's content and the folder listing. If the disk
    // could not be filled, a single line comes back and the count check below fails.
    const std::string report = testing::InChild([&] {
      const std::string reason =
          testing::FillDisk(dir_, 4096, [&] { testing::WriteBytes(target, "old"); });
      if (reason.empty()) return std::string("<no full disk>");
      const std::string message = Export(target, o.kind);
      std::string listing;
      for (const auto& f : testing::FolderEntries(dir_)) listing += f + " ";
      return message + "\n" + reason + "\n" + testing::FileBytes(target) + "\n" + listing;
    });
    std::vector<std::string> lines;
    // Runs while at <= size, so the piece after the last line break is kept even when it is empty.
    // At the end next is set to the size, which moves at past it and stops the loop.
    for (size_t at = 0, next; at <= report.size(); at = next + 1) {
      next = report.find('\n', at);
      if (next == std::string::npos) next = report.size();
      lines.push_back(report.substr(at, next - at));
    }
    ASSERT_EQ(lines.size(), 4u) << report;
    const std::string expected =
        o.kind == ekGIF
            ? "Error writing " + Quoted(target) + " - " + lines[1]
            : std::string("Error writing ") + o.title + " " + Quoted(target) + " - " + lines[1];
    EXPECT_EQ(lines[0], expected) << o.file;
    EXPECT_EQ(lines[2], "old") << o.file;
    // The listing must hold no name with the mark of a temporary file, even though the write broke
    // off.
    EXPECT_EQ(lines[3].find(".tweenix-"), std::string::npos) << lines[3];
  }
}

}  // namespace
}  // namespace tweenix
