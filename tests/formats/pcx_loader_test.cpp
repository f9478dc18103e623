#include "formats/pcx_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_stream.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"
#include "foundation/picture_limits.h"
#include "foundation/progress.h"
#include "picture_oracles.h"
#include "test_data.h"

namespace tweenix {
namespace {

// Relative paths are appended to this directly, with no separator put in between.
const std::string kData = testing::Corpus("pcx");

// A 128-byte header followed by data.
std::vector<uint8_t> Pcx(int version, int bpp, int planes, int xmin, int ymin, int xmax, int ymax,
                         int bytesPerLine, const std::vector<uint8_t>& data) {
  // Bytes not set below stay 0. Nothing is validated here, so a test can build a header that
  // contradicts itself or its data.
  std::vector<uint8_t> f(128, 0);
  f[0] = 10;
  f[1] = static_cast<uint8_t>(version);
  f[2] = 1;
  f[3] = static_cast<uint8_t>(bpp);
  // Stores 16 bits, low byte first, so 300 becomes 44, 1. A negative value keeps its two's
  // complement bits: -32768 becomes 0x00, 0x80.
  auto put = [&](int at, int v) {
    f[at] = static_cast<uint8_t>(v & 0xFF);
    f[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  };
  put(4, xmin);
  put(6, ymin);
  put(8, xmax);
  put(10, ymax);
  f[65] = static_cast<uint8_t>(planes);
  put(66, bytesPerLine);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TLinearBitmap Load(const std::vector<uint8_t>& bytes) { return testing::LoadWith(PCXLoader(), bytes, "PCX"); }

std::vector<uint8_t> Save(const TLinearBitmap& bmp) { return testing::SaveWith(PCXLoader(), bmp, "PCX"); }

// Returns the message so that a test can compare type and text in one step. An exception that is
// not an E passes through and fails the test, and the fallback text matches none of the expected
// messages.
template <typename E>
std::string ErrorOf(const std::vector<uint8_t>& bytes) {
  try {
    Load(bytes);
  } catch (const E& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(PcxLoader, UnsupportedHeadersAreRefused) {
  // The message starts with the format's text and names the field that is wrong.
  struct Case {
    // Each row has just one unsupported field, so the message can't come from another check. The
    // picture is 1 x 1 with data present, which keeps size and length errors out of the way.
    int version, bpp, planes;
    const char* detail;
  } cases[] = {{3, 8, 1, "(PCX version is 3, expected 5)"},
               {5, 4, 1, "(PCX bits per pixel is 4, expected 8)"},
               {5, 1, 1, "(PCX bits per pixel is 1, expected 8)"},
               {5, 8, 2, "(PCX plane count is 2, expected 1 or 3)"},
               {5, 8, 4, "(PCX plane count is 4, expected 1 or 3)"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf<ELinearBitmap>(Pcx(c.version, c.bpp, c.planes, 0, 0, 0, 0, 1, {1, 2, 3})),
              std::string("Unsupported file format ") + c.detail);
  }
  auto bad = Pcx(5, 8, 1, 0, 0, 0, 0, 1, {1});
  // Pcx takes no argument for bytes 0 and 2, so they are patched after the header is built.
  bad[0] = 11;
  EXPECT_EQ(ErrorOf<ELinearBitmap>(bad),
            "Unsupported file format (PCX manufacturer is 11, expected 10)");
  bad = Pcx(5, 8, 1, 0, 0, 0, 0, 1, {1});
  bad[2] = 0;
  EXPECT_EQ(ErrorOf<ELinearBitmap>(bad), "Unsupported file format (PCX encoding is 0, expected 1)");
}

TEST(PcxLoader, EightBitWithRunsAndPalette) {
  // 3 x 2, bytes per line 4: runs across the line end, a count of 0 stores once.
  std::vector<uint8_t> data = {0xC3, 7, 9, 0xC0, 200, 1, 2, 3};
  // The marker byte 12 comes right after the pixel data, followed by 256 triples in red, green,
  // blue order.
  data.push_back(12);
  for (int i = 0; i < 256; ++i) data.insert(data.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  // The corners are inclusive: 12 - 10 + 1 gives width 3 and 21 - 20 + 1 gives height 2. The
  // fourth byte of each line is padding and must be dropped.
  TLinearBitmap bmp = Load(Pcx(5, 8, 1, 10, 20, 12, 21, 4, data));
  ASSERT_TRUE(bmp.Present);
  EXPECT_EQ(bmp.PixelFormat, pf8bit);
  EXPECT_EQ(bmp.Width, 3);
  EXPECT_EQ(bmp.Height, 2);
  // memory before the cut: 7 7 7 9 | 200 1 2 3
  EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + 6), (std::vector<uint8_t>{7, 7, 7, 200, 1, 2}));
  // Triple 5 in the file is 5, 250, 2. The entry lists blue first, hence the reversed order here.
  EXPECT_EQ((*bmp.Palette)[5], (TPaletteEntry{2, 250, 5}));
}

TEST(PcxLoader, TwentyFourBitPlanesAndCut) {
  // 3 pixels wide, 4 bytes per plane line, one line: red, green, blue plane lines.
  TLinearBitmap bmp = Load(Pcx(5, 8, 3, 0, 0, 2, 0, 4, {10, 11, 12, 99, 20, 21, 22, 99, 0xC4, 30}));
  ASSERT_TRUE(bmp.Present);
  EXPECT_EQ(bmp.PixelFormat, pf24bit);
  EXPECT_EQ(bmp.Width, 3);
  EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + 9),
            (std::vector<uint8_t>{30, 20, 10, 30, 21, 11, 30, 22, 12}));
}

TEST(PcxLoader, MissingPaletteMarkerIsNoError) {
  // After the two pixels 5 and 6 come three bytes with no marker 12 and too short for a palette.
  // The loader then falls back to a grey ramp, where entry 6 is 6, 6, 6.
  TLinearBitmap bmp = Load(Pcx(5, 8, 1, 0, 0, 1, 0, 2, {5, 6, 1, 2, 3}));
  ASSERT_TRUE(bmp.Present);
  EXPECT_EQ(bmp.Map[1], 6);
  EXPECT_EQ((*bmp.Palette)[6], (TPaletteEntry{6, 6, 6}));
}

TEST(PcxLoader, DamagedDataIsRefused) {
  // a run past the end of the pixels
  EXPECT_EQ(ErrorOf<ELinearBitmap>(Pcx(5, 8, 1, 0, 0, 1, 0, 2, {0xC3, 1})),
            "Error in bitmap data: the run-length data goes past the end of the 2 x 1 picture");
  // With three planes of one byte each, 1 and 2 fill the first two and the run of 2 has room for
  // just one more byte.
  EXPECT_EQ(ErrorOf<ELinearBitmap>(Pcx(5, 8, 3, 0, 0, 0, 0, 1, {1, 2, 0xC2, 3})),
            "Error in bitmap data: the run-length data goes past the end of the 1 x 1 picture");
  // the data ends early
  EXPECT_EQ(ErrorOf<EInOutError>(Pcx(5, 8, 1, 0, 0, 3, 0, 4, {1, 2})),
            "Read less than expected: the pixel data ends in line 1 of 1");
  // A run count whose value byte is absent counts as data that ends early, not as a bad run.
  EXPECT_EQ(ErrorOf<EInOutError>(Pcx(5, 8, 1, 0, 0, 3, 0, 4, {0xC3})),
            "Read less than expected: the pixel data ends in line 1 of 1");
  // Four bytes can't fill the 128-byte header, so this message names no picture line.
  EXPECT_EQ(ErrorOf<EInOutError>(std::vector<uint8_t>{10, 5, 1, 8}), "Read less than expected");
  // sizes below 1 would give an empty picture
  EXPECT_NE(ErrorOf<ELinearBitmap>(Pcx(5, 8, 1, 5, 0, 3, 0, 4, {1, 2})).find("PCX"), std::string::npos);
  // The first case has width 3 - 5 + 1 = -1; this one has a valid 1 x 1 size but 0 bytes per line.
  EXPECT_NE(ErrorOf<ELinearBitmap>(Pcx(5, 8, 1, 0, 0, 0, 0, 0, {1})).find("PCX"), std::string::npos);
}

TEST(PcxLoader, HugeClaimFromATinyFileIsRefusedBeforeAllocating) {
  // The corners are read as signed values: 32767 - (-32768) + 1 = 65536. Read as unsigned, 0x8000
  // to 0x7FFF would give a width of 0 instead.
  const std::string msg = ErrorOf<ELinearBitmap>(Pcx(5, 8, 3, -32768, -32768, 32767, 32767, 65535, {1, 2, 3}));
  EXPECT_NE(msg.find("65536 x 65536"), std::string::npos) << msg;
  // short lines that the width would widen to a huge picture
  const std::string wide = ErrorOf<ELinearBitmap>(Pcx(5, 8, 1, 0, 0, 29999, 29999, 1, std::vector<uint8_t>(200, 0xFF)));
  EXPECT_NE(wide.find("30000 x 30000"), std::string::npos) << wide;
}

TEST(PcxLoader, UnsignedCornersGiveTheRealSizeAndTheLimit) {
  struct Case {
    int xmax, ymax;
    const char* size;
  } cases[] = {{65535, 65535, "65536 x 65536"},
               {65535, 4095, "65536 x 4096"},
               {40000, 40000, "40001 x 40001"}};
  for (const auto& c : cases) {
    const std::string msg =
        ErrorOf<EPictureTooLarge>(Pcx(5, 8, 1, 0, 0, c.xmax, c.ymax, 1, {1, 2, 3}));
    EXPECT_NE(msg.find(std::string("a picture of ") + c.size), std::string::npos) << msg;
    EXPECT_NE(msg.find("limit of " + std::to_string(DefaultMaxPicturePixels)), std::string::npos)
        << msg;
  }
  // Within the limit, the size claimed is measured against the data there is.
  TScopedPictureLimit raised(int64_t{1} << 33);
  const std::string msg =
      ErrorOf<ELinearBitmap>(Pcx(5, 8, 1, 0, 0, 65535, 65535, 65535, {1, 2, 3}));
  EXPECT_NE(msg.find("65536 x 65536"), std::string::npos) << msg;
}

TEST(PcxLoader, WriterRunsBreakAtRowsAndAt63) {
  TLinearBitmap bmp(100, 2, pf8bit);
  bmp.FillBytes(200);
  *bmp.Palette = GrayPal;
  const auto f = Save(bmp);
  // Header, two rows of 4 bytes each, then the marker and 256 * 3 palette bytes, which make 769.
  ASSERT_EQ(f.size(), 128u + 8 + 769);
  // A run byte is 192 plus the count, and the count stops at 63. Each row of 100 equal pixels
  // becomes 63 + 37, that is 255, 200, 229, 200. The second row starts a new run although the
  // colour goes on.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 128, f.begin() + 136),
            (std::vector<uint8_t>{255, 200, 229, 200, 255, 200, 229, 200}));
  EXPECT_EQ(f[136], 12);
  EXPECT_EQ(f[137 + 3 * 77], 77);
  // header
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 4), (std::vector<uint8_t>{10, 5, 1, 8}));
  EXPECT_EQ(f[8] | (f[9] << 8), 99);
  EXPECT_EQ(f[10] | (f[11] << 8), 1);
  EXPECT_EQ(f[12], 96);
  EXPECT_EQ(f[14], 96);
  EXPECT_EQ(f[65], 1);
  EXPECT_EQ(f[66] | (f[67] << 8), 100);
}

