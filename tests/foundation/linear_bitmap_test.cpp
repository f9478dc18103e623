/*
 * Checks TLinearBitmap, a picture whose rows lie one after another in a single block, together
 * with its palette helpers and the exchange with Windows DIB blocks. Typically a test fills a
 * picture with recognisable bytes, performs one operation and compares the result with values
 * worked out separately. ExpectInvariants and ExpectEmpty describe the two normal states, a
 * picture with consistent fields and an empty one, and are called after operations that rebuild
 * the picture. Refused operations are also followed by a look at the old picture, which must have
 * survived.
 */
#include "foundation/linear_bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

namespace tweenix {
namespace {

// Red sits in the lowest byte: Rgb(10, 20, 30) is 0x1E140A. Pixels in memory run the other way,
// blue, green, red, so the expected bytes elsewhere are 30, 20, 10.
constexpr TColor Rgb(int r, int g, int b) {
  return static_cast<TColor>(r | g << 8 | b << 16);
}

// Every byte gets a value that depends on its position, so moved bytes are recognisable.
void FillPattern(TLinearBitmap& bmp, int seed = 1) {
  // The product wraps at 256, and because 7 is odd, 256 bytes in a row are all different. The seed
  // shifts the series: byte 0 is 32 for seed 1 and 63 for seed 2.
  for (int i = 0; i < bmp.Size; ++i) bmp.Map[i] = static_cast<uint8_t>(i * 7 + seed * 31 + 1);
}

// A present picture has no padding between its rows, and it owns a palette exactly when its format
// is pf8bit. Code that changes Width, PixelSize or Map has to restore these relations before it
// returns.
void ExpectInvariants(const TLinearBitmap& bmp) {
  ASSERT_TRUE(bmp.Present);
  EXPECT_EQ(bmp.BytesPerLine, bmp.Width * bmp.PixelSize);
  EXPECT_EQ(bmp.Size, bmp.BytesPerLine * bmp.Height);
  EXPECT_NE(bmp.Map, nullptr);
  EXPECT_EQ(bmp.Palette != nullptr, bmp.PixelFormat == pf8bit);
}

void ExpectEmpty(const TLinearBitmap& bmp) {
  EXPECT_FALSE(bmp.Present);
  EXPECT_EQ(bmp.Map, nullptr);
  EXPECT_EQ(bmp.Palette, nullptr);
  EXPECT_EQ(bmp.Width, 0);
  EXPECT_EQ(bmp.Height, 0);
  EXPECT_EQ(bmp.Size, 0);
  EXPECT_EQ(bmp.PixelSize, 0);
  EXPECT_EQ(bmp.PixelFormat, pfCustom);
}

// Handles ELinearBitmap alone; an exception of another type leaves the helper and fails the
// calling test. The message must match in full.
void ExpectErrorMessage(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    FAIL() << "expected: " << message;
  } catch (const ELinearBitmap& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(LinearBitmap, NewSetsLayoutForEveryFormat) {
  struct Case { TPixelFormat format; int pixelSize; };
  for (auto c : {Case{pf8bit, 1}, Case{pf16bit, 2}, Case{pf24bit, 3}, Case{pf32bit, 4}}) {
    TLinearBitmap bmp(5, 3, c.format);
    ExpectInvariants(bmp);
    EXPECT_EQ(bmp.PixelSize, c.pixelSize);
    EXPECT_EQ(bmp.BytesPerLine, 5 * c.pixelSize);
    EXPECT_EQ(bmp.PixelFormat, c.format);
    // The offset is one full row plus two pixels; with three bytes per pixel that is 15 + 6 = 21.
    EXPECT_EQ(bmp.PixelPtr(2, 1), bmp.Map.get() + 5 * c.pixelSize + 2 * c.pixelSize);
    bmp.Map[bmp.Size] = 1;  // the spare byte exists (checked by sanitizers)
  }
}

TEST(LinearBitmap, NewWithSameSizeKeepsPixelsAndPalette) {
  TLinearBitmap bmp(4, 4, pf8bit);
  FillPattern(bmp);
  *bmp.Palette = GrayPal;
  (*bmp.Palette)[9] = {1, 2, 3};
  // The address is kept to show later that an equal size reuses the block; equal contents alone
  // would not prove that.
  const uint8_t* map = bmp.Map.get();
  const std::vector<uint8_t> before(map, map + bmp.Size);
  bmp.New(4, 4, pf8bit);
  EXPECT_EQ(bmp.Map.get(), map);
  EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + bmp.Size), before);
  EXPECT_EQ((*bmp.Palette)[9], (TPaletteEntry{1, 2, 3}));
  // Another size: new pixels, but an existing palette stays.
  bmp.New(5, 4, pf8bit);
  ExpectInvariants(bmp);
  EXPECT_EQ(bmp.Width, 5);
  EXPECT_EQ((*bmp.Palette)[9], (TPaletteEntry{1, 2, 3}));
  // Leaving pf8bit frees the palette.
  bmp.New(5, 4, pf24bit);
  ExpectInvariants(bmp);
}

TEST(LinearBitmap, NewRejectsBadArgumentsAndKeepsTheImage) {
  struct Case { int w, h; TPixelFormat format; const char* message; };
  const Case cases[] = {
      {0, 10, pf24bit, "Invalid bitmap size"},
      {10, 0, pf8bit, "Invalid bitmap size"},
      {-3, 5, pf32bit, "Invalid bitmap size"},
      {0, 10, pf15bit, "Unsupported pixel format"},  // the format test comes first
      {10, 10, pfCustom, "Unsupported pixel format"},
      {10, 10, pf1bit, "Unsupported pixel format"},
      {10, 10, static_cast<TPixelFormat>(200), "Unsupported pixel format"},
  };
  // Each case starts from a fresh 2 x 3 picture. If New released the old block before testing its
  // arguments, the checks after the call would find the picture gone.
  for (const auto& c : cases) {
    TLinearBitmap bmp(2, 3, pf24bit);
    FillPattern(bmp);
    const uint8_t first = bmp.Map[0];
    ExpectErrorMessage([&] { bmp.New(c.w, c.h, c.format); }, c.message);
    EXPECT_EQ(bmp.Width, 2);
    EXPECT_EQ(bmp.Height, 3);
    EXPECT_EQ(bmp.PixelFormat, pf24bit);
    EXPECT_EQ(bmp.Map[0], first);
  }
}

TEST(LinearBitmap, AbsurdSizesFailCleanly) {
  struct Case { int w, h; TPixelFormat format; };
  // The products must be computed in more than 32 bits. 65536 * 32768 is 2147483648, one above
  // INT_MAX, and would wrap to a negative size; 200000 * 200000 * 4 is 160000000000.
  const Case cases[] = {
      {200000, 200000, pf32bit},
      {INT_MAX, INT_MAX, pf32bit},
      {INT_MAX, 1, pf16bit},      // width times pixel size overflows 32 bits
      {INT_MAX, 1, pf8bit},       // Size + 1 overflows 32 bits
      {65536, 32768, pf8bit},     // exactly 2^31 bytes
  };
  for (const auto& c : cases) {
    TLinearBitmap bmp(3, 3, pf8bit);
    try {
      bmp.New(c.w, c.h, c.format);
      FAIL() << c.w << " x " << c.h << " was accepted";
    } catch (const EOutOfMemory& e) {
      // The message has to name the requested width as well as the lack of memory.
      EXPECT_NE(e.Message().find("memory"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(std::to_string(c.w)), std::string::npos) << e.Message();
    }
    // The old 3 x 3 picture must still be whole, so the size is refused before the existing block
    // is given up.
    ExpectInvariants(bmp);
    EXPECT_EQ(bmp.Width, 3);
  }
}

TEST(LinearBitmap, DisposeAndDestructionLeaveEmpty) {
  TLinearBitmap bmp(3, 2, pf8bit);
  bmp.Dispose();
  ExpectEmpty(bmp);
  TLinearBitmap fresh;
  ExpectEmpty(fresh);
}

TEST(LinearBitmap, TakeOverMovesBlocksWithoutCopying) {
  TLinearBitmap giver(4, 3, pf8bit);
  FillPattern(giver);
  (*giver.Palette)[0] = {9, 8, 7};
  // Raw addresses of the two blocks, noted before ownership moves. Finding the same addresses in
  // taker proves that nothing was copied.
  const uint8_t* map = giver.Map.get();
  const TPalette* pal = giver.Palette.get();
  // Another size and format, so taker has its own block to give up and gains a palette it did not
  // have.
  TLinearBitmap taker(10, 10, pf32bit);
  taker.TakeOver(giver);
  ExpectInvariants(taker);
  EXPECT_EQ(taker.Map.get(), map);
  EXPECT_EQ(taker.Palette.get(), pal);
  EXPECT_EQ(taker.Width, 4);
  EXPECT_EQ(taker.Height, 3);
  EXPECT_EQ(taker.PixelFormat, pf8bit);
  // Width still reads 4 below although the pixels are gone, so code holding a giver must ask
  // Present and not the size.
  EXPECT_FALSE(giver.Present);
  EXPECT_EQ(giver.Map, nullptr);
  EXPECT_EQ(giver.Palette, nullptr);
  EXPECT_EQ(giver.Width, 4);  // the giver's other fields are left as they were
  taker.TakeOver(taker);      // taking over itself changes nothing
  EXPECT_EQ(taker.Map.get(), map);
}

TEST(LinearBitmap, AssignCopiesDeeplyAndEmptySourceDisposes) {
  TLinearBitmap source(3, 2, pf8bit);
  FillPattern(source);
  *source.Palette = GrayPal;
  (*source.Palette)[200] = {1, 2, 3};
  TLinearBitmap copy(source);
  ExpectInvariants(copy);
  EXPECT_NE(copy.Map.get(), source.Map.get());
  EXPECT_NE(copy.Palette.get(), source.Palette.get());
  EXPECT_EQ(std::memcmp(copy.Map.get(), source.Map.get(), source.Size), 0);
  EXPECT_EQ(*copy.Palette, *source.Palette);
  // Changing the source after the copy shows that the two pictures share no pixels.
  source.Map[0] ^= 0xFF;
  EXPECT_NE(copy.Map[0], source.Map[0]);

  TLinearBitmap empty;
  copy.Assign(empty);
  ExpectEmpty(copy);

  // Unlike TakeOver, the move constructor resets the source completely, including its width and
  // height.
  TLinearBitmap moved(std::move(source));
  ExpectInvariants(moved);
  ExpectEmpty(source);
}

TEST(LinearBitmap, PackScanLinesRemovesRowPadding) {
  TLinearBitmap bmp(3, 2, pf8bit);
  // Builds by hand a picture with two filler bytes, 99, after each row of three pixels. The block
  // has one byte more than its 10 bytes of pixels, like the blocks that New allocates.
  auto padded = std::make_unique<uint8_t[]>(5 * 2 + 1);
  const uint8_t rows[] = {1, 2, 3, 99, 99, 4, 5, 6, 99, 99};
  std::memcpy(padded.get(), rows, sizeof rows);
  bmp.Map = std::move(padded);
  // BytesPerLine and Size must describe the padded block before the call, since packing finds the
  // rows through them. The second row then moves from offset 5 to offset 3.
  bmp.BytesPerLine = 5;
  bmp.Size = 10;
  bmp.PackScanLines();
  ExpectInvariants(bmp);
  EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + 6),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(LinearBitmap, SetPixelFormatTo8BitUsesThe332Palette) {
  const uint8_t levels7[] = {0, 36, 73, 109, 146, 182, 219, 255};
  const uint8_t levels4[] = {0, 85, 170, 255};
  for (TPixelFormat from : {pf24bit, pf32bit}) {
    // Pixels as (Blue, Green, Red) with their expected index.
    struct Px { uint8_t b, g, r, index; };
    // The index keeps the top three bits of red and green and the top two of blue. Grey 100 gives
    // 3 * 32 + 3 * 4 + 1 = 109. The last two pixels sit on either side of the steps: blue 63,
    // green 31, red 32 gives 32, while blue 64, green 32, red 31 gives 4 + 1 = 5.
    const Px pixels[] = {{255, 255, 255, 255}, {100, 100, 100, 109}, {0, 0, 0, 0},
                         {0, 0, 255, 224},     {0, 255, 0, 28},       {255, 0, 0, 3},
                         {63, 31, 32, 32},     {64, 32, 31, 5}};
    TLinearBitmap bmp(4, 2, from);
    for (int i = 0; i < 8; ++i) {
      uint8_t* p = bmp.Map.get() + i * bmp.PixelSize;
      p[0] = pixels[i].b, p[1] = pixels[i].g, p[2] = pixels[i].r;
      // The fourth byte has no part in the index, so a value other than zero must not change the
      // result.
      if (from == pf32bit) p[3] = 77;
    }
    bmp.SetPixelFormat(pf8bit);
    ExpectInvariants(bmp);
    EXPECT_EQ(bmp.PixelFormat, pf8bit);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bmp.Map[i], pixels[i].index) << "pixel " << i;
    for (int i = 0; i < 256; ++i) {
      // Entries are stored blue, green, red. Entry 109 has blue level 1, green level 3 and red
      // level 3, that is {85, 109, 109}, so a grey pixel comes back slightly tinted and the
      // palette does not count as grey.
      const TPaletteEntry expected{levels4[i % 4], levels7[(i / 4) % 8], levels7[i / 32]};
      EXPECT_EQ((*bmp.Palette)[i], expected) << "entry " << i;
    }
    EXPECT_FALSE(bmp.IsGrayScale());
  }
}

TEST(LinearBitmap, SetPixelFormat16To8TakesTheHighByte) {
  TLinearBitmap bmp(3, 1, pf16bit);
  // Samples are stored low byte first, so these are 0x00FF, 0x8000 and 0xFF34. The low byte is
  // dropped without rounding: 0x00FF becomes 0 although it is nearly one step.
  const uint8_t samples[] = {0xFF, 0x00, 0x00, 0x80, 0x34, 0xFF};
  std::memcpy(bmp.Map.get(), samples, 6);
  bmp.SetPixelFormat(pf8bit);
  ExpectInvariants(bmp);
  EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + 3),
            (std::vector<uint8_t>{0x00, 0x80, 0xFF}));
  EXPECT_EQ(*bmp.Palette, GrayPal);
}

