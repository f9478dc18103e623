/*
 * Draws one frame by going from each frame pixel back to the pictures. The triangles are first
 * moved to their place in this frame and given a map to source coordinates; then bands of rows are
 * filled, perhaps in parallel, by finding each pixel's triangle, sampling both pictures bilinearly
 * there and looking the mix up in a table. The bands share the triangles and the table read-only
 * and write separate rows, so the result does not depend on how many there are.
 */
#include "animation/smooth_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "animation/frame_renderer.h"

namespace tweenix {

namespace {

// A triangle of the moved mesh and the affine map from frame to source coordinates.
struct Mapped {
  double x0, y0;
  double ex1, ey1, ex2, ey2;  // edges from vertex 0
  // One over twice the signed area; its sign cancels that of the edge products, so triangles of
  // either orientation give positive weights inside.
  double inv_area;
  // Entries 0 and 1 are x and y in picture A, 2 and 3 those in B.
  double s0[4], d1[4], d2[4];  // source coordinates at vertex 0 and their changes
  int top, bottom, left, right;
};

// Barycentric weights may miss an edge by rounding; a pixel centre this close counts.
constexpr double kEdgeSlack = 1e-9;

// A sample at a source position: bilinear in fixed point with 8-bit fractions, so a
// whole-pixel position returns the pixel itself.
struct Sampler {
  const TLinearBitmap* pic;
  int channels;