TEST(PcxLoader, WriterSinglePixels) {
  struct Case {
    uint8_t value;
    // Bytes from 192 up would be read as run counts, so a single one is written as a run of 1:
    // 193, then the value. 191 is the largest that can stand alone.
    std::vector<uint8_t> code;
  } cases[] = {{191, {191}}, {192, {193, 192}}, {0, {0}}, {255, {193, 255}}};
  for (const auto& c : cases) {
    TLinearBitmap bmp(1, 1, pf8bit);
    bmp.Map[0] = c.value;
    *bmp.Palette = GrayPal;
    const auto f = Save(bmp);
    // Cutting off the header and the 769 palette bytes leaves the pixel code alone. It also shows
    // that a line of odd width gets no padding byte.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 128, f.end() - 769), c.code) << int(c.value);
  }
}

TEST(PcxLoader, RoundTripsAndProgress) {
  TLinearBitmap rgb(37, 5, pf24bit);
  // Mixes runs with changing bytes. For i from 0 to 17 the channels hold 192, 193 and 194, so each
  // plane starts with a run of 6 in values that can't be stored bare; after that the bytes follow
  // i.
  for (int i = 0; i < rgb.Size; ++i) rgb.Map[i] = static_cast<uint8_t>((i * 7) % 251 < 120 ? 192 + i % 3 : i);
  std::vector<int> progress;
  std::vector<uint8_t> f;
  {
    // The inner block ends the hook's lifetime, so nothing after the save is added to the list.
    ScopedProgressHook hook([&](int p) { progress.push_back(p); });
    f = Save(rgb);
  }
  // The writer reports 0 for the first of 5 rows and 100 for the last, in steps of 100 / 4. The
  // reader, checked below, reports after each row in steps of 100 / 5 and so never gives 0.
  EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75, 100}));
  EXPECT_EQ(f[65], 3);
  progress.clear();
  TLinearBitmap back;
  {
    ScopedProgressHook hook([&](int p) { progress.push_back(p); });
    back = Load(f);
  }
  EXPECT_EQ(progress, (std::vector<int>{20, 40, 60, 80, 100}));
  ASSERT_EQ(back.PixelFormat, pf24bit);
  EXPECT_EQ(std::memcmp(back.Map.get(), rgb.Map.get(), rgb.Size), 0);

  TLinearBitmap pal(13, 3, pf8bit);
  for (int i = 0; i < 256; ++i) (*pal.Palette)[i] = {uint8_t(i), uint8_t(i ^ 0x55), uint8_t(255 - i)};
  // The 20 equal pixels cross the row end at 13, so the writer must split them into runs of 13 and
  // 7.
  for (int i = 0; i < pal.Size; ++i) pal.Map[i] = static_cast<uint8_t>(i < 20 ? 250 : i * 5);
  TLinearBitmap back8 = Load(Save(pal));
  ASSERT_EQ(back8.PixelFormat, pf8bit);
  EXPECT_EQ(std::memcmp(back8.Map.get(), pal.Map.get(), pal.Size), 0);
  EXPECT_EQ(*back8.Palette, *pal.Palette);

  TLinearBitmap one(4, 1, pf24bit);
  one.Clear(0x123456);
  EXPECT_EQ(testing::ToRgb(Load(Save(one))).rgb, testing::ToRgb(one).rgb);
}

