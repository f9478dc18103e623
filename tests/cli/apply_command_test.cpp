/*
 * Drives the apply subcommand of the built command-line program as a child process and checks what
 * it leaves behind. A test writes a tiny picture into a scratch folder, runs a chain of operations
 * on it through the shell, then loads the output in the test process and compares its raw bytes.
 * The fixture shares the folder and the text of the latest stderr between its helpers, so error_
 * has to be read before the next run. The expected exit codes are 0 for success, 1 for a failure
 * with a file and 2 for a command line that is refused up front.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/builtin_loaders.h"
#include "foundation/linear_bitmap.h"
#include "imaging/color_map.h"
#include "imaging/color_map_file.h"

namespace tweenix {
namespace {

struct Rgb {
  int r, g, b;
};

class ApplyCommandTest : public ::testing::Test {
 protected:
  // The process id and the test name go into the folder name so that tests running in parallel
  // processes do not touch each other's files. The loaders are registered here as well because the
  // test process saves and loads pictures itself.
  void SetUp() override {
    RegisterBuiltinLoaders();
    dir_ = std::filesystem::temp_directory_path() /
           ("tweenix_apply_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs tweenix-cli apply with the arguments; returns the exit code, stderr in error_.
  int Apply(const std::vector<std::string>& args) {
    // Single quotes keep the shell from splitting or expanding an argument, so paths with spaces
    // pass through whole. An argument must not contain a single quote itself.
    std::string command = std::string("'") + TWEENIX_CLI + "' apply";
    for (const auto& a : args) command += " '" + a + "'";
    // The redirection empties the file on each run, so error_ never holds text from an earlier
    // command.
    command += " 2>'" + Path("stderr.txt") + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(Path("stderr.txt"));
    error_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A status that is not a normal exit becomes -1, which matches none of the codes 0, 1 and 2
    // the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Pixels are given row by row and the height follows from their number, so the number must be a
  // multiple of width: 100 pixels at width 10 make 10 rows. The bytes are written as Blue, Green,
  // Red with no gap between rows.
  std::string Save24(const std::string& name, int width, const std::vector<Rgb>& pixels) {
    TLinearBitmap picture(width, static_cast<int>(pixels.size()) / width, pf24bit);
    for (size_t i = 0; i < pixels.size(); ++i) {
      picture.Map[i * 3] = static_cast<uint8_t>(pixels[i].b);
      picture.Map[i * 3 + 1] = static_cast<uint8_t>(pixels[i].g);
      picture.Map[i * 3 + 2] = static_cast<uint8_t>(pixels[i].r);
    }
    const std::string path = Path(name);
    picture.SaveToFile(path);
    return path;
  }

  static TLinearBitmap Load(const std::string& path) {
    TLinearBitmap picture;
    picture.LoadFromFile(path);
    return picture;
  }

  std::filesystem::path dir_;
  std::string error_;
};

// The expected values fit red/3 + green/2 + blue/6 with rounding: 255/3 = 85, 255/2 = 127.5 gives
// 128 and 255/6 = 42.5 gives 43. The result must also be an 8-bit picture with the standard grey
// palette, not a 24-bit one with equal channels.
TEST_F(ApplyCommandTest, GrayscaleUsesTheGreyRule) {
  const std::string input = Save24("in.bmp", 3, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
  ASSERT_EQ(Apply({input, Path("out.bmp"), "grayscale"}), 0) << error_;
  const TLinearBitmap out = Load(Path("out.bmp"));
  ASSERT_EQ(out.PixelFormat, pf8bit);
  EXPECT_EQ(*out.Palette, GrayPal);
  EXPECT_EQ(std::vector<uint8_t>(out.Map.get(), out.Map.get() + 3),
            (std::vector<uint8_t>{85, 128, 43}));
}

// The final format proves the order: had grayscale run last, the output would be 8-bit. The second
// pixel gives 10/3 + 20/2 + 30/6 = 18.33, so 18 appears in all three channels.
TEST_F(ApplyCommandTest, OperationsRunInTheOrderGiven) {
  const std::string input = Save24("in.bmp", 2, {{255, 0, 0}, {10, 20, 30}});
  ASSERT_EQ(Apply({input, Path("out.bmp"), "grayscale", "24bit"}), 0) << error_;
  const TLinearBitmap out = Load(Path("out.bmp"));
  ASSERT_EQ(out.PixelFormat, pf24bit);
  EXPECT_EQ(std::vector<uint8_t>(out.Map.get(), out.Map.get() + 6),
            (std::vector<uint8_t>{85, 85, 85, 18, 18, 18}));
}

TEST_F(ApplyCommandTest, ColorMapFileIsAppliedToEveryChannel) {
  TColorMap negative;
  // The map sends v to 255 - v, so red 10 becomes 245 and blue 30 becomes 225.
  for (int v = 0; v < 256; ++v) negative[v] = static_cast<uint8_t>(255 - v);
  SaveMap(negative, Path("negative.col"));
  const std::string input = Save24("in.bmp", 2, {{255, 0, 0}, {10, 20, 30}});
  ASSERT_EQ(Apply({input, Path("out.bmp"), "colormap", Path("negative.col")}), 0) << error_;
  const TLinearBitmap out = Load(Path("out.bmp"));
  ASSERT_EQ(out.PixelFormat, pf24bit);
  // Blue, Green, Red of (0, 255, 255) and (225, 235, 245).
  EXPECT_EQ(std::vector<uint8_t>(out.Map.get(), out.Map.get() + 6),
            (std::vector<uint8_t>{255, 255, 0, 225, 235, 245}));
}

// For a picture with a colour palette the map must change the palette entries and leave the pixel
// indices alone. Mapping the indices instead would turn 1 into 254, which the index checks below
// would catch.
TEST_F(ApplyCommandTest, ColorMapOfAColourPaletteMapsThePalette) {
  TLinearBitmap picture(2, 1, pf8bit);
  TPalette palette{};
  palette[0] = {10, 20, 30};
  palette[1] = {200, 100, 0};
  *picture.Palette = palette;
  picture.Map[0] = 1;
  picture.Map[1] = 0;
  picture.SaveToFile(Path("in.bmp"));
  TColorMap negative;
  for (int v = 0; v < 256; ++v) negative[v] = static_cast<uint8_t>(255 - v);
  SaveMap(negative, Path("negative.col"));
  ASSERT_EQ(Apply({Path("in.bmp"), Path("out.bmp"), "colormap", Path("negative.col")}), 0)
      << error_;
  const TLinearBitmap out = Load(Path("out.bmp"));
  ASSERT_EQ(out.PixelFormat, pf8bit);
  EXPECT_EQ(out.Map[0], 1);
  EXPECT_EQ(out.Map[1], 0);
  EXPECT_EQ((*out.Palette)[0], (TPaletteEntry{245, 235, 225}));
  EXPECT_EQ((*out.Palette)[1], (TPaletteEntry{55, 155, 255}));
}

TEST_F(ApplyCommandTest, AutocolorStretchesEachChannel) {
  std::vector<Rgb> pixels;
  // Red runs over 50..149, green over 100..149 and blue over 20..119. The ranges differ and none
  // touches 0 or 255, so full range in the output can only come from stretching each channel by
  // its own limits.
  for (int k = 0; k < 100; ++k) pixels.push_back({50 + k, 100 + k / 2, 20 + k});
  const std::string input = Save24("in.bmp", 10, pixels);
  ASSERT_EQ(Apply({input, Path("out.bmp"), "autocolor", "1"}), 0) << error_;
  const TLinearBitmap out = Load(Path("out.bmp"));
  ASSERT_EQ(out.PixelFormat, pf24bit);
  for (int channel = 0; channel < 3; ++channel) {
    int lo = 255, hi = 0;
    // Starting at the channel number and stepping by 3 visits the bytes of one channel only.
    for (int32_t i = channel; i < out.Size; i += 3) {
      lo = std::min<int>(lo, out.Map[i]);
      hi = std::max<int>(hi, out.Map[i]);
    }
    EXPECT_EQ(lo, 0) << "channel " << channel;
    EXPECT_EQ(hi, 255) << "channel " << channel;
  }
}

TEST_F(ApplyCommandTest, WrongColorMapFileFailsWithoutWritingTheOutput) {
  // The temporary stream is closed at the end of this statement, so all 300 bytes are on disk
  // before the command runs.
  std::ofstream(Path("long.col"), std::ios::binary) << std::string(300, 'x');
  const std::string input = Save24("in.bmp", 1, {{1, 2, 3}});
  EXPECT_EQ(Apply({input, Path("out.bmp"), "colormap", Path("long.col")}), 1);
  EXPECT_NE(error_.find("long.col"), std::string::npos) << error_;
  EXPECT_NE(error_.find("300 bytes"), std::string::npos) << error_;
  EXPECT_FALSE(std::filesystem::exists(Path("out.bmp")));
}

// The input file does not exist, yet the exit code must be 2 and not the 1 that MissingInputFails
// expects. That difference shows that the operations are checked before the input is opened.
TEST_F(ApplyCommandTest, BadCommandLinesAreRefusedBeforeAnythingIsRead) {
  struct Case {
    std::vector<std::string> ops;
    const char* message;
  };
  // The case with grayscale before sepia shows that the whole list is checked before the first
  // operation runs.
  const Case cases[] = {
      {{}, "No operation given"},
      {{"sepia"}, "Unknown operation \"sepia\""},
      {{"grayscale", "sepia"}, "Unknown operation \"sepia\""},
      {{"autocolor"}, "needs 1 argument"},
      {{"autocolor", "3"}, "3 is outside 0..2"},
      {{"autocolor", "x"}, "'x' is not a whole number"},
      {{"grayscale", "--radius", "2"}, "has no option \"--radius\""},
      {{"colormap"}, "needs 1 argument"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {Path("does-not-exist.bmp"), Path("out.bmp")};
    args.insert(args.end(), c.ops.begin(), c.ops.end());
    // EXPECT instead of ASSERT lets the remaining cases run after one has failed.
    EXPECT_EQ(Apply(args), 2) << c.message;
    EXPECT_NE(error_.find(c.message), std::string::npos) << error_;
    EXPECT_FALSE(std::filesystem::exists(Path("out.bmp")));
  }
}

TEST_F(ApplyCommandTest, MissingInputFails) {
  EXPECT_EQ(Apply({Path("does-not-exist.bmp"), Path("out.bmp"), "grayscale"}), 1);
  EXPECT_NE(error_.find("does-not-exist.bmp"), std::string::npos) << error_;
}

}  // namespace
}  // namespace tweenix
