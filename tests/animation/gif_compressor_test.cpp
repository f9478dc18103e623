/*
 * Drives TGIFCompressor through its working cycle of Open, an optional ChoosePalette, WriteFrame
 * with DIB bytes, then Close, and checks the GIF that results. Synthetic bitmaps are built from
 * small pixel functions, and the written file is decoded again by giflib, by the project's own
 * TGIFImage or by ImageMagick, so the writer is not judged solely by its own reader. Where no
 * colours should be lost, decoded pixels are compared exactly with the source bitmap; dithered
 * greys are held to error bounds. One test instead compares the streamed file byte for byte with
 * an animation assembled in memory. A file must be closed by the sink before it is read back.
 */
#include "animation/gif_compressor.h"

#include <gtest/gtest.h>
#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "formats/gif/gif_image.h"
#include "imaging/color_reduction.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

using PixelFn = std::function<TPaletteEntry(int x, int y)>;  // Blue, Green, Red

TLinearBitmap Picture24(int w, int h, const PixelFn& fn) {
  TLinearBitmap bmp(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TPaletteEntry c = fn(x, y);
      // The entry's bytes go in unchanged, so a pixel function must return blue, green, red: {0,
      // 0, 255} paints red.
      std::copy(c.begin(), c.end(), bmp.PixelPtr(x, y));
    }
  return bmp;
}

// The callback's value is stored as a palette index; with GrayPal as the palette it stands for a
// grey level.
TLinearBitmap Grey8(int w, int h, const std::function<uint8_t(int, int)>& fn) {
  TLinearBitmap bmp(w, h, pf8bit);
  *bmp.Palette = GrayPal;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *bmp.PixelPtr(x, y) = fn(x, y);
  return bmp;
}

fs::path TempName(const std::string& stem) {
  return fs::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + ".gif");
}

// One frame as giflib decodes it: size, delay, loop count (-1 = none), RGB pixels.
struct OracleFrame {
  // The -1 defaults mean that the extension was absent, which must stay distinct from a stored 0:
  // a delay of 0 is a real result at 300 frames per second.
  int width = 0, height = 0, delay = -1, loop = -1;
  std::vector<TGIFColor> pixels;
  // False means that the frame is drawn with the screen's global map.
  bool localMap = false;
};

// Decodes the whole file with giflib and copies out what the tests need, since closing the file
// frees giflib's own frames. It returns a value, so gtest's ASSERT macros cannot be used here;
// failures are recorded with EXPECT, and a file that cannot be opened yields an empty list.
std::vector<OracleFrame> ReadWithGiflib(const fs::path& file) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  if (!gif) return {};
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  std::vector<OracleFrame> frames;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& img = gif->SavedImages[i];
    OracleFrame f;
    f.width = img.ImageDesc.Width;
    f.height = img.ImageDesc.Height;
    f.localMap = img.ImageDesc.ColorMap != nullptr;
    GraphicsControlBlock gcb;
    // giflib reports an error here when the frame has no graphics control block, and the delay
    // then stays at -1.
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) f.delay = gcb.DelayTime;
    // giflib keeps an extension's sub-blocks as consecutive entries: the 11-byte identifier is in
    // one and its data in the next. The bound e + 1 keeps that look-ahead inside the array.
    for (int e = 0; e + 1 < img.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = img.ExtensionBlocks[e];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::string(reinterpret_cast<char*>(b.Bytes), 11) == "NETSCAPE2.0") {
        const ExtensionBlock& d = img.ExtensionBlocks[e + 1];
        // The data is a 1 followed by the count, low byte first. For 30207 the bytes are 255 and
        // 117, and 255 + 117 * 256 gives 30207 again.
        if (d.ByteCount >= 3 && d.Bytes[0] == 1) f.loop = d.Bytes[1] | (d.Bytes[2] << 8);
      }
    }
    // A frame's local map takes precedence over the global one, as in any GIF decoder.
    const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
    EXPECT_NE(map, nullptr);
    for (int p = 0; map && p < f.width * f.height; ++p) {
      const GifColorType c = map->Colors[img.RasterBits[p]];
      f.pixels.push_back(TGIFColor{c.Red, c.Green, c.Blue});
    }
    frames.push_back(std::move(f));
  }
  DGifCloseFile(gif, &error);
  return frames;
}

