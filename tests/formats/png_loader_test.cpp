#include "formats/png_loader.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formats/builtin_loaders.h"
#include "formats/crc32_stream.h"
#include "foundation/mem_stream.h"
#include "foundation/progress.h"
#include "foundation/texts.h"
#include "picture_oracles.h"
#include "test_data.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::ConvertToRgb;
using testing::HaveImageMagick;
using testing::MaxDifference;
using testing::ReadFileBytes;
using testing::ToRgb;

// File names are appended directly to this and to kMng, so both must end in a separator.
const std::string kSuite = testing::Corpus("pngsuite");
const std::string kMng = testing::Corpus("mng");
const uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// libpng's reading in the layout our reader promises: palette indices and low-depth grey
// unpacked to bytes, 16-bit grey kept (low byte first), colour as B, G, R high bytes,
// alpha dropped.
struct Reference {
  // Stays false unless LibpngRead reaches its end, so a refused file can be told from a decoded
  // one.
  bool ok = false;
  int width = 0, height = 0, colorType = 0, depth = 0;
  Bytes pixels;  // our layout
  std::vector<png_color> palette;
};

// Borrows the bytes; the vector must outlive the libpng read.
struct MemSource {
  const Bytes* data;
  size_t pos;
};

// libpng expects exactly n bytes or no return at all. png_error does not return: it jumps to the
// setjmp in LibpngRead, so a cut file ends up as ok == false.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<MemSource*>(png_get_io_ptr(png));
  if (src->pos + n > src->data->size()) png_error(png, "eof");
  std::memcpy(out, src->data->data() + src->pos, n);
  src->pos += n;
}

// Lets libpng do the conversions through its transforms and then swaps 16-bit grey by hand.
// colorType and depth keep the file's own values, not those after conversion, because
// ExpectSameAsLibpng derives the expected format from them.
Reference LibpngRead(const Bytes& file) {
  Reference ref;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemSource src{&file, 0};
  // Declared ahead of setjmp, so an error jump does not leave their scope and skip their
  // destructors.
  std::vector<png_bytep> rows;
  Bytes raw;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    // Returns a new empty result, not the half-filled ref.
    return Reference{};
  }
  png_set_read_fn(png, &src, ReadFromMemory);
  png_read_info(png, info);
  ref.width = static_cast<int>(png_get_image_width(png, info));
  ref.height = static_cast<int>(png_get_image_height(png, info));
  ref.colorType = png_get_color_type(png, info);
  ref.depth = png_get_bit_depth(png, info);
  // Spreads 1-, 2- and 4-bit samples to a byte each without scaling: a 2-bit grey of 3 stays 3,
  // and the palette supplies the real shade.
  if (ref.depth < 8) png_set_packing(png);
  if (ref.colorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  const bool colour =
      ref.colorType == PNG_COLOR_TYPE_RGB || ref.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
  // Keeps the high byte of each sample, so 0x12FF becomes 0x12, with no rounding.
  if (colour && ref.depth == 16) png_set_strip_16(png);
  if (colour) png_set_bgr(png);
  png_set_interlace_handling(png);
  // Applies the transforms requested above, so they have to come before it, and the row size is
  // right only when asked for after it.
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  raw.resize(rowBytes * ref.height);
  // These pointers lead into raw, which must not be resized from here on.
  for (int y = 0; y < ref.height; ++y) rows.push_back(raw.data() + y * rowBytes);
  png_read_image(png, rows.data());
  if (ref.colorType == PNG_COLOR_TYPE_PALETTE) {
    // The palette belongs to libpng's info struct, so it is copied before that is destroyed.
    png_colorp pal;
    int n = 0;
    if (png_get_PLTE(png, info, &pal, &n)) ref.palette.assign(pal, pal + n);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!colour && ref.depth == 16) {
    // PNG stores the high byte first: 0x1234 arrives as 12 34 and leaves as 34 12.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) std::swap(raw[i], raw[i + 1]);
  }
  ref.pixels = std::move(raw);
  ref.ok = true;
  return ref;
}

// Takes all Size bytes of the map, so comparing with libpng's packed rows also demands that the
// rows carry no padding.
Bytes Pixels(const TLinearBitmap& b) { return Bytes(b.Map.get(), b.Map.get() + b.Size); }

// Uses a new handler each time, so no gamma or transparency from an earlier file can affect the
// result. Errors reach the caller as exceptions.
TLinearBitmap LoadBytes(const Bytes& file) {
  TMemStream mem;
  // An empty vector may have a null data pointer, so nothing is written for it.
  if (!file.empty()) mem.Write(file.data(), static_cast<int32_t>(file.size()));
  mem.Seek(0);
  TLinearBitmap bmp;
  TPNGLoader loader;
  loader.LoadFromStream(mem, "PNG", bmp);
  return bmp;
}

