#include "animation/frame_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "animation/plain_drawing.h"
#include "animation/vector_spans.h"
#include "foundation/exceptions.h"
#include "foundation/picture_limits.h"
#include "project/project_rules.h"
#include "project/triangulation.h"

namespace tweenix {
namespace {

TLinearBitmap Grey(int w, int h, uint8_t v) {
  TLinearBitmap b(w, h, pf8bit);
  *b.Palette = GrayPal;
  std::memset(b.Map.get(), v, static_cast<size_t>(b.Size));
  return b;
}

// Grey picture whose pixel (x, y) is 10 x + y: every sample names where it came from.
TLinearBitmap Ramp(int w, int h, int add = 0) {
  TLinearBitmap b = Grey(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.PixelPtr(x, y)[0] = static_cast<uint8_t>(10 * x + y + add);
  return b;
}

TLinearBitmap Noise24(int w, int h, unsigned seed) {
  TLinearBitmap b(w, h, pf24bit);
  std::mt19937 rng(seed);
  for (int32_t k = 0; k < b.Size; ++k) b.Map[k] = static_cast<uint8_t>(rng());
  return b;
}

const uint8_t* Pixel(const TFrameRenderer& r, int x, int y) {
  return r.FrameBuffer().PixelPtr(x, y);
}

bool FrameEquals24(const TFrameRenderer& r, const TLinearBitmap& pic) {
  const TLinearBitmap& f = r.FrameBuffer();
  return f.Width == pic.Width && f.Height == pic.Height &&
         std::memcmp(f.Map.get(), pic.Map.get(), static_cast<size_t>(pic.Size)) == 0;
}

TAnimDef CornerProject(int w, int h, int frames) {
  TAnimDef def;
  def.Frames = frames;
  AddCornerPoints(def, w, h);
  return def;
}

TEST(FrameRenderer, NearestRoundsHalvesToEven) {
  const struct {
    double v;
    int n;
  } cases[] = {{0.5, 0},    {1.5, 2},    {2.5, 2},  {-0.5, 0}, {-1.5, -2},
               {2.4999, 2}, {2.5001, 3}, {-0.3, 0}, {7.0, 7}};
  for (const auto& c : cases) EXPECT_EQ(NearestInt(c.v), c.n) << c.v;
}

TEST(FrameRenderer, MixWeightsByFrame) {
  EXPECT_EQ(MixSamples(100, 200, 12, 24), 150);
  EXPECT_EQ(MixSamples(100, 200, 1, 24), 196);
  EXPECT_EQ(MixSamples(100, 200, 0, 24), 200);
  EXPECT_EQ(MixSamples(100, 200, 24, 24), 100);
  EXPECT_EQ(MixSamples(0, 1, 2, 4), 0);  // 0.5 goes to the even 0
  EXPECT_EQ(MixSamples(0, 3, 2, 4), 2);  // 1.5 goes to 2
  EXPECT_EQ(MixSamples(255, 255, 7, 99), 255);
}

TEST(FrameRenderer, MixedFramesOfTwoGreyPictures) {
  TLinearBitmap a = Grey(20, 10, 100), b = Grey(20, 10, 200);
  TAnimDef def = CornerProject(20, 10, 25);
  ASSERT_EQ(Triangulate(def), 0);
  TFrameRenderer r;
  r.PrepareFrames(def, a, b, false);
  for (auto [frame, value] : {std::pair{12, 150}, {1, 196}}) {
    r.CurrentFrame = frame;
    r.RenderFrame();
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(Pixel(r, x, y)[c], value) << x << "," << y;
  }
}

TEST(FrameRenderer, VertexMovesBetweenLayouts) {
  TLinearBitmap a = Grey(50, 50, 0), b = Grey(50, 50, 0);
  TAnimDef def = CornerProject(50, 50, 25);
  const int i = def.AddPoint(10, 20);
  def.SetPoint(i, 2, 30, 40);
  TFrameRenderer r;
  r.PrepareFrames(def, a, b, false);
  EXPECT_EQ(r.LastFrame, 24);
  EXPECT_EQ(r.Vertex(12, i).X, 20.0);
  EXPECT_EQ(r.Vertex(12, i).Y, 30);
  for (int f = 0; f <= 24; ++f) {
    const double t = f / 24.0;
    EXPECT_DOUBLE_EQ(r.Vertex(f, i).X, 10 * t + 30 * (1 - t));
    EXPECT_EQ(r.Vertex(f, i).Y, static_cast<int>(std::nearbyint(20 * t + 40 * (1 - t))));
  }
  EXPECT_EQ(r.Vertex(0, i).Y, 40);
  EXPECT_EQ(r.Vertex(24, i).Y, 20);
  EXPECT_EQ(r.Vertex(3, i).Y, 38);  // 37.5 rounds to the even 38
  EXPECT_EQ(r.Vertex(9, i).Y, 32);  // 32.5 rounds to 32

  def.Accelerate = true;
  r.PrepareFrames(def, a, b, false);
  const double t6 = (1 - std::cos(std::numbers::pi / 4)) / 2;
  EXPECT_DOUBLE_EQ(r.Vertex(6, i).X, 10 * t6 + 30 * (1 - t6));
  EXPECT_LT(t6, 0.15);
  EXPECT_GT(t6, 0.14);
  EXPECT_EQ(r.Vertex(6, i).Y, 37);  // 37.07
}

TEST(FrameRenderer, TestRunHasHundredFrames) {
  TLinearBitmap a = Grey(8, 8, 0);
  TAnimDef def = CornerProject(8, 8, 25);
  TFrameRenderer r;
  TLinearBitmap b = Grey(8, 8, 1);
  r.PrepareFrames(def, a, b, true);
  EXPECT_EQ(r.LastFrame, 99);
  EXPECT_EQ(r.EndCopyFrame, -1);
  EXPECT_EQ(r.StartCopyFrame, 0);
  EXPECT_EQ(r.Vertex(99, 4).X, 7.0);
}

TEST(FrameRenderer, StartFrameAndStepByType) {
  TLinearBitmap a = Grey(8, 8, 0);
  const struct {
    int type, start, step;
  } cases[] = {{0, 9, -1}, {1, 0, 1}, {2, 9, -1}, {3, 0, 1}, {4, 0, 1}, {5, 9, -1}};
  for (const auto& c : cases) {
    TAnimDef def = CornerProject(8, 8, 10);
    def.AnimType = c.type;
    TFrameRenderer r;
    r.PrepareFrames(def, a, a, false);
    EXPECT_EQ(r.StartFrame, c.start) << c.type;
    EXPECT_EQ(r.Step, c.step) << c.type;
    EXPECT_EQ(r.CurrentFrame, c.start) << c.type;
    EXPECT_EQ(r.StartCopyFrame, -1);  // one picture: never a plain copy
  }
}

TEST(FrameRenderer, FirstAndLastFramesAreThePictures) {
  TLinearBitmap a = Noise24(31, 17, 1), b = Noise24(31, 17, 2);
  TAnimDef def = CornerProject(31, 17, 25);
  int p = def.AddPoint(10, 5);
  def.SetPoint(p, 2, 20, 11);
  ASSERT_EQ(Triangulate(def), 0);
  TFrameRenderer r;
  r.PrepareFrames(def, a, b, false);
  EXPECT_TRUE(r.SameSize);
  r.CurrentFrame = 24;
  r.RenderFrame();
  EXPECT_TRUE(FrameEquals24(r, a));
  r.CurrentFrame = 0;
  r.RenderFrame();
  EXPECT_TRUE(FrameEquals24(r, b));
  r.CurrentFrame = 5;
  r.RenderFrame();
  EXPECT_FALSE(FrameEquals24(r, b));

  // 8-bit pictures land in all three bytes through the palette.
  TLinearBitmap g = Ramp(12, 9);
  TAnimDef gdef = CornerProject(12, 9, 3);
  ASSERT_EQ(Triangulate(gdef), 0);
  r.PrepareFrames(gdef, g, g, false);
  r.CurrentFrame = 2;
  r.RenderFrame();
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Pixel(r, 11, 8)[c], 118);
}

TEST(FrameRenderer, FlatTriangleIsTwoSpans) {
  // Three vertices on row 3; A and B differ by 100, frame 12 of 24 mixes half and half.
  TLinearBitmap a = Ramp(20, 10), b = Ramp(20, 10, 100);
  TAnimDef def;
  def.AddPoint(2, 3);
  def.AddPoint(5, 3);
  def.AddPoint(8, 3);
  def.TriangleCount = 1;
  def.Triangles[0] = {1, 2, 3};
  TFrameRenderer r(0x203040);
  r.PrepareFrames(def, a, b, false);
  ASSERT_FALSE(r.SameSize);
  EXPECT_EQ(r.FrameBuffer().Width, 9);
  EXPECT_EQ(r.FrameBuffer().Height, 4);
  r.CurrentFrame = 12;
  r.RenderFrame();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) {
      const uint8_t* p = Pixel(r, x, y);
      if (y == 3 && x >= 2) {
        EXPECT_EQ(p[0], 10 * x + 3 + 50) << x;
        EXPECT_EQ(p[2], p[0]);
      } else {
        EXPECT_EQ(p[0], 0x20) << x << "," << y;  // blue, green, red of the colour 0x203040
        EXPECT_EQ(p[1], 0x30);
        EXPECT_EQ(p[2], 0x40);
      }
    }
}

TEST(FrameRenderer, OnePixelSpanTakesTheFirstEnd) {
  // A warp whose frame-0 triangle is a vertical line at column 5: every row is a
  // one-pixel span whose first end is the long edge (sources (0,0) to (0,4)); the short
  // edge runs through the source (9,2).
  TLinearBitmap pic = Ramp(20, 10);
  TAnimDef def;
  def.AnimType = 2;
  def.Frames = 2;
  const int coords[3][4] = {{0, 0, 5, 0}, {9, 2, 5, 2}, {0, 4, 5, 4}};
  for (const auto& c : coords) {
    const int i = def.AddPoint(c[0], c[1]);
    def.SetPoint(i, 2, c[2], c[3]);
  }
  def.TriangleCount = 1;
  def.Triangles[0] = {1, 2, 3};
  TFrameRenderer r(0);
  r.PrepareFrames(def, pic, pic, false);
  r.CurrentFrame = 0;
  r.RenderFrame();
  for (int y = 0; y <= 4; ++y) {
    EXPECT_EQ(Pixel(r, 5, y)[0], y) << y;
    EXPECT_EQ(Pixel(r, 4, y)[0], 0) << y;
  }
}

TEST(FrameRenderer, SmallerFrameShowsBackgroundOutsideTheMesh) {
  TLinearBitmap a = Noise24(30, 30, 3), b = Noise24(30, 30, 4);
  TAnimDef def;
  def.AddPoint(2, 2);
  def.AddPoint(12, 2);
  def.AddPoint(2, 12);
  ASSERT_EQ(Triangulate(def), 0);
  TFrameRenderer r(0x123456);
  r.PrepareFrames(def, a, b, false);
  EXPECT_FALSE(r.SameSize);
  EXPECT_EQ(r.FrameBuffer().Width, 13);
  for (int frame : {0, 3, 24}) {
    r.CurrentFrame = frame;
    r.RenderFrame();
    const uint8_t* bg = Pixel(r, 12, 12);
    EXPECT_EQ(bg[0], 0x12);
    EXPECT_EQ(bg[1], 0x34);
    EXPECT_EQ(bg[2], 0x56);
    EXPECT_EQ(std::memcmp(Pixel(r, 0, 0), bg, 3), 0);
    // Inside the triangle the pictures are sampled where they lie (identical layouts).
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(Pixel(r, 4, 4)[c], MixSamples(a.PixelPtr(4, 4)[c], b.PixelPtr(4, 4)[c], frame, 24));
  }
}

TEST(FrameRenderer, WarpSamplesOnePicture) {
  TLinearBitmap pic = Noise24(40, 30, 5);
  for (int type : {2, 3}) {
    TAnimDef def = CornerProject(40, 30, 10);
    def.AnimType = type;
    const int i = def.AddPoint(20, 15);
    def.SetPoint(i, 2, 24, 12);  // the warp moves (20,15) to (24,12)
    ASSERT_EQ(Triangulate(def), 0);
    TFrameRenderer r;
    r.PrepareFrames(def, pic, pic, false);
    // The undistorted end is the picture itself, drawn, not copied.
    r.CurrentFrame = r.StartFrame;
    r.RenderFrame();
    EXPECT_TRUE(FrameEquals24(r, pic)) << type;
    // The other end carries the picture's content at the moved point.
    r.CurrentFrame = type == 2 ? 0 : 9;
    r.RenderFrame();
    EXPECT_FALSE(FrameEquals24(r, pic)) << type;
    const TPointPair& p = def.Point(i);
    const int gx = type == 2 ? p.X2 : p.X1, gy = type == 2 ? p.Y2 : p.Y1;
    const int sx = type == 2 ? p.X1 : p.X2, sy = type == 2 ? p.Y1 : p.Y2;
    EXPECT_EQ(std::memcmp(Pixel(r, gx, gy), pic.PixelPtr(sx, sy), 3), 0) << type;
  }
}

// Frame f of last drawn plainly; Mesh, when given, moves the vertices instead of def's own
// pairs (a warp's).
std::vector<uint8_t> ReferenceFrame(const TAnimDef& def, const TLinearBitmap& a,
                                    const TLinearBitmap& b, int f, int last, TColor background,
                                    const TAnimDef* mesh = nullptr) {
  return PlainDrawing(mesh ? *mesh : def, def, a, b, static_cast<double>(f) / last, f, last,
                      background);
}

TEST(FrameRenderer, AgreesWithPlainDrawing) {
  std::mt19937 rng(31);
  int compared = 0;
  for (int round = 0; round < 24; ++round) {
    const bool grey = round % 2 == 0, aa = round % 4 >= 2, corners = round % 3 != 0;
    const int w = 30 + static_cast<int>(rng() % 50), h = 20 + static_cast<int>(rng() % 40);
    TLinearBitmap a = grey ? Ramp(w, h) : Noise24(w, h, rng()),
                  b = grey ? Ramp(w, h, 40) : Noise24(w, h, rng());
    if (grey) {
      for (int32_t k = 0; k < a.Size; ++k) a.Map[k] = static_cast<uint8_t>(rng());
    }
    TAnimDef def;
    def.Frames = 7 + static_cast<int>(rng() % 20);
    def.Antialias = aa;
    if (corners) AddCornerPoints(def, w, h);
    for (int k = 0; k < 25; ++k) {
      const int x = static_cast<int>(rng() % (w - 1)), y = static_cast<int>(rng() % (h - 1));
      const int i = def.AddPoint(x, y);
      def.SetPoint(i, 2, std::clamp(x + static_cast<int>(rng() % 9) - 4, 0, w - 1),
                   std::clamp(y + static_cast<int>(rng() % 9) - 4, 0, h - 1));
    }
    Triangulate(def);  // a partial mesh is drawn all the same
    // A fresh renderer per frame: with equally sized pictures and frame, pixels that no
    // triangle covers keep the previous frame, which the plain drawing does not model.
    TFrameRenderer r(0x405060);
    r.Threads = 1 + round % 3;
    r.PrepareFrames(def, a, b, false);
    for (int f = 1; f < r.LastFrame; f += 3) {
      r.PrepareFrames(def, a, b, false);
      r.CurrentFrame = f;
      r.RenderFrame();
      const std::vector<uint8_t> expected = ReferenceFrame(def, a, b, f, r.LastFrame, 0x405060);
      ASSERT_EQ(expected.size(), static_cast<size_t>(r.FrameBuffer().Size)) << round;
      for (size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ(expected[k], r.FrameBuffer().Map[k])
            << "round " << round << " frame " << f << " pixel " << (k / 3) % r.FrameBuffer().Width
            << "," << (k / 3) / r.FrameBuffer().Width;
      ++compared;
    }
  }
  EXPECT_GT(compared, 50);
}

TEST(FrameRenderer, LongRunsAgreeWithPlainDrawing) {
  // Frame weights beyond 16 bits and counts whose sum table would be huge.
  std::mt19937 rng(5);
  for (bool grey : {false, true}) {
    const int w = 41, h = 29;
    TLinearBitmap a = grey ? Ramp(w, h) : Noise24(w, h, 11),
                  b = grey ? Ramp(w, h, 60) : Noise24(w, h, 12);
    TAnimDef def = CornerProject(w, h, 2);
    for (int k = 0; k < 12; ++k) {
      const int x = 1 + static_cast<int>(rng() % (w - 2)),
                y = 1 + static_cast<int>(rng() % (h - 2));
      const int i = def.AddPoint(x, y);
      def.SetPoint(i, 2, std::clamp(x + static_cast<int>(rng() % 7) - 3, 0, w - 1),
                   std::clamp(y + static_cast<int>(rng() % 7) - 3, 0, h - 1));
    }
    Triangulate(def);
    for (int frames : {258, 259, 32769, 32770, 100000}) {
      def.Frames = frames;
      // Antialias on the long counts only, where it meets the grey render buffer too.
      def.Antialias = frames > 30000;
      const int last = frames - 1;
      for (int f : {1, last / 3, last / 2, last - 32767, last - 1}) {
        if (f < 1) continue;
        const std::vector<uint8_t> expected = ReferenceFrame(def, a, b, f, last, 0x405060);
        // Each vector width where the processor has it, then the plain code.
        for (int width : {512, 256, 0}) {
          TFrameRenderer r(0x405060);
          r.Threads = 2;
          r.Vector = width > 0;
          r.VectorWidth = width;
          r.PrepareFrames(def, a, b, false);
          r.CurrentFrame = f;
          r.RenderFrame();
          ASSERT_EQ(std::memcmp(expected.data(), r.FrameBuffer().Map.get(), expected.size()), 0)
              << "grey " << grey << " frames " << frames << " frame " << f << " width " << width
              << " antialias " << def.Antialias;
        }
      }
    }
  }
}

TEST(FrameRenderer, EveryPathAndThreadCountAgreesWithPlainDrawing) {
  // The vector spans of each width (where the processor has it) and the plain ones, each
  // in one to four bands, on random meshes: 8 and 24 bits, with and without antialias, pictures
  // larger than the mesh (background) or not, morphs and a warp.
  if (VectorSpansWidth() < 512)
    std::cout << "vector width here: " << VectorSpansWidth() << "; wider runs draw with it\n";
  std::mt19937 rng(47);
  for (int round = 0; round < 16; ++round) {
    const bool grey = round % 2 == 0, aa = round % 4 >= 2, corners = round % 8 < 6;
    const int type = round % 5 == 4 ? 2 : round % 2;
    const int w = 40 + static_cast<int>(rng() % 60), h = 30 + static_cast<int>(rng() % 40);
    TLinearBitmap a = Noise24(w, h, rng()), b = Noise24(w, h, rng());
    if (grey) {
      a.SetPixelFormat(pf8bit);
      b.SetPixelFormat(pf8bit);
      *a.Palette = *b.Palette = GrayPal;
    }
    TAnimDef def;
    def.Frames = 5 + static_cast<int>(rng() % 60);
    def.Antialias = aa;
    def.AnimType = type;
    if (corners) AddCornerPoints(def, w, h);
    for (int k = 0; k < 30; ++k) {
      const int x = static_cast<int>(rng() % (w - 1)), y = static_cast<int>(rng() % (h - 1));
      const int i = def.AddPoint(x, y);
      def.SetPoint(i, 2, std::clamp(x + static_cast<int>(rng() % 13) - 6, 0, w - 1),
                   std::clamp(y + static_cast<int>(rng() % 13) - 6, 0, h - 1));
    }
    Triangulate(def);
    // A warp samples one picture at its own coordinate set, which the plain drawing gets
    // as a project whose two sets are that one.
    TAnimDef plain = def;
    if (type == 2)
      for (TPointPair& p : plain.Points) p = {p.X1, p.Y1, p.X1, p.Y1};
    const TLinearBitmap& second = type == 2 ? a : b;
    for (int f : {1, def.Frames / 2, def.Frames - 2}) {
      std::vector<uint8_t> expected;
      // Vector widths 512 and 256 (each where the processor has it), then the plain code.
      for (int width : {512, 256, 0})
        for (int threads = 1; threads <= 4; ++threads) {
          TFrameRenderer r(0x102030);
          r.Vector = width > 0;
          r.VectorWidth = width;
          r.Threads = threads;
          r.PrepareFrames(def, a, second, false);
          r.CurrentFrame = f;
          r.RenderFrame();
          if (expected.empty()) {
            // The warp's mesh still moves by the project's own pairs.
            expected = ReferenceFrame(plain, a, second, f, r.LastFrame, 0x102030, &def);
            ASSERT_EQ(expected.size(), static_cast<size_t>(r.FrameBuffer().Size));
          }
          ASSERT_EQ(std::memcmp(expected.data(), r.FrameBuffer().Map.get(), expected.size()), 0)
              << "round " << round << " frame " << f << " width " << width << " threads "
              << threads;
        }
    }
  }
}

TEST(FrameRenderer, AnyStoredFrameCountPreparesWithoutATablePerFrame) {
  // A table of every frame's vertices would need 2^31 x 4 entries here.
  TLinearBitmap a = Grey(12, 8, 100), b = Grey(12, 8, 200);
  TAnimDef def = CornerProject(12, 8, std::numeric_limits<int32_t>::max());
  ASSERT_EQ(Triangulate(def), 0);
  TFrameRenderer r;
  r.PrepareFrames(def, a, b, false);
  EXPECT_EQ(r.LastFrame, std::numeric_limits<int32_t>::max() - 1);
  r.CurrentFrame = r.LastFrame / 2;
  r.RenderFrame();
  EXPECT_EQ(Pixel(r, 5, 5)[0], MixSamples(100, 200, r.CurrentFrame, r.LastFrame));
  EXPECT_EQ(r.Vertex(r.LastFrame, 4).X, 11.0);
}

TEST(FrameRenderer, SameSizeFrameKeepsUncoveredPixels) {
  // One triangle whose third corner swings from (9,9) (frame 0) to (0,9) (frame 24); the
  // points span the whole picture, so the buffer is not cleared between frames.
  TLinearBitmap a = Grey(10, 10, 100), b = Grey(10, 10, 200);
  TAnimDef def;
  def.AddPoint(0, 0);
  def.AddPoint(9, 0);
  def.AddPoint(0, 9);
  def.SetPoint(3, 2, 9, 9);
  ASSERT_EQ(Triangulate(def), 0);
  TFrameRenderer r(0);
  r.PrepareFrames(def, a, b, false);
  ASSERT_TRUE(r.SameSize);
  r.CurrentFrame = 1;
  r.RenderFrame();
  EXPECT_EQ(Pixel(r, 9, 9)[0], 196);
  r.CurrentFrame = 23;
  r.RenderFrame();
  EXPECT_EQ(Pixel(r, 0, 9)[0], MixSamples(100, 200, 23, 24));
  EXPECT_EQ(Pixel(r, 9, 9)[0], 196);  // no longer covered: frame 1 shows through
  TFrameRenderer fresh(0);
  fresh.PrepareFrames(def, a, b, false);
  fresh.CurrentFrame = 23;
  fresh.RenderFrame();
  EXPECT_EQ(Pixel(fresh, 9, 9)[0], 0);
}

TEST(FrameRenderer, AntialiasAveragesBlocks) {
  TLinearBitmap render(2, 2, pf24bit), frame(1, 1, pf24bit);
  const uint8_t values[4] = {10, 11, 12, 13};
  for (int k = 0; k < 4; ++k) std::memset(render.Map.get() + 3 * k, values[k], 3);
  render.Map[3 * 3 + 1] = 200;  // another channel keeps its own mean
  ReduceAntialias(render, frame, false, 0, 1);
  EXPECT_EQ(frame.Map[0], 12);  // (46 + 2) div 4
  EXPECT_EQ(frame.Map[1], (10 + 11 + 12 + 200 + 2) / 4);
  EXPECT_EQ(frame.Map[2], 12);
  ReduceAntialias(render, frame, true, 0, 1);
  EXPECT_EQ(frame.Map[1], 12);  // grey: first byte only, written to all three

  // Random rows through every vector width (where the processor has it) and the plain
  // code: 37 pixels take the wide vectors for 32 and smaller steps for the rest; a grey
  // render buffer, one byte a pixel, takes vectors for 16 of 19.
  std::mt19937 rng(3);
  for (const int frame_width : {37, 19})
    for (const TPixelFormat format : {pf24bit, pf8bit}) {
      TLinearBitmap rows(2 * frame_width, 2, format), out(frame_width, 1, pf24bit);
      for (int32_t k = 0; k < rows.Size; ++k) rows.Map[k] = static_cast<uint8_t>(rng());
      const int px = format == pf8bit ? 1 : 3;
      for (int bits : {512, 256, 0}) {
        ReduceAntialias(rows, out, format == pf8bit, 0, 1, bits);
        for (int x = 0; x < frame_width; ++x)
          for (int c = 0; c < 3; ++c) {
            const int k = format == pf8bit ? 0 : c;
            const uint8_t* r0 = rows.ScanLine(0) + 2 * px * x + k;
            const uint8_t* r1 = rows.ScanLine(1) + 2 * px * x + k;
            const int mean = (r0[0] + r0[px] + r1[0] + r1[px] + 2) / 4;
            ASSERT_EQ(out.ScanLine(0)[3 * x + c], mean)
                << "width " << frame_width << " format " << format << " bits " << bits << " x " << x
                << " channel " << c;
          }
      }
    }

  // Through the renderer: a uniform morph stays uniform and the frame keeps its size.
  TLinearBitmap a = Grey(16, 8, 100), b = Grey(16, 8, 200);
  TAnimDef def = CornerProject(16, 8, 25);
  def.Antialias = true;
  ASSERT_EQ(Triangulate(def), 0);
  TFrameRenderer r;
  r.PrepareFrames(def, a, b, false);
  EXPECT_EQ(r.RenderWidth(), 32);
  EXPECT_DOUBLE_EQ(r.ScaleX, 31.0 / 15.0);
  EXPECT_EQ(r.Vertex(5, 4).X, 31.0);
  r.CurrentFrame = 12;
  r.RenderFrame();
  EXPECT_EQ(r.FrameBuffer().Width, 16);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(Pixel(r, x, y)[1], 150);
}

TEST(FrameRenderer, BandsGiveTheSameFrame) {
  TLinearBitmap a = Noise24(97, 61, 6), b = Noise24(97, 61, 7);
  TAnimDef def = CornerProject(97, 61, 25);
  std::mt19937 rng(9);
  for (int k = 0; k < 30; ++k) {
    const int x = 4 + static_cast<int>(rng() % 89), y = 4 + static_cast<int>(rng() % 53);
    const int i = def.AddPoint(x, y);
    def.SetPoint(i, 2, x + static_cast<int>(rng() % 7) - 3, y + static_cast<int>(rng() % 7) - 3);
  }
  Triangulate(def);
  ASSERT_GT(def.TriangleCount, 10);
  // One renderer through a run, its drawing threads kept from frame to frame while the
  // count changes under it.
  for (int quality : {rqExact, rqSmooth})
    for (bool aa : {false, true}) {
      def.Antialias = aa;
      def.Quality = quality;
      TFrameRenderer one, many;
      one.PrepareFrames(def, a, b, false);
      many.PrepareFrames(def, a, b, false);
      for (auto [frame, threads] : {std::pair{3, 3}, {11, 2}, {20, 4}, {4, 3}, {12, 2}}) {
        many.Threads = threads;
        one.CurrentFrame = many.CurrentFrame = frame;
        one.RenderFrame();
        many.RenderFrame();
        ASSERT_EQ(std::memcmp(one.FrameBuffer().Map.get(), many.FrameBuffer().Map.get(),
                              static_cast<size_t>(one.FrameBuffer().Size)),
                  0)
            << "frame " << frame << " threads " << threads << " antialias " << aa << " quality "
            << quality;
      }
    }
}

TEST(FrameRenderer, AntialiasRingsGiveTheFramesOfTheWholeBuffer) {
  // Antialias through rings of render rows against the whole render buffer, frame after
  // frame in one run, both ways with jumps: frames of the pictures' size (whose buffer keeps
  // what no triangle covers) with meshes that cover it, that leave parts out, and one that
  // covers it near image 1's layout only; frames smaller than the pictures (cleared for
  // every frame). Each vector width and the plain code, one to three bands, and now and
  // then a frame drawn without vectors or without rings, which takes the whole buffer up
  // to date.
  std::mt19937 rng(31);
  for (int round = 0; round < 16; ++round) {
    const bool grey = round % 2 == 1;
    const int kind = round / 2 % 4;  // 0 covered, 1 partial mesh, 2 covered at first, 3 inset
    const int w = 30 + static_cast<int>(rng() % 40), h = 20 + static_cast<int>(rng() % 30);
    TLinearBitmap a = Noise24(w, h, rng()), b = Noise24(w, h, rng());
    if (grey) {
      a.SetPixelFormat(pf8bit);
      b.SetPixelFormat(pf8bit);
      *a.Palette = *b.Palette = GrayPal;
    }
    const int fw = kind == 3 ? w - 3 : w, fh = kind == 3 ? h - 2 : h;  // the mesh's extent
    TAnimDef def;
    def.Frames = 9 + static_cast<int>(rng() % 20);
    def.Antialias = true;
    if (kind != 1) AddCornerPoints(def, fw, fh);
    if (kind == 1) {
      // Points on the right and bottom edges make the frame the pictures' size.
      def.SetPoint(def.AddPoint(w - 1, h / 3), 2, w - 1, h / 2);
      def.SetPoint(def.AddPoint(w / 3, h - 1), 2, w / 2, h - 1);
    }
    if (kind == 2) {
      // In image 2 the bottom corners one row up: the last render row is left out once
      // the mesh has moved a quarter of a row from image 1's layout.
      def.SetPoint(def.FindPoint(1, 0, h - 1, 0), 2, 0, h - 2);
      def.SetPoint(def.FindPoint(1, w - 1, h - 1, 0), 2, w - 1, h - 2);
    }
    for (int k = 0; k < 12; ++k) {
      const int x = 2 + static_cast<int>(rng() % (fw - 4)),
                y = 2 + static_cast<int>(rng() % (fh - 4));
      const int x2 = x + static_cast<int>(rng() % 5) - 2, y2 = y + static_cast<int>(rng() % 5) - 2;
      if (def.FindPoint(1, x, y, 1) || def.FindPoint(2, x2, y2, 1)) continue;
      def.SetPoint(def.AddPoint(x, y), 2, x2, y2);
    }
    Triangulate(def);  // folds and gaps are drawn all the same
    ASSERT_GT(def.TriangleCount, 4);
    std::vector<int> frames;
    for (int f = def.Frames - 1; f >= 0; f -= 1 + static_cast<int>(rng() % 3)) frames.push_back(f);
    frames.insert(frames.begin() + static_cast<ptrdiff_t>(frames.size() / 2), {def.Frames - 2, 1});
    for (int f = 1; f < def.Frames; f += 1 + static_cast<int>(rng() % 4)) frames.push_back(f);
    for (int width : {512, 256, 0}) {
      TFrameRenderer whole(0x203040), rings(0x203040);
      whole.Rings = false;
      for (TFrameRenderer* r : {&whole, &rings}) {
        r->Vector = width > 0;
        r->VectorWidth = width;
        r->PrepareFrames(def, a, b, false);
      }
      ASSERT_EQ(rings.SameSize, kind != 3);
      for (size_t n = 0; n < frames.size(); ++n) {
        rings.Threads = 1 + static_cast<int>(rng() % 3);
        rings.Vector = width > 0 && n % 7 != 6;
        rings.Rings = n % 11 != 10;
        whole.CurrentFrame = rings.CurrentFrame = frames[n];
        whole.RenderFrame();
        rings.RenderFrame();
        ASSERT_EQ(std::memcmp(whole.FrameBuffer().Map.get(), rings.FrameBuffer().Map.get(),
                              static_cast<size_t>(whole.FrameBuffer().Size)),
                  0)
            << "round " << round << " frame " << frames[n] << " width " << width;
      }
    }
  }
}

TEST(FrameRenderer, RefusesWhatItCannotDraw) {
  TLinearBitmap a = Grey(10, 10, 0), colour(10, 10, pf24bit);
  TAnimDef def = CornerProject(10, 10, 1);
  TFrameRenderer r;
  try {
    r.PrepareFrames(def, a, a, false);
    FAIL() << "one frame";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "An animation needs at least 2 frames, the project has 1");
  }
  EXPECT_NO_THROW(r.PrepareFrames(def, a, a, true));  // the test slider has its own count
  def.Frames = 25;
  EXPECT_THROW(r.PrepareFrames(def, a, colour, false), Exception);
  const int i = def.AddPoint(3, 3);
  def.SetPoint(i, 2, 10, 3);
  try {
    r.PrepareFrames(def, a, a, false);
    FAIL() << "point outside";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Point 5 lies outside image 2: (10, 3) is not inside 10 x 10");
  }
  def.DeletePoint(i);
  def.TriangleCount = 1;
  def.Triangles[0] = {1, 2, 9};
  EXPECT_THROW(r.PrepareFrames(def, a, a, false), Exception);
  def.TriangleCount = 0;
  for (int type : {-1, 6, 24}) {
    def.AnimType = type;
    try {
      r.PrepareFrames(def, a, a, false);
      FAIL() << "type " << type;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Animation type " + std::to_string(type) + " is unknown: types 0 to 5 exist");
    }
  }
  def.AnimType = 0;
  r.PrepareFrames(def, a, a, false);
  r.CurrentFrame = 25;
  EXPECT_THROW(r.RenderFrame(), Exception);
  r.Release();
  EXPECT_FALSE(r.Prepared());
}

TEST(FrameRenderer, FramesBeyondThePictureLimitAreRefusedBeforeAnyBuffer) {
  const TLinearBitmap a = Grey(40, 30, 10), b = Grey(40, 30, 200);
  TAnimDef def = CornerProject(40, 30, 5);
  TFrameRenderer r;
  TScopedPictureLimit limit(40 * 30 - 1);
  try {
    r.PrepareFrames(def, a, b, false);
    ADD_FAILURE() << "prepared";
  } catch (const EPictureTooLarge& e) {
    EXPECT_NE(std::string(e.what()).find("Frame: a picture of 40 x 30 pixels"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(r.Prepared());
  // Antialiasing draws at twice the size, and that buffer counts too.
  SetMaxPicturePixels(80 * 60 - 1);
  def.Antialias = true;
  EXPECT_THROW(r.PrepareFrames(def, a, b, false), EPictureTooLarge);
  EXPECT_FALSE(r.Prepared());
  SetMaxPicturePixels(80 * 60);
  r.PrepareFrames(def, a, b, false);
  EXPECT_TRUE(r.Prepared());
}

}  // namespace
}  // namespace tweenix
