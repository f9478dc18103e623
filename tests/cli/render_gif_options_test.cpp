// tweenix-cli render --gif-quality and --dither.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "formats/gif/gif_image.h"

namespace tweenix {
namespace {

class RenderGIFOptions : public testing::CliTest {
 protected:
  void SetUp() override {
    testing::CliTest::SetUp();
    SavePicture("a.bmp", 32, 24, 1);
    SavePicture("b.bmp", 32, 24, 2);
    ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--image2", Path("b.bmp"),
                   "--corners", "--frames", "4", "-o", Path("p.twx")}),
              0)
        << err_;
  }

  std::unique_ptr<TGIFImage> Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    auto gif = std::make_unique<TGIFImage>();
    gif->LoadFromBytes(bytes);
    return gif;
  }
};

TEST_F(RenderGIFOptions, WrongWordsAreRefusedBeforeAnyFile) {
  const struct {
    const char* option;
    const char* value;
    const char* message;
  } cases[] = {{"--gif-quality", "good", "--gif-quality must be classic or best, not \"good\""},
               {"--gif-quality", "", "--gif-quality must be classic or best"},
               {"--dither", "floyd", "--dither must be none, ordered or diffusion, not \"floyd\""},
               {"--dither", "Ordered", "--dither must be none, ordered or diffusion"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Cli({"render", Path("p.twx"), Path("x.gif"), c.option, c.value}), 2) << c.value;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_FALSE(std::filesystem::exists(Path("x.gif")));
  }
}

// Best frames are drawn over the one before (disposal 1), classic ones are not; the
// dithering changes the pixels of best frames only.
TEST_F(RenderGIFOptions, QualityAndDitheringReachTheFile) {
  const struct {
    std::vector<std::string> options;
    const char* file;
    int disposal;
  } cases[] = {{{}, "default.gif", 1},
               {{"--gif-quality", "best", "--dither", "diffusion"}, "best.gif", 1},
               {{"--gif-quality", "best", "--dither", "none"}, "none.gif", 1},
               {{"--dither", "ordered"}, "ordered.gif", 1},
               {{"--gif-quality", "classic"}, "classic.gif", 0},
               {{"--gif-quality", "classic", "--dither", "none"}, "classic-none.gif", 0}};
  std::vector<std::vector<uint8_t>> firstFrames;
  for (const auto& c : cases) {
    std::vector<std::string> args{"render", Path("p.twx"), Path(c.file), "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Cli(args), 0) << c.file << ": " << err_;
    const auto gif = Read(c.file);
    ASSERT_EQ(gif->Images.size(), 4u) << c.file;
    for (const auto& f : gif->Images) {
      ASSERT_NE(f->GraphicControlExtension(), nullptr);
      EXPECT_EQ(f->GraphicControlExtension()->Disposal(), c.disposal) << c.file;
    }
    firstFrames.push_back(gif->Images[0]->Data);
  }
  EXPECT_EQ(firstFrames[0], firstFrames[1]) << "diffusion is the default";
  EXPECT_NE(firstFrames[1], firstFrames[2]);
  EXPECT_NE(firstFrames[1], firstFrames[3]);
  EXPECT_EQ(firstFrames[4], firstFrames[5]) << "classic has one dithering of its own";
}

}  // namespace
}  // namespace tweenix
