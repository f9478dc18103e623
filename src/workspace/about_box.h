#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;

namespace tweenix {

// The paragraph at the bottom of the about box; About... fills it before the box shows.
extern QString AboutInfoText;

// The about box: program name and icon, version, author, the maker's web and mail links,
// AboutInfoText, and the licence with a link to the manual's credits and licences page.
class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QFrame* Panel1 = nullptr;
  QPushButton* OKButton = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Label2 = nullptr;  // web link
  QLabel* Label3 = nullptr;  // "Internet:"
  QLabel* Label4 = nullptr;  // mail link
  QLabel* LogoImage = nullptr;
  QLabel* InfoLabel = nullptr;
  QLabel* Label1 = nullptr;  // author
  QFrame* Bevel1 = nullptr;
  QFrame* LicenseBevel = nullptr;
  QLabel* LicenseCaption = nullptr;
  QLabel* LicenseLabel = nullptr;
  QLabel* CreditsLink = nullptr;

  // Fills the version line, the name, the icon and the info text as they stand now.
  void FormShow();
  // Opens the manual's credits and licences page over the box; an error names the folders
  // looked in when the page is missing.
  void CreditsLinkClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

// Shows the about box modally.
void ShowAboutBox();

}  // namespace tweenix
