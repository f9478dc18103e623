// Feeds arbitrary text to the expression evaluator. Only tweenix::Exception may leave it;
// anything else (a crash, a stack overflow, a foreign exception, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "expressions/expression_builtins.h"
#include "expressions/expression_eval.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tweenix;
  static const bool limited = [] {
    // Enough work for any sensible expression, little enough to keep each run short.
    SetEvaluationLimits({200, 200000});
    return true;
  }();
  (void)limited;
  if (size == 0) return 0;
  // A fresh table per input keeps runs reproducible; the first byte picks the mode.
  TSymbolTable table;
  AddBuiltinSymbols(table);
  table.ErrorOnUndefined = (data[0] & 1) != 0;
  const bool emptyIsError = (data[0] & 2) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    (void)Evaluate(text, &table, emptyIsError);
  } catch (const Exception&) {
  }
  return 0;
}
