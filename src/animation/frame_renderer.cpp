#include "animation/frame_renderer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "animation/smooth_renderer.h"
#include "animation/vector_spans.h"
#include "foundation/exceptions.h"
#include "foundation/picture_limits.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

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

namespace {

// sum / divisor to the nearest integer, halves to even, clamped to a sample.
uint8_t RoundedQuotient(int64_t sum, int64_t divisor) {
  int64_t q = sum / divisor;
  const int64_t twice_rest = 2 * (sum % divisor);
  if (twice_rest > divisor || (twice_rest == divisor && (q & 1))) ++q;
  return static_cast<uint8_t>(std::clamp<int64_t>(q, 0, 255));
}

}  // namespace

uint8_t MixSamples(int SampleA, int SampleB, int Frame, int LastFrame) {
  return RoundedQuotient(
      static_cast<int64_t>(SampleB) * (LastFrame - Frame) + static_cast<int64_t>(SampleA) * Frame,
      LastFrame);
}

TFrameSize FrameSizeOf(const TAnimDef& AnimDef) {
  TFrameSize size;
  const int n = std::clamp<int>(AnimDef.PointCount, 0, static_cast<int>(AnimDef.Points.size()));
  for (int i = 1; i <= n; ++i) {
    const TPointPair& p = AnimDef.Point(i);
    size.Width = std::max({size.Width, p.X1 + 1, p.X2 + 1});
    size.Height = std::max({size.Height, p.Y1 + 1, p.Y2 + 1});
  }
  return size;
}

TFrameRenderer::TFrameRenderer(TColor Background) : Background(Background) {}

TFrameRenderer::~TFrameRenderer() = default;

void TFrameRenderer::Release() {
  FrameBuffer_.reset();
  OwnRenderBuffer_.reset();
  A_ = B_ = nullptr;
  Pool_.reset();
  Pairs_.clear();
  SourcePairs_.clear();
  RowFrame_.clear();
  RowGaps_.clear();
  Triangles_.clear();
  RowsA_.clear();
  RowsB_.clear();
  RenderRows_.clear();
  Mix_.BySum.clear();
  Mix_.ByPair.clear();
  RenderedFrame = -1;
}

void TFrameRenderer::FillBackground(TLinearBitmap& Buffer) {
  const size_t row = static_cast<size_t>(Buffer.BytesPerLine);
  if (Buffer.Height == 0) return;
  FillRow(Buffer.ScanLine(0), Buffer.Width, Buffer.PixelFormat == pf8bit);
  for (int y = 1; y < Buffer.Height; ++y) std::memcpy(Buffer.ScanLine(y), Buffer.ScanLine(0), row);
}

