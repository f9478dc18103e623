#include "expressions/expression_solvers.h"

#include <cmath>
#include <limits>
#include <new>

#include "foundation/texts.h"
#include "expressions/expression_eval.h"

namespace tweenix {

namespace {

int32_t At(size_t pos) { return static_cast<int32_t>(std::min<size_t>(pos + 1, INT32_MAX)); }

// The first argument: raw text up to the first "," outside parentheses.
std::string ReadRawArgument(const std::string& text, size_t& pos) {
  const size_t start = pos;
  int depth = 0;
  for (;;) {
    if (pos >= text.size()) throw EExpressionError(FmtLoadStr(sExprCharExpected, ","), At(pos));
    const char c = text[pos];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) throw EExpressionError(FmtLoadStr(sExprCharExpected, ","), At(pos));
      --depth;
    } else if (c == ',' && depth == 0) {
      break;
    }
    ++pos;
  }
  std::string argument = text.substr(start, pos - start);
  ++pos;
  return argument;
}

TExtended Clean(TExtended r) {
  if (std::fabs(r) < 1e-100L) return 0;
  if (r > 1e100L) return std::numeric_limits<TExtended>::infinity();
  if (r < -1e100L) return -std::numeric_limits<TExtended>::infinity();
  return r;
}

}  // namespace

TExtended TOptimizationFunction::Evaluate(const std::string& Text, size_t& Pos,
                                          TSymbolTable& Table) {
  std::string expression = ReadRawArgument(Text, Pos);
  SkipWhiteSpace(Text, Pos);
  if (Pos >= Text.size() || !IsNameStart(Text[Pos]))
    throw EExpressionError(LoadStr(sExprNameExpected), At(Pos));
  const size_t nameStart = Pos;
  while (Pos < Text.size() && IsNameChar(Text[Pos])) ++Pos;
  const std::string variable = Text.substr(nameStart, Pos - nameStart);

  auto* guess = dynamic_cast<TSymbolValue*>(Table.Find("num.Guess"));
  if (!guess || guess->Kind() != skValue)
    throw EExpressionError(LoadStr(sExprGuessUndefined), At(Pos));

  if (Mode == 3) {
    const size_t eq = expression.find('=');
    if (eq == std::string::npos) throw EExpressionError(FmtLoadStr(sExprCharExpected, "="), At(Pos));
    if (expression.find('=', eq + 1) != std::string::npos)
      throw EExpressionError(LoadStr(sExprExtraEqual), At(Pos));
    expression = "(" + expression.substr(0, eq) + ")-(" + expression.substr(eq + 1) + ")";
  }

  TExtended x = guess->Value;
  TTemporaryBinding binding(Table, variable, x);
  const bool absolute = Mode >= 2;
  auto value = [&](TExtended at) {
    binding.Set(at);
    const TExtended v = tweenix::Evaluate(expression, &Table, true);
    return absolute ? std::fabs(v) : v;
  };
  // A failed try is no improvement; only the limits end the whole search.
  auto tryAt = [&](TExtended at, TExtended& out) {
    try {
      out = value(at);
      return true;
    } catch (const EExpressionLimit&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return false;
    }
  };

  TExtended f0;
  try {
    f0 = value(x);
  } catch (const EExpressionLimit&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw EExpressionError(FmtLoadStr(sExprUnableToEvaluateGuess, e.what()), At(Pos));
  }

  TExtended step = 1.0;
  for (int i = 0; i < kSolverIterations; ++i) {
    if (x + step == x) break;
    TExtended f;
    if (tryAt(x + step, f) && f < f0) {
      x += step;
      f0 = f;
      step *= 1.1L;
    } else if (tryAt(x - step, f) && f < f0) {
      x -= step;
      f0 = f;
      step *= -1.1L;  // the next forward try continues in this direction
    } else {
      step /= 2;
    }
  }

  TExtended result = x;
  if (Mode == 1) result = f0;
  if (absolute && !(f0 <= 1e-5L)) throw EExpressionError(LoadStr(sExprNoSolution), At(Pos));
  return Clean(result);
}

std::string TOptimizationFunction::Parameters() const {
  return Mode == 3 ? "equation,x" : "expression,x";
}

std::string TOptimizationFunction::Description() const {
  switch (Mode) {
    case 0:
      return LoadStr(sExprDescArgMin);
    case 1:
      return LoadStr(sExprDescMin);
    case 2:
      return LoadStr(sExprDescRoot);
    default:
      return LoadStr(sExprDescSolve);
  }
}

}  // namespace tweenix