  void At(double x, double y, int* out) const {
    x = std::clamp(x, 0.0, pic->Width - 1.0);
    y = std::clamp(y, 0.0, pic->Height - 1.0);
    // The clamp left no negative values, so the cast rounds down.
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    int wx = static_cast<int>(std::lround((x - x0) * 256)),
        wy = static_cast<int>(std::lround((y - y0) * 256));
    // A fraction can round up to a whole pixel: x = 4.999 gives a weight of 256 and becomes pixel
    // 5 with weight 0. This cannot pass the last column, where the clamp leaves no fraction.
    if (wx == 256) ++x0, wx = 0;
    if (wy == 256) ++y0, wy = 0;
    // At the last column or row the neighbour is the pixel itself, so nothing beyond the picture
    // is read.
    const int x1 = std::min(x0 + 1, pic->Width - 1), y1 = std::min(y0 + 1, pic->Height - 1);
    const uint8_t* r0 = pic->ScanLine(y0);
    const uint8_t* r1 = pic->ScanLine(y1);
    for (int c = 0; c < channels; ++c) {
      const int top = r0[x0 * channels + c] * (256 - wx) + r0[x1 * channels + c] * wx;
      const int bottom = r1[x0 * channels + c] * (256 - wx) + r1[x1 * channels + c] * wx;
      // The weights sum to 65536, and 32768 rounds to nearest. With 100 and 200 side by side in
      // both rows and wx = 64, top and bottom are 32000 and the result is 125.
      out[c] = (top * (256 - wy) + bottom * wy + 32768) >> 16;
    }
  }
};

}  // namespace

void RenderSmoothFrame(const TSmoothFrame& Job, TLinearBitmap& Out) {
  const int W = Out.Width, H = Out.Height;
  const double t = Job.T;
  std::vector<Mapped> mapped;
  mapped.reserve(Job.Triangles.size());
  for (const TTriangle& tri : Job.Triangles) {
    double vx[3], vy[3];
    const TPointPair* src[3];
    for (int k = 0; k < 3; ++k) {
      const TPointPair& p = Job.Pairs[static_cast<size_t>(tri[k] - 1)];
      // T is picture A's share of the layout: X1 = 10, X2 = 30 and T = 0.25 give 2.5 + 22.5 = 25.
      vx[k] = p.X1 * t + (1 - t) * p.X2;
      vy[k] = p.Y1 * t + (1 - t) * p.Y2;
      src[k] = &Job.SourcePairs[static_cast<size_t>(tri[k] - 1)];
    }
    Mapped m;
    m.x0 = vx[0];
    m.y0 = vy[0];
    m.ex1 = vx[1] - vx[0];
    m.ey1 = vy[1] - vy[0];
    m.ex2 = vx[2] - vx[0];
    m.ey2 = vy[2] - vy[0];
    const double area = m.ex1 * m.ey2 - m.ey1 * m.ex2;
    // A triangle squashed flat in this frame covers no pixel centre; its neighbours do.
    if (std::abs(area) < 1e-9) continue;
    m.inv_area = 1 / area;
    for (int c = 0; c < 4; ++c) {
      auto coord = [c](const TPointPair* p) {
        return static_cast<double>(c == 0 ? p->X1 : c == 1 ? p->Y1 : c == 2 ? p->X2 : p->Y2);
      };
      m.s0[c] = coord(src[0]);
      m.d1[c] = coord(src[1]) - m.s0[c];
      m.d2[c] = coord(src[2]) - m.s0[c];
    }
    // The box holds the whole columns and rows the triangle can reach, cut to the frame. The small
    // margin keeps column 4 when rounding has put the leftmost corner at 4.0000001.
    m.left = std::max(0, static_cast<int>(std::ceil(std::min({vx[0], vx[1], vx[2]}) - 1e-6)));
    m.right = std::min(W - 1, static_cast<int>(std::floor(std::max({vx[0], vx[1], vx[2]}) + 1e-6)));
    m.top = std::max(0, static_cast<int>(std::ceil(std::min({vy[0], vy[1], vy[2]}) - 1e-6)));
    m.bottom =
        std::min(H - 1, static_cast<int>(std::floor(std::max({vy[0], vy[1], vy[2]}) + 1e-6)));
    if (m.left <= m.right && m.top <= m.bottom) mapped.push_back(m);
  }

  // The mix of every sample pair for this frame.
  std::vector<uint8_t> mix(256 * 256);
  // Filled once per frame, so that each sample costs a lookup and no division.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      mix[static_cast<size_t>(a * 256 + b)] = MixSamples(a, b, Job.Frame, Job.LastFrame);

  const bool grey = Job.A->PixelFormat == pf8bit;
  // B is read with A's channel count, so the two must share a pixel format.
  const Sampler sample_a{Job.A, grey ? 1 : 3}, sample_b{Job.B, grey ? 1 : 3};
  // The highest of the three colour bytes is stored first: 0x102030 is written as 16, 32, 48.
  const uint8_t bg[3] = {static_cast<uint8_t>(Job.Background >> 16),
                         static_cast<uint8_t>(Job.Background >> 8),
                         static_cast<uint8_t>(Job.Background)};

  auto band = [&](int from, int to) {
    std::vector<uint8_t> taken(static_cast<size_t>(W));
    for (int y = from; y < to; ++y) {
      std::fill(taken.begin(), taken.end(), 0);
      uint8_t* row = Out.ScanLine(y);
      for (const Mapped& m : mapped) {
        if (y < m.top || y > m.bottom) continue;
        const double py = y - m.y0;
        for (int x = m.left; x <= m.right; ++x) {
          // A pixel on a shared edge belongs to the first triangle in mesh order that covers it,
          // and later ones skip it.
          if (taken[static_cast<size_t>(x)]) continue;
          const double px = x - m.x0;
          // With edges (10, 0) and (0, 10), the offset (3, 4) gives l1 = 0.3 and l2 = 0.4; their
          // sum of 0.7 is within 1, so the pixel is inside.
          const double l1 = (px * m.ey2 - py * m.ex2) * m.inv_area;
          const double l2 = (m.ex1 * py - m.ey1 * px) * m.inv_area;
          if (l1 < -kEdgeSlack || l2 < -kEdgeSlack || l1 + l2 > 1 + kEdgeSlack) continue;
          taken[static_cast<size_t>(x)] = 1;
          double s[4];
          for (int c = 0; c < 4; ++c) s[c] = m.s0[c] + l1 * m.d1[c] + l2 * m.d2[c];
          int va[3], vb[3];
          sample_a.At(s[0], s[1], va);
          sample_b.At(s[2], s[3], vb);
          uint8_t* out = row + 3 * static_cast<ptrdiff_t>(x);
          if (grey) {
            out[0] = out[1] = out[2] = mix[static_cast<size_t>(va[0] * 256 + vb[0])];
          } else {
            for (int c = 0; c < 3; ++c) out[c] = mix[static_cast<size_t>(va[c] * 256 + vb[c])];
          }
        }
      }
      // Every pixel of the row is thus written, and Out needs no clearing beforehand.
      for (int x = 0; x < W; ++x)
        if (!taken[static_cast<size_t>(x)]) std::memcpy(row + 3 * x, bg, 3);
    }
  };

  // No more bands than rows, and one even for an empty frame.
  const int bands = std::clamp(Job.Threads, 1, std::max(1, H));
  if (bands == 1) {
    band(0, H);
    return;
  }
  std::atomic<int> next{0};
  auto work = [&] {
    // Each thread takes the next free band until none is left. Ten rows in three bands split into
    // 0 to 3, 3 to 6 and 6 to 10, each end excluded, without gap or overlap.
    for (int k = next++; k < bands; k = next++) band(H * k / bands, H * (k + 1) / bands);
  };
  // Used only when the job lends no pool. The work refers to locals of this function, so Run has
  // to finish before it returns.
  TWorkerPool own;
  (Job.Pool ? *Job.Pool : own).Run(bands, work);
}

}  // namespace tweenix
