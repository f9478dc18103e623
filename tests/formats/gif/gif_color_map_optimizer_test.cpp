/*
 * Checks that OptimizeColorMaps replaces the local colour tables with one global table and
 * rewrites pixel and transparent indices to match. The tests build one-row frames with AddFrame,
 * run the optimizer once on the whole image, then read back the table, the pixels and the
 * extensions. Expected table orders come from pixel counts summed over the frames of an image.
 */
#include "formats/gif/gif_color_map_optimizer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tweenix {
namespace {

const TGIFColor kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// Builds a one-row frame whose width is the pixel count. The image owns the frame through a
// unique_ptr, so the returned reference stays valid when later frames make Images grow.
TGIFSubImage& AddFrame(TGIFImage& gif, std::vector<TGIFColor> map, std::vector<uint8_t> pixels) {
  auto f = std::make_unique<TGIFSubImage>(&gif);
  // Read before pixels is moved into Data, which would leave it empty.
  f->Width = static_cast<int>(pixels.size());
  f->Height = 1;
  f->ColorMap.Entries = std::move(map);
  f->Data = std::move(pixels);
  gif.Images.push_back(std::move(f));
  return *gif.Images.back();
}

// The frame owns the extension. The returned reference lets a test read the flag and the index
// after optimizing, which works only while the optimizer edits the extension in place.
TGIFGraphicControlExtension& AddTransparency(TGIFImage& gif, TGIFSubImage& f, uint8_t index) {
  auto gce = std::make_unique<TGIFGraphicControlExtension>(&gif);
  gce->SetTransparent(true);
  gce->TransparentColorIndex = index;
  f.Extensions.push_back(std::move(gce));
  return static_cast<TGIFGraphicControlExtension&>(*f.Extensions.back());
}

TEST(OptimizeColorMaps, MergesEqualColoursAndOrdersByUse) {
  TGIFImage gif;
  AddFrame(gif, {kRed, kGreen, kBlue}, {0, 0, 0, 0, 0, 1, 1, 1});
  AddFrame(gif, {kGreen, kWhite}, {0, 0, 0, 0, 1});
  gif.OptimizeColorMaps();
  // green 7, red 5, white 1; unused blue dropped.
  EXPECT_EQ(gif.Header.ColorMap.Entries, (std::vector<TGIFColor>{kGreen, kRed, kWhite}));
  EXPECT_TRUE(gif.Header.ColorMap.Sorted);
  for (const auto& f : gif.Images) EXPECT_TRUE(f->ColorMap.Empty());
  // Old index 0 (red) is now 1 and old index 1 (green) is now 0.
  EXPECT_EQ(gif.Images[0]->Data, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(gif.Images[1]->Data, (std::vector<uint8_t>{0, 0, 0, 0, 2}));
}

TEST(OptimizeColorMaps, FramesWithoutALocalMapCountInTheGlobalOne) {
  TGIFImage gif;
  gif.Header.ColorMap.Entries = {kBlue, kWhite};
  // With no local map these indices point into the global table: white twice, blue once. The next
  // frame adds two blues, so blue leads 3 to 2.
  AddFrame(gif, {}, {1, 1, 0});
  AddFrame(gif, {kBlue}, {0, 0});
  gif.OptimizeColorMaps();
  EXPECT_EQ(gif.Header.ColorMap.Entries, (std::vector<TGIFColor>{kBlue, kWhite}));
  EXPECT_EQ(gif.Images[0]->Data, (std::vector<uint8_t>{1, 1, 0}));
  EXPECT_EQ(gif.Images[1]->Data, (std::vector<uint8_t>{0, 0}));
}

TEST(OptimizeColorMaps, KeepsThe256MostUsedAndMapsTheRestToTheNearest) {
  TGIFImage gif;
  // 200 colours used twice, 200 other colours used once: 56 of the latter fit.
  std::vector<TGIFColor> often, rare;
  std::vector<uint8_t> twice, once;
  for (int i = 0; i < 200; ++i) {
    // Green is 10 here and 200 in the rare set, so no colour occurs in both and the counts stay 2
    // and 1.
    often.push_back(TGIFColor{static_cast<uint8_t>(i), 10, 10});
    rare.push_back(TGIFColor{static_cast<uint8_t>(i), 200, static_cast<uint8_t>(i)});
    twice.insert(twice.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    once.push_back(static_cast<uint8_t>(i));
  }
  AddFrame(gif, often, twice);
  AddFrame(gif, rare, once);
  gif.OptimizeColorMaps();
  const auto& map = gif.Header.ColorMap.Entries;
  ASSERT_EQ(map.size(), 256u);
  // Colour i sits at pixels 2 * i and 2 * i + 1, and all 200 must survive exactly.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(map[gif.Images[0]->Data[2 * i]], often[i]);
  int exact = 0;
  for (int i = 0; i < 200; ++i) {
    const TGIFColor got = map[gif.Images[1]->Data[i]];
    if (got == rare[i]) {
      ++exact;
      continue;
    }
    // The nearest kept colour by the sum of differences.
    int best = 1 << 30;
    for (const TGIFColor& c : map)
      best = std::min(best, std::abs(c.Red - rare[i].Red) + std::abs(c.Green - rare[i].Green) +
                                std::abs(c.Blue - rare[i].Blue));
    // Distances are compared rather than indices, because two kept colours can be equally near.
    EXPECT_EQ(std::abs(got.Red - rare[i].Red) + std::abs(got.Green - rare[i].Green) +
                  std::abs(got.Blue - rare[i].Blue),
              best);
  }
  // Only the number of survivors is fixed, 256 - 200; which rare colours win the tie is left open.
  EXPECT_EQ(exact, 56);
}

TEST(OptimizeColorMaps, TransparencyGetsOneBlackEntryAtTheEnd) {
  TGIFImage gif;
  TGIFSubImage& a = AddFrame(gif, {kRed, kGreen, kBlue}, {0, 2, 2, 1});
  auto& ga = AddTransparency(gif, a, 2);
  TGIFSubImage& b = AddFrame(gif, {kWhite, kRed}, {0, 1, 1});
  auto& gb = AddTransparency(gif, b, 0);  // used: white pixels are transparent
  TGIFSubImage& c = AddFrame(gif, {kGreen, kBlue}, {0, 0});
  auto& gc = AddTransparency(gif, c, 1);  // never used: loses the flag
  gif.OptimizeColorMaps();
  // red 3, green 3 (1 + 2); blue and white only as transparency.
  const auto& map = gif.Header.ColorMap.Entries;
  // Red, green and the shared transparent entry. Red and green tie at 3, so the checks below look
  // colours up through map instead of fixing their order.
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[2], TGIFColor{});
  EXPECT_TRUE(ga.Transparent());
  EXPECT_EQ(ga.TransparentColorIndex, 2);
  EXPECT_EQ(gb.TransparentColorIndex, 2);
  EXPECT_FALSE(gc.Transparent());
  EXPECT_EQ(map[a.Data[0]], kRed);
  EXPECT_EQ(a.Data[1], 2);
  EXPECT_EQ(a.Data[2], 2);
  EXPECT_EQ(map[a.Data[3]], kGreen);
  // White, the transparent index 0 of b, becomes 2, and the red pixels share the index that red
  // has in a.
  EXPECT_EQ(b.Data, (std::vector<uint8_t>{2, a.Data[0], a.Data[0]}));
  EXPECT_EQ(map[c.Data[0]], kGreen);
  EXPECT_TRUE(gif.IsTransparent());
}

TEST(OptimizeColorMaps, IndicesBeyondTheirMapBecomeZeroWithAWarning) {
  TGIFImage gif;
  std::vector<std::string> warnings;
  gif.OnWarning = [&](const std::string& w) { warnings.push_back(w); };
  // Index 7 lies past the two entries and is read as 0, blue. Red then counts 2 and blue 1, which
  // swaps the table order.
  AddFrame(gif, {kBlue, kRed}, {1, 7, 1});
  gif.OptimizeColorMaps();
  EXPECT_EQ(warnings, std::vector<std::string>{"Color not in color table"});
  const auto& map = gif.Header.ColorMap.Entries;
  EXPECT_EQ(map, (std::vector<TGIFColor>{kRed, kBlue}));
  EXPECT_EQ(gif.Images[0]->Data, (std::vector<uint8_t>{0, 1, 0}));
}

}  // namespace
}  // namespace tweenix
