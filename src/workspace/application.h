#pragma once

#include <QApplication>
#include <QIcon>

namespace tweenix {

// The program's icon and the project document's, at the sizes desktops use.
QIcon AppIcon();
QIcon ProjectIcon();

// Whether the desktop asks for dark windows, and a dark palette for the program when it
// does and the desktop's own palette is light.
bool DesktopPrefersDark();
void ApplyDesktopColorScheme(QApplication& app);

// The application object: every error that escapes a command ends here in one error box,
// and the program goes on in its event loop.
class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tweenix