// Returns a pixel as red, green, blue whatever the bitmap's format, so it can be compared with
// decoded GIF colours. Both the palette entries and the 24-bit pixels are stored blue first, hence
// the reversed indices. An 8-bit bitmap must have its palette set.
TGIFColor RGB(const TLinearBitmap& bmp, int x, int y) {
  const uint8_t* p = bmp.PixelPtr(x, y);
  if (bmp.PixelFormat == pf8bit) {
    const auto& e = (*bmp.Palette)[*p];
    return TGIFColor{e[2], e[1], e[0]};
  }
  return TGIFColor{p[2], p[1], p[0]};
}

void ExpectSamePixels(const OracleFrame& f, const TLinearBitmap& expected, const char* what) {
  // The sizes are checked first because the loop below indexes both pictures with the same
  // coordinates. A failed ASSERT leaves this helper but not the calling test.
  ASSERT_EQ(f.width, expected.Width);
  ASSERT_EQ(f.height, expected.Height);
  // Differences are counted and reported once, so a wrong palette gives one failure instead of one
  // per pixel.
  int mismatches = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (!(f.pixels[static_cast<size_t>(y) * f.width + x] == RGB(expected, x, y))) ++mismatches;
  EXPECT_EQ(mismatches, 0) << what;
}

// The flags pack two settings: the low 16 bits hold the loop count, with 0 for no loop extension,
// and 65536 asks for a global palette.
TAVISettings GIFSettings(int fps, int32_t flags) {
  TAVISettings s;
  s.FrameRate = fps;
  s.Flags = flags;
  return s;
}

struct DelayCase {
  int fps;
  int delay;
};
class GIFCompressorDelay : public ::testing::TestWithParam<DelayCase> {};

// Writes two frames at the given rate and expects the same delay, in hundredths of a second, on
// both.
TEST_P(GIFCompressorDelay, FrameDelayIs100DivFrameRate) {
  const DelayCase c = GetParam();
  const fs::path file = TempName("delay");
  {
    TGIFCompressor sink;
    TAVISettings s = GIFSettings(c.fps, 0);
    ASSERT_EQ(sink.Open(file.string(), s), 0);
    const auto red = Picture24(4, 3, [](int, int) { return TPaletteEntry{0, 0, 255}; });
    EXPECT_EQ(sink.WriteFrame(red.GetDIB()), 0);
    EXPECT_EQ(sink.WriteFrame(red.GetDIB()), 0);
    EXPECT_EQ(sink.Close(), 0);
  }
  const auto frames = ReadWithGiflib(file);
  ASSERT_EQ(frames.size(), 2u);
  for (const auto& f : frames) {
    EXPECT_EQ(f.delay, c.delay);
    EXPECT_EQ(f.loop, -1) << "no loop extension without Make loop";
  }
  fs::remove(file);
}

// The division is an integer one and drops the remainder: 100 / 15 gives 6, 100 / 18 gives 5, and
// 100 / 300 gives 0.
INSTANTIATE_TEST_SUITE_P(Rates, GIFCompressorDelay,
                         ::testing::Values(DelayCase{15, 6}, DelayCase{1, 100}, DelayCase{300, 0},
                                           DelayCase{18, 5}));

