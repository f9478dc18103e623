#include "widgets/value_edits.h"

#include <QPalette>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "expressions/expression_eval.h"

namespace tweenix {

TValueEdit::TValueEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (updating_) return;
    long double v = 0;
    const bool ok = ReadText(v) && TakeValue(v);
    Accept(ok);
  });
}

bool TValueEdit::ReadText(long double& value) const {
  const std::string text = this->text().toStdString();
  try {
    if (PlainNumber) {
      std::string t = text;
      // Only the first comma becomes a decimal point: "1,5" reads as 1.5, while "1,2,3" stops at
      // the second comma and is refused.
      if (auto comma = t.find(','); comma != std::string::npos) t[comma] = '.';
      size_t used = 0;
      value = std::stold(t, &used);
      while (used < t.size() && std::isspace(static_cast<unsigned char>(t[used]))) ++used;
      // Text left after the number, as in "12abc", makes it invalid. Empty text makes stold throw,
      // which ends in false below.
      return used == t.size() && std::isfinite(value);
    }
    value = Evaluate(text, SymbolTable);
    return std::isfinite(value);
  } catch (...) {
    return false;
  }
}

void TValueEdit::ShowValid(bool valid) {
  QPalette p = palette();
  p.setColor(QPalette::Text, valid ? QPalette().color(QPalette::Text) : ErrorColor);
  setPalette(p);
}

// OnValueChange runs after every valid edit, but only once when the text turns invalid; further
// bad typing is silent.
void TValueEdit::Accept(bool ok) {
  if (ok) {
    if (!Valid) ShowValid(true);
    Valid = true;
    if (OnValueChange) OnValueChange();
  } else if (Valid) {
    ShowValid(false);
    Valid = false;
    if (OnValueChange) OnValueChange();
  }
}

TIntegerEdit::TIntegerEdit(QWidget* parent) : TValueEdit(parent) { SetValue(0); }

bool TIntegerEdit::TakeValue(long double v) {
  const long double r = std::nearbyint(v);
  // Near-integers from expressions pass: 2.99995 becomes 3, while 2.5 is refused. The range is
  // checked before the cast, so the value fits an int.
  if (std::fabs(v - r) > 0.0001L || r < Min_ || r > Max_) return false;
  Value_ = static_cast<int>(r);
  return true;
}

void TIntegerEdit::SetValue(int value) {
  // std::clamp needs Min_ to be no greater than Max_.
  Value_ = std::clamp(value, Min_, Max_);
  updating_ = true;
  setText(QString::number(Value_));
  updating_ = false;
  // A value set by the program is valid whatever was typed before.
  if (!Valid) ShowValid(true);
  Valid = true;
}

void TIntegerEdit::SetMin(int value) {
  Min_ = value;
  if (Value_ < Min_) SetValue(Min_);
}

void TIntegerEdit::SetMax(int value) {
  Max_ = value;
  if (Value_ > Max_) SetValue(Max_);
}

TFloatEdit::TFloatEdit(QWidget* parent) : TValueEdit(parent) { SetValue(0); }

QString TFloatEdit::Format(long double value) {
  // 2.5 goes from "2.50" to "2.5", 3 from "3.00" to "3", and -0.001 from "-0.00" to "-0" and then
  // "0".
  QString s = QString::number(static_cast<double>(value), 'f', 2);
  if (s.contains('.')) {
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
  }
  if (s == "-0") s = "0";
  return s;
}

bool TFloatEdit::TakeValue(long double v) {
  if (v < Min_ || v > Max_) return false;
  Value_ = v;
  return true;
}

void TFloatEdit::SetValue(long double value) {
  // The value keeps its full precision; only the text is rounded.
  Value_ = std::clamp(value, Min_, Max_);
  updating_ = true;
  setText(Format(Value_));
  updating_ = false;
  if (!Valid) ShowValid(true);
  Valid = true;
}

void TFloatEdit::SetMin(long double value) {
  Min_ = value;
  if (Value_ < Min_) SetValue(Min_);
}

void TFloatEdit::SetMax(long double value) {
  Max_ = value;
  if (Value_ > Max_) SetValue(Max_);
}

}  // namespace tweenix
