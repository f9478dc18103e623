#pragma once

#include <string>

#include "expressions/expression_symbols.h"

namespace tweenix {

// The numeric solvers num.argmin (mode 0), num.min (1), num.root (2) and num.solve (3):
// a pattern search over one variable, starting at the table's num.Guess.
class TOptimizationFunction : public TSymbolicFunction {
 public:
  explicit TOptimizationFunction(int Mode) : Mode(Mode) {}

  // Reads "expression, variable" and leaves Pos at the closing parenthesis.
  TExtended Evaluate(const std::string& Text, size_t& Pos, TSymbolTable& Table) override;
  std::string Parameters() const override;
  std::string Description() const override;

  int Mode;
};

// At most this many search steps per solver call.
inline constexpr int kSolverIterations = 5000;

}  // namespace tweenix
