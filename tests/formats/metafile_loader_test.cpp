/*
 * Checks the metafile reader and writer. Most reader tests build a tiny file record by record,
 * render it and probe single pixels on both sides of an edge, where an error of one pixel shows.
 * The writer is checked by reading its files back and by handing them to other programs. Damaged
 * files must fail with a message that names the record or the limit, under a lowered picture
 * limit. Text, ImageMagick and emf2svg tests skip themselves when the tools they need are missing.
 */
#include "formats/metafile_loader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "formats/builtin_loaders.h"
#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"
#include "foundation/picture_limits.h"
#include "metafile_builder.h"
#include "picture_oracles.h"

namespace tweenix {
namespace {

using testing::EmfBuilder;
using testing::MetaBytes;
using testing::Ref;
using testing::WmfBuilder;

// The extension does not decide how the bytes are read: the damaged old-style files pass through
// the default "EMF" and still have to produce errors about their own records.
TLinearBitmap Read(const MetaBytes& bytes, const std::string& ext = "EMF") {
  return testing::LoadWith(WMFLoader(), bytes, ext);
}

MetaBytes Write(const TLinearBitmap& bmp, const std::string& ext) {
  TMemStream s;
  WMFLoader().SaveToStream(s, ext, bmp);
  return s.ToBytes();
}

// 0xRRGGBB of a pixel of any format.
uint32_t Pixel(const TLinearBitmap& bmp, int x, int y) {
  // Palette entries and direct pixels are both stored blue first. The last return reads three
  // bytes per pixel, so it suits 24-bit and wider formats.
  const uint8_t* p = bmp.PixelPtr(x, y);
  if (bmp.PixelFormat == pf8bit) {
    const auto& e = (*bmp.Palette)[p[0]];
    return e[2] << 16 | e[1] << 8 | e[0];
  }
  return p[2] << 16 | p[1] << 8 | p[0];
}

struct PixelCheck {
  int x, y;
  uint32_t rgb;
};

// build is a function so that the file is made when the test runs and not while the tables are
// being set up.
struct RecordCase {
  // Appears only in failure messages; the tests themselves are named by index.
  const char* name;
  std::function<MetaBytes()> build;
  std::vector<PixelCheck> pixels;
};

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kRed = 0xFF0000, kBlue = 0x0000FF,
                   kGreen = 0x00FF00;

class MetafileRecords : public ::testing::TestWithParam<RecordCase> {};

// Shared by both record suites, so each case in them must use a 64 x 48 picture. The assertions
// stop before a probe could fall outside a picture of another size.
void ExpectPixels(const RecordCase& c, const std::string& ext) {
  const TLinearBitmap bmp = Read(c.build(), ext);
  ASSERT_TRUE(bmp.Present);
  ASSERT_EQ(bmp.Width, 64);
  ASSERT_EQ(bmp.Height, 48);
  for (const PixelCheck& p : c.pixels)
    EXPECT_EQ(Pixel(bmp, p.x, p.y), p.rgb) << c.name << " at " << p.x << "," << p.y;
}

TEST_P(MetafileRecords, DrawTheExpectedPixels) { ExpectPixels(GetParam(), "EMF"); }

// From the top left by rows: red, green, blue, black. Four different corners reveal a flipped or
// mirrored bitmap.
const std::vector<uint32_t> kQuadrants = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};

// Probes come in pairs around an edge. The rectangle from 10 to 30, for example, has its black
// outline at 10 and 29, its red fill at 20 and bare paper at 30, because right and bottom edges
// are exclusive.
INSTANTIATE_TEST_SUITE_P(
    Emf, MetafileRecords,
    ::testing::Values(
        RecordCase{"rectangle: outline inside, right and bottom edges left out",
                   [] { return EmfBuilder(64, 48).Brush(Ref(255, 0, 0)).Rec(43, {10, 10, 30, 30}).Bytes(); },
                   {{10, 10, kBlack}, {29, 29, kBlack}, {20, 20, kRed}, {30, 30, kWhite}, {9, 9, kWhite}}},
        RecordCase{"ellipse without a pen",
                   [] { return EmfBuilder(64, 48).Brush(Ref(0, 0, 255)).NullPen().Rec(42, {0, 0, 40, 40}).Bytes(); },
                   {{20, 20, kBlue}, {1, 1, kWhite}, {20, 1, kBlue}, {39, 39, kWhite}}},
        RecordCase{"polygon in 16-bit points, alternate fill leaves the inner loop empty",
                   [] {
                     MetaBytes pts;
                     // One polygon of ten points: an outer square from 0 to 40, then an inner one
                     // from 10 to 30 in the same direction. The winding number inside the inner
                     // square is 2, so only the alternate rule leaves (20, 20) empty.
                     for (int v : {0, 0, 40, 0, 40, 40, 0, 40, 0, 0, 10, 10, 30, 10, 30, 30, 10, 30, 10, 10})
                       testing::Put16(pts, static_cast<uint16_t>(v));
                     return EmfBuilder(64, 48).Brush(Ref(0, 255, 0)).NullPen().Rec(86, {0, 0, 40, 40, 10}, pts).Bytes();
                   },
                   {{5, 5, kGreen}, {20, 20, kWhite}, {45, 5, kWhite}}},
        RecordCase{"polyline skips its last point",
                   [] { return EmfBuilder(64, 48).Pen(Ref(255, 0, 0)).Rec(4, {0, 0, 0, 0, 2, 5, 5, 15, 5}).Bytes(); },
                   {{5, 5, kRed}, {14, 5, kRed}, {15, 5, kWhite}, {10, 6, kWhite}}},
        RecordCase{"move and line to",
                   [] { return EmfBuilder(64, 48).Rec(27, {3, 2}).Rec(54, {3, 12}).Bytes(); },
                   {{3, 2, kBlack}, {3, 11, kBlack}, {3, 12, kWhite}}},
        RecordCase{"wide geometric pen covers its width",
                   [] { return EmfBuilder(64, 48).Pen(Ref(0, 0, 255), 0x10000, 6).Rec(4, {0, 0, 0, 0, 2, 10, 20, 50, 20}).Bytes(); },
                   {{30, 20, kBlue}, {30, 18, kBlue}, {30, 22, kBlue}, {30, 25, kWhite}}},
        RecordCase{"horizontal hatch on a transparent background",
                   [] {
                     // Record 18 with 1 makes the background transparent, so the gaps between
                     // hatch lines keep the paper. The lines are eight rows apart: rows 8 and 16
                     // are red, row 9 is white.
                     return EmfBuilder(64, 48).Rec(18, {1}).Brush(Ref(255, 0, 0), 2, 0).NullPen().Rec(43, {0, 0, 32, 32}).Bytes();
                   },
                   {{5, 8, kRed}, {5, 9, kWhite}, {5, 16, kRed}}},
        RecordCase{"world transform moves the drawing",
                   [] {
                     MetaBytes x;
                     // Scale 1, no shear, and a shift of 30 to the right and 5 down.
                     for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 30.0f, 5.0f}) {
                       uint32_t v;
                       // Rec takes whole numbers only, so the bit pattern of each float is copied
                       // and passed as trailing bytes.
                       std::memcpy(&v, &f, 4);
                       testing::Put32(x, v);
                     }
                     // The rectangle from 0 to 10 lands on 30 to 40 across and 5 to 15 down, which
                     // leaves (5, 5) white.
                     return EmfBuilder(64, 48).Rec(35, {}, x).Brush(Ref(255, 0, 0)).NullPen().Rec(43, {0, 0, 10, 10}).Bytes();
                   },
                   {{35, 10, kRed}, {5, 5, kWhite}, {30, 5, kRed}, {40, 15, kWhite}}},
        RecordCase{"window and viewport scale ten times",
                   [] {
                     // A window of 10 units on a viewport of 100 pixels makes one unit ten pixels,
                     // so the rectangle 1, 1, 3, 2 covers columns 10 to 29 and rows 10 to 19.
                     return EmfBuilder(64, 48).Rec(17, {8}).Rec(9, {10, 10}).Rec(11, {100, 100})
                         .Brush(Ref(0, 255, 0)).NullPen().Rec(43, {1, 1, 3, 2}).Bytes();
                   },
                   {{10, 10, kGreen}, {29, 19, kGreen}, {30, 10, kWhite}, {9, 10, kWhite}, {10, 20, kWhite}}},
        RecordCase{"saved state brings the brush back",
                   [] {
                     // The state is saved with the red brush, the stock black brush is selected,
                     // and -1 returns to the latest saved state. A black pixel would mean that the
                     // brush was not part of it.
                     return EmfBuilder(64, 48).Brush(Ref(255, 0, 0)).NullPen().Rec(33, {}).Rec(37, {0x80000004})
                         .Rec(34, {-1}).Rec(43, {0, 0, 10, 10}).Bytes();
                   },
                   {{5, 5, kRed}}},
        RecordCase{"clip rectangles: intersect and exclude",
                   [] {
                     // Intersecting leaves 10 to 40, and excluding 20 to 30 cuts a hole, so the
                     // fill of the whole picture only reaches a ring.
                     return EmfBuilder(64, 48).Rec(30, {10, 10, 40, 40}).Rec(29, {20, 20, 30, 30})
                         .Brush(Ref(0, 0, 255)).NullPen().Rec(43, {0, 0, 64, 48}).Bytes();
                   },
                   {{15, 15, kBlue}, {5, 5, kWhite}, {25, 25, kWhite}, {45, 20, kWhite}, {35, 35, kBlue}}},
        RecordCase{"path filled, then used as the clip",
                   [] {
                     // Between records 59 and 60 a rectangle only joins the path and is not drawn:
                     // (0, 0) is green, without the default black outline. The second path becomes
                     // the clip, so the black fill of the whole picture reaches only the box from
                     // 40 to 50.
                     return EmfBuilder(64, 48).Brush(Ref(0, 255, 0)).Rec(59, {}).Rec(43, {0, 0, 20, 20}).Rec(60, {})
                         .Rec(62, {0, 0, 20, 20}).Rec(59, {}).Rec(43, {40, 0, 50, 10}).Rec(60, {}).Rec(67, {5})
                         .Rec(37, {0x80000004}).NullPen().Rec(43, {0, 0, 64, 48}).Bytes();
                   },
                   {{10, 10, kGreen}, {45, 5, kBlack}, {30, 30, kWhite}, {0, 0, kGreen}}},
        RecordCase{"pie fills its centre, chord does not",
                   [] {
                     // Arcs run counter-clockwise from the first ray to the second. The pie goes
                     // from the right to the top and includes the centre; the chord goes from the
                     // left to the bottom and is cut off by a straight line, so (19, 21) beside
                     // the centre stays white.
                     return EmfBuilder(64, 48).Brush(Ref(255, 0, 0)).NullPen().Rec(47, {0, 0, 40, 40, 40, 20, 20, 0})
                         .Brush(Ref(0, 0, 255)).Rec(46, {0, 0, 40, 40, 0, 20, 20, 40}).Bytes();
                   },
                   {{30, 10, kRed}, {21, 19, kRed}, {10, 10, kWhite}, {4, 30, kBlue}, {19, 21, kWhite}}},
        RecordCase{"bezier path closed and filled",
                   [] {
                     // The curve starts at (0, 40) and ends at (60, 40); halfway it reaches (30,
                     // 10), since both ends add 5 to y and the control points add nothing. Closing
                     // adds the line along y = 40, so (30, 25) is inside and (30, 45) is not.
                     return EmfBuilder(64, 48).Brush(Ref(0, 0, 255)).NullPen().Rec(59, {}).Rec(27, {0, 40})
                         .Rec(5, {0, 0, 0, 0, 3, 0, 0, 60, 0, 60, 40}).Rec(61, {}).Rec(60, {}).Rec(62, {0, 0, 0, 0}).Bytes();
                   },
                   {{30, 25, kBlue}, {2, 2, kWhite}, {30, 45, kWhite}}},
        RecordCase{"stretched bitmap, rows stored bottom-up",
                   [] { return EmfBuilder(64, 48).Bits(10, 10, 20, 20, testing::Dib24(2, 2, kQuadrants), 2, 2).Bytes(); },
                   {{10, 10, kRed}, {29, 10, kGreen}, {10, 29, kBlue}, {29, 29, kBlack}, {30, 30, kWhite}}},
        RecordCase{"unknown records are skipped",
                   [] {
                     // Type 200 and a comment record come first. The rectangle can only appear if
                     // the reader steps over them by their size fields.
                     return EmfBuilder(64, 48).Rec(200, {1, 2, 3}).Rec(70, {4, 0x12345678}).Brush(Ref(255, 0, 0))
                         .NullPen().Rec(43, {0, 0, 8, 8}).Bytes();
                   },
                   {{4, 4, kRed}}},
        RecordCase{"pattern brush tiles its bitmap",
                   [] {
                     const MetaBytes dib = testing::Dib24(2, 2, kQuadrants);
                     // Six fields and the record head make 32, where the bitmap header starts; its
                     // pixels follow at 72. The tile repeats every two pixels from the top-left
                     // corner, so (2, 2) equals (0, 0).
                     return EmfBuilder(64, 48).Rec(94, {1, 0, 32, 40, 72, static_cast<int64_t>(dib.size() - 40)}, dib)
                         .Rec(37, {1}).NullPen().Rec(43, {0, 0, 64, 48}).Bytes();
                   },
                   {{0, 0, kRed}, {1, 0, kGreen}, {0, 1, kBlue}, {1, 1, kBlack}, {2, 2, kRed}, {3, 3, kBlack}}},
        RecordCase{"isotropic mapping keeps the aspect",
                   [] {
                     // The extents alone would give four pixels per unit across and two down. Mode
                     // 7 uses the smaller scale for both, so ten units cover 20 pixels and (21,
                     // 10) stays white.
                     return EmfBuilder(64, 48).Rec(17, {7}).Rec(9, {10, 10}).Rec(11, {40, 20}).Brush(Ref(255, 0, 0))
                         .NullPen().Rec(43, {0, 0, 10, 10}).Bytes();
                   },
                   {{19, 19, kRed}, {21, 10, kWhite}}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return "Case" + std::to_string(info.index); });