void TFrameRenderer::PrepareFrames(const TAnimDef& AnimDef, const TLinearBitmap& A,
                                   const TLinearBitmap& B, bool Test) {
  Release();
  if (!A.Present || !B.Present || A.PixelFormat != B.PixelFormat ||
      (A.PixelFormat != pf8bit && A.PixelFormat != pf24bit))
    throw Exception(LoadStr(sRendererPixelFormat));
  if (!Test && AnimDef.Frames < 2) throw Exception(FmtLoadStr(sTooFewFrames, AnimDef.Frames));
  const int type = AnimDef.AnimType;
  if (type < 0 || type > 5) throw Exception(FmtLoadStr(sUnknownAnimType, type));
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
  const int tcount =
      std::clamp<int>(AnimDef.TriangleCount, 0, static_cast<int>(AnimDef.Triangles.size()));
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
  const auto [W, H] = FrameSizeOf(AnimDef);
  SameSize = W == A.Width && H == A.Height && W == B.Width && H == B.Height;
  Antialias = AnimDef.Antialias;
  Quality = AnimDef.Quality == rqSmooth ? rqSmooth : rqExact;
  // Refused before anything is allocated or written, by the same limit as pictures.
  CheckPictureSize(LoadStr(sFrameWhat), W, H);
  if (Antialias) CheckPictureSize(LoadStr(sAntialiasBufferWhat), 2 * int64_t{W}, 2 * int64_t{H});
  FrameBuffer_ = std::make_unique<TLinearBitmap>(W, H, pf24bit);
  FillBackground(*FrameBuffer_);
  if (Antialias) {
    // Grey pictures draw one byte a pixel: a third of the bytes to mix, store and reduce.
    // The buffer itself is made only where it keeps pixels from frame to frame (below).
    RenderWidth_ = 2 * W;
    RenderHeight_ = 2 * H;
    RenderFormat_ = A.PixelFormat == pf8bit ? pf8bit : pf24bit;
    // Maps 0..WA-1 onto 0..2WA-1; a one-pixel picture has only column 0.
    ScaleX = A.Width > 1 ? (2.0 * A.Width - 1) / (A.Width - 1) : 1.0;
    ScaleY = A.Height > 1 ? (2.0 * A.Height - 1) / (A.Height - 1) : 1.0;
  } else {
    RenderWidth_ = W;
    RenderHeight_ = H;
    RenderFormat_ = pf24bit;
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
  const bool from_last = type == 0 || type == 2 || type == 5;
  StartFrame = from_last ? LastFrame : 0;
  Step = from_last ? -1 : 1;
  CurrentFrame = StartFrame;
  RenderedFrame = -1;

  // Step 4: the mesh moves by the project's own pairs; each frame's vertices are made when
  // the frame is drawn, so the frame count costs no memory.
  Pairs_.assign(AnimDef.Points.begin(), AnimDef.Points.begin() + n);
  Timing_ = TFrameTiming(AnimDef, LastFrame, from_last);
  // A curve may leave an end frame unlike its picture (a shape-only morph ends in the other
  // layout with the first colours): that frame is drawn, not copied.
  if (!Timing_.Classic()) {
    if (Timing_.Shape(0) != 0 || Timing_.Weight(0) != 0) StartCopyFrame = -1;
    if (Timing_.Shape(LastFrame) != 1 || Timing_.Weight(LastFrame) != Timing_.Denominator())
      EndCopyFrame = -1;
  }

  Triangles_.assign(AnimDef.Triangles.begin(), AnimDef.Triangles.begin() + tcount);
  A_ = &A;
  B_ = &B;
  Grey_ = A.PixelFormat == pf8bit;
  RowsA_.resize(static_cast<size_t>(A.Height));
  for (int y = 0; y < A.Height; ++y) RowsA_[static_cast<size_t>(y)] = A.ScanLine(y);
  RowsB_.resize(static_cast<size_t>(B.Height));
  for (int y = 0; y < B.Height; ++y) RowsB_[static_cast<size_t>(y)] = B.ScanLine(y);
  if (Antialias && (SameSize || !Rings)) MakeRenderBuffer();
  if (!Antialias) {
    RenderRows_.resize(static_cast<size_t>(H));
    for (int y = 0; y < H; ++y) RenderRows_[static_cast<size_t>(y)] = FrameBuffer_->ScanLine(y);
  }
}

TFrameVertex TFrameRenderer::Vertex(int Frame, int Point) const {
  const double t = Timing_.Shape(Frame);
  const TPointPair& p = Pairs_[static_cast<size_t>(Point - 1)];
  TFrameVertex v;
  v.X = std::clamp((p.X1 * t + (1 - t) * p.X2) * ScaleX, 0.0, RenderWidth_ - 1.0);
  v.Y = std::clamp(NearestInt((p.Y1 * t + (1 - t) * p.Y2) * ScaleY), 0, RenderHeight_ - 1);
  v.Source = &SourcePairs_[static_cast<size_t>(Point - 1)];
  return v;
}

void TFrameRenderer::CopyPicture(const TLinearBitmap& Picture) {
  TLinearBitmap& frame = *FrameBuffer_;
  for (int y = 0; y < frame.Height; ++y) {
    const uint8_t* src = Picture.ScanLine(y);
    uint8_t* dst = frame.ScanLine(y);
    if (Picture.PixelFormat == pf24bit) {
      std::memcpy(dst, src, static_cast<size_t>(frame.Width) * 3);
    } else {
      for (int x = 0; x < frame.Width; ++x)
        std::memcpy(dst + 3 * x, (*Picture.Palette)[src[x]].data(), 3);
    }
  }
}

// One triangle being drawn: its sorted vertices and the two edges that walk down it.
struct TTriangleWalk {
  int order;  // position in the mesh; on a shared row earlier triangles draw first
  int ty, my, by;
  Quantities T, M, B;
  Quantities lng, shrt, linc, sinc, sinc2;
};

namespace {

TTriangleWalk StartWalk(int order, const TFrameVertex& va, const TFrameVertex& vb,
                        const TFrameVertex& vc) {
  const TFrameVertex* v[3] = {&va, &vb, &vc};
  if (v[1]->Y < v[0]->Y) std::swap(v[0], v[1]);
  if (v[2]->Y < v[1]->Y) {
    std::swap(v[1], v[2]);
    if (v[1]->Y < v[0]->Y) std::swap(v[0], v[1]);
  }
  auto of = [](const TFrameVertex& p) {
    return Quantities{p.X,
                      {static_cast<double>(p.Source->X1), static_cast<double>(p.Source->Y1),
                       static_cast<double>(p.Source->X2), static_cast<double>(p.Source->Y2)}};
  };
  TTriangleWalk w{};
  w.order = order;
  w.ty = v[0]->Y;
  w.my = v[1]->Y;
  w.by = v[2]->Y;
  w.T = of(*v[0]);
  w.M = of(*v[1]);
  w.B = of(*v[2]);
  if (w.by == w.ty) return w;  // flat: two spans on one row
  w.lng = w.T;
  w.linc = Increment(w.T, w.B, w.by - w.ty);
  // A short edge starting on the top row stays at M with no increments.
  w.shrt = w.my == w.ty ? w.M : w.T;
  w.sinc = w.my == w.ty ? Quantities{} : Increment(w.T, w.M, w.my - w.ty);
  if (w.by > w.my) w.sinc2 = Increment(w.M, w.B, w.by - w.my);
  return w;
}

// Moves a walk from row y to row y + 1: rows T to M inclusive follow the upper short
// edge; after row M the short edge restarts at M, advanced once, toward B.
inline void StepWalk(TTriangleWalk& w, int y) {
  AddTo(w.lng, w.linc);
  if (y < w.my) {
    AddTo(w.shrt, w.sinc);
  } else if (y == w.my) {
    w.shrt = w.M;
    AddTo(w.shrt, w.sinc2);
  } else {
    AddTo(w.shrt, w.sinc2);
  }
}

// Which columns of the last two rows some span covered, one bit a column.
class RowCover {
 public:
  // Rows [0, Rows) of which only those marked tracked are.
  RowCover(int Width, int Rows)
      : width_(Width), words_((Width + 63) / 64), bits_(2 * words_), tracked_(Rows) {}
  bool Tracked(int Y) const { return tracked_[static_cast<size_t>(Y)]; }
  void Track(int Y) { tracked_[static_cast<size_t>(Y)] = 1; }
  void Clear(int Y) { std::fill_n(Row(Y), words_, uint64_t{0}); }
  // Columns [From, To].
  void Add(int Y, int From, int To) {
    uint64_t* row = Row(Y);
    const int first = From / 64, last = To / 64;
    const uint64_t head = ~uint64_t{0} << (From % 64), tail = ~uint64_t{0} >> (63 - To % 64);
    if (first == last) {
      row[first] |= head & tail;
      return;
    }
    row[first] |= head;
    for (int k = first + 1; k < last; ++k) row[k] = ~uint64_t{0};
    row[last] |= tail;
  }
  // Calls Gap(from, to) for each run of uncovered columns of row Y, in order; returns
  // whether there was any.
  template <typename Gap>
  bool Gaps(int Y, Gap gap) const {
    const uint64_t* row = Row(Y);
    bool any = false;
    int x = 0;
    while (x < width_) {
      // The next uncovered column from x.
      int k = x / 64;
      uint64_t free = ~row[k] & (~uint64_t{0} << (x % 64));
      while (free == 0 && ++k < words_) free = ~row[k];
      if (free == 0) break;
      const int from = 64 * k + std::countr_zero(free);
      if (from >= width_) break;
      // The next covered column after it.
      uint64_t used = row[k] & (~uint64_t{0} << (from % 64));
      while (used == 0 && ++k < words_) used = row[k];
      const int to = std::min(width_, used == 0 ? width_ : 64 * k + std::countr_zero(used));
      gap(from, to - 1);
      any = true;
      x = to;
    }
    return any;
  }

 private:
  uint64_t* Row(int Y) { return bits_.data() + (Y & 1) * words_; }
  const uint64_t* Row(int Y) const { return bits_.data() + (Y & 1) * words_; }
  int width_, words_;
  std::vector<uint64_t> bits_;
  std::vector<uint8_t> tracked_;
};

// Queues the span from column Xa (at source coordinates Sa) to Xb (at Sb) of a render row,
// either way round.
inline void AddSpan(TVectorSpans& Spans, uint8_t* Row, ptrdiff_t PixelSize, int Xa, int Xb,
                    const double* Sa, const double* Sb) {
  if (Xb < Xa) {
    std::swap(Xa, Xb);
    std::swap(Sa, Sb);
  }
  // The same subtractions and divisions as the plain drawing, four at a time.
  Spans.AddBetween(Row + PixelSize * Xa, Xb - Xa + 1, Sa, Sb);
}

// Draws rows [RowFrom, RowTo) row by row across all triangles, each row's spans in mesh
// order: the same pixels as drawing one triangle after another, but the pictures and the
// buffer are read and written in row order, which the memory system streams.
template <bool Grey, bool Pairs>
class TriangleDrawer {
 public:
  // Narrow: a grey render buffer, one byte a pixel.
  TriangleDrawer(const std::vector<const uint8_t*>& rowsA, const std::vector<const uint8_t*>& rowsB,
                 const std::vector<uint8_t*>& render, const TMixTables& mix, TVectorSpans* vector,
                 bool narrow)
      : rowsA_(rowsA), rowsB_(rowsB), render_(render), vector_(vector), px_(narrow ? 1 : 3) {
    sampler_.narrow = narrow;
    sampler_.rows_a = rowsA.data();
    sampler_.rows_b = rowsB.data();
    sampler_.wa = mix.WeightA.data();
    sampler_.wb = mix.WeightB.data();
    sampler_.by_sum = mix.BySum.data();
    sampler_.by_pair = mix.ByPair.data();
#if defined(__SSE2__)
    sampler_.weights = _mm_set1_epi32(static_cast<int>(
        (static_cast<uint32_t>(mix.WeightB[1]) << 16) | static_cast<uint32_t>(mix.WeightA[1])));
#endif
  }

  // Walks sorted by starting row, then mesh order. RowStart(y) runs before row y is drawn,
  // RowDone(y) once it is in the buffer, for rows in order; rows after the last triangle
  // are not visited: returns the first of them (rowTo if none).
  // Source lines are fetched ahead on every fetchEvery-th row, fetchRows source rows.
  template <typename RowStart, typename RowDone>
  int Draw(const std::vector<TTriangleWalk>& walks, int rowFrom, int rowTo, int fetchEvery,
           int fetchRows, RowStart rowStart, RowDone rowDone) {
    // The band's own copies of its walks, stepped in place; the rows' lists hold their
    // positions, so that keeping them in mesh order moves small numbers, not walks.
    std::vector<TTriangleWalk> own;
    own.reserve(walks.size());
    std::vector<uint32_t> active, arriving, merged;
    auto by_order = [&own](uint32_t a, uint32_t b) { return own[a].order < own[b].order; };
    size_t next = 0;
    // Walks that began above the band: stepped to its first row by the same additions.
    while (next < walks.size() && walks[next].ty < rowFrom) {
      const TTriangleWalk& first = walks[next++];
      if (first.by < rowFrom || first.by == first.ty) continue;
      TTriangleWalk& w = own.emplace_back(first);
      for (int y = w.ty; y < rowFrom; ++y) StepWalk(w, y);
      active.push_back(static_cast<uint32_t>(own.size() - 1));
    }
    std::sort(active.begin(), active.end(), by_order);
    int y = rowFrom, done = rowFrom;  // rows [rowFrom, done) are reported drawn
    for (; y < rowTo; ++y) {
      arriving.clear();
      while (next < walks.size() && walks[next].ty == y) {
        own.push_back(walks[next++]);
        arriving.push_back(static_cast<uint32_t>(own.size() - 1));
      }
      if (!arriving.empty()) {
        merged.clear();
        std::merge(active.begin(), active.end(), arriving.begin(), arriving.end(),
                   std::back_inserter(merged), by_order);
        active.swap(merged);
      }
      if (active.empty() && next >= walks.size()) break;
      rowStart(y);
      for (const uint32_t k : active) {
        TTriangleWalk& w = own[k];
        if (w.by == w.ty) {
          Span(y, NearestInt(w.T.x), NearestInt(w.M.x), w.T.s, w.M.s);
          Span(y, NearestInt(w.M.x), NearestInt(w.B.x), w.M.s, w.B.s);
          continue;
        }
        Span(y, NearestInt(w.lng.x), NearestInt(w.shrt.x), w.lng.s, w.shrt.s);
        StepWalk(w, y);
      }
      // Vector spans are drawn two rows at a time (fewer batches to start and finish;
      // more at once left the prefetches too little lead), their source lines fetched
      // as each row is queued.
      if (vector_) {
        if ((y - rowFrom) % fetchEvery == 0) vector_->Fetch(fetchRows);
        if ((y - rowFrom) % 2 == 1 || y + 1 == rowTo) vector_->Flush();
      }
      if (!vector_ || vector_->Empty())
        for (; done <= y; ++done) rowDone(done);
      std::erase_if(active, [&own, y](uint32_t k) { return own[k].by <= y; });
    }
    if (vector_) vector_->Flush();
    for (; done < y; ++done) rowDone(done);
    return y;
  }

  // Vector spans are also marked here, to find the columns no span covers.
  void Track(RowCover* Cover) { cover_ = Cover; }

 private:
  // What one span needs, in locals: stores through the output's byte pointer could alias
  // any member, which would make the compiler reload them for every pixel.
  struct Sampler {
    const uint8_t* const* rows_a;
    const uint8_t* const* rows_b;
    const int32_t* wa;
    const int32_t* wb;
    const uint8_t* by_sum;
    const uint8_t* by_pair;
    bool narrow;  // grey into one byte
#if defined(__SSE2__)
    __m128i weights;  // 16-bit pairs (f, L - f)
#endif

    // Samples A at (ax, ay) and B at (bx, by) and writes their mix.
    void Mix(uint8_t* out, int ax, int ay, int bx, int by) const {
      const uint8_t* pa = rows_a[ay];
      const uint8_t* pb = rows_b[by];
      if constexpr (Pairs) {
        if constexpr (Grey) {
          out[0] = by_pair[pa[ax] << 8 | pb[bx]];
          if (!narrow) out[1] = out[2] = out[0];
        } else {
          pa += 3 * static_cast<ptrdiff_t>(ax);
          pb += 3 * static_cast<ptrdiff_t>(bx);
          out[0] = by_pair[pa[0] << 8 | pb[0]];
          out[1] = by_pair[pa[1] << 8 | pb[1]];
          out[2] = by_pair[pa[2] << 8 | pb[2]];
        }
      } else if constexpr (Grey) {
        out[0] = by_sum[wa[pa[ax]] + wb[pb[bx]]];
        if (!narrow) out[1] = out[2] = out[0];
      } else {
        pa += 3 * static_cast<ptrdiff_t>(ax);
        pb += 3 * static_cast<ptrdiff_t>(bx);
#if defined(__SSE2__)
        // A pixel read as a 32-bit word (pictures keep a spare byte after the last
        // pixel); a f + b (L - f) for the three channels at once.
        uint32_t a32, b32;
        std::memcpy(&a32, pa, 4);
        std::memcpy(&b32, pb, 4);
        const __m128i ab =
            _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a32)),
                                                _mm_cvtsi32_si128(static_cast<int>(b32))),
                              _mm_setzero_si128());
        const __m128i sums = _mm_madd_epi16(ab, weights);
        out[0] = by_sum[_mm_cvtsi128_si32(sums)];
        out[1] = by_sum[_mm_cvtsi128_si32(_mm_shuffle_epi32(sums, 0x55))];
        out[2] = by_sum[_mm_cvtsi128_si32(_mm_shuffle_epi32(sums, 0xAA))];
#else
        out[0] = by_sum[wa[pa[0]] + wb[pb[0]]];
        out[1] = by_sum[wa[pa[1]] + wb[pb[1]]];
        out[2] = by_sum[wa[pa[2]] + wb[pb[2]]];
#endif
      }
    }
  };

  void Span(int y, int xa, int xb, const double* sa, const double* sb) {
    if (xb < xa) {
      std::swap(xa, xb);
      std::swap(sa, sb);
    }
    if (vector_) {
      if (cover_ && cover_->Tracked(y)) cover_->Add(y, xa, xb);
      AddSpan(*vector_, render_[static_cast<size_t>(y)], px_, xa, xb, sa, sb);
      return;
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
    uint8_t* out = render_[static_cast<size_t>(y)] + px_ * static_cast<ptrdiff_t>(xa);
    const Sampler sampler = sampler_;
    const ptrdiff_t px = px_;
#if defined(__SSE2__)
    // The same double additions, two coordinates per instruction; the conversion rounds
    // halves to even, as the processor does by default.
    __m128d sa_v = _mm_set_pd(s1, s0), sb_v = _mm_set_pd(s3, s2);
    const __m128d ia_v = _mm_set_pd(i1, i0), ib_v = _mm_set_pd(i3, i2);
    for (int x = xa; x <= xb; ++x, out += px) {
      const __m128i ra = _mm_cvtpd_epi32(sa_v);
      const __m128i rb = _mm_cvtpd_epi32(sb_v);
      sampler.Mix(out, _mm_cvtsi128_si32(ra), _mm_cvtsi128_si32(_mm_shuffle_epi32(ra, 1)),
                  _mm_cvtsi128_si32(rb), _mm_cvtsi128_si32(_mm_shuffle_epi32(rb, 1)));
      sa_v = _mm_add_pd(sa_v, ia_v);
      sb_v = _mm_add_pd(sb_v, ib_v);
    }
#else
    for (int x = xa; x <= xb; ++x, out += px) {
      sampler.Mix(out, NearestInt(s0), NearestInt(s1), NearestInt(s2), NearestInt(s3));
      s0 += i0;
      s1 += i1;
      s2 += i2;
      s3 += i3;
    }
#endif
  }

  const std::vector<const uint8_t*>& rowsA_;
  const std::vector<const uint8_t*>& rowsB_;
  const std::vector<uint8_t*>& render_;
  TVectorSpans* vector_;
  ptrdiff_t px_;  // bytes a render pixel
  Sampler sampler_;
  RowCover* cover_ = nullptr;
};

}  // namespace

