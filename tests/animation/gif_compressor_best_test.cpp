// Animated GIF output at best quality, checked by drawing the frames as a viewer does:
// with the program's own reader, and against Pillow and ffmpeg as independent decoders.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "animation/gif_compressor.h"
#include "formats/gif/gif_image.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

using Scene = std::function<TGIFColor(int frame, int x, int y)>;

TLinearBitmap Picture(int w, int h, int frame, const Scene& scene) {
  TLinearBitmap bmp(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TGIFColor c = scene(frame, x, y);
      uint8_t* p = bmp.PixelPtr(x, y);
      p[0] = c.Blue;
      p[1] = c.Green;
      p[2] = c.Red;
    }
  return bmp;
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// A still, smooth background with a soft blob drifting and changing colour over it.
TGIFColor Photo(int frame, int x, int y) {
  const double bx = 20 + 6.0 * frame, by = 24 + 2.0 * frame;
  const double d = std::hypot(x - bx, y - by);
  const double blob = std::max(0.0, 1 - d / 14);
  const double r = 90 + 70 * std::sin(x * 0.07) + 140 * blob;
  const double g = 110 + 60 * std::cos(y * 0.09) - 40 * blob + 5 * frame * blob;
  const double b = 70 + x * 0.8 + 80 * blob;
  return {Clamp(r), Clamp(g), Clamp(b)};
}

// Four flat colours: a square moving over stripes.
TGIFColor Flat(int frame, int x, int y) {
  static const TGIFColor colours[] = {{250, 20, 20}, {20, 200, 40}, {30, 30, 240}, {240, 240, 0}};
  if (x >= 4 * frame && x < 4 * frame + 10 && y >= 8 && y < 18) return colours[3];
  return colours[(y / 6) % 3];
}

struct Output {
  fs::path file;
  int w, h, frames;
};

Output Write(const std::string& stem, int w, int h, int frames, const Scene& scene, bool global,
             TGIFDither dither, int32_t loop = 0) {
  Output out{fs::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + ".gif"), w, h,
             frames};
  TGIFCompressor sink;
  TAVISettings s;
  s.FrameRate = 10;
  s.Flags = loop + (global ? 65536 : 0);
  s.GIFQuality = gqBest;
  s.GIFDither = dither;
  EXPECT_EQ(sink.Open(out.file.string(), s), 0);
  for (int f = 0; f < frames; ++f) EXPECT_EQ(sink.WriteFrame(Picture(w, h, f, scene).GetDIB()), 0);
  EXPECT_EQ(sink.Close(), 0);
  return out;
}

std::vector<uint8_t> FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every frame drawn over the ones before, as RGB bytes one frame after another.
std::vector<uint8_t> DrawWithOwnReader(const fs::path& file, int& frames) {
  TGIFImage gif;
  const auto bytes = FileBytes(file);
  gif.LoadFromBytes(bytes);
  const int w = gif.Header.Width, h = gif.Header.Height;
  std::vector<uint8_t> screen(static_cast<size_t>(w) * h * 3, 0), all;
  frames = 0;
  for (const auto& f : gif.Images) {
    if (f->Empty()) continue;
    const TGIFGraphicControlExtension* gce = f->GraphicControlExtension();
    EXPECT_NE(gce, nullptr);
    if (gce) {
      EXPECT_EQ(gce->Disposal(), 1) << "drawn over, never cleared";
    }
    const auto& map = f->ActiveColorMap();
    for (int y = 0; y < f->Height; ++y)
      for (int x = 0; x < f->Width; ++x) {
        const uint8_t i = f->Data[static_cast<size_t>(y) * f->Width + x];
        if (gce && gce->Transparent() && i == gce->TransparentColorIndex) continue;
        EXPECT_LT(i, map.Count());
        if (i >= map.Count()) continue;
        uint8_t* p = &screen[3 * (static_cast<size_t>(f->Top + y) * w + f->Left + x)];
        p[0] = map.Entries[i].Red;
        p[1] = map.Entries[i].Green;
        p[2] = map.Entries[i].Blue;
      }
    all.insert(all.end(), screen.begin(), screen.end());
    ++frames;
  }
  return all;
}

std::vector<uint8_t> Source(const Output& o, const Scene& scene) {
  std::vector<uint8_t> all;
  for (int f = 0; f < o.frames; ++f)
    for (int y = 0; y < o.h; ++y)
      for (int x = 0; x < o.w; ++x) {
        const TGIFColor c = scene(f, x, y);
        all.insert(all.end(), {c.Red, c.Green, c.Blue});
      }
  return all;
}

double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct ModeCase {
  bool global;
  TGIFDither dither;
};
class GIFBestModes : public ::testing::TestWithParam<ModeCase> {};

// Few colours come out exact, frame after frame, and the frames after the first are
// smaller than the screen: only what changed is written.
TEST_P(GIFBestModes, FlatColoursAreExactAndOnlyChangesAreWritten) {
  const ModeCase c = GetParam();
  const Output o = Write("best-flat", 60, 30, 6, Flat, c.global, c.dither);
  int frames = 0;
  const auto drawn = DrawWithOwnReader(o.file, frames);
  EXPECT_EQ(frames, 6);
  EXPECT_EQ(drawn, Source(o, Flat));
  TGIFImage gif;
  gif.LoadFromBytes(FileBytes(o.file));
  ASSERT_EQ(gif.Images.size(), 6u);
  EXPECT_EQ(gif.Header.Width, 60);
  EXPECT_EQ(gif.Header.Height, 30);
  for (size_t f = 1; f < gif.Images.size(); ++f) {
    EXPECT_LE(gif.Images[f]->Width, 14) << f;
    EXPECT_LE(gif.Images[f]->Height, 10) << f;
    EXPECT_EQ(gif.Images[f]->ColorMap.Empty(), c.global) << f;
  }
  EXPECT_EQ(gif.Header.ColorMap.Empty(), !c.global);
  fs::remove(o.file);
}

