// tweenix-cli scan: pictures from a scanner into files, one file per page, for batch use;
// `scan --list` names the scanners found.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_args.h"
#include "cli_command.h"
#include "devices/scanner.h"
#include "formats/builtin_loaders.h"
#include "foundation/texts.h"

namespace tweenix::cli {

namespace {

// Set by the signal handler while the scan reads it, so it must be atomic.
std::atomic<bool> interrupted{false};

// Only sets the flag, as little else is allowed in a signal handler; the scan stops by looking at
// it.
void Interrupt(int) { interrupted = true; }

// An empty list is an answer, not a failure; the note on stderr keeps standard output a
// clean list for scripts.
int ListDevices() {
  TScanSession session;
  const auto devices = session.Devices();
  if (devices.empty())
    std::fprintf(stderr, "tweenix-cli scan: %s\n", LoadStr(sScanNoDevice).c_str());
  for (const TScanDevice& d : devices)
    std::printf("%s\t%s %s (%s)\n", d.Name.c_str(), d.Vendor.c_str(), d.Model.c_str(),
                d.Type.c_str());
  return 0;
}

int RunScan(const std::vector<std::string>& args) {
  Args a(args, {"device", "mode", "resolution", "source", "option"}, {"list"});
  if (a.Flag("list")) {
    a.RequirePositional(0, 0);
    return ListDevices();
  }
  if (a.Positional().empty()) throw UsageError{"name at least one OUTPUT file"};
  // Done before the scan, so that registration is over when the first page is saved.
  RegisterBuiltinLoaders();
  TScanSession session;
  // The session is declared first and so outlives the scanner that uses it. Without --device the
  // name is empty.
  TScanner scanner(session, a.Value("device").value_or(""));
  // The source first: it decides which modes and resolutions the device offers.
  if (auto v = a.Value("source")) scanner.SetOptionText("source", *v);
  if (auto v = a.Value("mode")) scanner.SetOptionText("mode", *v);
  if (auto v = a.Value("resolution")) scanner.SetOptionText("resolution", *v);
  // These come after the three named options and in the order given, so a repeated name is set
  // again with the later value. The split is at the first equals sign: a=b=c sets a to b=c, a=
  // sets an empty value, and =b is refused.
  for (const std::string& o : a.Values("option")) {
    const size_t eq = o.find('=');
    if (eq == std::string::npos || eq == 0)
      throw UsageError{"--option takes NAME=VALUE, not \"" + o + "\""};
    scanner.SetOptionText(o.substr(0, eq), o.substr(eq + 1));
  }
  const std::vector<std::string>& outputs = a.Positional();
  size_t written = 0;
  // Ctrl+C is caught only during the scan. The previous handler is put back on both ways out,
  // normal and by exception.
  auto old_handler = std::signal(SIGINT, Interrupt);
  bool finished = false;
  try {
    // The last argument limits the pages to the number of files, which keeps the index into
    // outputs in range.
    finished = scanner.Scan([&](TLinearBitmap& page) { page.SaveToFile(outputs[written++]); },
                            [](int) {}, interrupted, static_cast<int>(outputs.size()));
  } catch (...) {
    std::signal(SIGINT, old_handler);
    throw;
  }
  std::signal(SIGINT, old_handler);
  // Pages saved before the interruption stay on disk, but the exit code is 1.
  if (!finished) {
    std::fprintf(stderr, "tweenix-cli scan: cancelled after %zu page(s)\n", written);
    return 1;
  }
  // Too few pages is only a notice: two pages for three files still give exit code 0, and only no
  // page at all gives 1.
  if (written < outputs.size())
    std::fprintf(stderr, "tweenix-cli scan: the scanner delivered %zu page(s) for %zu file(s)\n",
                 written, outputs.size());
  return written == 0 ? 1 : 0;
}

const CommandRegistration kScan(
    {"scan",
     "[--device NAME] [--source S] [--mode M] [--resolution DPI] [--option NAME=VALUE]... "
     "OUTPUT... | --list",
     "Scan one page per OUTPUT file (a document feeder fills them in turn); --list names the "
     "scanners",
     RunScan});

}  // namespace

}  // namespace tweenix::cli