void TFrameRenderer::DrawBand(const std::vector<TTriangleWalk>& Walks, int RowFrom, int RowTo,
                              bool Ring) {
  const bool pairs = !Mix_.ByPair.empty();
  const bool narrow = RenderFormat_ == pf8bit;
  std::optional<TVectorSpans> vector;
  if (VectorFrame_) {
    vector.emplace(*A_, *B_, Timing_.Weight(CurrentFrame), Timing_.Denominator());
    vector->Width = std::min(vector->Width, VectorWidth);
    vector->Narrow = narrow;
  }
  TVectorSpans* spans = vector ? &*vector : nullptr;
  // A ring of two render rows: each pair is drawn there and reduced into its frame row at
  // once, in the first-level cache. A render buffer cleared for every frame is then never
  // written at all. One that keeps what no triangle covers (a frame of the pictures' size)
  // is written only where a row has such columns: they are taken from it (or from the
  // drawing of the frame that last covered the whole row), and the row is kept whole; a
  // row covered whole is just the drawing of this frame, which is noted instead. Rows that
  // had such columns when last looked at are drawn straight into the buffer, as they likely
  // will again; every sixteenth frame they are drawn through the ring to look again.
  const ptrdiff_t px = narrow ? 1 : 3;
  const size_t ring_row = static_cast<size_t>(px * RenderWidth_);
  const bool keep = Ring && SameSize;
  std::unique_ptr<uint8_t[]> ring, blank, redrawn;
  std::vector<uint8_t*> ring_rows;
  std::optional<RowCover> cover;
  TRowRedraw redraw;
  if (keep) cover.emplace(RenderWidth_, RowTo);
  if (Ring) {
    ring = std::make_unique_for_overwrite<uint8_t[]>(2 * ring_row);
    ring_rows.resize(static_cast<size_t>(RowTo));
    for (int y = RowFrom; y < RowTo; ++y) {
      const size_t r = static_cast<size_t>(y);
      const bool direct = keep && RowGaps_[r] && RowFrame_[r] < 0 &&
                          (static_cast<unsigned>(y) / 2 + LookAgain_) % 16 != 0;
      ring_rows[r] = direct ? RenderRows_[r] : ring.get() + (y & 1) * ring_row;
      if (keep && !direct) cover->Track(y);
    }
  }
  if (Ring && !keep) {
    blank = std::make_unique_for_overwrite<uint8_t[]>(ring_row);
    FillRow(blank.get(), RenderWidth_, narrow);
  }
  const std::vector<uint8_t*>& rows = Ring ? ring_rows : RenderRows_;
  auto rowStart = [&](int y) {
    if (blank) std::memcpy(rows[static_cast<size_t>(y)], blank.get(), ring_row);
    if (cover) cover->Clear(y);
  };
  // Render row y as the buffer keeps it, from the ring.
  auto keepRow = [&](int y) {
    uint8_t* row = rows[static_cast<size_t>(y)];
    int& drawn_by = RowFrame_[static_cast<size_t>(y)];
    const uint8_t* before = RenderRows_[static_cast<size_t>(y)];
    if (row == before) return;  // drawn into the buffer
    const bool gaps = cover->Gaps(y, [&](int from, int to) {
      if (drawn_by >= 0 && before != redrawn.get()) {
        if (!redrawn) redrawn = std::make_unique_for_overwrite<uint8_t[]>(ring_row);
        redraw.Start(*this, drawn_by);
        DrawRowOf(redraw, y, redrawn.get());
        before = redrawn.get();
      }
      std::memcpy(row + px * from, before + px * from, static_cast<size_t>(px * (to - from + 1)));
    });
    if (gaps) std::memcpy(RenderRows_[static_cast<size_t>(y)], row, ring_row);
    drawn_by = gaps ? -1 : CurrentFrame;
    RowGaps_[static_cast<size_t>(y)] = gaps;
  };
  int reduced = RowFrom / 2;
  auto reduce = [&](int to) {
    for (; reduced < to; ++reduced) {
      if (keep) {
        keepRow(2 * reduced);
        keepRow(2 * reduced + 1);
      }
      ReduceRow(rows[static_cast<size_t>(2 * reduced)], rows[static_cast<size_t>(2 * reduced + 1)],
                reduced);
    }
  };
  // With antialias each pair of render rows is reduced as soon as it is drawn, while it
  // is still in the cache.
  auto rowDone = [&](int y) {
    if (Antialias && y % 2 == 1) reduce(y / 2 + 1);
  };
  // Antialias draws two rows per source row: one fetch for both, and each fetch for two
  // source rows (fetching a row at a time cost more in the work per span than in lines).
  constexpr int kFetchRows = 2;
  const int fetch_every = Antialias ? 2 * kFetchRows : kFetchRows;
  auto draw = [&](auto drawer) {
    if (cover) drawer.Track(&*cover);
    return drawer.Draw(Walks, RowFrom, RowTo, fetch_every, kFetchRows, rowStart, rowDone);
  };
  int drawn;
  if (Grey_ && pairs)
    drawn = draw(TriangleDrawer<true, true>(RowsA_, RowsB_, rows, Mix_, spans, narrow));
  else if (Grey_)
    drawn = draw(TriangleDrawer<true, false>(RowsA_, RowsB_, rows, Mix_, spans, narrow));
  else if (pairs)
    drawn = draw(TriangleDrawer<false, true>(RowsA_, RowsB_, rows, Mix_, spans, narrow));
  else
    drawn = draw(TriangleDrawer<false, false>(RowsA_, RowsB_, rows, Mix_, spans, narrow));
  if (!Antialias) return;
  // Rows below the last triangle: background, or what the buffer keeps.
  for (int y = drawn; Ring && y < RowTo; ++y) {
    rowStart(y);
    rowDone(y);
  }
  reduce(RowTo / 2);
}

