#pragma once

#include "expressions/expression_symbols.h"

namespace tweenix {

// Adds every built-in constant, function and solver, and num.Guess, to Table.
void AddBuiltinSymbols(TSymbolTable& Table);

// The start value of the solvers.
inline constexpr TExtended kDefaultGuess = 0.500000001L;

}  // namespace tweenix
