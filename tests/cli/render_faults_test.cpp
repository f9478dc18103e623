#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../write_faults.h"
#include "animation/video_codecs.h"
#include "animation/video_containers.h"
#include "cli_runner.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

// tweenix-cli render against real faults: it never reports success when the output was
// not written, names the file and the reason, and leaves the old file as it was.
class RenderFaults : public testing::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    SavePicture("a.bmp", 160, 120, 1);
    SavePicture("b.bmp", 160, 120, 2);
    ASSERT_EQ(Cli({"project", "new", "--image1", Path("a.bmp"), "--image2", Path("b.bmp"),
                   "--corners", "--point", "60,50,90,70", "-o", Path("p.twx")}),
              0)
        << err_;
    fs::create_directories(Path("out"));
  }
  void TearDown() override {
    ::chmod(Path("out").c_str(), 0755);
    CliTest::TearDown();
  }

  std::vector<std::string> Render(const std::string& output, const std::string& frames) {
    return {TWEENIX_CLI, "render", Path("p.twx"), output, "--frames", frames};
  }

  static bool Writable(const std::string& ext) {
    return ext == "gif" || ext == "png" ||
           !ChooseVideoEncoding("v." + ext, DefaultVideoCodec(ext), 16, 16).Encoder.empty();
  }
};

const char* const kOutputs[] = {"avi", "mp4", "mkv", "webm", "gif", "png"};

TEST_F(RenderFaults, RefusedTargetsFailWithTheReason) {
  for (const std::string ext : kOutputs) {
    if (!Writable(ext)) continue;
    // Picture files get numbers in their names: the first frame's name is the target.
    const std::string name = ext == "png" ? "f" : "v";
    const std::string written = Path("out/" + name + (ext == "png" ? "0" : "") + "." + ext);
    const std::string target = Path("out/" + name + "." + ext);
    struct Case {
      const char* reason;
      std::function<void()> plant;
    } cases[] = {
        {"Read-only file",
         [&] {
           ASSERT_TRUE(testing::WriteBytes(written, "old"));
           ::chmod(written.c_str(), 0444);
         }},
        {"Is a directory", [&] { fs::create_directories(written + "/inside"); }},
    };
    for (const Case& c : cases) {
      fs::remove_all(Path("out"));
      fs::create_directories(Path("out"));
      c.plant();
      std::string err;
      EXPECT_EQ(testing::RunProgram(Render(target, "5"), &err), 1) << ext << ": " << err;
      EXPECT_NE(err.find("\"" + written + "\""), std::string::npos) << err;
      EXPECT_NE(err.find(c.reason), std::string::npos) << err;
      if (fs::is_directory(written))
        EXPECT_TRUE(fs::exists(written + "/inside"));
      else
        EXPECT_EQ(testing::FileBytes(written), "old");
    }
  }
}

TEST_F(RenderFaults, FullDiskExitsNonZeroAndKeepsTheOldFile) {
  for (const std::string ext : kOutputs) {
    if (!Writable(ext)) continue;
    const std::string target = Path("out/v." + ext);
    // Picture files: the last frame's name, which a failed run never reaches.
    const std::string old = ext == "png" ? Path("out/v39.png") : target;
    const std::string report = testing::InChild([&] {
      const std::string reason =
          testing::FillDisk(Path("out"), 4096, [&] { testing::WriteBytes(old, "old"); });
      if (reason.empty()) return std::string("<no full disk>");
      std::string err;
      const int code = testing::RunProgram(Render(target, "40"), &err);
      std::string litter;
      for (const auto& f : testing::FolderEntries(Path("out")))
        if (f.rfind(".tweenix-", 0) == 0) litter += f;
      return std::to_string(code) + "|" + reason + "|" + testing::FileBytes(old) + "|" + litter +
             "|" + err;
    });
    EXPECT_EQ(report.substr(0, report.find('|')), "1") << ext << ": " << report;
    const size_t r = report.find('|') + 1;
    const std::string reason = report.substr(r, report.find('|', r) - r);
    EXPECT_NE(report.find("|old||"), std::string::npos) << ext << ": " << report;
    EXPECT_NE(report.find(reason + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\"" + Path("out/v")), std::string::npos) << report;
  }
}

TEST_F(RenderFaults, KillDuringTheExportKeepsTheOldFileAndLeavesNothing) {
  for (const std::string ext : kOutputs) {
    if (!Writable(ext)) continue;
    fs::remove_all(Path("out"));
    fs::create_directories(Path("out"));
    const std::string target = Path("out/v." + ext);
    const std::string old = ext == "png" ? Path("out/v599.png") : target;
    ASSERT_TRUE(testing::WriteBytes(old, "old"));
    // Videos are killed with data in the new file; a GIF is written at the end, so it is
    // killed while its new file waits; picture files while one of them is being written.
    const off_t bytes = ext == "gif" || ext == "png" ? 0 : 1;
    ASSERT_TRUE(testing::KillWhileWriting(Render(target, "600"), Path("out"), bytes)) << ext;
    EXPECT_EQ(testing::FileBytes(old), "old") << ext;
    for (const auto& f : testing::FolderEntries(Path("out"))) {
      EXPECT_EQ(f.find(".tweenix-"), std::string::npos) << f;
      if (ext != "png") {
        EXPECT_EQ(f, "v." + ext);
      }
    }
  }
}

TEST_F(RenderFaults, WhatAKilledExportLeftGoesAtTheNextWriteIntoItsFolder) {
  // A GIF with one palette for all frames keeps its frames in a named scratch file until
  // the end; the kill leaves it behind.
  std::vector<std::string> args = Render(Path("out/v.gif"), "600");
  args.push_back("--global-palette");
  ASSERT_TRUE(testing::KillWhileWriting(args, Path("out"), 100000));
  std::vector<std::string> litter;
  for (const auto& f : testing::FolderEntries(Path("out")))
    if (f.rfind(".tweenix-", 0) == 0) litter.push_back(f);
  ASSERT_FALSE(litter.empty()) << "the export left nothing to sweep";
  // Seconds after the kill, not a minute: any write into the folder clears it.
  ASSERT_EQ(Cli({"convert", Path("a.bmp"), Path("out/a.png")}), 0) << err_;
  EXPECT_EQ(testing::FolderEntries(Path("out")), std::vector<std::string>{"a.png"});
}

}  // namespace
}  // namespace tweenix
