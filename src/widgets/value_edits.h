#pragma once

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <functional>

namespace tweenix {

class TSymbolTable;

// A number entry that reads its text as a plain number or as an expression. Invalid text
// shows in ErrorColor and leaves Value at its last valid state.
class TValueEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TValueEdit(QWidget* parent = nullptr);

  bool Valid = true;
  bool PlainNumber = false;
  TSymbolTable* SymbolTable = nullptr;  // the default table when null
  QColor ErrorColor = QColor(128, 0, 0);
  std::function<void()> OnValueChange;

 protected:
  // Reads the text into a number; false when it cannot be read.
  bool ReadText(long double& value) const;
  // Takes a read value when it fits the range; updates validity and colour.
  void Accept(bool ok);
  virtual bool TakeValue(long double value) = 0;
  void ShowValid(bool valid);
  bool updating_ = false;
};

class TIntegerEdit : public TValueEdit {
  Q_OBJECT
 public:
  explicit TIntegerEdit(QWidget* parent = nullptr);
  int Value() const { return Value_; }
  int Min() const { return Min_; }
  int Max() const { return Max_; }
  void SetValue(int value);
  void SetMin(int value);
  void SetMax(int value);

 protected:
  bool TakeValue(long double value) override;

 private:
  int Value_ = 0, Min_ = 0, Max_ = 100;
};

class TFloatEdit : public TValueEdit {
  Q_OBJECT
 public:
  explicit TFloatEdit(QWidget* parent = nullptr);
  long double Value() const { return Value_; }
  long double Min() const { return Min_; }
  long double Max() const { return Max_; }
  void SetValue(long double value);
  void SetMin(long double value);
  void SetMax(long double value);
  // Display: at most two decimals, trailing zeros dropped ("0.##").
  static QString Format(long double value);

 protected:
  bool TakeValue(long double value) override;

 private:
  long double Value_ = 0, Min_ = 0, Max_ = 100;
};

}  // namespace tweenix
