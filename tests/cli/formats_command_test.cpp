#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "cli_runner.h"

namespace tweenix {
namespace {

namespace fs = std::filesystem;

// Runs tweenix-cli with plug-in folders of the test's own: the built Netpbm plug-in's
// folder when asked, and empty XDG data folders, so that nothing installed on the machine
// takes part.
class FormatsCommand : public testing::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    for (const char* n :
         {"TWEENIX_PLUGIN_PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CACHE_HOME"}) {
      const char* v = std::getenv(n);
      saved_.push_back({n, v ? v : "", v != nullptr});
    }
    setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
    setenv("XDG_DATA_DIRS", Path("system").c_str(), 1);
    setenv("XDG_CACHE_HOME", Path("cache").c_str(), 1);
    unsetenv("TWEENIX_PLUGIN_PATH");
  }
  void TearDown() override {
    for (const auto& s : saved_)
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    CliTest::TearDown();
  }
  static std::string PluginFolder() { return fs::path(TWEENIX_PNM_PLUGIN).parent_path().string(); }
  void UsePlugins(const std::string& folders) { setenv("TWEENIX_PLUGIN_PATH", folders.c_str(), 1); }

  // A 3 x 2 raw PPM with known pixels.
  std::string WritePpm(const std::string& name) {
    // The bytes are listed as characters because a string literal would end at the first zero. The
    // 18 values are 3 x 2 pixels in Red, Green, Blue order.
    const std::string rgb = {'\xff', 0,  0,  0,  '\xff', 0,  0,  0,  '\xff',
                             10,     20, 30, 40, 50,     60, 70, 80, 90};
    // Exactly one newline separates the header from the pixel bytes; a second one would count as
    // the first pixel byte.
    std::ofstream(Path(name), std::ios::binary) << "P6\n3 2\n255\n" << rgb;
    return Path(name);
  }

  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  // Filled by SetUp in the order of the variable names and played back by TearDown.
  std::vector<Saved> saved_;
};

TEST_F(FormatsCommand, ConvertReadsAndWritesNetpbmWithThePlugin) {
  WritePpm("a.ppm");
  UsePlugins(PluginFolder());
  ASSERT_EQ(Cli({"convert", Path("a.ppm"), Path("b.png")}), 0) << err_;
  EXPECT_EQ(err_, "");
  const TLinearBitmap b = Load(Path("b.png"));
  ASSERT_EQ(b.PixelFormat, pf24bit);
  ASSERT_EQ(b.Width, 3);
  // The last pixel of the PPM is 70, 80, 90, so it reads back here in reverse order.
  const uint8_t* p = b.PixelPtr(2, 1);  // Blue, Green, Red
  EXPECT_EQ(p[0], 90);
  EXPECT_EQ(p[1], 80);
  EXPECT_EQ(p[2], 70);

  ASSERT_EQ(Cli({"convert", Path("b.png"), Path("c.ppm")}), 0) << err_;
  // Comparing whole files also pins the header that the plug-in writes, not just the pixels.
  EXPECT_EQ(ReadText(Path("c.ppm")), ReadText(Path("a.ppm")));
}

TEST_F(FormatsCommand, WithoutThePluginNetpbmIsAnUnsupportedFormat) {
  WritePpm("a.ppm");
  EXPECT_EQ(Cli({"convert", Path("a.ppm"), Path("b.png")}), 1);
  EXPECT_EQ(err_, "tweenix-cli convert: Unsupported file format: PPM\n");
  EXPECT_FALSE(fs::exists(Path("b.png")));
}

