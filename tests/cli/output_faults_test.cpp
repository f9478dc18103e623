#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "../write_faults.h"
#include "cli_runner.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

// Runs tweenix-cli with standard output going to Output (a file or a device); gives the exit
// code and what it said on stderr.
int RunToOutput(const std::vector<std::string>& args, const std::string& output, std::string* err) {
  std::vector<std::string> command{TWEENIX_CLI};
  command.insert(command.end(), args.begin(), args.end());
  return testing::RunProgram(command, err, output);
}

class OutputFaults : public testing::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    SavePicture("a.bmp", 40, 30, 1);
    SavePicture("b.bmp", 40, 30, 2);
    ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--image2", Path("b.bmp"),
                   "--corners", "--point", "10,10,12,14", "-o", Path("p.twx")}),
              0)
        << err_;
  }

  // Commands whose answer is their standard output.
  std::vector<std::vector<std::string>> Printing() const {
    return {{"language", "template"},
            {"info", Path("p.twx")},
            {"info", Path("a.bmp"), "--json"},
            {"triangulate", Path("p.twx"), "--json"},
            {"formats"},
            {"eval", "1+1"},
            {"--version"},
            {"info", "--help"}};
  }
};

TEST_F(OutputFaults, AnOutputThatCannotBeWrittenFailsWithTheReason) {
  for (const auto& args : Printing()) {
    SCOPED_TRACE(args[0] + " " + args[1 % args.size()]);
    std::string err;
    ASSERT_EQ(RunToOutput(args, Path("fine.txt"), &err), 0) << err;
    EXPECT_GT(fs::file_size(Path("fine.txt")), 0u);
    EXPECT_EQ(RunToOutput(args, "/dev/full", &err), 1);
    EXPECT_NE(err.find("Error writing \"standard output\" - No space left on device\n"),
              std::string::npos)
        << err;
  }
}

TEST_F(OutputFaults, ATemplateCutShortByAFullDiskIsAFailure) {
  std::string err;
  ASSERT_EQ(RunToOutput({"language", "template"}, Path("whole.lrs"), &err), 0) << err;
  const auto whole = fs::file_size(Path("whole.lrs"));
  ASSERT_GT(whole, 20000u);
  fs::create_directories(Path("disk"));
  const std::string report = testing::InChild([&] {
    const std::string reason = testing::FillDisk(Path("disk"), 8192, [] {});
    if (reason.empty()) return std::string("<no full disk>");
    std::string message;
    const int code = RunToOutput({"language", "template"}, Path("disk/cut.lrs"), &message);
    return std::to_string(code) + "|" + reason + "|" +
           std::to_string(testing::FileBytes(Path("disk/cut.lrs")).size()) + "|" + message;
  });
  ASSERT_NE(report, "<no full disk>");
  EXPECT_EQ(report.substr(0, 2), "1|") << report;
  const size_t r = report.find('|') + 1;
  const std::string reason = report.substr(r, report.find('|', r) - r);
  EXPECT_NE(report.find("Error writing \"standard output\" - " + reason), std::string::npos)
      << report;
  const size_t s = report.find('|', r) + 1;
  EXPECT_LT(std::stoull(report.substr(s, report.find('|', s) - s)), whole) << report;
}

TEST_F(OutputFaults, PrintingToAFullDiskKeepsTheOldPdf) {
  // Noise, so that the PDF cannot compress it into the few free bytes.
  TLinearBitmap noise(300, 300, pf24bit);
  std::mt19937 random(7);
  for (int i = 0; i < noise.Size; ++i) noise.Map[i] = static_cast<uint8_t>(random());
  noise.SaveToFile(Path("noise.bmp"));
  // 0 bytes free: nothing of the new PDF reaches the disk; a few KB: part of it does.
  for (size_t free_bytes : {size_t{0}, size_t{8192}}) {
    SCOPED_TRACE(free_bytes);
    fs::remove_all(Path("disk"));
    fs::create_directories(Path("disk"));
    const std::string pdf = Path("disk/page.pdf");
    const std::string report = testing::InChild([&] {
      const std::string reason = testing::FillDisk(Path("disk"), free_bytes, [&] {
        testing::WriteBytes(pdf, "%PDF-1.4 the old one\n%%EOF\n");
      });
      if (reason.empty()) return std::string("<no full disk>");
      std::string err;
      const int code = testing::RunProgram({TWEENIX_CLI, "print", Path("noise.bmp"), pdf}, &err);
      std::string litter;
      for (const auto& f : testing::FolderEntries(Path("disk")))
        if (f.rfind(".tweenix-", 0) == 0) litter += f;
      return std::to_string(code) + "|" + testing::FileBytes(pdf) + "|" + litter + "|" + err;
    });
    ASSERT_NE(report, "<no full disk>");
    EXPECT_EQ(report.substr(0, report.find('|')), "1") << report;
    EXPECT_NE(report.find("|%PDF-1.4 the old one\n%%EOF\n||"), std::string::npos) << report;
    EXPECT_NE(report.find("Error writing \"" + pdf + "\" - "), std::string::npos) << report;
  }
  // With room the same command writes the file.
  std::string err;
  ASSERT_EQ(testing::RunProgram({TWEENIX_CLI, "print", Path("noise.bmp"), Path("page.pdf")}, &err),
            0)
      << err;
  EXPECT_EQ(testing::FileBytes(Path("page.pdf")).rfind("%PDF", 0), 0u);
}

}  // namespace
}  // namespace tweenix
