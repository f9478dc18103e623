#include "animation/vector_spans.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/frame_renderer.h"

namespace tweenix {
namespace {

// Picture A holds x at column x and picture B y at row y in every channel (24-bit: the
// channels as x, x ^ 0x55 and 255 - x), so a span along row 0 of A with B's row fixed
// meets every pair of samples once.
TLinearBitmap Gradient(TPixelFormat Format, bool Columns) {
  TLinearBitmap b(256, 256, Format);
  if (Format == pf8bit) *b.Palette = GrayPal;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const int v = Columns ? x : y;
      uint8_t* p = b.PixelPtr(x, y);
      p[0] = static_cast<uint8_t>(v);
      if (Format == pf24bit) {
        p[1] = static_cast<uint8_t>(v ^ 0x55);
        p[2] = static_cast<uint8_t>(255 - v);
      }
    }
  return b;
}

// Every vector width this processor has: each draws the same.
std::vector<int> Widths() {
  std::vector<int> widths;
  for (int w : {256, 512})
    if (w <= VectorSpansWidth()) widths.push_back(w);
  return widths;
}

TEST(VectorSpans, MixEveryPairAsTheIntegerRule) {
  if (!VectorSpansAvailable()) GTEST_SKIP() << "no AVX2 here (or TWEENIX_PLAIN_RENDER set)";
  for (int width : Widths())
    for (TPixelFormat format : {pf8bit, pf24bit}) {
      const TLinearBitmap a = Gradient(format, true), b = Gradient(format, false);
      TLinearBitmap render(256, 1, pf24bit);
      // Up to 257 the sums fit 16 bits; beyond, the mix goes through doubles (even counts
      // with f = L / 2 meet exact halves; odd counts, which have none, multiply by the
      // reciprocal).
      for (int last : {2, 4, 24, 99, 256, 257, 258, 259, 299, 300, 999, 1000, 65535, 65536,
                       (1 << 24) - 1, 1 << 24, 2147483645, 2147483646}) {
        ASSERT_TRUE(VectorSpansFit(256, 256, 256, 256, format == pf8bit, last));
        std::vector<int> frames;
        if (last <= 257)
          for (int f = 0; f <= last; f += last > 30 ? 7 : 1) frames.push_back(f);
        else
          frames = {0, 1, last / 3, last / 2 - 1, last / 2, last / 2 + 1, last - 1, last};
        for (int f : frames) {
          TVectorSpans spans(a, b, f, last);
          spans.Width = width;
          for (int row = 0; row < 256; row += 3) {
            const double start[4] = {0, 0, 0, static_cast<double>(row)}, step[4] = {1, 0, 0, 0};
            spans.Draw(render.Map.get(), 256, start, step);
            for (int x = 0; x < 256; ++x) {
              const uint8_t* pa = a.PixelPtr(x, 0);
              const uint8_t* pb = b.PixelPtr(0, row);
              for (int c = 0; c < 3; ++c) {
                const int k = format == pf8bit ? 0 : c;
                ASSERT_EQ(render.PixelPtr(x, 0)[c], MixSamples(pa[k], pb[k], f, last))
                    << "width " << width << " format " << format << " L " << last << " f " << f
                    << " a " << int(pa[k]) << " b " << int(pb[k]);
              }
            }
          }
        }
      }
    }
}

TEST(VectorSpans, MixEverySumForEveryFrameCount) {
  // With weight 1 of A, a + b (L - 1) takes every value from 0 to 255 L once over all
  // pairs, so each frame count's division is checked for every sum it can meet. One
  // batch of 256 spans (one per row of B) also drives the side-by-side lanes.
  if (!VectorSpansAvailable()) GTEST_SKIP() << "no AVX2 here (or TWEENIX_PLAIN_RENDER set)";
  for (int width : Widths())
    for (TPixelFormat format : {pf8bit, pf24bit}) {
      const TLinearBitmap a = Gradient(format, true), b = Gradient(format, false);
      TLinearBitmap render(256, 256, pf24bit);
      for (int last = 1; last <= 257; ++last)
        for (int f : {1, last - 1}) {
          TVectorSpans spans(a, b, f, last);
          spans.Width = width;
          for (int row = 0; row < 256; ++row) {
            const double start[4] = {0, 0, 0, static_cast<double>(row)}, step[4] = {1, 0, 0, 0};
            spans.Add(render.ScanLine(row), 256, start, step);
          }
          spans.Flush();
          for (int row = 0; row < 256; ++row)
            for (int x = 0; x < 256; ++x)
              for (int c = 0; c < 3; ++c) {
                const int k = format == pf8bit ? 0 : c;
                const int sa = a.PixelPtr(x, 0)[k], sb = b.PixelPtr(0, row)[k];
                ASSERT_EQ(render.PixelPtr(x, row)[c], MixSamples(sa, sb, f, last))
                    << "width " << width << " format " << format << " L " << last << " f " << f
                    << " a " << sa << " b " << sb;
              }
        }
    }
}

TEST(VectorSpans, LaterSpansWinWhereTheyOverlap) {
  // Spans of many lengths on one row, queued so that each overlaps the one before; the
  // lanes take them out of order, but the frame must be as if drawn one after another.
  if (!VectorSpansAvailable()) GTEST_SKIP() << "no AVX2 here (or TWEENIX_PLAIN_RENDER set)";
  for (int width : Widths())
    for (TPixelFormat format : {pf8bit, pf24bit}) {
      const TLinearBitmap a = Gradient(format, true), b = Gradient(format, false);
      TLinearBitmap render(512, 1, pf24bit), expected(512, 1, pf24bit);
      std::memset(render.Map.get(), 9, static_cast<size_t>(render.Size));
      std::memset(expected.Map.get(), 9, static_cast<size_t>(expected.Size));
      TVectorSpans spans(a, b, 3, 7);
      spans.Width = width;
      const int lengths[] = {1, 40, 3, 17, 60, 2, 1, 33, 90, 5, 24, 1, 70};
      int x = 0, k = 0;
      for (int len : lengths) {
        ASSERT_LE(x + len, 512);
        // Sources differ per span (B's row k), so a pixel shows which span drew it last.
        const double start[4] = {static_cast<double>(k), 0, 0, static_cast<double>(20 * k)};
        const double step[4] = {1, 0, 0.5, 0};
        spans.Add(render.PixelPtr(x, 0), len, start, step);
        for (int i = 0; i < len; ++i) {
          double bx = 0;
          for (int j = 0; j < i; ++j) bx += 0.5;
          const int xb = NearestInt(bx);
          for (int c = 0; c < 3; ++c) {
            const int ch = format == pf8bit ? 0 : c;
            expected.PixelPtr(x + i, 0)[c] =
                MixSamples(a.PixelPtr(k + i, 0)[ch], b.PixelPtr(xb, 20 * k)[ch], 3, 7);
          }
        }
        x = std::max(0, x + len - 1 - k % 3);  // the next span starts on or before this end
        ++k;
      }
      spans.Flush();
      EXPECT_EQ(std::memcmp(render.Map.get(), expected.Map.get(), expected.Size), 0)
          << "width " << width << " format " << format;
    }
}

TEST(VectorSpans, EveryLengthWritesItsSpanAndNothingElse) {
  // Lengths on both sides of every vector size and of the grey pixels' threefold spread:
  // the tails are stored under masks or through a buffer, never past the span's end.
  if (!VectorSpansAvailable()) GTEST_SKIP() << "no AVX2 here (or TWEENIX_PLAIN_RENDER set)";
  for (int width : Widths())
    for (TPixelFormat format : {pf8bit, pf24bit}) {
      const TLinearBitmap a = Gradient(format, true), b = Gradient(format, false);
      for (int len = 1; len <= 100; ++len) {
        TLinearBitmap render(128, 1, pf24bit);
        std::memset(render.Map.get(), 7, static_cast<size_t>(render.Size));
        TVectorSpans spans(a, b, 2, 5);
        spans.Width = width;
        const double start[4] = {10, 0, 0, 200}, step[4] = {1, 0, 0, 0};
        spans.Draw(render.PixelPtr(5, 0), len, start, step);
        for (int x = 0; x < 128; ++x)
          for (int c = 0; c < 3; ++c) {
            const int k = format == pf8bit ? 0 : c;
            const int want = x < 5 || x >= 5 + len ? 7
                                                   : MixSamples(a.PixelPtr(10 + x - 5, 0)[k],
                                                                b.PixelPtr(0, 200)[k], 2, 5);
            ASSERT_EQ(render.PixelPtr(x, 0)[c], want)
                << "width " << width << " format " << format << " length " << len << " x " << x;
          }
      }
    }
}

TEST(VectorSpans, DrawsOnlyItsSpanAndRoundsHalvesToEven) {
  if (!VectorSpansAvailable()) GTEST_SKIP() << "no AVX2 here (or TWEENIX_PLAIN_RENDER set)";
  const TLinearBitmap a = Gradient(pf24bit, true), b = Gradient(pf24bit, true);
  TLinearBitmap render(40, 1, pf24bit);
  std::memset(render.Map.get(), 7, static_cast<size_t>(render.Size));
  // Columns 0.5, 1.0, 1.5, 2.0, 2.5: halves go to 0, 2 and 2.
  const double start[4] = {0.5, 0, 0.5, 0}, step[4] = {0.5, 0, 0.5, 0};
  TVectorSpans spans(a, b, 1, 2);
  spans.Draw(render.PixelPtr(3, 0), 5, start, step);
  const int expected[5] = {0, 1, 2, 2, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(render.PixelPtr(3 + i, 0)[0], expected[i]) << i;
  for (int x : {0, 1, 2, 8, 9, 39}) EXPECT_EQ(render.PixelPtr(x, 0)[0], 7) << x;
}

TEST(VectorSpans, FitsOnlyWhereOffsetsStaySmall) {
  const struct {
    int wa, ha, wb, hb;
    bool grey;
    int last;
    bool fits;
  } cases[] = {
      {1920, 1080, 1920, 1080, false, 24, true}, {10922, 10, 10, 10, false, 24, true},
      {10923, 10, 10, 10, false, 24, false},     {10923, 10, 10, 10, true, 24, true},
      {32767, 32767, 10, 10, true, 99, true},    {32768, 10, 10, 10, true, 99, false},
      {10, 10, 10, 32768, true, 99, false},      {10, 10, 10, 10, false, 257, true},
      {10, 10, 10, 10, false, 258, true},        {10, 10, 10, 10, false, 2147483646, true},
      {10, 10, 10, 10, true, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VectorSpansFit(c.wa, c.ha, c.wb, c.hb, c.grey, c.last), c.fits)
        << c.wa << "x" << c.ha << " " << c.wb << "x" << c.hb << " grey " << c.grey << " L "
        << c.last;
}

}  // namespace
}  // namespace tweenix
