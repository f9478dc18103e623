// SPDX-License-Identifier: GPL-3.0-or-later
// Checks what the package is made from, without building anything: the desktop entry and
// the AppStream data validate, the manual pages render without warnings, and every
// subcommand and option tweenix-cli answers to is in its manual page and in both shell
// completions, so that none of them drifts away from the program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a shell command; standard error is kept apart so that warnings can be told from
// the text.
Result Shell(const std::string& command) {
  Result r;
  const fs::path err = fs::temp_directory_path() / ("tweenix_pkg_err_" + std::to_string(getpid()));
  FILE* pipe = popen((command + " 2>'" + err.string() + "'").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  fs::remove(err);
  return r;
}

bool HasTool(const std::string& name) { return Shell("command -v " + name).code == 0; }

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + '\'';
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kSource = TWEENIX_SOURCE_DIR;
const fs::path kBinary = TWEENIX_BINARY_DIR;
// Where a missing command, option or operation is to be added.
constexpr char kManSource[] = " (add it to data/man/tweenix-cli.1.scd)";
constexpr char kBashSource[] = " (add it to data/completion/tweenix-cli.bash)";
constexpr char kZshSource[] = " (add it to data/completion/_tweenix-cli)";

// The built plug-in is loaded, so that its types count among the program's.
std::string Cli(const std::string& args) {
  const Result r = Shell("TWEENIX_PLUGIN_PATH=" + Quote((kBinary / "plugins").string()) + ' ' +
                         Quote(TWEENIX_CLI) + ' ' + args);
  EXPECT_EQ(r.code, 0) << args << '\n' << r.err;
  return r.out;
}

// What tweenix-cli itself says it takes: each subcommand with the options its help names
// ("--fps", "-o"), plus the options every command takes.
struct CliSurface {
  std::map<std::string, std::set<std::string>> options;  // by subcommand
  std::set<std::string> global;
  std::vector<std::string> operations;  // apply's
};

std::set<std::string> OptionsIn(const std::string& text) {
  std::set<std::string> found;
  static const std::regex option(R"((?:^|[\s\[|(])(--?[a-z][a-z0-9-]*))");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
    found.insert((*it)[1].str());
  return found;
}

// apply's operations, from its help: "... in a row: grayscale, 24bit, autocolor 0|1|2, ...;
// the colour mapper's presets levels BLACK WHITE, ..., each with [--plane ...]". Each
// piece between commas and semicolons starts with an operation unless it continues an
// argument ("X,Y X,Y") or is the closing "each with".
std::vector<std::string> ApplyOperations(const std::string& help) {
  std::vector<std::string> ops;
  const size_t start = help.find("in a row:");
  if (start == std::string::npos) return ops;
  std::string list = help.substr(start + 9);
  list = list.substr(0, list.find('\n'));
  std::stringstream pieces(list);
  std::string piece;
  while (std::getline(pieces, piece, ',')) {
    for (std::string part :
         {piece.substr(0, piece.find(';')), piece.find(';') == std::string::npos
                                                ? std::string()
                                                : piece.substr(piece.find(';') + 1)}) {
      static const std::string presets = "the colour mapper's presets ";
      size_t at = part.find_first_not_of(' ');
      if (at == std::string::npos) continue;
      part = part.substr(at);
      if (part.rfind(presets, 0) == 0) part = part.substr(presets.size());
      if (part.rfind("each with", 0) == 0) continue;
      const std::string word = part.substr(0, part.find(' '));
      if (!word.empty() &&
          std::all_of(word.begin(), word.end(),
                      [](char c) {
                        return std::islower(static_cast<unsigned char>(c)) ||
                               std::isdigit(static_cast<unsigned char>(c));
                      }) &&
          std::islower(static_cast<unsigned char>(word.back())))
        ops.push_back(word);
    }
  }
  return ops;
}

const CliSurface& Surface() {
  static const CliSurface surface = [] {
    CliSurface s;
    const std::string help = Cli("--help");
    static const std::regex command(R"(\n  ([a-z]+) )");
    for (std::sregex_iterator it(help.begin(), help.end(), command), end; it != end; ++it) {
      const std::string name = (*it)[1].str();
      // The usage line and the summary (apply names its options there).
      const std::string own = Cli(name + " --help");
      s.options[name] = OptionsIn(own);
      if (name == "apply") s.operations = ApplyOperations(own);
    }
    s.global = {"--max-pixels", "--version", "--help"};
    EXPECT_TRUE(help.find("--max-pixels N") != std::string::npos) << help;
    return s;
  }();
  return surface;
}

TEST(PackagingInputs, TheProgramsOwnListsAreReadWhole) {
  // The checks below follow these lists; an empty or shortened list would pass them all.
  const CliSurface& s = Surface();
  for (const char* name : {"apply", "convert", "eval", "formats", "frame", "info", "language",
                           "project", "render", "scan", "triangulate"})
    EXPECT_TRUE(s.options.count(name)) << name;
  EXPECT_TRUE(s.options.at("render").count("--global-palette"));
  EXPECT_TRUE(s.options.at("render").count("--list-codecs"));
  EXPECT_TRUE(s.options.at("project").count("-o"));
  EXPECT_TRUE(s.options.at("apply").count("--plane"));
  EXPECT_GE(s.operations.size(), 22u);
  for (const char* op : {"grayscale", "24bit", "autocolor", "noise", "curve", "expression"})
    EXPECT_NE(std::find(s.operations.begin(), s.operations.end(), op), s.operations.end()) << op;
  EXPECT_EQ(std::find(s.operations.begin(), s.operations.end(), "each"), s.operations.end());
}

TEST(PackagingInputs, DesktopEntryValidates) {
  if (!HasTool("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate not installed";
  const Result r = Shell("desktop-file-validate " +
                         Quote((kSource / "data/com.orrelwick.Tweenix.desktop").string()));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
}

std::string ProjectVersion() {
  const std::string cmake = ReadText(kSource / "CMakeLists.txt");
  std::smatch m;
  if (!std::regex_search(cmake, m, std::regex(R"(project\(Tweenix VERSION ([0-9.]+))"))) return {};
  return m[1].str();
}

TEST(PackagingInputs, AppStreamDataValidatesAndNamesThisRelease) {
  const fs::path file = kSource / "data/com.orrelwick.Tweenix.metainfo.xml";
  const std::string xml = ReadText(file);
  EXPECT_NE(xml.find("<project_license>GPL-3.0-or-later</project_license>"), std::string::npos);
  EXPECT_NE(xml.find("SPDX-License-Identifier"), std::string::npos);
  // The newest release, listed first, is the version the build makes, and every release
  // says what it brought.
  static const std::regex release(R"re(<release version="([^"]+)" date="[0-9-]+"(/?)>)re");
  std::vector<std::string> versions;
  for (std::sregex_iterator it(xml.begin(), xml.end(), release), end; it != end; ++it) {
    versions.push_back((*it)[1].str());
    EXPECT_EQ((*it)[2].str(), "") << "release " << versions.back() << " has no description";
  }
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions.front(), ProjectVersion());
  // Screenshots are pictures kept in this repository.
  static const std::regex image(R"(<image>[^<]*/raw/branch/main/([^<]+)</image>)");
  int screenshots = 0;
  for (std::sregex_iterator it(xml.begin(), xml.end(), image), end; it != end; ++it, ++screenshots)
    EXPECT_TRUE(fs::is_regular_file(kSource / (*it)[1].str())) << (*it)[1].str();
  EXPECT_GE(screenshots, 1);
  size_t images = 0;
  for (size_t at = xml.find("<image>"); at != std::string::npos; at = xml.find("<image>", at + 1))
    ++images;
  EXPECT_EQ(images, static_cast<size_t>(screenshots)) << "a screenshot from elsewhere";

  if (!HasTool("appstreamcli")) GTEST_SKIP() << "appstreamcli not installed";
  const Result r = Shell("appstreamcli validate --no-net " + Quote(file.string()));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// Debian's machine-readable copyright file: paragraphs of fields, a header naming the
// format, file paragraphs with a copyright and a licence each, and the full text of every
// licence they name in a paragraph of its own.
TEST(PackagingInputs, CopyrightFileIsMachineReadable) {
  std::vector<std::map<std::string, std::string>> paragraphs(1);
  std::istringstream lines(ReadText(kSource / "packaging/copyright"));
  std::string field;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else if (line[0] == ' ') {
      ASSERT_FALSE(field.empty()) << "continuation without a field: " << line;
      paragraphs.back()[field] += '\n' + line;
    } else {
      const size_t colon = line.find(':');
      ASSERT_NE(colon, std::string::npos) << line;
      field = line.substr(0, colon);
      EXPECT_FALSE(paragraphs.back().count(field)) << "twice: " << field;
      paragraphs.back()[field] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  if (paragraphs.back().empty()) paragraphs.pop_back();
  ASSERT_GE(paragraphs.size(), 3u);
  EXPECT_EQ(paragraphs[0]["Format"],
            "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_EQ(paragraphs[0]["Upstream-Name"], "Tweenix");
  std::set<std::string> used, texts;
  for (size_t i = 1; i < paragraphs.size(); ++i) {
    auto& p = paragraphs[i];
    const std::string license = p["License"];
    const std::string name = license.substr(0, license.find('\n'));
    if (p.count("Files")) {
      EXPECT_FALSE(p["Copyright"].empty()) << p["Files"];
      used.insert(name);
      // Each pattern names something in the tree.
      std::string files = p["Files"];
      if (files != "*") {
        const std::string dir = files.substr(0, files.find("/*"));
        EXPECT_TRUE(fs::exists(kSource / dir)) << files;
      }
      if (files == "*") {
        EXPECT_EQ(name, "GPL-3.0-or-later");
      }
    } else {
      EXPECT_NE(license.find('\n'), std::string::npos) << "no text for " << name;
      texts.insert(name);
    }
  }
  EXPECT_EQ(used, texts);
}

// A manual page as the reader sees it: rendered wide, neither hyphenated nor justified, so
// that each word stands whole; the warnings of the formatter go to err.
Result RenderPage(const std::string& name) {
  const fs::path page = kBinary / "man" / (name + ".1");
  return Shell("LC_ALL=C.UTF-8 MANWIDTH=1000 man --nh --nj --warnings -l " + Quote(page.string()) +
               " | col -b");
}

bool HasManPages() { return fs::is_regular_file(kBinary / "man/tweenix-cli.1"); }

TEST(PackagingInputs, ManPagesRenderWithoutWarnings) {
  if (!HasTool("man") || !HasTool("col")) GTEST_SKIP() << "man (man-db) not installed";
  if (!HasManPages()) GTEST_SKIP() << "no manual pages in " << kBinary << " (scdoc missing)";
  for (const char* name : {"tweenix", "tweenix-cli"}) {
    for (const char* width : {"80", "1000"}) {
      const Result r =
          Shell(std::string("LC_ALL=C.UTF-8 MANWIDTH=") + width + " man --warnings -l " +
                Quote((kBinary / "man" / (std::string(name) + ".1")).string()));
      EXPECT_EQ(r.code, 0) << name << r.err;
      EXPECT_EQ(r.err, "") << name << " at width " << width;
      EXPECT_NE(r.out.find("NAME"), std::string::npos) << name;
      EXPECT_NE(r.out.find("SYNOPSIS"), std::string::npos) << name;
    }
  }
}

// The sections of the rendered page by their subsection titles ("   render").
std::map<std::string, std::string> Subsections(const std::string& text) {
  std::map<std::string, std::string> parts;
  std::string current;
  std::istringstream lines(text);
  static const std::regex title(R"(^   ([a-z]+)\s*$)");
  static const std::regex section(R"(^[A-Z][A-Z ]+$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, title)) {
      current = m[1].str();
    } else if (std::regex_match(line, section)) {
      current.clear();
    } else if (!current.empty()) {
      parts[current] += line + '\n';
    }
  }
  return parts;
}

bool HasWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const auto part = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    };
    const bool before = at == 0 || !part(text[at - 1]);
    const bool after = at + word.size() == text.size() || !part(text[at + word.size()]);
    if (before && after) return true;
  }
  return false;
}

TEST(PackagingInputs, ManPageHasEverySubcommandWithItsOptions) {
  if (!HasTool("man") || !HasTool("col")) GTEST_SKIP() << "man (man-db) not installed";
  if (!HasManPages()) GTEST_SKIP() << "no manual pages in " << kBinary << " (scdoc missing)";
  const Result page = RenderPage("tweenix-cli");
  ASSERT_EQ(page.code, 0) << page.err;
  const auto parts = Subsections(page.out);
  for (const auto& [command, options] : Surface().options) {
    ASSERT_TRUE(parts.count(command)) << "no section for " << command << kManSource;
    const std::string& text = parts.at(command);
    EXPECT_TRUE(HasWord(text, "tweenix-cli " + command)) << command;
    for (const std::string& option : options)
      EXPECT_TRUE(HasWord(text, option)) << command << ' ' << option << kManSource;
  }
  for (const std::string& op : Surface().operations)
    EXPECT_TRUE(HasWord(parts.at("apply"), op)) << "apply " << op << kManSource;
  for (const std::string& option : Surface().global)
    EXPECT_TRUE(HasWord(page.out, option)) << option << kManSource;
  // No section for a command the program does not have.
  for (const auto& [command, text] : parts)
    EXPECT_TRUE(Surface().options.count(command)) << command << " is not a command";

  const Result gui = RenderPage("tweenix");
  ASSERT_EQ(gui.code, 0) << gui.err;
  const Result help = Shell(Quote((kBinary / "app/tweenix").string()) + " --help");
  if (help.code == 0) {
    const std::string options = help.out.substr(help.out.find("Options:"));
    for (const std::string& option : OptionsIn(options.substr(0, options.find("\n\n"))))
      EXPECT_TRUE(HasWord(gui.out, option)) << "tweenix " << option;
  }
}

// Completes the words as bash would and gives the offered words, sorted; the last word is
// the one being completed. Runs in folder, with the installed script's source.
std::vector<std::string> BashComplete(const std::vector<std::string>& words,
                                      const fs::path& folder) {
  std::string array;
  for (const std::string& w : words) array += Quote(w) + ' ';
  const std::string script =
      "source " + Quote((kSource / "data/completion/tweenix-cli.bash").string()) +
      " && COMP_WORDS=(" + array + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && " +
      "COMP_LINE=\"${COMP_WORDS[*]}\" && COMPREPLY=() && _tweenix_cli && " +
      "printf '%s\\n' \"${COMPREPLY[@]}\"";
  const Result r = Shell("cd " + Quote(folder.string()) + " && bash --norc -c " + Quote(script));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> offered;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) offered.push_back(line);
  std::sort(offered.begin(), offered.end());
  return offered;
}

bool Offers(const std::vector<std::string>& offered, const std::string& word) {
  return std::find(offered.begin(), offered.end(), word) != offered.end();
}

class BashCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasTool("bash")) GTEST_SKIP() << "bash not installed";
    folder_ = fs::temp_directory_path() / ("tweenix_complete_" + std::to_string(getpid()));
    fs::create_directories(folder_ / "sub");
  }
  void TearDown() override { fs::remove_all(folder_); }
  void Touch(const std::string& name) { std::ofstream(folder_ / name) << 'x'; }
  fs::path folder_;
};

