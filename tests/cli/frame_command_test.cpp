/*
 * Checks that frame renders single pictures of a morph project. The tests first build a project
 * with the project subcommand, then render chosen frame numbers and compare them with the source
 * pictures or with each other. They also cover the background colour outside the mesh,
 * independence from the number of threads, and the messages for missing or damaged inputs.
 */
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace tweenix {
namespace {

class FrameCommand : public testing::CliTest {
 protected:
  // Two 48 x 36 pictures with corner points and two moving pairs, 25 frames.
  void MakeProject(const std::vector<std::string>& extra = {}) {
    SavePicture("a.bmp", 48, 36, 1);
    SavePicture("b.bmp", 48, 36, 2);
    std::vector<std::string> args = {
        "project", "new",         "--image1", Path("a.bmp"), "--image2", Path("b.bmp"), "--corners",
        "--point", "20,15,26,19", "--point",  "30,25,28,20", "-o",       Path("p.twx")};
    // Extra options go last, after the output path, so a test can vary the project without
    // repeating the common part.
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(Cli(args), 0) << err_;
  }
};

TEST_F(FrameCommand, EndsOfAMorphAreThePictures) {
  MakeProject();
  ASSERT_EQ(Cli({"frame", Path("p.twx"), "0", Path("first.bmp")}), 0) << err_;
  // With 25 frames the numbers run from 0 to 24, so 24 is the last valid one and 25 must fail
  // below.
  ASSERT_EQ(Cli({"frame", Path("p.twx"), "24", Path("last.bmp")}), 0) << err_;
  ASSERT_EQ(Cli({"frame", Path("p.twx"), "12", Path("mid.bmp")}), 0) << err_;
  // Type 0 plays from image 1 to image 2.
  EXPECT_TRUE(SamePixels(Load(Path("first.bmp")), Load(Path("a.bmp"))));
  EXPECT_TRUE(SamePixels(Load(Path("last.bmp")), Load(Path("b.bmp"))));
  // Without this check a renderer that returned image 1 for the middle frame would go unnoticed.
  EXPECT_FALSE(SamePixels(Load(Path("mid.bmp")), Load(Path("a.bmp"))));
  EXPECT_EQ(Cli({"frame", Path("p.twx"), "25", Path("x.bmp")}), 1);
  EXPECT_NE(err_.find("Frame 25 is outside 0 to 24"), std::string::npos) << err_;
  // With --test the number 99 is accepted although the project has only 25 frames.
  EXPECT_EQ(Cli({"frame", Path("p.twx"), "99", Path("t.bmp"), "--test"}), 0) << err_;
}

// Frame 7 lies between the ends, so it is a real blend. Dividing the work among threads must not
// change a single byte, with or without antialiasing.
TEST_F(FrameCommand, ThreadsDrawTheSameFrame) {
  for (bool aa : {false, true}) {
    MakeProject(aa ? std::vector<std::string>{"--antialias"} : std::vector<std::string>{});
    ASSERT_EQ(Cli({"frame", Path("p.twx"), "7", Path("one.bmp"), "--threads", "1"}), 0) << err_;
    ASSERT_EQ(Cli({"frame", Path("p.twx"), "7", Path("two.bmp"), "--threads", "2"}), 0) << err_;
    ASSERT_EQ(Cli({"frame", Path("p.twx"), "7", Path("all.bmp")}), 0) << err_;  // every core
    EXPECT_TRUE(SamePixels(Load(Path("one.bmp")), Load(Path("two.bmp")))) << aa;
    EXPECT_TRUE(SamePixels(Load(Path("one.bmp")), Load(Path("all.bmp")))) << aa;
  }
}

TEST_F(FrameCommand, BackgroundFillsWhatTheMeshLeaves) {
  SavePicture("a.bmp", 48, 36, 1);
  SavePicture("b.bmp", 48, 36, 2);
  // Without --corners the three points form a single triangle, (2,2), (30,2), (2,20), which leaves
  // part of the frame uncovered. The points are the same in both pictures, so the triangle does
  // not move from frame to frame.
  ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--image2", Path("b.bmp"), "--point",
                 "2,2,2,2", "--point", "30,2,30,2", "--point", "2,20,2,20", "-o", Path("p.twx")}),
            0);
  ASSERT_EQ(Cli({"frame", Path("p.twx"), "3", Path("f.bmp"), "--background", "102030"}), 0) << err_;
  TLinearBitmap f = Load(Path("f.bmp"));
  // The frame reaches from 0 to the largest point coordinate, which gives 30 + 1 = 31 columns and
  // 20 + 1 = 21 rows.
  EXPECT_EQ(f.Width, 31);
  EXPECT_EQ(f.Height, 21);
  // Pixel (30,20) lies beyond the triangle's long side, so it must show the background. 102030 is
  // written red first and stored blue first.
  const uint8_t* corner = f.PixelPtr(30, 20);
  EXPECT_EQ(corner[0], 0x30);  // blue
  EXPECT_EQ(corner[1], 0x20);
  EXPECT_EQ(corner[2], 0x10);  // red
}

TEST_F(FrameCommand, ReportsWhyItCannotRender) {
  MakeProject();
  // The picture is removed only after the project exists, so the error must come from rendering
  // and not from creating the project.
  std::filesystem::remove(Path("b.bmp"));
  EXPECT_EQ(Cli({"frame", Path("p.twx"), "3", Path("f.bmp")}), 1);
  EXPECT_NE(err_.find("b.bmp"), std::string::npos) << err_;
  EXPECT_EQ(Cli({"frame", Path("nothing.twx"), "3", Path("f.bmp")}), 1);
  EXPECT_NE(err_.find("nothing.twx"), std::string::npos) << err_;
  // A missing output path is a usage error and gives 2, unlike the file errors above.
  EXPECT_EQ(Cli({"frame", Path("p.twx"), "3"}), 2);
  EXPECT_FALSE(std::filesystem::exists(Path("f.bmp")));
}

TEST_F(FrameCommand, SaysWhichPictureOfTheProjectFailed) {
  MakeProject();
  {
    // The inner scope closes the stream, so the damaged bytes are on disk before the command reads
    // them.
    std::ofstream damaged(Path("b.bmp"), std::ios::binary | std::ios::trunc);
    damaged << "not a bitmap";
  }
  EXPECT_EQ(Cli({"frame", Path("p.twx"), "3", Path("x.bmp")}), 1);
  EXPECT_NE(err_.find("Image 2 of the project: Cannot read \"" + Path("b.bmp") + "\" as BMP"),
            std::string::npos)
      << err_;
}

}  // namespace
}  // namespace tweenix