// The extension chooses the container: "PNG" gives a plain file, "MNG" one framed by MHDR and
// MEND.
Bytes SaveBytes(const TLinearBitmap& bmp, const std::string& ext = "PNG") {
  TMemStream mem;
  TPNGLoader loader;
  loader.SaveToStream(mem, ext, bmp);
  return mem.ToBytes();
}

// Our reading of a file must equal libpng's, pixel for pixel, palette included.
void ExpectSameAsLibpng(const Bytes& file, const std::string& name) {
  // A failed ASSERT leaves only this helper, so a loop over many files goes on to the next one.
  Reference ref = LibpngRead(file);
  ASSERT_TRUE(ref.ok) << name << ": libpng refuses it";
  TLinearBitmap bmp = LoadBytes(file);
  ASSERT_EQ(bmp.Width, ref.width) << name;
  ASSERT_EQ(bmp.Height, ref.height) << name;
  // 2 is RGB and 6 is RGB with alpha. Grey with alpha, type 4, counts as grey and keeps 16 bits
  // when the file has them.
  const bool colour = ref.colorType == 2 || ref.colorType == 6;
  const TPixelFormat expected = colour ? pf24bit : (ref.depth == 16 ? pf16bit : pf8bit);
  ASSERT_EQ(bmp.PixelFormat, expected) << name;
  EXPECT_TRUE(Pixels(bmp) == ref.pixels) << name;
  if (bmp.PixelFormat != pf8bit) return;
  const TPalette& pal = *bmp.Palette;
  if (ref.colorType == 3) {
    for (size_t i = 0; i < 256; ++i) {
      // libpng's entries are red first and ours blue first. Entries the file does not define must
      // be black.
      const TPaletteEntry want =
          i < ref.palette.size()
              ? TPaletteEntry{ref.palette[i].blue, ref.palette[i].green, ref.palette[i].red}
              : TPaletteEntry{0, 0, 0};
      ASSERT_EQ(pal[i], want) << name << " palette entry " << i;
    }
  } else {
    // Spreads the grey levels over 0 to 255: at depth 2, index 1 gives 1 * 255 / 3 = 85, and at
    // depth 8 each index gives itself. Indices past the last level must be black.
    const int levels = ref.depth < 8 ? 1 << ref.depth : 256;
    for (int i = 0; i < 256; ++i) {
      const uint8_t v = i < levels ? static_cast<uint8_t>(i * 255 / (levels - 1)) : 0;
      ASSERT_EQ(pal[i], (TPaletteEntry{v, v, v})) << name << " grey entry " << i;
    }
  }
}

std::vector<std::string> SuiteFiles(bool invalid) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kSuite)) {
    const std::string n = e.path().filename().string();
    if (e.path().extension() != ".png" || n == "PngSuite.png") continue;
    // A leading x marks the files that must be refused; the comparison picks either group with one
    // test.
    if ((n[0] == 'x') == invalid) names.push_back(n);
  }
  // Directory order is unspecified; sorting makes runs and failure lists repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PNGLoader, EveryValidSuiteFileMatchesLibpng) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  const auto names = SuiteFiles(false);
  // Keeps the test from passing on an empty or half-copied folder.
  ASSERT_GT(names.size(), 150u);
  for (const auto& n : names) ExpectSameAsLibpng(ReadFileBytes(kSuite + n), n);
}

TEST(PNGLoader, EveryInvalidSuiteFileIsRefused) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  const auto names = SuiteFiles(true);
  ASSERT_GE(names.size(), 14u);
  for (const auto& n : names) {
    // Caught by hand because both are wanted: that it throws, and that the exception carries a
    // message.
    try {
      LoadBytes(ReadFileBytes(kSuite + n));
      ADD_FAILURE() << n << " was accepted";
    } catch (const Exception& e) {
      EXPECT_FALSE(std::string(e.what()).empty()) << n;
    }
  }
}

TEST(PNGLoader, SuiteEdgeCases) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  // 2-bit grey: values 0..3 and four greys.
  TLinearBitmap g2 = LoadBytes(ReadFileBytes(kSuite + "basn0g02.png"));
  EXPECT_EQ(g2.PixelFormat, pf8bit);
  // Pixels hold the raw 2-bit values; only the palette turns them into greys in steps of 255 / 3 =
  // 85.
  EXPECT_EQ(*std::max_element(g2.Map.get(), g2.Map.get() + g2.Size), 3);
  EXPECT_EQ((*g2.Palette)[1], (TPaletteEntry{85, 85, 85}));
  EXPECT_EQ((*g2.Palette)[2], (TPaletteEntry{170, 170, 170}));
  EXPECT_EQ((*g2.Palette)[3], (TPaletteEntry{255, 255, 255}));
  EXPECT_EQ((*g2.Palette)[4], (TPaletteEntry{0, 0, 0}));
  // Interlaced files give the pixels of their non-interlaced twins.
  for (const char* twin : {"0g01", "0g02", "0g04", "0g08", "0g16", "2c08", "2c16", "3p01", "3p02",
                           "3p04", "3p08", "4a08", "4a16", "6a08", "6a16"}) {
    TLinearBitmap a = LoadBytes(ReadFileBytes(kSuite + "basi" + twin + ".png"));
    TLinearBitmap b = LoadBytes(ReadFileBytes(kSuite + "basn" + twin + ".png"));
    EXPECT_EQ(Pixels(a), Pixels(b)) << twin;
  }
}

