#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tweenix {

// Every number of the expression language (80-bit extended on x86).
using TExtended = long double;

class TSymbolTable;

// Symbol kinds, as the evaluator dispatches on them.
enum TSymbolKind : int { skFunction = 0, skValue = 1, skExpression = 2, skSymbolic = 3 };

class TSymbol {
 public:
  virtual ~TSymbol() = default;
  virtual int Kind() const = 0;
};

// A constant.
class TSymbolValue : public TSymbol {
 public:
  explicit TSymbolValue(TExtended Value) : Value(Value) {}
  int Kind() const override { return skValue; }
  TExtended Value;
};

// A constant the user may change (the solvers' start value).
class TParameterValue : public TSymbolValue {
 public:
  using TSymbolValue::TSymbolValue;
};

// A stored expression, evaluated at each use.
class TSymbolExpression : public TSymbol {
 public:
  TSymbolExpression(std::string Text, int32_t Position);
  int Kind() const override { return skExpression; }
  // Raises "Recursive reference" when already being evaluated.
  TExtended Evaluate(TSymbolTable& Table);

  std::string Text;
  int32_t Position;
  bool Busy = false;
};

// A function of one value.
class TSymbolFunction : public TSymbol {
 public:
  int Kind() const override { return skFunction; }
  virtual TExtended Evaluate(TSymbolTable& Table, TExtended X) = 0;
};

using TStandardFn = TExtended (*)(TExtended);

// A built-in function.
class TStandardFunction : public TSymbolFunction {
 public:
  TStandardFunction(TStandardFn Fn, std::string Description)
      : Fn(Fn), Description(std::move(Description)) {}
  // Floating-point faults of Fn raise their usual messages.
  TExtended Evaluate(TSymbolTable& Table, TExtended X) override;

  TStandardFn Fn;
  std::string Description;
};

// A user-defined function of one parameter, bound in the table while its body runs.
class TExpressionFunction : public TSymbolFunction {
 public:
  TExpressionFunction(std::string Parameter, int32_t Position, std::string Text);
  TExtended Evaluate(TSymbolTable& Table, TExtended X) override;

  std::string Text;
  std::string Parameter;
  int32_t Position;
  bool Busy = false;
};

// A function that reads its own arguments from the expression text.
class TSymbolicFunction : public TSymbol {
 public:
  int Kind() const override { return skSymbolic; }
  // Reads the arguments from Text starting at the 0-based index Pos and advances Pos to
  // where the closing parenthesis is expected.
  virtual TExtended Evaluate(const std::string& Text, size_t& Pos, TSymbolTable& Table) = 0;
  // The arguments, for help texts ("expression,x").
  virtual std::string Parameters() const = 0;
  virtual std::string Description() const = 0;
};

// The name index of the expression language. Names are case-sensitive and sorted by
// bytes. Symbols are shared so that one being evaluated survives its own redefinition.
class TSymbolTable {
 public:
  TSymbolTable() = default;
  TSymbolTable(const TSymbolTable&) = delete;
  TSymbolTable& operator=(const TSymbolTable&) = delete;

  // Whether a name the table lacks is an error or evaluates to 0.
  bool ErrorOnUndefined = true;

  // Replaces the symbol of Name (freeing the old one) or adds it.
  void Define(const std::string& Name, std::shared_ptr<TSymbol> Symbol);
  TSymbol* Find(const std::string& Name) const;
  std::shared_ptr<TSymbol> FindShared(const std::string& Name) const;
  // Raises "Symbol not found" when Name is absent.
  void Remove(const std::string& Name);
  // Takes Name out of the table without freeing it; null when absent.
  std::shared_ptr<TSymbol> Extract(const std::string& Name);

  int32_t Count() const { return static_cast<int32_t>(symbols_.size()); }
  // All names in their sorted order.
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, std::shared_ptr<TSymbol>> symbols_;
};

// Binds Name to a temporary value for a scope, setting aside a symbol of the same name,
// and puts everything back when the scope ends (also on failure).
class TTemporaryBinding {
 public:
  TTemporaryBinding(TSymbolTable& Table, const std::string& Name, TExtended Value);
  ~TTemporaryBinding();
  TTemporaryBinding(const TTemporaryBinding&) = delete;
  TTemporaryBinding& operator=(const TTemporaryBinding&) = delete;

  // Sets the bound value, putting the binding back should an evaluation have redefined
  // the name meanwhile.
  void Set(TExtended Value);

 private:
  TSymbolTable& table_;
  std::string name_;
  std::shared_ptr<TSymbolValue> value_;
  std::shared_ptr<TSymbol> saved_;
};

}  // namespace tweenix