TEST_F(BashCompletion, OffersEverySubcommandAndEachOneItsOptions) {
  std::vector<std::string> commands = BashComplete({"tweenix-cli", ""}, folder_);
  std::vector<std::string> expected = {"--help", "--version"};
  for (const auto& [command, options] : Surface().options) expected.push_back(command);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(commands, expected) << kBashSource;
  EXPECT_EQ(BashComplete({"tweenix-cli", "tri"}, folder_), std::vector<std::string>{"triangulate"});

  for (const auto& [command, options] : Surface().options) {
    // "project new" and "language check" take their action first.
    std::vector<std::string> words = {"tweenix-cli", command};
    if (command == "project") words.push_back("new");
    words.push_back("-");
    const auto offered = BashComplete(words, folder_);
    for (const std::string& option : options)
      EXPECT_TRUE(Offers(offered, option)) << command << ' ' << option << kBashSource;
    for (const char* global : {"--max-pixels", "--help"})
      EXPECT_TRUE(Offers(offered, global)) << command << ' ' << global;
    // Nothing offered that the command does not answer to.
    for (const std::string& o : offered)
      EXPECT_TRUE(options.count(o) || o == "--max-pixels" || o == "--help") << command << ' ' << o;
  }
  const auto operations = BashComplete({"tweenix-cli", "apply", "a.png", "b.png", ""}, folder_);
  std::vector<std::string> ops = Surface().operations;
  std::sort(ops.begin(), ops.end());
  EXPECT_EQ(operations, ops) << kBashSource;
  // After a whole operation with its value, the next operation.
  EXPECT_TRUE(
      Offers(BashComplete({"tweenix-cli", "apply", "a.png", "b.png", "rotate", "90", ""}, folder_),
             "resize"));
}