// A smooth picture is close to its source, and still pixels never change on screen.
TEST_P(GIFBestModes, PhotosAreCloseAndTheStillBackgroundStaysStill) {
  const ModeCase c = GetParam();
  const Output o = Write("best-photo", 96, 64, 8, Photo, c.global, c.dither);
  int frames = 0;
  const auto drawn = DrawWithOwnReader(o.file, frames);
  ASSERT_EQ(frames, 8);
  const auto source = Source(o, Photo);
  EXPECT_GT(PSNR(drawn, source), c.dither == gdOrdered ? 30 : 34);
  const size_t frame = static_cast<size_t>(o.w) * o.h * 3;
  size_t still = 0, moved = 0;
  for (int f = 1; f < frames; ++f)
    for (size_t p = 0; p < frame; p += 3) {
      const size_t now = f * frame + p, before = (f - 1) * frame + p;
      if (!std::equal(&source[now], &source[now] + 3, &source[before])) continue;
      ++still;
      moved += !std::equal(&drawn[now], &drawn[now] + 3, &drawn[before]);
    }
  EXPECT_GT(still, frame / 3 * 4);  // the scene has a still background to test
  EXPECT_EQ(moved, 0u);
  fs::remove(o.file);
}

INSTANTIATE_TEST_SUITE_P(Palettes, GIFBestModes,
                         ::testing::Values(ModeCase{false, gdDefault}, ModeCase{false, gdNone},
                                           ModeCase{false, gdOrdered}, ModeCase{true, gdDefault},
                                           ModeCase{true, gdNone}, ModeCase{true, gdOrdered}));

TEST(GIFBest, EveryFrameHasTheDelayAndTheLoop) {
  const Output o = Write("best-loop", 20, 10, 4, Flat, false, gdDefault, 30207);
  TGIFImage gif;
  gif.LoadFromBytes(FileBytes(o.file));
  ASSERT_EQ(gif.Images.size(), 4u);
  for (const auto& f : gif.Images) {
    ASSERT_NE(f->GraphicControlExtension(), nullptr);
    EXPECT_EQ(f->GraphicControlExtension()->Delay, 10);
    bool loop = false;
    for (const auto& e : f->Extensions)
      if (auto* l = dynamic_cast<TGIFAppExtNSLoop*>(e.get())) loop = l->LoopCount == 30207;
    EXPECT_TRUE(loop);
  }
  fs::remove(o.file);
}

// Frames of another size than the first cannot be drawn over it: the write fails and the
// target is left alone.
TEST(GIFBest, AFrameOfAnotherSizeFailsAndLeavesTheTarget) {
  for (bool global : {false, true}) {
    const fs::path file =
        fs::temp_directory_path() / ("best-size-" + std::to_string(::getpid()) + ".gif");
    { std::ofstream(file) << "old"; }
    TGIFCompressor sink;
    TAVISettings s;
    s.GIFQuality = gqBest;
    s.Flags = global ? 65536 : 0;
    ASSERT_EQ(sink.Open(file.string(), s), 0);
    bool failed = false;
    try {
      sink.WriteFrame(Picture(8, 8, 0, Flat).GetDIB());
      sink.WriteFrame(Picture(9, 8, 1, Flat).GetDIB());
      sink.Close();
    } catch (const std::exception& e) {
      failed = true;
      EXPECT_NE(std::string(e.what()), "");
    }
    EXPECT_TRUE(failed) << global;
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
    fs::remove(file);
  }
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    if (::pclose(p) != 0) out = "failed";
  } else {
    out = "failed";
  }
  return out;
}

const char* kPillowScript =
    "import sys\n"
    "from PIL import Image, ImageSequence\n"
    "im = Image.open(sys.argv[1])\n"
    "with open(sys.argv[2], 'wb') as out:\n"
    "    for f in ImageSequence.Iterator(im):\n"
    "        out.write(f.convert('RGB').tobytes())\n";

// The program's reader, Pillow and ffmpeg draw the same pictures from the file.
TEST(GIFBest, DecodesTheSameInOwnReaderPillowAndFfmpeg) {
  const std::string python = "/usr/bin/python3";
  if (Shell(python + " -c 'import PIL' 2>/dev/null") == "failed")
    GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  if (Shell("ffmpeg -version >/dev/null 2>&1") == "failed")
    GTEST_SKIP() << "ffmpeg is not installed";
  for (bool global : {false, true}) {
    const Output o =
        Write(global ? "best-decoders-g" : "best-decoders", 96, 64, 8, Photo, global, gdDefault);
    int frames = 0;
    const auto own = DrawWithOwnReader(o.file, frames);
    ASSERT_EQ(frames, 8);
    const fs::path script = o.file.string() + ".py", pillow = o.file.string() + ".pil",
                   ffmpeg = o.file.string() + ".raw";
    { std::ofstream(script) << kPillowScript; }
    ASSERT_NE(Shell(python + " " + script.string() + " " + o.file.string() + " " + pillow.string()),
              "failed");
    ASSERT_NE(Shell("ffmpeg -v error -y -i " + o.file.string() +
                    " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + ffmpeg.string()),
              "failed");
    EXPECT_TRUE(FileBytes(pillow) == own) << "Pillow draws other pictures, global " << global;
    EXPECT_TRUE(FileBytes(ffmpeg) == own) << "ffmpeg draws other pictures, global " << global;
    for (const fs::path& p : {o.file, script, pillow, ffmpeg}) fs::remove(p);
  }
}

}  // namespace
}  // namespace tweenix
