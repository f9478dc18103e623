#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli_args.h"
#include "cli_command.h"
#include "formats/image_dll_loader.h"
#include "foundation/exceptions.h"
#include "foundation/picture_limits.h"
#include "foundation/program_version.h"
#include "foundation/texts.h"

namespace tweenix::cli {

namespace {
// A static inside the function is built on first use. Registrations in other source files run in
// no fixed order, so a vector at namespace level might not exist yet when the first one arrives.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace

// Inserts at the sorted place, so the help lists commands by name whatever order the files are
// initialised in: with info and scan present, print lands between them. A duplicate name would go
// in front of its twin and be the one main finds.
CommandRegistration::CommandRegistration(const Command& command) {
  auto& r = Registry();
  auto at = std::lower_bound(r.begin(), r.end(), command, [](const Command& a, const Command& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  r.insert(at, command);
}

const std::vector<Command>& Commands() { return Registry(); }

}  // namespace tweenix::cli

namespace {

// The caller picks the stream: standard output when help was asked for, standard error when the
// command is missing.
void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: tweenix-cli COMMAND [ARGS]...\n       tweenix-cli --version\n\nCommands:\n");
  for (const auto& c : tweenix::cli::Commands())
    std::fprintf(out, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
  std::fprintf(out,
               "\nEvery command also takes --max-pixels N: the largest picture or frame it "
               "reads or makes (default %lld).\n",
               static_cast<long long>(tweenix::DefaultMaxPicturePixels));
  std::fprintf(out, "\nRun 'tweenix-cli COMMAND --help' for one command.\n");
}

// Takes "--max-pixels N" (or "--max-pixels=N") out of the arguments and sets the limit.
void TakeMaxPixels(std::vector<std::string>& args) {
  // Each occurrence is applied as it is found, so the last one wins.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    size_t count = 1;
    if (args[i].rfind("--max-pixels=", 0) == 0) {
      // 13 is the length of "--max-pixels=".
      value = args[i].substr(13);
    } else if (args[i] == "--max-pixels") {
      if (i + 1 >= args.size()) throw tweenix::cli::UsageError{"--max-pixels needs a value"};
      value = args[i + 1];
      count = 2;
    } else {
      continue;
    }
    tweenix::SetMaxPicturePixels(tweenix::cli::Args::Int("--max-pixels", value, 1, INT64_MAX));
    args.erase(args.begin() + static_cast<ptrdiff_t>(i),
               args.begin() + static_cast<ptrdiff_t>(i + count));
    // Steps back so that the argument that moved into this place is looked at too. At index 0 the
    // unsigned value wraps round and the loop's increment brings it back to 0. With a.twx
    // --max-pixels 5 out.gif, the match at 1 removes two entries, and the next pass sees out.gif
    // at 1.
    --i;
  }
}

// Output that did not reach its file (a full disk, /dev/full) must not look like success.
int FinishOutput(const char* name, int code) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return code;
  const int error = !flushed && errno != 0 ? errno : EIO;
  const std::string where = name ? std::string("tweenix-cli ") + name : "tweenix-cli";
  std::fprintf(
      stderr, "%s: %s\n", where.c_str(),
      tweenix::FmtLoadStr(tweenix::sErrorWritingFile, "standard output", std::strerror(error))
          .c_str());
  return code == 0 ? 1 : code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tweenix::cli;
  if (argc < 2) {
    PrintHelp(stderr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return FinishOutput(nullptr, 0);
  }
  if (name == "--version") {
    std::printf("tweenix-cli %s\n", tweenix::ProgramVersionString());
    return FinishOutput(nullptr, 0);
  }
  const auto& commands = Commands();
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const Command& c) { return name == c.name; });
  if (it == commands.end()) {
    std::fprintf(stderr, "tweenix-cli: unknown command '%s' (see tweenix-cli --help)\n",
                 name.c_str());
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  // Asking for help anywhere on the line answers it, whatever else is there.
  if ((!args.empty() && args[0] == "-h") ||
      std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::printf("Usage: tweenix-cli %s %s\n%s\n", it->name, it->usage, it->summary);
    return FinishOutput(it->name, 0);
  }
  try {
    TakeMaxPixels(args);
    // Plug-in formats count everywhere a picture is named, but the libraries are searched
    // only when one is needed; the formats command lists the refused ones itself.
    tweenix::LoadImagePlugins({}, [listing = name == "formats"](const std::string& line) {
      if (!listing) std::fprintf(stderr, "tweenix-cli: %s\n", line.c_str());
    });
    return FinishOutput(it->name, it->run(args));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "tweenix-cli %s: %s\nUsage: tweenix-cli %s %s\n", it->name,
                 e.message.c_str(), it->name, it->usage);
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tweenix-cli %s: out of memory\n", it->name);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tweenix-cli %s: %s\n", it->name, e.what());
    return 1;
  }
}
