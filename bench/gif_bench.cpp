// GIF codec speed: LZW coding, octree quantisation, and a 100-frame 640 x 480 animation
// written from 24-bit frames and read back, beside ImageMagick converting the same frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "animation/gif_compressor.h"
#include "formats/gif/gif_color_reduction.h"
#include "formats/gif/gif_image.h"
#include "formats/gif/gif_lzw.h"
#include "formats/gif/gif_octree.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

// RunMagick and the rate counters use these sizes too, so the GIF code and ImageMagick work on the
// same pictures.
constexpr int kWidth = 640, kHeight = 480, kFrames = 100;

// A smooth picture with a moving disc, different for every frame, like a morph.
TLinearBitmap Frame(int n) {
  // The disc's centre runs from x = 120 to x = 516 over 100 frames and stays between y = 140 and y
  // = 340, so with radius 90 it is never cut off at an edge.
  TLinearBitmap bmp(kWidth, kHeight, pf24bit);
  const double cx = 120 + 4 * n, cy = 240 + 100 * std::sin(n * 0.1);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < kWidth; ++x, p += 3) {
      const double d = std::hypot(x - cx, y - cy);
      const bool disc = d < 90;
      // Inside the disc this channel runs from 40 up to just under 130 and the next from 200 down
      // to just above 110, so neither cast can overflow. Outside, the largest value is 639 * 255 /
      // 640 = 254.
      p[0] = static_cast<uint8_t>(disc ? 40 + d : x * 255 / kWidth);
      p[1] = static_cast<uint8_t>(disc ? 200 - d : y * 255 / kHeight);
      p[2] = static_cast<uint8_t>((x + y + 2 * n) & 255);
    }
  }
  return bmp;
}

// One palette index per pixel, as input for the LZW coder. The coder is told kWidth x kHeight and
// gets no stride, so this relies on the 8-bit rows having no padding; keep the width a multiple of
// four.
std::vector<uint8_t> Indices() {
  const TLinearBitmap r = ReduceColors(Frame(3), rmQuantize, dmBurkes, 8, nullptr);
  return std::vector<uint8_t>(r.Map.get(), r.Map.get() + r.Size);
}

void BM_LZWEncode(benchmark::State& state) {
  const auto pixels = Indices();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // Clearing leaves the vector's capacity in place, so passes after the first need not pay for
    // growing it again.
    out.clear();
    TLZWEncoder().Encode(out, pixels.data(), kWidth, kHeight, false, 256, 8);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
  // Compressed size over raw size, so smaller is better. It is taken from the last pass, and the
  // sub-block length bytes count as output.
  state.counters["ratio"] = static_cast<double>(out.size()) / static_cast<double>(pixels.size());
}
BENCHMARK(BM_LZWEncode)->Unit(benchmark::kMillisecond);

void BM_LZWDecode(benchmark::State& state) {
  const auto pixels = Indices();
  std::vector<uint8_t> out;
  TLZWEncoder().Encode(out, pixels.data(), kWidth, kHeight, false, 256, 8);
  std::vector<uint8_t> data;  // the sub-blocks joined
  // Byte 0 of the coder's output comes before the first sub-block, so the walk starts at 1. Each
  // block is a length byte followed by that many data bytes, and a zero length ends the list. With
  // out[1] = 255, bytes 2 to 256 are copied and i moves on to 257.
  for (size_t i = 1; out[i] != 0; i += out[i] + 1) data.insert(data.end(), out.begin() + i + 1, out.begin() + i + 1 + out[i]);
  std::vector<uint8_t> decoded(pixels.size());
  for (auto _ : state) {
    LZWDecode(data, 8, kWidth, kHeight, false, decoded.data(), nullptr);
    benchmark::DoNotOptimize(decoded.data());
  }
  // Comparing after the loop keeps the check out of the measured time, yet a decoder that is fast
  // but wrong still shows up as an error.
  if (decoded != pixels) state.SkipWithError("decoded pixels differ");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_LZWDecode)->Unit(benchmark::kMillisecond);

