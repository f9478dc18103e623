/*
 * Checks that convert picks the format by file extension: a picture sent from BMP to PCX and back
 * must keep its pixels, and an unknown output extension must fail with exit code 1 and leave no
 * file behind.
 */
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace tweenix {
namespace {

class ConvertCommand : public testing::CliTest {};

TEST_F(ConvertCommand, RoundTripThroughAnotherFormat) {
  SavePicture("a.bmp", 33, 17, 4);
  ASSERT_EQ(Cli({"convert", Path("a.bmp"), Path("a.pcx")}), 0) << err_;
  ASSERT_EQ(Cli({"convert", Path("a.pcx"), Path("b.bmp")}), 0) << err_;
  EXPECT_TRUE(SamePixels(Load(Path("a.bmp")), Load(Path("b.bmp"))));
}

TEST_F(ConvertCommand, UnknownOutputFormatFails) {
  SavePicture("a.bmp", 3, 3, 4);
  EXPECT_EQ(Cli({"convert", Path("a.bmp"), Path("a.xyz")}), 1);
  EXPECT_NE(err_.find("Unsupported file format"), std::string::npos) << err_;
  EXPECT_FALSE(std::filesystem::exists(Path("a.xyz")));
}

}  // namespace
}  // namespace tweenix
