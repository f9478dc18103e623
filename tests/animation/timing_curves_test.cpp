#include "animation/timing_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "animation/frame_renderer.h"
#include "animation/plain_drawing.h"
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

TLinearBitmap Noise(int w, int h, unsigned seed, bool grey) {
  TLinearBitmap b = grey ? Grey(w, h, 0) : TLinearBitmap(w, h, pf24bit);
  std::mt19937 rng(seed);
  for (int32_t k = 0; k < b.Size; ++k) b.Map[k] = static_cast<uint8_t>(rng());
  return b;
}

// Corner points and a grid of inner pairs that move a little, triangulated whole.
TAnimDef MovingProject(int w, int h, int frames, int type, unsigned seed) {
  TAnimDef def;
  def.Frames = frames;
  def.AnimType = type;
  AddCornerPoints(def, w, h);
  std::mt19937 rng(seed);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 2; ++j) {
      const int x = w * i / 4, y = h * j / 3;
      const int k = def.AddPoint(x, y);
      def.SetPoint(k, 2, x + static_cast<int>(rng() % 5) - 2, y + static_cast<int>(rng() % 5) - 2);
    }
  Triangulate(def);
  // Every pixel lies in some triangle: n points with 4 on the hull make 2n - 6.
  EXPECT_EQ(def.TriangleCount, 2 * def.PointCount - 6);
  return def;
}

bool FromLast(int type) { return type == 0 || type == 2 || type == 5; }

// A plain drawing of every type: warps sample their one picture at its own set of points.
std::vector<uint8_t> PlainFrame(const TAnimDef& def, const TLinearBitmap& a, const TLinearBitmap& b,
                                double t, int64_t weight, int64_t steps, TColor background) {
  TAnimDef source = def;
  for (TPointPair& p : source.Points) {
    if (def.AnimType == 2 || def.AnimType == 4) p = {p.X1, p.Y1, p.X1, p.Y1};
    if (def.AnimType == 3 || def.AnimType == 5) p = {p.X2, p.Y2, p.X2, p.Y2};
  }
  return PlainDrawing(def, source, a, b, t, weight, steps, background);
}

std::vector<uint8_t> Frame(const TFrameRenderer& r) {
  const TLinearBitmap& f = r.FrameBuffer();
  return std::vector<uint8_t>(f.Map.get(), f.Map.get() + f.Size);
}

// A fresh run's frame f (in the renderer's numbering).
std::vector<uint8_t> RenderedFrame(const TAnimDef& def, const TLinearBitmap& a,
                                   const TLinearBitmap& b, int f, TColor background = 0x102030) {
  TFrameRenderer r(background);
  r.PrepareFrames(def, a, b, false);
  r.CurrentFrame = f;
  r.RenderFrame();
  return Frame(r);
}

std::vector<uint8_t> Picture24(const TLinearBitmap& p) {
  std::vector<uint8_t> out;
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      for (int c = 0; c < 3; ++c)
        out.push_back(p.PixelFormat == pf8bit ? p.PixelPtr(x, y)[0] : p.PixelPtr(x, y)[c]);
  return out;
}

