#include "animation/frame_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "foundation/exceptions.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

inline int Nearest(double v) { return NearestInt(v); }

bool IsWarp(int AnimType) { return AnimType >= 2 && AnimType <= 5; }

// The warped picture's own coordinate set: 1 for types 2 and 4, 2 for 3 and 5.
int WarpSet(int AnimType) { return (AnimType == 2 || AnimType == 4) ? 1 : 2; }

struct Quantities {
  double x;
  double s[4];  // X1, Y1, X2, Y2 of the source pair
};

inline void AddTo(Quantities& q, const Quantities& inc) {
  q.x += inc.x;
  for (int k = 0; k < 4; ++k) q.s[k] += inc.s[k];
}

inline Quantities Increment(const Quantities& from, const Quantities& to, int rows) {
  Quantities inc;
  inc.x = (to.x - from.x) / rows;
  for (int k = 0; k < 4; ++k) inc.s[k] = (to.s[k] - from.s[k]) / rows;
  return inc;
}

}  // namespace

uint8_t MixSamples(int SampleA, int SampleB, int Frame, int LastFrame) {
  const int64_t sum = static_cast<int64_t>(SampleB) * (LastFrame - Frame) +
                      static_cast<int64_t>(SampleA) * Frame;
  int64_t q = sum / LastFrame;
  const int64_t twice_rest = 2 * (sum % LastFrame);
  if (twice_rest > LastFrame || (twice_rest == LastFrame && (q & 1))) ++q;
  return static_cast<uint8_t>(std::clamp<int64_t>(q, 0, 255));
}

TFrameRenderer::TFrameRenderer(TColor Background) : Background(Background) {}

TFrameRenderer::~TFrameRenderer() = default;

void TFrameRenderer::Release() {
  FrameBuffer_.reset();
  OwnRenderBuffer_.reset();
  RenderBuffer_ = nullptr;
  A_ = B_ = nullptr;
  SourcePairs_.clear();
  SourcePairs_.shrink_to_fit();
  Vertices_.clear();
  Vertices_.shrink_to_fit();
  Triangles_.clear();
  RowsA_.clear();
  RowsB_.clear();
  RenderRows_.clear();
  Mix_.clear();
  PointCount_ = 0;
  RenderedFrame = -1;
}

void TFrameRenderer::FillBackground(TLinearBitmap& Buffer) {
  const uint8_t bgr[3] = {static_cast<uint8_t>(Background >> 16), static_cast<uint8_t>(Background >> 8),
                          static_cast<uint8_t>(Background)};
  uint8_t* p = Buffer.Map.get();
  for (int32_t k = 0; k < Buffer.Width * Buffer.Height; ++k, p += 3) std::memcpy(p, bgr, 3);
}

