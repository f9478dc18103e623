#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tweenix {

// Asks the user to support the program's development, with a link to the support page.
class TPleaseSupportForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPleaseSupportForm(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;  // the request
  QLabel* Label2 = nullptr;  // "What can I do?"
  QLabel* Label3 = nullptr;  // the four ways
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label4 = nullptr;        // link to the support page
  QCheckBox* CheckBox1 = nullptr;  // show at start
  QPushButton* CloseButton = nullptr;
};

// Offers the support dialog: at start (Always false) only while the setting
// "ShowPleaseSupport" is true, from the menu always. The check box's state is written back
// to that setting. True when the dialog was shown. Errors are swallowed: the program goes
// on as if the dialog had been closed.
bool ShowSupportDialog(const QString& Address, bool Always);

}  // namespace tweenix
