#include "foundation/program_version.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "foundation/program_folders.h"
#include "foundation/texts.h"

namespace tweenix {
namespace {

// The version as the project's CMakeLists.txt states it, split into its numbers.
std::vector<unsigned> CMakeVersion(std::string* text) {
  // A file that can't be opened yields an empty text, the search then finds nothing, and the
  // caller gets an empty vector.
  std::ifstream cmake(std::string(TWEENIX_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string all((std::istreambuf_iterator<char>(cmake)), {});
  std::smatch m;
  if (!std::regex_search(all, m, std::regex(R"(project\(Tweenix VERSION ([0-9.]+))"))) return {};
  *text = m[1].str();
  std::vector<unsigned> parts;
  std::stringstream ss(*text);
  for (std::string part; std::getline(ss, part, '.');) parts.push_back(std::stoul(part));
  // Parts left out count as 0, so "1.2" becomes 1, 2, 0, 0, and callers can index four numbers.
  parts.resize(4, 0);
  return parts;
}

TEST(ProgramVersion, ComesFromTheProjectVersion) {
  std::string text;
  const std::vector<unsigned> v = CMakeVersion(&text);
  // This has to be an ASSERT, because the indexing below would run past an empty vector.
  ASSERT_EQ(v.size(), 4u) << "no project version in CMakeLists.txt";
  EXPECT_EQ(std::string(ProgramVersionString()), text);
  const TVersionInfo& info = ProgramVersion();
  // Each 32-bit word packs two numbers, the first in the high half: 1.55 is (1 << 16) | 55 =
  // 65591.
  for (uint32_t ms : {info.FileVersionMS, info.ProductVersionMS}) {
    EXPECT_EQ(ms >> 16, v[0]);
    EXPECT_EQ(ms & 0xFFFF, v[1]);
  }
  for (uint32_t ls : {info.FileVersionLS, info.ProductVersionLS}) {
    EXPECT_EQ(ls >> 16, v[2]);
    EXPECT_EQ(ls & 0xFFFF, v[3]);
  }
  EXPECT_EQ(info.ProductName, "Tweenix");
  // Language files name the version they are made for as major.minor.build.
  EXPECT_EQ(LoadStr(sVersionText),
            std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[3]));
  EXPECT_EQ(ProgramVersionText(), std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
                                      std::to_string(v[2]) + " (build " + std::to_string(v[3]) +
                                      ")");
}

TEST(ProgramVersion, ShippedLanguageFilesNameThisVersion) {
  // A language file naming another version is refused at start, so the files shipped
  // with the program follow the project version.
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(TWEENIX_SOURCE_DIR) / "data" / "languages";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no language files in " << folder;
  const std::string key = std::to_string(sVersionText) + " = ";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".lrs") continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line, version;
    // Only a line that begins with the key counts, and the last such line wins. A file without one
    // leaves version empty and fails the comparison.
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) version = line.substr(key.size());
    EXPECT_EQ(version, LoadStr(sVersionText)) << entry.path();
  }
  // Without this check a folder holding no .lrs files would pass, as the loop would have compared
  // nothing.
  EXPECT_GT(files, 0);
}

