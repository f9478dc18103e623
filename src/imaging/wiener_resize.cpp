/*
 * Enlarges pictures by repeated doubling, predicting new samples from weights fitted to the
 * surroundings. WienerDouble spreads a map over a grid of twice the size and fills the gaps in
 * stages, each relying on the samples of the one before: first the points between four originals,
 * then those between two, last the edges. WienerResize doubles until the map is at least as large
 * as wanted and brings it to the exact size by interpolation. Colour pictures get this treatment
 * for their first plane alone.
 */
#include "imaging/wiener_resize.h"

#include <algorithm>
#include <array>
#include <vector>

#include "foundation/float_map.h"
#include "foundation/linear_bitmap.h"
#include "foundation/matrix_math.h"
#include "foundation/progress.h"
#include "foundation/texts.h"
#include "imaging/color_space.h"
#include "imaging/resize.h"

namespace tweenix {

namespace {

// The doubled grid; reads outside it take the nearest sample of the original map.
class Grid {
 public:
  Grid(int w, int h) : w_(2 * w), h_(2 * h), q_(static_cast<size_t>(w_) * h_) {}
  double& At(int u, int v) { return q_[static_cast<size_t>(v) * w_ + u]; }
  // Originals sit at even positions, so the last one is at w_ - 2 and h_ - 2. Clamping there keeps
  // reads off the final column and row, which are filled at the very end.
  double Q(int u, int v) const {
    u = std::clamp(u, 0, w_ - 2);
    v = std::clamp(v, 0, h_ - 2);
    return q_[static_cast<size_t>(v) * w_ + u];
  }
  int Width() const { return w_; }
  int Height() const { return h_; }
  std::vector<double>& Data() { return q_; }

 private:
  int w_, h_;
  std::vector<double> q_;
};

// The sum of squared distances from the mean, not divided by the count: 0, 0, 10, 10 gives 200 -
// 400 / 4 = 100.
double TotalVariance(const std::array<double, 4>& e) {
  double sum = 0, squares = 0;
  for (double v : e) sum += v, squares += v * v;
  return squares - sum * sum / 4;
}

// Least-squares weights for the four neighbours, trained on Rows rows of (target, inputs).
class Trainer {
 public:
  Trainer(int rows, double lambda) : c_(rows, 4), y_(rows), a_(4), lambda_(lambda) {}
  // Rows count from 0 here and from 1 in the matrix. All rows have to be written again before each
  // Predict, since the trainer is reused from point to point.
  void Row(int r, double target, const std::array<double, 4>& inputs) {
    y_.Put(r + 1, target);
    for (int k = 0; k < 4; ++k) c_.Put(r + 1, k + 1, inputs[k]);
  }
  double Predict(const std::array<double, 4>& e) {
    LeastSquares(c_, y_, a_, lambda_);
    std::array<double, 4> a;
    double sum = 0;
    // Weights are cut to 0..1 and then scaled to sum 1, so the prediction stays between the
    // smallest and largest neighbour. Weights 0.6, 0.6, -0.1 and 0.3 become 0.6, 0.6, 0 and 0.3
    // and, divided by 1.5, end as 0.4, 0.4, 0 and 0.2.
    for (int k = 0; k < 4; ++k) sum += a[k] = std::clamp(a_.Get(k + 1), 0.0, 1.0);
    if (sum != 0)
      for (double& v : a) v /= sum;
    return a[0] * e[0] + a[1] * e[1] + a[2] * e[2] + a[3] * e[3];
  }

