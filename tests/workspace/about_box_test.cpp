#include "workspace/about_box.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <fstream>
#include <iterator>
#include <regex>

#include "foundation/program_version.h"
#include "modal_driver.h"
#include "url_catcher.h"
#include "workspace/main_form.h"
#include "workspace/manual_window.h"

namespace tweenix {
namespace {

// The about box's version line: the project version in CMakeLists.txt as it is written
// there, and the commit the build came from when it knows one.
std::string ExpectedVersionLine() {
  std::ifstream cmake(std::string(TWEENIX_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string all((std::istreambuf_iterator<char>(cmake)), {});
  std::smatch m;
  if (!std::regex_search(all, m, std::regex(R"(project\(Tweenix VERSION ([0-9.]+))"))) return {};
  std::string line = "Version " + m[1].str();
  if (const std::string revision = ProgramRevision(); !revision.empty())
    line += " (git " + revision + ")";
  return line;
}

TEST(AboutBox, ShowsTheProjectVersionNameLinksAndThanks) {
  TMainForm form;
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "Open");
  QDesktopServices::setUrlHandler("mailto", &catcher, "Open");
  bool seen = false;
  WhenModal<TAboutBox>([&](TAboutBox& box) {
    seen = true;
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.Version->text().toStdString(), ExpectedVersionLine());
    EXPECT_EQ(box.ProductName->text(), "Tweenix");
    EXPECT_FALSE(box.ProgramIcon->pixmap().isNull());
    EXPECT_TRUE(box.InfoLabel->isVisible());
    EXPECT_TRUE(box.InfoLabel->text().startsWith("I would like to thank the Qt Company, "));
    EXPECT_TRUE(box.InfoLabel->text().endsWith(
        " and others for making their software libraries available."));
    EXPECT_TRUE(box.OKButton->isDefault());
    EXPECT_EQ(box.focusWidget(), box.OKButton);
    // The wrapped text stays inside the box.
    EXPECT_LE(box.InfoLabel->geometry().right(), box.Panel1->width());
    QTest::mouseClick(box.Label2, Qt::LeftButton);
    QTest::mouseClick(box.Label4, Qt::LeftButton);
    QTest::mouseClick(box.LogoImage, Qt::LeftButton);
    box.OKButton->click();
  });
  form.Action("HelpAboutItem")->trigger();
  QDesktopServices::unsetUrlHandler("https");
  QDesktopServices::unsetUrlHandler("mailto");
  EXPECT_TRUE(seen);
  ASSERT_EQ(catcher.opened.size(), 3);
  EXPECT_EQ(catcher.opened[0].scheme(), "https");
  EXPECT_EQ(catcher.opened[1].scheme(), "mailto");
  EXPECT_EQ(catcher.opened[2], catcher.opened[0]);  // the logo links to the web page
}

// The licence stands in the box, and its link opens the manual's page of the libraries and
// their licences inside the program, over the box; closing the page leaves the box open.
TEST(AboutBox, NamesTheLicenceAndOpensTheCreditsPage) {
  TMainForm form;
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  bool seen_box = false, seen_page = false, box_after = false;
  WhenModal<TAboutBox>([&](TAboutBox& box) {
    seen_box = true;
    EXPECT_TRUE(box.LicenseLabel->isVisible());
    EXPECT_EQ(box.LicenseCaption->text(), "License");
    EXPECT_TRUE(box.LicenseLabel->text().contains(
        "GNU General Public License, version 3 or any later version"));
    EXPECT_TRUE(box.LicenseLabel->text().contains("ABSOLUTELY NO WARRANTY"));
    EXPECT_TRUE(box.CreditsLink->isVisible());
    EXPECT_LE(box.LicenseLabel->geometry().right(), box.Panel1->width());
    EXPECT_LE(box.CreditsLink->geometry().right(), box.Panel1->width());
    WhenModal<TManualForm>([&](TManualForm& page) {
      seen_page = true;
      EXPECT_EQ(page.parentWidget(), &box);
      EXPECT_EQ(page.Browser->source().fileName(), "credits.html");
      const QString text = page.Browser->toPlainText();
      for (const char* name : {"GPL-3.0-or-later", "Qt", "FFmpeg", "libjpeg-turbo",
                               "Independent JPEG Group", "SANE", "FreeType", "Fontconfig"})
        EXPECT_TRUE(text.contains(name)) << name;
      page.CloseButton->click();
      WhenModal<TAboutBox>([&](TAboutBox& again) {
        box_after = &again == &box;
        again.OKButton->click();
      });
    });
    QTest::mouseClick(box.CreditsLink, Qt::LeftButton);
  });
  form.Action("HelpAboutItem")->trigger();
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_TRUE(seen_box);
  EXPECT_TRUE(seen_page);
  EXPECT_TRUE(box_after);
  EXPECT_TRUE(catcher.opened.empty());  // no browser was asked
}

TEST(AboutBox, WithoutInfoTextTheParagraphTakesNoRoom) {
  AboutInfoText.clear();
  TAboutBox box;
  box.show();
  // Lets the layout settle, so that the height read below is the final one.
  QApplication::processEvents();
  EXPECT_FALSE(box.InfoLabel->isVisible());
  const int without = box.height();
  box.hide();
  AboutInfoText =
      "Some words of thanks that wrap over several lines of the about box, and then "
      "some more so that they surely do.";
  box.show();
  QApplication::processEvents();
  EXPECT_TRUE(box.InfoLabel->isVisible());
  // Growing by more than one line height shows that the paragraph wrapped and was given room for
  // it.
  EXPECT_GT(box.height(), without + box.InfoLabel->fontMetrics().height());
  AboutInfoText.clear();
}

}  // namespace
}  // namespace tweenix
