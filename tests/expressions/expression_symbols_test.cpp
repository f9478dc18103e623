#include "expressions/expression_symbols.h"

#include <gtest/gtest.h>

#include <cmath>

#include "expressions/expression_eval.h"

namespace tweenix {
namespace {

TEST(SymbolTableTest, DefineFindReplaceRemove) {
  TSymbolTable table;
  EXPECT_TRUE(table.ErrorOnUndefined);
  auto first = std::make_shared<TSymbolValue>(1);
  std::weak_ptr<TSymbolValue> watch = first;
  table.Define("a", std::move(first));
  ASSERT_NE(table.Find("a"), nullptr);
  EXPECT_EQ(table.Find("A"), nullptr);  // case-sensitive
  table.Define("a", std::make_shared<TSymbolValue>(2));
  EXPECT_EQ(table.Count(), 1);
  EXPECT_TRUE(watch.expired());  // the replaced symbol is freed
  EXPECT_EQ(dynamic_cast<TSymbolValue*>(table.Find("a"))->Value, 2);
  table.Remove("a");
  EXPECT_EQ(table.Find("a"), nullptr);
  try {
    table.Remove("a");
    FAIL() << "no error";
  } catch (const EExpressionError&) {
    FAIL() << "a plain error expected";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Symbol not found");
  }
}

TEST(SymbolTableTest, NamesSortByBytes) {
  TSymbolTable table;
  for (const char* n : {"b", "ab", "a", "B", "a.b", "_x", "aa"})
    table.Define(n, std::make_shared<TSymbolValue>(0));
  EXPECT_EQ(table.Names(), (std::vector<std::string>{"B", "_x", "a", "a.b", "aa", "ab", "b"}));
}

TEST(SymbolTableTest, KindsOfTheSymbolClasses) {
  EXPECT_EQ(TSymbolValue(1).Kind(), 1);
  EXPECT_EQ(TParameterValue(1).Kind(), 1);
  EXPECT_EQ(TSymbolExpression("1", 1).Kind(), 2);
  EXPECT_EQ(TExpressionFunction("x", 1, "x").Kind(), 0);
  EXPECT_EQ(TStandardFunction([](TExtended x) { return x; }, "").Kind(), 0);
}

TEST(SymbolTableTest, TemporaryBindingSetsAsideAndRestores) {
  TSymbolTable table;
  auto original = std::make_shared<TSymbolValue>(42);
  table.Define("x", original);
  {
    TTemporaryBinding binding(table, "x", 7);
    EXPECT_EQ(Evaluate("x", &table), 7);
    binding.Set(9);
    EXPECT_EQ(Evaluate("x", &table), 9);
    // Redefined meanwhile: Set puts the binding back.
    table.Define("x", std::make_shared<TSymbolValue>(-1));
    binding.Set(3);
    EXPECT_EQ(Evaluate("x", &table), 3);
  }
  EXPECT_EQ(table.Find("x"), original.get());
  {
    TTemporaryBinding binding(table, "y", 1);
    EXPECT_NE(table.Find("y"), nullptr);
    table.Remove("y");  // gone already: the end of the binding must cope
  }
  EXPECT_EQ(table.Find("y"), nullptr);
  EXPECT_EQ(table.Count(), 1);
}

TEST(SymbolTableTest, StoredExpressionsAndFunctionsEvaluateInTheirTable) {
  TSymbolTable table;
  table.Define("k", std::make_shared<TSymbolValue>(3));
  TSymbolExpression expr("k*2", 1);
  EXPECT_EQ(expr.Evaluate(table), 6);
  EXPECT_FALSE(expr.Busy);
  TExpressionFunction fn("t", 1, "t+k");
  EXPECT_EQ(fn.Evaluate(table, 10), 13);
  EXPECT_EQ(table.Find("t"), nullptr);
  TExpressionFunction broken("t", 1, "t+nothere");
  EXPECT_THROW(broken.Evaluate(table, 1), EExpressionError);
  EXPECT_FALSE(broken.Busy);  // cleared also on failure
  EXPECT_EQ(table.Find("t"), nullptr);
}

TEST(SymbolTableTest, StandardFunctionsReportFloatingPointFaults) {
  TSymbolTable table;
  const struct {
    TStandardFn fn;
    TExtended x;
    const char* message;
  } cases[] = {
      {[](TExtended x) { return std::sqrt(x); }, -1, "Invalid floating point operation"},
      {[](TExtended x) { return std::log(x); }, 0, "Floating point division by zero"},
      {[](TExtended x) { return std::exp(x); }, 1e6L, "Floating point overflow"},
  };
  for (const auto& c : cases) {
    TStandardFunction f(c.fn, "");
    try {
      f.Evaluate(table, c.x);
      ADD_FAILURE() << c.message;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  TStandardFunction sq([](TExtended x) { return std::sqrt(x); }, "");
  EXPECT_EQ(sq.Evaluate(table, 16), 4);
}

}  // namespace
}  // namespace tweenix