void TFrameRenderer::PrepareFrames(const TAnimDef& AnimDef, const TLinearBitmap& A,
                                   const TLinearBitmap& B, bool Test) {
  Release();
  if (!A.Present || !B.Present || A.PixelFormat != B.PixelFormat ||
      (A.PixelFormat != pf8bit && A.PixelFormat != pf24bit))
    throw Exception(LoadStr(sRendererPixelFormat));
  if (!Test && AnimDef.Frames < 2) throw Exception(FmtLoadStr(sTooFewFrames, AnimDef.Frames));
  const int type = AnimDef.AnimType;
  const int n = std::clamp<int>(AnimDef.PointCount, 0, static_cast<int>(AnimDef.Points.size()));

  // Every coordinate must lie on the picture it belongs to: samples are read unchecked.
  auto check = [&](int pair, int image, int32_t x, int32_t y, const TLinearBitmap& pic) {
    if (x < 0 || y < 0 || x >= pic.Width || y >= pic.Height)
      throw Exception(FmtLoadStr(sPointOutsidePicture, pair, image, x, y, pic.Width, pic.Height));
  };
  for (int i = 1; i <= n; ++i) {
    const TPointPair& p = AnimDef.Point(i);
    if (IsWarp(type)) {
      const int image = WarpSet(type);
      const TLinearBitmap& pic = image == 1 ? A : B;
      check(i, image, p.X1, p.Y1, pic);
      check(i, image, p.X2, p.Y2, pic);
    } else {
      check(i, 1, p.X1, p.Y1, A);
      check(i, 2, p.X2, p.Y2, B);
    }
  }
  const int tcount = std::clamp<int>(AnimDef.TriangleCount, 0, static_cast<int>(AnimDef.Triangles.size()));
  for (int t = 1; t <= tcount; ++t)
    for (int k = 0; k < 3; ++k) {
      const int idx = AnimDef.Triangle(t)[k];
      if (idx < 1 || idx > n) throw Exception(FmtLoadStr(sMeshPointOutOfRange, t, idx, n));
    }

  // Step 1: frame numbering and the frames that are copies of the pictures.
  LastFrame = Test ? 99 : AnimDef.Frames - 1;
  StartCopyFrame = 0;
  EndCopyFrame = Test ? -1 : LastFrame;
  if (&A == &B || IsWarp(type)) StartCopyFrame = EndCopyFrame = -1;

  // Step 2: frame size and buffers.
  int32_t W = 1, H = 1;
  for (int i = 1; i <= n; ++i) {
    const TPointPair& p = AnimDef.Point(i);
    W = std::max({W, p.X1 + 1, p.X2 + 1});
    H = std::max({H, p.Y1 + 1, p.Y2 + 1});
  }
  SameSize = W == A.Width && H == A.Height && W == B.Width && H == B.Height;
  Antialias = AnimDef.Antialias;
  FrameBuffer_ = std::make_unique<TLinearBitmap>(W, H, pf24bit);
  FillBackground(*FrameBuffer_);
  if (Antialias) {
    OwnRenderBuffer_ = std::make_unique<TLinearBitmap>(2 * W, 2 * H, pf24bit);
    FillBackground(*OwnRenderBuffer_);
    RenderBuffer_ = OwnRenderBuffer_.get();
    // Maps 0..WA-1 onto 0..2WA-1; a one-pixel picture has only column 0.
    ScaleX = A.Width > 1 ? (2.0 * A.Width - 1) / (A.Width - 1) : 1.0;
    ScaleY = A.Height > 1 ? (2.0 * A.Height - 1) / (A.Height - 1) : 1.0;
  } else {
    RenderBuffer_ = FrameBuffer_.get();
    ScaleX = ScaleY = 1;
  }

  // Step 3: source pairs and the start of the animation.
  SourcePairs_.resize(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    const TPointPair& p = AnimDef.Point(i);
    TPointPair& s = SourcePairs_[static_cast<size_t>(i - 1)];
    if (type == 2 || type == 4)
      s = {p.X1, p.Y1, p.X1, p.Y1};
    else if (type == 3 || type == 5)
      s = {p.X2, p.Y2, p.X2, p.Y2};
    else
      s = p;
  }
  const bool from_last = type == 0 || type == 2 || type == 5 || !(type >= 0 && type <= 5);
  StartFrame = from_last ? LastFrame : 0;
  Step = from_last ? -1 : 1;
  CurrentFrame = StartFrame;
  RenderedFrame = -1;

  // Step 4: the vertex of every point in every frame. Only the geometry is eased.
  PointCount_ = static_cast<size_t>(n);
  Vertices_.resize(static_cast<size_t>(LastFrame + 1) * PointCount_);
  const double max_x = RenderBuffer_->Width - 1, max_y = RenderBuffer_->Height - 1;
  for (int f = 0; f <= LastFrame; ++f) {
    double t = static_cast<double>(f) / LastFrame;
    if (AnimDef.Accelerate) t = (1 - std::cos(std::numbers::pi * t)) / 2;
    for (int i = 1; i <= n; ++i) {
      const TPointPair& p = AnimDef.Point(i);
      TFrameVertex& v = Vertices_[static_cast<size_t>(f) * PointCount_ + static_cast<size_t>(i - 1)];
      v.X = std::clamp((p.X1 * t + (1 - t) * p.X2) * ScaleX, 0.0, max_x);
      v.Y = std::clamp(NearestInt((p.Y1 * t + (1 - t) * p.Y2) * ScaleY), 0, static_cast<int>(max_y));
      v.Source = &SourcePairs_[static_cast<size_t>(i - 1)];
    }
  }

  Triangles_.assign(AnimDef.Triangles.begin(), AnimDef.Triangles.begin() + tcount);
  A_ = &A;
  B_ = &B;
  Grey_ = A.PixelFormat == pf8bit;
  RowsA_.resize(static_cast<size_t>(A.Height));
  for (int y = 0; y < A.Height; ++y) RowsA_[static_cast<size_t>(y)] = A.ScanLine(y);
  RowsB_.resize(static_cast<size_t>(B.Height));
  for (int y = 0; y < B.Height; ++y) RowsB_[static_cast<size_t>(y)] = B.ScanLine(y);
  RenderRows_.resize(static_cast<size_t>(RenderBuffer_->Height));
  for (int y = 0; y < RenderBuffer_->Height; ++y) RenderRows_[static_cast<size_t>(y)] = RenderBuffer_->ScanLine(y);
  Mix_.resize(256 * 256);
}

