#include "formats/gif/gif_color_lookup.h"

#include <gtest/gtest.h>

namespace tweenix {
namespace {

struct LookupCase {
  std::vector<TGIFColor> palette;
  TGIFColor query;
  int expected;
};

class FastColorLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FastColorLookup, FindsTheEntry) {
  const LookupCase c = GetParam();
  TFastColorLookup lookup(c.palette);
  TGIFColor chosen{1, 2, 3};
  EXPECT_EQ(lookup.Lookup(c.query.Red, c.query.Green, c.query.Blue, chosen), c.expected);
  EXPECT_EQ(chosen, c.palette[c.expected]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastColorLookup,
    ::testing::Values(
        // exact entries
        LookupCase{{{0, 0, 0}, {255, 255, 255}, {250, 0, 0}}, {255, 255, 255}, 1},
        // nearest by the sum of channel differences
        LookupCase{{{0, 0, 0}, {255, 255, 255}, {250, 0, 0}}, {200, 60, 60}, 2},
        // a tie goes to the first entry
        LookupCase{{{10, 0, 0}, {0, 10, 0}}, {5, 5, 0}, 0},
        // the colour class of (7,0,0) already holds entry 0, though entry 1 is nearer
        LookupCase{{{0, 0, 0}, {8, 0, 0}}, {7, 0, 0}, 0},
        // a duplicate colour keeps the first index in the cache
        LookupCase{{{9, 9, 9}, {9, 9, 9}}, {9, 9, 9}, 0}));

TEST(FastColorLookupCache, RemembersTheFirstAnswerForTheWholeColourClass) {
  TGIFColor chosen;
  // Entries 1 and 2 share a colour class; the class keeps entry 1 even for entry 2's colour.
  TFastColorLookup stored({{0, 0, 0}, {40, 40, 40}, {47, 47, 47}});
  EXPECT_EQ(stored.Lookup(47, 47, 47, chosen), 1);
  // A searched answer is kept too: (63,63,63) is nearer to grey, and (56,56,56) of the same
  // class gets grey as well although black is nearer to it.
  TFastColorLookup searched({{0, 0, 0}, {118, 118, 118}});
  EXPECT_EQ(searched.Lookup(63, 63, 63, chosen), 1);
  EXPECT_EQ(searched.Lookup(56, 56, 56, chosen), 1);
  TFastColorLookup fresh({{0, 0, 0}, {118, 118, 118}});
  EXPECT_EQ(fresh.Lookup(56, 56, 56, chosen), 0);
  EXPECT_EQ(TFastColorLookup::Key(255, 0, 0), 31);
  EXPECT_EQ(TFastColorLookup::Key(0, 255, 0), 31 << 5);
  EXPECT_EQ(TFastColorLookup::Key(0, 0, 255), 31 << 10);
}

}  // namespace
}  // namespace tweenix
