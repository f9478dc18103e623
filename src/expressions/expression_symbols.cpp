#include "expressions/expression_symbols.h"

#include <cfenv>
#include <cmath>

#include "foundation/exceptions.h"
#include "foundation/texts.h"
#include "expressions/expression_eval.h"

namespace tweenix {

namespace {

// Clears the busy mark on every way out.
class TBusyMark {
 public:
  explicit TBusyMark(bool& flag) : flag_(flag) { flag_ = true; }
  ~TBusyMark() { flag_ = false; }
  TBusyMark(const TBusyMark&) = delete;
  TBusyMark& operator=(const TBusyMark&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TSymbolExpression::TSymbolExpression(std::string Text, int32_t Position)
    : Text(std::move(Text)), Position(Position) {}

TExtended TSymbolExpression::Evaluate(TSymbolTable& Table) {
  if (Busy) throw EExpressionError(LoadStr(sExprRecursiveReference), Position);
  TBusyMark mark(Busy);
  return tweenix::Evaluate(Text, &Table, true);
}

TExtended TStandardFunction::Evaluate(TSymbolTable&, TExtended X) {
  // The math library reports domain errors, poles and overflow through these flags.
  std::feclearexcept(FE_ALL_EXCEPT);
  const TExtended result = Fn(X);
  const int flags = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  if (flags & FE_INVALID) throw Exception(LoadStr(sExprInvalidOp));
  if (flags & FE_DIVBYZERO) throw Exception(LoadStr(sFloatDivisionByZero));
  if (flags & FE_OVERFLOW) throw Exception(LoadStr(sExprOverflow));
  return result;
}

TExpressionFunction::TExpressionFunction(std::string Parameter, int32_t Position, std::string Text)
    : Text(std::move(Text)), Parameter(std::move(Parameter)), Position(Position) {}

TExtended TExpressionFunction::Evaluate(TSymbolTable& Table, TExtended X) {
  if (Busy) throw EExpressionError(LoadStr(sExprRecursiveReference), Position);
  TBusyMark mark(Busy);
  TTemporaryBinding binding(Table, Parameter, X);
  return tweenix::Evaluate(Text, &Table, true);
}

void TSymbolTable::Define(const std::string& Name, std::shared_ptr<TSymbol> Symbol) {
  symbols_[Name] = std::move(Symbol);
}

TSymbol* TSymbolTable::Find(const std::string& Name) const {
  auto it = symbols_.find(Name);
  return it == symbols_.end() ? nullptr : it->second.get();
}

std::shared_ptr<TSymbol> TSymbolTable::FindShared(const std::string& Name) const {
  auto it = symbols_.find(Name);
  return it == symbols_.end() ? nullptr : it->second;
}

void TSymbolTable::Remove(const std::string& Name) {
  auto it = symbols_.find(Name);
  if (it == symbols_.end()) throw Exception(LoadStr(sExprSymbolNotFound));
  symbols_.erase(it);
}

std::shared_ptr<TSymbol> TSymbolTable::Extract(const std::string& Name) {
  auto it = symbols_.find(Name);
  if (it == symbols_.end()) return nullptr;
  std::shared_ptr<TSymbol> symbol = std::move(it->second);
  symbols_.erase(it);
  return symbol;
}

std::vector<std::string> TSymbolTable::Names() const {
  std::vector<std::string> names;
  names.reserve(symbols_.size());
  for (const auto& entry : symbols_) names.push_back(entry.first);
  return names;
}

TTemporaryBinding::TTemporaryBinding(TSymbolTable& Table, const std::string& Name, TExtended Value)
    : table_(Table), name_(Name), value_(std::make_shared<TSymbolValue>(Value)) {
  saved_ = table_.Extract(name_);
  table_.Define(name_, value_);
}

TTemporaryBinding::~TTemporaryBinding() {
  if (saved_)
    table_.Define(name_, std::move(saved_));
  else
    table_.Extract(name_);
}

void TTemporaryBinding::Set(TExtended Value) {
  value_->Value = Value;
  if (table_.FindShared(name_) != value_) table_.Define(name_, value_);
}

}  // namespace tweenix
