#include "expressions/expression_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "expressions/expression_builtins.h"

namespace tweenix {
namespace {

constexpr TExtended kInf = std::numeric_limits<TExtended>::infinity();

class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override { AddBuiltinSymbols(table); }
  TExtended Eval(const std::string& text) { return Evaluate(text, &table); }
  // The message and position of the error the text raises.
  std::pair<std::string, int32_t> Error(const std::string& text, bool emptyIsError = true) {
    try {
      Evaluate(text, &table, emptyIsError);
    } catch (const EExpressionError& e) {
      return {e.what(), e.Position};
    }
    return {"no error", -1};
  }
  TSymbolTable table;
};

struct ValueCase {
  const char* text;
  long double value;
};

TEST_F(ExpressionTest, ValuesFollowTheLevelsFromLeftToRight) {
  const ValueCase cases[] = {
      {"2+3*4", 14},
      {"2^3^2", 64},  // left to right
      {"-2^2", -4},   // the sign is 0 - x at level 3
      {"2*-3", -6},   // "-" directly before a number belongs to it
      {"2--3", 5},
      {"--2", 2},
      {"+5", 5},
      {"1,5*2", 3},  // the first "," is the decimal point
      {".5+,25", 0.75},
      {"$FF", 255},
      {"$ff+$10", 271},
      {"$FFFFFFFF", -1},  // a 32-bit integer
      {"1e5", 100000},
      {"2.5E-1", 0.25},
      {"1=1.00000000000000001", 1},
      {"1=1.001", 0},
      {"1#2", 1},
      {"3>2&2>1", 1},
      {"2>3|1", 1},
      {"0&1", 0},
      {"1<1", 0},
      {"5%3", 2},
      {"-5%3", -2},
      {"7/2", 3.5},
      {"1/0", kInf},
      {"-1/0", -kInf},
      {"2^-2", 0.25},
      {"0^3", 0},
      {"0^-1", kInf},
      {"7^0", 1},
      {"4^0.5", 2},
      {"(2+3", 5},  // a missing ")" at the end is no error
      {"2)+3", 2},  // text after the top level's ")" is not read
      {"(1;", 1},
      {" \t\r\n 2 * ( 3 + 4 ) \n", 14},
      {"1+2*3^2-4/2", 17},
      {"2*3>5", 1},
      {"1+1=2", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TExtended v = Eval(c.text);
    if (std::isinf(c.value))
      EXPECT_EQ(v, c.value);
    else
      EXPECT_NEAR(static_cast<double>(v), static_cast<double>(c.value), 1e-15);
  }
}

TEST_F(ExpressionTest, NumbersAreExtendedPrecision) {
  // 2^63 + 1 needs 64 bits: a double would lose the 1.
  EXPECT_EQ(Eval("2^63+1-2^63"), 1);
  EXPECT_EQ(Eval("1e4000/1e3999"), 10);
}

struct ErrorCase {
  const char* text;
  const char* message;
  int32_t position;
};

TEST_F(ExpressionTest, ErrorsCarryTheirMessageAndPosition) {
  const ErrorCase cases[] = {
      {"", "Expression is empty", 0},
      {"   ", "Value expected", 4},
      {"2+", "Value expected", 3},
      {"2 3", "Operator expected", 3},
      {"2(3)", "Operator expected", 2},
      {"*2", "Unexpected character: *", 1},
      {"=2", "Unexpected character: =", 1},
      {"()", "Unexpected character: )", 2},
      {"2+?", "Unexpected character: ?", 3},
      {"2*-x", "Invalid number format", 4},
      {"1e+5", "Invalid number format", 3},
      {"1.2.3", "Invalid number format", 6},
      {"1,2,3", "Invalid number format", 6},
      {"$", "Invalid number format", 2},
      {"$123456789", "Invalid number format", 11},
      {"1e99999", "Invalid number format", 8},
      {"x+1", "Undefined symbol: x", 1},
      {"2*foo.bar", "Undefined symbol: foo.bar", 3},
      {"0/0", "Invalid floating point operation", 4},
      {"5%0", "Floating point division by zero", 4},
      {"(-8)^(1/3)", "Invalid floating point operation", 11},
      {"inf-inf", "Invalid floating point operation", 8},
      {"inf*0", "Invalid floating point operation", 6},
      {"1e4932+1e4932", "Floating point overflow", 14},
      {"sin 2", "( expected", 5},
      {"sqrt(-1)", "Invalid floating point operation", 8},
      {"ln(0)", "Floating point division by zero", 5},
      {":", "Name expected", 2},
      {":1=2", "Name expected", 2},
      {":a+1", "= or ( expected", 3},
      {":f(1)=2", "Name expected", 4},
      {":f(x=2", ") expected", 5},
      {":f(x)2", "= expected", 6},
      {":f()=", "Expression is empty", 6},
      {":f()=  ;", "Expression is empty", 6},
      {":a=1", "Value expected", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto [message, position] = Error(c.text);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(position, c.position);
  }
}

TEST_F(ExpressionTest, EmptyIsErrorOffYieldsNaNForADefinitionAlone) {
  EXPECT_TRUE(std::isnan(Evaluate(":a=4", &table, false)));
  EXPECT_EQ(Eval("a"), 4);
  EXPECT_EQ(Error("   ", false).first, "Value expected");  // an operand is still missing
}

TEST_F(ExpressionTest, UndefinedNamesAreZeroWhenAllowed) {
  EXPECT_EQ(Error("x+1").first, "Undefined symbol: x");
  table.ErrorOnUndefined = false;
  EXPECT_EQ(Eval("x+1"), 1);
}

TEST_F(ExpressionTest, DefinitionsPersistAndUpdate) {
  EXPECT_EQ(Eval(":s=5; s"), 5);
  EXPECT_EQ(Eval(":s = s + 1; s*2"), 12);
  EXPECT_EQ(Eval("s"), 6);
  EXPECT_EQ(Eval(":f(t)=t*t; f(3)+f(4)"), 25);
  EXPECT_EQ(Eval("f(5)"), 25);
  EXPECT_EQ(table.Find("t"), nullptr);  // the parameter binding is gone
  // A stored expression is evaluated at each use.
  EXPECT_EQ(Eval(":area()=w*h; 0"), 0);
  Eval(":w=3;0");
  Eval(":h=4;0");
  EXPECT_EQ(Eval("area"), 12);
  Eval(":w=10;0");
  EXPECT_EQ(Eval("area"), 40);
  // Bodies have white space trimmed and line breaks turned into spaces.
  Eval(":g(x)=\t x\n+\r1 ;0");
  auto* g = dynamic_cast<TExpressionFunction*>(table.Find("g"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Text, "x + 1 ");  // trimmed before the ";" goes
  EXPECT_EQ(g->Parameter, "x");
  EXPECT_EQ(Eval("g(g(1))"), 3);
  // A definition inside parentheses.
  EXPECT_EQ(Eval("(:k=7; k*2)+k"), 21);
}

TEST_F(ExpressionTest, ParameterShadowsAndIsRestored) {
  Eval(":x=100; 0");
  Eval(":f(x)=x*2; 0");
  EXPECT_EQ(Eval("f(3)+x"), 106);
  EXPECT_EQ(Eval("x"), 100);
}

TEST_F(ExpressionTest, RecursionIsReported) {
  EXPECT_EQ(Error(":g()=g+1; g").first, "Recursive reference");
  EXPECT_EQ(Error(":f(x)=f(x-1); f(3)").first, "Recursive reference");
  // One definition per level: a second one needs its own parentheses.
  EXPECT_EQ(Error(":a(x)=b(x); :b(x)=a(x); 0").first, "Unexpected character: :");
  Eval(":a(x)=b(x); 0");
  Eval(":b(x)=a(x); 0");
  EXPECT_EQ(Error("a(1)").first, "Recursive reference");
  // The marks are cleared after the failure.
  Eval(":b(x)=x; 0");
  EXPECT_EQ(Eval("a(4)"), 4);
}

TEST_F(ExpressionTest, ErrorsInsideAFunctionAreReportedAtTheCall) {
  Eval(":f(t)=t+nothere; 0");
  const auto [message, position] = Error("1+f(2)");
  EXPECT_EQ(message, "Undefined symbol: nothere");
  EXPECT_EQ(position, 6);  // the ")" that ends the call
}

TEST_F(ExpressionTest, ASymbolRedefinedWhileRunningStaysAlive) {
  // The function replaces itself; its old body must finish without a dangling object.
  Eval(":f(x)=(:f=5)+x+1; 0");
  EXPECT_EQ(Eval("f(1)"), 2);
  EXPECT_EQ(Eval("f"), 5);
  Eval(":e2()=(:e2=3)+1; 0");
  EXPECT_EQ(Eval("e2"), 1);
  EXPECT_EQ(Eval("e2"), 3);
}

TEST_F(ExpressionTest, DeepNestingEndsInAnError) {
  const std::string deep = std::string(100000, '(') + "1";
  const auto [message, position] = Error(deep);
  EXPECT_EQ(message, "Expression nested too deeply");
  EXPECT_GT(position, 0);
  const std::string fine = std::string(150, '(') + "1" + std::string(150, ')');
  EXPECT_EQ(Eval(fine), 1);
  std::string calls;
  for (int i = 0; i < 50000; ++i) calls += "sin(";
  EXPECT_EQ(Error(calls + "1").first, "Expression nested too deeply");
}

TEST_F(ExpressionTest, HugeInputsAreEvaluatedInOnePass) {
  std::string sum = "0";
  for (int i = 0; i < 200000; ++i) sum += "+1";
  EXPECT_EQ(Eval(sum), 200000);
  EXPECT_NEAR(static_cast<double>(Eval(std::string(100000, '9') + "e-99999")), 10, 1e-15);
}

TEST_F(ExpressionTest, EndlessWorkEndsInAnError) {
  const TEvaluationLimits saved = EvaluationLimits();
  SetEvaluationLimits({saved.MaxDepth, 300000});
  // Three nested solvers would need 10^12 evaluations.
  const auto [message, position] =
      Error("num.min(num.min(num.min(x*y*z, z)+y, y)+x, x)");
  EXPECT_EQ(message, "Expression too complex to evaluate");
  // Long texts read again and again count by their length.
  const std::string spaces(100000, ' ');
  EXPECT_EQ(Error("num.min(num.min(x+y+(" + spaces + "1), y), x)").first,
            "Expression too complex to evaluate");
  // The counter starts again with every evaluation.
  EXPECT_NEAR(static_cast<double>(Eval("num.root(x*x-2, x)")), std::sqrt(2.0), 1e-5);
  SetEvaluationLimits(saved);
}

TEST_F(ExpressionTest, DefaultTableHoldsTheBuiltins) {
  EXPECT_NEAR(static_cast<double>(Evaluate("pi")), 3.14159265358979, 1e-14);
  EXPECT_NE(DefaultSymbolTable().Find("num.Guess"), nullptr);
  EXPECT_EQ(&DefaultSymbolTable(), &DefaultSymbolTable());
}

}  // namespace
}  // namespace tweenix
