#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "animation/frame_renderer.h"
#include "project/anim_def.h"

namespace tweenix {

// The drawing written out plainly: one triangle after another, each row by row, every
// rounding through nearbyint and every mix by its formula. The renderer must agree.
// Mesh's pairs place the vertices at t (0 = image-2 layout, 1 = image-1) and give the
// frame's size; Source's pairs (same numbering and triangles) say where A (X1, Y1) and B
// (X2, Y2) are sampled, and its flags how; A's share of the colours is Weight / Steps.
inline std::vector<uint8_t> PlainDrawing(const TAnimDef& Mesh, const TAnimDef& Source,
                                         const TLinearBitmap& a, const TLinearBitmap& b, double t,
                                         int64_t weight, int64_t steps, TColor background) {
  const TAnimDef& def = Source;
  const bool grey = a.PixelFormat == pf8bit;
  const TFrameSize size = FrameSizeOf(Mesh);
  const int W = std::max(1, size.Width), H = std::max(1, size.Height);
  const int scale = def.Antialias ? 2 : 1;
  const int RW = W * scale, RH = H * scale;
  const double sx = def.Antialias ? (2.0 * a.Width - 1) / (a.Width - 1) : 1;
  const double sy = def.Antialias ? (2.0 * a.Height - 1) / (a.Height - 1) : 1;
  std::vector<uint8_t> render(static_cast<size_t>(RW) * RH * 3);
  for (size_t k = 0; k < render.size(); k += 3) {
    render[k] = static_cast<uint8_t>(background >> 16);
    render[k + 1] = static_cast<uint8_t>(background >> 8);
    render[k + 2] = static_cast<uint8_t>(background);
  }
  auto nearest = [](double v) { return static_cast<int>(std::nearbyint(v)); };
  struct V {
    double q[5];
    int y;
  };
  auto vertex = [&](int p) {
    const TPointPair& mp = Mesh.Point(p);
    const TPointPair& sp = Source.Point(p);
    V v;
    v.q[0] = std::clamp((mp.X1 * t + (1 - t) * mp.X2) * sx, 0.0, RW - 1.0);
    v.y = std::clamp(nearest((mp.Y1 * t + (1 - t) * mp.Y2) * sy), 0, RH - 1);
    v.q[1] = sp.X1;
    v.q[2] = sp.Y1;
    v.q[3] = sp.X2;
    v.q[4] = sp.Y2;
    return v;
  };
  auto span = [&](int y, int xa, int xb, const double* sa, const double* sb) {
    if (xb < xa) {
      std::swap(xa, xb);
      std::swap(sa, sb);
    }
    double s[4] = {sa[1], sa[2], sa[3], sa[4]}, inc[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
      if (xb > xa) inc[k] = (sb[k + 1] - sa[k + 1]) / (xb - xa);
    for (int x = xa; x <= xb; ++x) {
      const uint8_t* pa = a.PixelPtr(nearest(s[0]), nearest(s[1]));
      const uint8_t* pb = b.PixelPtr(nearest(s[2]), nearest(s[3]));
      uint8_t* out = &render[(static_cast<size_t>(y) * RW + x) * 3];
      for (int c = 0; c < 3; ++c) {
        const int k = grey ? 0 : c;
        const double value = static_cast<double>(pb[k] * (steps - weight) + pa[k] * weight) /
                             static_cast<double>(steps);
        out[c] = static_cast<uint8_t>(nearest(value));
      }
      for (int k = 0; k < 4; ++k) s[k] += inc[k];
    }
  };
  for (int i = 1; i <= def.TriangleCount; ++i) {
    V v[3] = {vertex(def.Triangle(i).A), vertex(def.Triangle(i).B), vertex(def.Triangle(i).C)};
    if (v[1].y < v[0].y) std::swap(v[0], v[1]);
    if (v[2].y < v[1].y) {
      std::swap(v[1], v[2]);
      if (v[1].y < v[0].y) std::swap(v[0], v[1]);
    }
    const V &T = v[0], &M = v[1], &B = v[2];
    if (B.y == T.y) {
      span(T.y, nearest(T.q[0]), nearest(M.q[0]), T.q, M.q);
      span(T.y, nearest(M.q[0]), nearest(B.q[0]), M.q, B.q);
      continue;
    }
    double lng[5], shrt[5], li[5], si[5];
    for (int k = 0; k < 5; ++k) {
      lng[k] = T.q[k];
      li[k] = (B.q[k] - T.q[k]) / (B.y - T.y);
      shrt[k] = M.y == T.y ? M.q[k] : T.q[k];
      si[k] = M.y == T.y ? 0 : (M.q[k] - T.q[k]) / (M.y - T.y);
    }
    for (int y = T.y; y <= M.y; ++y) {
      span(y, nearest(lng[0]), nearest(shrt[0]), lng, shrt);
      for (int k = 0; k < 5; ++k) {
        lng[k] += li[k];
        shrt[k] += si[k];
      }
    }
    if (B.y > M.y) {
      for (int k = 0; k < 5; ++k) {
        si[k] = (B.q[k] - M.q[k]) / (B.y - M.y);
        shrt[k] = M.q[k] + si[k];
      }
      for (int y = M.y + 1; y <= B.y; ++y) {
        span(y, nearest(lng[0]), nearest(shrt[0]), lng, shrt);
        for (int k = 0; k < 5; ++k) {
          lng[k] += li[k];
          shrt[k] += si[k];
        }
      }
    }
  }
  if (!def.Antialias) return render;
  std::vector<uint8_t> frame(static_cast<size_t>(W) * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int xx, int yy) {
          return render[(static_cast<size_t>(yy) * RW + xx) * 3 + (grey ? 0 : c)];
        };
        frame[(static_cast<size_t>(y) * W + x) * 3 + c] =
            static_cast<uint8_t>((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                  at(2 * x + 1, 2 * y + 1) + 2) /
                                 4);
      }
  return frame;
}

}  // namespace tweenix