std::vector<TTriangleWalk> TFrameRenderer::MeshWalks(int Frame) const {
  std::vector<TFrameVertex> vertices(Pairs_.size());
  for (size_t i = 0; i < Pairs_.size(); ++i) vertices[i] = Vertex(Frame, static_cast<int>(i) + 1);
  std::vector<TTriangleWalk> walks;
  walks.reserve(Triangles_.size());
  for (size_t k = 0; k < Triangles_.size(); ++k) {
    const TTriangle& t = Triangles_[k];
    walks.push_back(StartWalk(static_cast<int>(k), vertices[static_cast<size_t>(t.A - 1)],
                              vertices[static_cast<size_t>(t.B - 1)],
                              vertices[static_cast<size_t>(t.C - 1)]));
  }
  return walks;
}

void TFrameRenderer::TRowRedraw::Start(const TFrameRenderer& R, int NewFrame) {
  if (NewFrame == Frame) return;
  Frame = NewFrame;
  Walks = R.MeshWalks(Frame);
  Spans.emplace(*R.A_, *R.B_, R.Timing_.Weight(Frame), R.Timing_.Denominator());
  Spans->Width = std::min(Spans->Width, R.VectorWidth);
  Spans->Narrow = R.RenderFormat_ == pf8bit;
}

void TFrameRenderer::DrawRowOf(TRowRedraw& Redraw, int Row, uint8_t* Out) const {
  // The spans of this row as the bands draw them: in mesh order, each walk stepped down to
  // the row by the same additions.
  TVectorSpans& spans = *Redraw.Spans;
  const ptrdiff_t px = spans.Narrow ? 1 : 3;
  for (const TTriangleWalk& start : Redraw.Walks) {
    if (Row < start.ty || Row > start.by) continue;
    if (start.by == start.ty) {
      AddSpan(spans, Out, px, NearestInt(start.T.x), NearestInt(start.M.x), start.T.s, start.M.s);
      AddSpan(spans, Out, px, NearestInt(start.M.x), NearestInt(start.B.x), start.M.s, start.B.s);
      continue;
    }
    TTriangleWalk w = start;
    for (int y = w.ty; y < Row; ++y) StepWalk(w, y);
    AddSpan(spans, Out, px, NearestInt(w.lng.x), NearestInt(w.shrt.x), w.lng.s, w.shrt.s);
  }
  spans.Flush();
}

