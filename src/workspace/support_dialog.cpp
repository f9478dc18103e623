/*
 * Builds the support request as a modal dialog and decides whether it appears. ShowSupportDialog
 * reads the stored choice, creates the form, fills in the title, link and check box, runs it, and
 * stores the box's state again. The form only lays out its widgets; everything that depends on
 * settings or on the address is set from outside before exec.
 */
#include "workspace/support_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/texts.h"
#include "widgets/message_dialogs.h"
#include "workspace/program_setup.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

constexpr char kSetting[] = "ShowPleaseSupport";

}  // namespace

TPleaseSupportForm::TPleaseSupportForm(QWidget* parent) : QDialog(parent) {
  setObjectName("PleaseSupportForm");
  setWindowTitle(Text(sSupportCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
  QFont font("Verdana", 1, QFont::Bold);
  font.setStyleHint(QFont::SansSerif);
  // Setting a pixel size replaces the point size of 1 given to the constructor, so the text does
  // not depend on the screen's DPI.
  font.setPixelSize(13);
  auto label = [&](const char* name, int text) {
    auto* l = new QLabel(Text(text), this);
    l->setObjectName(name);
    l->setFont(font);
    return l;
  };
  Label1 = label("Label1", sSupportPlease);
  Label1->setWordWrap(true);
  Label1->setFixedWidth(373);
  Label2 = label("Label2", sSupportWhatToDo);
  Label3 = label("Label3", sSupportDonate);
  Label5 = label("Label5", sSupportDocumentation);
  Label6 = label("Label6", sSupportTranslate);
  Label7 = label("Label7", sSupportPlugins);
  Label4 = label("Label4", sSupportHowTo);
  CheckBox1 = new QCheckBox(Text(sSupportShowOnStartup), this);
  CheckBox1->setObjectName("CheckBox1");
  CloseButton = new QPushButton(Text(sSupportContinue), this);
  CloseButton->setObjectName("CloseButton");
  CloseButton->setDefault(true);
  CloseButton->setMinimumSize(75, 25);
  // The button rejects, as Escape does; the result of exec is ignored, so the check box is saved
  // however the dialog closes.
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* ways = new QVBoxLayout;
  ways->setContentsMargins(8, 0, 0, 0);
  ways->setSpacing(4);
  for (QLabel* l : {Label3, Label5, Label6, Label7}) ways->addWidget(l);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(CheckBox1);
  bottom->addSpacing(12);
  bottom->addWidget(CloseButton);
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(8, 12, 8, 8);
  all->setSpacing(6);
  all->addWidget(Label1);
  all->addSpacing(4);
  all->addWidget(Label2);
  all->addLayout(ways);
  all->addSpacing(8);
  all->addWidget(Label4, 0, Qt::AlignLeft);
  all->addStretch();
  all->addLayout(bottom);
  setMinimumSize(391, 281);
  CloseButton->setFocus();
}

bool ShowSupportDialog(const QString& Address, bool Always) {
  bool shown = false;
  try {
    // Without a settings holder, or with no readable value, the dialog counts as wanted.
    const bool show = !Setup || Setup->ReadBool(kSetting, true);
    if (!Always && !show) return false;
    TPleaseSupportForm form;
    form.setWindowTitle(form.windowTitle() + " " + Text(sApplicationTitle));
    form.Label4->setToolTip(Address);
    MakeLink(form.Label4);
    form.CheckBox1->setChecked(show);
    form.adjustSize();
    // Centring uses the form's own rectangle, so adjustSize has to come first.
    if (QScreen* screen = QApplication::primaryScreen())
      form.move(screen->availableGeometry().center() - form.rect().center());
    // Set before exec, so an error while the dialog runs or while the setting is written still
    // reports it as shown.
    shown = true;
    form.exec();
    if (Setup) Setup->WriteBool(kSetting, form.CheckBox1->isChecked());
  } catch (...) {
    // A support request is never worth an error box.
  }
  return shown;
}

}  // namespace tweenix
