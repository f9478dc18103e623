#include "imaging/optimization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tweenix {
namespace {

// A shifted bowl: cost (p - target)^2 summed, plus the evaluation count.
struct Bowl {
  std::vector<double> target;
  int calls = 0;
  double operator()(const double* p) {
    ++calls;
    double s = 0;
    for (size_t i = 0; i < target.size(); ++i) s += (p[i] - target[i]) * (p[i] - target[i]);
    return s;
  }
};

TEST(OptimizeTest, FindsTheMinimumOfBowlsInTwoToFourDimensions) {
  const std::vector<std::vector<double>> targets = {
      {10, -5}, {-3.25, 7.5, 1.1}, {0.4, -0.2, 1.3, 0.05}, {120.7, -80.3}};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.size());
    Bowl bowl{target};
    std::vector<double> p(target.size(), 0.0);
    const double f = Optimize(
        p.data(), 3, static_cast<int>(p.size()),
        [&](const double* q, int) { return bowl(q); }, 1.0, 100000, 1e-12, 0);
    for (size_t i = 0; i < target.size(); ++i) EXPECT_NEAR(p[i], target[i], 1e-5);
    EXPECT_NEAR(f, 0, 1e-9);
    EXPECT_DOUBLE_EQ(f, Bowl{target}(p.data()));  // the returned cost is that of Params
  }
}

TEST(OptimizeTest, StopsOnceTheTargetCostIsReached) {
  Bowl bowl{{10, -5}};
  std::vector<double> p{0, 0};
  const double f = Optimize(
      p.data(), 0, 2, [&](const double* q, int) { return bowl(q); }, 1.0, 100000, 1e-30, 0.1);
  EXPECT_LE(f, 0.1);
  EXPECT_NEAR(p[0], 10, 0.16);
  EXPECT_NEAR(p[1], -5, 0.16);
  // Without a target the same search would go on halving the step towards 1e-30.
  EXPECT_LT(bowl.calls, 200);
}

TEST(OptimizeTest, PassesTheContextAndKeepsWithinTheBudget) {
  // The start and its exploration always run, then whole rounds of one pattern move and
  // one exploration (5 evaluations) until the budget is spent.
  struct Case {
    int budget;
    int calls;
  } cases[] = {{1, 10}, {10, 10}, {100, 100}, {103, 105}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    int calls = 0, seen_context = -1;
    std::vector<double> p{0, 0};
    // A slope that never ends: only the budget stops the search.
    Optimize(
        p.data(), 42, 2,
        [&](const double* q, int context) {
          ++calls;
          seen_context = context;
          return -q[0] - q[1];
        },
        1.0, c.budget, 1e-30, -1e300);
    EXPECT_EQ(seen_context, 42);
    EXPECT_EQ(calls, c.calls);
    EXPECT_GT(p[0], 0);  // it did walk downhill
  }
}

TEST(OptimizeTest, PatternMoveAcceleratesAlongAValley) {
  // After exploring to (1, 1) the pattern move jumps to (2, 2) and on: far fewer
  // evaluations than 100 single steps would need.
  Bowl bowl{{100, 100}};
  std::vector<double> p{0, 0};
  Optimize(p.data(), 0, 2, [&](const double* q, int) { return bowl(q); }, 1.0, 100000, 0.5, 0);
  EXPECT_NEAR(p[0], 100, 0.5);
  EXPECT_NEAR(p[1], 100, 0.5);
  EXPECT_LT(bowl.calls, 150);  // single steps alone would take 500
}

TEST(OptimizeTest, ReturnsTheStartWhenNothingIsBetter) {
  std::vector<double> p{3, 4};
  int calls = 0;
  const double f = Optimize(
      p.data(), 0, 2,
      [&](const double* q, int) {
        ++calls;
        return std::abs(q[0] - 3) + std::abs(q[1] - 4) + 7;
      },
      1.0, 100000, 1e-3, 0);
  EXPECT_EQ(p, (std::vector<double>{3, 4}));
  EXPECT_DOUBLE_EQ(f, 7);
  // Each halving explores once: about 10 halvings from 1 to below 1e-3.
  EXPECT_EQ(calls, 1 + 4 * 11);
}

}  // namespace
}  // namespace tweenix