void BM_Octree(benchmark::State& state) {
  const TLinearBitmap bmp = Frame(7);
  for (auto _ : state) {
    // A new quantizer for each pass, so no pass starts with the colours of the one before. Its
    // construction, the counting of pixels and the palette are all timed together.
    TColorQuantizer q(256);
    q.AddPixels(bmp.Map.get(), kWidth, kHeight, static_cast<size_t>(bmp.BytesPerLine));
    benchmark::DoNotOptimize(q.Palette(256));
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Octree)->Unit(benchmark::kMillisecond);

void BM_ReduceColorsOctreeBurkes(benchmark::State& state) {
  const TLinearBitmap bmp = Frame(9);
  // Times the whole reduction, dithering included, where BM_Octree stops at the palette. Freeing
  // the result is also inside the timed pass.
  for (auto _ : state) benchmark::DoNotOptimize(ReduceColors(bmp, rmQuantize, dmBurkes, 8, nullptr).Map.get());
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ReduceColorsOctreeBurkes)->Unit(benchmark::kMillisecond);

const std::vector<std::vector<uint8_t>>& FrameDIBs() {
  // Built on the first call and kept until the program ends, so the write benchmarks share one set
  // and don't time the drawing of frames. It holds about 92 MB: 100 frames of 640 * 480 * 3 bytes.
  static const std::vector<std::vector<uint8_t>> dibs = [] {
    std::vector<std::vector<uint8_t>> v;
    for (int n = 0; n < kFrames; ++n) v.push_back(Frame(n).GetDIB());
    return v;
  }();
  return dibs;
}

// The names are fixed on purpose: the read benchmarks find the file that an earlier write
// benchmark left here.
fs::path Temp(const std::string& name) { return fs::temp_directory_path() / ("gif-bench-" + name); }

// The export's sink: 100 frames, octree + Burkes each (per-frame maps), or one fixed
// palette of the most frequent colours merged into a global map.
void WriteAnimation(benchmark::State& state, bool global) {
  // Fetched before the loop, so the first benchmark to need the frames doesn't time their
  // creation.
  const auto& dibs = FrameDIBs();
  const fs::path file = Temp(global ? "global.gif" : "local.gif");
  const TLinearBitmap a = Frame(0), b = Frame(kFrames - 1);
  for (auto _ : state) {
    TGIFCompressor sink;
    TAVISettings settings;
    settings.FrameRate = 15;
    // 30207 is below 65536, so the addition only sets bit 16 and leaves the lower bits alone:
    // 95743 for the global palette. RunMagick passes the same 30207 to -loop.
    settings.Flags = 30207 + (global ? 65536 : 0);
    sink.Open(file.string(), settings);
    // The palette choice gets the first and last frames and comes after Open and before any
    // WriteFrame. It is part of the timed export.
    sink.ChoosePalette(a, b, global);
    for (const auto& dib : dibs) sink.WriteFrame(dib);
    sink.Close();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
  // Read after Close has ended the file. Every pass writes to the same path, so this is the size
  // of one animation, in units of a million bytes.
  state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}
void BM_WriteAnimationLocalMaps(benchmark::State& state) { WriteAnimation(state, false); }
void BM_WriteAnimationGlobalPalette(benchmark::State& state) { WriteAnimation(state, true); }
// This must stay registered ahead of the read benchmarks: they run in registration order and need
// the local.gif it leaves behind.
BENCHMARK(BM_WriteAnimationLocalMaps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WriteAnimationGlobalPalette)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReadAnimation(benchmark::State& state) {
  const fs::path file = Temp("local.gif");
  // The file is absent when a filter selects this benchmark alone, so it is skipped with a hint
  // instead of timing an empty input.
  if (!fs::exists(file)) {
    state.SkipWithError("run BM_WriteAnimationLocalMaps first");
    return;
  }
  std::ifstream in(file, std::ios::binary);
  // The whole file is in memory before timing starts, so the figure covers parsing and decoding
  // but no disk access.
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  for (auto _ : state) {
    TGIFImage gif;
    gif.LoadFromBytes(bytes);
    if (gif.Images.size() != kFrames) state.SkipWithError("frame count");
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadAnimation)->Unit(benchmark::kMillisecond)->UseRealTime();

// ImageMagick on the same frames (as PPM files), timed around the one command.
void RunMagick(benchmark::State& state, const std::string& options, const std::string& out) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) {
    state.SkipWithError("ImageMagick missing");
    return;
  }
  const fs::path dir = Temp("frames");
  fs::create_directories(dir);
  for (int n = 0; n < kFrames; ++n) {
    const TLinearBitmap f = Frame(n);
    char name[32];
    // Zero padding makes the shell's sorted expansion of f*.ppm follow frame order; without it f10
    // would come before f2.
    std::snprintf(name, sizeof name, "f%03d.ppm", n);
    std::ofstream o(dir / name, std::ios::binary);
    o << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (int i = 0; i < kWidth * kHeight; ++i) {
      // Indexing by pixel number alone works because a row is 640 * 3 = 1920 bytes, a multiple of
      // four, and so needs no padding. A width that led to padding would shift every row after the
      // first.
      const uint8_t* p = f.Map.get() + 3 * i;
      // The bitmap stores blue, green, red, while PPM wants red, green, blue.
      const char rgb[3] = {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
      o.write(rgb, 3);
    }
  }
  // The folder is quoted but f*.ppm is not, so the shell still expands the pattern. A delay of 6
  // hundredths of a second gives about 16.7 frames per second, close to the 15 set in
  // WriteAnimation.
  const std::string cmd = "convert -delay 6 -loop 30207 '" + dir.string() + "'/f*.ppm " + options + " '" +
                          Temp(out).string() + "'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("convert failed");
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(fs::file_size(Temp(out))) / 1e6;
  // Only the PPM frames go; the finished GIF stays in the temporary folder.
  fs::remove_all(dir);
}
void BM_MagickWriteLocalMaps(benchmark::State& state) { RunMagick(state, "-dither FloydSteinberg", "magick-local.gif"); }
void BM_MagickWriteGlobalPalette(benchmark::State& state) {
  RunMagick(state, "-dither FloydSteinberg +map", "magick-global.gif");
}
void BM_MagickRead(benchmark::State& state) {
  const fs::path file = Temp("local.gif");
  // Decodes the local.gif from BM_WriteAnimationLocalMaps and throws the pixels away through
  // null:. If that file is absent, convert fails and the row is reported as an error.
  const std::string cmd = "convert '" + file.string() + "' null: 2>/dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("convert failed");
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MagickWriteLocalMaps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MagickWriteGlobalPalette)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MagickRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tweenix