TEST_F(BashCompletion, OffersTheValuesOfOptions) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"tweenix-cli", "render", "p.twx", "o.avi", "--quality", ""}, {"exact", "smooth"}},
      {{"tweenix-cli", "frame", "p.twx", "--quality", "s"}, {"smooth"}},
      {{"tweenix-cli", "apply", "a.png", "b.png", "deinterlace", ""}, {"even", "odd"}},
      {{"tweenix-cli", "apply", "a.png", "b.png", "gamma", "2", "--plane", "l"}, {"luminance"}},
      {{"tweenix-cli", "apply", "a.png", "b.png", "expression", "x", "--range", ""}, {"1", "255"}},
      {{"tweenix-cli", "language", ""}, {"check", "template"}},
      {{"tweenix-cli", "project", ""}, {"new"}},
      // An option's value is not taken for the next file: nothing to offer for a number.
      {{"tweenix-cli", "render", "--fps", ""}, {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + ' ';
    EXPECT_EQ(BashComplete(c.words, folder_), c.expected) << line;
  }
  // The codecs offered are the ones render knows.
  const std::string codecs = Cli("render --list-codecs");
  for (const std::string& offered :
       BashComplete({"tweenix-cli", "render", "p.twx", "o.avi", "--codec", ""}, folder_))
    EXPECT_NE(codecs.find(offered + ' '), std::string::npos) << offered;
}