TEST(LinearBitmap, SetPixelFormatToColourFormats) {
  // Two pixels in each source format and their (Blue, Green, Red) result.
  TPalette pal = GrayPal;
  // Two entries that are not grey, so a conversion that copied the index instead of looking up the
  // colour would be noticed.
  pal[5] = {10, 20, 30};
  pal[6] = {40, 50, 60};
  struct Case {
    TPixelFormat from;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> bgr = {10, 20, 30, 40, 50, 60};
  const Case colour[] = {
      {pf8bit, {5, 6}},
      {pf24bit, {10, 20, 30, 40, 50, 60}},
      {pf32bit, {10, 20, 30, 99, 40, 50, 60, 98}},
  };
  for (TPixelFormat to : {pf24bit, pf32bit}) {
    for (const auto& c : colour) {
      if (c.from == to) continue;
      TLinearBitmap bmp(2, 1, c.from);
      std::memcpy(bmp.Map.get(), c.bytes.data(), c.bytes.size());
      if (c.from == pf8bit) *bmp.Palette = pal;
      bmp.SetPixelFormat(to);
      ExpectInvariants(bmp);
      EXPECT_EQ(bmp.PixelFormat, to);
      std::vector<uint8_t> expected = bgr;
      // Going to 32 bits, the fourth byte is set to zero.
      if (to == pf32bit) expected = {10, 20, 30, 0, 40, 50, 60, 0};
      EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + bmp.Size), expected)
          << "from " << int(c.from) << " to " << int(to);
    }
    TLinearBitmap grey(2, 1, pf16bit);
    // The samples are 0x4011 and 0x90EE; their high bytes 0x40 and 0x90 go into blue, green and
    // red alike.
    const uint8_t samples[] = {0x11, 0x40, 0xEE, 0x90};
    std::memcpy(grey.Map.get(), samples, 4);
    grey.SetPixelFormat(to);
    ExpectInvariants(grey);
    std::vector<uint8_t> expected = {0x40, 0x40, 0x40, 0x90, 0x90, 0x90};
    if (to == pf32bit) expected = {0x40, 0x40, 0x40, 0, 0x90, 0x90, 0x90, 0};
    EXPECT_EQ(std::vector<uint8_t>(grey.Map.get(), grey.Map.get() + grey.Size), expected);
  }
}

