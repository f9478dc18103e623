#pragma once

// The public test corpora live outside the repository: $TWEENIX_TESTDATA when set, else
// the folder the build was configured with (by default ../shared/testdata beside the
// checkout). Tests that need one skip, naming the path, when it is not there.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tweenix::testing {

inline std::string TestDataRoot() {
  if (const char* env = std::getenv("TWEENIX_TESTDATA"); env && *env) return env;
  return TWEENIX_SHARED_TESTDATA;
}

// A folder of the corpora, with a trailing slash.
inline std::string Corpus(const std::string& Name) { return TestDataRoot() + "/" + Name + "/"; }

}  // namespace tweenix::testing

// Skips the current test when Path (a corpus folder or file) is missing.
#define TWEENIX_NEEDS_CORPUS(Path)                                                          \
  do {                                                                                      \
    if (!std::filesystem::exists(Path))                                                     \
      GTEST_SKIP() << "test corpus not found at " << (Path)                                 \
                   << " (set TWEENIX_TESTDATA or -DTWEENIX_TESTDATA=... to run this test)"; \
  } while (false)