// The picture types the program reads, by extension, from its format list with the
// built plug-in loaded.
std::vector<std::string> ReadableExtensions() {
  const std::string list = Cli("formats");
  std::vector<std::string> exts;
  static const std::regex row(R"(\n([A-Z0-9]+) +(built-in|plug-in))");
  for (std::sregex_iterator it(list.begin(), list.end(), row), end; it != end; ++it)
    exts.push_back((*it)[1].str());
  return exts;
}

TEST_F(BashCompletion, OffersFilesByTheirTypeAndFolders) {
  const std::vector<std::string> exts = ReadableExtensions();
  ASSERT_GE(exts.size(), 8u);
  std::vector<std::string> pictures;
  for (const std::string& ext : exts) {
    std::string lower = ext;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    pictures.push_back("p." + lower);
    pictures.push_back("q." + ext);  // types are told in any case
  }
  for (const std::string& p : pictures) Touch(p);
  for (const char* other :
       {"m.twx", "c.col", "de.lrs", "notes.txt", "v.avi", "v.mp4", "doc.pdf", "noext"})
    Touch(other);
  const auto with_folder = [](std::vector<std::string> names) {
    names.push_back("sub");
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(BashComplete({"tweenix-cli", "render", ""}, folder_), with_folder({"m.twx"}));
  EXPECT_EQ(BashComplete({"tweenix-cli", "triangulate", "--json", ""}, folder_),
            with_folder({"m.twx"}));
  EXPECT_EQ(BashComplete({"tweenix-cli", "convert", ""}, folder_), with_folder(pictures));
  EXPECT_EQ(BashComplete({"tweenix-cli", "convert", "p.png", ""}, folder_), with_folder(pictures));
  EXPECT_EQ(BashComplete({"tweenix-cli", "project", "new", "--image2", ""}, folder_),
            with_folder(pictures));
  EXPECT_EQ(BashComplete({"tweenix-cli", "project", "new", "-o", ""}, folder_),
            with_folder({"m.twx"}));
  std::vector<std::string> info = pictures;
  info.push_back("m.twx");
  EXPECT_EQ(BashComplete({"tweenix-cli", "info", ""}, folder_), with_folder(info));
  std::vector<std::string> outputs = pictures;
  outputs.insert(outputs.end(), {"v.avi", "v.mp4"});
  EXPECT_EQ(BashComplete({"tweenix-cli", "render", "m.twx", ""}, folder_), with_folder(outputs));
  EXPECT_EQ(BashComplete({"tweenix-cli", "frame", "m.twx", "--threads", "2", "3", ""}, folder_),
            with_folder(pictures));
  EXPECT_EQ(BashComplete({"tweenix-cli", "print", "p.png", ""}, folder_), with_folder({"doc.pdf"}));
  EXPECT_EQ(BashComplete({"tweenix-cli", "apply", "p.png", "q.BMP", "colormap", ""}, folder_),
            with_folder({"c.col"}));
  EXPECT_EQ(BashComplete({"tweenix-cli", "language", "check", ""}, folder_),
            with_folder({"de.lrs"}));
  EXPECT_EQ(BashComplete({"tweenix-cli", "render", "m"}, folder_),
            std::vector<std::string>{"m.twx"});
}

// The zsh completion: each subcommand's branch names that command's options, and the
// script is valid zsh.
TEST(ZshCompletion, EverySubcommandHasItsOptions) {
  const std::string script = ReadText(kSource / "data/completion/_tweenix-cli");
  ASSERT_EQ(script.rfind("#compdef tweenix-cli\n", 0), 0u);
  for (const auto& [command, options] : Surface().options) {
    const std::string head = "\n      " + command + ")";
    size_t at = script.find(head);
    if (at == std::string::npos) at = script.find("\n      " + command + " |");
    ASSERT_NE(at, std::string::npos) << "no branch for " << command << kZshSource;
    const std::string branch = script.substr(at, script.find(";;", at) - at);
    for (const std::string& option : options)
      EXPECT_TRUE(branch.find('\'' + option + '[') != std::string::npos ||
                  branch.find("'*" + option + '[') != std::string::npos ||
                  branch.find("'(- *)" + option + '[') != std::string::npos ||
                  branch.find('"' + option + '[') != std::string::npos)
          << command << ' ' << option << kZshSource;
    EXPECT_NE(script.find("    " + command + "\\:"), std::string::npos) << command << kZshSource;
  }
  for (const std::string& op : Surface().operations)
    EXPECT_TRUE(HasWord(script.substr(script.find("operations=(")), op)) << op << kZshSource;
  if (!HasTool("zsh")) GTEST_SKIP() << "zsh not installed: syntax not checked";
  const Result r = Shell("zsh -n " + Quote((kSource / "data/completion/_tweenix-cli").string()));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