// A fixture of its own lets the old-style cases form a separate table while the checks stay shared
// with the enhanced ones.
class WmfRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(WmfRecords, DrawTheExpectedPixels) { ExpectPixels(GetParam(), "WMF"); }

INSTANTIATE_TEST_SUITE_P(
    Wmf, WmfRecords,
    ::testing::Values(
        RecordCase{"rectangle with the parameters in reverse",
                   [] {
                     // The file order is bottom, right, top, left, the reverse of the drawing
                     // call.
                     return WmfBuilder(64, 48)
                         .Brush(Ref(255, 0, 0))
                         .Select(0)
                         .Rec(0x041B, {30, 30, 10, 10})
                         .Bytes();
                   },
                   {{10, 10, kBlack}, {20, 20, kRed}, {30, 30, kWhite}}},
        RecordCase{"objects fill the lowest free slot",
                   [] {
                     // Old-style objects have no slot number in their record. Red takes 0 and blue
                     // 1; deleting 0 frees it for green, and the empty pen then gets 2. Selecting
                     // 0 and 2 gives a green ellipse without an outline only if freed slots are
                     // reused lowest first.
                     return WmfBuilder(64, 48)
                         .Brush(Ref(255, 0, 0))
                         .Brush(Ref(0, 0, 255))
                         .Rec(0x01F0, {0})
                         .Brush(Ref(0, 255, 0))
                         .Select(0)
                         .Pen(0, 5)
                         .Select(2)
                         .Rec(0x0418, {40, 40, 0, 0})
                         .Bytes();
                   },
                   {{20, 20, kGreen}, {1, 1, kWhite}}},
        RecordCase{"window origin and extent map onto the picture",
                   [] {
                     // The extent is stored height first: 640 x 480 units on 64 x 48 pixels make
                     // ten units per pixel. With the origin at 100, the edge at 200 falls on pixel
                     // 10 and the one at 300 on pixel 20.
                     return WmfBuilder(64, 48)
                         .Rec(0x020B, {100, 100})
                         .Rec(0x020C, {480, 640})
                         .Brush(Ref(0, 0, 255))
                         .Select(0)
                         .Pen(0, 5)
                         .Select(1)
                         .Rec(0x041B, {300, 300, 200, 200})
                         .Bytes();
                   },
                   {{10, 10, kBlue}, {19, 19, kBlue}, {20, 20, kWhite}, {9, 9, kWhite}}},
        RecordCase{
            "polygon and polyline",
            [] {
              // Point lists are not reversed: a count, then x and y pairs in drawing order. (35,
              // 35) lies beyond the slanted side from (40, 0) to (0, 40) and stays white.
              return WmfBuilder(64, 48)
                  .Brush(Ref(0, 255, 0))
                  .Select(0)
                  .Pen(Ref(255, 0, 0))
                  .Select(1)
                  .Rec(0x0324, {3, 0, 0, 40, 0, 0, 40})
                  .Rec(0x0325, {2, 50, 40, 60, 40})
                  .Bytes();
            },
            {{5, 5, kGreen}, {0, 0, kRed}, {50, 40, kRed}, {59, 40, kRed}, {35, 35, kWhite}}},
        RecordCase{"stretched bitmap",
                   [] {
                     const MetaBytes dib = testing::Dib24(2, 2, kQuadrants);
                     // The raster operation comes first, low word before high word. Usage, source
                     // height, width, y and x follow, then the same four for the target: 20 x 20
                     // pixels at (10, 10).
                     return WmfBuilder(64, 48)
                         .Rec(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 20, 20, 10, 10}, dib)
                         .Bytes();
                   },
                   {{10, 10, kRed},
                    {29, 10, kGreen},
                    {10, 29, kBlue},
                    {29, 29, kBlack},
                    {30, 30, kWhite}}},
        RecordCase{"pattern fill without a bitmap",
                   [] {
                     // The operation 0x00F00021 copies the brush alone, so no bitmap follows.
                     // Height, width, y and x give a square over pixels 5 to 14.
                     return WmfBuilder(64, 48)
                         .Brush(Ref(255, 0, 0))
                         .Select(0)
                         .Rec(0x061D, {0x0021, 0x00F0, 10, 10, 5, 5})
                         .Bytes();
                   },
                   {{5, 5, kRed}, {14, 14, kRed}, {15, 15, kWhite}}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) {
      // GoogleTest allows only letters, digits and underscores in these names, which the
      // descriptions do not keep to.
      return "Case" + std::to_string(info.index);
    });

