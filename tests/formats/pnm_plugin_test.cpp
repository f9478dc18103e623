// The Netpbm plug-in through the real loader, checked against ImageMagick both ways.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "formats/builtin_loaders.h"
#include "formats/image_dll_loader.h"
#include "foundation/linear_bitmap.h"
#include "picture_oracles.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;
using testing::ConvertToRgb;
using testing::HaveImageMagick;
using testing::LoadWith;
using testing::MaxDifference;
using testing::ReadFileBytes;
using testing::ToRgb;

// Gives each test a loader that has the plug-in in it and an empty scratch directory, removed
// again in TearDown.
class PnmPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltinLoaders();
    // The loader takes a directory, so the path of the built plug-in is cut back to its parent. A
    // failed assertion here keeps the test body from running without the plug-in.
    ASSERT_TRUE(loader_.LoadPlugins(fs::path(TWEENIX_PNM_PLUGIN).parent_path().string()));
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("tweenix_pnm_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The extension in upper case selects the format, so the file name alone decides which loader
  // runs. A load error leaves here as an exception.
  TLinearBitmap Load(const std::string& path) {
    TLinearBitmap b;
    loader_.LoadFromFile(path, UpperFileExt(path), b);
    return b;
  }

  // Makes a picture whose three channels differ and vary from pixel to pixel, so swapped channels,
  // rows or columns show up. Values wrap at 256: pixel (2, 1) gets 79, 54 and 287 - 256 = 31.
  static TLinearBitmap Pattern(int w, int h) {
    TLinearBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = b.PixelPtr(x, y);
        p[0] = static_cast<uint8_t>(x * 37 + y * 5);
        p[1] = static_cast<uint8_t>(y * 51 + 3);
        p[2] = static_cast<uint8_t>((x ^ y) * 29 + 200);
      }
    return b;
  }

  TImageDLLLoader loader_;
  fs::path dir_;
};

TEST_F(PnmPluginTest, FilesImageMagickWritesReadBackWithItsPixels) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  Pattern(7, 5).SaveToFile(Path("src.png"));
  TLinearBitmap grey(7, 5, pf8bit);
  *grey.Palette = GrayPal;
  // The 35 pixels run 0, 7, 14 up to 238, so no grey occurs twice.
  for (int i = 0; i < grey.Size; ++i) grey.Map[i] = static_cast<uint8_t>(i * 7);
  grey.SaveToFile(Path("grey.png"));
  struct Case {
    std::string source, options, file, magic;
    TPixelFormat format;
  };
  // Each row names the kind of file the options should produce and the pixel format expected after
  // loading. Colour with 16-bit samples is narrowed to 24 bits, 16-bit grey stays 16-bit, and
  // black-and-white files load as 8-bit.
  const Case cases[] = {
      {"src.png", "", "raw.ppm", "P6", pf24bit},
      {"src.png", "-compress none", "plain.ppm", "P3", pf24bit},
      {"src.png", "-depth 16", "deep.ppm", "P6", pf24bit},
      {"src.png", "-colorspace gray", "raw.pgm", "P5", pf8bit},
      {"src.png", "-colorspace gray -compress none", "plain.pgm", "P2", pf8bit},
      {"grey.png", "-depth 16", "deep.pgm", "P5", pf16bit},
      {"src.png", "-monochrome", "raw.pbm", "P4", pf8bit},
      {"src.png", "-monochrome -compress none", "plain.pbm", "P1", pf8bit},
      {"src.png", "", "any.pnm", "P6", pf24bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string cmd =
        "convert '" + Path(c.source) + "' " + c.options + " '" + Path(c.file) + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto bytes = ReadFileBytes(Path(c.file));
    ASSERT_GE(bytes.size(), 2u);
    // Proves that the options gave the intended variant; otherwise a raw file could pass in place
    // of a plain one.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), c.magic);
    const TLinearBitmap ours = Load(Path(c.file));
    EXPECT_EQ(ours.PixelFormat, c.format);
    if (c.format == pf16bit) {  // 8-bit samples widened: each one a multiple of 257
      // i counts bytes, two to a sample with the low byte first, so sample i / 2 is compared. A
      // grey of 7 must come back as 7 * 257 = 1799, which is 0x0707.
      for (int i = 0; i < ours.Size; i += 2)
        EXPECT_EQ((ours.Map[i] | ours.Map[i + 1] << 8), grey.Map[i / 2] * 257);
    }
    const auto theirs = ConvertToRgb(Path(c.file));
    ASSERT_TRUE(theirs.ok());
    // Both programs decode the same file, and no channel may differ by even one step.
    EXPECT_EQ(MaxDifference(ToRgb(ours), theirs), 0);
  }
}

