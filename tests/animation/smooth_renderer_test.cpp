#include "animation/smooth_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "animation/frame_renderer.h"
#include "project/project_rules.h"
#include "project/triangulation.h"

namespace tweenix {
namespace {

TLinearBitmap Noise(int w, int h, TPixelFormat format, unsigned seed) {
  TLinearBitmap b(w, h, format);
  if (format == pf8bit) *b.Palette = GrayPal;
  std::mt19937 rng(seed);
  for (int32_t k = 0; k < b.Size; ++k) b.Map[k] = static_cast<uint8_t>(rng());
  return b;
}

// The picture's pixel as the frame shows it (grey in all three bytes).
bool SamePixel(const TLinearBitmap& frame, const TLinearBitmap& pic, int x, int y) {
  const uint8_t* f = frame.PixelPtr(x, y);
  const uint8_t* p = pic.PixelPtr(x, y);
  if (pic.PixelFormat == pf8bit) return f[0] == p[0] && f[1] == p[0] && f[2] == p[0];
  return std::memcmp(f, p, 3) == 0;
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// How far (x, y) lies inside the triangle: negative outside, in pixels.
double Inside(const double (&v)[3][2], double x, double y) {
  double least = 1e9;
  const double area =
      Cross(v[1][0] - v[0][0], v[1][1] - v[0][1], v[2][0] - v[0][0], v[2][1] - v[0][1]);
  for (int k = 0; k < 3; ++k) {
    const double* a = v[k];
    const double* b = v[(k + 1) % 3];
    const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
    const double d = Cross(b[0] - a[0], b[1] - a[1], x - a[0], y - a[1]) / len;
    least = std::min(least, area > 0 ? d : -d);
  }
  return least;
}

TEST(SmoothRenderer, FirstAndLastFramesAreThePicturesWhereTheMeshCoversThem) {
  for (TPixelFormat format : {pf24bit, pf8bit}) {
    const TLinearBitmap a = Noise(50, 40, format, 1), b = Noise(50, 40, format, 2);
    TAnimDef def;
    def.Frames = 9;
    def.Quality = rqSmooth;
    // No corner points: the frame is smaller than the pictures and is drawn, not copied.
    const int pts[][4] = {
        {3, 2, 8, 5}, {44, 4, 40, 1}, {6, 35, 2, 30}, {41, 33, 45, 36}, {20, 18, 26, 14}};
    for (const auto& p : pts) {
      const int i = def.AddPoint(p[0], p[1]);
      def.SetPoint(i, 2, p[2], p[3]);
    }
    ASSERT_EQ(Triangulate(def), 0);
    TFrameRenderer r(0x123456);
    r.PrepareFrames(def, a, b, false);
    ASSERT_FALSE(r.SameSize);
    for (int frame : {0, 8}) {
      r.CurrentFrame = frame;
      r.RenderFrame();
      const TLinearBitmap& out = r.FrameBuffer();
      const TLinearBitmap& pic = frame == 8 ? a : b;
      int checked = 0;
      for (int y = 0; y < out.Height; ++y)
        for (int x = 0; x < out.Width; ++x) {
          double depth = -1e9;
          for (int t = 1; t <= def.TriangleCount; ++t) {
            double v[3][2];
            for (int k = 0; k < 3; ++k) {
              const TPointPair& p = def.Point(def.Triangle(t)[k]);
              v[k][0] = frame == 8 ? p.X1 : p.X2;
              v[k][1] = frame == 8 ? p.Y1 : p.Y2;
            }
            depth = std::max(depth, Inside(v, x, y));
          }
          if (depth >= 0.01) {
            ++checked;
            EXPECT_TRUE(SamePixel(out, pic, x, y))
                << format << " frame " << frame << " at " << x << "," << y;
          } else if (depth <= -0.01) {
            const uint8_t* px = out.PixelPtr(x, y);
            EXPECT_TRUE(px[0] == 0x12 && px[1] == 0x34 && px[2] == 0x56) << x << "," << y;
          }
        }
      EXPECT_GT(checked, 800);
    }
  }
}

TEST(SmoothRenderer, StretchedPictureIsInterpolatedBetweenPixels) {
  // A warp of image 1 whose frame 0 shows it stretched to twice its size: pixel x of the
  // frame samples x / 2, halfway between two pixels for odd x.
  TLinearBitmap a(21, 21, pf8bit);
  *a.Palette = GrayPal;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) a.PixelPtr(x, y)[0] = static_cast<uint8_t>(10 * x + (y & 1));
  TAnimDef def;
  def.AnimType = atWarp11;
  def.Quality = rqSmooth;
  for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {0, 10}, {10, 10}}) {
    const int i = def.AddPoint(x, y);
    def.SetPoint(i, 2, 2 * x, 2 * y);
  }
  ASSERT_EQ(Triangulate(def), 0);
  TFrameRenderer r;
  r.PrepareFrames(def, a, a, false);
  r.CurrentFrame = 0;
  r.RenderFrame();
  const TLinearBitmap& out = r.FrameBuffer();
  ASSERT_EQ(out.Width, 21);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      // Row y / 2 mixes rows of odd and even parity for odd y: half a level, rounded.
      const int parity = (y / 2) & 1;
      const int expected = y % 2 ? 5 * x + 1 : 5 * x + parity;
      ASSERT_NEAR(out.PixelPtr(x, y)[0], expected, 0) << x << "," << y;
    }
}

