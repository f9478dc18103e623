#include "animation/frame_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "animation/avi_compressor.h"
#include "animation/ffmpeg_compressor.h"
#include "formats/builtin_loaders.h"
#include "project/project_rules.h"
#include "project/triangulation.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

// A sink that remembers the frames it got: the red byte of the centre pixel of each.
class RecordingSink : public TAVICompressor {
 public:
  std::vector<int> centre_red;
  TAVISettings settings;
  int close_calls = 0;
  // Counted outside the sink too: the export frees its sink when it finishes.
  int* closes_outside = nullptr;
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
    const int stride = (3 * w + 3) & ~3;
    const uint8_t* row = dib.data() + 40 + static_cast<size_t>(stride) * (h - 1 - h / 2);
    centre_red.push_back(row[3 * (w / 2) + 2]);
    return 0;
  }
};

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

TEST(FrameExport, KindByFilterAndExtension) {
  EXPECT_EQ(TFrameExport::KindFor(1, "x.gif"), ekVideo);
  EXPECT_EQ(TFrameExport::KindFor(2, "x.GiF"), ekGIF);
  EXPECT_EQ(TFrameExport::KindFor(3, "x.png"), ekPictureFiles);
}

TEST(FrameExport, PictureFileNamesArePaddedToTheLastNumber) {
  Morph m(8, 8, 120, 0);
  TFrameExport e(ekPictureFiles, "/tmp/out/frame.jpeg", {});
  ASSERT_TRUE(e.Open(m.a, m.b, 120));
  EXPECT_EQ(e.FramesToWrite, 120);
  EXPECT_EQ(e.FrameFileName(0), "/tmp/out/frame000.jpe");  // "." and three characters
  EXPECT_EQ(e.FrameFileName(119), "/tmp/out/frame119.jpe");
  TFrameExport small(ekPictureFiles, "f.png", {});
  ASSERT_TRUE(small.Open(m.a, m.b, 25));
  EXPECT_EQ(small.FrameFileName(7), "f07.png");
}

TEST(FrameExport, LoopWritesBothWaysWithoutRepeatingTheEnds) {
  Morph m(16, 12, 25, 0);
  RecordingSink* sink = nullptr;
  int closes = 0;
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
  EXPECT_EQ(e.FramesToWrite, 48);
  EXPECT_EQ(sink->settings.Flags, 30207);
  std::vector<int> progress;
  e.WriteAll(renderer, [&](int written, int) { progress.push_back(written); });
  ASSERT_EQ(sink->centre_red.size(), 48u);
  // 24 (all red, picture A) down to 0 (blue) and back up to 23.
  EXPECT_EQ(sink->centre_red.front(), 255);
  EXPECT_EQ(sink->centre_red[24], 0);
  EXPECT_EQ(sink->centre_red[47], sink->centre_red[1]);
  EXPECT_EQ(progress.back(), 48);
  e.Finish();
  EXPECT_EQ(closes, 1);
  TFrameExport::SetSinkFactory(nullptr);
}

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

TEST(FrameExport, FailedSinkWriteEndsQuietly) {
  Morph m(16, 12, 10, 1);
  TFrameExport::SetSinkFactory([&](TExportKind) {
    auto s = std::make_unique<RecordingSink>();
    s->fail_at = 3;
    return s;
  });
  TFrameExport e(ekVideo, "unused.avi", {});
  TFrameRenderer renderer;
  renderer.PrepareFrames(m.def, m.a, m.b, false);
  ASSERT_TRUE(e.Open(m.a, m.b, 10));
  e.WriteAll(renderer);
  EXPECT_TRUE(e.AllWritten());
  EXPECT_EQ(e.FramesWritten, e.FramesToWrite);
  TFrameExport::SetSinkFactory(nullptr);
}

// Reads one number that ffprobe prints for the first video stream.
std::string Probe(const fs::path& file, const std::string& entry) {
  const std::string cmd = "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=" +
                          entry + " -of csv=p=0 '" + file.string() + "' 2>/dev/null";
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
  Morph m(101, 75, 6, 0);
  const fs::path dir = fs::temp_directory_path() / "tweenix_export_test";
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
  const std::string cmd = "ffmpeg -v error -y -i '" + avi.string() +
                          "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  FILE* f = std::fopen(raw.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> rgb(104 * 76 * 3);
  ASSERT_EQ(std::fread(rgb.data(), 1, rgb.size(), f), rgb.size());
  std::fclose(f);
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

TEST(FrameExport, CompressedVideoCodecsWriteReadableFiles) {
  if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
  Morph m(64, 48, 5, 1);
  const fs::path dir = fs::temp_directory_path() / "tweenix_codec_test";
  fs::create_directories(dir);
  struct Case {
    const char* codec;
    const char* file;
    const char* codec_name;
  } cases[] = {{"CVID", "c.avi", "cinepak"}, {"MSVC", "m.avi", "msvideo1"},
               {"MJPG", "j.avi", "mjpeg"},   {"FFV1", "f.mkv", "ffv1"}};
  for (const auto& c : cases) {
    if (TFFmpegCompressor::EncoderFor(c.codec, "avi").empty()) continue;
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

TEST(FrameExport, UnwritableVideoIsReported) {
  Morph m(16, 16, 3, 0);
  TFrameExport e(ekVideo, "/nonexistent-folder/x.avi", {});
  EXPECT_THROW(e.Open(m.a, m.b, 3), Exception);
  EXPECT_FALSE(fs::exists("/nonexistent-folder/x.avi"));
}

}  // namespace
}  // namespace tweenix
