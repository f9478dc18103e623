/*
 * Checks BMP support as callers meet it, through the handler lookup and through SaveToFile,
 * LoadFromFile and LoadFromDIB of TLinearBitmap. Each test calls RegisterBuiltinLoaders before its
 * first lookup, because the handler is found through the registry. Pictures make a round trip
 * through temporary files, and files written by ImageMagick and FFmpeg are read and compared with
 * ImageMagick's own reading of them.
 */
#include "formats/bmp_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/builtin_loaders.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"
#include "picture_oracles.h"

namespace tweenix {
namespace {

TEST(BmpLoader, RegisteredForBmpOnly) {
  RegisterBuiltinLoaders();
  EXPECT_EQ(&FindLoader("bmp"), &BMPLoader());
  EXPECT_EQ(&FindSaver("Bmp"), &BMPLoader());
  // The handler answers for its file extension alone; DIB data comes in through LoadFromDIB,
  // tested at the end.
  EXPECT_FALSE(BMPLoader().CanLoad("DIB"));
  EXPECT_EQ(BMPLoader().GetLoadFilter(), "Windows bitmap (*.bmp)|*.bmp");
  EXPECT_EQ(BMPLoader().GetSaveFilter(), "Windows bitmap (*.bmp)|*.bmp");
}

TEST(BmpLoader, PictureFileRoundTripThroughTheLinearBitmap) {
  RegisterBuiltinLoaders();
  // mkdtemp replaces the X characters in place, so this must be a writable array, and the path is
  // copied only after the call.
  char tmpl[] = "/tmp/tweenix-bmp-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // Both widths force row padding in the file: 21 bytes are filled up to 24, and 9 pixels of 3
  // bytes, 27, to 28.
  TLinearBitmap pal(21, 5, pf8bit);
  // The three channels run differently, so a swap of red and blue would show in the comparison.
  for (int i = 0; i < 256; ++i) (*pal.Palette)[i] = {uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)};
  for (int i = 0; i < pal.Size; ++i) pal.Map[i] = static_cast<uint8_t>(i * 11);
  TLinearBitmap rgb(9, 4, pf24bit);
  for (int i = 0; i < rgb.Size; ++i) rgb.Map[i] = static_cast<uint8_t>(i * 29);
  int n = 0;
  for (const TLinearBitmap* b : {&pal, &rgb}) {
    // The capital extension makes both saving and loading depend on a lookup that ignores case.
    const std::string name = dir + "/p" + std::to_string(n++) + ".BMP";
    b->SaveToFile(name);
    TLinearBitmap back;
    // LoadFromFile returns the handler that read the file, which proves that no other one claimed
    // it.
    EXPECT_EQ(back.LoadFromFile(name), &BMPLoader());
    EXPECT_EQ(back.PixelFormat, b->PixelFormat);
    EXPECT_EQ(testing::ToRgb(back).rgb, testing::ToRgb(*b).rgb);
    if (testing::HaveImageMagick()) {
      EXPECT_EQ(testing::MaxDifference(testing::ConvertToRgb(name), testing::ToRgb(*b)), 0) << name;
    }
    std::remove(name.c_str());
  }
  // rmdir works only on an empty directory, so each file has to be removed first.
  rmdir(dir.c_str());
}

TEST(BmpLoader, ReadsWhatImageMagickWrites) {
  if (!testing::HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  RegisterBuiltinLoaders();
  char tmpl[] = "/tmp/tweenix-bmp-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  struct Case {
    const char* options;
    // Sixteen-colour, run-length and two-colour files all arrive as pf8bit.
    TPixelFormat format;
  } cases[] = {{"-type TrueColor", pf24bit},
               {"-type Palette -colors 16", pf8bit},
               {"-type Palette -compress RLE", pf8bit},
               {"-type Bilevel", pf8bit},
               {"-define bmp:format=bmp3 -type TrueColor", pf24bit},
               {"-define bmp:format=bmp2 -type Palette", pf8bit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string name = dir + "/im.bmp";
    const std::string cmd = std::string("convert -size 37x23 plasma:fractal -seed 7 ") + c.options + " '" + name + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TLinearBitmap bmp;
    bmp.LoadFromFile(name);
    EXPECT_EQ(bmp.PixelFormat, c.format);
    EXPECT_EQ(testing::MaxDifference(testing::ToRgb(bmp), testing::ConvertToRgb(name)), 0);
    std::remove(name.c_str());
  }
  rmdir(dir.c_str());
}

TEST(BmpLoader, ReadsWhatFFmpegWrites) {
  if (!testing::HaveFFmpeg() || !testing::HaveImageMagick()) GTEST_SKIP() << "FFmpeg or ImageMagick missing";
  RegisterBuiltinLoaders();
  struct Case {
    const char* options;
    TPixelFormat format;
  } cases[] = {{"-pix_fmt bgr24", pf24bit}, {"-pix_fmt pal8", pf8bit}, {"-pix_fmt rgb555le", pf24bit},
               {"-pix_fmt monow", pf8bit}, {"-pix_fmt bgra", pf24bit}};
  // The process id keeps test runs that go on at the same time from overwriting each other's file.
  const std::string name = "/tmp/tweenix-ff-" + std::to_string(getpid()) + ".bmp";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(testing::FFmpegTestPattern(c.options, name));
    TLinearBitmap bmp;
    bmp.LoadFromFile(name);
    EXPECT_EQ(bmp.PixelFormat, c.format);
    // True-colour pictures may differ by one because 5-bit samples (rgb555le) can be widened by
    // different rounding rules; palette pictures must match exactly.
    EXPECT_LE(testing::MaxDifference(testing::ToRgb(bmp), testing::ConvertToRgb(name)), c.format == pf24bit ? 1 : 0);
  }
  std::remove(name.c_str());
}

TEST(BmpLoader, DibHookOfTheLinearBitmap) {
  RegisterBuiltinLoaders();
  // A 4-bit DIB is not one LoadFromDIB reads itself: it goes through our decoder.
  std::vector<uint8_t> dib(40, 0);
  // Fields are little-endian and their values are below 256, so setting the low byte of each is
  // enough.
  dib[0] = 40;
  dib[4] = 3;   // width
  dib[8] = 1;   // height
  dib[12] = 1;  // planes
  dib[14] = 4;  // bits
  dib[32] = 2;  // colours used
  dib.insert(dib.end(), {10, 20, 30, 0, 40, 50, 60, 0});
  // Two pixels per byte, high nibble first: 1 0 1, then a spare nibble, and two bytes that pad the
  // row to four.
  dib.insert(dib.end(), {0x10, 0x10, 0, 0});
  TLinearBitmap bmp;
  bmp.LoadFromDIB(dib.data(), dib.size());
  ASSERT_EQ(bmp.PixelFormat, pf8bit);
  EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + 3), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ((*bmp.Palette)[1], (TPaletteEntry{40, 50, 60}));
}

}  // namespace
}  // namespace tweenix