void TFrameRenderer::SyncRenderBuffer() {
  TRowRedraw redraw;
  for (int y = 0; y < RenderHeight_; ++y) {
    int& drawn_by = RowFrame_[static_cast<size_t>(y)];
    if (drawn_by < 0) continue;
    redraw.Start(*this, drawn_by);
    DrawRowOf(redraw, y, RenderRows_[static_cast<size_t>(y)]);
    drawn_by = -1;
  }
}

void TFrameRenderer::FillRow(uint8_t* Row, int Pixels, bool Narrow) const {
  const uint8_t bgr[3] = {static_cast<uint8_t>(Background >> 16),
                          static_cast<uint8_t>(Background >> 8), static_cast<uint8_t>(Background)};
  // A grey render buffer keeps the first byte, the one the grey reduction reads.
  if (Narrow) {
    std::memset(Row, bgr[0], static_cast<size_t>(Pixels));
    return;
  }
  for (int x = 0; x < Pixels; ++x, Row += 3) std::memcpy(Row, bgr, 3);
}

void ReduceAntialiasRow(const uint8_t* R0, const uint8_t* R1, uint8_t* Out, int Width,
                        bool NarrowRender, bool Grey, int VectorBits) {
  const bool vector = VectorBits >= 256 && VectorSpansAvailable();
  if (NarrowRender) {
    // Grey drawn one byte a pixel.
    const int done = vector ? ReduceRowVectorNarrow(R0, R1, Out, Width) : 0;
    for (int x = done; x < Width; ++x)
      Out[3 * x] = Out[3 * x + 1] = Out[3 * x + 2] =
          static_cast<uint8_t>((R0[2 * x] + R0[2 * x + 1] + R1[2 * x] + R1[2 * x + 1] + 2) / 4);
    return;
  }
  const int done = vector ? ReduceRowVector(R0, R1, Out, Width, Grey, VectorBits) : 0;
  R0 += 6 * done;
  R1 += 6 * done;
  Out += 3 * done;
  for (int x = done; x < Width; ++x, R0 += 6, R1 += 6, Out += 3) {
    if (Grey) {
      Out[0] = Out[1] = Out[2] = static_cast<uint8_t>((R0[0] + R0[3] + R1[0] + R1[3] + 2) / 4);
    } else {
      for (int c = 0; c < 3; ++c)
        Out[c] = static_cast<uint8_t>((R0[c] + R0[3 + c] + R1[c] + R1[3 + c] + 2) / 4);
    }
  }
}

