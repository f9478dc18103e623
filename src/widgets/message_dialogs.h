#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;

namespace tweenix {

enum TMsgDlgType {
  mtWarning = 0,
  mtError = 1,
  mtInformation = 2,
  mtConfirmation = 3,
  mtCustom = 4
};

// Buttons in their fixed left-to-right order; combine with |.
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbYesToAll = 1u << 2,
  mbNoToAll = 1u << 3,
  mbAll = 1u << 4,
  mbOK = 1u << 5,
  mbAbort = 1u << 6,
  mbRetry = 1u << 7,
  mbIgnore = 1u << 8,
  mbCancel = 1u << 9,
  mbHelp = 1u << 10,
};
using TMsgDlgButtons = unsigned;

// Results of MessageDlg.
enum TModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
};

// The program's message and choice box. Built separately from running it so that tests
// can drive it without a modal loop.
class TMessageForm : public QDialog {
  Q_OBJECT
 public:
  // Message box: one button per flag in the fixed order.
  TMessageForm(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
               QWidget* parent = nullptr);
  // Choice box: one button per caption; results are 1-based indices, 0 when closed.
  TMessageForm(const QString& text, TMsgDlgType kind, const QStringList& captions, int cancel_index,
               QWidget* parent = nullptr);

  QList<QAbstractButton*> Buttons() const { return buttons_; }
  // Makes the button of Result the one that Enter presses (a question whose safe answer
  // is not Yes); no change when the box has no such button.
  void SetDefaultResult(int result);
  QAbstractButton* DefaultButton() const { return default_button_; }
  QAbstractButton* EscapeButton() const { return escape_button_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 public:
  void reject() override;

 private:
  void Build(const QString& text, TMsgDlgType kind);
  QAbstractButton* AddButton(const QString& caption, int result);

  QList<QAbstractButton*> buttons_;
  QAbstractButton* default_button_ = nullptr;
  QAbstractButton* escape_button_ = nullptr;
  int escape_result_ = 0;
  bool closing_by_escape_ = false;
};

int MessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, int help_context = 0,
               int default_result = mrNone);
void ShowInfo(const QString& text);
int MessageChoice(const QString& text, TMsgDlgType kind, const QStringList& captions,
                  int cancel_index = 1000);

// The text shown for an uncaught error: a final period is added when the last character
// sorts after ".", so "ends in a letter" gains one and "ends in !" or ")" does not.
QString FormatErrorText(const QString& message);
// The same for an error about a file: the file's name goes in front unless the message
// already names it.
QString FileErrorText(const QString& file_name, const QString& message);

// The program-wide handler of uncaught errors: one error box, then the program goes on.
void HandleException(const std::exception& error);

// Makes a label a link: blue, underlined, hand cursor; a click opens the address in its
// tool tip with the desktop. A failure to open is raised as an error.
void MakeLink(QLabel* label);
// Only the click behaviour of a link, for a label that keeps its own look (a logo).
void OpenLinkOnClick(QLabel* label);

// Opens a web address with the desktop. Without a web browser to open it with, a box says
// so and shows the address to copy.
void OpenWebAddress(const QString& address);
// Whether the desktop has a web browser; tests replace the look at the system (an empty
// function restores it).
using BrowserProbe = std::function<bool()>;
void SetBrowserProbe(BrowserProbe probe);

// Message boxes are suppressed in unattended tests: each box returns this result at once
// and records its text. An empty function restores normal boxes.
using MessageHook = std::function<int(const QString& text, TMsgDlgType kind)>;
void SetMessageHook(MessageHook hook);

}  // namespace tweenix
