#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"

namespace tweenix::testing {
namespace {

class SequenceCommand : public CliTest {
 protected:
  // Three pictures and the two projects a to b and b to c, each with corner points.
  void MakeProjects(int Frames = 3) {
    SavePicture("a.bmp", 32, 24, 1);
    SavePicture("b.bmp", 32, 24, 2);
    SavePicture("c.bmp", 32, 24, 3);
    for (auto [one, two] : {std::pair{"a", "b"}, std::pair{"b", "c"}})
      ASSERT_EQ(Cli({"project", "new", "--image1", Path(std::string(one) + ".bmp"), "--image2",
                     Path(std::string(two) + ".bmp"), "--corners", "--frames",
                     std::to_string(Frames), "-o", Path(std::string(one) + two + ".twx")}),
                0)
          << err_;
  }
};

TEST_F(SequenceCommand, UsageOfTheCommandsThatTakeASequenceNamesIt) {
  for (const char* command : {"render", "frame", "info"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Cli({command, "--help"}), 0) << err_;
    const std::string usage = out_.substr(0, out_.find('\n'));
    EXPECT_NE(usage.find("PROJECT.twx|SEQUENCE.twxs"), std::string::npos) << usage;
    // A wrong call shows the same line.
    EXPECT_NE(Cli({command}), 0);
    EXPECT_NE(err_.find("Usage: " + usage.substr(usage.find("tweenix-cli"))), std::string::npos)
        << err_;
  }
}

TEST_F(SequenceCommand, NewWritesRelativeStepsAndInfoShowsThem) {
  MakeProjects();
  ASSERT_EQ(Cli({"sequence", "new", Path("ab.twx"), Path("bc.twx"), "--hold", "2", "--size",
                 "64x48", "--background", "102030", "-o", Path("s.twxs")}),
            0)
      << err_;
  EXPECT_EQ(ReadText(Path("s.twxs")),
            "TWEENIX SEQUENCE 1\nsize 64 48\nbackground 102030\nstep 2 ab.twx\nstep 2 bc.twx\n");
  ASSERT_EQ(Cli({"info", Path("s.twxs")}), 0) << err_;
  // 3 + 2 held, then 2 (the shared b left out) + 2 held.
  EXPECT_NE(out_.find("size 64x48\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("frames 9\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("2: " + Path("bc.twx") + " frames 3 hold 2 joined"), std::string::npos)
      << out_;
  ASSERT_EQ(Cli({"info", Path("s.twxs"), "--json"}), 0) << err_;
  EXPECT_NE(out_.find("\"kind\": \"sequence\""), std::string::npos) << out_;
  EXPECT_NE(out_.find("\"frames\": 9"), std::string::npos) << out_;
}

TEST_F(SequenceCommand, ProjectsNamedFromTheCurrentFolderAreFoundWhereverTheFileGoes) {
  MakeProjects();
  std::filesystem::create_directories(Path("out"));
  ASSERT_EQ(Cli({"sequence", "new", "ab.twx", "bc.twx", "-o", "out/s.twxs"}, dir_.string()), 0)
      << err_;
  // Above the file's folder: stored whole.
  const std::string ab = (dir_ / "ab.twx").lexically_normal().generic_string();
  const std::string bc = (dir_ / "bc.twx").lexically_normal().generic_string();
  EXPECT_EQ(
      ReadText(Path("out/s.twxs")),
      "TWEENIX SEQUENCE 1\nsize 0 0\nbackground F0F0F0\nstep 0 " + ab + "\nstep 0 " + bc + "\n");
  ASSERT_EQ(Cli({"info", "s.twxs"}, Path("out")), 0) << err_;
  EXPECT_NE(out_.find("frames 5\n"), std::string::npos) << out_;
  // From a folder below: stored relative to the file, which lies above it.
  ASSERT_EQ(Cli({"sequence", "new", "../ab.twx", "../bc.twx", "-o", "../t.twxs"}, Path("out")), 0)
      << err_;
  EXPECT_NE(ReadText(Path("t.twxs")).find("\nstep 0 ab.twx\nstep 0 bc.twx\n"), std::string::npos)
      << ReadText(Path("t.twxs"));
  ASSERT_EQ(Cli({"info", Path("t.twxs")}), 0) << err_;
}

TEST_F(SequenceCommand, RenderWritesTheProjectsFramesInARow) {
  MakeProjects();
  ASSERT_EQ(Cli({"sequence", "new", Path("ab.twx"), Path("bc.twx"), "-o", Path("s.twxs")}), 0)
      << err_;
  ASSERT_EQ(Cli({"render", Path("s.twxs"), Path("seq.bmp"), "--quiet"}), 0) << err_;
  ASSERT_EQ(Cli({"render", Path("ab.twx"), Path("ab.bmp"), "--quiet"}), 0) << err_;
  ASSERT_EQ(Cli({"render", Path("bc.twx"), Path("bc.bmp"), "--quiet"}), 0) << err_;
  const std::vector<std::string> expected = {"ab0.bmp", "ab1.bmp", "ab2.bmp", "bc1.bmp", "bc2.bmp"};
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string frame = ReadText(Path("seq" + std::to_string(i) + ".bmp"));
    EXPECT_FALSE(frame.empty()) << i;
    EXPECT_EQ(frame, ReadText(Path(expected[i]))) << "frame " << i;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("seq5.bmp")));
  // frame INDEX counts the clip's frames.
  ASSERT_EQ(Cli({"frame", Path("s.twxs"), "3", Path("f3.bmp")}), 0) << err_;
  EXPECT_EQ(ReadText(Path("f3.bmp")), ReadText(Path("bc1.bmp")));
  EXPECT_NE(Cli({"frame", Path("s.twxs"), "5", Path("f5.bmp")}), 0);
}

TEST_F(SequenceCommand, LoopedGifHoldsTwiceTheClipLessTheEnds) {
  MakeProjects();
  ASSERT_EQ(Cli({"sequence", "new", Path("ab.twx"), Path("bc.twx"), "-o", Path("s.twxs")}), 0);
  ASSERT_EQ(Cli({"render", Path("s.twxs"), Path("s.gif"), "--loop"}), 0) << err_;
  EXPECT_NE(out_.find("Wrote 8 frames of 32x24"), std::string::npos) << out_;
}

TEST_F(SequenceCommand, RefusesBadInputAndKeepsTheOutput) {
  MakeProjects();
  ASSERT_EQ(Cli({"sequence", "new", Path("ab.twx"), Path("bc.twx"), "-o", Path("s.twxs")}), 0);
  std::filesystem::remove(Path("c.bmp"));
  {
    std::ofstream keep(Path("out.gif"));
    keep << "old";
  }
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"render", Path("s.twxs"), Path("out.gif")}, "Step 2 (" + Path("bc.twx") + ")"},
      {{"render", Path("s.twxs"), Path("out.gif"), "--frames", "4"}, "--frames"},
      {{"sequence", "new", Path("ab.twx"), Path("bc.twx"), "-o", Path("t.twxs")}, "Step 2"},
      {{"sequence", "new", "-o", Path("t.twxs")}, "at least one project"},
      {{"sequence", "new", Path("ab.twx")}, "-o"},
      {{"sequence", "old", Path("ab.twx"), "-o", Path("t.twxs")}, "new"},
      {{"sequence", "new", Path("ab.twx"), "--hold", "-1", "-o", Path("t.twxs")}, "--hold"},
      {{"info", Path("missing.twxs")}, "missing.twxs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_NE(Cli(c.args), 0);
    EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
  }
  EXPECT_EQ(ReadText(Path("out.gif")), "old");
  EXPECT_FALSE(std::filesystem::exists(Path("t.twxs")));
  {
    std::ofstream damaged(Path("d.twxs"));
    damaged << "TWEENIX SEQUENCE 1\nstep 0 ab.twx\nstep x bc.twx\n";
  }
  EXPECT_NE(Cli({"info", Path("d.twxs")}), 0);
  EXPECT_NE(err_.find("line 3"), std::string::npos) << err_;
}

}  // namespace
}  // namespace tweenix::testing
