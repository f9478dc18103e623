#include "workspace/program_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tweenix {
namespace {

TEST(ProgramSetup, DefaultsOnEmptyStoreAndTypedRoundTrip) {
  const std::string key = "Software\\OrrelwickTest\\Defaults";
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
    out << "garbage line\nLumentryPath=x:oops\nWindowState=i:12abc\nOk=s:fine\n";
  }
  TProgramSetup s(key);
  EXPECT_EQ(s.ReadString("LumentryPath", "/opt"), "/opt");
  EXPECT_EQ(s.ReadInteger("WindowState", 2), 2);
  EXPECT_EQ(s.ReadString("Ok", ""), "fine");
}

TEST(ProgramSetup, KeyCannotEscapeTheConfigFolder) {
  TProgramSetup s("Software\\..\\..\\evil");
  EXPECT_EQ(s.FilePath().rfind(TProgramSetup::ConfigHome(), 0), 0u);
  EXPECT_EQ(s.FilePath().find(".."), std::string::npos);
}

}  // namespace
}  // namespace tweenix
