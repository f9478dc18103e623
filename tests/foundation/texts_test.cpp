/*
 * Checks that text ids are distinct and resolve to real strings, that an override can be set and
 * withdrawn, and that progress hooks nest. Overrides and the hook outlive the calls that set them,
 * so the tests clear what they set before they end.
 */
#include "foundation/texts.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/progress.h"

namespace tweenix {
namespace {

TEST(Texts, IdsAreUniqueAndKnown) {
  std::set<int> seen;
  for (int id : AllTextIds()) {
    EXPECT_TRUE(seen.insert(id).second) << "duplicate text id " << id;
    // A search from position 0 backwards can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(LoadStr(id).rfind("<text", 0), std::string::npos);
  }
}

TEST(Texts, LanguageOverrideAndRestore) {
  EXPECT_EQ(LoadStr(sUnsupportedFileFormat), "Unsupported file format");
  SetLoadedStr(sUnsupportedFileFormat, "Format nicht unterstützt");
  EXPECT_EQ(LoadStr(sUnsupportedFileFormat), "Format nicht unterstützt");
  SetLoadedStr(sUnsupportedFileFormat, "");
  EXPECT_EQ(LoadStr(sUnsupportedFileFormat), "Unsupported file format");
}

TEST(Texts, Formatting) {
  EXPECT_EQ(FmtLoadStr(sCannotAssign, "TA", "TB"), "Cannot assign TA to TB");
}

TEST(Progress, ScopedHookRestoresPrevious) {
  std::vector<int> outer, inner;
  SetProgressHook([&](int p) { outer.push_back(p); });
  ShowProgress(1);
  {
    ScopedProgressHook scope([&](int p) { inner.push_back(p); });
    ShowProgress(2);
  }
  ShowProgress(3);
  // The lambda refers to a vector local to this test, so the hook must not stay installed after
  // it.
  SetProgressHook(nullptr);
  ShowProgress(4);
  EXPECT_EQ(outer, (std::vector<int>{1, 3}));
  EXPECT_EQ(inner, (std::vector<int>{2}));
}

}  // namespace
}  // namespace tweenix