TEST(GIFCompressor, MakeLoopPutsTheLoopCountIntoEveryFrame) {
  const fs::path file = TempName("loop");
  TGIFCompressor sink;
  // 30207 is below 65536, so it sets the loop count and leaves the global palette off.
  TAVISettings s = GIFSettings(10, 30207);
  sink.Open(file.string(), s);
  EXPECT_EQ(sink.LoopCount, 30207);
  EXPECT_FALSE(sink.GlobalPalette);
  std::vector<TLinearBitmap> pictures;
  for (int i = 0; i < 3; ++i) {
    // Blue takes 16 values and green 8 while red is fixed within a frame, which gives the 128
    // distinct colours. Red changes from frame to frame, so the frames need different maps.
    pictures.push_back(Picture24(16, 8, [i](int x, int y) {
      return TPaletteEntry{static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 30), static_cast<uint8_t>(i * 100)};
    }));
    sink.WriteFrame(pictures.back().GetDIB());
  }
  sink.Close();
  const auto frames = ReadWithGiflib(file);
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].loop, 30207);
    EXPECT_EQ(frames[i].delay, 10);
    EXPECT_TRUE(frames[i].localMap) << "each frame keeps its own map";
    // 128 colours per frame: the octree keeps them exactly.
    ExpectSamePixels(frames[i], pictures[i], "per-frame palette");
  }
  fs::remove(file);
}

TEST(GIFCompressor, GreyPicturesAreDitheredToTheGreyRampInOneGlobalMap) {
  const fs::path file = TempName("grey");
  TGIFCompressor sink;
  TAVISettings s = GIFSettings(15, 0);
  sink.Open(file.string(), s);
  const auto a = Grey8(20, 10, [](int x, int y) { return static_cast<uint8_t>(x * 12 + y); });
  const auto b = Grey8(20, 10, [](int x, int y) { return static_cast<uint8_t>(255 - x * 12 - y); });
  // The last argument is false and the flags are 0, yet a fixed palette is expected: two grey
  // pictures are enough to select the grey ramp and switch the sink to a global map.
  sink.ChoosePalette(a, b, false);
  ASSERT_NE(sink.FixedPalette, nullptr);
  EXPECT_EQ(*sink.FixedPalette, GrayPal);
  EXPECT_TRUE(sink.GlobalPalette);
  for (const auto* p : {&a, &b}) {
    // The sink is fed a 24-bit copy, while the 8-bit originals stay untouched as the reference for
    // the error measurement.
    TLinearBitmap frame(*p);
    frame.SetPixelFormat(pf24bit);
    sink.WriteFrame(frame.GetDIB());
  }
  sink.Close();

  // The project's own reader is used here to reach the header's map and its Sorted flag, which
  // OracleFrame does not carry.
  TGIFImage gif;
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  gif.LoadFromBytes(bytes);
  ASSERT_EQ(gif.Images.size(), 2u);
  EXPECT_TRUE(gif.Header.ColorMap.Sorted);
  EXPECT_FALSE(gif.Header.ColorMap.Empty());
  for (const TGIFColor& c : gif.Header.ColorMap.Entries) {
    EXPECT_EQ(c.Red, c.Green);
    EXPECT_EQ(c.Green, c.Blue);
  }
  // The lookup answers per 15-bit colour class (8 grey levels share one), so the
  // dithering spreads the difference: close per pixel, right on average.
  const auto frames = ReadWithGiflib(file);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(frames[0].localMap);
  for (int i = 0; i < 2; ++i) {
    const TLinearBitmap& expected = i == 0 ? a : b;
    // The signed sum shows a drift towards lighter or darker, where opposite errors cancel; the
    // absolute sum shows how strong the noise is. With 200 pixels the limits below come to a drift
    // under 400 and a total error under 1600.
    long sum = 0, sumAbs = 0;
    for (int y = 0; y < expected.Height; ++y)
      for (int x = 0; x < expected.Width; ++x) {
        const TGIFColor got = frames[i].pixels[static_cast<size_t>(y) * expected.Width + x];
        ASSERT_EQ(got.Red, got.Green);
        ASSERT_EQ(got.Green, got.Blue);
        const int d = got.Red - *expected.PixelPtr(x, y);
        sum += d;
        sumAbs += std::abs(d);
        // A single pixel may be off by 24 levels, the width of three colour classes of 8.
        ASSERT_LE(std::abs(d), 24) << x << "," << y;
      }
    const double n = expected.Width * expected.Height;
    EXPECT_LT(std::abs(sum / n), 2.0) << i;
    EXPECT_LT(sumAbs / n, 8.0) << i;
  }
  fs::remove(file);
}

