#include "expressions/expression_builtins.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>

#include "foundation/exceptions.h"
#include "foundation/texts.h"
#include "expressions/expression_eval.h"
#include "expressions/expression_solvers.h"

namespace tweenix {

namespace {

std::mt19937_64& Generator() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

TExtended Uniform() {
  return std::generate_canonical<TExtended, std::numeric_limits<TExtended>::digits>(Generator());
}

TExtended Factorial(TExtended x) {
  if (!(x >= 0)) throw Exception(LoadStr(sExprUndefined));
  const TExtended n = std::nearbyint(x);
  if (std::fabs(x - n) > 1e-6L) throw Exception(LoadStr(sExprUndefined));
  TExtended result = 1;
  // Past about 1754! the value is infinite; stop there instead of counting on.
  for (TExtended k = 2; k <= n && !std::isinf(result); ++k) result *= k;
  return result;
}

TExtended Binary(TExtended x) {
  if (!std::isfinite(x)) throw Exception(LoadStr(sExprInvalidBinary));
  const TExtended whole = std::nearbyint(x);
  if (std::fabs(whole) >= 1e17L) throw Exception(LoadStr(sExprMaxBinaryBits));
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.0Lf", whole);
  const std::string text = digits;
  if (text.size() > 16) throw Exception(LoadStr(sExprMaxBinaryBits));
  TExtended value = 0;
  for (char c : text) {
    if (c != '0' && c != '1') throw Exception(LoadStr(sExprInvalidBinary));
    value = value * 2 + (c - '0');
  }
  return value;
}

struct TBuiltin {
  const char* name;
  TStandardFn fn;
  int description;  // text id, or 0 for none
};

const TBuiltin kFunctions[] = {
    {"sin", [](TExtended x) { return std::sin(x); }, 0},
    {"cos", [](TExtended x) { return std::cos(x); }, 0},
    {"tan", [](TExtended x) { return std::tan(x); }, 0},
    {"cot", [](TExtended x) { return 1 / std::tan(x); }, 0},
    {"arctan", [](TExtended x) { return std::atan(x); }, 0},
    {"arcsin", [](TExtended x) { return std::atan2(x, std::sqrt(1 - x * x)); }, 0},
    {"arccos", [](TExtended x) { return std::atan2(std::sqrt(1 - x * x), x); }, 0},
    {"sinh", [](TExtended x) { return std::sinh(x); }, 0},
    {"cosh", [](TExtended x) { return std::cosh(x); }, 0},
    {"tanh", [](TExtended x) { return std::tanh(x); }, 0},
    {"arcsinh", [](TExtended x) { return std::asinh(x); }, 0},
    {"arccosh", [](TExtended x) { return std::acosh(x); }, 0},
    {"arctanh", [](TExtended x) { return std::atanh(x); }, 0},
    {"log10", [](TExtended x) { return std::log10(x); }, sExprDescLog10},
    {"log2", [](TExtended x) { return std::log2(x); }, sExprDescLog2},
    {"ln", [](TExtended x) { return std::log(x); }, sExprDescLn},
    {"sqrt", [](TExtended x) { return std::sqrt(x); }, sExprDescSqrt},
    {"exp", [](TExtended x) { return std::exp(x); }, sExprDescExp},
    {"fac", Factorial, sExprDescFac},
    {"abs", [](TExtended x) { return std::fabs(x); }, sExprDescAbs},
    {"ceil", [](TExtended x) { return std::ceil(x); }, sExprDescCeil},
    {"floor", [](TExtended x) { return std::floor(x); }, sExprDescFloor},
    {"round", [](TExtended x) { return std::nearbyint(x); }, sExprDescRound},
    {"frac", [](TExtended x) { return x - std::trunc(x); }, sExprDescFrac},
    {"rand", [](TExtended x) { return Uniform() * x; }, sExprDescRand},
    {"randn",
     [](TExtended x) {
       // Box-Muller; 1 - u lies in (0, 1] so the logarithm stays finite.
       const TExtended u = 1 - Uniform(), v = Uniform();
       return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi_v<TExtended> * v) * x;
     },
     sExprDescRandn},
    {"bin", Binary, sExprDescBin},
};

}  // namespace

void AddBuiltinSymbols(TSymbolTable& Table) {
  Table.Define("pi", std::make_shared<TSymbolValue>(std::numbers::pi_v<TExtended>));
  Table.Define("e", std::make_shared<TSymbolValue>(std::numbers::e_v<TExtended>));
  Table.Define("inf", std::make_shared<TSymbolValue>(std::numeric_limits<TExtended>::infinity()));
  Table.Define("kb", std::make_shared<TSymbolValue>(1024));
  Table.Define("Mb", std::make_shared<TSymbolValue>(1048576));
  for (const auto& f : kFunctions)
    Table.Define(f.name, std::make_shared<TStandardFunction>(
                             f.fn, f.description ? LoadStr(f.description) : std::string()));
  Table.Define("num.argmin", std::make_shared<TOptimizationFunction>(0));
  Table.Define("num.min", std::make_shared<TOptimizationFunction>(1));
  Table.Define("num.root", std::make_shared<TOptimizationFunction>(2));
  Table.Define("num.solve", std::make_shared<TOptimizationFunction>(3));
  Table.Define("num.Guess", std::make_shared<TParameterValue>(kDefaultGuess));
}

TSymbolTable& DefaultSymbolTable() {
  static TSymbolTable table;
  static const bool filled = (AddBuiltinSymbols(table), true);
  (void)filled;
  return table;
}

}  // namespace tweenix
