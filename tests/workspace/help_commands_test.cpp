#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <cstring>
#include <memory>
#include <random>

#include "animation/ui/anim_form.h"
#include "animation/ui/avi_setup_form.h"
#include "devices/ui/print_form.h"
#include "formats/builtin_loaders.h"
#include "foundation/program_version.h"
#include "foundation/texts.h"
#include "imaging/ui/accommodate_form.h"
#include "imaging/ui/auto_warp_form.h"
#include "imaging/ui/resize_form.h"
#include "modal_driver.h"
#include "project/project_file.h"
#include "url_catcher.h"
#include "widgets/message_dialogs.h"
#include "widgets/value_edits.h"
#include "workspace/format_associate.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/preview_panel.h"
#include "workspace_fixture.h"

namespace tweenix {
namespace {

TEST_F(WorkspaceTest, InternetHelpWithoutABrowserShowsTheAddress) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "Open");
  const QString address = QString::fromUtf8(HelpAddress());
  for (bool browser : {false, true}) {
    SCOPED_TRACE(browser);
    SetBrowserProbe([browser] { return browser; });
    asked.clear();
    catcher.opened.clear();
    form->LinkItemClick();
    if (browser) {
      EXPECT_TRUE(asked.isEmpty());
      ASSERT_EQ(catcher.opened.size(), 1);
      EXPECT_EQ(catcher.opened[0], QUrl(address));
    } else {
      EXPECT_TRUE(catcher.opened.isEmpty());
      ASSERT_EQ(asked.size(), 1);
      EXPECT_EQ(asked[0], "No web browser could be opened. The page is at:\n" + address);
    }
  }
  QDesktopServices::unsetUrlHandler("https");
}

}  // namespace
}  // namespace tweenix