// Dark pixels of a picture inside and outside a box.
std::pair<int, int> DarkPixels(const TLinearBitmap& bmp, int l, int t, int r, int b) {
  // The box excludes its right and bottom edge. Only the blue byte is compared, which is enough
  // for black text on white; the lighter pixels of smoothed edges do not count as dark.
  int inside = 0, outside = 0;
  for (int y = 0; y < bmp.Height; ++y)
    for (int x = 0; x < bmp.Width; ++x)
      if ((Pixel(bmp, x, y) & 0xFF) < 128)
        (x >= l && x < r && y >= t && y < b ? inside : outside)++;
  return {inside, outside};
}

// Goes by the exit status alone, so a missing fc-match command also counts as no font.
bool HaveFont() { return std::system("fc-match -f '%{file}' sans >/dev/null 2>&1") == 0; }

TEST(MetafileText, TextSitsBelowItsTopLeftReference) {
  if (!HaveFont()) GTEST_SKIP() << "no font found through fontconfig";
  const TLinearBitmap bmp = Read(EmfBuilder(64, 48).Font(-20).Text(10, 10, u"HH").Bytes());
  // The box starts at the reference point. Without dark pixels outside it the text can be neither
  // above nor left of that point, and the lower limit on the count rules out an empty picture.
  const auto [inside, outside] = DarkPixels(bmp, 10, 10, 40, 32);
  EXPECT_GT(inside, 40);
  EXPECT_EQ(outside, 0);
}

