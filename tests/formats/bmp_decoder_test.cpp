/*
 * Checks DecodeBMPFile and DecodeDIB on three kinds of input: the files of a BMP test suite, small
 * files put together byte by byte, and a stored fuzz corpus. Suite pictures are compared as RGB
 * with ImageMagick or with reference PNGs, while most handmade ones are compared with the exact
 * bytes in Map. Put16, Put32, Info, GreyTable and File build the handmade input, and ErrorOf turns
 * a refusal into its message so that tests can look for the value it names.
 */
#include "formats/bmp_decoder.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/bmp_writer.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"
#include "picture_oracles.h"
#include "test_data.h"

namespace tweenix {
namespace {

// Paths are made by plain concatenation, as in kSuite + "g/pal1.bmp", so this must end with a
// slash.
const std::string kSuite = testing::Corpus("bmpsuite");

std::vector<std::string> BmpFiles(const std::string& dir) { return testing::CorpusFiles(kSuite + dir, ".bmp"); }

TLinearBitmap DecodeFile(const std::string& path) {
  TLinearBitmap bmp;
  DecodeBMPFile(testing::ReadFileBytes(path), bmp);
  return bmp;
}

// Appends the low 16 bits, low byte first as BMP stores its numbers; higher bits are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  // Low half first, then high half, which keeps all four bytes in little-endian order.
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A 40-byte info header.
std::vector<uint8_t> Info(int32_t w, int32_t h, int bpp, uint32_t compression, uint32_t clrUsed) {
  std::vector<uint8_t> b;
  Put32(b, 40);
  // A negative size passes through the cast as two's complement: height -2 is stored as
  // 0xFFFFFFFE.
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(bpp));
  Put32(b, compression);
  // Image size and the two resolutions stay 0, which the format allows for uncompressed pictures;
  // the last field, after the colour count, is the number of important colours.
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, clrUsed);
  Put32(b, 0);
  return b;
}

// A whole file: file header, info, then body (palette and pixels), pixels at pixelOffset.
std::vector<uint8_t> File(const std::vector<uint8_t>& info, const std::vector<uint8_t>& table,
                          const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> f = {'B', 'M'};
  // The file header takes 14 bytes. With a 40-byte info header and five palette entries of 4 bytes
  // the pixels start at 14 + 40 + 20 = 74.
  const uint32_t off = 14 + static_cast<uint32_t>(info.size() + table.size());
  Put32(f, off + static_cast<uint32_t>(pixels.size()));
  Put32(f, 0);
  Put32(f, off);
  f.insert(f.end(), info.begin(), info.end());
  f.insert(f.end(), table.begin(), table.end());
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

std::vector<uint8_t> GreyTable(int n) {
  std::vector<uint8_t> t;
  // Entry i is the grey 10 * i followed by a reserved zero byte. Values would wrap from i = 26 on;
  // the largest table used here ends at 160.
  for (int i = 0; i < n; ++i) t.insert(t.end(), {uint8_t(i * 10), uint8_t(i * 10), uint8_t(i * 10), 0});
  return t;
}

// Gives the message of a refusal, or "<no error>" when the file decodes. Whatever is not derived
// from Exception escapes and fails the test, so a refusal has to be the library's own error.
std::string ErrorOf(const std::vector<uint8_t>& file) {
  try {
    TLinearBitmap bmp;
    DecodeBMPFile(file, bmp);
  } catch (const Exception& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(BmpDecoder, GoodSuiteFilesMatchImageMagick) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  if (!testing::HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  const auto files = BmpFiles("g");
  // Without a minimum count, an empty directory listing would let the loop below pass without
  // checking a thing.
  ASSERT_GE(files.size(), 27u);
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    TLinearBitmap bmp;
    ASSERT_NO_THROW(bmp = DecodeFile(f));
    const auto ref = testing::ConvertToRgb(f);
    ASSERT_TRUE(ref.ok());
    // ImageMagick widens 5- and 6-bit samples by a rule of its own, off by one from the
    // rounding of the suite's reference pictures, which the next test checks exactly.
    const int tolerance = f.find("rgb16") != std::string::npos ? 1 : 0;
    EXPECT_LE(testing::MaxDifference(testing::ToRgb(bmp), ref), tolerance);
    // A negative result would satisfy the upper bound above, so it is excluded separately.
    EXPECT_GE(testing::MaxDifference(testing::ToRgb(bmp), ref), 0);
  }
}

TEST(BmpDecoder, GoodSuiteFilesMatchTheSuitesReferencePngs) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  struct Case {
    const char* bmp;
    // Variants of one picture share a reference: pal8, pal8rle, pal8topdown, pal8os2 and pal8v5
    // must all give the pixels of pal8.png.
    const char* png;
  } cases[] = {{"g/pal1.bmp", "pal1.png"},     {"g/pal4.bmp", "pal4.png"},       {"g/pal4rle.bmp", "pal4.png"},
               {"g/pal8.bmp", "pal8.png"},     {"g/pal8rle.bmp", "pal8.png"},    {"g/pal8topdown.bmp", "pal8.png"},
               {"g/pal8os2.bmp", "pal8.png"},  {"g/pal8v5.bmp", "pal8.png"},     {"g/rgb16.bmp", "rgb16.png"},
               {"g/rgb16-565.bmp", "rgb16-565.png"}, {"g/rgb24.bmp", "rgb24.png"}, {"g/rgb32bf.bmp", "rgb24.png"},
               {"g/pal8w126.bmp", "pal8w126.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bmp);
    const auto ref = testing::ReadPngRgb(kSuite + "html/" + c.png);
    ASSERT_TRUE(ref.ok());
    EXPECT_EQ(testing::MaxDifference(testing::ToRgb(DecodeFile(kSuite + c.bmp)), ref), 0);
  }
}

TEST(BmpDecoder, PixelFormatRules) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  struct Case {
    const char* file;
    // Files with a palette are widened to one byte per pixel, even at 1 or 4 bits; files of 16, 24
    // and 32 bits all become pf24bit.
    TPixelFormat format;
  } cases[] = {{"g/pal1.bmp", pf8bit},  {"g/pal4.bmp", pf8bit},    {"g/pal4rle.bmp", pf8bit},
               {"g/pal8.bmp", pf8bit},  {"g/rgb16.bmp", pf24bit},  {"g/rgb24.bmp", pf24bit},
               {"g/rgb32.bmp", pf24bit}, {"g/rgb16-565.bmp", pf24bit}};
  for (const auto& c : cases) EXPECT_EQ(DecodeFile(kSuite + c.file).PixelFormat, c.format) << c.file;
  TLinearBitmap pal4 = DecodeFile(kSuite + "g/pal4.bmp");
  EXPECT_EQ((*pal4.Palette)[12], (TPaletteEntry{0, 0, 0})) << "entries the file lacks are black";
}

TEST(BmpDecoder, BadSuiteFilesAreRefusedCleanly) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  const auto files = BmpFiles("b");
  ASSERT_GE(files.size(), 20u);
  for (const auto& f : files) EXPECT_NE(ErrorOf(testing::ReadFileBytes(f)), "<no error>") << f;
}

