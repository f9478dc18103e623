#include "formats/jpeg_loader.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "formats/builtin_loaders.h"
#include "foundation/file_stream.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"
#include "foundation/picture_limits.h"
#include "foundation/texts.h"
#include "hostile_files.h"
#include "picture_oracles.h"
#include "test_data.h"

namespace tweenix {
namespace {

// Directory names are appended without a separator, as in kJpeg + "reftest", so this path has to
// end with a slash.
const std::string kJpeg = testing::Corpus("jpeg");

std::vector<std::string> Files(const std::string& dir, const std::string& ext) {
  return testing::CorpusFiles(dir, ext);
}

// A throw loses whatever was decoded up to then; tests that look at the picture left behind after
// an error use LoadInto or a bitmap of their own.
TLinearBitmap LoadBytes(const std::vector<uint8_t>& bytes) { return testing::LoadWith(JPEGLoader(), bytes, "JPG"); }

std::vector<uint8_t> Save(const TLinearBitmap& bmp) { return testing::SaveWith(JPEGLoader(), bmp, "JPG"); }

// Loads into bmp, which keeps whatever the loader left in it; returns the error text.
std::string LoadInto(const std::vector<uint8_t>& bytes, TLinearBitmap& bmp) {
  TMemStream s;
  s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.Seek(0);
  try {
    JPEGLoader().LoadFromStream(s, "JPG", bmp);
  } catch (const ELinearBitmap& e) {
    return e.what();
  }
  return {};
}

// Averages over samples, not pixels: a single pixel that differs by 3 in one channel gives 1.0.
// The loop runs over a's samples, so b must hold at least as many. An empty a gives 0.
double MeanDifference(const testing::RgbPicture& a, const testing::RgbPicture& b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(a.rgb[i] - b.rgb[i]);
  return a.rgb.empty() ? 0 : sum / static_cast<double>(a.rgb.size());
}

// What an independent reader (libjpeg itself, straight) sees in a file's header.
struct HeaderFacts {
  int components = 0;
  bool progressive = false;
  // Stays empty when the header cannot be read or the file defines no table 0.
  std::vector<int> lumaTable;
};

// pub has to stay the first member: libjpeg only knows the jpeg_error_mgr pointer, and the error
// handler casts it back to OracleError to reach jump.
struct OracleError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// Fields that were not reached before an error keep their defaults, so a broken header shows up as
// 0 components rather than as an exception.
HeaderFacts ReadFacts(const std::vector<uint8_t>& bytes) {
  HeaderFacts f;
  jpeg_decompress_struct c;
  OracleError err;
  c.err = jpeg_std_error(&err.pub);
  // libjpeg's own error_exit ends the process, and a replacement must not return to the library.
  // The jump lands in the setjmp below with the value 1, which skips the reading block.
  err.pub.error_exit = [](j_common_ptr ci) { longjmp(reinterpret_cast<OracleError*>(ci->err)->jump, 1); };
  jpeg_create_decompress(&c);
  if (!setjmp(err.jump)) {
    jpeg_mem_src(&c, bytes.data(), bytes.size());
    jpeg_read_header(&c, TRUE);
    f.components = c.num_components;
    f.progressive = c.progressive_mode;
    if (c.quant_tbl_ptrs[0])
      for (int i = 0; i < 64; ++i) f.lumaTable.push_back(c.quant_tbl_ptrs[0]->quantval[i]);
  }
  // Both the normal path and the jump from the error handler arrive here, so the decompressor is
  // released either way.
  jpeg_destroy_decompress(&c);
  return f;
}

// Addresses are compared, so JPEGLoader() must hand out the same object on each call. Lookups
// ignore case, and "jpe" is an extension for loading only: the saver lookup refuses it.
TEST(JpegLoader, RegisteredWithItsExtensionsAndFilters) {
  RegisterBuiltinLoaders();
  for (const char* ext : {"jpg", "JPEG", "jPe"}) EXPECT_EQ(&FindLoader(ext), &JPEGLoader()) << ext;
  EXPECT_EQ(&FindSaver("jpeg"), &JPEGLoader());
  EXPECT_THROW(FindSaver("jpe"), EUnsupportedFileFormat);
  EXPECT_EQ(JPEGLoader().GetLoadFilter(), "Joint Picture Expert Group (*.jpg,*.jpeg,*.jpe)|*.jpg;*.jpeg;*.jpe");
  EXPECT_EQ(JPEGLoader().GetSaveFilter(), "Joint Picture Expert Group (*.jpg)|*.jpg");
}

// Each JPEG is paired with a PNG of the same stem that holds the expected pixels. Files without a
// readable reference are passed over, which is why the test ends by demanding at least 30 real
// comparisons.
TEST(JpegLoader, ReferenceDecodesWithinASmallTolerance) {
  TWEENIX_NEEDS_CORPUS(kJpeg);
  std::vector<std::string> files = Files(kJpeg + "reftest", ".jpg");
  for (const auto& f : Files(kJpeg + "mozilla", ".jpg")) files.push_back(f);
  ASSERT_GE(files.size(), 30u);
  int compared = 0;
  for (const auto& f : files) {
    if (f.find("jpg-size-6x6") != std::string::npos) continue;  // a PNG under a .jpg name
    SCOPED_TRACE(f);
    // Dropping four characters removes ".jpg", so "a.jpg" looks for "a.png".
    const auto ref = testing::ReadPngRgb(f.substr(0, f.size() - 4) + ".png");
    if (!ref.ok()) continue;
    const std::vector<uint8_t> bytes = testing::ReadFileBytes(f);
    TMemStream s;
    s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.Seek(0);
    // Declared outside the load call because a partial file throws and still leaves a picture,
    // which is then compared with its reference like the others.
    TLinearBitmap bmp;
    if (f.find("partial") != std::string::npos)  // cut short: decoded as far as it goes
      EXPECT_THROW(JPEGLoader().LoadFromStream(s, "JPG", bmp), ELinearBitmap);
    else
      ASSERT_NO_THROW(JPEGLoader().LoadFromStream(s, "JPG", bmp));
    const auto ours = testing::ToRgb(bmp);
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    // Decoders may round the inverse DCT and the upsampling differently; the picture must
    // agree closely on average and nowhere be far off.
    EXPECT_LT(MeanDifference(ours, ref), 0.5);
    // The maximum catches what the mean hides: in a 100 x 100 picture one sample that is off by
    // 200 adds only 200 / 30000, about 0.007, to the mean.
    EXPECT_LE(testing::MaxDifference(ours, ref), 4);
    ++compared;
  }
  EXPECT_GE(compared, 30);
}

TEST(JpegLoader, GreyFilesBecomeEightBitWithTheGreyPalette) {
  TWEENIX_NEEDS_CORPUS(kJpeg);
  TLinearBitmap grey = LoadBytes(testing::ReadFileBytes(kJpeg + "mozilla/jpg-gray.jpg"));
  EXPECT_EQ(grey.PixelFormat, pf8bit);
  EXPECT_EQ(*grey.Palette, GrayPal);
  TLinearBitmap colour = LoadBytes(testing::ReadFileBytes(kJpeg + "reftest/rgb.jpg"));
  EXPECT_EQ(colour.PixelFormat, pf24bit);
}

// Either outcome is accepted for a single file, but a load without an exception must yield a
// picture and a refusal must carry a message. Counting refusals keeps a loader that accepts
// everything from passing.
TEST(JpegLoader, CrashTestFilesDecodeOrFailCleanly) {
  TWEENIX_NEEDS_CORPUS(kJpeg);
  std::vector<std::string> files = Files(kJpeg + "crashtest", ".jpg");
  for (const auto& f : Files(kJpeg + "crashtest/imagetestsuite", ".jpg")) files.push_back(f);
  ASSERT_GE(files.size(), 14u);
  int refused = 0;
  for (const auto& f : files) {
    try {
      TLinearBitmap bmp = LoadBytes(testing::ReadFileBytes(f));
      EXPECT_TRUE(bmp.Present) << f;
    } catch (const Exception& e) {
      EXPECT_FALSE(std::string(e.what()).empty()) << f;
      ++refused;
    }
  }
  EXPECT_GE(refused, 3) << "empty, missing-sof and missing-sos hold no picture";
}

TEST(JpegLoader, DamagedDataGivesTheLibraryErrorCode) {
  std::string msg;
  try {
    // Start of image, then a baseline frame header whose length field is 3: that covers the field
    // itself and one more byte, too little for height, width and components.
    LoadBytes({0xFF, 0xD8, 0xFF, 0xC0, 0, 3, 1});
  } catch (const ELinearBitmap& e) {
    msg = e.what();
  }
  // rfind with position 0 is a starts-with check. If nothing was thrown, msg is still empty and
  // the check fails as well.
  EXPECT_EQ(msg.rfind("JPEG error #", 0), 0u) << msg;
  EXPECT_THROW(LoadBytes({}), ELinearBitmap);
}

TEST(JpegLoader, TruncatedFileKeepsWhatWasDecodedAndSaysItIsDamaged) {
  TLinearBitmap picture(160, 120, pf24bit);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      uint8_t* p = picture.PixelPtr(x, y);
      // The product is cut to eight bits and wraps, for example 159 * 119 = 18921 becomes 233.
      // That busy detail compresses badly and keeps the file above the 4000 bytes demanded below.
      p[0] = static_cast<uint8_t>(x * y), p[1] = static_cast<uint8_t>(2 * y), p[2] = 200;
    }
  std::vector<uint8_t> bytes = Save(picture);
  EXPECT_NO_THROW(LoadBytes(bytes));
  ASSERT_GT(bytes.size(), 4000u);  // the cut falls inside the picture data
  // Keeps the first two thirds, so 4001 bytes would become 2667.
  bytes.resize(bytes.size() * 2 / 3);
  TLinearBitmap bmp;
  const std::string msg = LoadInto(bytes, bmp);
  EXPECT_EQ(msg, LoadStr(sJPEGEndsEarly));
  ASSERT_TRUE(bmp.Present);
  EXPECT_EQ(bmp.Width, 160);
  EXPECT_EQ(bmp.Height, 120);
  // The top rows came from the file, the bottom ones are the library's grey filler.
  for (int i : {0, 1, 2, 30, 31, 32})
    EXPECT_NEAR(bmp.ScanLine(0)[i], picture.ScanLine(0)[i], 12) << i;
  // The picture was saved with 200 in this sample, so a value near 128 shows that the last row did
  // not come from the file.
  EXPECT_NEAR(bmp.ScanLine(119)[2], 128, 2);
}

TEST(JpegLoader, FatalErrorAfterTheHeaderLeavesNoPicture) {
  // A progressive file's later scans are read after the picture has been made.
  std::vector<uint8_t> bytes = testing::SmallJpeg(true);
  EXPECT_NO_THROW(LoadBytes(bytes));
  // The second scan names a component the frame does not have.
  const uint8_t sos[] = {0xFF, 0xDA};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(sos), std::end(sos));
  ASSERT_NE(at, bytes.end());
  // The search resumes behind the first marker; starting at the marker itself would find the same
  // scan again.
  at = std::search(at + 2, bytes.end(), std::begin(sos), std::end(sos));
  ASSERT_NE(at, bytes.end());
  // After the two marker bytes come a two-byte length and the component count, so offset 5 is the
  // id of the scan's first component.
  at[5] = 0x77;
  TLinearBitmap bmp;
  const std::string msg = LoadInto(bytes, bmp);
  EXPECT_EQ(msg.rfind("JPEG error #", 0), 0u) << msg;
  EXPECT_FALSE(bmp.Present);
}

