// The GUI program answers --help and --version on the terminal, with no display at all.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class GuiTerminalOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fs::path(TWEENIX_BINARY_DIR) / "app" / "tweenix";
    if (!fs::is_regular_file(program_)) GTEST_SKIP() << "no GUI program in this build";
    dir_ = fs::temp_directory_path() / ("tweenix_terminal_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  static std::string ReadText(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs Program with Args and neither a display nor a Qt platform named, as from a plain
  // terminal or ssh session; a program that waits for a window is stopped after a while.
  int Run(const fs::path& program, const std::vector<std::string>& args) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME='" +
                          dir_.string() + "' timeout 60 '" + program.string() + "'";
    for (const auto& a : args) command += " '" + a + "'";
    command += " >'" + (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "'";
    const int status = std::system(command.c_str());
    out_ = ReadText(dir_ / "out");
    err_ = ReadText(dir_ / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string CMakeVersion() {
    std::ifstream cmake(std::string(TWEENIX_SOURCE_DIR) + "/CMakeLists.txt");
    const std::string all((std::istreambuf_iterator<char>(cmake)), {});
    std::smatch m;
    if (!std::regex_search(all, m, std::regex(R"(project\(Tweenix VERSION ([0-9.]+))"))) return {};
    return m[1].str();
  }

  fs::path program_, dir_;
  std::string out_, err_;
};

TEST_F(GuiTerminalOptions, HelpShowsUsageAndOptions) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},
      {"-h"},
      {"samples/sample.twx", "--help"},  // asked anywhere on the line
      {"-style", "fusion", "-h"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back() + " after " + std::to_string(args.size() - 1) + " more");
    ASSERT_EQ(Run(program_, args), 0) << err_;
    EXPECT_EQ(out_.rfind("Usage: tweenix [FILE]...\n", 0), 0u) << out_;
    for (const char* option :
         {"-h, --help", "--version", "tweenix-cli --help", "(.twx)", "(.twxs)"})
      EXPECT_NE(out_.find(option), std::string::npos) << option;
    EXPECT_EQ(err_, "");
  }
}

TEST_F(GuiTerminalOptions, VersionIsTheProjectVersionAsTheBatchToolPrintsIt) {
  const std::string version = CMakeVersion();
  ASSERT_FALSE(version.empty());
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"a.twx", "--version"}}) {
    ASSERT_EQ(Run(program_, args), 0) << err_;
    EXPECT_EQ(out_, "tweenix " + version + "\n");
    EXPECT_EQ(err_, "");
  }
  ASSERT_EQ(Run(TWEENIX_CLI, {"--version"}), 0) << err_;
  EXPECT_EQ(out_, "tweenix-cli " + version + "\n");
}

}  // namespace
