#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "cli_runner.h"
#include "devices/scan_test_env.h"

namespace tweenix {
namespace {

// The command runs against the virtual test scanners only.
class ScanCommand : public testing::CliTest {
 protected:
  void SetUp() override {
    if (!UseTestScanners()) GTEST_SKIP() << TestScannerSkipReason();
    testing::CliTest::SetUp();
    // The library unloads its virtual scanner before the command exits, so the leak checker
    // could not tell that scanner's lost line buffers from ours: the command runs without it
    // (the in-process scanner tests keep our scanning code leak-checked).
    if (kLeakCheckedBuild) {
      // The old value is copied before setenv, which may invalidate the pointer from getenv. The
      // new flag is appended last so that it overrides an earlier detect_leaks setting while the
      // other options stay in force.
      const char* options = std::getenv("ASAN_OPTIONS");
      saved_ = options ? std::optional<std::string>(options) : std::nullopt;
      setenv("ASAN_OPTIONS", (saved_.value_or("") + ":detect_leaks=0").c_str(), 1);
      changed_ = true;
    }
  }
  void TearDown() override {
    if (changed_) {
      if (saved_)
        setenv("ASAN_OPTIONS", saved_->c_str(), 1);
      else
        unsetenv("ASAN_OPTIONS");
    }
    testing::CliTest::TearDown();
  }

 private:
  // Empty optional means the variable was not set, so TearDown removes it again; a variable set to
  // an empty string is put back as such.
  std::optional<std::string> saved_;
  // Stays false when SetUp skips or the build has no leak checker, and TearDown then leaves the
  // variable alone.
  bool changed_ = false;
};

TEST_F(ScanCommand, ListNamesTheScanners) {
  ASSERT_EQ(Cli({"scan", "--list"}), 0) << err_;
  EXPECT_EQ(out_,
            "test:0\tNoname frontend-tester (virtual device)\n"
            "test:1\tNoname frontend-tester (virtual device)\n");
}

TEST_F(ScanCommand, WritesOnePictureOfTheAskedSizeAndMode) {
  ASSERT_EQ(Cli({"scan", "--device", "test:1", "--mode", "color", "--resolution", "25", "--option",
                 "test-picture=Color pattern", "--option", "br-x=80", "--option", "br-y=100",
                 Path("page.bmp")}),
            0)
      << err_;
  // The scan area is in millimetres: 80 / 25.4 x 25 dpi = 78.7 and 100 / 25.4 x 25 = 98.4, both
  // cut to whole pixels.
  auto page = Load(Path("page.bmp"));
  EXPECT_EQ(page.Width, 78);
  EXPECT_EQ(page.Height, 98);
  ASSERT_EQ(page.PixelFormat, pf24bit);
  const uint8_t* red = page.PixelPtr(4, 36);
  // Pixels are stored blue, green, red, so 0 then 255 at offset 2 is red; swapped channels would
  // fail here.
  EXPECT_EQ(red[0], 0);
  EXPECT_EQ(red[2], 255);
}

TEST_F(ScanCommand, FeederFillsEveryOutputInTurn) {
  // One run takes three pages from the feeder, one for each output name, and gray mode must reach
  // each file as 8-bit.
  ASSERT_EQ(Cli({"scan", "--source", "Automatic Document Feeder", "--mode", "gray", "--resolution",
                 "10", Path("1.png"), Path("2.png"), Path("3.png")}),
            0)
      << err_;
  for (const char* name : {"1.png", "2.png", "3.png"})
    EXPECT_EQ(Load(Path(name)).PixelFormat, pf8bit) << name;
}

TEST_F(ScanCommand, FailuresSayWhatWentWrongAndWriteNothing) {
  // The first case makes the virtual scanner report a jam, the second names a device that does not
  // exist, and the third gives a mode the scanner does not offer.
  struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--option", "read-return-value=SANE_STATUS_JAMMED"}, "Document feeder jammed"},
      {{"--device", "test:7"}, "Unable to open Data Source\ntest:7: "},
      {{"--mode", "Sepia"}, "\"Sepia\" is not a value of the option mode"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"scan"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(Path("out.png"));
    EXPECT_EQ(Cli(args), 1) << c.message;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_FALSE(std::filesystem::exists(Path("out.png"))) << c.message;
  }
}

TEST_F(ScanCommand, NoScannerConfigured) {
  TScopedScanConfig none(TestScanConfig("sane-none"));
  EXPECT_EQ(Cli({"scan", Path("out.png")}), 1);
  EXPECT_EQ(err_, "tweenix-cli scan: Unable to open Data Source\nNo scanner was found.\n");
  EXPECT_EQ(Cli({"scan", "--list"}), 0);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, "tweenix-cli scan: No scanner was found.\n");
}

}  // namespace
}  // namespace tweenix