void ReduceAntialias(const TLinearBitmap& Render, TLinearBitmap& Frame, bool Grey, int RowFrom,
                     int RowTo, int VectorBits) {
  for (int y = RowFrom; y < RowTo; ++y)
    ReduceAntialiasRow(Render.ScanLine(2 * y), Render.ScanLine(2 * y + 1), Frame.ScanLine(y),
                       Frame.Width, Render.PixelFormat == pf8bit, Grey, VectorBits);
}

void TFrameRenderer::ReduceRow(const uint8_t* R0, const uint8_t* R1, int Y) {
  ReduceAntialiasRow(R0, R1, FrameBuffer_->ScanLine(Y), FrameBuffer_->Width,
                     RenderFormat_ == pf8bit, Grey_, Vector ? VectorWidth : 0);
}

void TFrameRenderer::PrepareMix() {
  // The vector spans mix by arithmetic: tables would only cost time (up to 64K divisions).
  if (VectorFrame_) {
    Mix_.BySum.clear();
    Mix_.ByPair.clear();
    return;
  }
  // The mix of samples a and b depends only on the integer sum b (L - f) + a f. While
  // that sum table is no larger than one of all 256 x 256 sample pairs it is the cheaper
  // one, and its weights stay small enough for 16-bit lanes.
  constexpr int kLongestSumTable = 257;
  // A's share of the frame's colours, in steps of the run's denominator.
  const int weight = Timing_.Weight(CurrentFrame), steps = Timing_.Denominator();
  if (steps <= kLongestSumTable) {
    Mix_.ByPair.clear();
    for (int v = 0; v < 256; ++v) {
      Mix_.WeightA[static_cast<size_t>(v)] = v * weight;
      Mix_.WeightB[static_cast<size_t>(v)] = v * (steps - weight);
    }
    Mix_.BySum.resize(static_cast<size_t>(255) * steps + 1);
    for (int sum = 0; sum <= 255 * steps; ++sum)
      Mix_.BySum[static_cast<size_t>(sum)] = RoundedQuotient(sum, steps);
    return;
  }
  Mix_.BySum.clear();
  Mix_.ByPair.resize(256 * 256);
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      Mix_.ByPair[static_cast<size_t>(a * 256 + b)] = MixSamples(a, b, weight, steps);
}