TEST(MetafileText, BaselineAlignmentAndRotationMoveTheText) {
  if (!HaveFont()) GTEST_SKIP() << "no font found through fontconfig";
  // Baseline at y 40: the capitals stand above it.
  const TLinearBitmap base =
      Read(EmfBuilder(64, 48).Rec(22, {24}).Font(-20).Text(10, 40, u"H").Bytes());
  // Row 40 is the baseline itself and already has to be empty, since H has no part below it.
  EXPECT_EQ(DarkPixels(base, 0, 40, 64, 48).first, 0);
  EXPECT_GT(DarkPixels(base, 10, 20, 30, 40).first, 20);
  // Turned by 90 degrees the letters run upwards from the reference, left of it on screen.
  const TLinearBitmap turned = Read(EmfBuilder(64, 48).Font(-16, 900).Text(10, 44, u"HHH").Bytes());
  // 900 is in tenths of a degree. The column of letters has to lie between x 10 and 29 and end by
  // row 44, where the reference is.
  const auto [inside, outside] = DarkPixels(turned, 10, 4, 30, 45);
  EXPECT_GT(inside, 40);
  EXPECT_EQ(outside, 0);
}

TEST(MetafileText, OldFormatTextOut) {
  if (!HaveFont()) GTEST_SKIP() << "no font found through fontconfig";
  // The old font record holds five 16-bit numbers and eight single bytes before the face name, 18
  // in all. The name is then padded to its fixed 32 bytes.
  MetaBytes font(18, 0);
  // -20 as a 16-bit number is 0xFFEC, stored as EC FF.
  font[0] = static_cast<uint8_t>(-20 & 0xFF), font[1] = 0xFF;  // height -20
  const std::string face = "DejaVu Sans";
  font.insert(font.end(), face.begin(), face.end());
  font.resize(18 + 32, 0);
  MetaBytes fontWords(font.begin() + 0, font.end());
  const MetaBytes bytes = WmfBuilder(64, 48)
                              .Rec(0x02FB, {}, fontWords)
                              .Select(0)
                              .Rec(0x0521, {2, 'H' | 'H' << 8, 10, 10})
                              .Bytes();
  const TLinearBitmap bmp = Read(bytes, "WMF");
  // The same box and limits as for the enhanced format: both files ask for "HH" at height -20 from
  // (10, 10).
  const auto [inside, outside] = DarkPixels(bmp, 10, 10, 40, 32);
  EXPECT_GT(inside, 40);
  EXPECT_EQ(outside, 0);
}

// Black and white are both greys, so the picture becomes 8-bit with the fixed grey palette, where
// the index is the brightness: 255 for the paper and 0 for the stock black brush.
TEST(MetafileLoader, BlackDrawingReadsAsGreyOnWhite) {
  const TLinearBitmap bmp =
      Read(EmfBuilder(64, 48).Rec(37, {0x80000004}).Rec(43, {10, 10, 20, 20}).Bytes());
  ASSERT_EQ(bmp.PixelFormat, pf8bit);
  EXPECT_EQ(*bmp.Palette, GrayPal);
  EXPECT_EQ(*bmp.PixelPtr(0, 0), 255);
  EXPECT_EQ(*bmp.PixelPtr(15, 15), 0);
}

