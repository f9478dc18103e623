#include "widgets/message_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/exceptions.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

struct ButtonDef {
  TMsgDlgBtn flag;
  int text_id;
  int result;
};

constexpr ButtonDef kButtons[] = {
    {mbYes, sBtnYes, mrYes},
    {mbNo, sBtnNo, mrNo},
    {mbYesToAll, sBtnYesToAll, mrYesToAll},
    {mbNoToAll, sBtnNoToAll, mrNoToAll},
    {mbAll, sBtnAll, mrAll},
    {mbOK, sBtnOK, mrOk},
    {mbAbort, sBtnAbort, mrAbort},
    {mbRetry, sBtnRetry, mrRetry},
    {mbIgnore, sBtnIgnore, mrIgnore},
    {mbCancel, sBtnCancel, mrCancel},
    {mbHelp, sBtnHelp, mrNone},
};

}  // namespace

TMessageForm::TMessageForm(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                           QWidget* parent)
    : QDialog(parent) {
  Build(text, kind);
  for (const auto& b : kButtons) {
    if (!(buttons & b.flag)) continue;
    QAbstractButton* button = AddButton(Text(b.text_id), b.result);
    if (b.flag == mbHelp) {
      // Help opens the help context instead of closing; there is no help file to open yet.
      disconnect(button, nullptr, this, nullptr);
    }
  }
  auto find = [&](int result) -> QAbstractButton* {
    for (auto* btn : buttons_)
      if (btn->property("result").toInt() == result && result != mrNone) return btn;
    return nullptr;
  };
  // Yes, No and Cancel together give Yes for Enter and Cancel for Escape. Abort, Retry and Ignore
  // give Retry for Enter and no escape button, so Escape does nothing there.
  default_button_ = find(mrOk);
  if (!default_button_) default_button_ = find(mrYes);
  if (!default_button_) default_button_ = find(mrRetry);
  escape_button_ = find(mrCancel);
  if (!escape_button_) escape_button_ = find(mrNo);
  if (!escape_button_) escape_button_ = find(mrOk);
  escape_result_ = escape_button_ ? escape_button_->property("result").toInt() : mrCancel;
  if (auto* push = qobject_cast<QPushButton*>(default_button_)) {
    push->setDefault(true);
    push->setFocus();
  }
}

TMessageForm::TMessageForm(const QString& text, TMsgDlgType kind, const QStringList& captions,
                           int cancel_index, QWidget* parent)
    : QDialog(parent) {
  Build(text, kind);
  // A choice among named answers rather than a yes-or-no confirmation.
  if (kind == mtCustom) setWindowTitle(Text(sChooseTitle));
  QFontMetrics fm(font());
  int widest = 0;
  for (const auto& c : captions) widest = std::max(widest, fm.horizontalAdvance(c) + 8);
  for (int i = 0; i < captions.size(); ++i) {
    auto* b = AddButton(captions[i], i + 1);
    b->setMinimumWidth(std::max(b->minimumWidth(), widest));
  }
  if (!buttons_.isEmpty()) {
    default_button_ = buttons_.first();
    // With three captions a cancel_index of 5 becomes 3 and 0 becomes 1, so the lookup below stays
    // in range.
    int idx = std::clamp(cancel_index, 1, static_cast<int>(buttons_.size()));
    escape_button_ = buttons_[idx - 1];
    escape_result_ = idx;
    if (auto* push = qobject_cast<QPushButton*>(default_button_)) {
      push->setDefault(true);
      push->setFocus();
    }
  }
}

void TMessageForm::SetDefaultResult(int result) {
  for (QAbstractButton* b : buttons_) {
    if (b->property("result").toInt() != result) continue;
    if (auto* old = qobject_cast<QPushButton*>(default_button_)) old->setDefault(false);
    default_button_ = b;
    if (auto* push = qobject_cast<QPushButton*>(b)) {
      push->setDefault(true);
      push->setFocus();
    }
    return;
  }
}

void TMessageForm::Build(const QString& text, TMsgDlgType kind) {
  static const int titles[] = {sMsgWarning, sMsgError, sMsgInformation, sMsgConfirm};
  setWindowTitle(kind == mtCustom ? Text(sApplicationTitle) : Text(titles[kind]));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  QStyle::StandardPixmap icons[] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                    QStyle::SP_MessageBoxInformation,
                                    QStyle::SP_MessageBoxQuestion};
  // Program boxes (the about box among them) show the program's own icon.
  const QIcon icon_image =
      kind != mtCustom ? style()->standardIcon(icons[kind]) : QApplication::windowIcon();
  if (!icon_image.isNull()) {
    auto* icon = new QLabel(this);
    icon->setPixmap(icon_image.pixmap(kind == mtCustom ? 48 : 32));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
  }
  auto* label = new QLabel(text, this);
  label->setWordWrap(true);
  label->setObjectName("Message");
  // A message's words (a file name, an address) can be copied.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (auto* screen = QGuiApplication::primaryScreen())
    label->setMaximumWidth(screen->availableGeometry().width() / 2);
  row->addWidget(label, 1);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->setObjectName("ButtonRow");
  buttons->addStretch();
  layout->addLayout(buttons);
}

