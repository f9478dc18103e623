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

TEST(Texts, FormattingStaysWithinItsBounds) {
  // A loaded text asking for a huge field falls back to the program's own.
  struct Case {
    const char* loaded;
    std::string result;
  } cases[] = {
      {"%999999999d x %d", "Not enough memory for a picture of 3 x 4 pixels"},
      {"%d x %.1000000d", "Not enough memory for a picture of 3 x 4 pixels"},
      {"%5d x %d", "    3 x 4"},
      {"%100d|%d", std::string(99, ' ') + "3|4"},
  };
  for (const auto& c : cases) {
    SetLoadedStr(sOutOfMemoryForPicture, c.loaded);
    EXPECT_EQ(FmtLoadStr(sOutOfMemoryForPicture, 3, 4), c.result) << c.loaded;
  }
  SetLoadedStr(sOutOfMemoryForPicture, "");
  // Whatever the arguments, the text is cut at the bound.
  const std::string huge(MaxFormattedText + 5000, 'x');
  const std::string made = FmtLoadStr(sCannotAssign, huge.c_str(), "TB");
  EXPECT_EQ(made.size(), MaxFormattedText);
  EXPECT_EQ(made.substr(0, 20), "Cannot assign xxxxxx");
  EXPECT_EQ(WidestTextField("%s %lld..%lld %.1f%% %-12.3f %1$7d"), 12);
  EXPECT_EQ(WidestTextField("100 %% and nothing else"), 0);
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
