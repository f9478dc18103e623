/*
 * Checks the application-wide look: both icons must deliver each requested size, and the widget
 * palette may turn dark only when the desktop preference, steered here through GTK_THEME, asks for
 * it.
 */
#include "workspace/application.h"

#include <gtest/gtest.h>

#include <QPalette>

namespace tweenix {
namespace {

TEST(Application, IconsCarryEverySizeDesktopsUse) {
  for (const QIcon& icon : {AppIcon(), ProjectIcon()}) {
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48, 256}) EXPECT_EQ(icon.pixmap(size).width(), size);
  }
  EXPECT_FALSE(QApplication::windowIcon().isNull());
}

TEST(Application, DarkDesktopPreferenceGivesADarkPaletteOnlyWhenAskedFor) {
  // Palette and environment variable belong to the whole process, so both are kept here and put
  // back at the end for later tests.
  const QPalette before = QApplication::palette();
  const QByteArray old_theme = qgetenv("GTK_THEME");
  qputenv("GTK_THEME", "Adwaita");
  ApplyDesktopColorScheme(*qApp);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
  qputenv("GTK_THEME", "Adwaita:dark");
  EXPECT_TRUE(DesktopPrefersDark());
  ApplyDesktopColorScheme(*qApp);
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
  EXPECT_GT(QApplication::palette().color(QPalette::WindowText).lightness(), 128);
  qputenv("GTK_THEME", old_theme);
  QApplication::setPalette(before);
}

}  // namespace
}  // namespace tweenix
