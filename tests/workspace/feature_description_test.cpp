#include "workspace/feature_description.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "modal_driver.h"
#include "workspace/main_form.h"

namespace tweenix {
namespace {

QAction* Leaf(QMenu* menu, const QString& caption, const QString& hint) {
  QAction* a = menu->addAction(caption);
  a->setStatusTip(hint);
  return a;
}

TEST(FeatureDescription, LinesFollowTheMenuTree) {
  QMenuBar bar;
  QMenu* file = bar.addMenu("&File");
  Leaf(file, "&Open...", "Open|Opens a project   ");  // only the part after "|", blanks cut
  file->addSeparator();
  Leaf(file, "Untold", "");                   // no hint: nothing
  Leaf(file, "Done", "Ends with a period.");  // no second period
  QMenu* options = file->addMenu("Program &options");
  options->menuAction()->setStatusTip("A submenu's own hint is not listed");
  Leaf(options, "Salt && pepper...", "Seasons");  // "&&" is a literal "&"
  Leaf(file, "Hidden", "Hidden items count")->setVisible(false);
  Leaf(file, "Disabled", "Disabled items count")->setEnabled(false);
  QAction* missing = Leaf(file, "Missing", "Not in this build");
  missing->setEnabled(false);
  // The property is what drops the item, not the disabled state: "Disabled" above is disabled too
  // and still appears in the expected list.
  missing->setProperty(kUnavailableProperty, true);
  QMenu* help = bar.addMenu("&Help");
  Leaf(help, "Feature description...", "Very short description of menu items");

  // A heading joins the cleaned captions from the top menu down, so "Salt && pepper..." inside
  // "Program &options" of "&File" becomes "§File | Program options | Salt & pepper".
  const QStringList expected = {
      QString::fromUtf8("§File | Open"),
      "Opens a project.",
      QString::fromUtf8("§File | Done"),
      "Ends with a period.",
      QString::fromUtf8("§File | Program options | Salt & pepper"),
      "Seasons.",
      QString::fromUtf8("§File | Hidden"),
      "Hidden items count.",
      QString::fromUtf8("§File | Disabled"),
      "Disabled items count.",
      QString::fromUtf8("§Help | Feature description"),
      "Very short description of menu items.",
  };
  EXPECT_EQ(MenuHelpLines(bar.actions()), expected);
}

// Every command of the main menu: its path and whether this build has it.
struct Command {
  QString heading;
  QString hint;
  bool available;
};
// Walks the tree depth first and carries the captions so far in path; a submenu adds only its
// caption, and separators add nothing. All ampersands are removed, so the headings agree with
// MenuHelpLines only for captions without a literal "&&".
void Collect(QAction* item, const QString& path, QList<Command>& out) {
  QString name = item->text();
  name.remove('&');
  if (name.endsWith("...")) name.chop(3);
  if (QMenu* menu = item->menu()) {
    for (QAction* sub : menu->actions()) Collect(sub, path + name + " | ", out);
  } else if (!item->isSeparator()) {
    out << Command{path + name, item->statusTip(), !item->property(kUnavailableProperty).toBool()};
  }
}

TEST(FeatureDescription, MainMenuCommandsWithTheirHints) {
  TMainForm form;
  QList<Command> commands;
  for (QAction* a : form.menuBar()->actions()) Collect(a, QString(), commands);
  const QStringList lines = MenuHelpLines(form.menuBar()->actions());
  int described = 0;
  for (const Command& c : commands) {
    // 0xA7 is the code of "§", so this is the same heading form as in the first test.
    const qsizetype at = lines.indexOf(QString(QChar(0xA7)) + c.heading);
    if (!c.available) {
      EXPECT_EQ(at, -1) << "described but not in this build: " << c.heading.toStdString();
      continue;
    }
    // Every command this build has carries a hint, and the description shows it.
    if (c.hint.isEmpty()) {
      ADD_FAILURE() << "no hint: " << c.heading.toStdString();
      continue;
    }
    ASSERT_GE(at, 0) << "not described: " << c.heading.toStdString();
    ASSERT_LT(at + 1, lines.size());
    // For a hint without "|" indexOf gives -1, and mid(0) then keeps the whole text; "Open|Opens a
    // project" gives "Opens a project".
    QString description = c.hint.mid(c.hint.indexOf('|') + 1);
    while (description.endsWith(' ')) description.chop(1);
    if (!description.endsWith('.')) description += '.';
    EXPECT_EQ(lines[at + 1], description) << c.heading.toStdString();
    ++described;
  }
  // Two lines for each described command and no more, which rules out headings that Collect did
  // not find.
  EXPECT_EQ(lines.size(), 2 * described);
  // Commands disabled for the moment (no picture open) are described all the same.
  ASSERT_FALSE(form.Action("FileSaveImageItem")->isEnabled());
  EXPECT_TRUE(lines.contains(QString::fromUtf8("§File | Save image")));
  EXPECT_TRUE(lines.contains(QString::fromUtf8("§Help | Feature description")));
  EXPECT_TRUE(lines.contains("Very short description of menu items."));
}

TEST(FeatureDescription, WindowShowsBoldHeadingsAndClosesOnEscape) {
  TMainForm form;
  bool seen = false;
  WhenModal<TFeatureDescriptionForm>([&](TFeatureDescriptionForm& w) {
    seen = true;
    EXPECT_EQ(w.windowTitle(), "Feature description");
    EXPECT_EQ(w.size(), QSize(500, 400));
    EXPECT_TRUE(w.View->isReadOnly());
    const QTextDocument* doc = w.View->document();
    const QTextBlock heading = doc->findBlockByNumber(0);
    const QTextBlock text = heading.next();
    // The section sign is gone here: the window uses it to recognise a heading and shows bold type
    // instead.
    EXPECT_EQ(heading.text(), "File | New");
    EXPECT_EQ(text.begin().fragment().charFormat().fontWeight(), QFont::Normal);
    EXPECT_EQ(heading.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    // The document counts its closing paragraph mark as a character, so the last cursor position
    // is one less than the count.
    EXPECT_EQ(w.View->textCursor().position(), doc->characterCount() - 1);
    EXPECT_FALSE(w.View->textCursor().hasSelection());
    // The key press also ends the modal loop; until the window closes, trigger() below does not
    // return.
    QTest::keyClick(w.View, Qt::Key_Escape);
  });
  form.Action("FeatureDescriptionItem")->trigger();
  EXPECT_TRUE(seen);
}

TEST(FeatureDescription, OpensAtTheTopOfTheText) {
  TMainForm form;
  bool seen = false;
  WhenModal<TFeatureDescriptionForm>([&](TFeatureDescriptionForm& w) {
    seen = true;
    // Whatever the view does once shown and laid out has happened by now.
    QTest::qWait(50);
    const QScrollBar* bar = w.View->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the text fits: nothing to scroll";
    EXPECT_EQ(bar->value(), 0);
    // The first heading is in sight, at the top of the view.
    const QTextCursor first(w.View->document()->firstBlock());
    const QRect at = w.View->cursorRect(first);
    EXPECT_TRUE(w.View->viewport()->rect().contains(at)) << at.y();
    EXPECT_LT(at.top(), w.View->fontMetrics().height());
    QTest::keyClick(w.View, Qt::Key_Escape);
  });
  form.Action("FeatureDescriptionItem")->trigger();
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tweenix