void TFrameRenderer::CopyPicture(const TLinearBitmap& Picture) {
  TLinearBitmap& frame = *FrameBuffer_;
  for (int y = 0; y < frame.Height; ++y) {
    const uint8_t* src = Picture.ScanLine(y);
    uint8_t* dst = frame.ScanLine(y);
    if (Picture.PixelFormat == pf24bit) {
      std::memcpy(dst, src, static_cast<size_t>(frame.Width) * 3);
    } else {
      for (int x = 0; x < frame.Width; ++x) std::memcpy(dst + 3 * x, (*Picture.Palette)[src[x]].data(), 3);
    }
  }
}

namespace {

// Draws rows [RowFrom, RowTo) of the triangles; rows outside are still stepped through so
// that every band computes exactly the values a whole-frame pass would.
template <bool Grey>
class TriangleDrawer {
 public:
  TriangleDrawer(const std::vector<const uint8_t*>& rowsA, const std::vector<const uint8_t*>& rowsB,
                 const std::vector<uint8_t*>& render, const uint8_t* mix, int rowFrom, int rowTo)
      : rowsA_(rowsA), rowsB_(rowsB), render_(render), mix_(mix), from_(rowFrom), to_(rowTo) {}

  void Draw(const TFrameVertex& va, const TFrameVertex& vb, const TFrameVertex& vc) {
    const TFrameVertex* v[3] = {&va, &vb, &vc};
    if (v[1]->Y < v[0]->Y) std::swap(v[0], v[1]);
    if (v[2]->Y < v[1]->Y) {
      std::swap(v[1], v[2]);
      if (v[1]->Y < v[0]->Y) std::swap(v[0], v[1]);
    }
    const int ty = v[0]->Y, my = v[1]->Y, by = v[2]->Y;
    if (by < from_ || ty >= to_) return;
    const Quantities T = Of(*v[0]), M = Of(*v[1]), B = Of(*v[2]);
    if (by == ty) {
      if (Inside(ty)) {
        Span(ty, Nearest(T.x), Nearest(M.x), T.s, M.s);
        Span(ty, Nearest(M.x), Nearest(B.x), M.s, B.s);
      }
      return;
    }
    Quantities lng = T, shrt = my == ty ? M : T;
    const Quantities linc = Increment(T, B, by - ty);
    const Quantities sinc = my == ty ? Quantities{} : Increment(T, M, my - ty);
    for (int y = ty; y <= my; ++y) {
      if (Inside(y)) Span(y, Nearest(lng.x), Nearest(shrt.x), lng.s, shrt.s);
      AddTo(lng, linc);
      AddTo(shrt, sinc);
    }
    if (by > my) {
      const Quantities sinc2 = Increment(M, B, by - my);
      shrt = M;
      AddTo(shrt, sinc2);
      for (int y = my + 1; y <= by && y < to_; ++y) {
        if (Inside(y)) Span(y, Nearest(lng.x), Nearest(shrt.x), lng.s, shrt.s);
        AddTo(lng, linc);
        AddTo(shrt, sinc2);
      }
    }
  }

 private:
  static Quantities Of(const TFrameVertex& v) {
    return {v.X, {static_cast<double>(v.Source->X1), static_cast<double>(v.Source->Y1),
                  static_cast<double>(v.Source->X2), static_cast<double>(v.Source->Y2)}};
  }
  bool Inside(int y) const { return y >= from_ && y < to_; }