TEST(PNGLoader, ReadsGammaAndTransparentColour) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  // The same handler reads both files, so the second half also shows that a load replaces the
  // values left by the one before.
  TPNGLoader loader;
  TLinearBitmap bmp;
  Bytes file = ReadFileBytes(kSuite + "g25n2c08.png");
  TMemStream mem;
  mem.Write(file.data(), static_cast<int32_t>(file.size()));
  mem.Seek(0);
  loader.LoadFromStream(mem, "PNG", bmp);
  EXPECT_DOUBLE_EQ(loader.Gamma, 2.5);
  // -1 stands for no transparent colour.
  EXPECT_EQ(loader.TransparentColor, -1);
  EXPECT_EQ(loader.BitDepth, 8);

  file = ReadFileBytes(kSuite + "tbbn3p08.png");  // palette with one fully transparent entry
  TMemStream mem2;
  mem2.Write(file.data(), static_cast<int32_t>(file.size()));
  mem2.Seek(0);
  loader.LoadFromStream(mem2, "PNG", bmp);
  // Back to 1.0 and not the 2.5 of the previous file.
  EXPECT_DOUBLE_EQ(loader.Gamma, 1.0);
  Reference ref = LibpngRead(file);
  ASSERT_TRUE(ref.ok);
  // For a palette picture this is an index, so it must fall inside the file's own palette.
  EXPECT_GE(loader.TransparentColor, 0);
  EXPECT_LT(loader.TransparentColor, static_cast<int64_t>(ref.palette.size()));
}

// ---- MNG

TEST(PNGLoader, MNGGivesItsFirstPicture) {
  TWEENIX_NEEDS_CORPUS(kMng);
  struct Case {
    const char* file;
    int width, height;
  } cases[] = {{"animation.mng", 100, 100},
               {"ball.mng", 32, 32},
               {"dutch.mng", 32, 32},
               {"fire.mng", 30, 60}};
  for (const auto& c : cases) {
    Bytes file = ReadFileBytes(kMng + c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    TLinearBitmap bmp = LoadBytes(file);
    EXPECT_EQ(bmp.Width, c.width) << c.file;
    EXPECT_EQ(bmp.Height, c.height) << c.file;
    // The same picture cut out as a PNG of its own, read by libpng.
    size_t p = 8, start = 0, end = 0;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 + len per
    // step. The bound keeps the reads of length and type inside the file.
    while (p + 12 <= file.size()) {
      const uint32_t len =
          uint32_t(file[p]) << 24 | file[p + 1] << 16 | file[p + 2] << 8 | file[p + 3];
      const std::string type(file.begin() + p + 4, file.begin() + p + 8);
      // 0 can mean "not found yet" because no chunk starts before offset 8.
      if (type == "IHDR" && start == 0) start = p;
      p += 12 + len;
      // p has already moved on, so end lies just past the IEND chunk and the copy includes it.
      if (type == "IEND" && start != 0) {
        end = p;
        break;
      }
    }
    ASSERT_GT(end, start) << c.file;
    Bytes png(std::begin(kPngSignature), std::end(kPngSignature));
    // Only the signature changes; the embedded chunks already form a complete PNG.
    png.insert(png.end(), file.begin() + start, file.begin() + end);
    Reference ref = LibpngRead(png);
    ASSERT_TRUE(ref.ok) << c.file;
    EXPECT_TRUE(Pixels(bmp) == ref.pixels) << c.file;
  }
}

TEST(PNGLoader, CorruptMNGIsRefused) {
  TWEENIX_NEEDS_CORPUS(kMng);
  EXPECT_THROW(LoadBytes(ReadFileBytes(kMng + "corrupt.mng")), Exception);
}

// ---- Damaged and unusual files, built here with zlib's checksum and compressor.

void PutU32(Bytes& b, uint32_t v) {
  // Most significant byte first: 300 becomes 0, 0, 1, 44.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// The length counts the data alone, while the CRC covers type and data. Since the CRC is computed
// from what is passed in, spoiled data still gets a matching one.
Bytes Chunk(const std::string& type, const Bytes& data) {
  Bytes b;
  PutU32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), type.begin(), type.end());
  b.insert(b.end(), data.begin(), data.end());
  uLong c = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  // zlib's crc32 answers its start value for a null buffer, which would throw away the CRC of the
  // type, so empty data is left out.
  if (!data.empty()) c = crc32(c, data.data(), static_cast<uInt>(data.size()));
  PutU32(b, static_cast<uint32_t>(c));
  return b;
}

