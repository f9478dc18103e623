#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "animation/frame_renderer.h"
#include "animation/vector_spans.h"
#include "project/project_rules.h"
#include "project/triangulation.h"

namespace {

using namespace tweenix;

TLinearBitmap Picture(int w, int h, TPixelFormat format, unsigned seed) {
  TLinearBitmap b(w, h, format);
  std::mt19937 rng(seed);
  for (int32_t k = 0; k < b.Size; ++k) b.Map[k] = static_cast<uint8_t>(rng());
  if (format == pf8bit) *b.Palette = GrayPal;
  return b;
}

// Corner points plus random pairs that move up to 2 % of the picture between the two.
TAnimDef Project(int w, int h, int pairs) {
  TAnimDef def;
  def.Frames = 25;
  AddCornerPoints(def, w, h);
  std::mt19937 rng(77);
  const int mx = w / 50 + 1, my = h / 50 + 1;
  while (def.PointCount < pairs) {
    const int x = mx + static_cast<int>(rng() % static_cast<unsigned>(w - 2 * mx));
    const int y = my + static_cast<int>(rng() % static_cast<unsigned>(h - 2 * my));
    const int x2 = x + static_cast<int>(rng() % (2 * mx + 1)) - mx;
    const int y2 = y + static_cast<int>(rng() % (2 * my + 1)) - my;
    if (def.FindPoint(1, x, y, 2) || def.FindPoint(2, x2, y2, 2)) continue;
    const int i = def.AddPoint(x, y);
    def.SetPoint(i, 2, x2, y2);
  }
  Triangulate(def);
  return def;
}

// Args: width, height, pairs, bits (8 or 24), antialias, threads; quality and frame count
// as named; pictures larger than the frame by margin on the right and at the bottom;
// rings false draws antialias into the whole render buffer.
void RenderFrames(benchmark::State& state, int quality, int frames = 25, int margin = 0,
                  bool rings = true, bool timed = false) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const TPixelFormat format = state.range(3) == 8 ? pf8bit : pf24bit;
  const TLinearBitmap a = Picture(w + margin, h + margin, format, 1),
                      b = Picture(w + margin, h + margin, format, 2);
  TAnimDef def = Project(w, h, static_cast<int>(state.range(2)));
  def.Antialias = state.range(4) != 0;
  def.Quality = quality;
  def.Frames = frames;
  if (timed) {
    def.ShapeCurve = {tcEaseInOut, {}};
    def.ColourCurve = {tcCustom, {{0, 0}, {0.3, 0.1}, {0.7, 0.9}, {1, 1}}};
  }
  TFrameRenderer renderer;
  renderer.Threads = static_cast<int>(state.range(5));
  renderer.Rings = rings;
  renderer.PrepareFrames(def, a, b, false);
  int frame = 1;
  for (auto _ : state) {
    renderer.CurrentFrame = frame;
    renderer.RenderFrame();
    benchmark::DoNotOptimize(renderer.FrameBuffer().Map.get());
    frame = frame % (renderer.LastFrame - 1) + 1;  // never the copied end frames
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] = def.TriangleCount;
}

void BM_RenderFrame(benchmark::State& state) { RenderFrames(state, rqExact); }
void BM_RenderFrameSmooth(benchmark::State& state) { RenderFrames(state, rqSmooth); }
// Timing curves for shape and colour: the colour share then has finer steps than frames.
void BM_RenderFrameTimed(benchmark::State& state) {
  RenderFrames(state, rqExact, 25, 0, true, true);
}
// Ten seconds at 30 frames a second: more frames than a 16-bit sum of two weighted samples
// can hold.
void BM_RenderFrameLong(benchmark::State& state) { RenderFrames(state, rqExact, 300); }
// A frame smaller than the pictures: the render buffer is cleared for every frame. A
// seventh argument 0 draws antialias into the whole render buffer instead of rings.
void BM_RenderFrameInset(benchmark::State& state) {
  RenderFrames(state, rqExact, 25, 16, state.range(6) != 0);
}

