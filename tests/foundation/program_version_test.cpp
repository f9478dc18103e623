/*
 * Holds the version built into the program against the one in the project's CMakeLists.txt and
 * against the shipped language files, then checks the search for data folders. CMakeVersion reads
 * the project line when the test runs, so TWEENIX_SOURCE_DIR must still point to the source tree.
 * Its four numbers serve as the reference for the packed version words and the formatted texts.
 */
#include "foundation/program_version.h"

#include <gtest/gtest.h>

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
