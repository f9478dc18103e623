// Installs the build into a temporary prefix, as `make install PREFIX=...` does, and checks
// what a desktop needs from it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  // Stays -1 when the command could not be started or did not exit normally, so it never looks
  // like success.
  int code = -1;
  std::string output;  // stdout and stderr together
};

// The redirection is added at the end of the string, so in a compound command it would apply to
// the last part only.
Result Shell(const std::string& command) {
  Result r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  // The output has been read to its end by now. Closing earlier could stop a command that is still
  // writing, and pclose waits for it to finish.
  const int status = pclose(pipe);
  // pclose returns a wait status, not the exit code: exit code 1 usually arrives as 256 and has to
  // be unpacked.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The shell's own lookup fails with a non-zero code when the name is unknown, so the tool itself
// is not run.
bool HasTool(const std::string& name) { return Shell("command -v " + name).code == 0; }

std::string Quote(const fs::path& p) {
  // Single quotes keep spaces and dollar signs in a path from being interpreted by the shell.
  std::string quoted = "'";
  quoted += p.string();
  quoted += '\'';
  return quoted;
}

// A file that cannot be opened gives an empty string, which then fails the searches made in it.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The installation runs once for the suite, and the tests share its tree and its Result. A test
// may add files under the prefix, but must not change the installed ones.
class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test programs running at the same time apart. A leftover directory with
    // the same id is removed first, so old files cannot satisfy a check.
    prefix_ = fs::temp_directory_path() / ("tweenix_install_" + std::to_string(getpid()));
    fs::remove_all(prefix_);
    // This only copies what the build directory holds, so the build must be complete beforehand.
    install_ =
        Shell("cmake --install " + Quote(TWEENIX_BINARY_DIR) + " --prefix " + Quote(prefix_));
  }
  static void TearDownTestSuite() { fs::remove_all(prefix_); }
  // A fatal failure here keeps the test body from running, so a failed installation is reported
  // with its output instead of as many missing files.
  void SetUp() override { ASSERT_EQ(install_.code, 0) << install_.output; }

  static fs::path Share(const std::string& rest) { return prefix_ / "share" / rest; }

  static inline fs::path prefix_;
  static inline Result install_;
};

TEST_F(InstallTest, HoldsProgramsDesktopFilesIconsAndData) {
  const char* files[] = {
      "bin/tweenix",
      "bin/tweenix-cli",
      "bin/tweenix-plugin-host",
      "share/applications/com.orrelwick.Tweenix.desktop",
      "share/metainfo/com.orrelwick.Tweenix.metainfo.xml",
      "share/mime/packages/com.orrelwick.Tweenix.xml",
      "share/mime/packages/com.orrelwick.Tweenix-sequence.xml",
      "share/icons/hicolor/scalable/apps/tweenix.svg",
      "share/icons/hicolor/scalable/mimetypes/application-x-tweenix-project.svg",
      "share/tweenix/samples/sample.twx",
      "share/tweenix/samples/face1.bmp",
      "share/tweenix/samples/face2.bmp",
      "share/tweenix/samples/LICENSE.md",
      "share/tweenix/languages/German.lrs",
      "share/Lumentry/plugins/tweenix_pnm.so",
      "include/tweenix_image_plugin.h",
      "share/tweenix/manual/credits.html",
      "share/doc/tweenix/copyright",
      "share/doc/tweenix/LICENSE",
      "share/doc/tweenix/README.md",
      "share/bash-completion/completions/tweenix-cli",
      "share/zsh/vendor-completions/_tweenix-cli",
  };
  for (const char* f : files) EXPECT_TRUE(fs::is_regular_file(prefix_ / f)) << f;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string side = std::to_string(size);
    const std::string dir = "icons/hicolor/" + side + 'x' + side;
    EXPECT_TRUE(fs::is_regular_file(Share(dir + "/apps/tweenix.png"))) << dir;
    EXPECT_TRUE(fs::is_regular_file(Share(dir + "/mimetypes/application-x-tweenix-project.png")))
        << dir;
  }
  // Files of later features install once they exist in the source tree.
  for (const char* dir : {"languages", "manual"}) {
    if (fs::is_directory(fs::path(TWEENIX_SOURCE_DIR) / "data" / dir)) {
      EXPECT_TRUE(fs::is_directory(Share(std::string("tweenix/") + dir))) << dir;
    }
  }
  if (fs::is_directory(fs::path(TWEENIX_SOURCE_DIR) / "data/manual")) {
    EXPECT_TRUE(fs::is_regular_file(Share("tweenix/manual/index.html")));
    EXPECT_TRUE(fs::is_regular_file(Share("tweenix/manual/images/workspace.png")));
  }
  // The manual pages are made with the build when scdoc is there.
  if (fs::is_directory(fs::path(TWEENIX_BINARY_DIR) / "man")) {
    for (const char* page : {"tweenix.1.gz", "tweenix-cli.1.gz"})
      EXPECT_TRUE(fs::is_regular_file(Share(std::string("man/man1/") + page))) << page;
  }
  // The copyright file is Debian's machine-readable form, and the licence its full text.
  EXPECT_EQ(
      ReadText(Share("doc/tweenix/copyright"))
          .rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
      0u);
  EXPECT_NE(ReadText(Share("doc/tweenix/LICENSE")).find("GNU GENERAL PUBLIC LICENSE"),
            std::string::npos);
  const Result version = Shell(Quote(prefix_ / "bin/tweenix-cli") + " --version");
  EXPECT_EQ(version.code, 0) << version.output;
}