TEST(LinearBitmap, SetPixelFormatRefusalsAndNoOps) {
  TLinearBitmap empty;
  // The test for an empty picture comes before the test of the format, otherwise pf1bit would
  // raise here as it does in the loop below.
  empty.SetPixelFormat(pf16bit);  // nothing happens on an empty image, whatever the format
  empty.SetPixelFormat(pf1bit);
  ExpectEmpty(empty);

  // pf16bit exists as a source and for new pictures, but a 24-bit picture cannot be converted to
  // it.
  for (TPixelFormat to : {pf16bit, pf1bit, pfCustom, pf15bit}) {
    TLinearBitmap bmp(2, 2, pf24bit);
    FillPattern(bmp);
    const uint8_t first = bmp.Map[0];
    ExpectErrorMessage([&] { bmp.SetPixelFormat(to); }, "Unsupported pixel format");
    EXPECT_EQ(bmp.PixelFormat, pf24bit);
    EXPECT_EQ(bmp.Map[0], first);
  }
  TLinearBitmap same(2, 2, pf16bit);
  // Asking for the format the picture already has is accepted even for pf16bit and leaves the
  // block where it is.
  const uint8_t* map = same.Map.get();
  same.SetPixelFormat(pf16bit);
  EXPECT_EQ(same.Map.get(), map);
}

