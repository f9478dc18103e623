#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "widgets/message_dialogs.h"
#include "workspace/application.h"

// Widget tests run on a real QApplication (offscreen) with settings in a scratch folder,
// so that no test reads or writes the user's own configuration.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  // Nor any picture plug-in installed on the machine, nor the user's desktop registrations.
  qputenv("XDG_DATA_HOME", config.path().toUtf8());
  // The system folders hold only the machine's file-type database, which the association
  // code asks about picture types.
  QTemporaryDir system;
  QFile::link("/usr/share/mime", system.filePath("mime"));
  qputenv("XDG_DATA_DIRS", system.path().toUtf8());
  qunsetenv("TWEENIX_PLUGIN_PATH");
  tweenix::TApplication app(argc, argv);
  // Links are caught by the tests' own address handlers, whatever browser the machine has.
  tweenix::SetBrowserProbe([] { return true; });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
