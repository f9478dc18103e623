#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "cli_runner.h"
#include "project/project_file.h"

namespace tweenix {
namespace {

class RenderCommand : public testing::CliTest {
 protected:
  // Two 24 x 18 pictures with corner points and one moving pair.
  void MakeProject(int frames = 3) {
    // Both pictures have the same size, so the pair 10,8 to 13,9 lies inside each. The default of
    // three frames is what the picture sequence test counts on.
    SavePicture("a.bmp", 24, 18, 1);
    SavePicture("b.bmp", 24, 18, 2);
    ASSERT_EQ(
        Cli({"project", "new", "--image1", Path("a.bmp"), "--image2", Path("b.bmp"), "--corners",
             "--point", "10,8,13,9", "--frames", std::to_string(frames), "-o", Path("p.twx")}),
        0)
        << err_;
  }
};

TEST_F(RenderCommand, UnknownCodecIsRefusedWithTheList) {
  MakeProject();
  ASSERT_EQ(Cli({"render", "--list-codecs"}), 0) << err_;
  const std::string list = out_;
  EXPECT_NE(list.find("Motion JPEG (mjpeg)"), std::string::npos) << list;
  // An empty name counts as a codec that was asked for and is refused like the others, not taken
  // as a missing option.
  for (const char* name : {"NO-SUCH-CODEC", "", "IV50", "mpeg4"}) {
    EXPECT_EQ(Cli({"render", Path("p.twx"), Path("x.avi"), "--codec", name}), 2) << name;
    EXPECT_NE(err_.find("Unknown codec \"" + std::string(name) + "\"; this build writes: "),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("Motion JPEG"), std::string::npos) << err_;
    EXPECT_FALSE(std::filesystem::exists(Path("x.avi"))) << name;
  }
  // Lossless codecs are not silently swapped for a lossy one where the container lacks them.
  EXPECT_EQ(Cli({"render", Path("p.twx"), Path("x.mp4"), "--codec", "FFV1"}), 2);
  EXPECT_NE(err_.find("The compressor \"FFV1 (lossless)\" cannot be stored in MP4 files"),
            std::string::npos)
      << err_;
  // Known names in any case: the caption, the code and the encoder.
  for (const char* name : {"motion jpeg", "mjpg", "MJPEG"}) {
    ASSERT_EQ(Cli({"render", Path("p.twx"), Path("x.avi"), "--codec", name, "--quiet"}), 0) << err_;
    EXPECT_TRUE(std::filesystem::exists(Path("x.avi"))) << name;
    // Removing the file makes each spelling prove that it wrote its own output.
    std::filesystem::remove(Path("x.avi"));
  }
}

TEST_F(RenderCommand, PictureFilesTakeEveryExtensionConvertTakes) {
  MakeProject();
  for (const char* ext : {"jpeg", "jpg", "png", "bmp"}) {
    ASSERT_EQ(Cli({"render", Path("p.twx"), Path(std::string("seq.") + ext), "--quiet"}), 0)
        << ext << ": " << err_;
    for (int n = 0; n < 3; ++n) {
      // The frame number goes between the name and the extension and starts at 0: three frames to
      // seq.png give seq0.png, seq1.png and seq2.png.
      const std::string name = Path("seq" + std::to_string(n) + "." + ext);
      ASSERT_TRUE(std::filesystem::exists(name)) << name;
      EXPECT_EQ(Load(name).Width, 24) << name;
    }
  }
}

TEST_F(RenderCommand, FrameCountsPastSixteenBitsRender) {
  MakeProject();
  TAnimDef def;
  LoadAnimDef(def, Path("p.twx"));
  // 40000 is above 32767, the largest signed 16-bit value, and the index 32768 is the first one
  // past it. Single frames are drawn so that the test need not render the whole animation.
  def.Frames = 40000;
  SaveAnimDef(def, Path("long.twx"), Path("a.bmp"), Path("b.bmp"));
  for (const char* index : {"1", "20000", "32768", "39998"}) {
    EXPECT_EQ(Cli({"frame", Path("long.twx"), index, Path("f.bmp")}), 0) << index << ": " << err_;
    EXPECT_EQ(Load(Path("f.bmp")).Width, 24);
  }
  // An animation type no one defined is named, not drawn.
  def.Frames = 3;
  // The project command refuses types above 5, so the odd type is put into the file directly to
  // reach the check made when rendering.
  def.AnimType = 24;
  SaveAnimDef(def, Path("odd.twx"), Path("a.bmp"), Path("b.bmp"));
  EXPECT_EQ(Cli({"render", Path("odd.twx"), Path("x.gif")}), 1);
  EXPECT_NE(err_.find("Animation type 24 is unknown: types 0 to 5 exist"), std::string::npos)
      << err_;
  EXPECT_FALSE(std::filesystem::exists(Path("x.gif")));
}

TEST_F(RenderCommand, EveryCommandAnswersHelpAndTheVersionIsTheProjects) {
  ASSERT_EQ(Cli({"--help"}), 0);
  std::vector<std::string> names;
  std::istringstream lines(out_);
  // A command's line in the help has exactly two leading spaces; deeper indented lines are
  // skipped. The name runs from column 2 to the next space, so "  render  text" gives "render".
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
  // Without this floor, a change in the help layout could leave the list empty and the loop below
  // would pass without checking a command.
  ASSERT_GE(names.size(), 8u) << out_;
  for (const std::string& name : names)
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{name, "--help"}, {name, "x", "y", "--help"}, {name, "-h"}}) {
      EXPECT_EQ(Cli(args), 0) << name << ": " << err_;
      // Searching backwards from position 0 can match only at the start, so the usage line has to
      // come first. Help is answered even after stray arguments such as x and y.
      EXPECT_EQ(out_.rfind("Usage: tweenix-cli " + name + " ", 0), 0u) << out_;
    }

