#include "workspace/application.h"

#include <new>

#include "foundation/texts.h"
#include "widgets/message_dialogs.h"

namespace tweenix {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromStdString(LoadStr(sApplicationTitle)));
  setOrganizationName("Orrelwick");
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