TEST(GIFCompressor, GlobalPaletteUsesTheMostFrequentColoursOfBothPictures) {
  // A: left half red, right half green; B (narrower): blue. The uncovered area is black.
  const auto a = Picture24(10, 4, [](int x, int) { return x < 5 ? TPaletteEntry{0, 0, 255} : TPaletteEntry{0, 255, 0}; });
  const auto b = Picture24(6, 4, [](int, int) { return TPaletteEntry{255, 0, 0}; });
  // The counts cover a 10 by 8 area, both pictures one above the other: B fills 6 of 10 columns in
  // its 4 rows, which leaves 4 * 4 = 16 black pixels.
  const TPalette palette = StackedFrequencyPalette(a, b);
  // 24 blue, 20 red, 20 green, 16 black.
  EXPECT_EQ(palette[0], (TPaletteEntry{255, 0, 0}));
  // Red and green tie at 20 pixels, so either order is accepted for these two places.
  const std::vector<TPaletteEntry> next = {palette[1], palette[2]};
  EXPECT_NE(std::find(next.begin(), next.end(), TPaletteEntry{0, 0, 255}), next.end());
  EXPECT_NE(std::find(next.begin(), next.end(), TPaletteEntry{0, 255, 0}), next.end());
  EXPECT_EQ(palette[3], (TPaletteEntry{0, 0, 0}));

  const fs::path file = TempName("global");
  TGIFCompressor sink;
  // Both settings in one value: the loop count 30207 in the low half and the global palette bit
  // above it.
  TAVISettings s = GIFSettings(15, 30207 + 65536);
  sink.Open(file.string(), s);
  EXPECT_TRUE(sink.GlobalPalette);
  sink.ChoosePalette(a, b, true);
  ASSERT_NE(sink.FixedPalette, nullptr);
  sink.WriteFrame(a.GetDIB());
  sink.Close();
  const auto frames = ReadWithGiflib(file);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(frames[0].localMap);
  EXPECT_EQ(frames[0].loop, 30207);
  // Red and green are both in the fixed palette, so the match must be exact even though the frame
  // is reduced to a shared map.
  ExpectSamePixels(frames[0], a, "global palette");
  fs::remove(file);
}

