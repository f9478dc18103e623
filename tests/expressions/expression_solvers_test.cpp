#include "expressions/expression_solvers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "expressions/expression_builtins.h"
#include "expressions/expression_eval.h"

namespace tweenix {
namespace {

class SolverTest : public ::testing::Test {
 protected:
  void SetUp() override { AddBuiltinSymbols(table); }
  double Eval(const std::string& text) { return static_cast<double>(Evaluate(text, &table)); }
  std::pair<std::string, int32_t> Error(const std::string& text) {
    try {
      Evaluate(text, &table);
    } catch (const EExpressionError& e) {
      return {e.what(), e.Position};
    }
    return {"no error", -1};
  }
  TSymbolTable table;
};

TEST_F(SolverTest, KnownMinimaAndRoots) {
  const struct {
    const char* text;
    double value;
    double tolerance;
  } cases[] = {
      {"num.root(x*x-2, x)", std::sqrt(2.0), 1e-5},
      {"num.solve(x*x=4, x)", 2, 1e-5},
      {"num.solve(2*x+1 = x-3, x)", -4, 1e-5},
      {"num.argmin((x-3)^2, x)", 3, 1e-6},
      {"num.argmin((t+7.25)^2+1, t)", -7.25, 1e-6},
      {"num.min((x-3)^2+5, x)", 5, 1e-9},
      {"num.min(cos(x), x)", -1, 1e-9},
      {"num.argmin(cos(x), x)", M_PI, 1e-4},
      {"num.root(ln(x)-1, x)", std::exp(1.0), 1e-5},
      {"2*num.root( (y.z-10) , y.z )+1", 21, 1e-4},  // any variable name; spaces allowed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(Eval(c.text), c.value, c.tolerance);
  }
  // The start value is num.Guess: from 0.5 the root of x^2-2 found is the positive one.
  table.Define("num.Guess", std::make_shared<TParameterValue>(-3));
  EXPECT_NEAR(Eval("num.root(x*x-2, x)"), -std::sqrt(2.0), 1e-5);
}

TEST_F(SolverTest, ResultsAreCleaned) {
  EXPECT_EQ(Eval("num.argmin(x^2, x)"), 0);  // tiny values become 0
  EXPECT_EQ(Eval("num.min(x^2, x)"), 0);
}

TEST_F(SolverTest, Errors) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"num.solve(x*x, x)", "= expected"},
      {"num.solve(x=1=2, x)", "Extra = found"},
      {"num.root(x*x+1, x)", "No solution found, try changing starting guess"},
      {"num.root(x*x)", ", expected"},
      {"num.root(x*x) + 1, x)", ", expected"},
      {"num.root(x*x-2, 3)", "Name expected"},
      {"num.root x", "( expected"},
      {"num.root(x*x-2, x", ") expected"},
      {"num.root(sqrt(x-100), x)", "Unable to evaluate guess: Invalid floating point operation"},
      {"num.root(, x)", "Unable to evaluate guess: Expression is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Error(c.text).first, c.message);
  }
  table.Remove("num.Guess");
  EXPECT_EQ(Error("num.root(x-1, x)").first, "Guess undefined");
  table.Define("num.Guess", std::make_shared<TSymbolExpression>("1", 1));
  EXPECT_EQ(Error("num.root(x-1, x)").first, "Guess undefined");
}

TEST_F(SolverTest, TheVariableIsRestoredAfterwards) {
  Evaluate(":x=17; 0", &table);
  EXPECT_NEAR(Eval("num.min((x-3)^2, x)"), 0, 1e-12);
  EXPECT_EQ(Eval("x"), 17);
  EXPECT_EQ(Error("num.root(x*x+1, x)").first, "No solution found, try changing starting guess");
  EXPECT_EQ(Eval("x"), 17);
  EXPECT_NE(Error("num.root(x*x+1, fresh)").first, "no error");
  EXPECT_EQ(table.Find("fresh"), nullptr);
}

TEST_F(SolverTest, TriesThatFailCountAsNoImprovement) {
  // Below 1 the logarithm's argument is negative; the search must go around it.
  EXPECT_NEAR(Eval("num.root(sqrt(x-0.4)-1, x)"), 1.4, 1e-5);
}

TEST_F(SolverTest, DescriptionsAndParameters) {
  const struct {
    const char* name;
    const char* description;
    const char* parameters;
  } cases[] = {
      {"num.argmin", "Find x that minimizes expression", "expression,x"},
      {"num.min", "Minimum value for expression in x", "expression,x"},
      {"num.root", "Root of expression in x", "expression,x"},
      {"num.solve", "Solve equation in x", "equation,x"},
  };
  for (const auto& c : cases) {
    auto* f = dynamic_cast<TOptimizationFunction*>(table.Find(c.name));
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->Kind(), skSymbolic);
    EXPECT_EQ(f->Description(), c.description);
    EXPECT_EQ(f->Parameters(), c.parameters);
  }
}

}  // namespace
}  // namespace tweenix