TEST(ProgramVersion, AboutBoxNumbers) {
  // The minor number is padded to two digits, and the build is added after it only when it isn't
  // 0: 1, 5, 2004, 3 gives 1.05.3 followed by 2004.
  struct Case {
    unsigned major, minor, release, build;
    const char* expected;
  } cases[] = {
      {1, 55, 2004, 0, " 1.55     2004"},  {1, 5, 2004, 0, " 1.05     2004"},
      {1, 5, 2004, 3, " 1.05.3     2004"}, {0, 1, 0, 0, " 0.01     0"},
      {2, 10, 7, 12, " 2.10.12     7"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AboutVersionNumbers((c.major << 16) | c.minor, (c.release << 16) | c.build),
              c.expected)
        << c.major << "." << c.minor << "." << c.release << "." << c.build;
}

TEST(ProgramVersion, MetainfoNamesThisVersionAsTheNewestRelease) {
  std::ifstream in(std::string(TWEENIX_SOURCE_DIR) + "/data/com.orrelwick.Tweenix.metainfo.xml");
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(all, m, std::regex(R"re(<release version="([^"]*)")re")));
  EXPECT_EQ(m[1].str(), ProgramVersionString());
}

// Whether a shell command succeeded, and what it printed on its standard output.
bool Succeeds(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  std::string text;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (output) *output = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(ProgramVersion, RevisionIsTheCommitTheSourceTreeWasBuiltFrom) {
  const std::string revision = ProgramRevision();
  std::string top;
  const std::string git = "git -C " + Quoted(TWEENIX_SOURCE_DIR) + " ";
  if (!Succeeds(git + "rev-parse --show-toplevel", &top) ||
      std::filesystem::weakly_canonical(top) !=
          std::filesystem::weakly_canonical(TWEENIX_SOURCE_DIR)) {
    EXPECT_EQ(revision, "") << "no git checkout of the source tree to name";
    return;
  }
  ASSERT_TRUE(std::regex_match(revision, std::regex("[0-9a-f]{4,40}"))) << revision;
  // Commits may have been made since the build; the revision is one of the checkout's.
  EXPECT_TRUE(Succeeds(git + "cat-file -e " + revision + "^{commit}")) << revision;
}

// The build step that finds the revision, run as the build runs it.
class GitRevisionScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Succeeds("cmake --version")) GTEST_SKIP() << "cmake not installed";
    dir_ =
        std::filesystem::temp_directory_path() / ("tweenix_revision_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "plain");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The revision the script writes for a source folder and a git program; "?" when the
  // script failed or wrote no header.
  std::string Revision(const std::string& source, const std::string& git) const {
    const std::string header = (dir_ / "git_revision.h").string();
    std::filesystem::remove(header);
    if (!Succeeds("cmake -DSOURCE_DIR=" + Quoted(source) + " -DGIT_EXECUTABLE=" + Quoted(git) +
                  " -DOUTPUT=" + Quoted(header) + " -P " +
                  Quoted(std::string(TWEENIX_SOURCE_DIR) + "/src/foundation/git_revision.cmake")))
      return "?";
    std::ifstream in(header);
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    std::smatch m;
    if (!std::regex_search(all, m, std::regex(R"re(#define TWEENIX_GIT_REVISION "([^"]*)")re")))
      return "?";
    return m[1].str();
  }

  std::filesystem::path dir_;
};

TEST_F(GitRevisionScript, EmptyWithoutGitOrOutsideTheCheckout) {
  std::string git;
  const bool have_git = Succeeds("command -v git", &git);
  struct Case {
    std::string source, git, why;
  } cases[] = {
      {(dir_ / "plain").string(), "", "no git at all"},
      {TWEENIX_SOURCE_DIR, (dir_ / "no-such-git").string(), "git missing where it was found"},
      {(dir_ / "plain").string(), git, "a folder that is no checkout"},
      // An unpacked source archive inside some other checkout must not name its commits.
      {std::string(TWEENIX_SOURCE_DIR) + "/src", git, "a folder inside a checkout"},
  };
  for (const Case& c : cases) {
    if (c.git == git && !have_git) continue;
    EXPECT_EQ(Revision(c.source, c.git), "") << c.why;
  }
}

TEST_F(GitRevisionScript, NamesTheCheckoutsCommitAndRewritesOnlyOnChange) {
  std::string git, head, top;
  if (!Succeeds("command -v git", &git)) GTEST_SKIP() << "git not installed";
  const std::string source = (dir_ / "checkout").string();
  const std::string in = "git -C " + Quoted(source) + " ";
  std::filesystem::create_directories(source);
  ASSERT_TRUE(Succeeds(in + "init -q"));
  ASSERT_TRUE(Succeeds(in + "-c user.name=t -c user.email=t@t commit -q --allow-empty -m one"));
  ASSERT_TRUE(Succeeds(in + "rev-parse --short HEAD", &head));
  EXPECT_EQ(Revision(source, git), head);

  // Unchanged, the header keeps its time, so that nothing is compiled again.
  const auto header = dir_ / "git_revision.h";
  const auto old_time = std::filesystem::last_write_time(header) - std::chrono::hours(1);
  std::filesystem::last_write_time(header, old_time);
  ASSERT_TRUE(
      Succeeds("cmake -DSOURCE_DIR=" + Quoted(source) + " -DGIT_EXECUTABLE=" + Quoted(git) +
               " -DOUTPUT=" + Quoted(header.string()) + " -P " +
               Quoted(std::string(TWEENIX_SOURCE_DIR) + "/src/foundation/git_revision.cmake")));
  EXPECT_EQ(std::filesystem::last_write_time(header), old_time);

  ASSERT_TRUE(Succeeds(in + "-c user.name=t -c user.email=t@t commit -q --allow-empty -m two"));
  std::string next;
  ASSERT_TRUE(Succeeds(in + "rev-parse --short HEAD", &next));
  ASSERT_NE(next, head);
  EXPECT_EQ(Revision(source, git), next);
}

TEST(ProgramFolders, BuildTreeFindsTheSourceData) {
  // A test program runs from the build tree: the source tree's data folder is searched,
  // after the installed layout.
  const std::vector<std::string> folders = ProgramDataFolders();
  ASSERT_FALSE(folders.empty());
  EXPECT_NE(folders.front().find("share/tweenix"), std::string::npos) << folders.front();
  EXPECT_EQ(folders.back(), std::string(TWEENIX_SOURCE_DIR) + "/data");
  EXPECT_EQ(FindProgramData("icons/tweenix.svg"),
            std::string(TWEENIX_SOURCE_DIR) + "/data/icons/tweenix.svg");
  // A file found in none of the folders gives an empty path, not an exception.
  EXPECT_EQ(FindProgramData("no/such/file"), "");
}

}  // namespace
}  // namespace tweenix