MetaBytes ColourfulEmf(int colours) {
  std::vector<uint32_t> pixels;
  // 65537 is 0x10001, so i goes into the red and the blue byte. Index 256 overflows out of the red
  // byte, yet its colour 0x0004E8 still differs from 0x0003E8 at index 0, so 257 pixels do hold
  // 257 colours.
  for (int i = 0; i < colours; ++i) pixels.push_back(static_cast<uint32_t>(i * 65537 + 1000));
  return EmfBuilder(colours, 1)
      .Bits(0, 0, colours, 1, testing::Dib24(colours, 1, pixels), colours, 1)
      .Bytes();
}

TEST(MetafileLoader, ColourCountDecidesThePixelFormat) {
  const TLinearBitmap exact = Read(ColourfulEmf(256));
  ASSERT_EQ(exact.PixelFormat, pf8bit);
  // Each colour occurs once, from left to right, so pixel i must have index i. Up to 255 the
  // formula stays within 24 bits and can be compared without masking.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(*exact.PixelPtr(i, 0), i) << "palette in the order of first occurrence";
    EXPECT_EQ(Pixel(exact, i, 0), static_cast<uint32_t>(i * 65537 + 1000)) << i;
  }
  // One colour more than a palette can hold switches to direct colour.
  EXPECT_EQ(Read(ColourfulEmf(257)).PixelFormat, pf24bit);
}

// The builder cuts the frame to whole hundredths of a millimetre: 123 pixels become 3254, which is
// 122.99 pixels when turned back. The size therefore has to be rounded and not cut off.
TEST(MetafileLoader, SizeComesFromTheFrameOrThePlaceableHeader) {
  EXPECT_EQ(Read(EmfBuilder(123, 45).Bytes()).Width, 123);
  EXPECT_EQ(Read(EmfBuilder(123, 45).Bytes()).Height, 45);
  const TLinearBitmap wmf = Read(WmfBuilder(77, 33).Bytes(), "WMF");
  EXPECT_EQ(wmf.Width, 77);
  EXPECT_EQ(wmf.Height, 33);
  // Without the placeable header the window extent is the size.
  const TLinearBitmap bare = Read(WmfBuilder(0, 0, false).Rec(0x020C, {20, 30}).Bytes(), "WMF");
  // The record's words are y first, so {20, 30} means 30 wide and 20 high.
  EXPECT_EQ(bare.Width, 30);
  EXPECT_EQ(bare.Height, 20);
}

TLinearBitmap RandomPicture(int w, int h, TPixelFormat pf, unsigned seed) {
  std::mt19937 rng(seed);
  TLinearBitmap bmp(w, h, pf);
  // A fixed seed gives the same picture on each run. Bytes that pad the rows are filled with noise
  // too, so they would show if they were taken for pixels.
  for (int32_t i = 0; i < bmp.Size; ++i) bmp.Map[i] = static_cast<uint8_t>(rng());
  if (pf == pf8bit)
    for (auto& e : *bmp.Palette)
      e = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
  return bmp;
}

// The format follows the extension in any mix of cases. An enhanced file starts with record type 1
// and carries " EMF" at offset 40; the old one starts with the placeable key 0x9AC6CDD7, low byte
// first, hence D7 at 0 and 9A at 3.
TEST(MetafileWriter, ExtensionPicksTheFormat) {
  const TLinearBitmap bmp = RandomPicture(5, 3, pf24bit, 1);
  for (const char* ext : {"emf", "EMF", "Emf"}) {
    const MetaBytes b = Write(bmp, ext);
    ASSERT_GE(b.size(), 44u) << ext;
    EXPECT_EQ(b[0], 1) << ext;
    EXPECT_EQ(std::string(b.begin() + 40, b.begin() + 44), " EMF") << ext;
  }
  const MetaBytes wmf = Write(bmp, "wmf");
  ASSERT_GE(wmf.size(), 22u);
  EXPECT_EQ(wmf[0], 0xD7);
  EXPECT_EQ(wmf[3], 0x9A);
}

// Metafiles store the bitmap without loss, so the limit is 0. The odd width of 37 matters: its
// rows of 111 or 37 bytes need padding in the file.
TEST(MetafileWriter, OurReaderGetsThePixelsBack) {
  for (const char* ext : {"EMF", "WMF"}) {
    for (TPixelFormat pf : {pf24bit, pf8bit}) {
      const TLinearBitmap bmp = RandomPicture(37, 21, pf, 7);
      const TLinearBitmap back = Read(Write(bmp, ext), ext);
      ASSERT_EQ(back.Width, 37) << ext;
      ASSERT_EQ(back.Height, 21) << ext;
      EXPECT_EQ(testing::MaxDifference(testing::ToRgb(back), testing::ToRgb(bmp)), 0)
          << ext << " " << pf;
    }
  }
  // Sizes across the rounding of the frame in hundredths of a millimetre.
  for (int w : {1, 2, 3, 95, 96, 97, 1001}) {
    const TLinearBitmap back = Read(Write(RandomPicture(w, 2, pf24bit, w), "EMF"));
    EXPECT_EQ(back.Width, w);
  }
}

TEST(MetafileWriter, EightBitPicturesCarryTheirPalette) {
  const TLinearBitmap bmp = RandomPicture(16, 16, pf8bit, 3);
  const MetaBytes emf = Write(bmp, "EMF");
  // The number of palette entries is a 32-bit field at offset 68, and 256 is 0x0100, so its second
  // byte is 1.
  EXPECT_EQ(emf[68], 0);  // header: 256 palette entries
  EXPECT_EQ(emf[69], 1);
  const MetaBytes wmf = Write(bmp, "WMF");
  bool hasPalette = false;
  // Records begin behind the 22-byte placeable and the 18-byte standard header. Each size counts
  // words, so the step is twice that many bytes; function 0x00F7 creates a palette.
  for (size_t i = 22 + 18; i + 6 <= wmf.size();) {
    const uint32_t words = wmf[i] | wmf[i + 1] << 8 | wmf[i + 2] << 16;
    if ((wmf[i + 4] | wmf[i + 5] << 8) == 0x00F7) hasPalette = true;
    // A size below three words cannot even cover the record head, and zero would keep the loop in
    // place.
    if (words < 3) break;
    i += words * 2;
  }
  EXPECT_TRUE(hasPalette);
}

