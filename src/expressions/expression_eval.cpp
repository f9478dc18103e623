#include "expressions/expression_eval.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include "foundation/texts.h"

namespace tweenix {

namespace {

std::atomic<int32_t> gMaxDepth{TEvaluationLimits{}.MaxDepth};
std::atomic<int64_t> gMaxSteps{TEvaluationLimits{}.MaxSteps};

// Per thread: the open preview thread may evaluate while the GUI thread does.
struct TEvalState {
  int32_t Depth = 0;
  int64_t Steps = 0;
};
thread_local TEvalState tState;

class TDepthGuard {
 public:
  explicit TDepthGuard(size_t pos) {
    if (tState.Depth >= gMaxDepth.load(std::memory_order_relaxed))
      throw EExpressionLimit(LoadStr(sExprTooDeep), static_cast<int32_t>(pos + 1));
    ++tState.Depth;
  }
  ~TDepthGuard() { --tState.Depth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;
};

constexpr std::array<uint8_t, 256> MakePrecedence() {
  std::array<uint8_t, 256> p{};
  p['|'] = p['&'] = 1;
  p['='] = p['#'] = p['>'] = p['<'] = 2;
  p['+'] = p['-'] = 3;
  p['/'] = p['*'] = p['%'] = 4;
  p['^'] = 5;
  return p;
}
constexpr std::array<uint8_t, 256> kPrecedence = MakePrecedence();

int Precedence(char c) { return kPrecedence[static_cast<uint8_t>(c)]; }

int32_t At(size_t pos) {
  return pos >= static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(pos + 1);
}

[[noreturn]] void Fail(int id, size_t pos) { throw EExpressionError(LoadStr(id), At(pos)); }
[[noreturn]] void FailWith(int id, const std::string& arg, size_t pos) {
  throw EExpressionError(FmtLoadStr(id, arg.c_str()), At(pos));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

constexpr TExtended kInf = std::numeric_limits<TExtended>::infinity();
constexpr TExtended kNaN = std::numeric_limits<TExtended>::quiet_NaN();

bool SameWithinEpsilon(TExtended a, TExtended b) {
  if (a == b) return true;
  const TExtended eps = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-16L, 1e-16L);
  return std::fabs(a - b) <= eps;
}

bool InvalidResult(TExtended r, TExtended a, TExtended b) {
  return std::isnan(r) && !std::isnan(a) && !std::isnan(b);
}

TExtended Power(TExtended a, TExtended b, size_t pos) {
  if (b == 0) return 1;
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  if (a == 0) return b > 0 ? 0 : kInf;  // a negative power of 0 divides by zero
  if (b == std::trunc(b) && std::fabs(b) <= 2147483647.0L) {
    // Integral exponent: repeated squaring, reciprocal for a negative one.
    uint64_t n = static_cast<uint64_t>(std::fabs(b));
    TExtended result = 1, base = a;
    for (;;) {
      if (n & 1) result *= base;
      n >>= 1;
      if (n == 0) break;
      base *= base;
    }
    if (b < 0) return result == 0 ? kInf : 1 / result;
    return result;
  }
  if (a < 0 && b != std::trunc(b)) Fail(sExprInvalidOp, pos);
  return std::pow(a, b);
}

TExtended Apply(char op, TExtended a, TExtended b, size_t pos) {
  TExtended r = 0;
  switch (op) {
    case '+':
    case '-':
      r = op == '+' ? a + b : a - b;
      if (InvalidResult(r, a, b)) Fail(sExprInvalidOp, pos);
      if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) Fail(sExprOverflow, pos);
      return r;
    case '*':
      r = a * b;
      if (InvalidResult(r, a, b)) Fail(sExprInvalidOp, pos);
      return r;  // an overflow is already the infinity of the product's sign
    case '/':
      if (b == 0) {
        if (std::isnan(a)) return a;
        if (a > 0) return kInf;
        if (a < 0) return -kInf;
        Fail(sExprInvalidOp, pos);
      }
      r = a / b;
      if (InvalidResult(r, a, b)) Fail(sExprInvalidOp, pos);
      return r;
    case '%': {
      if (std::isnan(a) || std::isnan(b)) return kNaN;
      if (b == 0) Fail(a == 0 ? sExprInvalidOp : sFloatDivisionByZero, pos);
      const TExtended q = a / b;
      if (std::isinf(q) && std::isfinite(a)) Fail(sExprOverflow, pos);
      if (!std::isfinite(q)) Fail(sExprInvalidOp, pos);
      return (q - std::trunc(q)) * b;
    }
    case '^':
      return Power(a, b, pos);
    case '=':
      return SameWithinEpsilon(a, b) ? 1 : 0;
    case '#':
      return SameWithinEpsilon(a, b) ? 0 : 1;
    case '>':
      return a > b && !SameWithinEpsilon(a, b) ? 1 : 0;
    case '<':
      return a < b && !SameWithinEpsilon(a, b) ? 1 : 0;
    case '&':
      return a != 0 && b != 0 ? 1 : 0;
    case '|':
      return a != 0 || b != 0 ? 1 : 0;
    default:
      return b;
  }
}

void ChargeSteps(int64_t steps, size_t pos) {
  tState.Steps += steps;
  if (tState.Steps > gMaxSteps.load(std::memory_order_relaxed))
    throw EExpressionLimit(LoadStr(sExprTooComplex), At(pos));
}

void CountStep(size_t pos) { ChargeSteps(1, pos); }

std::string ReadName(const std::string& text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && IsNameChar(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

void Expect(const std::string& text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) FailWith(sExprCharExpected, std::string(1, c), pos);
  ++pos;
}

// Decimal text: [-]digits[.digits][(E|e)[-]digits] with at least one mantissa digit.
bool ValidDecimal(const std::string& s) {
  size_t i = 0, digits = 0;
  if (i < s.size() && s[i] == '-') ++i;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && s[i] == '-') ++i;
    size_t exp = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

TExtended ReadNumber(const std::string& text, size_t& pos) {
  const size_t start = pos;
  if (text[pos] == '$') {
    ++pos;
    uint64_t value = 0;
    bool tooLarge = false;
    while (pos < text.size() && IsHexDigit(text[pos])) {
      const char c = text[pos++];
      const int d = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      value = value * 16 + static_cast<uint64_t>(d);
      if (value > 0xFFFFFFFFu) {
        tooLarge = true;
        value = 0;
      }
    }
    if (pos == start + 1 || tooLarge) Fail(sExprInvalidNumber, pos);
    return static_cast<int32_t>(static_cast<uint32_t>(value));  // a 32-bit integer
  }
  ++pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if (IsDigit(c) || c == '.' || c == ',' || c == 'E' || c == 'e' ||
        (c == '-' && (text[pos - 1] == 'E' || text[pos - 1] == 'e')))
      ++pos;
    else
      break;
  }
  std::string s = text.substr(start, pos - start);
  if (auto comma = s.find(','); comma != std::string::npos) s[comma] = '.';
  if (!ValidDecimal(s)) Fail(sExprInvalidNumber, pos);
  TExtended value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too small to hold is zero; too large to hold is not a number we can read.
    const size_t e = s.find_first_of("eE");
    if (e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-') return 0;
    Fail(sExprInvalidNumber, pos);
  }
  if (ec != std::errc() || end != s.data() + s.size()) Fail(sExprInvalidNumber, pos);
  return value;
}

// The body of a stored definition: up to and including the next ";" or to the end.
std::string ReadBody(const std::string& text, size_t& pos) {
  const size_t start = pos;
  const size_t semi = text.find(';', pos);
  pos = semi == std::string::npos ? text.size() : semi + 1;
  std::string body = text.substr(start, pos - start);
  const char* ws = "\t\n\r ";
  const size_t first = body.find_first_not_of(ws);
  if (first == std::string::npos) {
    body.clear();
  } else {
    body = body.substr(first, body.find_last_not_of(ws) - first + 1);
  }
  if (!body.empty() && body.back() == ';') body.pop_back();
  for (char& c : body)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  if (body.empty()) Fail(sExprEmpty, start);
  return body;
}

void Definition(const std::string& text, size_t& pos, TSymbolTable& table, bool emptyIsError) {
  if (pos >= text.size() || !IsNameStart(text[pos])) Fail(sExprNameExpected, pos);
  const std::string name = ReadName(text, pos);
  SkipWhiteSpace(text, pos);
  const char c = pos < text.size() ? text[pos] : '\0';
  if (pos < text.size() && c == '=') {
    ++pos;
    const TExtended value = EvaluateLevel(text, pos, table, emptyIsError);
    table.Define(name, std::make_shared<TSymbolValue>(value));
    return;
  }
  if (pos >= text.size() || c != '(') Fail(sExprEqualOrParenExpected, pos);
  ++pos;
  SkipWhiteSpace(text, pos);
  if (pos < text.size() && text[pos] == ')') {
    ++pos;
    SkipWhiteSpace(text, pos);
    Expect(text, pos, '=');
    const size_t bodyPos = pos;
    std::string body = ReadBody(text, pos);
    table.Define(name, std::make_shared<TSymbolExpression>(std::move(body), At(bodyPos)));
    return;
  }
  if (pos >= text.size() || !IsNameStart(text[pos])) Fail(sExprNameExpected, pos);
  std::string parameter = ReadName(text, pos);
  SkipWhiteSpace(text, pos);
  Expect(text, pos, ')');
  SkipWhiteSpace(text, pos);
  Expect(text, pos, '=');
  const size_t bodyPos = pos;
  std::string body = ReadBody(text, pos);
  table.Define(name, std::make_shared<TExpressionFunction>(std::move(parameter), At(bodyPos),
                                                           std::move(body)));
}

TExtended NameValue(const std::string& text, size_t& pos, TSymbolTable& table,
                    bool emptyIsError) {
  const size_t start = pos;
  const std::string name = ReadName(text, pos);
  // Held here so that a definition made while it runs cannot free it under our feet.
  const std::shared_ptr<TSymbol> symbol = table.FindShared(name);
  if (!symbol) {
    if (table.ErrorOnUndefined) FailWith(sExprUndefinedSymbol, name, start);
    return 0;
  }
  switch (symbol->Kind()) {
    case skValue:
      if (auto* value = dynamic_cast<TSymbolValue*>(symbol.get())) return value->Value;
      break;
    case skExpression:
      if (auto* expr = dynamic_cast<TSymbolExpression*>(symbol.get())) {
        if (expr->Busy) Fail(sExprRecursiveReference, start);
        return expr->Evaluate(table);
      }
      break;
    case skFunction:
      if (auto* fn = dynamic_cast<TSymbolFunction*>(symbol.get())) {
        SkipWhiteSpace(text, pos);
        Expect(text, pos, '(');
        const TExtended argument = EvaluateLevel(text, pos, table, emptyIsError);
        try {
          return fn->Evaluate(table, argument);
        } catch (const EExpressionLimit&) {
          throw;
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception& e) {
          throw EExpressionError(e.what(), static_cast<int32_t>(std::min<size_t>(pos, INT32_MAX)));
        }
      }
      break;
    case skSymbolic:
      if (auto* fn = dynamic_cast<TSymbolicFunction*>(symbol.get())) {
        SkipWhiteSpace(text, pos);
        Expect(text, pos, '(');
        SkipWhiteSpace(text, pos);
        TExtended result;
        try {
          result = fn->Evaluate(text, pos, table);
        } catch (const EExpressionError&) {
          throw;
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception& e) {
          throw EExpressionError(e.what(), static_cast<int32_t>(std::min<size_t>(pos, INT32_MAX)));
        }
        SkipWhiteSpace(text, pos);
        Expect(text, pos, ')');
        return result;
      }
      break;
    default:
      break;
  }
  throw EExpressionError(LoadStr(sExprUnknownSymbolType) + name, At(start));
}

TExtended Operand(const std::string& text, size_t& pos, TSymbolTable& table, bool emptyIsError) {
  CountStep(pos);
  if (pos >= text.size()) Fail(sExprValueExpected, pos);
  const char c = text[pos];
  if (IsNameStart(c)) return NameValue(text, pos, table, emptyIsError);
  if (IsDigit(c) || c == '.' || c == ',' || c == '-' || c == '$') return ReadNumber(text, pos);
  if (c == '(') {
    ++pos;
    return EvaluateLevel(text, pos, table, emptyIsError);
  }
  FailWith(sExprUnexpectedChar, std::string(1, c), pos);
}

}  // namespace

void SetEvaluationLimits(const TEvaluationLimits& Limits) {
  gMaxDepth = Limits.MaxDepth;
  gMaxSteps = Limits.MaxSteps;
}

TEvaluationLimits EvaluationLimits() { return {gMaxDepth.load(), gMaxSteps.load()}; }

void SkipWhiteSpace(const std::string& Text, size_t& Pos) {
  while (Pos < Text.size() &&
         (Text[Pos] == ' ' || Text[Pos] == '\t' || Text[Pos] == '\n' || Text[Pos] == '\r'))
    ++Pos;
}

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '.'; }

