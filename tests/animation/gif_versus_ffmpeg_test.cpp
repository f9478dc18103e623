// Best-quality GIFs against ffmpeg's two-pass palettes (palettegen, paletteuse) on the same
// 25 frames of a 640 x 480 morph of two photographs: a higher PSNR at no larger file, and
// still pixels that stay still. Both files are decoded by ffmpeg for the comparison.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../test_data.h"
#include "animation/gif_compressor.h"
#include "formats/builtin_loaders.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 640, kH = 480, kFrames = 25;

// The picture scaled to 640 x 480 (bilinear), as red, green, blue.
std::vector<uint8_t> Scaled(const std::string& file) {
  TLinearBitmap bmp;
  bmp.LoadFromFile(file);
  bmp.SetPixelFormat(pf24bit);
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double sx = (x + 0.5) * bmp.Width / kW - 0.5, sy = (y + 0.5) * bmp.Height / kH - 0.5;
      const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, bmp.Width - 1);
      const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, bmp.Height - 1);
      const int x1 = std::min(x0 + 1, bmp.Width - 1), y1 = std::min(y0 + 1, bmp.Height - 1);
      const double fx = std::clamp(sx - x0, 0.0, 1.0), fy = std::clamp(sy - y0, 0.0, 1.0);
      for (int k = 0; k < 3; ++k) {
        auto at = [&](int px, int py) { return bmp.PixelPtr(px, py)[2 - k]; };
        const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                         (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
        out[3 * (static_cast<size_t>(y) * kW + x) + k] = static_cast<uint8_t>(std::lround(v));
      }
    }
  return out;
}

// 25 frames from A to B, one after another.
std::vector<uint8_t> Dissolve(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> all;
  for (int f = 0; f < kFrames; ++f)
    for (size_t i = 0; i < a.size(); ++i)
      all.push_back(
          static_cast<uint8_t>((a[i] * (kFrames - 1 - f) + b[i] * f + 12) / (kFrames - 1)));
  return all;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<uint8_t> FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> DecodeWithFfmpeg(const fs::path& gif) {
  const fs::path raw = gif.string() + ".raw";
  EXPECT_TRUE(Shell("ffmpeg -v error -y -i " + gif.string() +
                    " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + raw.string()));
  auto bytes = FileBytes(raw);
  fs::remove(raw);
  return bytes;
}

struct Measured {
  double psnr = 0;
  uintmax_t size = 0;
  double stillChanged = 0;  // per cent of still pixels whose shown colour changes
};

Measured Measure(const std::vector<uint8_t>& source, const fs::path& gif) {
  Measured m;
  m.size = fs::file_size(gif);
  const auto shown = DecodeWithFfmpeg(gif);
  EXPECT_EQ(shown.size(), source.size());
  if (shown.size() != source.size()) return m;
  double sum = 0;
  for (size_t i = 0; i < source.size(); ++i) sum += (source[i] - shown[i]) * (source[i] - shown[i]);
  m.psnr = 10 * std::log10(255.0 * 255.0 * static_cast<double>(source.size()) / sum);
  const size_t frame = static_cast<size_t>(kW) * kH * 3;
  size_t still = 0, changed = 0;
  for (size_t at = frame; at < source.size(); at += 3) {
    if (!std::equal(&source[at], &source[at] + 3, &source[at - frame])) continue;
    ++still;
    changed += !std::equal(&shown[at], &shown[at] + 3, &shown[at - frame]);
  }
  m.stillChanged = still ? 100.0 * static_cast<double>(changed) / static_cast<double>(still) : 0;
  return m;
}

void WriteOurs(const std::vector<uint8_t>& frames, bool global, const fs::path& gif) {
  TGIFCompressor sink;
  TAVISettings s;
  s.FrameRate = 15;
  s.Flags = global ? 65536 : 0;
  s.GIFQuality = gqBest;
  ASSERT_EQ(sink.Open(gif.string(), s), 0);
  const size_t frame = static_cast<size_t>(kW) * kH * 3;
  for (int f = 0; f < kFrames; ++f) {
    TLinearBitmap bmp(kW, kH, pf24bit);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = &frames[f * frame + 3 * (static_cast<size_t>(y) * kW + x)];
        uint8_t* q = bmp.PixelPtr(x, y);
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
      }
    ASSERT_EQ(sink.WriteFrame(bmp.GetDIB()), 0);
  }
  ASSERT_EQ(sink.Close(), 0);
}

TEST(GIFVersusFfmpeg, BetterPictureNoLargerFileAndAStillBackground) {
  const std::string photos = testing::Corpus("jpeg") + "reftest/";
  TWEENIX_NEEDS_CORPUS(photos + "rgb.jpg");
  if (!Shell("ffmpeg -version >/dev/null 2>&1")) GTEST_SKIP() << "ffmpeg is not installed";
  RegisterBuiltinLoaders();
  const auto a = Scaled(photos + "rgb.jpg");
  const auto b = Scaled(photos + "progressive3.jpg");
  // The second photograph only in the middle: the rest is a still background.
  auto c = a;
  const auto small = b;
  for (int y = kH / 4; y < 3 * kH / 4; ++y)
    for (int x = kW / 4; x < 3 * kW / 4; ++x)
      for (int k = 0; k < 3; ++k)
        c[3 * (static_cast<size_t>(y) * kW + x) + k] =
            small[3 * (static_cast<size_t>(2 * (y - kH / 4)) * kW + 2 * (x - kW / 4)) + k];
  const fs::path dir = fs::temp_directory_path() / ("gif-ffmpeg-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& [name, frames] :
       {std::pair{"whole", Dissolve(a, b)}, std::pair{"middle", Dissolve(a, c)}}) {
    const fs::path raw = dir / (std::string(name) + ".rgb");
    {
      std::ofstream out(raw, std::ios::binary);
      out.write(reinterpret_cast<const char*>(frames.data()),
                static_cast<std::streamsize>(frames.size()));
    }
    for (bool global : {false, true}) {
      SCOPED_TRACE(std::string(name) + (global ? ", one palette" : ", a palette per frame"));
      const fs::path ours = dir / "ours.gif", theirs = dir / "ffmpeg.gif";
      WriteOurs(frames, global, ours);
      const std::string filter = global ? "split[a][b];[a]palettegen[p];[b][p]paletteuse"
                                        : "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]"
                                          "paletteuse=new=1";
      ASSERT_TRUE(
          Shell("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 640x480 -framerate 15 -i " +
                raw.string() + " -lavfi \"" + filter + "\" " + theirs.string()));
      const Measured o = Measure(frames, ours), t = Measure(frames, theirs);
      std::printf(
          "%s %s: ours %.2f dB %ju bytes %.2f %% still changed; ffmpeg %.2f dB %ju bytes %.2f %%\n",
          name, global ? "global" : "per frame", o.psnr, o.size, o.stillChanged, t.psnr, t.size,
          t.stillChanged);
      EXPECT_GE(o.psnr, t.psnr + 1.0);
      EXPECT_LE(o.size, t.size);
      EXPECT_LT(o.stillChanged, 1.0);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tweenix