// At 24 bits per pixel the claimed size would need about 12.7 billion bytes. The message has to
// name the claimed dimensions, which shows that the header was read and then turned down.
TEST(JpegLoader, HugeClaimFromATinyFileIsRefusedBeforeAllocating) {
  TLinearBitmap small(16, 16, pf24bit);
  small.Clear(0x336699);
  auto bytes = Save(small);
  // Patch the frame header's height and width to 65000 x 65000.
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    // FF C0 is followed by a two-byte length and one precision byte, which puts the height at i +
    // 5 and the width at i + 7, high byte first. 0xFDE8 is 65000.
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = 0xFD, bytes[i + 6] = 0xE8, bytes[i + 7] = 0xFD, bytes[i + 8] = 0xE8;
      break;
    }
  }
  std::string msg;
  try {
    LoadBytes(bytes);
  } catch (const ELinearBitmap& e) {
    msg = e.what();
  }
  EXPECT_NE(msg.find("65000 x 65000"), std::string::npos) << msg;
}

// The luminance table of ITU-T T.81 Annex K, in zigzag order as libjpeg stores it after
// reading, scaled to quality 90 (factor 20%).
std::vector<int> Quality90Luma() {
  // Listed row by row, in the order in which libjpeg keeps quantval and ReadFacts copies it.
  const int natural[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                           14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                           18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                           49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  std::vector<int> t;
  // Adding 50 rounds to the nearest whole number: 16 gives 370 / 100 = 3 and 121 gives 2470 / 100
  // = 24. The clamp mirrors the 1 to 255 range of baseline tables; no entry reaches either end at
  // this factor.
  for (int v : natural) t.push_back(std::clamp((v * 20 + 50) / 100, 1, 255));
  return t;
}

// Pairs of nearly equal pictures check when one component is written instead of three: a single
// coloured pixel or a single tinted palette entry is enough for three.
TEST(JpegLoader, WritesBaselineQuality90GreyWhenThePictureIsGrey) {
  TLinearBitmap grey24(20, 10, pf24bit);
  // A row of 20 pixels takes 60 bytes, a multiple of four, so steps of three bytes stay on pixel
  // boundaries even where rows are padded to four.
  for (int i = 0; i < grey24.Size; i += 3) grey24.Map[i] = grey24.Map[i + 1] = grey24.Map[i + 2] = uint8_t(i / 3);
  TLinearBitmap colour24 = grey24;
  colour24.PixelPtr(7, 3)[2] = 255;

  TLinearBitmap ramp(20, 10, pf8bit);
  *ramp.Palette = GrayPal;
  for (int i = 0; i < ramp.Size; ++i) ramp.Map[i] = uint8_t(i * 3);
  TLinearBitmap tinted = ramp;
  (*tinted.Palette)[0] = {0, 0, 200};

  TLinearBitmap grey16(5, 5, pf16bit);
  grey16.FillBytes(0x80);
  // Expected with three components although all its bytes are equal.
  TLinearBitmap quad(5, 5, pf32bit);
  quad.FillBytes(0x40);

  struct Case {
    const TLinearBitmap* bmp;
    int components;
  } cases[] = {{&grey24, 1}, {&colour24, 3}, {&ramp, 1}, {&tinted, 3}, {&grey16, 1}, {&quad, 3}};
  for (const auto& c : cases) {
    const auto bytes = Save(*c.bmp);
    const HeaderFacts f = ReadFacts(bytes);
    EXPECT_EQ(f.components, c.components);
    EXPECT_FALSE(f.progressive);
    // jpeg_read_header hands the tables over in natural order
    EXPECT_EQ(f.lumaTable, Quality90Luma());
    TLinearBitmap back = LoadBytes(bytes);
    EXPECT_EQ(back.PixelFormat, c.components == 1 ? pf8bit : pf24bit);
    EXPECT_LT(MeanDifference(testing::ToRgb(back), testing::ToRgb(*c.bmp)), 3.0);
  }
}

TEST(JpegLoader, ImageMagickReadsWhatWeWriteAndWeReadWhatItWrites) {
  if (!testing::HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  RegisterBuiltinLoaders();
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/tweenix-jpeg-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  TLinearBitmap pic(64, 48, pf24bit);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = pic.PixelPtr(x, y);
      // No channel wraps within 64 x 48: the highest values are 252, 235 and 255. A smooth
      // gradient loses little in compression, so a mean below 3 is a fair limit.
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 5), p[2] = uint8_t(255 - x * 2);
    }
  const std::string ours = dir + "/ours.jpg";
  pic.SaveToFile(ours);
  EXPECT_LT(MeanDifference(testing::ConvertToRgb(ours), testing::ToRgb(pic)), 3.0);

  const std::string theirs = dir + "/theirs.jpeg";
  ASSERT_EQ(std::system(("convert -size 40x30 plasma:fractal -seed 3 -quality 75 '" + theirs + "' 2>/dev/null").c_str()), 0);
  TLinearBitmap back;
  back.LoadFromFile(theirs);
  // Both sides decode the same file, so only decoder rounding counts here and the limit can be
  // tighter than for a picture that was compressed in between.
  EXPECT_LE(testing::MaxDifference(testing::ToRgb(back), testing::ConvertToRgb(theirs)), 2);
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  // rmdir only removes an empty directory, so both files have to go first.
  rmdir(dir.c_str());
}

