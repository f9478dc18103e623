// tweenix-cli language template [FILE.lrs] | language check FILE.lrs: the complete
// language file to translate from, and a translator's check of a file.

#include <QApplication>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "cli_args.h"
#include "cli_command.h"
#include "foundation/exceptions.h"
#include "foundation/language_file.h"
#include "foundation/texts.h"
#include "workspace/language_template.h"
#include "workspace/languages.h"
#include "workspace/program_setup.h"

namespace tweenix::cli {

namespace {

// Qt's notes about a desktop these commands never use (no XDG_RUNTIME_DIR, no display)
// stay off the terminal; real failures are still shown.
void OnlyFailures(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Windows are built off screen, with settings of their own so that the user's stay
// untouched and the result does not depend on them.
struct TWindowSession {
  TWindowSession() {
    qInstallMessageHandler(OnlyFailures);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    static int argc = 1;
    static char name[] = "tweenix-cli";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    InitSetup("Software\\Orrelwick\\Tweenix");
  }
  ~TWindowSession() { Setup.reset(); }
  QTemporaryDir config;
  std::unique_ptr<QApplication> app;
};

int Template(const std::vector<std::string>& files) {
  TWindowSession session;
  if (!files.empty()) LoadLanguageFile(QString::fromStdString(files[0]));
  const std::string text = LanguageTemplate();
  // Larger than the output buffer, so a full disk shows here, with its reason.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    throw EInOutError(FmtLoadStr(sErrorWritingFile, "standard output", std::strerror(errno)));
  return 0;
}

int Check(const std::string& path) {
  TWindowSession session;
  const TLanguageFile file = ParseLanguageFile(ReadLanguageFileBytes(path), path);
  int faults = 0;
  for (const std::string& line : file.Refused) {
    std::printf("%s\n", line.c_str());
    ++faults;
  }
  auto version = file.Texts.find(sVersionText);
  if (version == file.Texts.end() || version->second != LoadStr(sVersionText)) {
    std::printf("%s\n", LoadStr(sLanguageOtherVersion).c_str());
    ++faults;
  }
  int missing = 0;
  for (int id : AllTextIds())
    if (!file.Texts.count(id)) {
      std::printf("%d: %s\n", id, BuiltinStr(id).c_str());
      ++missing;
    }
  std::set<std::string> known;
  for (const auto& [key, value] : AllFormTexts()) known.insert(key);
  int unknown = 0;
  for (const auto& [key, value] : file.FormTexts)
    if (!known.count(key)) {
      std::printf("%s ?\n", key.c_str());
      ++unknown;
    }
  std::printf("%zu texts, %d missing; %zu window properties, %d of no window; %d refused\n",
              file.Texts.size(), missing, file.FormTexts.size(), unknown, faults);
  return faults ? 1 : 0;
}

int RunLanguage(const std::vector<std::string>& args) {
  Args a(args, {}, {});
  a.RequirePositional(1, 2);
  const auto& p = a.Positional();
  // The positional count is 1 or 2 here, so this passes on either an empty list or just FILE.
  if (p[0] == "template") return Template({p.begin() + 1, p.end()});
  if (p[0] == "check") {
    if (p.size() != 2) throw UsageError{"check needs the language file"};
    return Check(p[1]);
  }
  throw UsageError{"unknown language command '" + p[0] + "'"};
}

const CommandRegistration kLanguage(
    {"language", "template [FILE.lrs] | check FILE.lrs",
     "template: write the complete language file (every text and window property) to "
     "standard output, in English or in the language of FILE; check: list a file's refused "
     "entries, missing texts and properties of no window",
     RunLanguage});

}  // namespace

}  // namespace tweenix::cli