void TFrameRenderer::RenderSmooth() {
  const double t = Timing_.Shape(CurrentFrame);
  TSmoothFrame job;
  job.A = A_;
  job.B = B_;
  job.Pairs = Pairs_;
  job.SourcePairs = SourcePairs_;
  job.Triangles = Triangles_;
  job.T = t;
  job.Frame = Timing_.Weight(CurrentFrame);
  job.LastFrame = Timing_.Denominator();
  job.Background = Background;
  job.Threads = Threads;
  if (Threads > 1 && !Pool_) Pool_ = std::make_unique<TWorkerPool>();
  job.Pool = Pool_.get();
  RenderSmoothFrame(job, *FrameBuffer_);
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
  if (Quality == rqSmooth) {
    RenderSmooth();
    return;
  }
  if (Antialias) {
    RenderAntialiased();
    return;
  }
  if (!SameSize) FillBackground(*FrameBuffer_);
  DrawFrame(false);
}

bool TFrameRenderer::UsesVectorSpans() const {
  return Vector && VectorSpansAvailable() &&
         VectorSpansFit(A_->Width, A_->Height, B_->Width, B_->Height, Grey_, Timing_.Denominator());
}

void TFrameRenderer::RenderAntialiased() {
  // A buffer cleared for every frame keeps nothing from one to the next: rings alone do.
  // One that keeps the render pixels no triangle covers (a frame of the pictures' size) is
  // kept beside the rings (see DrawBand), which needs the vector spans (to draw a row of an
  // earlier frame again); a grey buffer, one byte a pixel, costs too little to write to
  // gain by it and is drawn whole.
  const bool ring = Rings && (!SameSize || (UsesVectorSpans() && RenderFormat_ == pf24bit));
  ++LookAgain_;
  if (!ring && !OwnRenderBuffer_) MakeRenderBuffer();
  if (!ring && SameSize) SyncRenderBuffer();
  if (!ring && !SameSize) FillBackground(*OwnRenderBuffer_);
  DrawFrame(ring);
}

