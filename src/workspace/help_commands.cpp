#include <QAction>
#include <QMenuBar>

#include "foundation/program_version.h"
#include "foundation/texts.h"
#include "widgets/message_dialogs.h"
#include "workspace/about_box.h"
#include "workspace/feature_description.h"
#include "workspace/format_associate.h"
#include "workspace/languages.h"
#include "workspace/main_form.h"
#include "workspace/manual_window.h"
#include "workspace/support_dialog.h"

// The Help menu and the program options (language, file types).

namespace tweenix {

void TMainForm::Selectlanguage1Click() { ShowLanguageSelector(true); }

void TMainForm::FormatAssociationItemClick() {
  ShowAssociationDialog(this, AssociationFilter(), 0, false);
}

void TMainForm::HelpMenuShown() {
  // With the manual there, F1 opens it rather than the about box; without it the command
  // is hidden. Checked once.
  if (help_checked_) return;
  help_checked_ = true;
  QAction* contents = Action("HelpContentsItem");
  QAction* about = Action("HelpAboutItem");
  if (ManualFile().isEmpty()) {
    contents->setVisible(false);
  } else {
    contents->setShortcut(about->shortcut());
    about->setShortcut(QKeySequence());
  }
}

void TMainForm::HelpContentsItemClick() { ShowManual(this); }

void TMainForm::FeatureDescriptionItemClick() { ShowMenuHelp(menuBar()->actions()); }

void TMainForm::LinkItemClick() { OpenWebAddress(QString::fromUtf8(HelpAddress())); }

void TMainForm::SupportItemClick() { ShowSupportDialog(SupportAddress(), true); }

void TMainForm::HelpAboutItemClick() {
  AboutInfoText = QString::fromStdString(FmtLoadStr(sAboutThanks, LoadStr(sAboutCredits).c_str()));
  ShowAboutBox();
}

}  // namespace tweenix
