/*
 * Finds the HTML manual in the program's data folders and shows it in a window of its own.
 * ShowManual looks the page up through ManualFile, builds the form when none is open and otherwise
 * brings the existing one forward. The form's second way out is its browser button, which hands
 * the page on display to the desktop.
 */
#include "workspace/manual_window.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/exceptions.h"
#include "foundation/program_folders.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

constexpr char kManualPage[] = "manual/index.html";

}  // namespace

QString ManualFile() { return QString::fromStdString(FindProgramData(kManualPage)); }

TManualForm::TManualForm(const QString& FileName, QWidget* parent) : QDialog(parent) {
  setObjectName("ManualForm");
  setWindowTitle(Text(sManualCaption));
  // Replacing the dialog's flags makes this an ordinary window, which can be minimised and
  // maximised beside its parent.
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  resize(760, 620);
  Browser = new QTextBrowser(this);
  Browser->setObjectName("Browser");
  // Addresses outside the manual belong in the desktop's browser.
  Browser->setOpenExternalLinks(true);
  Browser->setSource(QUrl::fromLocalFile(FileName));
  BrowserButton = new QPushButton(Text(sManualOpenInBrowser), this);
  BrowserButton->setObjectName("BrowserButton");
  CloseButton = new QPushButton(Text(sManualClose), this);
  CloseButton->setObjectName("CloseButton");
  // Enter in the page must not start a browser.
  BrowserButton->setAutoDefault(false);
  CloseButton->setDefault(true);
  connect(BrowserButton, &QPushButton::clicked, this, &TManualForm::BrowserButtonClick);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BrowserButton);
  buttons->addWidget(CloseButton);
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(4, 4, 4, 8);
  all->addWidget(Browser, 1);
  all->addLayout(buttons);
}

void TManualForm::BrowserButtonClick() {
  // Following links changes the source, so the page being read is opened, not the front page
  // again.
  const QUrl page = Browser->source();
  if (!QDesktopServices::openUrl(page))
    throw Exception(FmtLoadStr(sCannotOpenLink, page.toString().toUtf8().constData()));
}

void ShowManual(QWidget* parent) {
  // WA_DeleteOnClose below destroys the form when it is closed, which turns this pointer null by
  // itself; the next call then builds a new form instead of touching the deleted one.
  static QPointer<TManualForm> open;
  if (!open) {
    const QString file = ManualFile();
    if (file.isEmpty()) {
      std::string folders;
      for (const std::string& f : ProgramDataFolders())
        folders += (folders.empty() ? "" : ", ") + f;
      throw Exception(FmtLoadStr(sManualNotFound, folders.c_str()));
    }
    open = new TManualForm(file, parent);
    open->setAttribute(Qt::WA_DeleteOnClose);
  }
  open->show();
  open->raise();
  open->activateWindow();
}

}  // namespace tweenix