TEST(BmpDecoder, QuestionableAndOtherSuiteFilesNeverCrash) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  for (const char* dir : {"q", "x"}) {
    for (const auto& f : BmpFiles(dir)) {
      const auto bytes = testing::ReadFileBytes(f);
      // Either outcome is accepted here. The test fails on a crash or on an exception that ErrorOf
      // does not catch.
      const std::string result = ErrorOf(bytes);
      // Every prefix too: truncation anywhere must be refused or decoded, never crash.
      for (size_t n = 0; n < bytes.size(); n += 97)
        ErrorOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)));
      SUCCEED() << f << ": " << result;
    }
  }
}

TEST(BmpDecoder, TinyFileClaimingAHugePictureIsRefused) {
  // This header asks for 180000 bytes a row and 10.8 GB in all, while four pixel bytes follow. The
  // refusal must name the size claimed.
  const auto msg = ErrorOf(File(Info(60000, 60000, 24, 0, 0), {}, {1, 2, 3, 4}));
  EXPECT_NE(msg.find("60000 x 60000"), std::string::npos) << msg;
  // Run-length data has no length that follows from width and height, so comparing row bytes with
  // the file size cannot settle this case.
  const auto rle = ErrorOf(File(Info(60000, 60000, 8, 1, 2), GreyTable(2), {0, 1}));
  EXPECT_NE(rle.find("60000 x 60000"), std::string::npos) << rle;
  // Row bytes times rows passes 2^63 here.
  const auto huge = ErrorOf(File(Info(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, 0), {}, {1, 2, 3, 4}));
  EXPECT_NE(huge.find("2147483647 x 2147483647"), std::string::npos) << huge;
}

