#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTextBrowser;

namespace tweenix {

// The manual's front page in the program's data folders; empty when it is not there.
QString ManualFile();

// The manual in a window of the program, with a button that opens it in the desktop's
// web browser instead.
class TManualForm : public QDialog {
  Q_OBJECT
 public:
  TManualForm(const QString& FileName, QWidget* parent = nullptr);

  QTextBrowser* Browser = nullptr;
  QPushButton* BrowserButton = nullptr;
  QPushButton* CloseButton = nullptr;

  void BrowserButtonClick();
};

// Shows the manual window (one for the program, raised when it is open already); an error
// names the folders looked in when the manual is missing.
void ShowManual(QWidget* parent);

}  // namespace tweenix
