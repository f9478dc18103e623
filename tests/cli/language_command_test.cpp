#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "../write_faults.h"
#include "cli_runner.h"

namespace tweenix {
namespace {

class LanguageCommand : public testing::CliTest {
 protected:
  // The command, given up on after 20 s so that a hang fails the test instead of the run.
  int Bounded(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"language"};
    all.insert(all.end(), args.begin(), args.end());
    const std::string saved = TWEENIX_CLI;
    std::string command = "timeout 20 '" + saved + "'";
    for (const auto& a : all) command += " '" + a + "'";
    command += " >'" + Path("stdout.txt") + "' 2>'" + Path("stderr.txt") + "'";
    const int status = std::system(command.c_str());
    out_ = ReadText(Path("stdout.txt"));
    err_ = ReadText(Path("stderr.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The complete English file with one text replaced.
  std::string TemplateWith(const std::string& name, int id, const std::string& text) {
    EXPECT_EQ(Cli({"language", "template"}), 0) << err_;
    const std::string changed =
        std::regex_replace(out_, std::regex("\n" + std::to_string(id) + " = [^\n]*\n"),
                           "\n" + std::to_string(id) + " = " + text + "\n");
    EXPECT_NE(changed, out_);
    std::ofstream(Path(name), std::ios::binary) << changed;
    return Path(name);
  }
};

TEST_F(LanguageCommand, OnlyRegularFilesOfALanguageFilesSizeAreRead) {
  ASSERT_EQ(::mkfifo(Path("pipe.lrs").c_str(), 0600), 0);
  // Sparse: the size is claimed without the disk space.
  const int fd = ::open(Path("huge.lrs").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 17 * 1024 * 1024), 0);
  ::close(fd);
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {Path("pipe.lrs"), "\"" + Path("pipe.lrs") + "\" - it is a named pipe, not a regular file"},
      {"/dev/zero", "\"/dev/zero\" - it is a character device, not a regular file"},
      {Path("huge.lrs"),
       Path("huge.lrs") + " is 17825792 bytes long; a language file may have at most 16777216"},
  };
  for (const auto& c : cases)
    for (const char* command : {"check", "template"}) {
      SCOPED_TRACE(std::string(command) + " " + c.file);
      EXPECT_EQ(Bounded({command, c.file}), 1);
      EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
      EXPECT_EQ(out_, "");
    }
}

TEST_F(LanguageCommand, AHugeFieldWidthIsRefusedByTheCheck) {
  // 1003: "Not enough memory for a picture of %d x %d pixels"
  struct Case {
    const char* text;
    const char* width;  // nullptr: accepted
  } cases[] = {
      {"Kein Speicher: %999999999d x %d", "999999999"},
      {"Kein Speicher: %d x %.2000000000d", "2000000000"},
      {"Kein Speicher: %101d x %d", "101"},
      {"Kein Speicher: %100d x %d", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string file = TemplateWith("wide.lrs", 1003, c.text);
    const int code = Bounded({"check", file});
    const std::string line = "text 1003 asks for a field ";
    if (c.width) {
      EXPECT_EQ(code, 1);
      EXPECT_NE(out_.find(line + c.width + " characters wide; at most 100 are allowed"),
                std::string::npos)
          << out_;
      EXPECT_NE(out_.find("; 1 refused"), std::string::npos) << out_;
    } else {
      EXPECT_EQ(code, 0) << out_;
      EXPECT_EQ(out_.find(line), std::string::npos) << out_;
    }
    // The template in that language keeps English where the width was refused.
    EXPECT_EQ(Bounded({"template", file}), 0) << err_;
  }
}

TEST_F(LanguageCommand, ADamagedLineIsQuotedShort) {
  const std::string section = "[" + std::string(5000, 'x') + "]";
  const std::string file = TemplateWith("damaged.lrs", 1003, "ok\n" + section);
  EXPECT_EQ(Bounded({"check", file}), 1);
  EXPECT_NE(err_.find("[" + std::string(76, 'x') + "..."), std::string::npos) << err_.size();
  EXPECT_LT(err_.size(), 400u) << err_;
}

TEST_F(LanguageCommand, QtsNotesAboutTheDesktopStayOffTheTerminal) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = runtime ? runtime : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  const int code = Cli({"language", "template"});
  const std::string err = err_;
  ASSERT_TRUE(testing::WriteBytes(Path("de.lrs"), out_));
  const int check = Cli({"language", "check", Path("de.lrs")});
  if (runtime) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(check, 0) << out_;
  EXPECT_EQ(err_, "");
}

}  // namespace
}  // namespace tweenix