TEST_F(FormatsCommand, ListsFormatsHandlersFoldersAndRefusedLibraries) {
  fs::create_directories(Path("broken"));
  std::ofstream(Path("broken/junk.so")) << "not a library";
  UsePlugins(PluginFolder() + ":" + Path("broken") + ":relative");
  ASSERT_EQ(Cli({"formats"}), 0) << err_;
  const std::string plugin = fs::path(TWEENIX_PNM_PLUGIN).filename().string();
  auto has = [&](const std::string& pattern) {
    return std::regex_search(out_, std::regex(pattern, std::regex::multiline));
  };
  EXPECT_TRUE(has("^Extension +Read +Write +Description$")) << out_;
  EXPECT_TRUE(has("^PNG +built-in +built-in +Portable Network Graphics$")) << out_;
  EXPECT_TRUE(has("^JPE +built-in +- +Joint Picture Expert Group$")) << out_;
  // Named as the save dialog names them, though opened under one entry.
  EXPECT_TRUE(has("^EMF +built-in +built-in +Windows Enhanced metafile$")) << out_;
  EXPECT_TRUE(has("^WMF +built-in +built-in +Windows metafile$")) << out_;
  // A plug-in's type is named as its save entry names it, the open entry grouping them.
  EXPECT_TRUE(has("^PPM +plug-in " + plugin + " +plug-in " + plugin + " +Portable pixmap$"))
      << out_;
  EXPECT_TRUE(has("^PGM +plug-in " + plugin + " +plug-in " + plugin + " +Portable graymap$"))
      << out_;
  EXPECT_TRUE(has("^PBM +plug-in " + plugin + " +- +Portable anymap$")) << out_;
  EXPECT_NE(out_.find("  " + PluginFolder() + " (TWEENIX_PLUGIN_PATH): 1 plug-in(s)\n"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("  relative (TWEENIX_PLUGIN_PATH): not searched, not an absolute path\n"),
            std::string::npos);
  EXPECT_NE(out_.find("  " + Path("data") +
                      "/Lumentry/plugins (XDG_DATA_HOME): not searched, "
                      "not present\n"),
            std::string::npos);
  EXPECT_NE(out_.find("  " + Path("system") + "/Lumentry/plugins (XDG_DATA_DIRS)"),
            std::string::npos);
  EXPECT_NE(out_.find("Refused plug-ins:\n  " + Path("broken/junk.so") +
                      ": not a library this program can load ("),
            std::string::npos)
      << out_;

  // Other commands name a refused library on stderr when they need a plug-in, and go on.
  std::ofstream(Path("a.xyz")) << "x";
  EXPECT_EQ(Cli({"info", Path("a.xyz")}), 1);
  EXPECT_NE(err_.find("tweenix-cli: Plug-in " + Path("broken/junk.so") + " refused: "),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("Unsupported file format"), std::string::npos) << err_;
}

// Libraries are tried when a command first needs a plug-in format, and once per version:
// commands that read no picture or only built-in formats never wait for a library.
TEST_F(FormatsCommand, LibrariesAreTriedOnlyWhenNeededAndOnce) {
  fs::create_directories(Path("plugins"));
  for (const char* variant : {"crash", "full"})
    fs::copy_file(fs::path(TWEENIX_TEST_PLUGIN_DIR) / (std::string(variant) + ".so"),
                  Path("plugins/") + variant + ".so");
  UsePlugins(Path("plugins"));
  const std::string cache = Path("cache/Tweenix/plugins");
  SavePicture("a.bmp", 2, 2, 1);
  struct Case {
    std::vector<std::string> args;
    std::string out;  // the start of it
  };
  const Case untouched[] = {
      {{"eval", "1+1"}, "2"},
      {{"info", Path("a.bmp")}, ""},
      {{"convert", Path("a.bmp"), Path("b.png")}, ""},
  };
  for (const Case& c : untouched) {
    SCOPED_TRACE(c.args[0]);
    ASSERT_EQ(Cli(c.args), 0) << err_;
    EXPECT_EQ(out_.substr(0, c.out.size()), c.out);
    EXPECT_EQ(err_, "");
    EXPECT_FALSE(fs::exists(cache));
  }

  ASSERT_EQ(Cli({"convert", Path("a.bmp"), Path("c.tst")}), 0) << err_;
  EXPECT_EQ(err_, "tweenix-cli: Plug-in " + Path("plugins/crash.so") +
                      " refused: it crashed while being loaded (Segmentation fault)\n");
  EXPECT_EQ(ReadText(Path("c.tst")), "saved by test plug-in\n");
  ASSERT_TRUE(fs::exists(cache));
  const std::string verdicts = ReadText(cache);
  EXPECT_NE(verdicts.find(Path("plugins/crash.so") + "\t"), std::string::npos) << verdicts;
  EXPECT_NE(verdicts.find(Path("plugins/full.so") + "\t"), std::string::npos) << verdicts;

  // The next start takes the verdicts as they were written, without trying again.
  const auto written = fs::last_write_time(cache);
  ASSERT_EQ(Cli({"formats"}), 0) << err_;
  EXPECT_NE(out_.find("Refused plug-ins:\n  " + Path("plugins/crash.so") +
                      ": it crashed while being loaded"),
            std::string::npos)
      << out_;
  EXPECT_EQ(fs::last_write_time(cache), written);
}

// SetUp has already removed the plug-in path, so no call is needed here to turn plug-ins off.
TEST_F(FormatsCommand, WithoutPluginsOnlyTheBuiltinFormatsAreListed) {
  ASSERT_EQ(Cli({"formats"}), 0) << err_;
  EXPECT_EQ(out_.find("plug-in "), std::string::npos) << out_;
  EXPECT_NE(out_.find("Plug-ins:\n  none\n"), std::string::npos) << out_;
  EXPECT_EQ(out_.find("Refused"), std::string::npos);
}

}  // namespace
}  // namespace tweenix
