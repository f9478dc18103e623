/*
 * Checks the settings store, which keeps typed values in one file per key and answers with the
 * caller's default when a value is absent or unusable. Tests write through one TProgramSetup
 * object, or straight into its file, and read back through a later object for the same key, so the
 * file is what connects them. Each test uses its own key to keep its values apart.
 */
#include "workspace/program_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tweenix {
namespace {

TEST(ProgramSetup, DefaultsOnEmptyStoreAndTypedRoundTrip) {
  const std::string key = "Software\\OrrelwickTest\\Defaults";
  // A file from an earlier run would hold the values written below and hide the defaults.
  std::filesystem::remove(TProgramSetup(key).FilePath());
  {
    TProgramSetup s(key);
    EXPECT_EQ(s.ReadString("Language", "English"), "English");
    EXPECT_EQ(s.ReadInteger("WindowState", 2), 2);
    EXPECT_TRUE(s.ReadBool("ShowPleaseSupport", true));
    s.WriteString("AnimPath", "/home/me/morphs");
    s.WriteInteger("WindowState", 0);
    s.WriteBool("SimpleColorMapper", false);
  }
  TProgramSetup again(key);
  // The defaults passed here differ from the stored values, so a lost write cannot pass unnoticed.
  EXPECT_EQ(again.ReadString("AnimPath", "x"), "/home/me/morphs");
  EXPECT_EQ(again.ReadInteger("WindowState", 2), 0);
  EXPECT_FALSE(again.ReadBool("SimpleColorMapper", true));
}

TEST(ProgramSetup, ValueOfWrongTypeReadsAsMissing) {
  const std::string key = "Software\\OrrelwickTest\\Types";
  {
    TProgramSetup s(key);
    s.WriteString("WindowState", "2");
    s.WriteInteger("Language", 7);
  }
  TProgramSetup s(key);
  EXPECT_EQ(s.ReadInteger("WindowState", 2), 2);
  // The default 2 above equals the stored text "2"; only a second default shows that the text is
  // not converted.
  EXPECT_EQ(s.ReadInteger("WindowState", 5), 5);
  EXPECT_EQ(s.ReadString("Language", "English"), "English");
  EXPECT_TRUE(s.ReadBool("Language", false));  // any non-zero number is true
}

TEST(ProgramSetup, OpeningCreatesKeyAndDamagedLinesAreIgnored) {
  const std::string key = "Software\\OrrelwickTest\\Lumentry";
  std::string path = TProgramSetup(key).FilePath();
  EXPECT_TRUE(std::filesystem::exists(path));
  {
    std::ofstream out(path, std::ios::trunc);
    // In turn: no equals sign, an unknown type letter, a number with trailing letters, and one
    // good line that must survive its neighbours.
    out << "garbage line\nLumentryPath=x:oops\nWindowState=i:12abc\nOk=s:fine\n";
  }
  TProgramSetup s(key);
  EXPECT_EQ(s.ReadString("LumentryPath", "/opt"), "/opt");
  EXPECT_EQ(s.ReadInteger("WindowState", 2), 2);
  EXPECT_EQ(s.ReadString("Ok", ""), "fine");
}

TEST(ProgramSetup, KeyCannotEscapeTheConfigFolder) {
  TProgramSetup s("Software\\..\\..\\evil");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(s.FilePath().rfind(TProgramSetup::ConfigHome(), 0), 0u);
  EXPECT_EQ(s.FilePath().find(".."), std::string::npos);
}

TEST(ProgramSetup, StoringNeverWritesThroughAPlantedTemporaryName) {
  namespace fs = std::filesystem;
  const std::string key = "Software\\OrrelwickTest\\Planted";
  const fs::path path = TProgramSetup(key).FilePath();
  const fs::path folder = path.parent_path();
  const fs::path victim = folder / "victim.txt";
  { std::ofstream(victim) << "keep"; }
  // A link where a fixed temporary name would be: storing must neither follow it nor
  // leave anything of its own beside the settings file.
  const fs::path planted = path.string() + ".new";
  // Removes a link left by an interrupted run, because create_symlink throws when the name is
  // taken.
  fs::remove(planted);
  fs::create_symlink(victim, planted);
  // Counted once the settings file, victim and link exist, so any extra entry later was left by
  // storing.
  const auto before = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  {
    TProgramSetup s(key);
    s.WriteString("AnimPath", "/home/me");
  }
  std::ifstream in(victim);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep");
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), before);
  EXPECT_EQ(TProgramSetup(key).ReadString("AnimPath", ""), "/home/me");
  fs::remove(planted);
  fs::remove(victim);
}

}  // namespace
}  // namespace tweenix
