/*
 * Checks the dither engines against a black and white palette. RunRows feeds equal grey rows to an
 * engine, which asks RecordingLookup for the nearest colour of each pixel; the recorded queries
 * expose carried errors that the output indices alone would hide. An engine keeps its errors and
 * scan direction between rows, so NextLine has to follow each row.
 */
#include "formats/gif/gif_dither.h"

#include <gtest/gtest.h>

namespace tweenix {
namespace {

// Records the channel values the engine asks for.
class RecordingLookup : public TColorLookup {
 public:
  explicit RecordingLookup(std::vector<TGIFColor> palette) : inner_(palette) {}
  // The input and both palette colours are grey, so the three channel errors must stay equal and
  // one recorded value stands for all.
  int Lookup(int Red, int Green, int Blue, TGIFColor& Chosen) override {
    EXPECT_EQ(Red, Green);
    EXPECT_EQ(Green, Blue);
    queried.push_back(Red);
    return inner_.Lookup(Red, Green, Blue, Chosen);
  }
  std::vector<int> queried;

 private:
  TFastColorLookup inner_;
};

const std::vector<TGIFColor> kBlackWhite = {{0, 0, 0}, {255, 255, 255}};

std::vector<uint8_t> GreyRow(int width, uint8_t level) { return std::vector<uint8_t>(3 * width, level); }

template <typename Engine>
std::vector<std::vector<uint8_t>> RunRows(Engine& engine, int width, int rows, uint8_t level) {
  std::vector<std::vector<uint8_t>> out;
  const auto row = GreyRow(width, level);
  for (int y = 0; y < rows; ++y) {
    // 0xEE is no palette index, so a pixel the engine skips shows up in the comparison.
    out.emplace_back(width, 0xEE);
    engine.DitherRow(row.data(), out.back().data());
    engine.NextLine();
  }
  return out;
}

TEST(FloydSteinbergDitherer, CarriesErrorsInSixteenthsRoundedTowardZeroAndScansSerpentine) {
  RecordingLookup lookup(kBlackWhite);
  // The second value is 100 + (7 * 100 + 8) / 16 = 144: black was chosen for 100, which leaves an
  // error of 100.
  TFloydSteinbergDitherer engine(3, lookup);
  const auto rows = RunRows(engine, 3, 2, 100);
  // Row 0 left to right, row 1 right to left (x = 2, 1, 0). The third value of row 0 is
  // 100 + (-777 + 8) / 16 = 100 - 48 (floor division would give 51).
  EXPECT_EQ(lookup.queried, (std::vector<int>{100, 144, 52, 109, 129, 56}));
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(rows[1], (std::vector<uint8_t>{0, 1, 0}));
}

TEST(BurkesDitherer, CarriesErrorsInThirtySecondsRoundedTowardZeroAndScansSerpentine) {
  RecordingLookup lookup(kBlackWhite);
  // The third value is 100 + (4 * 100 + 8 * 125 + 16) / 32 = 144, drawing on the errors of both
  // pixels to its left.
  TBurkesDitherer engine(3, lookup);
  const auto rows = RunRows(engine, 3, 2, 100);
  // Row 1 starts at x = 2 with 100 + (-188 + 16) / 32 = 95 (floor would give 94).
  EXPECT_EQ(lookup.queried, (std::vector<int>{100, 125, 144, 95, 154, 120}));
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(rows[1], (std::vector<uint8_t>{0, 1, 0}));
}

TEST(DitherEngines, ClampChannelValuesAndKeepAverageGreyOverARow) {
  for (int kind = 0; kind < 2; ++kind) {
    RecordingLookup lookup(kBlackWhite);
    std::unique_ptr<TDitherEngine> engine;
    if (kind == 0)
      engine = std::make_unique<TFloydSteinbergDitherer>(64, lookup);
    else
      engine = std::make_unique<TBurkesDitherer>(64, lookup);
    const auto rows = RunRows(*engine, 64, 16, 64);  // a quarter grey
    int white = 0;
    for (const auto& r : rows)
      for (uint8_t v : r) white += v;
    // Level 64 should turn about 256 of the 1024 pixels white. White is index 1, so the sum of the
    // indices counts them.
    EXPECT_NEAR(white, 64 * 16 / 4, 16) << kind;
    for (int v : lookup.queried) {
      ASSERT_GE(v, 0);
      ASSERT_LE(v, 255);
    }
  }
}

TEST(DitherEngine, PlainLookupMapsEachPixelAndTurnsDirection) {
  RecordingLookup lookup(kBlackWhite);
  TDitherEngine engine(4, lookup);
  EXPECT_TRUE(engine.LeftToRight());
  // 127 is 381 from black and 384 from white, and 128 the reverse. No error passes between pixels
  // here.
  const std::vector<uint8_t> row = {10, 10, 10, 200, 200, 200, 127, 127, 127, 128, 128, 128};
  std::vector<uint8_t> out(4);
  engine.DitherRow(row.data(), out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 0, 1}));
  engine.NextLine();
  EXPECT_FALSE(engine.LeftToRight());
}

}  // namespace
}  // namespace tweenix