// Thirteen data bytes: width, height, depth, colour type, compression 0, filter 0, interlace.
// Nothing is checked, so tests can build headers that must be refused.
Bytes Ihdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0) {
  Bytes d;
  PutU32(d, w);
  PutU32(d, h);
  d.insert(d.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colorType), 0, 0,
                     static_cast<uint8_t>(interlace)});
  return Chunk("IHDR", d);
}

Bytes Zlib(const Bytes& raw) {
  // n goes in as the room available and comes out as the bytes used, so the buffer is cut to it
  // afterwards.
  uLongf n = compressBound(raw.size());
  Bytes out(n);
  compress2(out.data(), &n, raw.data(), raw.size(), 6);
  out.resize(n);
  return out;
}

// A 3 x 2 8-bit grey picture with filter type 0 rows.
Bytes GreyRows() { return {0, 10, 20, 30, 0, 40, 50, 60}; }

// Joins the chunks in the order given and adds nothing, not even IEND, so order and omissions are
// up to the test.
Bytes File(std::initializer_list<Bytes> chunks) {
  Bytes f(std::begin(kPngSignature), std::end(kPngSignature));
  for (const auto& c : chunks) f.insert(f.end(), c.begin(), c.end());
  return f;
}

// "(loaded)" equals none of the expected messages, so a damaged file that gets through fails the
// comparison.
std::string LoadError(const Bytes& file) {
  try {
    LoadBytes(file);
  } catch (const Exception& e) {
    return e.what();
  }
  return "(loaded)";
}