TExtended EvaluateLevel(const std::string& Text, size_t& Pos, TSymbolTable& Table,
                        bool EmptyIsError) {
  TDepthGuard guard(Pos);
  struct Entry {
    char op;
    TExtended value;
  };
  // Operators on the stack rise strictly in level, so six entries are the most it holds.
  std::array<Entry, 8> stack;
  stack[0] = {'\0', 0};
  int n = 1;
  SkipWhiteSpace(Text, Pos);
  bool definition = false;
  if (Pos < Text.size() && Text[Pos] == ':') {
    ++Pos;
    Definition(Text, Pos, Table, EmptyIsError);
    definition = true;
  }
  for (;;) {
    if (!definition) {
      char pending = '+';
      if (Pos < Text.size() && Precedence(Text[Pos]) > 0) {
        pending = Text[Pos];
        if (n == 1 && pending != '+' && pending != '-')
          FailWith(sExprUnexpectedChar, std::string(1, pending), Pos);
        ++Pos;
        SkipWhiteSpace(Text, Pos);
      } else if (n > 1) {
        Fail(sExprOperatorExpected, Pos);
      }
      const TExtended operand = Operand(Text, Pos, Table, EmptyIsError);
      while (n > 1 && Precedence(stack[n - 1].op) >= Precedence(pending)) {
        stack[n - 2].value = Apply(stack[n - 1].op, stack[n - 2].value, stack[n - 1].value, Pos);
        --n;
      }
      stack[n++] = {pending, operand};
    }
    definition = false;
    SkipWhiteSpace(Text, Pos);
    if (Pos >= Text.size()) break;
    if (Text[Pos] == ')' || Text[Pos] == ';') {
      ++Pos;
      break;
    }
  }
  if (n == 1) {
    if (EmptyIsError) Fail(sExprValueExpected, Pos);
    return kNaN;
  }
  while (n > 1) {
    stack[n - 2].value = Apply(stack[n - 1].op, stack[n - 2].value, stack[n - 1].value, Pos);
    --n;
  }
  return stack[0].value;
}

TExtended Evaluate(const std::string& Text, TSymbolTable* Table, bool EmptyIsError) {
  TSymbolTable& table = Table ? *Table : DefaultSymbolTable();
  if (Text.empty()) throw EExpressionError(LoadStr(sExprEmpty), 0);
  if (tState.Depth == 0) tState.Steps = 0;
  size_t pos = 0;
  // Each reading of a text costs by its length too, so that repeated readings of long
  // texts (stored expressions, solver arguments) cannot run on for hours.
  ChargeSteps(static_cast<int64_t>(Text.size() / 16), pos);
  return EvaluateLevel(Text, pos, table, EmptyIsError);
}

}  // namespace tweenix