TEST(PcxLoader, SixteenAndThirtyTwoBitAreWrittenConverted) {
  TLinearBitmap grey(3, 2, pf16bit);
  for (int i = 0; i < 6; ++i) {
    // The low byte is non-zero, and the 8-bit result has no room for it. The check therefore
    // compares what ToRgb makes of both pictures, not their memory.
    grey.Map[i * 2] = 0x11;
    grey.Map[i * 2 + 1] = static_cast<uint8_t>(i * 40);
  }
  TLinearBitmap g = Load(Save(grey));
  ASSERT_EQ(g.PixelFormat, pf8bit);
  EXPECT_EQ(testing::ToRgb(g).rgb, testing::ToRgb(grey).rgb);

  TLinearBitmap quad(2, 2, pf32bit);
  // The fourth byte of each pixel is filled too. It is lost in the 24-bit file and must not affect
  // the colours.
  for (int i = 0; i < quad.Size; ++i) quad.Map[i] = static_cast<uint8_t>(i * 13);
  TLinearBitmap q = Load(Save(quad));
  ASSERT_EQ(q.PixelFormat, pf24bit);
  EXPECT_EQ(testing::ToRgb(q).rgb, testing::ToRgb(quad).rgb);
}

TEST(PcxLoader, ReferenceFilesDecodeToTheirPngs) {
  TWEENIX_NEEDS_CORPUS(kData);
  struct Case {
    const char* pcx;
    const char* png;
  } cases[] = {{"kryptan-pcx/marbles.pcx", "kryptan-pcx/marbles.png"},
               {"kryptan-pcx/gmarbles.pcx", "kryptan-pcx/gmarbles.png"},
               {"image-rs/24bit.pcx", "image-rs/24bit.pcx.4210721a.png"},
               {"image-rs/256-palette.pcx", "image-rs/256-palette.pcx.7308a650.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pcx);
    TLinearBitmap bmp;
    TFileStream file(kData + c.pcx, fsmRead);
    PCXLoader().LoadFromStream(file, "PCX", bmp);
    const auto ref = testing::ReadPngRgb(kData + c.png);
    ASSERT_TRUE(ref.ok());
    EXPECT_EQ(testing::MaxDifference(testing::ToRgb(bmp), ref), 0);
  }
}

TEST(PcxLoader, FilesImageMagickReadsMatch) {
  TWEENIX_NEEDS_CORPUS(kData);
  if (!testing::HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  for (const char* name : {"pillow/odd_stride.pcx"}) {
    SCOPED_TRACE(name);
    TLinearBitmap bmp;
    TFileStream file(kData + name, fsmRead);
    PCXLoader().LoadFromStream(file, "PCX", bmp);
    EXPECT_EQ(testing::MaxDifference(testing::ToRgb(bmp), testing::ConvertToRgb(kData + name)), 0);
  }
}

TEST(PcxLoader, UnsupportedAndOverrunFilesAreRefusedCleanly) {
  TWEENIX_NEEDS_CORPUS(kData);
  for (const char* name : {"pillow/pcx_overrun.bin", "pillow/pcx_overrun2.bin", "pillow/pil184.pcx",
                           "pillow/p_4_planes.pcx", "pillow/ossfuzz-4836216264589312.pcx",
                           "kryptan-pcx/tiny.pcx", "pillow/01r_00.pcx"}) {
    TLinearBitmap bmp;
    // Opened outside EXPECT_THROW, so an exception from opening the file can't pass for a refusal
    // by the loader.
    TFileStream file(kData + name, fsmRead);
    EXPECT_THROW(PCXLoader().LoadFromStream(file, "PCX", bmp), Exception) << name;
  }
}

TEST(PcxLoader, ImageMagickReadsWhatWeWrite) {
  if (!testing::HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/tweenix-pcx-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  TLinearBitmap rgb(31, 9, pf24bit);
  for (int i = 0; i < rgb.Size; ++i) rgb.Map[i] = static_cast<uint8_t>(i * 31 / 7);
  TLinearBitmap pal(17, 4, pf8bit);
  for (int i = 0; i < 256; ++i) (*pal.Palette)[i] = {uint8_t(i * 3), uint8_t(i), uint8_t(255 - i)};
  for (int i = 0; i < pal.Size; ++i) pal.Map[i] = static_cast<uint8_t>(i % 9 == 0 ? 200 : i * 3);
  int n = 0;
  for (const TLinearBitmap* b : {&rgb, &pal}) {
    const std::string name = dir + "/w" + std::to_string(n++) + ".pcx";
    PCXLoader().SaveToFile(name, "PCX", *b);
    EXPECT_EQ(testing::MaxDifference(testing::ConvertToRgb(name), testing::ToRgb(*b)), 0) << name;
    // rmdir removes only an empty directory, so each picture has to go first.
    std::remove(name.c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

TEST(PcxLoader, ReadsWhatFFmpegAndImageMagickWrite) {
  if (!testing::HaveFFmpeg() || !testing::HaveImageMagick()) GTEST_SKIP() << "FFmpeg or ImageMagick missing";
  // The process id keeps test processes running at the same time from overwriting each other's
  // file. All cases reuse the name.
  const std::string name = "/tmp/tweenix-ext-" + std::to_string(getpid()) + ".pcx";
  struct Case {
    std::string tool;  // "ff" or "im"
    std::string options;
    TPixelFormat format;
  } cases[] = {{"ff", "-pix_fmt rgb24", pf24bit},
               {"ff", "-pix_fmt pal8", pf8bit},
               {"im", "-type TrueColor", pf24bit},
               {"im", "-type Palette -colors 200", pf8bit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.options);
    if (c.tool == "ff") {
      ASSERT_TRUE(testing::FFmpegTestPattern(c.options, name));
    } else {
      const std::string cmd = "convert -size 45x31 plasma:fractal -seed 5 " + c.options + " '" + name + "' 2>/dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    TLinearBitmap bmp;
    TFileStream file(name, fsmRead);
    PCXLoader().LoadFromStream(file, "PCX", bmp);
    // Checks that the options really led to the intended layout, so both the three-plane and the
    // palette path get exercised.
    EXPECT_EQ(bmp.PixelFormat, c.format);
    EXPECT_EQ(testing::MaxDifference(testing::ToRgb(bmp), testing::ConvertToRgb(name)), 0);
  }
  std::remove(name.c_str());
}

// Inputs the fuzzer kept: each is refused cleanly or decodes to a picture that our writer
// and reader carry over unchanged.
TEST(PcxLoader, FuzzCorpusIsRefusedOrRoundTrips) {
  const auto files = testing::CorpusFiles(std::string(TWEENIX_TEST_DATA) + "/pcx_corpus");
  // An empty or wrong directory would otherwise let the loop pass without testing anything.
  ASSERT_GE(files.size(), 20u);
  int decoded = 0;
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    TLinearBitmap bmp;
    try {
      bmp = Load(testing::ReadFileBytes(f));
    } catch (const Exception&) {
      continue;
    }
    ++decoded;
    // Outside the try block on purpose: once a picture has decoded, an exception while saving or
    // reloading it is a failure, not a refusal.
    TLinearBitmap back = Load(Save(bmp));
    EXPECT_EQ(testing::ToRgb(back).rgb, testing::ToRgb(bmp).rgb);
  }
  // A reader that refused every input would get through the loop, so at least one must decode.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace tweenix
