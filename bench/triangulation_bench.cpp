/*
 * Measures how long building a triangle mesh takes for 200 and 800 random point pairs. The points
 * are made once before timing, and each pass meshes the same set into the same buffer. The result
 * code and triangle count are shown beside the times.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "project/triangulation.h"

namespace {

using tweenix::TPointPair;
using tweenix::TTriangle;

// N random points inside a 1000 x 1000 picture; image 2 moves each a few pixels.
std::vector<TPointPair> RandomPoints(int n) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> coord(0, 999), jit(-8, 8);
  std::vector<TPointPair> pts;
  while (static_cast<int>(pts.size()) < n) {
    TPointPair p{coord(rng), coord(rng), 0, 0};
    // The shift is up to 8 pixels either way, and clamping keeps it in the picture: 995 + 8
    // becomes 999.
    p.X2 = std::clamp(p.X1 + jit(rng), 0, 999);
    p.Y2 = std::clamp(p.Y1 + jit(rng), 0, 999);
    bool clash = false;
    // A pair is dropped if it coincides with an earlier one in either image, since clamping and
    // shifting can bring points together that were apart in image 1. The outer loop draws again
    // until n pairs remain.
    for (const TPointPair& q : pts)
      clash |= (q.X1 == p.X1 && q.Y1 == p.Y1) || (q.X2 == p.X2 && q.Y2 == p.Y2);
    if (!clash) pts.push_back(p);
  }
  return pts;
}

void BM_Triangulate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<TPointPair> pts = RandomPoints(n);
  // Sized for the largest possible mesh up front, so no allocation here falls within the timing.
  std::vector<TTriangle> tri(tweenix::MaxTriangles);
  int32_t count = 0;
  int code = 0;
  for (auto _ : state) {
    code = tweenix::Triangulate(pts, n, tri, count);
    benchmark::DoNotOptimize(tri.data());
  }
  state.counters["result"] = code;
  state.counters["triangles"] = count;
}
BENCHMARK(BM_Triangulate)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

}  // namespace