TEST_F(InstallTest, DesktopEntryTakesFilesAndNamesTheProjectType) {
  const std::string entry = ReadText(Share("applications/com.orrelwick.Tweenix.desktop"));
  EXPECT_NE(entry.find("\nExec=tweenix %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=tweenix\n"), std::string::npos);
  EXPECT_NE(entry.find("application/x-tweenix-project;"), std::string::npos);
  EXPECT_NE(entry.find("application/x-tweenix-sequence;"), std::string::npos);
  if (!HasTool("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate not installed";
  const Result r =
      Shell("desktop-file-validate " + Quote(Share("applications/com.orrelwick.Tweenix.desktop")));
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "");
}

TEST_F(InstallTest, MetainfoValidates) {
  const fs::path file = Share("metainfo/com.orrelwick.Tweenix.metainfo.xml");
  Result r;
  if (HasTool("appstreamcli")) {
    // Network checks are switched off in both tools, so the result does not depend on a
    // connection.
    r = Shell("appstreamcli validate --no-net " + Quote(file));
  } else if (HasTool("appstream-util")) {
    r = Shell("appstream-util validate-relax --nonet " + Quote(file));
  } else {
    GTEST_SKIP() << "neither appstreamcli nor appstream-util installed";
  }
  EXPECT_EQ(r.code, 0) << r.output;
}

// The installed Netpbm plug-in lies where the installed program looks for the system's
// plug-ins.
TEST_F(InstallTest, ProgramFindsTheInstalledPlugin) {
  // Only the prefix can supply plug-ins: the override variable is removed and the user's data
  // directory points to a path that is not created. That makes the count of one below exact.
  const std::string env = "env -u TWEENIX_PLUGIN_PATH XDG_DATA_HOME=" + Quote(prefix_ / "none") +
                          " XDG_DATA_DIRS=" + Quote(prefix_ / "share") + " ";
  const Result r = Shell(env + Quote(prefix_ / "bin/tweenix-cli") + " formats");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("PPM        plug-in tweenix_pnm.so  plug-in tweenix_pnm.so"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(Share("Lumentry/plugins").string() + " (XDG_DATA_DIRS): 1 plug-in(s)"),
            std::string::npos)
      << r.output;
}

// The installed type definitions recognise projects and sequences by their names and,
// without the extension, by their signatures; other files are left to their own types.
TEST_F(InstallTest, MimeTypeKnowsProjectsByNameAndSignature) {
  if (!HasTool("mimetype") || !fs::exists(Share("mime/mime.cache")))
    GTEST_SKIP() << "mimetype or update-mime-database not installed";
  const fs::path dir = prefix_ / "files";
  fs::create_directories(dir);
  fs::copy_file(fs::path(TWEENIX_SOURCE_DIR) / "samples/sample.twx", dir / "renamed.bin");
  std::ofstream(dir / "empty.twx").close();
  std::ofstream(dir / "empty.twxs").close();
  {
    std::ofstream text(dir / "notes.bin");
    text << "TWX is how the project files begin, but this is text\n";
    std::ofstream sequence(dir / "clip.bin");
    sequence << "TWEENIX SEQUENCE 1\nsize 0 0\nbackground F0F0F0\nstep 0 a.twx\n";
    std::ofstream other(dir / "other.bin");
    other << "TWEENIX is a name, and this is text\n";
  }
  const std::string env = "XDG_DATA_HOME=" + Quote(prefix_ / "none") +
                          " XDG_DATA_DIRS=" + Quote(prefix_ / "share") + ":/usr/share ";
  const std::string project = "application/x-tweenix-project\n";
  const std::string sequence = "application/x-tweenix-sequence\n";
  const struct {
    const char* file;
    const std::string* type;  // nullptr: none of ours
  } cases[] = {{"renamed.bin", &project}, {"empty.twx", &project}, {"notes.bin", nullptr},
               {"empty.twxs", &sequence}, {"clip.bin", &sequence}, {"other.bin", nullptr}};
  for (const auto& c : cases) {
    const Result r = Shell(env + "mimetype -b " + Quote(dir / c.file));
    ASSERT_EQ(r.code, 0) << r.output;
    if (c.type)
      EXPECT_EQ(r.output, *c.type) << c.file;
    else
      EXPECT_EQ(r.output.find("application/x-tweenix-"), std::string::npos)
          << c.file << ": " << r.output;
  }
}

}  // namespace