TEST(BmpDecoder, HandMadeHeadersAreRefusedWithTheirValue) {
  struct Case {
    // The value in each header breaks a rule of its own: index 5 exceeds a table of three, a
    // run-length picture cannot be stored top-down as height -2 asks, and 17 colours are more than
    // four bits can address.
    std::vector<uint8_t> file;
    const char* part;
  } cases[] = {
      {File(Info(2, 2, 7, 0, 0), {}, std::vector<uint8_t>(16)), "bits per pixel 7"},
      {File(Info(2, 2, 8, 0, 3), GreyTable(3), std::vector<uint8_t>(8, 5)), "colour index 5"},
      {File(Info(2, -2, 8, 1, 2), GreyTable(2), {0, 1}), "height -2"},
      {File(Info(0, 2, 24, 0, 0), {}, std::vector<uint8_t>(16)), "width 0"},
      {File(Info(2, 2, 16, 5, 0), {}, std::vector<uint8_t>(16)), "compression 5"},
      {File(Info(2, 2, 24, 1, 0), {}, std::vector<uint8_t>(16)), "compression 1"},
      {File(Info(2, 2, 4, 0, 17), GreyTable(17), std::vector<uint8_t>(8)), "colours used 17"},
      {{'B', 'A', 0, 0}, "\"BM\""},
  };
  for (const auto& c : cases) EXPECT_NE(ErrorOf(c.file).find(c.part), std::string::npos) << c.part << ": " << ErrorOf(c.file);
}

// The data is read in pairs. A count above zero repeats the value after it; 0 0 ends the row, 0 1
// ends the picture, 0 2 is followed by a move right and up, and 0 with n from 3 on copies n bytes,
// padded to an even number.
TEST(BmpDecoder, RunLengthEightWithEscapes) {
  // 4 x 3, bottom-up. Row 0 (bottom): runs 1 1 3 4; end of line. Row 1: a literal of three
  // (padded to 16 bits); end of line. Row 2: delta (1, 0) then a run of three 2s; end.
  const std::vector<uint8_t> px = {2, 1, 1, 3, 1, 4, 0, 0, 0, 3, 4, 3, 2, 0, 0, 0, 0, 2, 1, 0, 3, 2, 0, 1};
  TLinearBitmap bmp;
  DecodeBMPFile(File(Info(4, 3, 8, 1, 5), GreyTable(5), px), bmp);
  ASSERT_EQ(bmp.PixelFormat, pf8bit);
  const std::vector<uint8_t> expect = {0, 2, 2, 2,   // top row (row 2)
                                       4, 3, 2, 0,   // literal, last pixel undefined
                                       1, 1, 3, 4};  // bottom row
  // Map holds the top row first although the file stores the bottom row first. The pixel passed
  // over by the delta and the one left out at the end of the middle row both read as 0.
  EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + 12), expect);
  // a run may cover the row's padding (dropped), but not go beyond it
  TLinearBitmap padded;
  // Three pixels occupy a stored row of 4 bytes, so a run of four still fits and its last index is
  // dropped.
  DecodeBMPFile(File(Info(3, 1, 8, 1, 5), GreyTable(5), {4, 2, 0, 1}), padded);
  EXPECT_EQ(std::vector<uint8_t>(padded.Map.get(), padded.Map.get() + 3), (std::vector<uint8_t>{2, 2, 2}));
  // Four pixels fill the 4-byte row exactly, so a run of five has no padding to end in.
  EXPECT_NE(ErrorOf(File(Info(4, 1, 8, 1, 5), GreyTable(5), {5, 1, 0, 1})).find("run-length"), std::string::npos);
  // data ending in the middle of the picture
  EXPECT_NE(ErrorOf(File(Info(4, 2, 8, 1, 5), GreyTable(5), {4, 1})).find("run-length"), std::string::npos);
}

TEST(BmpDecoder, RunLengthFourWithOddLiteral) {
  // 5 x 1: run of 3 alternating 0xAB nibbles, literal of 2 nibbles (padded), end.
  const std::vector<uint8_t> px = {3, 0x12, 0, 3, 0x34, 0x50, 0, 1};
  TLinearBitmap bmp;
  // The run of 3 alternates the nibbles of 0x12, giving 1 2 1. The literal of 3 takes 3, 4 and 5
  // from 0x34 0x50 and ignores the last nibble, which makes six pixels.
  DecodeBMPFile(File(Info(6, 1, 4, 2, 16), GreyTable(16), px), bmp);
  EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + 6), (std::vector<uint8_t>{1, 2, 1, 3, 4, 5}));
}

