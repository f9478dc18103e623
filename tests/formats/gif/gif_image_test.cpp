/*
 * Drives TGIFImage through its public interface: bitmaps go in through Assign or Add, or frames
 * are built by hand, and AssignTo brings a picture back out. The remaining tests cover colour
 * reduction, setting limits and the program-wide defaults. Those defaults are shared by the whole
 * process, so the test that changes them puts them back before it ends.
 */
#include "formats/gif/gif_image.h"

#include <gtest/gtest.h>

#include <thread>

namespace tweenix {
namespace {

// The pixel values wrap at 256: pixel 37 holds 37 * 7 = 259, stored as 3. Every palette entry is
// distinct, so a shifted index would show up as a different colour.
TLinearBitmap Indexed(int w, int h) {
  TLinearBitmap bmp(w, h, pf8bit);
  for (int i = 0; i < 256; ++i) (*bmp.Palette)[i] = {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i)};
  for (int i = 0; i < w * h; ++i) bmp.Map[i] = static_cast<uint8_t>(i * 7);
  return bmp;
}

TEST(GIFImage, AssignMakesOneFrameAndAssignToGivesItBack) {
  TGIFImage gif;
  const TLinearBitmap bmp = Indexed(13, 6);
  gif.Assign(bmp);
  gif.Assign(bmp);  // clears first
  ASSERT_EQ(gif.Images.size(), 1u);
  EXPECT_EQ(gif.Header.Width, 13);
  EXPECT_EQ(gif.Header.Height, 6);
  EXPECT_EQ(gif.Images[0]->ColorMap.Count(), 256);
  TLinearBitmap back;
  gif.AssignTo(back);
  ASSERT_EQ(back.PixelFormat, pf8bit);
  ASSERT_EQ(back.Width, 13);
  EXPECT_TRUE(std::equal(back.Map.get(), back.Map.get() + back.Size, bmp.Map.get()));
  EXPECT_EQ(*back.Palette, *bmp.Palette);
}

// The screen takes the larger size on each axis separately, so 5 x 9 and 8 x 2 give 8 x 9, which
// neither frame has.
TEST(GIFImage, AddGrowsTheScreenAndReturnsTheIndex) {
  TGIFImage gif;
  EXPECT_EQ(gif.Add(Indexed(5, 9)), 0);
  EXPECT_EQ(gif.Add(Indexed(8, 2)), 1);
  EXPECT_EQ(gif.Header.Width, 8);
  EXPECT_EQ(gif.Header.Height, 9);
}

TEST(GIFImage, AFrameSmallerThanTheScreenIsDrawnOnWhite) {
  TGIFImage gif;
  gif.Header.Width = 4;
  gif.Header.Height = 3;
  gif.Header.ColorMap.Entries = {{0, 0, 0}, {250, 250, 250}, {255, 0, 0}};
  auto f = std::make_unique<TGIFSubImage>(&gif);
  f->Left = 1;
  f->Top = 1;
  f->Width = 2;
  f->Height = 1;
  f->ColorMap.Entries = {{255, 0, 0}, {0, 0, 0}};  // drawn in the screen's palette
  f->Data = {0, 1};
  gif.Images.push_back(std::move(f));
  TLinearBitmap bmp;
  gif.AssignTo(bmp);
  ASSERT_EQ(bmp.Width, 4);
  ASSERT_EQ(bmp.Height, 3);
  // Index 1 is the near-white entry that fills the uncovered screen. In row 1 the frame's red and
  // black become screen indices 2 and 0, because the local indices 0 and 1 are matched by colour.
  const std::vector<uint8_t> expected = {1, 1, 1, 1, 1, 2, 0, 1, 1, 1, 1, 1};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bmp.Map.get()));
  EXPECT_EQ((*bmp.Palette)[2], (TPaletteEntry{0, 0, 255}));
}

TEST(GIFImage, NoFrameMeansNoPicture) {
  TGIFImage gif;
  TLinearBitmap bmp;
  EXPECT_THROW(gif.AssignTo(bmp), GIFException);
}

TEST(GIFImage, TrueColourFramesAreReducedWithTheImageSettings) {
  TGIFImage gif;
  // The reduction settings must be in place before Add, which converts the pixels. With 4 bits the
  // map has 2^4 = 16 entries.
  gif.SetColorReduction(rmQuantize);
  gif.SetReductionBits(4);
  TLinearBitmap bmp(30, 30, pf24bit);
  for (int i = 0; i < 900; ++i) {
    bmp.Map[3 * i] = static_cast<uint8_t>(i);
    bmp.Map[3 * i + 1] = static_cast<uint8_t>(i / 4);
    bmp.Map[3 * i + 2] = static_cast<uint8_t>(i * 3);
  }
  gif.Add(bmp);
  EXPECT_EQ(gif.Images[0]->ColorMap.Count(), 16);
  for (uint8_t p : gif.Images[0]->Data) ASSERT_LT(p, 16);
}

TEST(GIFImage, SettingsCheckTheirRanges) {
  TGIFImage gif;
  std::vector<std::string> warnings;
  gif.OnWarning = [&](const std::string& w) { warnings.push_back(w); };
  gif.SetReductionBits(3);
  gif.SetReductionBits(8);
  EXPECT_TRUE(warnings.empty());
  // 2 bits draws a warning but is stored all the same, whereas animation speeds are clamped to
  // 0..1000.
  gif.SetReductionBits(2);
  EXPECT_EQ(warnings, std::vector<std::string>{"Invalid Bits Per Pixel value"});
  EXPECT_EQ(gif.ReductionBits(), 2);
  gif.SetAnimationSpeed(5000);
  EXPECT_EQ(gif.AnimationSpeed(), 1000);
  gif.SetAnimationSpeed(-3);
  EXPECT_EQ(gif.AnimationSpeed(), 0);
}

TEST(GIFImage, NewImagesStartFromTheProgramWideDefaults) {
  const TGIFDefaults saved = GIFDefaults();
  TGIFDefaults d = saved;
  d.DitherMode = dmNearest;
  d.ReductionBits = 5;
  SetGIFDefaults(d);
  TGIFImage gif;
  EXPECT_EQ(gif.DitherMode(), dmNearest);
  EXPECT_EQ(gif.ReductionBits(), 5);
  // Readers on other threads see whole values while the defaults change.
  std::thread reader([] {
    for (int i = 0; i < 1000; ++i) {
      const TGIFDefaults seen = GIFDefaults();
      ASSERT_TRUE(seen.ReductionBits == 5 || seen.ReductionBits == 8);
    }
  });
  for (int i = 0; i < 1000; ++i) {
    d.ReductionBits = i % 2 ? 5 : 8;
    SetGIFDefaults(d);
  }
  // The join has to come before the restore, since the reader accepts only 5 or 8 and the saved
  // value may be neither.
  reader.join();
  SetGIFDefaults(saved);
}

}  // namespace
}  // namespace tweenix
