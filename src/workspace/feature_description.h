#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QAction;
class QTextEdit;

namespace tweenix {

// Menu commands this build does not have carry this property and are left out of the
// feature description; commands disabled only for the moment are described.
inline constexpr char kUnavailableProperty[] = "tweenixUnavailable";

// The feature description of a menu tree, one line per entry: a heading made of the menu
// path and the command's name, marked for bold by a leading "§", then the command's hint.
QStringList MenuHelpLines(const QList<QAction*>& Items);

// The window that shows those lines: bold headings, each followed by its description.
class TFeatureDescriptionForm : public QDialog {
  Q_OBJECT
 public:
  TFeatureDescriptionForm(const QList<QAction*>& Items, QWidget* parent = nullptr);
  QTextEdit* View = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Builds and shows the feature description window for a menu's items (modal).
void ShowMenuHelp(const QList<QAction*>& Items);

}  // namespace tweenix