TEST(PNGLoader, HandBuiltFileLoads) {
  TLinearBitmap bmp =
      LoadBytes(File({Ihdr(3, 2, 8, 0), Chunk("IDAT", Zlib(GreyRows())), Chunk("IEND", {})}));
  // The filter bytes at positions 0 and 4 of GreyRows are gone and the two rows touch.
  EXPECT_EQ(Pixels(bmp), (Bytes{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(*bmp.Palette, GrayPal);
}

TEST(PNGLoader, DamagedFilesGiveTheirMessages) {
  const Bytes idat = Zlib(GreyRows());
  Bytes badAdler = idat;
  // The last byte of a zlib stream belongs to its Adler-32. Chunk computes the CRC afterwards, so
  // only the inner checksum is wrong.
  badAdler.back() ^= 1;
  Bytes badZlibMethod = idat;
  // The second header byte is not adjusted, so the header's divisible-by-31 check fails as well,
  // here and in badWindow.
  badZlibMethod[0] = 0x79;  // method 9
  Bytes badWindow = idat;
  badWindow[0] = 0x88;  // window field 8
  Bytes badFilterRows = GreyRows();
  // Rows are 1 + 3 bytes, so index 4 is the second row's filter type; PNG defines 0 to 4.
  badFilterRows[4] = 5;
  const Bytes rows = GreyRows();
  // One whole row, then a filter byte and a single pixel: a sound zlib stream that ends too early.
  const Bytes shortRows(rows.begin(), rows.begin() + 6);
  Bytes ihdrCrc = Ihdr(3, 2, 8, 0);
  // Touches only the CRC and leaves the header fields valid.
  ihdrCrc.back() ^= 0x40;
  // One byte short of the 13 an IHDR needs, but with a matching CRC.
  Bytes ihdr12 = Chunk("IHDR", Bytes(12, 1));
  Bytes filterMethod1 = Ihdr(3, 2, 8, 0);
  {
    // Skips length and type to take the 13 data bytes; number 11 is the filter method. Rebuilding
    // through Chunk keeps the CRC right, so the value itself is what gets refused.
    Bytes d(filterMethod1.begin() + 8, filterMethod1.begin() + 21);
    d[11] = 1;
    filterMethod1 = Chunk("IHDR", d);
  }
  const Bytes end = Chunk("IEND", {});
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  } cases[] = {
      {"signature", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, "Invalid PNG header"},
      {"short file", Bytes{137, 80, 78}, "Invalid PNG header"},
      {"IDAT before IHDR", File({Chunk("IDAT", idat), Ihdr(3, 2, 8, 0), end}), "Invalid PNG data"},
      {"IHDR of 12 bytes", File({ihdr12, Chunk("IDAT", idat), end}), "Invalid PNG data"},
      {"colour type 1", File({Ihdr(3, 2, 8, 1), Chunk("IDAT", idat), end}), "Invalid PNG data"},
      {"colour type 5", File({Ihdr(3, 2, 8, 5), Chunk("IDAT", idat), end}), "Invalid PNG data"},
      {"interlace 2", File({Ihdr(3, 2, 8, 0, 2), Chunk("IDAT", idat), end}), "Invalid PNG data"},
      {"filter method 1", File({filterMethod1, Chunk("IDAT", idat), end}), "Invalid PNG data"},
      {"zlib method", File({Ihdr(3, 2, 8, 0), Chunk("IDAT", badZlibMethod), end}),
       "Invalid PNG data"},
      {"zlib window", File({Ihdr(3, 2, 8, 0), Chunk("IDAT", badWindow), end}), "Invalid PNG data"},
      {"row filter 5", File({Ihdr(3, 2, 8, 0), Chunk("IDAT", Zlib(badFilterRows)), end}),
       "Invalid PNG data"},
      {"text chunk inside image data",
       File({Ihdr(3, 2, 8, 0), Chunk("IDAT", Bytes(idat.begin(), idat.begin() + 5)),
             Chunk("tEXt", {'a', 0, 'b'}), Chunk("IDAT", Bytes(idat.begin() + 5, idat.end())),
             end}),
       "Invalid PNG data"},
      {"unknown critical chunk",
       File({Ihdr(3, 2, 8, 0), Chunk("QQQQ", {1}), Chunk("IDAT", idat), end}),
       "Unsupported PNG data"},
      {"no image data", File({Ihdr(3, 2, 8, 0), end}), "Unsupported PNG data"},
      {"IHDR CRC", File({ihdrCrc, Chunk("IDAT", idat), end}), "CRC error"},
      {"Adler-32", File({Ihdr(3, 2, 8, 0), Chunk("IDAT", badAdler), end}), "Adler32 error"},
      {"rows missing", File({Ihdr(3, 2, 8, 0), Chunk("IDAT", Zlib(shortRows)), end}),
       "Read less than expected"},
      {"cut in the image data",
       [&] {
         Bytes f = File({Ihdr(3, 2, 8, 0), Chunk("IDAT", idat)});
         // Removes the CRC and the last four data bytes, while the chunk's length still promises
         // them.
         f.resize(f.size() - 8);
         return f;
       }(),
       "Read less than expected"},
      {"corrupt deflate",
       File({Ihdr(3, 2, 8, 0), Chunk("IDAT", Bytes{0x78, 0x9C, 0x07, 0, 0, 0, 0, 0}), end}),
       "Error in compressed data"},
  };
  // Compares the exact text, so rewording a loader message breaks this table.
  for (const auto& c : cases) EXPECT_EQ(LoadError(c.file), c.message) << c.name;
}

TEST(PNGLoader, AncillaryAndMNGChunksAreSkipped) {
  const Bytes idat = Zlib(GreyRows());
  Bytes withText = File(
      {Ihdr(3, 2, 8, 0), Chunk("tEXt", {'k', 0, 'v'}), Chunk("IDAT", idat), Chunk("IEND", {})});
  EXPECT_EQ(Pixels(LoadBytes(withText)), (Bytes{10, 20, 30, 40, 50, 60}));
  // MHDR and DEFI ahead of the embedded picture.
  Bytes mng = {138, 77, 78, 71, 13, 10, 26, 10};
  for (const Bytes& c : {Chunk("MHDR", Bytes(28, 0)), Chunk("DEFI", {0, 1}), Ihdr(3, 2, 8, 0),
                         Chunk("IDAT", idat), Chunk("IEND", {}), Chunk("MEND", {})})
    mng.insert(mng.end(), c.begin(), c.end());
  EXPECT_EQ(Pixels(LoadBytes(mng)), (Bytes{10, 20, 30, 40, 50, 60}));
}

TEST(PNGLoader, HugeClaimInATinyFileIsRefusedBeforeAllocating) {
  const Bytes idat = Zlib(GreyRows());
  for (auto dims :
       {std::pair<uint32_t, uint32_t>{1000000, 1000000}, {0x7FFFFFFF, 1}, {60000, 60000}}) {
    // At four bytes a pixel, 60000 x 60000 claims 14.4 thousand million bytes, past 32-bit
    // arithmetic, with only a few bytes of data behind it.
    Bytes f = File({Ihdr(dims.first, dims.second, 8, 6), Chunk("IDAT", idat), Chunk("IEND", {})});
    EXPECT_THROW(LoadBytes(f), Exception) << dims.first;
  }
  EXPECT_EQ(LoadError(File({Ihdr(0, 5, 8, 0), Chunk("IDAT", idat), Chunk("IEND", {})})),
            "Invalid PNG data");
}

TEST(PNGLoader, RandomDamageNeverCrashes) {
  // An interlaced suite file when the suite is there, else one of our own.
  Bytes good = ReadFileBytes(kSuite + "basi2c08.png");
  // A missing file reads as no bytes, so the size test covers that case too.
  if (good.size() < 64) {
    TLinearBitmap own(32, 32, pf24bit);
    for (int i = 0; i < own.Size; ++i) own.Map[i] = static_cast<uint8_t>(i * 7 / 5);
    good = SaveBytes(own);
  }
  // The fixed seed repeats the same damage on each run, so a reported round can be replayed.
  std::mt19937 rng(7);
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    // Every fourth round cuts the copy and the others overwrite four bytes. Both spare the first
    // 8, so the damage gets past the signature check.
    Bytes bad = good;
    if (round % 4 == 0)
      bad.resize(8 + rng() % (bad.size() - 8));
    else
      for (int k = 0; k < 4; ++k) bad[8 + rng() % (bad.size() - 8)] = static_cast<uint8_t>(rng());
    try {
      TLinearBitmap bmp = LoadBytes(bad);
      // Accepted only if every checksum still holds, which libpng then agrees with.
      EXPECT_TRUE(LibpngRead(bad).ok) << "round " << round;
    } catch (const Exception&) {
      ++refused;
    }
  }
  // Not all 400, since an overwrite may happen to put back the value that was there.
  EXPECT_GT(refused, 300);
}

TEST(PNGLoader, ReportsProgress) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  std::vector<int> seen;
  ScopedProgressHook hook([&](int p) { seen.push_back(p); });
  LoadBytes(ReadFileBytes(kSuite + "basi0g08.png"));
  ASSERT_FALSE(seen.empty());
  // Equal neighbours pass: progress may repeat a value but not fall.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
}