QAbstractButton* TMessageForm::AddButton(const QString& caption, int result) {
  auto* b = new QPushButton(caption, this);
  b->setProperty("result", result);
  // Qt makes an auto-default button the default while it has the focus. With that off, Enter stays
  // with the button chosen by the constructor.
  b->setAutoDefault(false);
  QFontMetrics fm(font());
  // Multiplying first keeps the fraction: an average width of 7 gives 350 / 4 = 87, where dividing
  // 50 by 4 first would give 84.
  b->setMinimumWidth(fm.averageCharWidth() * 50 / 4);
  connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
  auto* row = findChild<QHBoxLayout*>("ButtonRow");
  row->addWidget(b);
  buttons_.push_back(b);
  return b;
}

// QDialog would turn Escape into reject() and so into 0. Handling the key here returns the escape
// button's result instead, and a box without such a button ignores it.
void TMessageForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (escape_button_) done(escape_result_);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TMessageForm::reject() {
  // The window's close box: message boxes answer as their escape button, choice boxes 0.
  done(0);
}

int MessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, int,
               int default_result) {
  if (Hook()) return Hook()(text, kind);
  TMessageForm form(text, kind, buttons, QApplication::activeWindow());
  if (default_result != mrNone) form.SetDefaultResult(default_result);
  int r = form.exec();
  // Closing a message box with its close box answers like Escape.
  if (r == 0) {
    if (auto* e = form.EscapeButton()) r = e->property("result").toInt();
  }
  return r;
}

void ShowInfo(const QString& text) { MessageDlg(text, mtCustom, mbOK); }

// Returns the position of the chosen caption counted from 1, or 0 for the close box. The hook is
// not given the captions, and its answer is passed on unchanged.
int MessageChoice(const QString& text, TMsgDlgType kind, const QStringList& captions,
                  int cancel_index) {
  if (Hook()) return Hook()(text, kind);
  TMessageForm form(text, kind, captions, cancel_index, QApplication::activeWindow());
  return form.exec();
}

QString FormatErrorText(const QString& message) {
  QString m = message;
  // This compares character codes: letters and digits come after '.', so "Disk full" gains a
  // period, while a final '.', '!' or ')' is left as it is.
  if (!m.isEmpty() && m.back() > QChar('.')) m += '.';
  return m;
}

// A message that already contains the file name is not combined with it again. The UTF-8
// temporaries live until FmtLoadStr has returned, which keeps their pointers valid during the
// call.
QString FileErrorText(const QString& file_name, const QString& message) {
  if (file_name.isEmpty() || message.contains(file_name)) return FormatErrorText(message);
  return FormatErrorText(QString::fromStdString(
      FmtLoadStr(sFileError, file_name.toUtf8().constData(), message.toUtf8().constData())));
}

void HandleException(const std::exception& error) {
  QString text = FormatErrorText(QString::fromUtf8(error.what()));
  // Showing the box can itself throw, for example when memory runs out. The fallback goes straight
  // to QMessageBox, past both the hook and TMessageForm.
  try {
    MessageDlg(text, mtError, mbOK);
  } catch (...) {
    QMessageBox::critical(nullptr, QString(), Text(sBareException));
  }
}

void SetMessageHook(MessageHook hook) { Hook() = std::move(hook); }

namespace {
// Opens the label's address when it is clicked.
class TLinkFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* label = static_cast<QLabel*>(watched);
      const QUrl url = QUrl::fromUserInput(label->toolTip());
      if (url.scheme() == "http" || url.scheme() == "https") {
        OpenWebAddress(label->toolTip());
      } else if (!QDesktopServices::openUrl(url)) {
        throw Exception(FmtLoadStr(sCannotOpenLink, label->toolTip().toUtf8().constData()));
      }
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};
}  // namespace

namespace {
BrowserProbe& Probe() {
  static BrowserProbe probe;
  return probe;
}

// A browser the desktop would start: named by $BROWSER, Debian's x-www-browser choice, a
// known one on the path, or the handler registered for web addresses.
bool SystemHasBrowser() {
  if (!qEnvironmentVariableIsEmpty("BROWSER")) return true;
  for (const char* name :
       {"x-www-browser", "firefox", "firefox-esr", "chromium", "chromium-browser", "google-chrome",
        "epiphany-browser", "epiphany", "konqueror", "falkon", "qutebrowser", "vivaldi",
        "brave-browser", "opera", "microsoft-edge"})
    if (!QStandardPaths::findExecutable(name).isEmpty()) return true;
  QProcess query;
  query.start("xdg-mime", {"query", "default", "x-scheme-handler/https"});
  return query.waitForFinished(3000) && query.exitStatus() == QProcess::NormalExit &&
         query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}
}  // namespace

void SetBrowserProbe(BrowserProbe probe) { Probe() = std::move(probe); }

void OpenWebAddress(const QString& address) {
  // Without a browser the desktop's opener fails silently, and the click seems to do nothing.
  const bool browser = Probe() ? Probe()() : SystemHasBrowser();
  if (browser && QDesktopServices::openUrl(QUrl(address))) return;
  MessageDlg(QString::fromStdString(FmtLoadStr(sNoBrowser, address.toUtf8().constData())),
             mtInformation, mbOK);
}

void MakeLink(QLabel* label) {
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::blue);
  label->setPalette(palette);
  OpenLinkOnClick(label);
}

void OpenLinkOnClick(QLabel* label) {
  label->setCursor(Qt::PointingHandCursor);
  // The label is the filter's parent and deletes it along with itself.
  label->installEventFilter(new TLinkFilter(label));
}

}  // namespace tweenix