 private:
  TMatrix c_;
  TVector y_, a_;
  double lambda_;
};

}  // namespace

void WienerDouble(TFloatMap& Map, int M, TFloatMap* Dest) {
  const int W = Map.Width, H = Map.Height;
  TFloatMap& out = Dest ? *Dest : Map;
  if (W < 1 || H < 1) {
    out.SetSize(0, 0);
    return;
  }
  double mn, mx;
  Map.MinMax(mn, mx);
  const double range2 = (mx - mn) * (mx - mn);
  // The limits grow with the square of the value range, so scaling the picture does not change
  // which points are trained. For a range of 255, T is about 13: neighbours 100, 100, 104, 104
  // total 16 and are trained, while 100, 100, 103, 103 total 9 and are averaged.
  const double T = range2 / 5000;
  const double lambda = range2 * 1e-7;
  Grid g(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) g.At(2 * x, 2 * y) = *Map.Element(x, y);

  // A flat map has range 0; every sample equals the first, and there is nothing to fit.
  if (lambda == 0) {
    std::fill(g.Data().begin(), g.Data().end(), *Map.Element(0, 0));
  } else {
    const int half = M / 2;
    {
      Trainer trainer(M * M, lambda);
      for (int i = 1; i < H; ++i) {
        for (int j = 1; j < W; ++j) {
          const std::array<double, 4> e = {g.Q(2 * j - 2, 2 * i - 2), g.Q(2 * j, 2 * i - 2),
                                           g.Q(2 * j - 2, 2 * i), g.Q(2 * j, 2 * i)};
          double t;
          // Training is limited to points whose whole window, with the inputs two steps further
          // out, lies on originals. With M = 4 that means j from 3 to W - 3; nearer the border the
          // plain mean is used.
          if (i > half && i < H - half && j > half && j < W - half && TotalVariance(e) > T) {
            for (int k = 0; k < M; ++k)
              for (int l = 0; l < M; ++l) {
                // With an even M these positions are even, so the targets are originals: M = 4 and
                // j = 5 give u = 6, 8, 10, 12, centred on the new point at 9. The weights are
                // learnt at distance 2 and then used at distance 1.
                const int u = 2 * (j + l) - M, v = 2 * (i + k) - M;
                trainer.Row(k * M + l, g.Q(u, v),
                            {g.Q(u - 2, v - 2), g.Q(u + 2, v - 2), g.Q(u - 2, v + 2),
                             g.Q(u + 2, v + 2)});
              }
            t = trainer.Predict(e);
          } else {
            t = (e[0] + e[1] + e[2] + e[3]) / 4;
          }
          g.At(2 * j - 1, 2 * i - 1) = t;
        }
        ShowProgress(i * 34 / H);
      }
    }
    // Vertical (even column, odd row) and horizontal (odd column, even row) samples.
    for (int pass = 0; pass < 2; ++pass) {
      const bool vertical = pass == 0;
      // One side of the window is a sample shorter because the new point lies on a line of
      // originals in that direction, and an odd count centres the window on it.
      const int kRows = vertical ? M : M - 1, lCols = vertical ? M - 1 : M;
      Trainer trainer(kRows * lCols, lambda);
      for (int i = vertical ? 1 : 2; i < H; ++i) {
        for (int j = vertical ? 2 : 1; j < W; ++j) {
          const int tu = vertical ? 2 * j - 2 : 2 * j - 1;
          const int tv = vertical ? 2 * i - 1 : 2 * i - 2;
          // Two of these neighbours are originals and two are points from the diagonal stage,
          // which therefore has to be complete. The two passes here do not read each other's
          // results.
          const std::array<double, 4> e = {g.Q(tu, tv - 1), g.Q(tu - 1, tv), g.Q(tu + 1, tv),
                                           g.Q(tu, tv + 1)};
          double t;
          if (TotalVariance(e) > T) {
            for (int k = 0; k < kRows; ++k)
              for (int l = 0; l < lCols; ++l) {
                const int u = 2 * (j + l) - M, v = 2 * (i + k) - M;
                trainer.Row(k * lCols + l, g.Q(u, v),
                            {g.Q(u, v - 2), g.Q(u - 2, v), g.Q(u + 2, v), g.Q(u, v + 2)});
              }
            t = trainer.Predict(e);
          } else {
            // In quiet areas the two originals are averaged: those above and below for a vertical
            // sample, those left and right for a horizontal one.
            t = vertical ? (e[0] + e[3]) / 2 : (e[1] + e[2]) / 2;
          }
          g.At(tu, tv) = t;
        }
        ShowProgress((vertical ? 34 : 67) + i * 33 / H);
      }
    }
    const int w2 = 2 * W, h2 = 2 * H;
    // The passes above skip the outermost lines of originals, where a neighbour is missing on one
    // side, so the gaps there are averaged along the edge.
    for (int y = 0; y + 1 < H; ++y) {
      g.At(0, 2 * y + 1) = (g.At(0, 2 * y + 2) + g.At(0, 2 * y)) / 2;
      g.At(w2 - 2, 2 * y + 1) = (g.At(w2 - 2, 2 * y + 2) + g.At(w2 - 2, 2 * y)) / 2;
    }
    // Nothing lies beyond the last original column, so it is repeated. This needs the edge
    // averages from the loop before.
    for (int v = 0; v < h2; ++v) g.At(w2 - 1, v) = g.At(w2 - 2, v);
    for (int x = 0; x + 1 < W; ++x) {
      g.At(2 * x + 1, 0) = (g.At(2 * x + 2, 0) + g.At(2 * x, 0)) / 2;
      g.At(2 * x + 1, h2 - 2) = (g.At(2 * x + 2, h2 - 2) + g.At(2 * x, h2 - 2)) / 2;
    }
    // Comes last because it copies the whole row above, including its final column and the
    // averages just made.
    for (int u = 0; u < w2; ++u) g.At(u, h2 - 1) = g.At(u, h2 - 2);
  }
  // Map may be the destination itself; resizing it is possible now because all its samples are
  // already in the grid.
  out.SetSize(g.Width(), g.Height());
  std::copy(g.Data().begin(), g.Data().end(), out.Data);
}

void WienerResize(TLinearBitmap& Image, int NewWidth, int NewHeight, TLinearBitmap* Dest, int M) {
  if (Dest == &Image) Dest = nullptr;
  TLinearBitmap result;
  if (Image.PixelFormat == pf24bit) {
    TPlanes planes;
    SplitPlanes(Image, planes, YCbCrMatrix);
    // The call below accepts just 8-bit grey pictures, so the planes need the grey palette.
    for (auto& plane : planes) *plane->Palette = GrayPal;
    // This call checks the new size, so a bad one throws before the other planes are resized.
    WienerResize(*planes[0], NewWidth, NewHeight, nullptr, M);
    InterpolateResize(*planes[1], NewWidth, NewHeight);
    InterpolateResize(*planes[2], NewWidth, NewHeight);
    MergePlanes(planes, YCbCrInverse, result);
  } else if (Image.PixelFormat == pf8bit && Image.IsGrayScale()) {
    if (NewWidth < 1 || NewHeight < 1) throw ELinearBitmap(LoadStr(sInvalidBitmapSize));
    TFloatMap map(Image);
    ShowProgress(1);
    int border = 0;
    while (map.Width < NewWidth || map.Height < NewHeight) {
      WienerDouble(map, M);
      // Counts the columns and rows after the last original sample, which hold repeats. A width of
      // 100 doubled twice is 400 with the last original at 396, so border goes 0, 1, 3.
      border = 2 * border + 1;
    }
    map.AssignTo(result);
    *result.Palette = GrayPal;
    // Takes the repeated border off before interpolating, but never goes below the wanted size:
    // from 400 with border 3, a target of 350 leaves 397, and a target of 400 keeps 400.
    result.ResizeCanvas(std::max(NewWidth, result.Width - border),
                        std::max(NewHeight, result.Height - border), 0, 0, 0);
    InterpolateResize(result, NewWidth, NewHeight);
  } else {
    throw ELinearBitmap(LoadStr(sUnsupportedPixelFormat));
  }
  (Dest ? *Dest : Image).TakeOver(result);
}

}  // namespace tweenix
