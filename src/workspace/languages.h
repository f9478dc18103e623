#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

class QListWidget;
class QPushButton;
class QWidget;

namespace tweenix {

// Folders searched for LANGUAGE.lrs, the first hit winning: the user's own
// ($XDG_DATA_HOME/Tweenix/languages), then the program's (languages beside the binary in a
// build tree, share/tweenix/languages of the installed prefix).
QStringList LanguageFolders();
// The file of a language, or empty when no folder has one.
QString FindLanguageFile(const QString& language);
// Every language offered: the files' names and English, sorted.
QStringList AvailableLanguages();
// A language's name in its own words ("Deutsch" for German.lrs), as its file gives it;
// the file's name when the file gives none or cannot be read.
QString LanguageOwnName(const QString& language);

// Reads a language file and makes it the source of every text and window property, and
// of Qt's own texts (key names) where Qt has a translation for the file's language code. A
// damaged file raises Exception and leaves the program in English; entries with wrong
// placeholders are kept English and reported on stderr. No version check.
void LoadLanguageFile(const QString& path);
// Back to the program's own texts.
void UseEnglish();
// The name of the language in use ("English" when none is loaded).
QString CurrentLanguage();

// Program start: the language of the "Language" setting. A missing or damaged file leaves
// English (and the setting) without a message; a file for another version is refused with a
// message and the setting set back to English.
void LoadLanguage(int VersionText);

// Window properties: each component is named by its object name or, without one, by its
// class and number within the window ("Label3"); the window by its class ("TSetupForm").
// Built windows take the loaded language's properties when they are first shown.
std::vector<std::pair<std::string, std::string>> FormTexts(QWidget* form);
void ReloadForm(QWidget* form);

// "Select language...": lists the languages, stores the choice in "Language".
class TLanguageSelectorForm : public QDialog {
  Q_OBJECT
 public:
  explicit TLanguageSelectorForm(QWidget* parent = nullptr);

  QListWidget* ListBox = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

  void OKButtonClick();
  // Stores a changed choice and says that it needs a restart.
  void FormClose();
};

// From the menu (Interactive) or the installer's first start, which shows nothing when
// English is the only language.
void ShowLanguageSelector(bool Interactive);

}  // namespace tweenix