// ---- Writing

TLinearBitmap MakePicture(TPixelFormat format, int w, int h, unsigned seed) {
  // The same arguments give the same picture. Bytes follow a slope, such as (4 * 3 + 2 * 5) / 4 =
  // 5 at x 4, y 2, and about one in sixteen gets noise added.
  TLinearBitmap bmp(w, h, format);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < bmp.BytesPerLine; ++x)
      bmp.ScanLine(y)[x] =
          static_cast<uint8_t>((x * 3 + y * 5) / 4 + (rng() % 16 == 0 ? rng() : 0));
  if (format == pf8bit)
    for (int i = 0; i < 256; ++i)
      (*bmp.Palette)[i] = TPaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                        static_cast<uint8_t>(i * 7)};
  return bmp;
}

TEST(PNGLoader, WrittenFilesReadBackEverywhere) {
  TLinearBitmap grey = MakePicture(pf8bit, 37, 21, 1);
  *grey.Palette = GrayPal;
  const TLinearBitmap pictures[] = {grey, MakePicture(pf8bit, 40, 30, 2),
                                    MakePicture(pf16bit, 33, 17, 3),
                                    MakePicture(pf24bit, 64, 48, 4), MakePicture(pf24bit, 1, 1, 5)};
  const bool magick = HaveImageMagick();
  for (const auto& pic : pictures) {
    for (const char* ext : {"PNG", "MNG"}) {
      Bytes file = SaveBytes(pic, ext);
      TLinearBitmap back = LoadBytes(file);
      EXPECT_EQ(back.PixelFormat, pic.PixelFormat) << ext;
      EXPECT_EQ(Pixels(back), Pixels(pic)) << ext << " " << int(pic.PixelFormat);
      if (pic.PixelFormat == pf8bit) {
        EXPECT_EQ(*back.Palette, *pic.Palette);
      }
      if (std::string(ext) == "MNG") {
        EXPECT_EQ(file[0], 138);
        continue;
      }
      Reference ref = LibpngRead(file);
      ASSERT_TRUE(ref.ok);
      EXPECT_TRUE(ref.pixels == Pixels(pic)) << "libpng, format " << int(pic.PixelFormat);
      if (magick) {
        const std::string path = "/tmp/tweenix-g-roundtrip-" + std::to_string(::getpid()) + ".png";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), file.size());
        // ImageMagick scales 16-bit samples to 8 bits with rounding; we compare high bytes.
        const int tolerance = pic.PixelFormat == pf16bit ? 1 : 0;
        const int diff = MaxDifference(ConvertToRgb(path), ToRgb(pic));
        EXPECT_TRUE(diff >= 0 && diff <= tolerance)
            << "ImageMagick, format " << int(pic.PixelFormat);
        std::remove(path.c_str());
      }
    }
  }
}

TEST(PNGLoader, WriterChoosesColourTypeAndPalette) {
  TLinearBitmap pal = MakePicture(pf8bit, 8, 4, 9);
  // Makes entry 9 the last that is not black, and the pixels set next stay within 0 to 9.
  for (int i = 10; i < 256; ++i) (*pal.Palette)[i] = TPaletteEntry{0, 0, 0};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) pal.ScanLine(y)[x] = static_cast<uint8_t>((x + y) % 10);
  Bytes file = SaveBytes(pal);
  // 8 signature bytes, 8 for the chunk's length and type, then byte 9 of the header; 3 means
  // palette.
  EXPECT_EQ(file[8 + 8 + 9], 3);  // colour type
  // PLTE follows IHDR: 10 entries.
  EXPECT_EQ(std::string(file.begin() + 33 + 4, file.begin() + 33 + 8), "PLTE");
  // The IHDR chunk takes 12 + 13 bytes after the signature, so PLTE starts at 33. This is the low
  // byte of its length, 10 * 3.
  EXPECT_EQ(file[33 + 3], 30);
  // A pixel that uses an entry past the last non-black one still gets a palette entry.
  pal.ScanLine(0)[0] = 200;
  file = SaveBytes(pal);
  // Index 200 needs entries 0 to 200, so 201 * 3 = 603 bytes, stored as 2 * 256 + 91.
  EXPECT_EQ(file[33 + 2] * 256 + file[33 + 3], 201 * 3);
  ASSERT_TRUE(LibpngRead(file).ok);

  Bytes g16 = SaveBytes(MakePicture(pf16bit, 3, 3, 1));
  // Header byte 8 is the bit depth and byte 9 the colour type, where 0 is grey.
  EXPECT_EQ(g16[8 + 8 + 8], 16);
  EXPECT_EQ(g16[8 + 8 + 9], 0);
  Bytes mng = SaveBytes(MakePicture(pf24bit, 3, 3, 1), "MNG");
  // Signature, then the 12 framing bytes and 28 data bytes of MHDR, which puts IHDR at 48.
  const size_t ihdr = 8 + 12 + 28;  // after the MNG header chunk
  EXPECT_EQ(std::string(mng.begin() + ihdr + 4, mng.begin() + ihdr + 8), "IHDR");
  EXPECT_EQ(mng[ihdr + 8 + 9], 2);
  EXPECT_EQ(mng[ihdr + 8 + 11], 64);  // intrapixel differencing

  try {
    SaveBytes(TLinearBitmap(4, 4, pf32bit));
    FAIL() << "32-bit written";
  } catch (const ELinearBitmap& e) {
    EXPECT_EQ(e.Message(), "Unsupported pixel format");
  }
}

