/*
 * Holds RoundToByte to rounding halves to even and clamping to 0..255.
 */
#include "imaging/sample_rounding.h"

#include <gtest/gtest.h>

namespace tweenix {
namespace {

TEST(SampleRoundingTest, HalvesGoToTheEvenNeighbourAndResultsAreClamped) {
  // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and truncating would wrongly
  // give 1 for it.
  const struct {
    double value;
    int expected;
  } cases[] = {
      {0.5, 0},        {1.5, 2},      {2.5, 2},      {127.5, 128},
      {126.5, 126},    {127.49, 127}, {127.51, 128}, {254.5, 254},
      {254.51, 255},   {255.5, 255},  {-0.5, 0},     {-3.7, 0},
      {300, 255},      {1e9, 255},    {-1e9, 0},     {0.49999999999999994, 0},
      {84.999999, 85},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundToByte(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace tweenix