// Builds each case twice, once as a complete TGIFImage and once through the sink, and requires
// identical bytes. Any change to the sink's reduction settings, extension order or map merging
// must therefore be mirrored in the reference built here.
TEST(GIFCompressor, FramesGoOutAsTheyComeAndTheFileIsTheWholeAnimationWrittenAtOnce) {
  // Frames of few and of many colours (the header's colour resolution is the most bits
  // of any map, known only at the end), per-frame maps and the merged global map, with
  // and without a fixed palette, with and without the loop extension.
  std::vector<TLinearBitmap> pictures;
  pictures.push_back(Picture24(23, 9, [](int x, int) {
    return x < 11 ? TPaletteEntry{0, 0, 255} : TPaletteEntry{20, 200, 0};
  }));
  for (int i = 0; i < 3; ++i)
    pictures.push_back(Picture24(23, 9, [i](int x, int y) {
      // Some sums pass 255 and wrap in the cast: x = 22 with i = 2 gives 322, stored as 66. A
      // picture has 23 * 9 = 207 pixels, so it cannot exceed 256 colours.
      return TPaletteEntry{static_cast<uint8_t>(x * 11 + i * 40), static_cast<uint8_t>(y * 28),
                           static_cast<uint8_t>((x * y * 7 + i * 90) & 255)};
    }));
  pictures.push_back(Picture24(23, 9, [](int, int) { return TPaletteEntry{9, 9, 9}; }));
  struct Case {
    const char* what;
    int32_t flags;
    bool fixed;  // the palette of both pictures, as "Global palette" chooses it
  } cases[] = {{"per-frame maps", 0, false},
               {"per-frame maps, loop", 30207, false},
               {"merged map", 65536, false},
               {"fixed palette, loop", 65536 + 7, true}};
  // A directory of its own lets the test count what is left beside the GIF.
  const fs::path dir = TempName("streamed");
  fs::create_directories(dir);
  for (const Case& c : cases) {
    const fs::path file = dir / "a.gif";
    std::vector<uint8_t> want;
    {
      // The animation kept whole and written at once.
      TGIFImage whole;
      whole.SetDitherMode(dmBurkes);
      whole.SetReductionBits(8);
      // The reference gets its speed from the same integer division as the frame rate of 12 used
      // for the sink below: 100 / 12 = 8.
      whole.SetAnimationSpeed(100 / 12);
      const TPalette fixed = StackedFrequencyPalette(pictures[1], pictures[2]);
      for (const TLinearBitmap& p : pictures) {
        // In the fixed case the picture is reduced to the given palette before it is added;
        // otherwise Add does the reduction with the modes set above.
        const int index = c.fixed ? whole.Add(ReduceColors(p, rmPalette, dmBurkes, 8, &fixed), 256)
                                  : whole.Add(p);
        TGIFSubImage& sub = *whole.Images[static_cast<size_t>(index)];
        auto control = std::make_unique<TGIFGraphicControlExtension>(&whole);
        control->Delay = static_cast<uint16_t>(whole.AnimationSpeed());
        // The control extension goes in before the loop extension. The order is part of the file's
        // bytes, so swapping them would break the comparison.
        sub.Extensions.push_back(std::move(control));
        if ((c.flags & 0xFFFF) >= 1) {
          auto loop = std::make_unique<TGIFAppExtNSLoop>(&whole);
          loop->LoopCount = static_cast<uint16_t>(c.flags & 0xFFFF);
          sub.Extensions.push_back(std::move(loop));
        }
      }
      // Merging has to wait until all frames are added, because the shared map is built from their
      // separate maps.
      if (c.flags >> 16) whole.OptimizeColorMaps();
      want = whole.SaveToBytes();
    }
    TGIFCompressor sink;
    TAVISettings s = GIFSettings(12, c.flags);
    ASSERT_EQ(sink.Open(file.string(), s), 0);
    // The palette must be chosen after Open and before the first frame.
    if (c.fixed) sink.ChoosePalette(pictures[1], pictures[2], true);
    for (const TLinearBitmap& p : pictures) {
      ASSERT_EQ(sink.WriteFrame(p.GetDIB()), 0);
      // Nothing of the pixels stays in memory.
      for (const auto& f : sink.GIFImage->Images) EXPECT_TRUE(f->Data.empty()) << c.what;
    }
    ASSERT_EQ(sink.Close(), 0);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> got{std::istreambuf_iterator<char>(in), {}};
    // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print the contents of
    // both byte vectors.
    EXPECT_TRUE(got == want) << c.what << ": " << got.size() << " bytes, " << want.size()
                             << " expected";
    // The waiting pixels' scratch file is gone with the sink's work.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1) << c.what;
    fs::remove(file);
  }
  fs::remove_all(dir);
}

