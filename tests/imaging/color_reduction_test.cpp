/*
 * Checks colour counting, error-diffusing quantisation, reduction to a colour limit and conversion
 * to a palette. The reduction tests use a smooth gradient with far more colours than the limit,
 * then count the colours of the result again. The palette tests use tiny pictures whose indices
 * can be worked out by hand. Rgb values are written Red first, while picture bytes and palette
 * entries are stored Blue first, so the same colour appears in both orders.
 */
#include "imaging/color_reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "picture_fixtures.h"

namespace tweenix {
namespace {

using fixtures::Picture24;
using fixtures::Rgb;

// A smooth picture with many colours: every pixel differs from its neighbours.
TLinearBitmap Gradient(int width, int height) {
  // Both sides must be at least 2, as the steps divide by width - 1 and height - 1. Red grows
  // along x, Green along y and Blue along the diagonal, so each channel runs from 0 to 255.
  std::vector<Rgb> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels.push_back(
          {x * 255 / (width - 1), y * 255 / (height - 1), (x + y) * 255 / (width + height - 2)});
  return Picture24(width, height, pixels);
}

std::set<int> ValuesOfPlane(const TLinearBitmap& picture, int plane) {
  std::set<int> values;
  // Steps of 3 bytes fit 24-bit pictures; the plane is the offset in the pixel, 0 for Blue, 1 for
  // Green and 2 for Red.
  for (int32_t i = plane; i < picture.Size; i += 3) values.insert(picture.Map[i]);
  return values;
}

TEST(ColorReductionTest, CountColorsTellsEveryBitApart) {
  // 257 colours that differ in single bits of each channel, and the same with one repeat.
  std::vector<Rgb> colours;
  // Colour 256 is {0, 1, 0}, as 256 * 37 is a multiple of 256. It differs from colour 0 in a
  // single Green bit, so a count that dropped that bit would give 256.
  for (int i = 0; i < 257; ++i) colours.push_back({i % 256, i / 256, (i * 37) % 256});
  EXPECT_EQ(CountColors(Picture24(257, 1, colours)), 257);
  colours[256] = colours[3];
  EXPECT_EQ(CountColors(Picture24(257, 1, colours)), 256);
  EXPECT_EQ(CountColors(Picture24(3, 1, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}})), 3);
  EXPECT_EQ(CountColors(Picture24(2, 1, {{255, 255, 255}, {255, 255, 255}})), 1);
}

// In an 8-bit picture the indices are counted and not the palette colours behind them.
TEST(ColorReductionTest, CountColorsOfOtherFormatsCountsByteValues) {
  TLinearBitmap grey(4, 1, pf8bit);
  const uint8_t indices[] = {5, 9, 5, 200};
  std::copy(std::begin(indices), std::end(indices), grey.Map.get());
  EXPECT_EQ(CountColors(grey), 3);
  EXPECT_EQ(CountColors(TLinearBitmap()), 0);
}

TEST(ColorReductionTest, TwoLevelsOfAConstant64DiffuseToEveryFourthSample) {
  TLinearBitmap grey(400, 1, pf8bit);
  grey.FillBytes(64);
  // The only levels are 0 and 255, and the rounding error is passed on to later samples. To keep
  // the mean at 64 about 400 * 64 / 255 = 100.4 samples must be white.
  QuantizePlane(grey, 2, 3);
  int whites = 0;
  int run = 0;  // longest run of black
  int current = 0;
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(grey.Map[i] == 0 || grey.Map[i] == 255) << int(grey.Map[i]);
    if (grey.Map[i] == 255) {
      ++whites;
      current = 0;
    } else {
      run = std::max(run, ++current);
    }
  }
  EXPECT_GE(whites, 99);
  EXPECT_LE(whites, 101);
  // One white in four leaves at most three blacks between two whites when the error is spread
  // evenly.
  EXPECT_LE(run, 3);  // spread out, not clumped
}