TEST(LinearBitmap, ClearFillsByFormat) {
  const TColor colour = Rgb(10, 20, 30);
  // Red counts 2, green 3 and blue 1 out of 6, and the added 3 rounds to nearest: 113 / 6 gives
  // 18. Pure red gives (510 + 3) / 6 = 85, the value expected at the end of this test.
  const uint8_t grey = (2 * 10 + 3 * 20 + 30 + 3) / 6;  // 18
  ASSERT_EQ(grey, 18);
  struct Case { TPixelFormat format; std::vector<uint8_t> pixel; };
  // In 16 bits the grey 18 becomes 18 * 257 = 4626, or 0x1212, so both bytes are equal. A 32-bit
  // picture is filled with the grey value in all four bytes and not with the colour.
  const Case cases[] = {
      {pf8bit, {grey}},
      {pf16bit, {grey, grey}},  // sample g * 257
      {pf24bit, {30, 20, 10}},
      {pf32bit, {grey, grey, grey, grey}},
  };
  for (const auto& c : cases) {
    // Small odd and even widths give areas that are not multiples of larger steps, where a fill in
    // bigger units could miss the end or run over it.
    for (int width : {1, 2, 5}) {
      TLinearBitmap bmp(width, 3, c.format);
      // A value that neither fill produces, so bytes left out by Clear would show.
      bmp.FillBytes(0xAA);
      // The spare byte behind the pixels serves as a marker that Clear must leave alone.
      bmp.Map[bmp.Size] = 0x5A;
      bmp.Clear(colour);
      for (int i = 0; i < bmp.Size; ++i)
        ASSERT_EQ(bmp.Map[i], c.pixel[i % c.pixel.size()]) << "format " << int(c.format) << " byte " << i;
      EXPECT_EQ(bmp.Map[bmp.Size], 0x5A) << "wrote past the pixels";
      bmp.Clear(0);
      for (int i = 0; i < bmp.Size; ++i) ASSERT_EQ(bmp.Map[i], 0);
    }
  }
  TLinearBitmap red(2, 2, pf8bit);
  red.Clear(Rgb(255, 0, 0));
  EXPECT_EQ(red.Map[3], 85);
}

