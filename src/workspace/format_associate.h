#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QPushButton;
class QScrollArea;
class QLabel;

namespace tweenix {

// Registrations with the desktop live in the user's own folders: a desktop entry and
// type definitions under $XDG_DATA_HOME, the default applications in
// $XDG_CONFIG_HOME/mimeapps.list, as xdg-mime writes them.

// The desktop entry a program registers as: the title without blanks.
QString DesktopEntryId(const QString& ProgramName);
// The media type of an extension (with or without its "."): the project type for
// ".twx", the desktop's type for known extensions, else a type of our own.
QString MimeTypeForExt(const QString& Ext);

// The desktop opens files of this extension with the program by default.
bool IsAssociated(const QString& Ext, const QString& ProgramName);
// Registers the program for the extension and makes it the default for its type; with an
// empty ProgramName, takes back this program's registration (a type another program
// owns is left alone). A description is shown for types the program defines itself.
void Associate(const QString& Ext, const QString& ProgramName, const QString& Description,
               const QString& ProgramPath, int IconIndex);

// Lets the user pick the file types to register, from a filter of "Description
// (*.a,*.b)|*.a;*.b|" pairs, a type the format registry knows named by its format; a box is
// ticked when its type is registered to the program, and with FirstRun the project type
// too. Returns the dialog's result.
int ShowAssociationDialog(QWidget* parent, const QString& Filter, int IconIndex, bool FirstRun);

class TFormatAssociateForm : public QDialog {
  Q_OBJECT
 public:
  TFormatAssociateForm(QWidget* parent, const QString& Filter, bool FirstRun);

  QScrollArea* ScrollBox = nullptr;
  QList<QCheckBox*> Boxes;
  QPushButton* AssociateButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QPushButton* AllButton = nullptr;
  QPushButton* NoneButton = nullptr;
  QCheckBox* DescriptionBox = nullptr;
  QLabel* NoteLabel = nullptr;
  int IconIndex = 0;

  void AssociateButtonClick();
  void AllButtonClick();
  void NoneButtonClick();
};

// The file types the association dialog offers: projects, then every picture format the
// registry reads.
QString AssociationFilter();
// The boxes a filter gives: "Description (*.ext)" for every pattern of every pair.
QStringList AssociationCaptions(const QString& Filter);
// The extension (with its ".") and the description read back from a caption.
QString CaptionExt(const QString& Caption);
QString CaptionDescription(const QString& Caption);

}  // namespace tweenix
