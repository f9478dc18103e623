#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "animation/frame_export.h"
#include "animation/frame_renderer.h"
#include "formats/builtin_loaders.h"
#include "project/project_rules.h"
#include "project/triangulation.h"

// An export at 1920 x 1080 timed four ways: drawing alone, drawing then writing each frame
// on one thread, the export as it runs (writing frame n while n + 1 is drawn), and so the
// writing alone as the difference of the first two.
//   Args: output kind (0 AVI Motion JPEG, 1 MP4 H.264, 2 GIF, 3 numbered PNG), frames,
//   mode (0 drawing only, 1 one thread, 2 pipelined).

namespace {

using namespace tweenix;
namespace fs = std::filesystem;

// Smooth pictures with some detail, so that the encoders see a picture rather than noise.
TLinearBitmap Picture(int w, int h, int seed) {
  TLinearBitmap b(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.PixelPtr(x, y);
      const double r = std::hypot(x - w / (2.0 + seed), y - h / 3.0);
      p[0] = static_cast<uint8_t>(255 * x / w);
      p[1] = static_cast<uint8_t>(128 + 127 * std::sin(r / (20.0 + 10 * seed)));
      p[2] = static_cast<uint8_t>(255 * y / h ^ (seed ? 0x30 : 0));
    }
  return b;
}

TAnimDef Project(int w, int h, int frames) {
  TAnimDef def;
  def.Frames = frames;
  AddCornerPoints(def, w, h);
  for (int k = 1; k < 10; ++k) {
    const int x = w * k / 10, y = h * ((k * 7) % 10) / 10;
    const int i = def.AddPoint(x, y);
    def.SetPoint(i, 2, x + (k % 3 - 1) * w / 40, y + (k % 2 ? 1 : -1) * h / 40);
  }
  Triangulate(def);
  return def;
}

void BM_Export(benchmark::State& state) {
  RegisterBuiltinLoaders();
  const int kind = static_cast<int>(state.range(0)), frames = static_cast<int>(state.range(1));
  const int mode = static_cast<int>(state.range(2));
  const int w = 1920, h = 1080;
  static const TLinearBitmap a = Picture(w, h, 0), b = Picture(w, h, 1);
  const TAnimDef def = Project(w, h, frames);
  const fs::path dir = fs::temp_directory_path() / "tweenix_export_bench";
  fs::create_directories(dir);
  const char* names[] = {"o.avi", "o.mp4", "o.gif", "f.png"};
  TExportOptions options;
  if (kind == 0) options.Codec = "MJPG";
  if (kind == 1) options.Codec = "H264";
  const TExportKind kinds[] = {ekVideo, ekVideo, ekGIF, ekPictureFiles};
  for (auto _ : state) {
    TFrameRenderer renderer;
    renderer.Threads = static_cast<int>(std::thread::hardware_concurrency());
    renderer.PrepareFrames(def, a, b, false);
    TFrameExport e(kinds[kind], (dir / names[kind]).string(), options);
    if (!e.Open(a, b, frames)) state.SkipWithError("export did not open");
    if (mode == 2) {
      e.WriteAll(renderer);
    } else {
      for (int f = renderer.StartFrame; f >= 0 && f <= renderer.LastFrame; f += renderer.Step) {
        renderer.CurrentFrame = f;
        renderer.RenderFrame();
        if (mode == 1) e.WriteFrame(renderer);
        benchmark::DoNotOptimize(renderer.FrameBuffer().Map.get());
      }
    }
    e.Finish();
  }
  fs::remove_all(dir);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                                             benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Export)
    ->ArgsProduct({{0, 1, 2, 3}, {100}, {0, 1, 2}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