  void Span(int y, int xa, int xb, const double* sa, const double* sb) {
    if (xb < xa) {
      std::swap(xa, xb);
      std::swap(sa, sb);
    }
    double s0 = sa[0], s1 = sa[1], s2 = sa[2], s3 = sa[3];
    double i0 = 0, i1 = 0, i2 = 0, i3 = 0;
    if (xb > xa) {
      const int w = xb - xa;
      i0 = (sb[0] - sa[0]) / w;
      i1 = (sb[1] - sa[1]) / w;
      i2 = (sb[2] - sa[2]) / w;
      i3 = (sb[3] - sa[3]) / w;
    }
    uint8_t* out = render_[static_cast<size_t>(y)] + 3 * static_cast<ptrdiff_t>(xa);
    for (int x = xa; x <= xb; ++x, out += 3) {
      const uint8_t* pa = rowsA_[static_cast<size_t>(Nearest(s1))];
      const uint8_t* pb = rowsB_[static_cast<size_t>(Nearest(s3))];
      if constexpr (Grey) {
        const uint8_t g = mix_[pa[Nearest(s0)] * 256 + pb[Nearest(s2)]];
        out[0] = out[1] = out[2] = g;
      } else {
        pa += 3 * static_cast<ptrdiff_t>(Nearest(s0));
        pb += 3 * static_cast<ptrdiff_t>(Nearest(s2));
        out[0] = mix_[pa[0] * 256 + pb[0]];
        out[1] = mix_[pa[1] * 256 + pb[1]];
        out[2] = mix_[pa[2] * 256 + pb[2]];
      }
      s0 += i0;
      s1 += i1;
      s2 += i2;
      s3 += i3;
    }
  }

  const std::vector<const uint8_t*>& rowsA_;
  const std::vector<const uint8_t*>& rowsB_;
  const std::vector<uint8_t*>& render_;
  const uint8_t* mix_;
  int from_, to_;
};

}  // namespace

void TFrameRenderer::DrawBand(int RowFrom, int RowTo) {
  const size_t base = static_cast<size_t>(CurrentFrame) * PointCount_;
  auto draw = [&](auto& drawer) {
    for (const TTriangle& t : Triangles_)
      drawer.Draw(Vertices_[base + static_cast<size_t>(t.A - 1)], Vertices_[base + static_cast<size_t>(t.B - 1)],
                  Vertices_[base + static_cast<size_t>(t.C - 1)]);
  };
  if (Grey_) {
    TriangleDrawer<true> drawer(RowsA_, RowsB_, RenderRows_, Mix_.data(), RowFrom, RowTo);
    draw(drawer);
  } else {
    TriangleDrawer<false> drawer(RowsA_, RowsB_, RenderRows_, Mix_.data(), RowFrom, RowTo);
    draw(drawer);
  }
}

void ReduceAntialias(const TLinearBitmap& Render, TLinearBitmap& Frame, bool Grey, int RowFrom,
                     int RowTo) {
  for (int y = RowFrom; y < RowTo; ++y) {
    const uint8_t* r0 = Render.ScanLine(2 * y);
    const uint8_t* r1 = Render.ScanLine(2 * y + 1);
    uint8_t* out = Frame.ScanLine(y);
    for (int x = 0; x < Frame.Width; ++x, r0 += 6, r1 += 6, out += 3) {
      if (Grey) {
        out[0] = out[1] = out[2] = static_cast<uint8_t>((r0[0] + r0[3] + r1[0] + r1[3] + 2) / 4);
      } else {
        for (int c = 0; c < 3; ++c)
          out[c] = static_cast<uint8_t>((r0[c] + r0[3 + c] + r1[c] + r1[3 + c] + 2) / 4);
      }
    }
  }
}

void TFrameRenderer::ReduceBand(int RowFrom, int RowTo) {
  ReduceAntialias(*RenderBuffer_, *FrameBuffer_, Grey_, RowFrom, RowTo);
}

void TFrameRenderer::RenderFrame() {
  if (!Prepared() || CurrentFrame == RenderedFrame) return;
  if (CurrentFrame < 0 || CurrentFrame > LastFrame)
    throw Exception(FmtLoadStr(sFrameOutOfRange, CurrentFrame, LastFrame));
  RenderedFrame = CurrentFrame;
  if (SameSize && CurrentFrame == StartCopyFrame) {
    CopyPicture(*B_);
    return;
  }
  if (SameSize && CurrentFrame == EndCopyFrame) {
    CopyPicture(*A_);
    return;
  }
  if (!SameSize) FillBackground(*RenderBuffer_);
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) Mix_[static_cast<size_t>(a * 256 + b)] = MixSamples(a, b, CurrentFrame, LastFrame);

  const int frame_rows = FrameBuffer_->Height;
  const int scale = Antialias ? 2 : 1;
  const int bands = std::clamp(Threads, 1, std::max(1, frame_rows));
  auto work = [&](int band) {
    const int from = frame_rows * band / bands, to = frame_rows * (band + 1) / bands;
    DrawBand(from * scale, to * scale);
    if (Antialias) ReduceBand(from, to);
  };
  if (bands == 1) {
    work(0);
    return;
  }
  std::vector<std::jthread> pool;
  for (int band = 1; band < bands; ++band) pool.emplace_back(work, band);
  work(0);
}

}  // namespace tweenix
