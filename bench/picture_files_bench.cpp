// Loading and saving a 4000 x 3000 24-bit picture as BMP and JPEG, ours against
// ImageMagick's convert on the same files (its figures include starting the program).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/builtin_loaders.h"
#include "foundation/linear_bitmap.h"

namespace tweenix {
namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// The sample files live in a folder of their own, removed when the program ends.
struct TBenchFolder {
  std::string path;
  TBenchFolder() {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal. If it fails it returns null and the files go straight into /tmp.
    char tmpl[] = "/tmp/tweenix-bench-XXXXXX";
    path = mkdtemp(tmpl) ? tmpl : "/tmp";
  }
  ~TBenchFolder() {
    // The check matters: after the fallback, path is the shared /tmp itself, which must not be
    // deleted.
    if (path != "/tmp") std::filesystem::remove_all(path);
  }
};

const std::string& Folder() {
  // Created on first use and destroyed at normal program exit, which is what removes the sample
  // files.
  static const TBenchFolder folder;
  return folder.path;
}

// A photograph-like picture: smooth gradients with some texture, so JPEG has work to do.
const TLinearBitmap& Picture() {
  static const TLinearBitmap bmp = [] {
    TLinearBitmap b(kWidth, kHeight, pf24bit);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // A fixed start value makes the picture identical on each run; the unsigned product simply
        // wraps at 32 bits. The noise is taken from bit 16 upwards because the low bits of such a
        // generator repeat after very few steps.
        seed = seed * 1103515245 + 12345;
        uint8_t* p = b.PixelPtr(x, y);
        const int n = static_cast<int>((seed >> 16) & 15);
        // Each of the three gradients reaches 249 at most, and n adds 0 to 15, so sums such as 249
        // + 15 = 264 wrap to 8. All channels share the same n, so the texture changes brightness
        // more than hue.
        p[0] = static_cast<uint8_t>((x / 16 + n) & 255);
        p[1] = static_cast<uint8_t>((y / 12 + n) & 255);
        p[2] = static_cast<uint8_t>(((x + y) / 28 + n) & 255);
      }
    return b;
  }();
  return bmp;
}

std::string SampleFile(const char* ext) {
  // Registration has to come before the save here and before the load in BM_Load, as both depend
  // on the file format being known.
  RegisterBuiltinLoaders();
  const std::string name = Folder() + "/sample." + ext;
  // Only the first request for an extension writes the file; later benchmarks read the same one.
  // This happens before their loops, so it is not timed.
  if (access(name.c_str(), R_OK) != 0) Picture().SaveToFile(name);
  return name;
}

void BM_Load(benchmark::State& state, const char* ext) {
  const std::string name = SampleFile(ext);
  for (auto _ : state) {
    TLinearBitmap bmp;
    bmp.LoadFromFile(name);
    benchmark::DoNotOptimize(bmp.Map.get());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Save(benchmark::State& state, const char* ext) {
  RegisterBuiltinLoaders();
  // A name different from the sample's, so saving never overwrites the file that the load
  // benchmarks read.
  const std::string name = Folder() + "/saved." + ext;
  const TLinearBitmap& bmp = Picture();
  for (auto _ : state) bmp.SaveToFile(name);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_ImageMagick(benchmark::State& state, const char* ext, bool save) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) {
    state.SkipWithError("ImageMagick is not installed");
    return;
  }
  const std::string name = SampleFile(ext);
  // When only loading is measured, null: discards the decoded picture. With save set the command
  // still has to read its input first, so those rows cover both steps and are not directly
  // comparable with BM_Save.
  const std::string target = save ? "'" + Folder() + "/im." + ext + "'" : std::string("null:");
  const std::string cmd = "convert '" + name + "' " + (save ? "-quality 90 " : "") + target;
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("convert failed");
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK_CAPTURE(BM_Load, bmp, "bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, bmp, "bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, jpeg, "jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, jpeg, "jpg")->Unit(benchmark::kMillisecond);
// The work happens in a child process, which our own CPU time does not include, so these rows go
// by the wall clock.
BENCHMARK_CAPTURE(BM_ImageMagick, load_bmp, "bmp", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImageMagick, load_and_save_bmp, "bmp", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImageMagick, load_jpeg, "jpg", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImageMagick, load_and_save_jpeg, "jpg", true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tweenix
