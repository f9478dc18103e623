#pragma once

#include <dlfcn.h>
#include <glob.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "devices/scanner.h"

namespace tweenix {

// Scanner configurations of the tests: "sane" lists only the library's virtual test
// scanner, so that no real hardware is ever probed; "sane-none" lists nothing.
inline std::string TestScanConfig(const char* folder) {
  return std::string(TWEENIX_TEST_DATA) + "/" + folder;
}

// The library reads its configuration when it starts: set this while no session exists.
class TScopedScanConfig {
 public:
  explicit TScopedScanConfig(const std::string& folder) {
    if (const char* old = std::getenv("SANE_CONFIG_DIR")) old_ = old, had_ = true;
    setenv("SANE_CONFIG_DIR", folder.c_str(), 1);
  }
  ~TScopedScanConfig() {
    if (had_)
      setenv("SANE_CONFIG_DIR", old_.c_str(), 1);
    else
      unsetenv("SANE_CONFIG_DIR");
  }

 private:
  std::string old_;
  bool had_ = false;
};

// Points the library at the virtual test scanners; false when this build or machine has
// none (the library is missing, or its test backend is not installed).
inline bool UseTestScanners() {
  setenv("SANE_CONFIG_DIR", TestScanConfig("sane").c_str(), 1);
  if (!ScanningAvailable()) return false;
  try {
    TScanSession session;
    return !session.Devices().empty();
  } catch (const EScanError&) {
    return false;
  }
}

// The virtual scanners keep their option values from one opening to the next within a
// process: tests reset what another test may have changed before relying on it.
inline void ResetTestScanner(TScanner& scanner) {
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"source", "Flatbed"},
                                    // three-pass exists in colour only
                                    {"mode", "Color"},
                                    {"three-pass", "no"},
                                    {"mode", "Gray"},
                                    {"depth", "8"},
                                    {"hand-scanner", "no"},
                                    {"resolution", "50"},
                                    {"test-picture", "Solid black"},
                                    {"read-limit", "no"},
                                    {"read-delay", "no"},
                                    {"read-return-value", "Default"},
                                    {"ppl-loss", "0"},
                                    {"tl-x", "0"},
                                    {"tl-y", "0"},
                                    {"br-x", "80"},
                                    {"br-y", "100"}})
    scanner.SetOptionText(name, value);
}

// Opens a virtual scanner with its options as they are at the start.
inline std::unique_ptr<TScanner> OpenTestScanner(const TScanSession& session,
                                                 const std::string& name) {
  auto scanner = std::make_unique<TScanner>(session, name);
  ResetTestScanner(*scanner);
  return scanner;
}

// The virtual scanner's three-pass and hand-scanner modes leak memory inside the scanner
// library, which the leak checker of sanitizer builds would count against these tests.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakCheckedBuild = true;
#else
constexpr bool kLeakCheckedBuild = false;
#endif

#if defined(__SANITIZE_ADDRESS__)
// The virtual scanner's reader thread can lose its line buffer when a scan ends; the
// library unloads the scanner module at exit, and the leak checker then cannot name the
// module to suppress it (tests/lsan.supp). Held loaded here, its leaks carry its name
// while every other allocation is still checked.
inline const bool kTestScannerModuleHeld = [] {
  glob_t found{};
  if (::glob("/usr/lib/*/sane/libsane-test.so.1", 0, nullptr, &found) == 0)
    for (size_t i = 0; i < found.gl_pathc; ++i)
      ::dlopen(found.gl_pathv[i], RTLD_LAZY | RTLD_NODELETE);
  ::globfree(&found);
  return true;
}();
#endif

inline std::string TestScannerSkipReason() {
  return ScanningAvailable() ? "the scanner library's virtual test scanner is not installed"
                             : "built without the scanner library";
}

}  // namespace tweenix