TEST(LinearBitmap, IsGrayScale) {
  TLinearBitmap empty;
  EXPECT_FALSE(empty.IsGrayScale());
  TLinearBitmap indexed(2, 2, pf8bit);
  *indexed.Palette = GrayPal;
  // For an indexed picture the palette decides; changing one entry by a single step below is
  // enough to turn the answer, whatever the pixels use.
  EXPECT_TRUE(indexed.IsGrayScale());
  (*indexed.Palette)[255] = {255, 255, 254};
  EXPECT_FALSE(indexed.IsGrayScale());
  TLinearBitmap grey16(2, 2, pf16bit);
  EXPECT_TRUE(grey16.IsGrayScale());
  TLinearBitmap rgb(2, 2, pf24bit);
  rgb.Clear(Rgb(7, 7, 7));
  EXPECT_TRUE(rgb.IsGrayScale());
  // Byte 2 of the last pixel is its red part. One pixel of 7, 7, 8 makes the whole picture
  // coloured, so the search has to reach the final pixel.
  rgb.PixelPtr(1, 1)[2] = 8;
  EXPECT_FALSE(rgb.IsGrayScale());
  TLinearBitmap rgb32(2, 2, pf32bit);
  // A 32-bit picture does not count as grey even when all its bytes are zero.
  rgb32.Clear(0);
  EXPECT_FALSE(rgb32.IsGrayScale());
}

// Expected result of a canvas change or paste, pixel by pixel.
void ExpectMoved(const TLinearBitmap& result, const TLinearBitmap& old, int dx, int dy,
                 const std::vector<uint8_t>& fill) {
  // Works backwards from the result: pixel (x, y) comes from (x - dx, y - dy) of the old picture.
  // With dx = -3, column 0 shows old column 3, and columns 7 to 9 of a ten-wide result lie outside
  // and take the fill.
  for (int y = 0; y < result.Height; ++y)
    for (int x = 0; x < result.Width; ++x) {
      const int ox = x - dx, oy = y - dy;
      const bool inside = ox >= 0 && oy >= 0 && ox < old.Width && oy < old.Height;
      for (int b = 0; b < result.PixelSize; ++b) {
        const uint8_t expected = inside ? old.PixelPtr(ox, oy)[b] : fill[b];
        ASSERT_EQ(result.PixelPtr(x, y)[b], expected)
            << "pixel (" << x << "," << y << ") byte " << b << " dx " << dx << " dy " << dy;
      }
    }
}

TEST(LinearBitmap, ResizeCanvasMovesContent) {
  struct Case { int w, h, dx, dy; };
  // The start is 10 x 4. Shifts by -10 or 15 columns or by 4 rows push everything out and leave
  // pure fill; {3, 9, 1, -1} is narrower and taller at once and moves in both directions.
  const Case cases[] = {
      {10, 4, -3, 0}, {12, 6, 2, 1}, {5, 2, 0, 0},  {10, 4, 0, -2}, {4, 4, -2, -1},
      {14, 8, 3, 3},  {10, 4, -10, 0}, {10, 4, 0, 4}, {10, 4, 15, 0}, {3, 9, 1, -1},
  };
  const TColor colour = Rgb(1, 2, 3);
  for (TPixelFormat format : {pf8bit, pf24bit, pf32bit}) {
    for (const auto& c : cases) {
      TLinearBitmap bmp(10, 4, format);
      FillPattern(bmp);
      // A deep copy, because ResizeCanvas changes the picture itself and the check needs the old
      // pixels.
      const TLinearBitmap old(bmp);
      bmp.ResizeCanvas(c.w, c.h, c.dx, c.dy, colour);
      ExpectInvariants(bmp);
      EXPECT_EQ(bmp.Width, c.w);
      EXPECT_EQ(bmp.Height, c.h);
      EXPECT_EQ(bmp.PixelFormat, format);
      // One pixel cleared with the same colour supplies the fill bytes, so the new area must agree
      // with Clear in each format, including the grey used for 32 bits.
      TLinearBitmap filled(1, 1, format);
      filled.Clear(colour);
      ExpectMoved(bmp, old, c.dx, c.dy,
                  std::vector<uint8_t>(filled.Map.get(), filled.Map.get() + filled.PixelSize));
      if (format == pf8bit) {
        EXPECT_EQ(*bmp.Palette, *old.Palette);
      }
    }
  }
}

TEST(LinearBitmap, ResizeCanvasSpecialCases) {
  TLinearBitmap empty;
  // With no format to inherit, an empty picture becomes pf8bit with the grey palette, and red is
  // stored as its grey value 85.
  empty.ResizeCanvas(10, 10, 0, 0, Rgb(255, 0, 0));
  ExpectInvariants(empty);
  EXPECT_EQ(empty.PixelFormat, pf8bit);
  EXPECT_EQ(*empty.Palette, GrayPal);
  for (int i = 0; i < empty.Size; ++i) ASSERT_EQ(empty.Map[i], 85);

  TLinearBitmap same(3, 3, pf24bit);
  const uint8_t* map = same.Map.get();
  same.ResizeCanvas(3, 3, 0, 0, 0);
  EXPECT_EQ(same.Map.get(), map);

  // A size of zero or less empties the picture here, whereas New refuses it with an exception.
  for (auto size : {std::pair{0, 5}, std::pair{5, -1}}) {
    TLinearBitmap bmp(3, 3, pf24bit);
    bmp.ResizeCanvas(size.first, size.second, 0, 0, 0);
    ExpectEmpty(bmp);
  }
}