TEST(PNGLoader, MNGIsFramedByHeaderAndEnd) {
  TLinearBitmap grey = MakePicture(pf8bit, 5, 3, 2);
  *grey.Palette = GrayPal;
  for (const TLinearBitmap& pic : {MakePicture(pf24bit, 13, 7, 4), grey}) {
    const Bytes file = SaveBytes(pic, "MNG");
    std::vector<std::string> types;
    std::vector<size_t> starts;
    // Records type and offset of each chunk under the same index, so starts[1] belongs to
    // types[1].
    for (size_t at = 8; at + 12 <= file.size();) {
      const size_t length = size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 |
                            size_t{file[at + 2]} << 8 | file[at + 3];
      types.emplace_back(file.begin() + static_cast<long>(at) + 4,
                         file.begin() + static_cast<long>(at) + 8);
      starts.push_back(at);
      at += 12 + length;
    }
    // MHDR, IHDR, at least one IDAT, IEND and MEND. It also makes the indexing from both ends
    // below valid.
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(types.front(), "MHDR");
    EXPECT_EQ(types[1], "IHDR");
    EXPECT_EQ(types[types.size() - 2], "IEND");
    EXPECT_EQ(types.back(), "MEND");
    // MEND has no data, so its 12 bytes must be the end of the file.
    EXPECT_EQ(starts.back() + 12, file.size());
    EXPECT_EQ(file[8 + 3], 28);  // frame width and height lead the header
    // Low byte of a 4-byte number, enough because both test pictures are smaller than 256 each
    // way.
    EXPECT_EQ(file[8 + 8 + 3], pic.Width);
    EXPECT_EQ(file[8 + 12 + 3], pic.Height);
    EXPECT_EQ(Pixels(LoadBytes(file)), Pixels(pic));

    // The form written before: the signature followed directly by the PNG chunks.
    Bytes old(file.begin(), file.begin() + 8);
    // Copies from IHDR up to MEND, dropping both framing chunks but keeping the MNG signature.
    old.insert(old.end(), file.begin() + static_cast<long>(starts[1]),
               file.begin() + static_cast<long>(starts.back()));
    EXPECT_EQ(Pixels(LoadBytes(old)), Pixels(pic));

    if (HaveImageMagick()) {
      const std::string path = "/tmp/tweenix-mng-" + std::to_string(::getpid()) + ".mng";
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()), file.size());
      // Both pictures have 8-bit samples, so unlike the 16-bit case no rounding is allowed for.
      EXPECT_EQ(MaxDifference(ConvertToRgb(path), ToRgb(pic)), 0) << "ImageMagick";
      std::remove(path.c_str());
    }
  }
}

TEST(PNGLoader, GammaAndTransparencyGoOnlyBackToTheirOwnPicture) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  // One handler must do the read and both saves: the gamma lives in it and goes only into the
  // picture it came with.
  TPNGLoader loader;
  Bytes file = ReadFileBytes(kSuite + "g25n2c08.png");
  TMemStream in;
  in.Write(file.data(), static_cast<int32_t>(file.size()));
  in.Seek(0);
  TLinearBitmap read;
  loader.LoadFromStream(in, "PNG", read);
  auto hasChunk = [](const Bytes& f, const std::string& t) {
    return std::search(f.begin(), f.end(), t.begin(), t.end()) != f.end();
  };
  TMemStream same, other;
  loader.SaveToStream(same, "PNG", read);
  loader.SaveToStream(other, "PNG", MakePicture(pf24bit, 5, 5, 1));
  EXPECT_TRUE(hasChunk(same.ToBytes(), "gAMA"));
  EXPECT_FALSE(hasChunk(other.ToBytes(), "gAMA"));
  Bytes saved = same.ToBytes();
  auto at = std::search(saved.begin(), saved.end(), std::begin("gAMA"), std::begin("gAMA") + 4);
  ASSERT_NE(at, saved.end());
  // The four bytes after the type hold gamma times 100000, so 2.5 is stored as 250000.
  EXPECT_EQ(uint32_t(at[4]) << 24 | at[5] << 16 | at[6] << 8 | at[7], 250000u);
}

