/*
 * Checks the exact text that eval prints for results and for errors, including the line end, so a
 * change of number format or wording shows here.
 */
#include "cli_runner.h"

namespace tweenix::testing {
namespace {

class EvalCommandTest : public CliTest {};

TEST_F(EvalCommandTest, PrintsValues) {
  // Precedence and special values are pinned: -2^2 is -(2^2) = -4, division by zero prints a
  // signed INF and exits with 0, and 0*-1 prints no minus sign.
  const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"eval", "2+3*4"}, "14\n"},
      {{"eval", "-2^2"}, "-4\n"},
      {{"eval", "2", "*", "-3"}, "-6\n"},  // arguments are joined
      {{"eval", "1/3"}, "0.333333333333333\n"},
      {{"eval", "1/0"}, "INF\n"},
      {{"eval", "-1/0"}, "-INF\n"},
      {{"eval", "0*-1"}, "0\n"},
      {{"eval", ":f(t)=t*t; f(3)+f(4)"}, "25\n"},
      {{"eval", "num.solve(x*x=4, x)"}, "2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(Cli(c.args), 0) << err_;
    EXPECT_EQ(out_, c.out);
  }
}

// Positions count from 1: in "2 3" the second number is character 3, and in "fac(2.5)" position 8
// is the closing bracket. An error in the expression exits with 1, a missing argument with 2 and
// the usage text.
TEST_F(EvalCommandTest, ReportsErrorsWithTheirPosition) {
  EXPECT_EQ(Cli({"eval", "2 3"}), 1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, "tweenix-cli eval: Operator expected (at position 3)\n");
  EXPECT_EQ(Cli({"eval", "fac(2.5)"}), 1);
  EXPECT_EQ(err_, "tweenix-cli eval: Undefined (at position 8)\n");
  EXPECT_EQ(Cli({"eval", ""}), 1);
  EXPECT_EQ(err_, "tweenix-cli eval: Expression is empty\n");
  EXPECT_EQ(Cli({"eval"}), 2);
  EXPECT_NE(err_.find("Usage: tweenix-cli eval EXPRESSION"), std::string::npos);
}

}  // namespace
}  // namespace tweenix::testing