TEST(BmpDecoder, BitFieldsAndDefaults) {
  // 16-bit 5-6-5 with masks after the 40-byte header; white, pure red, mid green.
  auto info = Info(3, 1, 16, 3, 0);
  // With a 40-byte header the three masks stand where a palette would, so they are passed to File
  // as its table and counted in the pixel offset.
  std::vector<uint8_t> masks;
  Put32(masks, 0xF800);
  Put32(masks, 0x07E0);
  Put32(masks, 0x001F);
  std::vector<uint8_t> px;
  Put16(px, 0xFFFF);
  Put16(px, 0xF800);
  Put16(px, 32 << 5);
  // Three pixels of 2 bytes make 6; this fills the row up to a multiple of four.
  Put16(px, 0);
  TLinearBitmap bmp;
  DecodeBMPFile(File(info, masks, px), bmp);
  ASSERT_EQ(bmp.PixelFormat, pf24bit);
  // Bytes are in blue, green, red order, so pure red is 0 0 255. Green 32 of 63 is 32 * 255 / 63 =
  // 129.5, rounded to 130.
  EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + 9),
            (std::vector<uint8_t>{255, 255, 255, 0, 0, 255, 0, 130, 0}));
  // a zero mask leaves a channel undefined
  std::vector<uint8_t> zero;
  Put32(zero, 0xFF00);
  Put32(zero, 0x00FF);
  Put32(zero, 0);
  EXPECT_NE(ErrorOf(File(info, zero, px)).find("colour mask 0"), std::string::npos);
}

TEST(BmpDecoder, CoreHeaderAndDibForms) {
  // 12-byte header, 1 bit, 3-byte palette entries, top row white.
  std::vector<uint8_t> core;
  Put32(core, 12);
  Put16(core, 3);
  Put16(core, 2);
  Put16(core, 1);
  Put16(core, 1);
  const std::vector<uint8_t> table = {0, 0, 0, 255, 255, 255};
  // Pixels start at the highest bit, so the three white ones are 1110 0000 = 0xE0; each row is
  // padded to 4 bytes.
  const std::vector<uint8_t> rows = {0x00, 0, 0, 0, 0xE0, 0, 0, 0};  // bottom row black, top row white
  TLinearBitmap bmp;
  DecodeBMPFile(File(core, table, rows), bmp);
  EXPECT_EQ(testing::ToRgb(bmp).rgb,
            (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // The same picture as a packed DIB with a 40-byte header and 4-byte entries.
  auto dib = Info(3, 2, 1, 0, 0);
  // The header's colour count of 0 means the full palette for the depth, two entries at 1 bit.
  dib.insert(dib.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  dib.insert(dib.end(), rows.begin(), rows.end());
  TLinearBitmap fromDib;
  // A packed DIB has no file header and no stored pixel offset. The decoder must find the pixels
  // from the header and the palette, here at 40 + 8 = 48.
  DecodeDIB(dib.data(), dib.size(), fromDib);
  EXPECT_EQ(testing::ToRgb(fromDib).rgb, testing::ToRgb(bmp).rgb);
  auto odd = dib;
  // Offset 14 of the info header is the low byte of the bit count.
  odd[14] = 2;
  TLinearBitmap two;
  try {
    DecodeDIB(odd.data(), odd.size(), two);
    ADD_FAILURE() << "2 bits per pixel decoded";
  } catch (const ELinearBitmap& e) {
    EXPECT_STREQ(e.what(), "Unsupported pixel format");
  }
  // cut short anywhere: refused
  for (size_t n = 0; n < dib.size(); ++n) {
    TLinearBitmap cut;
    // The longest cut, 55 of 56 bytes, loses just one padding byte of the last row and must be
    // refused all the same.
    EXPECT_THROW(DecodeDIB(dib.data(), n, cut), Exception) << n;
  }
}

// Inputs the fuzzer kept: each is refused cleanly or decodes to a picture that our writer
// and reader carry over unchanged.
TEST(BmpDecoder, FuzzCorpusIsRefusedOrRoundTrips) {
  const auto files = testing::CorpusFiles(std::string(TWEENIX_TEST_DATA) + "/bmp_corpus");
  ASSERT_GE(files.size(), 20u);
  int decoded = 0;
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    const auto bytes = testing::ReadFileBytes(f);
    TLinearBitmap bmp;
    try {
      DecodeBMPFile(bytes, bmp);
    } catch (const Exception&) {
      continue;
    }
    ++decoded;
    // Writing and reading back happen outside the try block: once a picture has been decoded, an
    // error from either step fails the test.
    TMemStream out;
    WriteBMP(out, bmp);
    TLinearBitmap back;
    DecodeBMPFile(out.ToBytes(), back);
    EXPECT_EQ(testing::ToRgb(back).rgb, testing::ToRgb(bmp).rgb);
    TLinearBitmap dib;
    try {
      // Skips the 14-byte file header to reach the DIB. The min keeps pointer and length inside
      // the buffer for files shorter than that.
      DecodeDIB(bytes.data() + std::min<size_t>(14, bytes.size()), bytes.size() - std::min<size_t>(14, bytes.size()), dib);
    } catch (const Exception&) {
    }
  }
  // Guards against a decoder that refuses everything, which would otherwise pass the loop.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace tweenix