TEST(SmoothRenderer, ManyTrianglesMeetWithoutSeams) {
  // Every triangle maps onto itself: whatever the mesh, the frame is the picture, with
  // no pixel left to the background or taken from a neighbour's mapping.
  const TLinearBitmap a = Noise(64, 48, pf24bit, 7);
  TAnimDef def;
  def.AnimType = atWarp11;
  def.Quality = rqSmooth;
  AddCornerPoints(def, 64, 48);
  // A jittered grid: general positions that the mesh connects.
  std::mt19937 rng(3);
  for (int gy = 0; gy < 4; ++gy)
    for (int gx = 0; gx < 6; ++gx)
      def.AddPoint(6 + gx * 10 + static_cast<int>(rng() % 5),
                   6 + gy * 10 + static_cast<int>(rng() % 5));
  ASSERT_EQ(Triangulate(def), 0);
  ASSERT_GT(def.TriangleCount, 40);
  TFrameRenderer r(0x00FF00);
  r.Threads = 3;
  r.PrepareFrames(def, a, a, false);
  for (int frame : {0, 7, 24}) {
    r.CurrentFrame = frame;
    r.RenderFrame();
    EXPECT_EQ(std::memcmp(r.FrameBuffer().Map.get(), a.Map.get(), static_cast<size_t>(a.Size)), 0)
        << frame;
  }
}

TEST(SmoothRenderer, BandsGiveTheSameFrameAndExactIsUntouched) {
  const TLinearBitmap a = Noise(40, 30, pf24bit, 4), b = Noise(40, 30, pf24bit, 5);
  TAnimDef def;
  AddCornerPoints(def, 40, 30);
  def.AddPoint(20, 15);
  def.SetPoint(5, 2, 11, 19);
  ASSERT_EQ(Triangulate(def), 0);
  auto render = [&](int quality, int threads) {
    def.Quality = quality;
    TFrameRenderer r;
    r.Threads = threads;
    r.PrepareFrames(def, a, b, false);
    r.CurrentFrame = 10;
    r.RenderFrame();
    return std::vector<uint8_t>(r.FrameBuffer().Map.get(),
                                r.FrameBuffer().Map.get() + r.FrameBuffer().Size);
  };
  EXPECT_EQ(render(rqSmooth, 1), render(rqSmooth, 4));
  EXPECT_NE(render(rqSmooth, 1), render(rqExact, 1));
  // A quality this build does not know draws exactly.
  EXPECT_EQ(render(7, 1), render(rqExact, 1));
}

}  // namespace
}  // namespace tweenix
