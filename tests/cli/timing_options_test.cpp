#include <gtest/gtest.h>

#include "cli_runner.h"

namespace tweenix {
namespace {

class TimingOptions : public testing::CliTest {
 protected:
  // A morph project of two 40 x 30 pictures with corner points and one moving pair.
  void MakeProject(const std::vector<std::string>& extra, int frames = 5, int type = 0) {
    SavePicture("a.bmp", 40, 30, 1);
    SavePicture("b.bmp", 40, 30, 2);
    std::vector<std::string> args = {"project",
                                     "new",
                                     "--image1",
                                     Path("a.bmp"),
                                     "--image2",
                                     Path("b.bmp"),
                                     "--corners",
                                     "--point",
                                     "12,10,25,18",
                                     "--frames",
                                     std::to_string(frames),
                                     "--type",
                                     std::to_string(type)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-o", Path("p.twx")});
    ASSERT_EQ(Cli(args), 0) << err_;
  }
};

TEST_F(TimingOptions, CurvesAreStoredAndShown) {
  MakeProject({"--shape-curve", "ease-in-out", "--colour-curve", "0,0;0.5,0.1;1,1"});
  EXPECT_EQ(ReadText(Path("p.twx")).substr(0, 4), std::string("TWX\x02", 4));
  ASSERT_EQ(Cli({"info", Path("p.twx"), "--json"}), 0) << err_;
  EXPECT_NE(out_.find("\"timing\": {\"shape\": \"ease-in-out\", \"colour\": [[0, 0], [0.5, 0.1], "
                      "[1, 1]]}"),
            std::string::npos)
      << out_;
  ASSERT_EQ(Cli({"info", Path("p.twx")}), 0) << err_;
  EXPECT_NE(out_.find("shape-curve ease-in-out\ncolour-curve 0,0;0.5,0.1;1,1\n"), std::string::npos)
      << out_;
  // The classic timing stays a version-1 file.
  MakeProject({"--shape-curve", "linear"});
  EXPECT_EQ(ReadText(Path("p.twx")).substr(0, 4), std::string("TWX\x01", 4));
  ASSERT_EQ(Cli({"info", Path("p.twx")}), 0) << err_;
  EXPECT_EQ(out_.find("curve"), std::string::npos) << out_;
}

TEST_F(TimingOptions, FractionOnTheGridIsThatFrame) {
  for (const int type : {0, 1, 2, 3}) {
    MakeProject({"--colour-curve", "ease-in"}, 5, type);
    for (int k = 0; k <= 4; ++k) {
      ASSERT_EQ(Cli({"frame", Path("p.twx"), std::to_string(k), Path("index.bmp")}), 0) << err_;
      ASSERT_EQ(Cli({"frame", Path("p.twx"), "--at", std::to_string(k / 4.0), Path("at.bmp")}), 0)
          << err_;
      EXPECT_TRUE(SamePixels(Load(Path("index.bmp")), Load(Path("at.bmp")))) << type << " " << k;
    }
  }
  // A continuum writes the frames asked for, in order.
  ASSERT_EQ(Cli({"render", Path("p.twx"), Path("c.bmp"), "--at", "0.5,0,1", "--quiet"}), 0) << err_;
  ASSERT_EQ(Cli({"frame", Path("p.twx"), "2", Path("index.bmp")}), 0) << err_;
  EXPECT_TRUE(SamePixels(Load(Path("c0.bmp")), Load(Path("index.bmp"))));
  ASSERT_EQ(Cli({"frame", Path("p.twx"), "4", Path("index.bmp")}), 0) << err_;
  EXPECT_TRUE(SamePixels(Load(Path("c2.bmp")), Load(Path("index.bmp"))));
  // Between two frames: neither of them.
  ASSERT_EQ(Cli({"frame", Path("p.twx"), "--at", "0.6", Path("at.bmp")}), 0) << err_;
  EXPECT_FALSE(SamePixels(Load(Path("at.bmp")), Load(Path("index.bmp"))));
}

TEST_F(TimingOptions, WrongValuesAreRefused) {
  MakeProject({});
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"frame", Path("p.twx"), "--at", "1.5", Path("x.bmp")}, "Fraction \"1.5\""},
      {{"frame", Path("p.twx"), "--at", "half", Path("x.bmp")}, "Fraction \"half\""},
      {{"frame", Path("p.twx"), "--at", "0.5", "--test", Path("x.bmp")}, "exclude each other"},
      {{"render", Path("p.twx"), Path("x.gif"), "--at", "0.5"}, "numbered picture files"},
      {{"render", Path("p.twx"), Path("x.bmp"), "--at", "0.5,,1"}, "Fraction \"\""},
      {{"render", Path("p.twx"), Path("x.gif"), "--shape-curve", "fast"}, "Curve \"fast\""},
      {{"frame", Path("p.twx"), "1", Path("x.bmp"), "--colour-curve", "0,0;0.5,2;1,1"},
       "Curve \"0,0;0.5,2;1,1\""},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Cli(c.args), 0) << c.message;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_FALSE(std::filesystem::exists(Path("x.gif")));
  }
}

}  // namespace
}  // namespace tweenix
