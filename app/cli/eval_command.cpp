#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_command.h"
#include "foundation/texts.h"
#include "expressions/expression_eval.h"

namespace tweenix::cli {

namespace {

std::string FormatValue(TExtended v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) v = 0;  // no "-0"
  char text[64];
  // Prints up to 15 significant digits, which hides binary rounding: 0.1 prints as 0.1.
  std::snprintf(text, sizeof text, "%.15Lg", v);
  return text;
}

int EvalCommand(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"missing expression"};
  // Arguments are joined, so an unquoted "2 + 3" works as well as "2+3".
  std::string text;
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  try {
    std::printf("%s\n", FormatValue(Evaluate(text)).c_str());
  } catch (const EExpressionError& e) {
    const std::string message =
        e.Position > 0 ? FmtLoadStr(sExprErrorAt, e.what(), e.Position) : e.Message();
    std::fprintf(stderr, "tweenix-cli eval: %s\n", message.c_str());
    return 1;
  }
  return 0;
}

const CommandRegistration kRegistration({"eval", "EXPRESSION",
                                         "Evaluate an expression and print its value", EvalCommand});

}  // namespace

}  // namespace tweenix::cli
