/*
 * Checks the text and JSON output of info for pictures and projects, then its failures: an
 * unreadable file must leave stdout empty, and a picture above the pixel limit must be refused
 * with its size and the limit in the message.
 */
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace tweenix {
namespace {

class InfoCommand : public testing::CliTest {};

TEST_F(InfoCommand, DescribesPicturesAndProjects) {
  SavePicture("a.bmp", 40, 30, 1);
  ASSERT_EQ(Cli({"info", Path("a.bmp")}), 0) << err_;
  EXPECT_EQ(out_, "picture 40 x 30, 24-bit\n");
  ASSERT_EQ(Cli({"info", Path("a.bmp"), "--json"}), 0);
  EXPECT_EQ(out_, "{\"kind\": \"picture\", \"width\": 40, \"height\": 30, \"format\": \"24-bit\"}\n");

  ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--type", "2", "--point", "1,2,3,4",
                 "--frames", "9", "--accelerate", "-o", Path("p.twx")}),
            0)
      << err_;
  ASSERT_EQ(Cli({"info", Path("p.twx")}), 0) << err_;
  // The project has no second picture, so the image2 line ends right after its space. The whole
  // text is compared, which also pins the order of the fields.
  EXPECT_EQ(out_, "project\nimage1 " + Path("a.bmp") +
                      "\nimage2 \nframes 9\ntype 2\nantialias 0\naccelerate 1\npoints 1\n1: 1,2 3,4\n");
  ASSERT_EQ(Cli({"info", Path("p.twx"), "--json"}), 0);
  EXPECT_NE(out_.find("\"points\": [[1, 2, 3, 4]]"), std::string::npos) << out_;
  // The project file stores the picture's name relative to itself, while the text output above
  // shows the full path.
  EXPECT_NE(out_.find("\"stored_image1\": \"a.bmp\""), std::string::npos) << out_;
}

TEST_F(InfoCommand, UnreadableFileFails) {
  std::ofstream(Path("bad.bmp")) << "not a picture";
  EXPECT_EQ(Cli({"info", Path("bad.bmp")}), 1);
  EXPECT_FALSE(err_.empty());
  EXPECT_TRUE(out_.empty());
}

// The picture has 40 x 30 = 1200 pixels, so a limit of 1199 refuses it and 1200 lets it pass: the
// limit itself is allowed. The option works before or after the file name and with a space or an
// equals sign. A value that is no number is a usage error.
TEST_F(InfoCommand, ThePictureSizeLimitIsAnOptionOfEveryCommand) {
  TLinearBitmap a(40, 30, pf24bit);
  a.Clear(0x102030);
  a.SaveToFile(Path("a.bmp"));
  EXPECT_EQ(Cli({"info", Path("a.bmp"), "--max-pixels", "1199"}), 1);
  EXPECT_NE(err_.find("40 x 30"), std::string::npos) << err_;
  EXPECT_NE(err_.find("limit of 1199 pixels"), std::string::npos) << err_;
  EXPECT_EQ(Cli({"info", "--max-pixels=1200", Path("a.bmp")}), 0) << err_;
  EXPECT_EQ(Cli({"info", Path("a.bmp"), "--max-pixels", "many"}), 2);
}

}  // namespace
}  // namespace tweenix
