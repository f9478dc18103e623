#include "workspace/feature_description.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "foundation/texts.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

// The mark is how the plain string list tells the form which lines are titles.
const QChar kBoldMark(0xA7);  // "§"

// The caption without its hot-key markers ("&&" is a literal "&") and a final "...".
QString ItemName(const QString& caption) {
  QString name;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // At an "&" the index moves on and the next character is copied as it stands: "&Open..."
    // becomes "Open" and "A && B" becomes "A & B". A lone "&" at the end stops the loop before it
    // reads past the caption.
    if (caption[i] == '&' && ++i == caption.size()) break;
    name += caption[i];
  }
  if (name.endsWith("...")) name.chop(3);
  return name;
}

// A hint "short|long" describes the command by its long part.
QString Description(const QString& hint) {
  QString text = hint;
  // Only the first bar splits the hint, so "a|b|c" gives "b|c". A hint without a bar is used
  // whole.
  if (const qsizetype bar = text.indexOf('|'); bar >= 0) text = text.mid(bar + 1);
  while (text.endsWith(' ')) text.chop(1);
  if (!text.endsWith('.')) text += '.';
  return text;
}

void Visit(QAction* item, const QString& path, QStringList& lines) {
  // Returning here leaves out the item together with its whole submenu.
  if (item->property(kUnavailableProperty).toBool()) return;
  const QString name = ItemName(item->text());
  if (QMenu* menu = item->menu()) {
    // A menu adds no line itself, only its name to the path, so Open inside File is titled "File |
    // Open".
    for (QAction* sub : menu->actions()) Visit(sub, path + name + " | ", lines);
  } else if (!item->isSeparator() && !item->statusTip().isEmpty()) {
    // Title and description are added together, so they stay in pairs. Commands without a status
    // tip are left out.
    lines << kBoldMark + path + name << Description(item->statusTip());
  }
}

}  // namespace

QStringList MenuHelpLines(const QList<QAction*>& Items) {
  QStringList lines;
  for (QAction* item : Items) Visit(item, QString(), lines);
  return lines;
}

TFeatureDescriptionForm::TFeatureDescriptionForm(const QList<QAction*>& Items, QWidget* parent)
    : QDialog(parent) {
  setObjectName("FeatureDescriptionForm");
  setWindowTitle(Text(sFeatureDescriptionCaption));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  resize(500, 400);
  View = new QTextEdit(this);
  View->setObjectName("FeatureDescriptionView");
  View->setReadOnly(true);
  View->setAcceptRichText(true);
  View->setLineWrapMode(QTextEdit::WidgetWidth);
  View->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  View->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QFont font("Arial", 10);
  font.setStyleHint(QFont::SansSerif);
  View->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(View);

  QTextCursor cursor(View->document());
  QTextCharFormat regular;
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  bool first = true;
  for (const QString& line : MenuHelpLines(Items)) {
    // A new block goes only between lines, which avoids an empty paragraph at the start or the
    // end.
    if (!first) cursor.insertBlock();
    first = false;
    if (line.startsWith(kBoldMark))
      cursor.insertText(line.mid(1), bold);
    else
      cursor.insertText(line, regular);
  }
  cursor.movePosition(QTextCursor::End);
  View->setTextCursor(cursor);
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TFeatureDescriptionForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The caret stays at the end, but the reader starts at the first command.
  View->verticalScrollBar()->setValue(View->verticalScrollBar()->minimum());
  View->horizontalScrollBar()->setValue(View->horizontalScrollBar()->minimum());
}

void ShowMenuHelp(const QList<QAction*>& Items) {
  // The list must hold live actions while the form is being built; afterwards the view has its own
  // text.
  TFeatureDescriptionForm form(Items, QApplication::activeWindow());
  form.exec();
}

}  // namespace tweenix
