#include "imaging/rotate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "test_pictures.h"

namespace tweenix {
namespace {

using test::Bytes;
using test::Grey;
using test::Noise;

constexpr double kDeg = M_PI / 180;

TEST(Rotate, QuarterTurnsMovePixels) {
  for (TPixelFormat format : {pf8bit, pf24bit}) {
    const TLinearBitmap source = Noise(3, 2, format);
    const int ps = source.PixelSize;
    TLinearBitmap left(source);
    RotateLeft90(left);
    TLinearBitmap right(source);
    RotateRight90(right);
    ASSERT_EQ(left.Width, 2);
    ASSERT_EQ(left.Height, 3);
    ASSERT_EQ(right.Width, 2);
    ASSERT_EQ(right.Height, 3);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(std::memcmp(left.PixelPtr(y, 2 - x), source.PixelPtr(x, y), ps), 0);
        EXPECT_EQ(std::memcmp(right.PixelPtr(1 - y, x), source.PixelPtr(x, y), ps), 0);
      }
    // Top-right ends top-left when turning left; top-left ends top-right turning right.
    EXPECT_EQ(std::memcmp(left.PixelPtr(0, 0), source.PixelPtr(2, 0), ps), 0);
    EXPECT_EQ(std::memcmp(right.PixelPtr(1, 0), source.PixelPtr(0, 0), ps), 0);
    if (format == pf8bit) {
      EXPECT_EQ(*left.Palette, *source.Palette);
    }
  }
}

TEST(Rotate, FourQuarterTurnsRestore) {
  for (TPixelFormat format : {pf8bit, pf24bit}) {
    const TLinearBitmap source = Noise(5, 3, format);
    TLinearBitmap left(source), right(source), free(source);
    for (int i = 0; i < 4; ++i) {
      RotateLeft90(left);
      RotateRight90(right);
      // The bytes can only come back after four rounds if pi/2 is treated as an exact turn;
      // resampling a noise picture would change them.
      Rotate(free, 0, M_PI / 2);
      // The sides are exchanged after an odd number of turns, which is when i is even: 5x3 becomes
      // 3x5, then 5x3 again.
      EXPECT_EQ(left.Width, i % 2 ? 5 : 3);
    }
    EXPECT_EQ(Bytes(left), Bytes(source));
    EXPECT_EQ(Bytes(right), Bytes(source));
    EXPECT_EQ(Bytes(free), Bytes(source));
  }
}

TEST(Rotate, FlipsAndHalfTurn) {
  TLinearBitmap picture = Grey(3, 2, {1, 2, 3, 4, 5, 6});
  FlipHorizontal(picture);
  EXPECT_EQ(Bytes(picture), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  FlipVertical(picture);
  EXPECT_EQ(Bytes(picture), (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
  Rotate180(picture);
  EXPECT_EQ(Bytes(picture), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

  for (auto size : {std::pair{1, 1}, std::pair{4, 5}, std::pair{5, 4}}) {
    const TLinearBitmap source = Noise(size.first, size.second, pf24bit);
    TLinearBitmap twice(source);
    FlipHorizontal(twice);
    FlipHorizontal(twice);
    EXPECT_EQ(Bytes(twice), Bytes(source));
    FlipVertical(twice);
    if (size.second > 1) {
      EXPECT_NE(Bytes(twice), Bytes(source));
    }
    FlipVertical(twice);
    EXPECT_EQ(Bytes(twice), Bytes(source));
  }
  TLinearBitmap rgb(2, 1, pf24bit);
  const uint8_t px[] = {1, 2, 3, 4, 5, 6};
  std::memcpy(rgb.Map.get(), px, 6);
  FlipHorizontal(rgb);
  EXPECT_EQ(Bytes(rgb), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
}

TEST(Rotate, AnglesNormaliseToExactTurns) {
  const TLinearBitmap source = Noise(4, 3, pf24bit);
  TLinearBitmap left(source), right(source), half(source);
  RotateLeft90(left);
  RotateRight90(right);
  Rotate180(half);
  struct Case {
    double degrees;
    const TLinearBitmap* expected;
  };
  const Case cases[] = {{360, &source}, {-360, &source}, {0, &source},  {720, &source},
                        {90, &left},    {450, &left},    {-270, &left}, {-90, &right},
                        {270, &right},  {180, &half},    {-180, &half}, {90.000001, &left}};
  for (const auto& c : cases) {
    TLinearBitmap picture(source);
    Rotate(picture, 0xFFFFFF, c.degrees * kDeg);
    EXPECT_EQ(picture.Width, c.expected->Width) << c.degrees;
    EXPECT_EQ(Bytes(picture), Bytes(*c.expected)) << c.degrees;
  }
}

TEST(Rotate, FreeAngleColourPicture) {
  TLinearBitmap picture(100, 100, pf24bit);
  picture.Clear(0x102030);               // Red 0x30, Green 0x20, Blue 0x10
  Rotate(picture, 0x0000FF, 45 * kDeg);  // red background
  // Corners at (+-49.5, +-49.5) turn to +-70.0036, doubled twice: 280 -> halved to 140.
  ASSERT_EQ(picture.Width, 140);
  ASSERT_EQ(picture.Height, 140);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{139, 0}, std::pair{0, 139}, std::pair{139, 139}}) {
    const uint8_t* p = picture.PixelPtr(x, y);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);
  }
  const uint8_t* centre = picture.PixelPtr(70, 70);
  EXPECT_EQ(centre[0], 0x10);
  EXPECT_EQ(centre[1], 0x20);
  EXPECT_EQ(centre[2], 0x30);
}

TEST(Rotate, FreeAnglePalettePictureCopiesIndexes) {
  TLinearBitmap picture(20, 10, pf8bit);
  for (int i = 0; i < 256; ++i) (*picture.Palette)[i] = {uint8_t(i), 0, uint8_t(255 - i)};
  for (int i = 0; i < picture.Size; ++i) picture.Map[i] = static_cast<uint8_t>(100 + i % 7);
  // Palette entry 0 is pure red too, yet 85 is expected: the background index is the grey level
  // 255 / 3, not the result of a palette search.
  const TColor background = 0x0000FF;  // pure red: grey level 85
  Rotate(picture, background, 30 * kDeg);
  // No doubling for palette pictures: the size is the rotated corner extent.
  const double c = std::cos(30 * kDeg), s = std::sin(30 * kDeg);
  // Half extents are (20 - 1) / 2 = 9.5 and (10 - 1) / 2 = 4.5. The width is 20.95, rounded to 21,
  // and the height 17.29, rounded to 17.
  EXPECT_EQ(picture.Width, static_cast<int>(std::nearbyint((9.5 * c + 4.5 * s) * 2)));
  EXPECT_EQ(picture.Height, static_cast<int>(std::nearbyint((9.5 * s + 4.5 * c) * 2)));
  std::set<int> seen(picture.Map.get(), picture.Map.get() + picture.Size);
  // Mixing background with picture would give values between 85 and 100, which this rejects.
  for (int v : seen) EXPECT_TRUE(v == 85 || (v >= 100 && v < 107)) << v;
  EXPECT_TRUE(seen.count(85));
  EXPECT_EQ(picture.Map[0], 85);
  EXPECT_EQ((*picture.Palette)[3], (TPaletteEntry{3, 0, 252}));
}

TEST(Rotate, SmallAngleShrinksByAboutAPixel) {
  TLinearBitmap picture = test::FlatGrey(10, 10, 77);
  // The angle is in radians and too large to count as zero. The extent is 9 * (cos + sin) = 9.009,
  // so ten pixels become nine.
  Rotate(picture, 0, 0.001);
  EXPECT_EQ(picture.Width, 9);
  EXPECT_EQ(picture.Height, 9);
  EXPECT_EQ(*picture.PixelPtr(4, 4), 77);
}

TEST(Rotate, DominantColor) {
  TLinearBitmap rb(2, 2, pf24bit);
  const uint8_t px[] = {0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0};  // red, blue, red, blue
  std::memcpy(rb.Map.get(), px, sizeof px);
  // Each channel is counted by itself. Red and blue both tie between 0 and 255, and the lower
  // value wins, giving black although no pixel is black.
  EXPECT_EQ(DominantColor(rb), 0u);

  TLinearBitmap colour(3, 1, pf24bit);
  // The most frequent value of each channel is combined, so the result is a colour that none of
  // the three pixels has.
  const uint8_t px2[] = {10, 20, 30, 10, 21, 31, 11, 21, 30};  // B 10, G 21, R 30
  std::memcpy(colour.Map.get(), px2, sizeof px2);
  EXPECT_EQ(DominantColor(colour), 30u | 21u << 8 | 10u << 16);

  TLinearBitmap grey = Grey(3, 1, {9, 200, 200});
  EXPECT_EQ(DominantColor(grey), 200u * 0x010101);

  // Index 4 is the most frequent; the answer is its palette colour, not the index.
  TLinearBitmap indexed = Grey(3, 1, {4, 4, 1});
  (*indexed.Palette)[4] = {1, 2, 3};  // (Blue, Green, Red)
  EXPECT_EQ(DominantColor(indexed), 3u | 2u << 8 | 1u << 16);

  TLinearBitmap deep(2, 2, pf16bit);
  EXPECT_THROW(DominantColor(deep), ELinearBitmap);
}

}  // namespace
}  // namespace tweenix