TEST(ColorReductionTest, QuantizingOnePlaneLeavesTheOthers) {
  TLinearBitmap picture = Gradient(32, 8);
  const TLinearBitmap original = picture;
  QuantizePlane(picture, 4, 1);
  EXPECT_EQ(ValuesOfPlane(picture, 0), ValuesOfPlane(original, 0));
  EXPECT_EQ(ValuesOfPlane(picture, 2), ValuesOfPlane(original, 2));
  // The sets above would not notice values that moved to another pixel, so the untouched planes
  // are compared pixel by pixel as well.
  for (int32_t i = 0; i < picture.Size; i += 3) {
    EXPECT_EQ(picture.Map[i], original.Map[i]);
    EXPECT_EQ(picture.Map[i + 2], original.Map[i + 2]);
  }
  // Four levels lie 255 / 3 = 85 apart.
  EXPECT_EQ(ValuesOfPlane(picture, 1), (std::set<int>{0, 85, 170, 255}));
}

// N is the sum of the levels of the three channels and not a number of colours: 2 + 3 + 3 = 8
// allows up to 2 * 3 * 3 = 18 colours.
TEST(ColorReductionTest, QuantizeRGBSplitsTheLevels) {
  // N = 8: 2 levels for Blue, 3 for Green and 3 for Red.
  TLinearBitmap picture = Gradient(64, 64);
  QuantizeRGB(picture, 8);
  EXPECT_EQ(ValuesOfPlane(picture, 0), (std::set<int>{0, 255}));
  EXPECT_EQ(ValuesOfPlane(picture, 1), (std::set<int>{0, 128, 255}));
  EXPECT_EQ(ValuesOfPlane(picture, 2), (std::set<int>{0, 128, 255}));
  // N = 7: the one extra level goes to Green.
  picture = Gradient(64, 64);
  QuantizeRGB(picture, 7);
  EXPECT_EQ(ValuesOfPlane(picture, 0), (std::set<int>{0, 255}));
  EXPECT_EQ(ValuesOfPlane(picture, 1), (std::set<int>{0, 128, 255}));
  EXPECT_EQ(ValuesOfPlane(picture, 2), (std::set<int>{0, 255}));
}

TEST(ColorReductionTest, ReduceColorsMeetsTheLimit) {
  for (int limit : {16, 64, 200}) {
    TLinearBitmap picture = Gradient(64, 64);
    // The limit has to be below the starting count, or the reduction would have nothing to prove.
    ASSERT_GT(CountColors(picture), limit);
    const int result = ReduceColors(picture, limit, nullptr);
    EXPECT_LE(result, limit);
    // The lower bound catches a result that meets the limit by throwing away nearly everything:
    // for 64 colours at least 22 must remain.
    EXPECT_GT(result, limit / 3) << "far too few colours for " << limit;
    EXPECT_EQ(result, CountColors(picture));
    EXPECT_EQ(picture.PixelFormat, pf24bit);
  }
}

TEST(ColorReductionTest, ReduceColorsIntoADestLeavesThePicture) {
  TLinearBitmap picture = Gradient(32, 32);
  const TLinearBitmap original = picture;
  TLinearBitmap dest;
  const int result = ReduceColors(picture, 20, &dest);
  EXPECT_EQ(result, CountColors(dest));
  EXPECT_LE(result, 20);
  // With a destination the result goes there, and the source must keep every byte.
  EXPECT_TRUE(std::equal(picture.Map.get(), picture.Map.get() + picture.Size, original.Map.get()));
}

TEST(ColorReductionTest, FewColoursEndWithTheFinestQuantisation) {
  // Every pass stays below the limit, so the search ends at N = 767: Green and Red keep
  // 256 levels (unchanged) and Blue has 255, which turns 128 into a mix of 128 and 129.
  std::vector<Rgb> pixels(64, Rgb{200, 100, 128});
  for (size_t i = 0; i < pixels.size(); i += 2) pixels[i] = {10, 20, 128};
  TLinearBitmap picture = Picture24(8, 8, pixels);
  const int result = ReduceColors(picture, 512, nullptr);
  EXPECT_EQ(result, CountColors(picture));
  // 255 levels lie 255 / 254 apart: level 127 is 127.5, stored as 128, and level 128 is 128.5,
  // stored as 129. The diffused error makes the samples alternate between the two.
  EXPECT_EQ(ValuesOfPlane(picture, 0), (std::set<int>{128, 129}));
  for (size_t i = 0; i < pixels.size(); ++i) {
    EXPECT_EQ(picture.Map[i * 3 + 1], pixels[i].g);
    EXPECT_EQ(picture.Map[i * 3 + 2], pixels[i].r);
  }
}