TEST(TimingCurves, PresetValues) {
  struct Case {
    int preset;
    double p, value;
  } cases[] = {
      {tcLinear, 0.3, 0.3},
      {tcEaseIn, 0.5, 0.25},
      {tcEaseIn, 0.1, 0.01},
      {tcEaseOut, 0.5, 0.75},
      {tcEaseOut, 0.9, 0.99},
      {tcEaseInOut, 0.5, 0.5},
      {tcEaseInOut, 0.25, 0.15625},
      {tcEaseInOut, 0.75, 0.84375},
      {tcAccelerate, 0.25, (1 - std::cos(std::numbers::pi / 4)) / 2},
      {tcHoldStart, 0.2, 0},
      {tcHoldStart, 0.625, 0.5},
      {tcHoldEnd, 0.375, 0.5},
      {tcHoldEnd, 0.8, 1},
      {tcConstant0, 0.7, 0},
      {tcConstant1, 0.2, 1},
      {tcLinear, -0.5, 0},
      {tcLinear, 1.5, 1},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(CurveValue(TTimingCurve{c.preset, {}}, c.p), c.value, 1e-12)
        << CurvePresetName(c.preset) << " at " << c.p;
  // Every preset but the constants starts at 0 and ends at 1.
  for (int preset = tcLinear; preset <= tcHoldEnd; ++preset) {
    EXPECT_EQ(CurveValue(TTimingCurve{preset, {}}, 0), 0) << preset;
    EXPECT_EQ(CurveValue(TTimingCurve{preset, {}}, 1), 1) << preset;
  }
}

TEST(TimingCurves, CustomCurveRunsStraightBetweenItsPoints) {
  const TTimingCurve curve{tcCustom, {{0, 0.1}, {0.5, 0.9}, {1, 0.4}}};
  ASSERT_TRUE(ValidTimingCurve(curve));
  EXPECT_NEAR(CurveValue(curve, 0), 0.1, 1e-12);
  EXPECT_NEAR(CurveValue(curve, 0.25), 0.5, 1e-12);
  EXPECT_NEAR(CurveValue(curve, 0.5), 0.9, 1e-12);
  EXPECT_NEAR(CurveValue(curve, 0.75), 0.65, 1e-12);
  EXPECT_NEAR(CurveValue(curve, 1), 0.4, 1e-12);
}

TEST(TimingCurves, TextOfCurves) {
  for (int preset = tcLinear; preset < tcCustom; ++preset) {
    const auto parsed = ParseCurve(CurvePresetName(preset));
    ASSERT_TRUE(parsed) << preset;
    EXPECT_EQ(parsed->Preset, preset);
    EXPECT_TRUE(parsed->Points.empty());
  }
  const auto custom = ParseCurve(" 0,0; 0.25,0.6 ;1,1");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->Preset, tcCustom);
  EXPECT_EQ(custom->Points, (std::vector<TTimingPoint>{{0, 0}, {0.25, 0.6}, {1, 1}}));
  EXPECT_EQ(CurveText(*custom), "0,0;0.25,0.6;1,1");
  // A point that needs every digit comes back as the same number.
  const TTimingCurve thirds{tcCustom, {{0, 0}, {1.0 / 3, 2.0 / 3}, {1, 1}}};
  const auto back = ParseCurve(CurveText(thirds));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, thirds);

  for (const char* bad :
       {"", "fast", "custom", "0,0", "0,0;1", "0.1,0;1,1", "0,0;0.9,1", "0,0;0.5,1.5;1,1",
        "0,0;0.5,-0.1;1,1", "0,0;0.5,0.2;0.4,0.3;1,1", "0,0;0.5,0.5;0.5,0.6;1,1", "0,0;x,0.5;1,1",
        "0,0;0.5,nan;1,1", "0,0;;1,1", "0,0;1,1;"})
    EXPECT_FALSE(ParseCurve(bad)) << bad;
  std::string many = "0,0";
  for (int k = 1; k < MaxCurvePoints; ++k) {
    // Appended piece by piece: GCC 12 warns falsely on ";" + std::string.
    many += ';';
    many += std::to_string(k / 40.0);
    many += ",0.5";
  }
  EXPECT_TRUE(ParseCurve(many + ";1,1") == std::nullopt);  // 33 points
}

TEST(TimingCurves, GridFrames) {
  EXPECT_EQ(GridFrame(0, 24), 0);
  EXPECT_EQ(GridFrame(1, 24), 24);
  EXPECT_EQ(GridFrame(0.5, 24), 12);
  EXPECT_EQ(GridFrame(7.0 / 24 + 5e-10, 24), 7);
  EXPECT_EQ(GridFrame(7.0 / 24 - 5e-10, 24), 7);
  EXPECT_EQ(GridFrame(7.0 / 24 + 1e-7, 24), std::nullopt);
  EXPECT_EQ(GridFrame(0.3, 24), std::nullopt);
  EXPECT_EQ(GridFrame(0.25, 8), 2);
}