TEST(LinearBitmap, PasteImageClips) {
  struct Case { int x, y; };
  // The target is 6 x 4 and the source 4 x 3. At (-2, -1) source pixel (2, 1) lands on (0, 0), and
  // at (5, 3) a single pixel fits into the corner. The offsets (-4, 0), (6, 0) and (0, -3) put the
  // source just past an edge, where a limit wrong by one would show.
  const Case cases[] = {{0, 0}, {2, 1}, {-2, -1}, {5, 3}, {-4, 0}, {6, 0}, {0, -3}, {-10, -10}};
  for (TPixelFormat format : {pf8bit, pf24bit}) {
    for (const auto& c : cases) {
      TLinearBitmap dest(6, 4, format);
      FillPattern(dest, 1);
      const TLinearBitmap old(dest);
      TLinearBitmap source(4, 3, format);
      // A different seed, so pasted bytes differ from those that were at the same offset before.
      FillPattern(source, 2);
      dest.PasteImage(source, c.x, c.y);
      for (int y = 0; y < dest.Height; ++y)
        for (int x = 0; x < dest.Width; ++x) {
          const int sx = x - c.x, sy = y - c.y;
          const bool inside = sx >= 0 && sy >= 0 && sx < source.Width && sy < source.Height;
          const uint8_t* expected = inside ? source.PixelPtr(sx, sy) : old.PixelPtr(x, y);
          ASSERT_EQ(std::memcmp(dest.PixelPtr(x, y), expected, dest.PixelSize), 0)
              << "(" << x << "," << y << ") paste at " << c.x << "," << c.y;
        }
    }
  }
  // Pasting does not convert: source and target must have the same format.
  TLinearBitmap dest(4, 4, pf24bit);
  TLinearBitmap other(2, 2, pf8bit);
  ExpectErrorMessage([&] { dest.PasteImage(other, 0, 0); }, "Unsupported pixel format");
}

TEST(LinearBitmap, InterleavePlanes) {
  TLinearBitmap bmp(3, 2, pf24bit);
  std::vector<uint8_t> planes(18);
  for (int i = 0; i < 18; ++i) planes[i] = static_cast<uint8_t>(100 + i);
  // The planes lie one after another, six bytes each for the 3 x 2 picture. Byte c of pixel i
  // comes from plane c, so pixel 4, channel 2 is planes[16] = 116. A count of 7 works like 3,
  // since a pixel has no further channels and the buffer no further planes.
  for (int count : {1, 2, 3, 7}) {
    // Marks the bytes beforehand; channels beyond the given count must keep the 9.
    bmp.FillBytes(9);
    bmp.InterleavePlanes(planes.data(), count);
    for (int i = 0; i < 6; ++i)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(bmp.Map[i * 3 + c], c < count ? planes[c * 6 + i] : 9)
            << "count " << count << " pixel " << i << " channel " << c;
  }
  // Null planes: the picture's own bytes are read as planes.
  FillPattern(bmp);
  const std::vector<uint8_t> before(bmp.Map.get(), bmp.Map.get() + bmp.Size);
  bmp.InterleavePlanes(nullptr, 3);
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(bmp.Map[i * 3 + c], before[c * 6 + i]);
  FillPattern(bmp);
  // Passing the picture's own block must give the same result as null. Source and target overlap
  // here, so writing straight into the block would destroy plane bytes not yet read.
  bmp.InterleavePlanes(bmp.Map.get(), 3);
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(bmp.Map[i * 3 + c], before[c * 6 + i]);

  TLinearBitmap indexed(3, 2, pf8bit);
  ExpectErrorMessage([&] { indexed.InterleavePlanes(planes.data(), 3); },
                     "Unsupported pixel format");
}

TEST(LinearBitmap, MakeGrayPalette) {
  TPalette pal{};
  MakeGrayPalette(pal, 2);
  EXPECT_EQ(pal[0], (TPaletteEntry{0, 0, 0}));
  EXPECT_EQ(pal[1], (TPaletteEntry{255, 255, 255}));
  // The levels are spread evenly from 0 to 255: with 16 entries the step is 255 / 15 = 17.
  MakeGrayPalette(pal, 16);
  EXPECT_EQ(pal[1], (TPaletteEntry{17, 17, 17}));
  EXPECT_EQ(pal[15], (TPaletteEntry{255, 255, 255}));
  MakeGrayPalette(pal, 256);
  EXPECT_EQ(pal, GrayPal);
  EXPECT_EQ(GrayPal[77], (TPaletteEntry{77, 77, 77}));
  // A single entry leaves no step between black and white, and 257 exceeds the 256 entries of the
  // palette.
  for (int count : {0, 1, 257}) EXPECT_THROW(MakeGrayPalette(pal, count), ELinearBitmap);
}

TEST(LinearBitmap, FileExtension) {
  struct Case { const char* name; const char* ext; };
  // The extension starts after the last dot and comes back in upper case without it. A dot before
  // the last slash, backslash or colon belongs to a directory or drive and does not count.
  const Case cases[] = {{"a.png", "PNG"},       {"dir.x/pic.JpEg", "JPEG"}, {"noext", ""},
                        {"dir.v2/noext", ""},   {"c:\\a.b\\c", ""},         {"x.", ""},
                        {"drive.d:file", ""},   {"a.b.gif", "GIF"}};
  for (const auto& c : cases) EXPECT_EQ(BitmapFileExt(c.name), c.ext) << c.name;
}


uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  // Puts the number together byte by byte, so the result does not depend on the byte order of the
  // machine. The top byte is made unsigned first because a value of 128 or more shifted by 24 does
  // not fit a signed int.
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}
// Counterpart of U32 for altering a header; the four bytes at the given offset must already exist.
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(LinearBitmapDIB, Header24BitAndPaddedBottomUpRows) {
  TLinearBitmap bmp(3, 2, pf24bit);
  FillPattern(bmp);
  const auto dib = bmp.GetDIB();
  // A row of 3 * 3 = 9 bytes is padded to 12, so the block has 40 bytes of header and 24 of
  // pixels.
  ASSERT_EQ(dib.size(), 40u + 12 * 2);
  EXPECT_EQ(U32(dib, 0), 40u);
  EXPECT_EQ(U32(dib, 4), 3u);
  EXPECT_EQ(U32(dib, 8), 2u);
  EXPECT_EQ(U16(dib, 12), 1);
  EXPECT_EQ(U16(dib, 14), 24);
  EXPECT_EQ(U32(dib, 16), 0u);
  EXPECT_EQ(U32(dib, 20), 24u);
  EXPECT_EQ(U32(dib, 24), 0u);
  EXPECT_EQ(U32(dib, 28), 0u);
  EXPECT_EQ(U32(dib, 32), 0u);
  EXPECT_EQ(U32(dib, 36), 0u);
  // Row 1 (the bottom one) comes first.
  EXPECT_EQ(std::memcmp(dib.data() + 40, bmp.ScanLine(1), 9), 0);
  EXPECT_EQ(std::memcmp(dib.data() + 52, bmp.ScanLine(0), 9), 0);

  TLinearBitmap one(3, 1, pf24bit);
  EXPECT_EQ(one.GetDIB().size(), 52u);
}