TEST(ColorReductionTest, GreyPictureWithEnoughColoursStaysUnchanged) {
  TLinearBitmap grey(256, 1, pf8bit);
  *grey.Palette = GrayPal;
  for (int i = 0; i < 256; ++i) grey.Map[i] = static_cast<uint8_t>(i);
  // The limit equals the 256 byte values in use, and with 256 levels each value is its own level,
  // so there is no error to diffuse.
  EXPECT_EQ(ReduceColors(grey, 256, nullptr), 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(grey.Map[i], i);
  EXPECT_EQ(ReduceColors(grey, 2, nullptr), 2);
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(grey.Map[i] == 0 || grey.Map[i] == 255);
}

TEST(ColorReductionTest, FrequencyPaletteMostFrequentFirst) {
  // Green x5, blue x3, red x1, in mixed order.
  const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
  const TLinearBitmap picture =
      Picture24(9, 1, {blue, green, red, green, blue, green, green, blue, green});
  TPalette palette;
  // The 9s make sure that the unused entries are really cleared and not just left as they were.
  palette.fill({9, 9, 9});
  FrequencyPalette(picture, palette, 512);
  EXPECT_EQ(palette[0], (TPaletteEntry{0, 255, 0}));
  EXPECT_EQ(palette[1], (TPaletteEntry{255, 0, 0}));  // blue, stored Blue first
  EXPECT_EQ(palette[2], (TPaletteEntry{0, 0, 255}));
  for (int i = 3; i < 256; ++i) EXPECT_EQ(palette[i], (TPaletteEntry{0, 0, 0})) << i;
}

TEST(ColorReductionTest, FrequencyPaletteStopsCountingAtTheLimit) {
  // With a limit of 2 only the first two colours enter the list; the frequent third does not.
  const Rgb a{1, 1, 1}, b{2, 2, 2}, c{3, 3, 3};
  const TLinearBitmap picture = Picture24(6, 1, {a, b, c, c, c, c});
  TPalette palette;
  FrequencyPalette(picture, palette, 2);
  // Both colours occur once, so their counts do not settle which comes first; a set compares them
  // without regard to order.
  const std::set<TPaletteEntry> firstTwo = {palette[0], palette[1]};
  EXPECT_EQ(firstTwo, (std::set<TPaletteEntry>{{1, 1, 1}, {2, 2, 2}}));
  EXPECT_EQ(palette[2], (TPaletteEntry{0, 0, 0}));
}

TEST(ColorReductionTest, ConvertToPaletteOfAnEightBitPictureWithItsOwnPalette) {
  TLinearBitmap picture(3, 1, pf8bit);
  // Entries 0 and 3 to 255 are all black. Index 0 must stay 0, which holds when equal colours
  // resolve to the first entry.
  TPalette own{};
  own[1] = {10, 20, 30};
  own[2] = {200, 100, 50};
  *picture.Palette = own;
  picture.Map[0] = 1;
  picture.Map[1] = 2;
  picture.Map[2] = 0;
  ConvertToPalette(picture, &own);
  EXPECT_EQ(*picture.Palette, own);
  EXPECT_EQ(std::vector<uint8_t>(picture.Map.get(), picture.Map.get() + 3),
            (std::vector<uint8_t>{1, 2, 0}));
  ConvertToPalette(picture, nullptr);  // no palette: nothing to do
  EXPECT_EQ(picture.Map[0], 1);

  // Another palette: the indices are renumbered to the nearest new colours.
  TPalette other{};
  // White fills the unused entries because it is far from the three colours in the picture. Old
  // index 1 is 1 away in each channel from entry 8, old index 2 is 10 away from entry 9, and black
  // goes to entry 7.
  for (auto& entry : other) entry = {255, 255, 255};
  other[7] = {0, 0, 0};
  other[8] = {11, 21, 29};
  other[9] = {190, 110, 60};
  ConvertToPalette(picture, &other);
  EXPECT_EQ(*picture.Palette, other);
  EXPECT_EQ(std::vector<uint8_t>(picture.Map.get(), picture.Map.get() + 3),
            (std::vector<uint8_t>{8, 9, 7}));
}

TEST(ColorReductionTest, ConvertToAGivenPaletteTakesTheNearestAndTheFirstOnTies) {
  TPalette palette{};
  for (auto& entry : palette) entry = {255, 255, 255};
  palette[3] = {0, 0, 100};  // dark red
  palette[4] = {0, 0, 120};  // a little lighter
  palette[5] = {0, 0, 120};  // duplicate: never chosen
  palette[6] = {100, 0, 0};  // dark blue
  // 104 is 4 from entry 3 and 16 from entry 4. 118 is 2 from entries 4 and 5 alike, and the first
  // of the two is taken. The last pixel is blue and belongs to entry 6.
  const TLinearBitmap source = Picture24(4, 1, {{104, 0, 0}, {118, 0, 0}, {110, 0, 0}, {0, 0, 90}});
  TLinearBitmap picture = source;
  ConvertToPalette(picture, &palette);
  ASSERT_EQ(picture.PixelFormat, pf8bit);
  EXPECT_EQ(*picture.Palette, palette);
  // 110 is 10 from both 100 and 120: the earlier entry wins.
  EXPECT_EQ(std::vector<uint8_t>(picture.Map.get(), picture.Map.get() + 4),
            (std::vector<uint8_t>{3, 4, 3, 6}));
}

TEST(ColorReductionTest, ConvertWithoutAPaletteUsesTheFirstColoursFound) {
  TLinearBitmap picture = Picture24(5, 1, {{9, 9, 9}, {1, 2, 3}, {9, 9, 9}, {4, 5, 6}, {1, 2, 3}});
  // Without a palette the colours are numbered in the order they turn up, so a repeated pixel gets
  // the index of its first appearance.
  ConvertToPalette(picture, nullptr);
  ASSERT_EQ(picture.PixelFormat, pf8bit);
  EXPECT_EQ((*picture.Palette)[0], (TPaletteEntry{9, 9, 9}));
  EXPECT_EQ((*picture.Palette)[1], (TPaletteEntry{3, 2, 1}));
  EXPECT_EQ((*picture.Palette)[2], (TPaletteEntry{6, 5, 4}));
  EXPECT_EQ((*picture.Palette)[3], (TPaletteEntry{0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(picture.Map.get(), picture.Map.get() + 5),
            (std::vector<uint8_t>{0, 1, 0, 2, 1}));
}

TEST(ColorReductionTest, ConvertWithoutAPaletteKeepsOnly256Colours) {
  // 300 colours: the first 256 are the palette, the rest go to their nearest entry.
  std::vector<Rgb> colours;
  // Colours 0 to 255 run through Red alone. Those from 256 on hold Red at 255 and add Green 1 to
  // 44, so none of them equals a palette entry.
  for (int i = 0; i < 300; ++i) colours.push_back({i < 256 ? i : 255, i < 256 ? 0 : i - 255, 0});
  TLinearBitmap picture = Picture24(300, 1, colours);
  ConvertToPalette(picture, nullptr);
  EXPECT_EQ(picture.Map[200], 200);
  EXPECT_EQ(picture.Map[299], 255);  // (255, 44, 0) is nearest to (255, 0, 0)
}

TEST(ColorReductionTest, ConvertToPaletteConvertsDeepFormatsAndRefusesAnEmptyPicture) {
  // The one sample has the bytes 0 and 200, and the conversion has to end in the grey level 200.
  TLinearBitmap deep(1, 1, pf16bit);
  deep.Map[0] = 0;
  deep.Map[1] = 200;
  ConvertToPalette(deep, nullptr);
  ASSERT_EQ(deep.PixelFormat, pf8bit);
  // Looking the colour up through the pixel's index leaves open which entry it was given.
  EXPECT_EQ((*deep.Palette)[deep.Map[0]], (TPaletteEntry{200, 200, 200}));

  TLinearBitmap empty;
  try {
    ConvertToPalette(empty, nullptr);
    ADD_FAILURE() << "an empty picture was converted";
  } catch (const ELinearBitmap& e) {
    // EXPECT_THROW would check just the type, so the exception is caught here to compare its text
    // too.
    EXPECT_STREQ(e.what(), "Unsupported pixel format");
  }
}

}  // namespace
}  // namespace tweenix