TEST(PNGLoader, RegisteredForPNGAndMNG) {
  RegisterBuiltinLoaders();
  // Addresses are compared, so both extensions must lead to the one shared handler, for reading
  // and for writing.
  EXPECT_EQ(&FindLoader("PNG"), &PNGLoader());
  EXPECT_EQ(&FindLoader("MNG"), &PNGLoader());
  EXPECT_EQ(&FindSaver("PNG"), &PNGLoader());
  EXPECT_EQ(&FindSaver("MNG"), &PNGLoader());
  EXPECT_EQ(
      PNGLoader().GetLoadFilter(),
      "Portable Network Graphics (*.png)|*.png|Multiple-image Network Graphics (*.mng)|*.mng");
  // Through the picture's own file operations.
  const std::string path = "/tmp/tweenix-g-registry-" + std::to_string(::getpid()) + ".mng";
  TLinearBitmap pic = MakePicture(pf24bit, 9, 7, 3);
  // No handler is named here; the .mng ending of the path has to select it.
  pic.SaveToFile(path);
  TLinearBitmap back;
  back.LoadFromFile(path);
  std::remove(path.c_str());
  EXPECT_EQ(Pixels(back), Pixels(pic));
}

TEST(PNGLoader, SharedHandlerServesTwoThreads) {
  TWEENIX_NEEDS_CORPUS(kSuite);
  const Bytes a = ReadFileBytes(kSuite + "basi2c16.png"),
              b = ReadFileBytes(kSuite + "basn3p04.png");
  // The expected pixels come from handlers of their own, before any thread starts.
  const Bytes wantA = Pixels(LoadBytes(a)), wantB = Pixels(LoadBytes(b));
  // The files differ in size of sample and colour type, so decoding state shared between the calls
  // would show as wrong pixels. Each thread counts into its own int, read only after join.
  auto work = [](const Bytes& file, const Bytes& want, int* bad) {
    for (int i = 0; i < 30; ++i) {
      TMemStream mem;
      mem.Write(file.data(), static_cast<int32_t>(file.size()));
      mem.Seek(0);
      TLinearBitmap bmp;
      PNGLoader().LoadFromStream(mem, "PNG", bmp);
      if (Pixels(bmp) != want) ++*bad;
    }
  };
  int badA = 0, badB = 0;
  // std::thread copies its arguments; cref passes the vectors by reference, and they outlive the
  // threads.
  std::thread t1(work, std::cref(a), std::cref(wantA), &badA);
  std::thread t2(work, std::cref(b), std::cref(wantB), &badB);
  t1.join();
  t2.join();
  EXPECT_EQ(badA, 0);
  EXPECT_EQ(badB, 0);
}

TEST(PNGLoader, SavesFromSeveralThreadsAtOnceAsOneByOne) {
  // Numbered export frames are compressed side by side through the one shared handler,
  // while a reader may be filling in the handler's metadata.
  ASSERT_TRUE(PNGLoader().SavesConcurrently());
  const TPixelFormat formats[] = {pf24bit, pf8bit, pf24bit, pf16bit};
  std::vector<TLinearBitmap> pictures;
  std::vector<Bytes> want;
  for (int k = 0; k < 4; ++k) {
    // Sizes and seeds differ too, so output mixed up between threads cannot match by chance.
    pictures.push_back(MakePicture(formats[k], 61 + k, 47, 10 + k));
    TMemStream mem;
    PNGLoader().SaveToStream(mem, k == 2 ? "MNG" : "PNG", pictures.back());
    want.push_back(mem.ToBytes());
  }
  // Five threads add to this one, so unlike the counters of the test above it has to be atomic.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 15; ++i) {
        TMemStream mem;
        PNGLoader().SaveToStream(mem, k == 2 ? "MNG" : "PNG", pictures[static_cast<size_t>(k)]);
        // Compares whole files, so metadata from the reader thread leaking into a save would count
        // as a failure, not just wrong pixels.
        if (mem.ToBytes() != want[static_cast<size_t>(k)]) ++bad;
      }
    });
  // Loads into the same handler while the four savers run, reading the file made from pictures[0].
  // The vectors are only read from here on.
  threads.emplace_back([&] {
    for (int i = 0; i < 15; ++i) {
      TMemStream mem;
      mem.Write(want[0].data(), static_cast<int32_t>(want[0].size()));
      mem.Seek(0);
      TLinearBitmap read;
      PNGLoader().LoadFromStream(mem, "PNG", read);
      if (Pixels(read) != Pixels(pictures[0])) ++bad;
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace tweenix
