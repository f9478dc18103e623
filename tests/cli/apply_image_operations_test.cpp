/*
 * Checks the image operations of the apply subcommand against the library functions behind them.
 * The main test runs a command line on a saved picture, applies the matching library call to a
 * fresh copy in memory and demands equal pixels, so a wrong default, unit or argument order shows
 * up as a difference. The other tests cover arguments that are refused and a resize that the
 * library does not support.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "cli_runner.h"
#include "imaging/adaptive_smooth.h"
#include "imaging/filters.h"
#include "imaging/resize.h"
#include "imaging/rotate.h"

namespace tweenix {
namespace {

class ApplyImageOperations : public testing::CliTest {};

// Each command line must give what the library operation gives on the same picture.
TEST_F(ApplyImageOperations, OperationsMatchTheLibrary) {
  struct Case {
    std::vector<std::string> operation;
    std::function<void(TLinearBitmap&)> expected;
  };
  // The short forms pin the defaults: noise alone means 20, 3, false, and rotate without a
  // background takes the dominant colour. Angles are degrees on the command line and radians in
  // the library. The background is written red first, so FF0000 becomes 0x0000FF with red in the
  // low byte. In the last case --method belongs to the resize before it, and invert still runs as
  // an operation of its own.
  const Case cases[] = {
      {{"invert"}, [](TLinearBitmap& p) { Invert(p); }},
      {{"smooth"}, [](TLinearBitmap& p) { Smooth(p); }},
      {{"sharpen"}, [](TLinearBitmap& p) { Sharpen(p); }},
      {{"jpegfilter"}, [](TLinearBitmap& p) { RemoveBlockEdges(p); }},
      {{"deinterlace", "odd"}, [](TLinearBitmap& p) { DeInterlace(p, true); }},
      {{"deinterlace", "even"}, [](TLinearBitmap& p) { DeInterlace(p, false); }},
      {{"noise"}, [](TLinearBitmap& p) { AdaptiveSmooth(p, 20, 3, false); }},
      {{"noise", "300", "5", "1"}, [](TLinearBitmap& p) { AdaptiveSmooth(p, 300, 5, true); }},
      {{"mirror"}, [](TLinearBitmap& p) { FlipHorizontal(p); }},
      {{"rotate", "90"}, [](TLinearBitmap& p) { RotateLeft90(p); }},
      {{"rotate", "-90"}, [](TLinearBitmap& p) { RotateRight90(p); }},
      {{"rotate", "30", "--background", "FF0000"},
       [](TLinearBitmap& p) { Rotate(p, 0x0000FF, 30 * M_PI / 180); }},
      {{"rotate", "10"}, [](TLinearBitmap& p) { Rotate(p, DominantColor(p), 10 * M_PI / 180); }},
      {{"resize", "10", "7"}, [](TLinearBitmap& p) { InterpolateResize(p, 10, 7); }},
      {{"resize", "40", "30", "--method", "4"},
       [](TLinearBitmap& p) { KernelResize(p, 40, 30, nullptr, &SplineLineResample); }},
      {{"resize", "40", "30", "--method", "2"},
       [](TLinearBitmap& p) { ResizeWithMethod(p, 40, 30, 2); }},
      {{"mirror", "resize", "9", "9", "--method", "1", "invert"},
       [](TLinearBitmap& p) { FlipHorizontal(p); PixelResize(p, 9, 9); Invert(p); }},
  };
  // Width and height differ, so a quarter turn that failed to swap them would not pass SamePixels.
  const std::string input = SavePicture("in.bmp", 21, 17, 3);
  for (const auto& c : cases) {
    std::vector<std::string> args = {"apply", input, Path("out.bmp")};
    args.insert(args.end(), c.operation.begin(), c.operation.end());
    // A failed run has to stop the test here, since out.bmp could still be the result of the
    // previous case.
    ASSERT_EQ(Cli(args), 0) << c.operation[0] << ": " << err_;
    // The operations change the picture in place, so each case loads the input again.
    TLinearBitmap expected = Load(input);
    c.expected(expected);
    EXPECT_TRUE(SamePixels(Load(Path("out.bmp")), expected)) << c.operation[0] << " " << c.operation.size();
  }
}

// The input is missing on purpose: an error about the argument, and not about the file, shows that
// arguments are checked first.
TEST_F(ApplyImageOperations, BadArgumentsAreRefusedBeforeReading) {
  struct Case { std::vector<std::string> operation; std::string message; };
  const Case cases[] = {
      {{"deinterlace", "sideways"}, "\"sideways\" is not one of even|odd"},
      {{"noise", "0"}, "noise strength"},
      {{"noise", "20", "4"}, "\"4\" is not one of 3|5|7"},
      {{"resize", "0", "5"}, "resize width"},
      {{"resize", "5", "5", "--method", "6"}, "--method"},
      {{"rotate", "abc"}, "rotate angle"},
      {{"rotate", "45", "--background", "XYZ"}, "--background"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"apply", Path("missing.bmp"), Path("out.bmp")};
    args.insert(args.end(), c.operation.begin(), c.operation.end());
    EXPECT_NE(Cli(args), 0);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
  }
}

TEST_F(ApplyImageOperations, WienerOnlyEnlarges) {
  const std::string input = SavePicture("in.bmp", 20, 20, 1);
  // Only the height shrinks, from 20 to 19, while the width grows to 30. One smaller side is
  // enough for method 3 to refuse.
  EXPECT_NE(Cli({"apply", input, Path("out.bmp"), "resize", "30", "19", "--method", "3"}), 0);
  EXPECT_NE(err_.find("Filtering only supported for enlarging images"), std::string::npos) << err_;
  EXPECT_FALSE(std::filesystem::exists(Path("out.bmp")));
}

}  // namespace
}  // namespace tweenix
