#include "workspace/about_box.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/exceptions.h"
#include "foundation/program_folders.h"
#include "foundation/program_version.h"
#include "foundation/texts.h"
#include "widgets/message_dialogs.h"
#include "workspace/application.h"
#include "workspace/manual_window.h"

namespace tweenix {

QString AboutInfoText;

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

// The maker's logo: its name set in a wide bold face on a transparent ground.
QPixmap MakerLogo() {
  QPixmap logo(140, 28);
  logo.fill(Qt::transparent);
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font("DejaVu Sans", 1, QFont::Black);
  // The pixel size replaces the point size of 1 given above, so the name keeps its fit in the 28
  // pixel high logo at any screen resolution.
  font.setPixelSize(20);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  painter.setFont(font);
  painter.setPen(QColor(0x2a, 0x6f, 0xb0));
  painter.drawText(logo.rect(), Qt::AlignLeft | Qt::AlignVCenter, "Orrelwick");
  return logo;
}

// The parent owns the label. The object name lets it be found with findChild.
QLabel* Label(QWidget* parent, const char* name, const QString& text = QString()) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

constexpr char kCreditsPage[] = "manual/credits.html";

// The credits link opens a page of the program's own, so it takes the click itself
// instead of handing an address to the desktop.
class TCreditsClick : public QObject {
 public:
  TCreditsClick(TAboutBox* box) : QObject(box), box_(box) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      box_->CreditsLinkClick();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TAboutBox* box_;
};

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle(Text(sAboutCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  LogoImage = Label(Panel1, "LogoImage");
  LogoImage->setPixmap(MakerLogo());
  LogoImage->setAttribute(Qt::WA_TranslucentBackground);
  LogoImage->setCursor(Qt::PointingHandCursor);
  ProgramIcon = Label(Panel1, "ProgramIcon");
  ProgramIcon->setFixedSize(32, 32);
  ProgramIcon->setScaledContents(true);
  ProductName = Label(Panel1, "ProductName");
  QFont big("Arial", 1, QFont::Bold);
  big.setStyleHint(QFont::SansSerif);
  big.setPixelSize(19);
  ProductName->setFont(big);
  Version = Label(Panel1, "Version", Text(sAboutVersion));
  Label1 = Label(Panel1, "Label1", Text(sAboutAuthor));
  QFont author = Label1->font();
  author.setPixelSize(13);
  Label1->setFont(author);
  Label4 = Label(Panel1, "Label4", MailAddress());
  Label4->setToolTip(QString("mailto:") + MailAddress());
  Label3 = Label(Panel1, "Label3", Text(sAboutInternet));
  Label2 = Label(Panel1, "Label2", WebAddress());
  Label2->setToolTip(WebAddress());
  // The logo is a link to the same page as the web address, keeping its own look.
  LogoImage->setToolTip(Label2->toolTip());
  MakeLink(Label2);
  MakeLink(Label4);
  OpenLinkOnClick(LogoImage);
  Bevel1 = new QFrame(Panel1);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  InfoLabel = Label(Panel1, "InfoLabel");
  InfoLabel->setWordWrap(true);
  LicenseBevel = new QFrame(Panel1);
  LicenseBevel->setObjectName("LicenseBevel");
  LicenseBevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  LicenseCaption = Label(Panel1, "LicenseCaption", Text(sAboutLicenseCaption));
  QFont caption = LicenseCaption->font();
  caption.setBold(true);
  LicenseCaption->setFont(caption);
  LicenseLabel = Label(Panel1, "LicenseLabel", Text(sAboutLicense));
  LicenseLabel->setWordWrap(true);
  CreditsLink = Label(Panel1, "CreditsLink", Text(sAboutCreditsLink));
  CreditsLink->setWordWrap(true);
  QFont link = CreditsLink->font();
  link.setUnderline(true);
  CreditsLink->setFont(link);
  QPalette blue = CreditsLink->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  CreditsLink->setPalette(blue);
  CreditsLink->setCursor(Qt::PointingHandCursor);
  CreditsLink->installEventFilter(new TCreditsClick(this));

  OKButton = new QPushButton(Text(sBtnOK), this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  OKButton->setFixedSize(66, 26);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(LogoImage, 0, Qt::AlignTop);
  top->addStretch();
  top->addWidget(ProgramIcon, 0, Qt::AlignTop);
  auto* author_row = new QHBoxLayout;
  author_row->setSpacing(12);
  author_row->addWidget(Label1);
  author_row->addWidget(Label4);
  author_row->addStretch();
  auto* web_row = new QHBoxLayout;
  web_row->addWidget(Label3);
  web_row->addWidget(Label2);
  web_row->addStretch();
  auto* panel = new QVBoxLayout(Panel1);
  panel->setContentsMargins(8, 8, 8, 1);
  panel->setSpacing(6);
  panel->addLayout(top);
  panel->addWidget(ProductName);
  panel->addWidget(Version);
  panel->addSpacing(6);
  panel->addLayout(author_row);
  panel->addLayout(web_row);
  panel->addSpacing(4);
  panel->addWidget(Bevel1);
  panel->addWidget(InfoLabel);
  panel->addWidget(LicenseBevel);
  panel->addWidget(LicenseCaption);
  panel->addWidget(LicenseLabel);
  panel->addWidget(CreditsLink);
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(4, 4, 4, 4);
  all->addWidget(Panel1);
  all->addWidget(OKButton, 0, Qt::AlignHCenter);
  all->setSizeConstraint(QLayout::SetFixedSize);
  OKButton->setFocus();
}

void TAboutBox::FormShow() {
  if (ProgramVersionText().empty()) {
    Version->clear();
  } else {
    // The version as it is named everywhere else ("0.3.0"), with the commit of a build
    // from a git checkout beside it.
    QString line = Text(sAboutVersion) + ' ' + QString::fromUtf8(ProgramVersionString());
    if (const QString revision = QString::fromUtf8(ProgramRevision()); !revision.isEmpty())
      line += " (git " + revision + ')';
    Version->setText(line);
  }
  ProductName->setText(Text(sApplicationTitle));
  ProgramIcon->setPixmap(AppIcon().pixmap(32, 32));
  // The info text wraps within the width the rest of the box takes (at least the design's
  // 262 pixels); without a text it takes no room.
  InfoLabel->hide();
  LicenseLabel->hide();
  CreditsLink->hide();
  const QMargins m = Panel1->layout()->contentsMargins();
  const int rest = Panel1->layout()->sizeHint().width() - m.left() - m.right();
  InfoLabel->setFixedWidth(std::max(rest, 262 - 8 - m.left() - m.right()));
  LicenseLabel->setFixedWidth(InfoLabel->width());
  LicenseLabel->setText(Text(sAboutLicense));
  LicenseLabel->show();
  LicenseCaption->setText(Text(sAboutLicenseCaption));
  CreditsLink->setText(Text(sAboutCreditsLink));
  CreditsLink->setMaximumWidth(InfoLabel->width());
  CreditsLink->show();
  InfoLabel->setText(AboutInfoText);
  InfoLabel->setVisible(!AboutInfoText.isEmpty());
}

void TAboutBox::CreditsLinkClick() {
  const std::string page = FindProgramData(kCreditsPage);
  if (page.empty()) {
    std::string folders;
    for (const std::string& f : ProgramDataFolders()) folders += (folders.empty() ? "" : ", ") + f;
    throw Exception(FmtLoadStr(sCreditsNotFound, folders.c_str()));
  }
  TManualForm credits(QString::fromStdString(page), this);
  credits.exec();
}

void TAboutBox::showEvent(QShowEvent* event) {
  // The contents are filled in before the position below is worked out from the box's size.
  FormShow();
  QDialog::showEvent(event);
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void ShowAboutBox() {
  // Without an active window the box simply has no parent. It lives on the stack, and exec returns
  // only once it is closed.
  TAboutBox box(QApplication::activeWindow());
  box.exec();
}

}  // namespace tweenix