void TFrameRenderer::MakeRenderBuffer() {
  OwnRenderBuffer_ = std::make_unique<TLinearBitmap>(RenderWidth_, RenderHeight_, RenderFormat_);
  FillBackground(*OwnRenderBuffer_);
  RenderRows_.resize(static_cast<size_t>(RenderHeight_));
  for (int y = 0; y < RenderHeight_; ++y)
    RenderRows_[static_cast<size_t>(y)] = OwnRenderBuffer_->ScanLine(y);
  RowFrame_.assign(static_cast<size_t>(RenderHeight_), -1);
  RowGaps_.assign(static_cast<size_t>(RenderHeight_), 1);
}

void TFrameRenderer::DrawFrame(bool Ring) {
  VectorFrame_ = UsesVectorSpans();
  PrepareMix();
  // The triangles' walks, by starting row and then mesh order, shared by all bands (the
  // order is found on positions: a walk is a few hundred bytes to move).
  const std::vector<TTriangleWalk> started = MeshWalks(CurrentFrame);
  std::vector<uint32_t> by_row(started.size());
  for (size_t k = 0; k < by_row.size(); ++k) by_row[k] = static_cast<uint32_t>(k);
  std::sort(by_row.begin(), by_row.end(), [&started](uint32_t a, uint32_t b) {
    return started[a].ty != started[b].ty ? started[a].ty < started[b].ty : a < b;
  });
  std::vector<TTriangleWalk> walks;
  walks.reserve(started.size());
  for (const uint32_t k : by_row) walks.push_back(started[k]);

  const int frame_rows = FrameBuffer_->Height;
  const int scale = Antialias ? 2 : 1;
  const int workers = std::clamp(Threads, 1, std::max(1, frame_rows));
  // More bands than threads, each taken by the next free thread: a thread that the rest
  // of the machine slows down draws fewer of them.
  const int bands = workers == 1 ? 1 : std::min(frame_rows, 4 * workers);
  std::atomic<int> next{0};
  auto work = [&] {
    for (int band = next++; band < bands; band = next++) {
      const int from = frame_rows * band / bands, to = frame_rows * (band + 1) / bands;
      DrawBand(walks, from * scale, to * scale, Ring);
    }
  };
  if (workers == 1) {
    work();
    return;
  }
  if (!Pool_) Pool_ = std::make_unique<TWorkerPool>();
  Pool_->Run(workers, work);
}

}  // namespace tweenix