// The frames of every type with the classic timing, eased or not, drawn as they always
// were: mesh at f / LastFrame (eased), colours mixed by f / LastFrame.
TEST(TimingCurves, DefaultTimingDrawsTheClassicFrames) {
  int compared = 0;
  for (int round = 0; round < 24; ++round) {
    const int type = round % 6;
    const bool grey = round % 2 == 0, accelerate = round % 4 < 2, aa = round >= 12;
    const int w = 31, h = 23;
    const TLinearBitmap a = Noise(w, h, 10 + round, grey), b = Noise(w, h, 50 + round, grey);
    const TLinearBitmap& second = type >= 2 ? a : b;
    TAnimDef def = MovingProject(w, h, 7, type, 90 + round);
    def.Accelerate = accelerate;
    def.Antialias = aa;
    TFrameRenderer r;
    r.PrepareFrames(def, a, second, false);
    EXPECT_TRUE(r.Timing().Classic());
    EXPECT_EQ(r.Timing().Denominator(), r.LastFrame);
    for (int f = 1; f < r.LastFrame; ++f) {
      double t = static_cast<double>(f) / r.LastFrame;
      if (accelerate) t = (1 - std::cos(std::numbers::pi * t)) / 2;
      ASSERT_EQ(RenderedFrame(def, a, second, f),
                PlainFrame(def, a, second, t, f, r.LastFrame, 0x102030))
          << "round " << round << " frame " << f;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 24 * 5);
}

TEST(TimingCurves, AcceleratePresetIsTheAcceleratingPlay) {
  for (const int type : {0, 1}) {
    const TLinearBitmap a = Noise(40, 30, 1, false), b = Noise(40, 30, 2, false);
    TAnimDef flag = MovingProject(40, 30, 9, type, 3);
    flag.Accelerate = true;
    TAnimDef preset = flag;
    preset.Accelerate = false;
    preset.ShapeCurve = {tcAccelerate, {}};
    for (int f = 0; f <= 8; ++f)
      EXPECT_EQ(RenderedFrame(flag, a, b, f), RenderedFrame(preset, a, b, f)) << f;
  }
}

// The shape curve runs in playing order: for type 0 the mesh starts at image 1's layout.
TEST(TimingCurves, ShapeCurveMovesTheMiddleFramesAndKeepsTheEnds) {
  for (const int type : {0, 1}) {
    for (const bool grey : {false, true}) {
      const TLinearBitmap a = Noise(36, 28, 4, grey), b = Noise(36, 28, 5, grey);
      TAnimDef linear = MovingProject(36, 28, 11, type, 6);
      TAnimDef eased = linear;
      eased.ShapeCurve = {tcEaseInOut, {}};
      const int last = 10;
      EXPECT_EQ(RenderedFrame(eased, a, b, 0), Picture24(b));
      EXPECT_EQ(RenderedFrame(eased, a, b, last), Picture24(a));
      int differ = 0;
      for (int f = 1; f < last; ++f) {
        const double p = static_cast<double>(FromLast(type) ? last - f : f) / last;
        const double s = p * p * (3 - 2 * p);
        const double t = FromLast(type) ? 1 - s : s;
        // Only the geometry moves: the colours keep the frame's own share.
        ASSERT_EQ(RenderedFrame(eased, a, b, f), PlainFrame(eased, a, b, t, f, last, 0x102030))
            << type << " " << f;
        if (f != last / 2 && RenderedFrame(eased, a, b, f) != RenderedFrame(linear, a, b, f))
          ++differ;
      }
      EXPECT_EQ(differ, last - 2) << type;
    }
  }
}

// Colour progress 0 throughout: the first picture in playing order gives every colour,
// also in the frames that would otherwise be copies of the second.
TEST(TimingCurves, ConstantZeroColourKeepsTheFirstPicturesColours) {
  for (const int type : {0, 1}) {
    for (const bool grey : {false, true}) {
      TLinearBitmap first = grey ? Grey(30, 20, 77) : TLinearBitmap(30, 20, pf24bit);
      if (!grey)
        for (int32_t k = 0; k < first.Size; k += 3) {
          first.Map[k] = 11;
          first.Map[k + 1] = 122;
          first.Map[k + 2] = 233;
        }
      const TLinearBitmap second = Noise(30, 20, 7, grey);
      const TLinearBitmap& a = type == 0 ? first : second;
      const TLinearBitmap& b = type == 0 ? second : first;
      TAnimDef def = MovingProject(30, 20, 6, type, 8);
      def.ColourCurve = {tcConstant0, {}};
      const std::vector<uint8_t> expected = Picture24(first);
      for (int f = 0; f <= 5; ++f)
        EXPECT_EQ(RenderedFrame(def, a, b, f), expected) << type << " frame " << f;
    }
  }
}

// A colour curve sets the dissolve: two flat pictures show the curve's share directly.
TEST(TimingCurves, ColourCurveSetsTheDissolve) {
  const TLinearBitmap black = Grey(20, 16, 0), bright = Grey(20, 16, 200);
  for (const int preset : {tcEaseIn, tcHoldEnd, tcEaseOut}) {
    for (const int type : {0, 1}) {
      TAnimDef def = MovingProject(20, 16, 25, type, 9);
      def.ColourCurve = {preset, {}};
      // Type 0 starts from A (black), type 1 from B (bright).
      const TLinearBitmap& a = black;
      const TLinearBitmap& b = bright;
      for (int f = 0; f <= 24; ++f) {
        const double p = static_cast<double>(FromLast(type) ? 24 - f : f) / 24;
        const double c = CurveValue(TTimingCurve{preset, {}}, p);
        const double expected = type == 0 ? 200 * c : 200 * (1 - c);
        const std::vector<uint8_t> frame = RenderedFrame(def, a, b, f);
        EXPECT_NEAR(frame[0], expected, 0.6) << preset << " type " << type << " frame " << f;
        EXPECT_NEAR(frame[frame.size() / 2], expected, 0.6);
      }
    }
  }
}

TEST(TimingCurves, FractionOnTheGridIsThatFrame) {
  int compared = 0;
  for (int round = 0; round < 12; ++round) {
    const int type = round % 6;
    const bool grey = round % 2 == 1, aa = round >= 6;
    const TLinearBitmap a = Noise(33, 25, 20 + round, grey), b = Noise(33, 25, 40 + round, grey);
    const TLinearBitmap& second = type >= 2 ? a : b;
    TAnimDef def = MovingProject(33, 25, 9, type, 60 + round);
    def.Antialias = aa;
    if (round % 3 == 2) def.ShapeCurve = {tcEaseIn, {}};
    if (round % 4 == 3) def.ColourCurve = {tcHoldStart, {}};
    for (int k = 0; k <= 8; ++k) {
      TFrameRenderer r(0x102030);
      r.PrepareFrames(def, a, second, false);
      const int frame = r.StartFrame + r.Step * k;
      const double nudge = k % 2 ? 4e-10 : -4e-10;
      TFrameRenderer at(0x102030);
      RenderFraction(at, def, a, second, std::clamp(k / 8.0 + nudge, 0.0, 1.0));
      ASSERT_EQ(Frame(at), RenderedFrame(def, a, second, frame)) << "round " << round << " k " << k;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 12 * 9);
}

TEST(TimingCurves, FractionBetweenFramesTakesTheNearestShare) {
  const TLinearBitmap black = Grey(20, 16, 0), bright = Grey(20, 16, 200);
  struct Case {
    int type, colour;
    double fraction, value;
  } cases[] = {
      {1, tcLinear, 0.3, 140},  // from B: 200 x 0.7
      {0, tcLinear, 0.3, 60},   // from A: 200 x 0.3
      {1, tcEaseIn, 0.3, 200 * (1 - 0.09)},
      {0, tcLinear, 0.123456, 24.6912},
  };
  for (const Case& c : cases) {
    TAnimDef def = MovingProject(20, 16, 3, c.type, 2);
    def.ColourCurve = {c.colour, {}};
    TFrameRenderer r;
    RenderFraction(r, def, black, bright, c.fraction);
    EXPECT_NEAR(r.FrameBuffer().Map[0], c.value, 0.51) << c.fraction;
    EXPECT_NEAR(r.FrameBuffer().Map[r.FrameBuffer().Size / 2], c.value, 0.51) << c.fraction;
  }
  // Between two frames the mesh lies between their layouts too.
  TAnimDef def;
  def.Frames = 2;
  AddCornerPoints(def, 20, 16);
  def.AddPoint(5, 5);
  def.SetPoint(def.PointCount, 2, 15, 11);
  Triangulate(def);
  def.AnimType = 1;
  TFrameRenderer r;
  RenderFraction(r, def, black, bright, 0.25);
  const TFrameVertex v = r.Vertex(r.CurrentFrame, 5);
  EXPECT_NEAR(v.X, 12.5, 1e-3);
  EXPECT_EQ(v.Y, 10);  // nearest(5 x 0.25 + 11 x 0.75) = nearest(9.5)
}

}  // namespace
}  // namespace tweenix