TEST(JpegLoader, ReadsWhatFFmpegWrites) {
  if (!testing::HaveFFmpeg() || !testing::HaveImageMagick()) GTEST_SKIP() << "FFmpeg or ImageMagick missing";
  // The process id keeps test runs that share /tmp from overwriting each other's file; the three
  // cases reuse the one name in turn.
  const std::string name = "/tmp/tweenix-ff-" + std::to_string(getpid()) + ".jpg";
  struct Case {
    const char* options;
    TPixelFormat format;
  } cases[] = {{"-pix_fmt yuvj420p", pf24bit}, {"-pix_fmt yuvj444p", pf24bit}, {"-pix_fmt yuvj422p", pf24bit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(testing::FFmpegTestPattern(c.options, name));
    TLinearBitmap bmp = LoadBytes(testing::ReadFileBytes(name));
    EXPECT_EQ(bmp.PixelFormat, c.format);
    const auto ref = testing::ConvertToRgb(name);
    EXPECT_LT(MeanDifference(testing::ToRgb(bmp), ref), 0.5);
    EXPECT_LE(testing::MaxDifference(testing::ToRgb(bmp), ref), 8);
  }
  std::remove(name.c_str());
}

// Inputs the fuzzer kept: each is refused with a message or decodes to a whole picture.
TEST(JpegLoader, FuzzCorpusIsRefusedOrDecodes) {
  const auto files = testing::CorpusFiles(std::string(TWEENIX_TEST_DATA) + "/jpeg_corpus");
  ASSERT_GE(files.size(), 20u);
  int decoded = 0;
  for (const auto& f : files) {
    try {
      TLinearBitmap bmp = LoadBytes(testing::ReadFileBytes(f));
      EXPECT_TRUE(bmp.Present) << f;
      ++decoded;
    } catch (const Exception& e) {
      EXPECT_GT(std::string(e.what()).size(), 5u) << f;
    }
  }
  // Without this a loader that refused every input would pass.
  EXPECT_GT(decoded, 0);
}

// A progressive CMYK picture of Side x Side pixels built by hand: one scan of the DC
// coefficients only, every difference zero (a one-bit code each), so the file stays small
// while the decoder needs a coefficient buffer of 8 bytes for every pixel.
std::vector<uint8_t> ProgressiveDcOnly(int side) {
  std::vector<uint8_t> b = {0xFF, 0xD8};
  auto marker = [&b](uint8_t code, const std::vector<uint8_t>& body) {
    b.push_back(0xFF);
    b.push_back(code);
    const size_t length = body.size() + 2;
    b.push_back(static_cast<uint8_t>(length >> 8));
    b.push_back(static_cast<uint8_t>(length & 0xFF));
    b.insert(b.end(), body.begin(), body.end());
  };
  std::vector<uint8_t> dqt = {0};
  dqt.resize(65, 1);
  marker(0xDB, dqt);
  std::vector<uint8_t> sof = {8,
                              static_cast<uint8_t>(side >> 8),
                              static_cast<uint8_t>(side),
                              static_cast<uint8_t>(side >> 8),
                              static_cast<uint8_t>(side),
                              4};
  for (uint8_t c = 1; c <= 4; ++c) sof.insert(sof.end(), {c, 0x11, 0});
  marker(0xC2, sof);
  std::vector<uint8_t> dht = {0x00, 1};
  dht.resize(17, 0);
  dht.push_back(0);  // the one symbol: a difference of category 0
  marker(0xC4, dht);
  std::vector<uint8_t> sos = {4};
  for (uint8_t c = 1; c <= 4; ++c) sos.insert(sos.end(), {c, 0x00});
  sos.insert(sos.end(), {0, 0, 0});
  marker(0xDA, sos);
  const size_t blocks = static_cast<size_t>((side + 7) / 8) * ((side + 7) / 8) * 4;
  b.resize(b.size() + (blocks + 7) / 8, 0);
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

TEST(JpegLoader, ProgressivePicturesLargerThanTheUsualDecoderMemoryAreRead) {
  // 8400 x 8400 needs 564 MB of coefficients, past the 512 MB the library gets for
  // anything else; the picture is within the size limit, so it is read.
  const std::vector<uint8_t> file = ProgressiveDcOnly(8400);
  ASSERT_LT(file.size(), 600'000u);
  TLinearBitmap bmp;
  const std::string error = LoadInto(file, bmp);
  ASSERT_EQ(error, "");
  ASSERT_EQ(bmp.Width, 8400);
  ASSERT_EQ(bmp.Height, 8400);
  // Every coefficient is zero: one flat colour everywhere, to the last row.
  const uint8_t* first = bmp.PixelPtr(0, 0);
  for (const auto& [x, y] : {std::pair{8399, 0}, {4200, 4200}, {0, 8399}, {8399, 8399}})
    EXPECT_EQ(std::memcmp(bmp.PixelPtr(x, y), first, 3), 0) << x << ", " << y;
  // Beyond the limit it is refused from the header, before any of that memory is taken.
  TScopedPictureLimit limit(8400 * 8400 - 1);
  TLinearBitmap refused;
  EXPECT_NE(LoadInto(file, refused).find("8400 x 8400"), std::string::npos);
}

}  // namespace
}  // namespace tweenix