TEST_F(PnmPluginTest, FilesItWritesImageMagickReadsWithThesePixels) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const TLinearBitmap colour = Pattern(6, 4);
  TLinearBitmap grey(5, 3, pf8bit);
  *grey.Palette = GrayPal;
  for (int i = 0; i < grey.Size; ++i) grey.Map[i] = static_cast<uint8_t>(i * 17);
  TLinearBitmap indexed(3, 2, pf8bit);
  // The three channels of an entry differ, as in entry 40 with 40, 215 and 20, so this palette
  // cannot pass for grey and has to be saved as colour.
  for (int i = 0; i < 256; ++i)
    (*indexed.Palette)[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                             static_cast<uint8_t>(i / 2)};
  for (int i = 0; i < indexed.Size; ++i) indexed.Map[i] = static_cast<uint8_t>(i * 40);
  // The grey of a colour picture, as the program computes grey everywhere.
  TLinearBitmap colourGrey(6, 4, pf8bit);
  *colourGrey.Palette = GrayPal;
  for (int i = 0; i < colourGrey.Size; ++i) {
    // Pixels are three bytes with blue first, hence the reversed order in the call to GrayLevel.
    const uint8_t* p = colour.Map.get() + i * 3;
    colourGrey.Map[i] = GrayLevel(p[2], p[1], p[0]);
  }
  struct Case {
    // The rows hold references, so the pictures above must outlive the table. The expected picture
    // differs from the saved one only where colour goes into a .pgm.
    const TLinearBitmap& picture;
    std::string file, magic;
    const TLinearBitmap& expected;
  };
  // The extension .ppm forces colour and .pgm forces grey, while .pnm follows the picture: P5 for
  // the grey palette, P6 for the others.
  const Case cases[] = {
      {colour, "c.ppm", "P6", colour},     {colour, "c.pnm", "P6", colour},
      {colour, "c.pgm", "P5", colourGrey}, {grey, "g.pnm", "P5", grey},
      {grey, "g.ppm", "P6", grey},         {indexed, "i.ppm", "P6", indexed},
      {indexed, "i.pnm", "P6", indexed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    loader_.SaveToFile(Path(c.file), UpperFileExt(c.file), c.picture);
    const auto bytes = ReadFileBytes(Path(c.file));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), c.magic);
    const auto theirs = ConvertToRgb(Path(c.file));
    ASSERT_TRUE(theirs.ok());
    EXPECT_EQ(MaxDifference(ToRgb(c.expected), theirs), 0);
    // Reading the file back is also measured against ImageMagick, so a writer and reader sharing
    // the same mistake would not pass.
    EXPECT_EQ(MaxDifference(ToRgb(Load(Path(c.file))), theirs), 0);
  }
}

TEST_F(PnmPluginTest, DamagedFilesGiveAClearError) {
  // In order: empty input, unknown magic, 5 of 12 pixel bytes, zero width, a huge size with almost
  // no data, maximum 0, maximum above 65535, sample 11 over a maximum of 10, 5 of 6 samples, a
  // header with nothing after it, and a 2 where only 0 or 1 is a bit.
  const std::string cases[] = {
      "",
      "P7\n2 2\n255\n0000",
      "P6\n2 2\n255\n12345",
      "P6\n0 2\n255\n",
      "P6\n99999 99999\n255\nabc",
      "P5\n2 1\n0\nab",
      "P5\n2 1\n70000\nab",
      "P2\n2 1\n10\n5 11\n",
      "P3\n2 1\n255\n1 2 3 4 5\n",
      "P6\n1 1 255",
      "P1\n3 1\n1 0 2\n",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    TLinearBitmap b;
    try {
      b = LoadWith(loader_, std::vector<uint8_t>(bytes.begin(), bytes.end()), "PPM");
      // Unlike FAIL, this does not return, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      const std::string m = e.what();
      // Compares the last 20 characters, the length of the expected text, so the message may begin
      // with anything.
      EXPECT_EQ(m.substr(m.size() - 20), "Error in bitmap data") << m;
    }
    EXPECT_FALSE(b.Present);
  }
}

TEST_F(PnmPluginTest, CommentsAndOddMaximaAreRead) {
  // Comments stand after the magic, on a line of their own, after the size and between two
  // samples; each must end at its line break without swallowing the number that follows.
  const std::string text = "P2 # grey\n# size next\n3 1 # three\n15\n0 15 # bright\n 7\n";
  const TLinearBitmap b = LoadWith(loader_, std::vector<uint8_t>(text.begin(), text.end()), "PGM");
  ASSERT_EQ(b.PixelFormat, pf8bit);
  ASSERT_EQ(b.Width, 3);
  EXPECT_EQ(b.Map[0], 0);
  // Samples are stretched from 0..15 to 0..255, a factor of 17, so the maximum of 15 becomes full
  // white.
  EXPECT_EQ(b.Map[1], 255);
  EXPECT_EQ(b.Map[2], 119);  // 7 of 15, rounded
}

}  // namespace
}  // namespace tweenix
