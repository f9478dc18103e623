/*
 * Runs the apply command on small saved pictures and compares the file it writes with a picture
 * worked out here through the imaging functions. Each preset case pairs the command's words with
 * the map builder and plane that should give the same result, so a change in the command's
 * defaults or parsing shows up as differing pixels. Two further tests cover the luminance plane
 * and the messages for bad arguments.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cli_runner.h"
#include "imaging/color_map.h"
#include "imaging/color_space.h"
#include "imaging/histogram.h"

namespace tweenix {
namespace {

class ApplyColorMapper : public testing::CliTest {};

// A map for a picture: built from the unchanged picture (equalisation needs it).
using MapBuilder = std::function<void(const TLinearBitmap&, TColorMap&)>;

TEST_F(ApplyColorMapper, PresetsGiveTheMapsOfTheMapBuilders) {
  TCurvePoints unused;
  // The same five points as the curve case passes as text below; the two have to change together.
  const TCurvePoints curve = {{0, 0}, {60, 90}, {128, 128}, {190, 160}, {255, 255}};
  struct Case {
    std::vector<std::string> operation;
    int plane;
    MapBuilder build;
  } cases[] = {
      {{"levels", "20", "200"},
       kPlaneAll,
       [](auto&, TColorMap& m) { BlackWhitePointMap(m, 20, 200); }},
      {{"levels", "-127", "382"},
       kPlaneAll,
       [](auto&, TColorMap& m) { BlackWhitePointMap(m, -127, 382); }},
      {{"gamma", "2.2"}, kPlaneAll, [](auto&, TColorMap& m) { GammaMap(m, 2.2); }},
      {{"brightness", "10", "-30"},
       kPlaneAll,
       [&](auto&, TColorMap& m) { BrightnessContrastMap(m, 10, -30, unused); }},
      {{"threshold", "-100"}, kPlaneAll, [](auto&, TColorMap& m) { ThresholdMap(m, -100); }},
      {{"equalize", "8"},
       kPlaneAll,
       [](const TLinearBitmap& p, TColorMap& m) {
         THistogram h;
         ComputeHistogram(h, p, kPlaneAll);
         EqualizationMap(h, m, 8);
       }},
      {{"equalize", "--plane", "green"},
       kPlaneGreen,
       [](const TLinearBitmap& p, TColorMap& m) {
         THistogram h;
         ComputeHistogram(h, p, kPlaneGreen);
         // The command names no level count here, so it is expected to use 256.
         EqualizationMap(h, m, 256);
       }},
      {{"quantize", "4"}, kPlaneAll, [](auto&, TColorMap& m) { QuantizerMap(m, 4); }},
      {{"zeropoint", "200", "--plane", "red"},
       kPlaneRed,
       [](auto&, TColorMap& m) { ZeroPointMap(m, 200); }},
      {{"curve", "0,0", "60,90", "128,128", "190,160", "255,255"},
       kPlaneAll,
       [&](auto&, TColorMap& m) { CurveMap(m, curve, 4); }},
      {{"expression", "1-x"},
       kPlaneAll,
       [](auto&, TColorMap& m) {
         // Without a range option the expression sees levels scaled to 0..1, so 1-x turns 60 / 255
         // into 195 / 255.
         for (int v = 0; v < 256; ++v) m[v] = static_cast<uint8_t>(255 - v);
       }},
      {{"expression", "x/2", "--range", "255", "--plane", "blue"},
       kPlaneBlue,
       [](auto&, TColorMap& m) {
         // With range 255 the levels go in unscaled and halves round to even: 3 gives (3 + 1) / 2
         // = 2 for 1.5, and 5 gives 5 / 2 = 2 for 2.5. Even levels come out as plain v / 2, since
         // integer division drops the added 1.
         for (int v = 0; v < 256; ++v)
           m[v] = static_cast<uint8_t>((v + (v / 2 % 2 == 1 ? 1 : 0)) / 2);
       }},
  };
  const std::string input = SavePicture("in.bmp", 23, 13, 5);
  for (const auto& c : cases) {
    std::vector<std::string> args = {"apply", input, Path("out.bmp")};
    args.insert(args.end(), c.operation.begin(), c.operation.end());
    ASSERT_EQ(Cli(args), 0) << c.operation[0] << ": " << err_;
    TLinearBitmap expected = Load(input);
    TColorMap map;
    // A builder starts from the map that leaves each level as it is, not from unset values.
    IdentityMap(map);
    c.build(expected, map);
    ApplyMap(map, expected, c.plane);
    EXPECT_TRUE(SamePixels(Load(Path("out.bmp")), expected))
        << c.operation[0] << " " << c.operation.size();
  }
}

TEST_F(ApplyColorMapper, LuminanceMapsTheYOfTheYCbCrForm) {
  const std::string input = SavePicture("in.bmp", 17, 9, 2);
  ASSERT_EQ(Cli({"apply", input, Path("out.bmp"), "gamma", "0.5", "--plane", "luminance"}), 0)
      << err_;
  TLinearBitmap ycc = Load(input), expected;
  TransformImage(ycc, YCbCrMatrix);
  TColorMap g;
  IdentityMap(g);
  GammaMap(g, 0.5);
  // After the transform Y sits in the red plane, so only that plane is mapped; the two colour
  // planes go back as they were.
  ApplyMap(g, ycc, kPlaneRed);
  TransformImage(ycc, YCbCrInverse, &expected);
  EXPECT_TRUE(SamePixels(Load(Path("out.bmp")), expected));
}

TEST_F(ApplyColorMapper, BadArgumentsAreRefusedBeforeReading) {
  // The limits meet the valid cases above: a white point of 400 passes the 382 that the levels
  // preset just reaches, and X = 50 after 60 breaks the order of the curve.
  struct Case {
    std::vector<std::string> operation;
    std::string message;
  } cases[] = {
      {{"gamma", "9"}, "gamma gamma: 9 is outside 0.1..5"},
      {{"levels", "0", "400"}, "levels white: 400 is outside 0..382"},
      {{"quantize", "1"}, "quantize levels"},
      {{"gamma", "2", "--plane", "purple"},
       "\"purple\" is not one of blue|green|red|all|luminance"},
      {{"curve", "0,0", "60,90", "128,128", "255,255"}, "needs 5 argument"},
      {{"curve", "0,0", "60,90", "50,128", "190,160", "255,255"}, "increasing X order"},
      {{"curve", "0,0", "60;90", "128,128", "190,160", "255,255"}, "\"60;90\" is not a point X,Y"},
      {{"expression", "x*(2+"}, "expression: Value expected"},
      {{"expression", "x", "--range", "7"}, "\"7\" is not one of 1|255"},
  };
  for (const auto& c : cases) {
    // The input is never created, so an argument message in place of a read error shows that the
    // arguments are checked first.
    std::vector<std::string> args = {"apply", Path("missing.bmp"), Path("out.bmp")};
    args.insert(args.end(), c.operation.begin(), c.operation.end());
    EXPECT_NE(Cli(args), 0);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
  }
}

}  // namespace
}  // namespace tweenix