// 32768 is one more than the largest signed 16-bit number, which is what old-style coordinates are
// stored in.
TEST(MetafileWriter, TooLargeForTheOldFormatIsRefused) {
  TLinearBitmap bmp(32768, 1, pf8bit);
  EXPECT_THROW(Write(bmp, "WMF"), ELinearBitmap);
}

// True only for exit status 0. For a pipeline that is the status of the last command, so "... |
// grep -q" asks whether grep found a match.
bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Where both pictures have pixels, the largest difference of a sample.
int OverlapDifference(const testing::RgbPicture& a, const testing::RgbPicture& b) {
  int worst = 0;
  // Sizes may differ, so each picture is indexed with its own width. Without any overlap the
  // result is 0, which is why callers check the sizes as well.
  for (int y = 0; y < std::min(a.height, b.height); ++y)
    for (int x = 0; x < std::min(a.width, b.width); ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(a.rgb[(static_cast<size_t>(y) * a.width + x) * 3 + c] -
                                         b.rgb[(static_cast<size_t>(y) * b.width + x) * 3 + c]));
  return worst;
}

TEST(MetafileWriter, ImageMagickReadsOurWindowsMetafiles) {
  if (!testing::HaveImageMagick() || !Shell("convert -list format | grep -q ' WMF'"))
    GTEST_SKIP() << "ImageMagick without its WMF reader (libwmf)";
  for (TPixelFormat pf : {pf24bit, pf8bit}) {
    const TLinearBitmap bmp = RandomPicture(41, 23, pf, 11);
    const std::string path = ::testing::TempDir() + "/tweenix-magick.wmf";
    const MetaBytes bytes = Write(bmp, "WMF");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing writes out the buffered bytes; the command started next has to find the whole file.
    out.close();
    // ImageMagick draws metafiles at 72 dots per inch unless told the screen's resolution.
    const std::string png = path + ".png";
    ASSERT_TRUE(Shell("convert -density 96 '" + path + "' '" + png + "'"));
    const testing::RgbPicture theirs = testing::ReadPngRgb(png);
    // Both files are removed before the assertions, so a failed comparison leaves nothing behind.
    std::remove(png.c_str());
    std::remove(path.c_str());
    ASSERT_TRUE(theirs.ok());
    EXPECT_EQ(theirs.width, 41);
    EXPECT_EQ(theirs.height, 23);
    EXPECT_EQ(OverlapDifference(theirs, testing::ToRgb(bmp)), 0) << pf;
  }
}

TEST(MetafileWriter, Emf2svgReadsOurEnhancedMetafiles) {
  if (!Shell("command -v emf2svg-conv") || !Shell("command -v rsvg-convert"))
    GTEST_SKIP() << "emf2svg-conv or rsvg-convert is not installed";
  for (TPixelFormat pf : {pf24bit, pf8bit}) {
    const TLinearBitmap bmp = RandomPicture(41, 23, pf, 13);
    const std::string base = ::testing::TempDir() + "/tweenix-emf2svg";
    const MetaBytes bytes = Write(bmp, "EMF");
    // The stream is a temporary that ends with this statement, so the file is complete before the
    // converter opens it.
    std::ofstream(base + ".emf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(Shell("emf2svg-conv -i '" + base + ".emf' -o '" + base + ".svg'"));
    ASSERT_TRUE(Shell("rsvg-convert '" + base + ".svg' -o '" + base + ".png'"));
    const testing::RgbPicture theirs = testing::ReadPngRgb(base + ".png");
    for (const char* ext : {".emf", ".svg", ".png"}) std::remove((base + ext).c_str());
    ASSERT_TRUE(theirs.ok());
    // emf2svg takes the inclusive bounds as the size: one pixel less each way.
    EXPECT_NEAR(theirs.width, 41, 1);
    EXPECT_NEAR(theirs.height, 23, 1);
    // Only the shared area is compared, since the sizes may differ by one, but there each sample
    // must match exactly.
    EXPECT_EQ(OverlapDifference(theirs, testing::ToRgb(bmp)), 0) << pf;
  }
}

// Bounding box of the pixels near a colour left of column limit: left, top, right, bottom
// (-1 when none).
std::array<int, 4> ColourBox(const testing::RgbPicture& p, uint32_t rgb, int limit) {
  std::array<int, 4> box{-1, -1, -1, -1};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < std::min(limit, p.width); ++x) {
      const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      // The three channel distances are added up and may reach 40 in total, which lets through
      // small rounding but drops most blended edge pixels.
      if (std::abs(px[0] - static_cast<int>(rgb >> 16)) +
              std::abs(px[1] - static_cast<int>(rgb >> 8 & 0xFF)) +
              std::abs(px[2] - static_cast<int>(rgb & 0xFF)) >
          40)
        continue;
      // The first match sets all four sides and later ones widen them, so right and bottom are the
      // last matching column and row, not one past them.
      if (box[0] < 0) box = {x, y, x, y};
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
  return box;
}

// Files that another program wrote, rendered by us and by that program's own importer
// (tests/data/metafile/README.md): same size and background, the shapes in the same places.
TEST(MetafileLoader, InkscapeExportsMatchInkscapesRendering) {
  for (const char* name : {"inkscape-drawing.emf", "inkscape-drawing.wmf"}) {
    const std::string path = std::string(TWEENIX_TEST_DATA) + "/metafile/" + name;
    std::ifstream in(path, std::ios::binary);
    const MetaBytes bytes((std::istreambuf_iterator<char>(in)), {});
    // The .wmf file is also read under the name "EMF", so its content has to settle the format.
    const testing::RgbPicture ours = testing::ToRgb(Read(bytes, "EMF"));
    const testing::RgbPicture theirs = testing::ReadPngRgb(path + ".reference.png");
    ASSERT_TRUE(theirs.ok()) << name;
    EXPECT_NEAR(ours.width, theirs.width, 2) << name;
    EXPECT_NEAR(ours.height, theirs.height, 2) << name;
    for (const auto& p : {ours, theirs}) {
      // The bitwise and of three bytes is 255 only when each of them is. The first and the last
      // pixel stand for the whole background.
      EXPECT_EQ(p.rgb[0] & p.rgb[1] & p.rgb[2], 255) << name << ": white background";
      EXPECT_EQ(p.rgb[p.rgb.size() - 1] & p.rgb[p.rgb.size() - 2] & p.rgb[p.rgb.size() - 3], 255)
          << name;
    }
    // Steel blue box, crimson disc, green triangle, orange turned square, purple curve;
    // the bitmap on the right is left out (the other renderer smooths it into every colour).
    for (uint32_t colour : {0x4682B4u, 0xDC143Cu, 0x2E8B57u, 0xFFA500u, 0x800080u}) {
      const auto a = ColourBox(ours, colour, 195), b = ColourBox(theirs, colour, 195);
      // -1 means that the colour is absent from our picture. Stopping here keeps two empty boxes
      // from matching each other below.
      ASSERT_GE(a[0], 0) << name << " " << std::hex << colour;
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], b[i], 3) << name << " " << std::hex << colour << " side " << i;
    }
  }
}

