#pragma once

#include <string>
#include <vector>

namespace tweenix {

// The environment variable that names the plug-in helper program, for setups where it
// lies elsewhere than beside the running program.
inline constexpr const char* PluginHostVariable = "TWEENIX_PLUGIN_HOST";

// Where the plug-in helper is: $TWEENIX_PLUGIN_HOST, else beside the running program,
// else in the build tree's app/ folder beside a test program's folder. Empty when none
// of them is an executable file.
std::string PluginHostPath();

// What came of one run of the helper.
struct THostRun {
  enum TOutcome { Answered, NoAnswer, Crashed, Exited, NotStarted };
  TOutcome Outcome = NotStarted;
  std::vector<std::string> Fields;  // the answer without its "end"
  std::string Signal;               // Crashed: the signal's name
  int ExitStatus = 0;               // Exited: the status
  std::string Error;                // NotStarted: why
};

// Runs the helper with Args, its picture memory on PictureFd (-1: none), and waits at most
// TimeoutMs for its answer; a helper that does not answer in time is killed with every
// process it started. Raises nothing.
THostRun RunPluginHost(const std::vector<std::string>& Args, int PictureFd, int TimeoutMs);

// What trying a library in the helper found: accepted (Code empty) with what it offers,
// or refused with a code and its details.
struct TProbeVerdict {
  std::string Code;  // "", "dlopen", "nofree", "noloadsave", "noversion", "version",
                     // "crashed", "exited", "hung", "failed"
  std::string Detail;
  bool Loads = false;
  bool Saves = false;
  std::string LoadFilter;
  std::string SaveFilter;

  bool Accepted() const { return Code.empty(); }
  // Worth keeping for the next start: everything but a helper that could not be run.
  bool Lasting() const { return Code != "failed"; }
  // The refusal in the user's words ("it crashed while being loaded (Segmentation fault)").
  std::string Reason() const;
};

// Loads the library at Path in the helper and reads what it offers; a library that
// crashes, ends the process or hangs while loading (its constructors run at dlopen) takes
// only the helper with it. TimeoutMs bounds the wait.
TProbeVerdict ProbeLibrary(const std::string& Path, int TimeoutMs);

// A verdict of the helper's "refused" answer (code, detail).
TProbeVerdict RefusalVerdict(const std::vector<std::string>& Fields);

}  // namespace tweenix
