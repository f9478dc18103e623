#include "expressions/expression_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "expressions/expression_eval.h"

namespace tweenix {
namespace {

class BuiltinTest : public ::testing::Test {
 protected:
  void SetUp() override { AddBuiltinSymbols(table); }
  double Eval(const std::string& text) { return static_cast<double>(Evaluate(text, &table)); }
  std::string Error(const std::string& text) {
    try {
      Evaluate(text, &table);
    } catch (const EExpressionError& e) {
      return e.what();
    }
    return "no error";
  }
  TSymbolTable table;
};

TEST_F(BuiltinTest, ConstantsAndFunctions) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"pi", M_PI},
      {"e", M_E},
      {"kb", 1024},
      {"Mb", 1048576},
      {"sin(pi/6)", 0.5},
      {"cos(pi)", -1},
      {"tan(pi/4)", 1},
      {"cot(pi/4)", 1},
      {"arctan(1)", M_PI / 4},
      {"arcsin(0.5)", M_PI / 6},
      {"arcsin(-1)", -M_PI / 2},
      {"arccos(0.5)", M_PI / 3},
      {"arccos(-1)", M_PI},
      {"sinh(1)", std::sinh(1.0)},
      {"cosh(1)", std::cosh(1.0)},
      {"tanh(0.5)", std::tanh(0.5)},
      {"arcsinh(2)", std::asinh(2.0)},
      {"arccosh(2)", std::acosh(2.0)},
      {"arctanh(0.5)", std::atanh(0.5)},
      {"log10(1000)", 3},
      {"log2(1024)", 10},
      {"ln(e^2)", 2},
      {"sqrt(2)", std::sqrt(2.0)},
      {"exp(1)", M_E},
      {"fac(5)", 120},
      {"fac(0)", 1},
      {"fac(1)", 1},
      {"fac(4.0000001)", 24},
      {"abs(-3.5)", 3.5},
      {"ceil(1.2)", 2},
      {"ceil(-1.2)", -1},
      {"floor(-1.2)", -2},
      {"round(2.5)", 2},
      {"round(3.5)", 4},
      {"round(-2.5)", -2},
      {"frac(-3.75)", -0.75},
      {"bin(1011)", 11},
      {"bin(0)", 0},
      {"bin(1111111111111111)", 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(Eval(c.text), c.value, 1e-14 * std::max(1.0, std::fabs(c.value)));
  }
  EXPECT_EQ(Evaluate("inf", &table), std::numeric_limits<TExtended>::infinity());
  EXPECT_NEAR(Eval("num.Guess"), 0.500000001, 1e-15);
  EXPECT_EQ(table.Find("num.Guess")->Kind(), skValue);
  EXPECT_NE(dynamic_cast<TParameterValue*>(table.Find("num.Guess")), nullptr);
}

TEST_F(BuiltinTest, FunctionErrors) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"fac(2.5)", "Undefined"},
      {"fac(-1)", "Undefined"},
      {"bin(12)", "Invalid binary number"},
      {"bin(-1)", "Invalid binary number"},
      {"bin(11111111111111111)", "Max 16 bits in binary number"},
      {"bin(inf)", "Invalid binary number"},
      {"arcsin(2)", "Invalid floating point operation"},
      {"arccosh(0.5)", "Invalid floating point operation"},
      {"log10(0)", "Floating point division by zero"},
      {"cot(0)", "Floating point division by zero"},
      {"exp(20000)", "Floating point overflow"},
      {"sin", "( expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Error(c.text), c.message);
  }
}

TEST_F(BuiltinTest, FactorialOfAHugeNumberEndsAtInfinity) {
  // Counting up to 1e30 would never end; the product is infinite long before.
  EXPECT_EQ(Error("fac(1e30)"), "Floating point overflow");
  EXPECT_NEAR(Eval("fac(20)"), 2432902008176640000.0, 1);
}

TEST_F(BuiltinTest, RandomNumbersStayInTheirRange) {
  double sum = 0, squares = 0;
  const int n = 4000;
  for (int i = 0; i < n; ++i) {
    const double r = Eval("rand(10)");
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    const double g = Eval("randn(2)");
    sum += g;
    squares += g * g;
  }
  // Mean 0 and standard deviation 2, with generous margins (over 10 standard errors).
  EXPECT_NEAR(sum / n, 0, 0.35);
  EXPECT_NEAR(std::sqrt(squares / n), 2, 0.25);
}

TEST_F(BuiltinTest, Descriptions) {
  const struct {
    const char* name;
    const char* description;
  } cases[] = {
      {"log10", "Base 10 logarithm"}, {"log2", "Base 2 logarithm"},
      {"ln", "Base e logarithm"},     {"sqrt", "Square root"},
      {"exp", "e^x"},                 {"fac", "x!"},
      {"abs", "|x|"},                 {"ceil", "Rounds up toward positive infinity"},
      {"floor", "Rounds toward negative infinity"},
      {"round", "Round to nearest integer"},
      {"frac", "Fractional part of real number"},
      {"rand", "Random number in [0;x["},
      {"randn", "Gaussian random number, StdDev=x"},
      {"bin", "Convert binary number"},
      {"sin", ""},
  };
  for (const auto& c : cases) {
    auto* f = dynamic_cast<TStandardFunction*>(table.Find(c.name));
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->Description, c.description);
  }
}

}  // namespace
}  // namespace tweenix