  std::ifstream cmake(std::string(TWEENIX_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string text((std::istreambuf_iterator<char>(cmake)), {});
  std::smatch m;
  // Group 1 captures the digits and dots after VERSION in the build file, so the expected text
  // follows a version change without an edit here.
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(project\(Tweenix VERSION ([0-9.]+))")));
  ASSERT_EQ(Cli({"--version"}), 0);
  EXPECT_EQ(out_, "tweenix-cli " + m[1].str() + "\n");
}

TEST_F(RenderCommand, OutputSizeFitsTheFrameAndLeavesTheDefaultAlone) {
  MakeProject();
  ASSERT_EQ(Cli({"render", Path("p.twx"), Path("full.bmp"), "--quiet"}), 0) << err_;
  // A box the frame already fits: --fit keeps it, byte for byte.
  ASSERT_EQ(Cli({"render", Path("p.twx"), Path("fit.bmp"), "--fit", "1920x1080", "--quiet"}), 0)
      << err_;
  for (int n = 0; n < 3; ++n)
    EXPECT_EQ(ReadText(Path("fit" + std::to_string(n) + ".bmp")),
              ReadText(Path("full" + std::to_string(n) + ".bmp")))
        << n;
  struct Case {
    const char* option;
    const char* box;
    const char* output;
    const char* said;  // what the export says it wrote
  };
  const Case cases[] = {
      {"--size", "48x48", "big.gif", "48x36"},        {"--fit", "12x12", "small.gif", "12x9"},
      {"--size", "1920x1080", "hd.gif", "1440x1080"}, {"--fit", "13x9", "even.mkv", "12x8"},
      {"--fit", "1920x1080", "same.gif", "24x18"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Cli({"render", Path("p.twx"), Path(c.output), c.option, c.box}), 0)
        << c.option << " " << c.box << ": " << err_;
    EXPECT_NE(out_.find(std::string("Wrote 3 frames of ") + c.said), std::string::npos)
        << c.option << " " << c.box << ": " << out_;
  }
  ASSERT_EQ(Cli({"render", Path("p.twx"), Path("half.bmp"), "--fit", "12x12", "--quiet"}), 0);
  const TLinearBitmap half = Load(Path("half1.bmp")), full = Load(Path("full1.bmp"));
  ASSERT_EQ(half.Width, 12);
  ASSERT_EQ(half.Height, 9);
  // The small frame is the full one reduced, not some other part of it.
  int off = 0;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x)
      for (int k = 0; k < 3; ++k) {
        const int mean =
            (full.PixelPtr(2 * x, 2 * y)[k] + full.PixelPtr(2 * x + 1, 2 * y)[k] +
             full.PixelPtr(2 * x, 2 * y + 1)[k] + full.PixelPtr(2 * x + 1, 2 * y + 1)[k]) /
            4;
        off += std::abs(mean - half.PixelPtr(x, y)[k]) > 40;
      }
  EXPECT_LT(off, 12 * 9 * 3 / 10);
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"--fit", "1920"}, {"--size", "0x10"}, {"--fit", "axb"}, {"--size", "1x"}}) {
    EXPECT_EQ(Cli({"render", Path("p.twx"), Path("bad.gif"), bad[0], bad[1]}), 2) << bad[1];
    EXPECT_NE(err_.find("is not a size such as 1920x1080"), std::string::npos) << err_;
    EXPECT_FALSE(std::filesystem::exists(Path("bad.gif")));
  }
  EXPECT_EQ(Cli({"render", Path("p.twx"), Path("bad.gif"), "--size", "10x10", "--fit", "10x10"}),
            2);
  EXPECT_NE(err_.find("--size and --fit exclude each other"), std::string::npos) << err_;
}

}  // namespace
}  // namespace tweenix
