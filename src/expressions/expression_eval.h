#pragma once

#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "expressions/expression_symbols.h"

namespace tweenix {

// A failure of the expression language; Position is the 1-based character index at which
// it was found, 0 when no place applies.
class EExpressionError : public Exception {
 public:
  EExpressionError(const std::string& Message, int32_t Position)
      : Exception(Message), Position(Position) {}
  int32_t Position;
};

// Raised when an evaluation exceeds the nesting or work limits. Solvers and function
// calls pass it on unchanged so that it always ends the whole evaluation.
class EExpressionLimit : public EExpressionError {
 public:
  using EExpressionError::EExpressionError;
};

// Guards against stack overflow and endless work: nesting depth of levels (parentheses,
// arguments, stored expressions, user functions, solvers) and operands read per
// outermost evaluation.
struct TEvaluationLimits {
  int32_t MaxDepth = 200;
  int64_t MaxSteps = 20'000'000;
};
void SetEvaluationLimits(const TEvaluationLimits& Limits);
TEvaluationLimits EvaluationLimits();

// Evaluates Text with Table (the default table when null). EmptyIsError decides whether a
// text holding a definition but no value raises "Value expected" or yields a quiet NaN.
TExtended Evaluate(const std::string& Text, TSymbolTable* Table = nullptr,
                   bool EmptyIsError = true);

// The program-wide table of built-in names, created on first use.
TSymbolTable& DefaultSymbolTable();

// Skips white space (tab, line feed, carriage return, space) from the 0-based index Pos.
void SkipWhiteSpace(const std::string& Text, size_t& Pos);
// Whether c may start a name, or continue one.
bool IsNameStart(char c);
bool IsNameChar(char c);
// Evaluates one level from Pos to the end of Text or past its closing ")" or ";".
TExtended EvaluateLevel(const std::string& Text, size_t& Pos, TSymbolTable& Table,
                        bool EmptyIsError);

}  // namespace tweenix