struct DamagedCase {
  const char* name;
  std::function<MetaBytes()> build;
  const char* message;  // part of the error text
};

class DamagedMetafiles : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedMetafiles, AreRefusedWithAClearMessage) {
  const DamagedCase& c = GetParam();
  // Lowered for this scope so that absurd sizes are refused at once. It must still admit the 1000
  // x 1000 case, which is meant to fail later, on its amount of drawing.
  TScopedPictureLimit limit(4'000'000);
  try {
    Read(c.build());
    // FAIL records the failure and returns from the test; it throws nothing, so the handler below
    // does not swallow it.
    FAIL() << c.name << ": no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
        << c.name << ": " << e.what();
  }
}

MetaBytes Truncated(const MetaBytes& b, size_t cut) {
  // Cutting more than there is gives an empty file instead of an end before the beginning.
  return MetaBytes(b.begin(), b.end() - static_cast<ptrdiff_t>(std::min(cut, b.size())));
}

// b is passed by value, so the caller's bytes stay as they were. Four bytes must exist from at
// onwards.
MetaBytes WithField(MetaBytes b, size_t at, uint32_t v) {
  std::memcpy(&b[at], &v, 4);
  return b;
}

// Records are numbered from 1 with the header as the first, so the first record a case adds is
// reported as record 2. Each expected text is only a fragment, chosen to show which check refused
// the file.
INSTANTIATE_TEST_SUITE_P(
    Metafile, DamagedMetafiles,
    ::testing::Values(
        DamagedCase{"empty", [] { return MetaBytes{}; }, "Metafile is not valid"},
        DamagedCase{"not a metafile", [] { return MetaBytes(100, 0x41); }, "Metafile is not valid"},
        DamagedCase{"header only, cut", [] { return Truncated(EmfBuilder(10, 10).Bytes(), 40); },
                    "Metafile is not valid"},
        DamagedCase{"record longer than the file",
                    [] {
                      // 108 bytes of header, 24 of rectangle and 20 of end record make 152.
                      // Cutting 24 leaves 128, while the rectangle runs to 132.
                      return Truncated(EmfBuilder(10, 10).Rec(43, {0, 0, 5, 5}).Bytes(), 24);
                    },
                    "record 2 (type 43)"},
        DamagedCase{"record of size zero",
                    [] {
                      // Offset 112 is the size field of the first record behind the 108-byte
                      // header. A reader that trusted the zero would never move on.
                      return WithField(EmfBuilder(10, 10).Rec(43, {0, 0, 5, 5}).Bytes(), 112, 0);
                    },
                    "Metafile is not valid: record 2"},
        DamagedCase{"polygon claims more points than it holds",
                    [] {
                      // 0x40000000 points of eight bytes each are 2^33 bytes, which is 0 in 32
                      // bits: a length check done in 32-bit arithmetic would let this through.
                      return EmfBuilder(10, 10).Rec(3, {0, 0, 0, 0, 0x40000000, 1, 1}).Bytes();
                    },
                    "record 2 (type 3)"},
        DamagedCase{
            "poly-polygon counts past the points",
            [] {
              // Two polygons claim five points each while the record declares, and holds, two in
              // total.
              return EmfBuilder(10, 10).Rec(8, {0, 0, 0, 0, 2, 2, 5, 5, 1, 1, 2, 2}).Bytes();
            },
            "record 2 (type 8)"},
        DamagedCase{"text count past the record",
                    [] {
                      return EmfBuilder(10, 10)
                          .Rec(84, {0, 0, 0, 0, 1, 0, 0, 1, 1, 0x7FFFFFFF, 76, 0, 0, 0, 0, 0, 0})
                          .Bytes();
                    },
                    "record 2 (type 84)"},
        DamagedCase{"bitmap offsets past the record",
                    [] {
                      return EmfBuilder(10, 10)
                          .Rec(81,
                               {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 80, 40, 9999, 16, 0, 0xCC0020, 2, 2})
                          .Bytes();
                    },
                    "record 2 (type 81)"},
        DamagedCase{"bitmap that claims a huge picture",
                    [] {
                      MetaBytes dib = testing::Dib24(2, 2, kQuadrants);
                      const uint32_t huge = 1u << 30;
                      // Offset 4 of the bitmap header is its width, set to 2^30 here. The record
                      // around it is sound, so the refusal has to come from the bitmap itself.
                      std::memcpy(&dib[4], &huge, 4);
                      return EmfBuilder(10, 10).Bits(0, 0, 10, 10, dib, 2, 2).Bytes();
                    },
                    "BMP"},
        DamagedCase{"frame far beyond the picture-size limit",
                    [] { return WithField(EmfBuilder(10, 10).Bytes(), 32, 2000000000); }, "limit"},
        DamagedCase{"negative frame and bounds",
                    [] {
                      // Offset 32 is the right edge of the frame, 16 and 20 are the right and
                      // bottom of the bounds. The frame gets no width and the bounds end at -256,
                      // so neither rectangle yields a size.
                      return WithField(
                          WithField(WithField(EmfBuilder(10, 10).Bytes(), 32, 0), 16, 0xFFFFFF00u),
                          20, 0);
                    },
                    "Metafile is not valid"},
        DamagedCase{"saved states without end",
                    [] {
                      EmfBuilder b(10, 10);
                      // 5000 saves without a restore; the reader needs a ceiling on them, or a
                      // small file could pile up states without end.
                      for (int i = 0; i < 5000; ++i) b.Rec(33, {});
                      return b.Bytes();
                    },
                    "saved drawing states"},
        DamagedCase{"far more drawing than the size needs",
                    [] {
                      EmfBuilder b(1000, 1000);
                      b.Brush(Ref(1, 2, 3)).NullPen();
                      // 250 fills of a million pixels each ask for 250 million pixels of work from
                      // a file of a few kilobytes. The picture's own size is acceptable, so only a
                      // limit on the drawing can stop this.
                      for (int i = 0; i < 250; ++i) b.Rec(43, {0, 0, 1000, 1000});
                      return b.Bytes();
                    },
                    "far more drawing"},
        DamagedCase{"old format: record of size zero",
                    [] {
                      MetaBytes b = WmfBuilder(10, 10).Rec(0x041B, {5, 5, 0, 0}).Bytes();
                      // Offset 40 is the size of the first record, behind headers of 22 and 18
                      // bytes.
                      std::memset(&b[40], 0, 4);
                      return b;
                    },
                    "record 2"},
        DamagedCase{
            "old format: record past the end",
            [] {
              // The polygon takes bytes 40 to 60 of 66. Cutting 10 leaves 56, so its end is
              // missing. Type 804 is 0x0324 in decimal.
              return Truncated(WmfBuilder(10, 10).Rec(0x0324, {3, 0, 0, 5, 0, 0, 5}).Bytes(), 10);
            },
            "record 2 (type 804)"},
        DamagedCase{"old format: polygon count past the record",
                    [] {
                      // Claims 1000 points but holds the coordinates of one.
                      return WmfBuilder(10, 10).Rec(0x0324, {1000, 0, 0}).Bytes();
                    },
                    "record 2 (type 804)"},
        DamagedCase{"old format without any size",
                    [] {
                      // Neither a placeable header nor a window extent record is there, and the
                      // rectangle's own coordinates do not count as a size.
                      return WmfBuilder(0, 0, false).Rec(0x041B, {5, 5, 0, 0}).Bytes();
                    },
                    "gives no size"},
        DamagedCase{"old format with a huge placeable box at one unit per inch",
                    [] {
                      MetaBytes b = WmfBuilder(30000, 30000).Bytes();
                      // Offset 14 holds the units per inch. At one instead of 96 the box is 30000
                      // inches wide, or 2,880,000 pixels at 96 per inch. The checksum is not
                      // redone, and the expected error is still the one about the limit.
                      b[14] = 1, b[15] = 0;
                      return b;
                    },
                    "limit"}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) {
      return "Case" + std::to_string(info.index);
    });