TEST(GIFCompressor, AFrameThatCannotBeMadeIsReportedAndNothingIsPutInPlace) {
  // Frames are made on other threads: the error comes back from a later WriteFrame (how
  // much later depends on the cores) or from Close; no frame is taken after it, Close
  // always says so, and the target never appears.
  const auto good = Picture24(8, 5, [](int x, int) { return TPaletteEntry{0, static_cast<uint8_t>(x * 30), 90}; });
  // The two values cover per-frame maps and the merged global map.
  for (int32_t flags : {0, 65536}) {
    const fs::path dir = TempName("unmade");
    fs::create_directories(dir);
    const fs::path file = dir / "a.gif";
    int raised_by_frames = 0;
    bool raised_by_close = false;
    {
      TGIFCompressor sink;
      TAVISettings s = GIFSettings(10, flags);
      ASSERT_EQ(sink.Open(file.string(), s), 0);
      // Exceptions are caught and counted for each call, so the remaining frames are still offered
      // after the error has come out.
      auto write = [&](const std::vector<uint8_t>& dib) {
        try {
          sink.WriteFrame(dib);
        } catch (const std::exception&) {
          ++raised_by_frames;
        }
      };
      write(good.GetDIB());
      write(std::vector<uint8_t>(7, 0));  // not a picture
      // These valid frames give the pending error a chance to surface before Close.
      for (int i = 0; i < 4; ++i) write(good.GetDIB());
      try {
        sink.Close();
      } catch (const std::exception&) {
        raised_by_close = true;
      }
    }
    // Zero is allowed because the error may first appear in Close. More than one would mean that
    // later calls raise it again instead of just refusing the frame.
    EXPECT_LE(raised_by_frames, 1) << flags;
    EXPECT_TRUE(raised_by_close) << flags;
    EXPECT_FALSE(fs::exists(file)) << flags;
    // The directory must be empty as well, so a leftover scratch file fails the test even when the
    // target is missing.
    EXPECT_TRUE(fs::is_empty(dir)) << flags;
    fs::remove_all(dir);
  }
}

// The counterpart of the grey test: red is fixed at 200 and blue at 0, so the pictures are not
// grey, and with the option off each frame is left to its own map.
TEST(GIFCompressor, WithoutTheOptionColourPicturesGetNoFixedPalette) {
  const auto a = Picture24(4, 4, [](int x, int) { return TPaletteEntry{0, static_cast<uint8_t>(x * 60), 200}; });
  TGIFCompressor sink;
  TAVISettings s = GIFSettings(15, 0);
  sink.Open(TempName("none").string(), s);
  sink.ChoosePalette(a, a, false);
  EXPECT_EQ(sink.FixedPalette, nullptr);
  EXPECT_FALSE(sink.GlobalPalette);
  sink.GIFImage.reset();  // nothing to write
}

TEST(GIFCompressor, ImageMagickReadsTheAnimationWithTheSamePixels) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
  const fs::path file = TempName("magick");
  TGIFCompressor sink;
  TAVISettings s = GIFSettings(20, 30207);
  sink.Open(file.string(), s);
  std::vector<TLinearBitmap> pictures;
  for (int i = 0; i < 2; ++i) {
    pictures.push_back(Picture24(12, 7, [i](int x, int y) {
      return TPaletteEntry{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(i * 200), static_cast<uint8_t>(y * 35)};
    }));
    sink.WriteFrame(pictures.back().GetDIB());
  }
  sink.Close();
  for (int i = 0; i < 2; ++i) {
    const fs::path raw = fs::temp_directory_path() / ("magick-" + std::to_string(::getpid()) + ".rgb");
    // The bracketed index selects one frame, and the quotes keep the shell from treating it as a
    // pattern. The output is bare 8-bit red, green, blue triples without a header, hence the
    // expected 12 * 7 * 3 = 252 bytes.
    const std::string cmd = "convert '" + file.string() + "[" + std::to_string(i) + "]' -depth 8 rgb:'" +
                            raw.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> rgb(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(rgb.size(), 12u * 7u * 3u);
    int mismatches = 0;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 12; ++x) {
        const TGIFColor c = RGB(pictures[i], x, y);
        // Pixels follow each other row by row, three bytes each: x = 2, y = 1 starts at (12 + 2) *
        // 3 = 42.
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * 12 + x) * 3];
        if (p[0] != c.Red || p[1] != c.Green || p[2] != c.Blue) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0) << "frame " << i;
    fs::remove(raw);
  }
  // For each frame this prints the delay in hundredths of a second and the frame's number. At 20
  // frames per second the delay is 100 / 20 = 5, which gives "5 0;5 1;" for two frames.
  FILE* pipe = popen(("identify -format '%T %s;' '" + file.string() + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[256] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, pipe);
  pclose(pipe);
  EXPECT_EQ(std::string(buf, n), "5 0;5 1;");
  fs::remove(file);
}

}  // namespace
}  // namespace tweenix
