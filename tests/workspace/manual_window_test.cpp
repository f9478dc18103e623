#include "workspace/manual_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>

#include "url_catcher.h"
#include "workspace/main_form.h"

namespace tweenix {
namespace {

QString ReadAll(const QString& file) {
  QFile f(file);
  // A file that can't be opened gives an empty string, so a caller has to tell that apart from a
  // page without matches.
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(Manual, FoundFromTheBuildTreeWithEveryImageAndPage) {
  const QString page = ManualFile();
  ASSERT_FALSE(page.isEmpty());
  EXPECT_EQ(QFileInfo(page).canonicalFilePath(),
            QFileInfo(QString(TWEENIX_SOURCE_DIR) + "/data/manual/index.html").canonicalFilePath());
  const QString html = ReadAll(page);
  ASSERT_FALSE(html.isEmpty());
  const QDir dir = QFileInfo(page).dir();
  int images = 0;
  static const QRegularExpression src(R"(<img\s[^>]*src="([^"]+)\")");
  for (auto it = src.globalMatch(html); it.hasNext();) {
    const QString file = dir.filePath(it.next().captured(1));
    EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    // QImage is null when the file can't be decoded, so this catches a damaged picture that the
    // isFile check above lets through.
    EXPECT_FALSE(QImage(file).isNull()) << file.toStdString();
    ++images;
  }
  EXPECT_GE(images, 3);
  // Links inside the page go to anchors it has.
  static const QRegularExpression href(R"re(href="#([^"]+)")re");
  for (auto it = href.globalMatch(html); it.hasNext();) {
    const QString anchor = it.next().captured(1);
    EXPECT_TRUE(html.contains("id=\"" + anchor + "\"")) << anchor.toStdString();
  }
}

TEST(Manual, WindowShowsThePageWithItsPictures) {
  TManualForm form(ManualFile());
  EXPECT_EQ(form.windowTitle(), "Tweenix manual");
  const QString text = form.Browser->toPlainText();
  EXPECT_TRUE(text.contains("Placing marker points"));
  // The browser resolves each picture against the page's own folder.
  static const QRegularExpression src(R"(<img\s[^>]*src="([^"]+)\")");
  for (auto it = src.globalMatch(ReadAll(ManualFile())); it.hasNext();) {
    const QString name = it.next().captured(1);
    const QVariant image = form.Browser->loadResource(QTextDocument::ImageResource, QUrl(name));
    EXPECT_TRUE(image.isValid() && !image.value<QByteArray>().isEmpty()) << name.toStdString();
  }
}

TEST(Manual, BrowserButtonOpensThePageWithTheDesktop) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  TManualForm form(ManualFile());
  form.BrowserButton->click();
  // The handler is removed before the first ASSERT: a failed ASSERT leaves the test at once, and
  // Qt would keep a pointer to the destroyed catcher.
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(QFileInfo(catcher.opened[0].toLocalFile()).canonicalFilePath(),
            QFileInfo(ManualFile()).canonicalFilePath());
}

TEST(Manual, F1OpensTheManualFromTheStart) {
  TMainForm form;
  QAction* contents = form.Action("HelpContentsItem");
  QAction* about = form.Action("HelpAboutItem");
  ASSERT_TRUE(contents && about);
  // Before the Help menu was ever opened, and after.
  EXPECT_EQ(contents->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_TRUE(about->shortcut().isEmpty());
  auto* help = form.findChild<QMenu*>("Help1");
  ASSERT_TRUE(help);
  emit help->aboutToShow();
  EXPECT_TRUE(contents->isVisible());
  EXPECT_EQ(contents->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_TRUE(about->shortcut().isEmpty());
  contents->trigger();
  TManualForm* manual = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<TManualForm*>(w); m && m->isVisible()) manual = m;
  ASSERT_TRUE(manual);
  // A second Help Contents raises the same window.
  contents->trigger();
  int open = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<TManualForm*>(w); m && m->isVisible()) ++open;
  EXPECT_EQ(open, 1);
  manual->close();
}

}  // namespace
}  // namespace tweenix
