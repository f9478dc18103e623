#include "workspace/application.h"

#include <QIcon>
#include <QPalette>
#include <QProcess>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <new>

#include "foundation/texts.h"
#include "widgets/guarded.h"

// The icons are compiled into the Qt library, which is static: register them by hand.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace tweenix {

namespace {
QIcon IconSizes(const QString& stem) {
  InitIconResources();
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QString(":/icons/%1-%2.png").arg(stem).arg(size), QSize(size, size));
  return icon;
}
}  // namespace

bool DesktopPrefersDark() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  if (QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark) return true;
#endif
  const QString gtk = qEnvironmentVariable("GTK_THEME").toLower();
  if (gtk.endsWith(":dark") || gtk.endsWith("-dark")) return true;
  // GNOME keeps the preference in its settings rather than in the theme name.
  if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains("GNOME", Qt::CaseInsensitive)) {
    QProcess gsettings;
    gsettings.start("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"});
    if (gsettings.waitForFinished(500) && gsettings.readAllStandardOutput().contains("dark"))
      return true;
  }
  return false;
}

void ApplyDesktopColorScheme(QApplication& app) {
  // The desktop's own style and palette stay; only when the desktop asks for dark and
  // gave the program a light palette does the program switch to a dark one itself.
  if (!DesktopPrefersDark() || app.palette().color(QPalette::Window).lightness() < 128) return;
  if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
  QPalette dark;
  const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), accent(42, 130, 218);
  dark.setColor(QPalette::Window, window);
  dark.setColor(QPalette::WindowText, text);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, window);
  dark.setColor(QPalette::ToolTipBase, window);
  dark.setColor(QPalette::ToolTipText, text);
  dark.setColor(QPalette::Text, text);
  dark.setColor(QPalette::Button, window);
  dark.setColor(QPalette::ButtonText, text);
  dark.setColor(QPalette::BrightText, Qt::red);
  dark.setColor(QPalette::Link, accent.lighter(130));
  dark.setColor(QPalette::Highlight, accent);
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::PlaceholderText, text.darker(160));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    dark.setColor(QPalette::Disabled, role, text.darker(190));
  app.setPalette(dark);
}

QIcon AppIcon() { return IconSizes("tweenix"); }
QIcon ProjectIcon() { return IconSizes("tweenix-project"); }

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromStdString(LoadStr(sApplicationTitle)));
  setOrganizationName("Orrelwick");
  setDesktopFileName("com.orrelwick.Tweenix");
  // Every window, the picture windows too, shows the program's icon.
  setWindowIcon(AppIcon());
  ApplyDesktopColorScheme(*this);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  // The last resort for errors from event handlers; slots catch their own (Guarded).
  bool handled = false;
  Guarded([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

}  // namespace tweenix
