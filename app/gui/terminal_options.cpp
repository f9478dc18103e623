#include "terminal_options.h"

#include <cstdio>
#include <string_view>

#include "foundation/program_version.h"

namespace tweenix {

namespace {

void PrintHelp() {
  std::fputs(
      "Usage: tweenix [FILE]...\n"
      "       tweenix --help | --version\n"
      "\n"
      "Starts the morphing workspace. Each FILE opens as if dropped on the window: a project\n"
      "(.twx) is loaded, a sequence (.twxs) opens in the Sequence window, a picture opens in\n"
      "an image window of its own.\n"
      "'tweenix \"*\"' is the first start after installing: it offers the program language\n"
      "and the file types to open with Tweenix.\n"
      "\n"
      "Options:\n"
      "  -h, --help   show this help and exit\n"
      "  --version    show the program version and exit\n"
      "\n"
      "Qt's own options (-platform NAME, -display NAME, -style NAME, ...) are taken too.\n"
      "For rendering projects in scripts, see 'tweenix-cli --help'.\n",
      stdout);
}

}  // namespace

std::optional<int> AnswerTerminalOptions(int argc, char** argv) {
  // Asking anywhere on the line answers it, as tweenix-cli does.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 0;
    }
    if (arg == "--version") {
      std::printf("tweenix %s\n", ProgramVersionString());
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace tweenix