// Antialias through rings of render rows against the whole render buffer, each frame drawn
// both ways in turn (first one, then the other), so that a machine whose speed drifts
// slows both alike: counters give the ms a frame of each and their ratio.
// Args: pairs, bits, margin (pictures larger than the frame by it).
void BM_AntialiasRings(benchmark::State& state) {
  const int w = 1920, h = 1080, margin = static_cast<int>(state.range(2));
  const TPixelFormat format = state.range(1) == 8 ? pf8bit : pf24bit;
  const TLinearBitmap a = Picture(w + margin, h + margin, format, 1),
                      b = Picture(w + margin, h + margin, format, 2);
  TAnimDef def = Project(w, h, static_cast<int>(state.range(0)));
  def.Antialias = true;
  TFrameRenderer whole, rings;
  whole.Rings = false;
  whole.PrepareFrames(def, a, b, false);
  rings.PrepareFrames(def, a, b, false);
  double ms[2] = {0, 0};
  int frame = 1;
  bool flip = false;
  for (auto _ : state) {
    TFrameRenderer* order[2] = {&whole, &rings};
    if (flip) std::swap(order[0], order[1]);
    flip = !flip;
    for (TFrameRenderer* r : order) {
      const auto start = std::chrono::steady_clock::now();
      r->CurrentFrame = frame;
      r->RenderFrame();
      ms[r == &rings] +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    }
    frame = frame % (whole.LastFrame - 1) + 1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["whole_ms"] = ms[0] / n;
  state.counters["rings_ms"] = ms[1] / n;
  state.counters["rings_per_whole"] = ms[1] / ms[0];
}

// The memory-bandwidth floor: copying the two source frames and the output once each.
void BM_CopyFloor(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(1) * (state.range(2) / 8);
  std::vector<uint8_t> a(bytes, 1), b(bytes, 2), out(bytes * 3 / (state.range(2) / 8)), sink(bytes);
  for (auto _ : state) {
    std::memcpy(sink.data(), a.data(), bytes);
    std::memcpy(sink.data(), b.data(), bytes);
    std::memcpy(out.data(), sink.data(), std::min(out.size(), bytes));
    benchmark::DoNotOptimize(out.data());
  }
}

// The vector spans alone, from 64 x 64 pictures (in the first-level cache) into two rows of
// 1920 pixels a batch, as the renderer queues them: shows the work per pixel of sampling and
// mixing without memory waits, and what ending a span costs (66 pixels is the mean span of
// the 1080p frame with 100 pairs). Args: span length, vector width, frame count.
void BM_VectorSpans(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0)), width = static_cast<int>(state.range(1));
  if (VectorSpansWidth() < width) {
    state.SkipWithError("this processor lacks the vector width");
    return;
  }
  const TLinearBitmap a = Picture(64, 64, pf24bit, 1), b = Picture(64, 64, pf24bit, 2);
  std::vector<uint8_t> out(2 * 1920 * 3 + 64);
  struct Span {
    int at;
    double start[4], step[4];
  };
  std::vector<Span> spans;
  std::mt19937 rng(5);
  for (int x = 0; x + length <= 2 * 1920; x += length) {
    const double dx = 60.0 / length;
    spans.push_back(
        {3 * (x % 1920), {1, 1.0 + rng() % 50, 1, 1.0 + rng() % 50}, {dx, 0.004, 0.9 * dx, 0.004}});
  }
  const int last = static_cast<int>(state.range(2)) - 1;
  TVectorSpans v(a, b, last / 2, last);
  v.Width = width;
  for (auto _ : state) {
    for (const Span& s : spans) v.Add(out.data() + s.at, length, s.start, s.step);
    v.Flush();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(spans.size()) * length);
}

// 320 x 240: both pictures and the frame stay in the caches, so ms / pixel there against
// 1080p tells whether the large frame waits on memory or on arithmetic.
BENCHMARK(BM_RenderFrame)
    ->Args({640, 480, 50, 24, 0, 1})
    ->Args({640, 480, 50, 24, 0, 2})
    ->Args({320, 240, 12, 24, 0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFrame)
    ->ArgsProduct({{1920}, {1080}, {100, 800}, {8, 24}, {0, 1}, {1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFrameTimed)
    ->ArgsProduct({{1920}, {1080}, {100}, {8, 24}, {0, 1}, {1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFrameLong)
    ->ArgsProduct({{1920}, {1080}, {100}, {8, 24}, {0}, {1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFrameInset)
    ->ArgsProduct({{1920}, {1080}, {100}, {8, 24}, {0, 1}, {1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFrameSmooth)
    ->ArgsProduct({{1920}, {1080}, {100, 800}, {8, 24}, {0}, {1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSpans)->ArgsProduct({{66, 900}, {256, 512}, {25, 200, 201, 300, 301}});
BENCHMARK(BM_AntialiasRings)
    ->ArgsProduct({{100, 800}, {8, 24}, {0}})
    ->Args({100, 24, 16})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK(BM_CopyFloor)
    ->Args({1920, 1080, 24})
    ->Args({1920, 1080, 8})
    ->Unit(benchmark::kMillisecond);

}  // namespace