TEST(LinearBitmapDIB, Header8BitWithColourTable) {
  TLinearBitmap bmp(5, 3, pf8bit);
  FillPattern(bmp);
  for (int i = 0; i < 256; ++i)
    (*bmp.Palette)[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
  const auto dib = bmp.GetDIB();
  // The pixels start at 40 + 256 * 4 = 1064, behind the colour table, and each row of 5 bytes
  // takes 8.
  ASSERT_EQ(dib.size(), 1064u + 8 * 3);
  EXPECT_EQ(U16(dib, 14), 8);
  EXPECT_EQ(U32(dib, 20), 24u);
  EXPECT_EQ(U32(dib, 32), 256u);
  EXPECT_EQ(U32(dib, 36), 256u);
  for (int i = 0; i < 256; ++i) {
    const uint8_t* e = dib.data() + 40 + 4 * i;
    ASSERT_EQ(e[0], (*bmp.Palette)[i][0]);
    ASSERT_EQ(e[1], (*bmp.Palette)[i][1]);
    ASSERT_EQ(e[2], (*bmp.Palette)[i][2]);
    ASSERT_EQ(e[3], 0);
  }
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(std::memcmp(dib.data() + 1064 + (2 - y) * 8, bmp.ScanLine(y), 5), 0);
}

TEST(LinearBitmapDIB, OtherFormatsGiveNoBlock) {
  // An unsuitable format is reported by an empty vector and not by an exception, so callers must
  // test the result before using it.
  EXPECT_TRUE(TLinearBitmap().GetDIB().empty());
  EXPECT_TRUE(TLinearBitmap(2, 2, pf16bit).GetDIB().empty());
  EXPECT_TRUE(TLinearBitmap(2, 2, pf32bit).GetDIB().empty());
}

TEST(LinearBitmapDIB, RoundTrips) {
  // At 24 bits these widths need 1, 2, 3, 0, 1 and 3 padding bytes per row, which covers each
  // possible remainder.
  for (TPixelFormat format : {pf8bit, pf24bit})
    for (int width : {1, 2, 3, 4, 5, 7}) {
      TLinearBitmap bmp(width, 3, format);
      FillPattern(bmp, width);
      if (format == pf8bit)
        for (int i = 0; i < 256; ++i) (*bmp.Palette)[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(~i)};
      const auto dib = bmp.GetDIB();
      // Starts with another size and format, so fields that LoadFromDIB forgot to replace would be
      // noticed.
      TLinearBitmap back(1, 1, pf32bit);
      back.LoadFromDIB(dib.data(), dib.size());
      ExpectInvariants(back);
      EXPECT_EQ(back.PixelFormat, format);
      EXPECT_EQ(back.Width, width);
      EXPECT_EQ(back.Height, 3);
      EXPECT_EQ(std::memcmp(back.Map.get(), bmp.Map.get(), bmp.Size), 0) << "width " << width;
      if (format == pf8bit) {
        EXPECT_EQ(*back.Palette, *bmp.Palette);
      }
    }
}

TEST(LinearBitmapDIB, TopDownAndShortColourTable) {
  // 8-bit, 2 x 2, colours-used 16, negative height (first stored row is the top row).
  std::vector<uint8_t> dib(40 + 16 * 4 + 2 * 4, 0);
  // The block is laid out by hand: 40 bytes of header, 16 colours of 4 bytes and two rows of 4,
  // 112 bytes in all. With a short table the pixels begin at 104 and not at 1064.
  Put32(dib, 0, 40);
  Put32(dib, 4, 2);
  Put32(dib, 8, static_cast<uint32_t>(-2));
  dib[12] = 1;
  dib[14] = 8;
  Put32(dib, 32, 16);
  for (int i = 0; i < 16; ++i) {
    dib[40 + 4 * i] = static_cast<uint8_t>(i);
    dib[40 + 4 * i + 1] = 50;
    dib[40 + 4 * i + 2] = 60;
    dib[40 + 4 * i + 3] = 0xEE;  // reserved, ignored
  }
  const uint8_t rows[] = {1, 2, 0, 0, 3, 4, 0, 0};
  std::memcpy(dib.data() + 40 + 64, rows, sizeof rows);
  TLinearBitmap bmp;
  bmp.LoadFromDIB(dib.data(), dib.size());
  ExpectInvariants(bmp);
  EXPECT_EQ(bmp.PixelFormat, pf8bit);
  EXPECT_EQ(std::vector<uint8_t>(bmp.Map.get(), bmp.Map.get() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ((*bmp.Palette)[15], (TPaletteEntry{15, 50, 60}));
  // Entries the table does not supply become black, so a pixel with an index above 15 still finds
  // a defined colour.
  for (int i = 16; i < 256; ++i) ASSERT_EQ((*bmp.Palette)[i], (TPaletteEntry{0, 0, 0}));
}

TEST(LinearBitmapDIB, DamagedBlocksAreRefusedAndKeepTheImage) {
  TLinearBitmap source(3, 2, pf8bit);
  FillPattern(source);
  *source.Palette = GrayPal;
  const auto good = source.GetDIB();
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;  // start of the expected message
  };
  // The intact block has 1064 + 2 * 4 = 1072 bytes. Huge dimensions count as too little data, so
  // the size needed is compared with the length before memory is requested. A height of 0x80000000
  // is a case of its own because its positive counterpart does not fit in 32 bits.
  const Case cases[] = {
      {"empty", [](auto& d) { d.clear(); }, "Bitmap data too short"},
      {"cut header", [](auto& d) { d.resize(20); }, "Bitmap data too short"},
      {"cut pixels", [](auto& d) { d.pop_back(); }, "Bitmap data too short"},
      {"header size 7", [](auto& d) { Put32(d, 0, 7); }, "Bitmap header size 7"},
      {"header size huge", [](auto& d) { Put32(d, 0, 0xFFFFFFF0u); }, "Bitmap data too short"},
      {"colours 300", [](auto& d) { Put32(d, 32, 300); }, "Bitmap colour count 300"},
      {"height huge", [](auto& d) { Put32(d, 8, 0x7FFFFFFF); }, "Bitmap data too short"},
      {"height most negative", [](auto& d) { Put32(d, 8, 0x80000000u); }, "Bitmap data too short"},
      {"width huge", [](auto& d) { Put32(d, 4, 0x7FFFFFFF); }, "Bitmap data too short"},
      {"width 0", [](auto& d) { Put32(d, 4, 0); }, "Invalid bitmap size"},
      {"width negative", [](auto& d) { Put32(d, 4, static_cast<uint32_t>(-5)); }, "Invalid bitmap size"},
      {"height 0", [](auto& d) { Put32(d, 8, 0); }, "Invalid bitmap size"},
      {"bit count 7", [](auto& d) { d[14] = 7; }, "Unsupported pixel format"},
      {"bit count 4 without decoder", [](auto& d) { d[14] = 4; }, "Unsupported pixel format"},
      {"compressed 8 bits without decoder", [](auto& d) { Put32(d, 16, 1); }, "Unsupported pixel format"},
  };
  for (const auto& c : cases) {
    auto dib = good;
    c.damage(dib);
    TLinearBitmap bmp(1, 1, pf24bit);
    // A known small picture: blue, green, red are 3, 2, 1, so the check of Map[2] after the
    // refusal expects 1.
    bmp.Clear(Rgb(1, 2, 3));
    try {
      bmp.LoadFromDIB(dib.data(), dib.size());
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const ELinearBitmap& e) {
      // Finding the text at position 0 means the message starts with it; details such as the sizes
      // may follow.
      EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << c.what << ": " << e.Message();
    }
    EXPECT_EQ(bmp.Width, 1) << c.what;
    EXPECT_EQ(bmp.PixelFormat, pf24bit) << c.what;
    EXPECT_EQ(bmp.Map[2], 1) << c.what;
  }
  TLinearBitmap bmp;
  // A null pointer is refused even though the length claims 100 bytes, so the pointer is tested
  // before the header is read.
  EXPECT_THROW(bmp.LoadFromDIB(nullptr, 100), ELinearBitmap);
}

}  // namespace
}  // namespace tweenix