// Inputs that once broke the reader: each reads or fails with a clean error.
TEST(MetafileLoader, ReplaysTheCrashers) {
  const std::filesystem::path dir = std::string(TWEENIX_SOURCE_DIR) + "/tests/crashers/metafile";
  // 4,194,304, so that an input claiming a large size is refused instead of using up memory and
  // time.
  TScopedPictureLimit limit(1 << 22);
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const MetaBytes bytes((std::istreambuf_iterator<char>(in)), {});
    ++replayed;
    // Any Exception counts as a clean refusal. An exception of another kind, a crash or a load
    // that leaves no picture does not pass.
    try {
      const TLinearBitmap bmp = Read(bytes);
      EXPECT_TRUE(bmp.Present) << entry.path();
    } catch (const Exception&) {
    }
  }
  // An empty directory would otherwise pass without testing anything.
  EXPECT_GT(replayed, 0);
}

TEST(MetafileLoader, RegisteredFifthForBothExtensions) {
  RegisterBuiltinLoaders();
  EXPECT_EQ(&FindLoader("wmf"), &WMFLoader());
  EXPECT_EQ(&FindLoader("Emf"), &WMFLoader());
  EXPECT_EQ(&FindSaver("EMF"), &WMFLoader());
  // Index 4 is the fifth place, so a loader registered ahead of this one breaks the check.
  EXPECT_EQ(BitmapLoaders().Loaders()[4], &WMFLoader());
  // The search text includes the bars on both sides, so the entry must stand whole between two
  // others.
  EXPECT_NE(
      LoadFilterList("Known image formats").find("|Windows metafile (*.wmf,*.emf)|*.wmf;*.emf|"),
      std::string::npos);
  // The two save filters must follow each other directly, with the enhanced format first.
  EXPECT_NE(SaveFilterList().find(
                "Windows Enhanced metafile (*.emf)|*.emf|Windows metafile (*.wmf)|*.wmf"),
            std::string::npos);
}

}  // namespace
}  // namespace tweenix
