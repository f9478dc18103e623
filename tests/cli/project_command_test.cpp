/*
 * Runs the project command on small generated pictures and checks the exit code, the error text
 * and the saved project. Pictures are written first; Cli then returns the exit code and leaves the
 * error text in err_, and accepted projects are read back through LoadAnimDef. Refused input must
 * also leave no project file behind.
 */
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "project/project_file.h"

namespace tweenix {
namespace {

class ProjectCommand : public testing::CliTest {};

TEST_F(ProjectCommand, WritesCornersPointsAndSettings) {
  SavePicture("a.bmp", 40, 30, 1);
  SavePicture("b.bmp", 40, 30, 2);
  ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--image2", Path("b.bmp"),
                 "--corners", "--point", "10,12,14,9", "--point", "20,20,21,22", "--frames", "40",
                 "--type", "1", "--antialias", "-o", Path("p.twx")}),
            0)
      << err_;
  TAnimDef def;
  TProjectImages names = LoadAnimDef(def, Path("p.twx"));
  EXPECT_EQ(names.StoredName1, "a.bmp");  // beside the project: stored by bare name
  EXPECT_EQ(names.StoredName2, "b.bmp");
  EXPECT_EQ(def.Frames, 40);
  EXPECT_EQ(def.AnimType, 1);
  EXPECT_TRUE(def.Antialias);
  EXPECT_FALSE(def.Accelerate);
  // --corners supplies the first four points and the two --point pairs follow in the order given,
  // so they become points 5 and 6. Points count from 1, and the last corner of a 40 x 30 picture
  // is (39, 29).
  ASSERT_EQ(def.PointCount, 6);
  EXPECT_EQ(def.Point(4), (TPointPair{39, 29, 39, 29}));
  EXPECT_EQ(def.Point(5), (TPointPair{10, 12, 14, 9}));
  EXPECT_EQ(def.Point(6), (TPointPair{20, 20, 21, 22}));
}

TEST_F(ProjectCommand, RefusesBadInput) {
  SavePicture("a.bmp", 40, 30, 1);
  SavePicture("b.bmp", 20, 30, 2);
  const std::string a = Path("a.bmp"), b = Path("b.bmp"), out = Path("p.twx");
  // Exit code 2 stands for a malformed command line, such as three coordinates or an unknown
  // action; 1 stands for well-formed input that does not suit the pictures or cannot be loaded. In
  // the first case x = 25 fits image 1, 40 wide, but not image 2, 20 wide.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"project", "new", "--image1", a, "--image2", b, "--point", "25,5,25,5", "-o", out},
       1,
       "Point 1 lies outside image 2: (25, 5) is not inside 20 x 30"},
      {{"project", "new", "--image1", a, "--image2", b, "--point", "1,2,3", "-o", out},
       2,
       "Point \"1,2,3\" is not X1,Y1,X2,Y2"},
      {{"project", "new", "--image1", a, "--image2", b, "--frames", "1", "-o", out}, 2, "--frames"},
      {{"project", "new", "--image1", a, "-o", out}, 1, "Animation type 0 needs image 2"},
      {{"project", "new", "--image1", a, "--image2", Path("none.bmp"), "-o", out}, 1, "none.bmp"},
      {{"project", "old", "-o", out}, 2, "Unknown project action \"old\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cli(c.args), c.code) << c.message;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    // The cases share one output path, so a file left by one of them would also fail the cases
    // after it.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
  }
  // A warp needs only its own picture.
  EXPECT_EQ(Cli({"project", "new", "--image2", b, "--type", "3", "--corners", "-o", out}), 0)
      << err_;
}

TEST_F(ProjectCommand, ReverseWarpsCheckPointsAgainstTheirOwnPicture) {
  // x = 25 lies on image 1 (40 wide) but not on image 2 (20 wide).
  SavePicture("a.bmp", 40, 30, 1);
  SavePicture("b.bmp", 20, 30, 2);
  const std::string a = Path("a.bmp"), b = Path("b.bmp"), out = Path("p.twx");
  ASSERT_EQ(Cli({"project", "new", "--image1", a, "--image2", b, "--type", "4", "--corners",
                 "--point", "25,5,30,8", "-o", out}),
            0)
      << err_;
  TAnimDef def;
  LoadAnimDef(def, out);
  EXPECT_EQ(def.AnimType, 4);
  EXPECT_EQ(def.Point(1), (TPointPair{0, 0, 0, 0}));
  EXPECT_EQ(def.Point(4), (TPointPair{39, 29, 39, 29}));  // corners of image 1
  // Rendering shows that a point outside image 2 does no harm to type 4 once the project is saved.
  ASSERT_EQ(Cli({"render", out, Path("w.gif"), "--quiet"}), 0) << err_;
  // The accepted project must go first, or the final check could not tell whether the refused
  // types 5 and 6 wrote a file.
  std::filesystem::remove(out);
  EXPECT_EQ(Cli({"project", "new", "--image1", a, "--image2", b, "--type", "5", "--point",
                 "25,5,10,8", "-o", out}),
            1);
  EXPECT_NE(err_.find("(25, 5) is not inside 20 x 30"), std::string::npos)
      << err_;  // image 2's size
  // Type 6 is past the last type, 5, and is refused as a usage error with 2, unlike the misplaced
  // point above.
  EXPECT_EQ(Cli({"project", "new", "--image1", a, "--image2", b, "--type", "6", "-o", out}), 2);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace tweenix
