#include "formats/gif/gif_frame_mapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "formats/gif/gif_palette_builder.h"

namespace tweenix {
namespace {

struct Frame {
  int w, h;
  std::vector<uint8_t> bgr;
  TGIFColor At(int x, int y) const {
    const uint8_t* p = &bgr[3 * (static_cast<size_t>(y) * w + x)];
    return {p[2], p[1], p[0]};
  }
  void Set(int x, int y, TGIFColor c) {
    uint8_t* p = &bgr[3 * (static_cast<size_t>(y) * w + x)];
    p[0] = c.Blue;
    p[1] = c.Green;
    p[2] = c.Red;
  }
};

Frame Make(int w, int h, const std::function<TGIFColor(int, int)>& fn) {
  Frame f{w, h, std::vector<uint8_t>(3 * static_cast<size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f.Set(x, y, fn(x, y));
  return f;
}

TGIFColor Shown(const TFrameMapper& m, int w, int x, int y) {
  const uint8_t* p = &m.Shown()[3 * (static_cast<size_t>(y) * w + x)];
  return {p[0], p[1], p[2]};
}

// What a viewer draws: the frame's opaque pixels over what was shown.
void Draw(std::vector<TGIFColor>& screen, int w, const TFrameMapper::TFrame& f,
          const std::vector<TGIFColor>& palette) {
  for (int y = 0; y < f.Height; ++y)
    for (int x = 0; x < f.Width; ++x) {
      const uint8_t i = f.Indices[static_cast<size_t>(y) * f.Width + x];
      if (f.UsesTransparency && i == palette.size()) continue;
      ASSERT_LT(i, palette.size());
      screen[static_cast<size_t>(f.Top + y) * w + f.Left + x] = palette[i];
    }
}

int BruteNearest(const std::vector<TGIFColor>& p, float r, float g, float b) {
  int best = 0;
  for (size_t i = 1; i < p.size(); ++i)
    if (ColorDistance(r, g, b, p[i].Red, p[i].Green, p[i].Blue) <
        ColorDistance(r, g, b, p[best].Red, p[best].Green, p[best].Blue))
      best = static_cast<int>(i);
  return best;
}

TEST(GIFFrameMapper, NearestColourIsTheTrueNearest) {
  std::mt19937 rng(45);
  for (int size : {1, 2, 17, 255, 256}) {
    std::vector<TGIFColor> palette;
    for (int i = 0; i < size; ++i)
      palette.push_back(
          {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
    const TNearestColor nearest(palette);
    for (int k = 0; k < 2000; ++k) {
      const float r = static_cast<float>(rng() % 256), g = static_cast<float>(rng() % 256),
                  b = static_cast<float>(rng() % 256);
      const int found = nearest.Find(r, g, b);
      const TGIFColor& f = palette[static_cast<size_t>(found)];
      const int want = BruteNearest(palette, r, g, b);
      const TGIFColor& w = palette[static_cast<size_t>(want)];
      // Ties may pick either entry; the distance must be the least.
      EXPECT_EQ(ColorDistance(r, g, b, f.Red, f.Green, f.Blue),
                ColorDistance(r, g, b, w.Red, w.Green, w.Blue))
          << size << " colours";
    }
  }
}

const std::vector<TGIFColor> kFour = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}};

class GIFFrameMapperDither : public ::testing::TestWithParam<TFrameDither> {};

// Pictures of palette colours come out exact in every mode, frame after frame, and the
// frames after the first hold only the rectangle that changed.
TEST_P(GIFFrameMapperDither, PaletteColoursAreExactAndOnlyChangesAreWritten) {
  const int w = 24, h = 16;
  TFrameMapper mapper(w, h, GetParam());
  Frame f = Make(w, h, [](int x, int y) { return kFour[(x / 4 + y / 4) % 4]; });
  std::vector<TGIFColor> screen(static_cast<size_t>(w) * h);
  auto first = mapper.Map(f.bgr.data(), 3 * w, kFour);
  EXPECT_EQ(first.Left, 0);
  EXPECT_EQ(first.Top, 0);
  EXPECT_EQ(first.Width, w);
  EXPECT_EQ(first.Height, h);
  EXPECT_FALSE(first.UsesTransparency);
  Draw(screen, w, first, kFour);
  for (int step = 1; step <= 3; ++step) {
    // A small block moves; everything else stays.
    for (int y = 5; y < 8; ++y)
      for (int x = 3 * step; x < 3 * step + 4; ++x) f.Set(x, y, kFour[step % 4]);
    auto next = mapper.Map(f.bgr.data(), 3 * w, kFour);
    Draw(screen, w, next, kFour);
    EXPECT_GE(next.Left, 3 * step - 1);
    EXPECT_LE(next.Left + next.Width, 3 * step + 4);
    EXPECT_GE(next.Top, 5);
    EXPECT_LE(next.Top + next.Height, 8);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(screen[static_cast<size_t>(y) * w + x], f.At(x, y)) << x << "," << y;
        ASSERT_EQ(Shown(mapper, w, x, y), f.At(x, y));
      }
  }
  // Nothing changes: one transparent pixel.
  auto same = mapper.Map(f.bgr.data(), 3 * w, kFour);
  EXPECT_EQ(same.Width, 1);
  EXPECT_EQ(same.Height, 1);
  EXPECT_TRUE(same.UsesTransparency);
  EXPECT_EQ(same.Indices, std::vector<uint8_t>{4});
}

// A pixel whose source did not change keeps its shown colour, even under a new palette
// that does not hold it; the frame then has no opaque form.
TEST_P(GIFFrameMapperDither, StillPixelsKeepTheirColourUnderANewPalette) {
  const int w = 32, h = 16;
  TFrameMapper mapper(w, h, GetParam());
  Frame f = Make(w, h, [](int x, int y) {
    return TGIFColor{static_cast<uint8_t>(8 * x), static_cast<uint8_t>(16 * y), 90};
  });
  TColorHistogram hist;
  hist.AddPixels(f.bgr.data(), w, h, 3 * w);
  mapper.Map(f.bgr.data(), 3 * w, BuildPalette(hist, 16));
  const std::vector<uint8_t> before = mapper.Shown();
  for (int x = 0; x < w; ++x) f.Set(x, 0, {1, 2, 3});  // the top row changes
  const std::vector<TGIFColor> other = {{1, 2, 3}, {200, 100, 50}};
  auto next = mapper.Map(f.bgr.data(), 3 * w, other);
  EXPECT_EQ(next.Top, 0);
  EXPECT_EQ(next.Height, 1);
  EXPECT_EQ(next.Width, w);
  EXPECT_TRUE(next.Opaque.empty());
  for (int y = 1; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        const size_t i = 3 * (static_cast<size_t>(y) * w + x) + k;
        ASSERT_EQ(mapper.Shown()[i], before[i]);
      }
  for (int x = 0; x < w; ++x) EXPECT_EQ(Shown(mapper, w, x, 0), (TGIFColor{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Modes, GIFFrameMapperDither,
                         ::testing::Values(fdNone, fdOrdered, fdDiffusion));

// With the shown colours in the palette the frame also comes opaque, drawing the same.
TEST(GIFFrameMapper, OpaqueFormDrawsTheSame) {
  const int w = 8, h = 8;
  TFrameMapper mapper(w, h, fdNone);
  Frame f = Make(w, h, [](int x, int) { return kFour[x % 2]; });
  mapper.Map(f.bgr.data(), 3 * w, kFour);
  f.Set(2, 2, kFour[3]);
  f.Set(5, 4, kFour[2]);
  auto next = mapper.Map(f.bgr.data(), 3 * w, kFour);
  ASSERT_TRUE(next.UsesTransparency);
  ASSERT_EQ(next.Opaque.size(), next.Indices.size());
  EXPECT_EQ(next.Left, 2);
  EXPECT_EQ(next.Top, 2);
  EXPECT_EQ(next.Width, 4);
  EXPECT_EQ(next.Height, 3);
  for (int y = 0; y < next.Height; ++y)
    for (int x = 0; x < next.Width; ++x) {
      const uint8_t o = next.Opaque[static_cast<size_t>(y) * next.Width + x];
      ASSERT_LT(o, kFour.size());
      EXPECT_EQ(kFour[o], f.At(next.Left + x, next.Top + y));
    }
}

// A source colour nearer to what is shown than to any palette colour stays as shown.
TEST(GIFFrameMapper, NearlyUnchangedPixelsStayAsShown) {
  const int w = 4, h = 1;
  TFrameMapper mapper(w, h, fdNone);
  Frame f = Make(w, h, [](int, int) { return TGIFColor{100, 100, 100}; });
  mapper.Map(f.bgr.data(), 3 * w, {{100, 100, 100}});
  f.Set(1, 0, {103, 100, 100});  // nearer 100 than 0 or 255
  f.Set(3, 0, {250, 250, 250});
  auto next = mapper.Map(f.bgr.data(), 3 * w, {{0, 0, 0}, {255, 255, 255}});
  EXPECT_EQ(next.Left, 3);
  EXPECT_EQ(next.Width, 1);
  EXPECT_EQ(Shown(mapper, w, 1, 0), (TGIFColor{100, 100, 100}));
  EXPECT_EQ(Shown(mapper, w, 3, 0), (TGIFColor{255, 255, 255}));
}

struct MeanCase {
  TFrameDither dither;
  bool spreads;  // the grey comes out as a mix of black and white
};
class GIFFrameMapperMean : public ::testing::TestWithParam<MeanCase> {};

// A flat grey between two palette colours: dithering mixes them to the grey on average,
// without dithering every pixel takes the nearer one.
TEST_P(GIFFrameMapperMean, DitheringKeepsTheMeanOfAFlatArea) {
  const MeanCase c = GetParam();
  const int w = 64, h = 64;
  TFrameMapper mapper(w, h, c.dither);
  const Frame f = Make(w, h, [](int, int) { return TGIFColor{150, 150, 150}; });
  const std::vector<TGIFColor> palette = {{100, 100, 100}, {200, 200, 200}};
  mapper.Map(f.bgr.data(), 3 * w, palette);
  double sum = 0;
  int light = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      sum += Shown(mapper, w, x, y).Green;
      light += Shown(mapper, w, x, y).Green == 200;
    }
  const double mean = sum / (w * h);
  if (c.spreads) {
    EXPECT_NEAR(mean, 150, 6);
    EXPECT_GT(light, w * h / 3);
  } else {
    EXPECT_TRUE(light == 0 || light == w * h);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, GIFFrameMapperMean,
                         ::testing::Values(MeanCase{fdNone, false}, MeanCase{fdOrdered, true},
                                           MeanCase{fdDiffusion, true}));

// The error a pixel passes on is limited: a single dark pixel in a light area does not
// leave a trail of wrong colours behind it.
TEST(GIFFrameMapper, DiffusedErrorDoesNotSmear) {
  const int w = 40, h = 3;
  TFrameMapper mapper(w, h, fdDiffusion);
  Frame f = Make(w, h, [](int, int) { return TGIFColor{255, 255, 255}; });
  f.Set(0, 0, {0, 0, 255});  // pure blue, drawn in the palette's black or white
  const std::vector<TGIFColor> palette = {{0, 0, 0}, {255, 255, 255}, {60, 60, 60}};
  mapper.Map(f.bgr.data(), 3 * w, palette);
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x > 0 || y > 0) && !(Shown(mapper, w, x, y) == TGIFColor{255, 255, 255})) ++wrong;
  EXPECT_LE(wrong, 3);
}

}  // namespace
}  // namespace tweenix
