#include "workspace/application.h"

#include <QIcon>
#include <new>

#include "foundation/texts.h"
#include "widgets/message_dialogs.h"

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

QIcon AppIcon() { return IconSizes("tweenix"); }
QIcon ProjectIcon() { return IconSizes("tweenix-project"); }

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromStdString(LoadStr(sApplicationTitle)));
  setOrganizationName("Orrelwick");
  setDesktopFileName("tweenix");
  // Every window, the picture windows too, shows the program's icon.
  setWindowIcon(AppIcon());
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::bad_alloc&) {
    HandleException(std::runtime_error("Out of memory"));
  } catch (const std::exception& e) {
    HandleException(e);
  }
  return false;
}

}  // namespace tweenix
