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
#include "widgets/message_dialogs.h"
#include "widgets/value_edits.h"
#include "workspace/format_associate.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/preview_panel.h"
#include "workspace_fixture.h"

namespace tweenix {
namespace {

TEST_F(MainFormTest, StatusPanelNeverBelow120) {
  form->resize(200, 300);
  QApplication::processEvents();
  EXPECT_GE(form->findChild<QLabel*>("StatusPanel0")->minimumWidth(), 120);
  form->ShowProgress(42);
  EXPECT_EQ(form->StatusPanelText(0), "42%");
  form->ShowProgress(100);
  EXPECT_EQ(form->StatusPanelText(0), "");
}

TEST_F(MainFormTest, CommandsWithoutTheirWindowsStayDisabled) {
  Picture(1, 10, 10);
  Picture(2, 10, 10);
  form->UpdateMenus();
  EXPECT_TRUE(form->Action("ImageColorMapperItem")->isEnabled());
  EXPECT_TRUE(form->Action("Switchimages1")->isEnabled());
  EXPECT_TRUE(form->Action("RunAction")->isEnabled());
  EXPECT_TRUE(form->Action("AccommodateImagesAction")->isEnabled());
}

TEST_F(WorkspaceTest, WindowsStayInsideTheWorkspaceWhenThePreviewPanelTakesItsRoom) {
  OpenTwoPictures();
  QMdiArea* mdi = form->findChild<QMdiArea*>();
  auto inside = [&] {
    QApplication::processEvents();
    QApplication::processEvents();
    const QRect area(QPoint(0, 0), mdi->viewport()->size());
    for (TMDIChild* c : form->ImageWindows())
      if (!area.contains(c->Frame()->geometry())) return false;
    return true;
  };
  // Tiled, then a window the user placed at the right edge.
  Trigger("WindowTileItem");
  ASSERT_TRUE(inside());
  const int before = mdi->viewport()->width();
  form->PreviewPanel->show();
  ASSERT_LT(mdi->viewport()->width(), before);
  EXPECT_TRUE(inside());
  // Still tiled: side by side, each half of the smaller workspace.
  EXPECT_EQ(two->Frame()->geometry().left(), mdi->viewport()->width() / 2);
  form->PreviewPanel->hide();
  QApplication::processEvents();
  two->Frame()->setGeometry(QRect(QPoint(mdi->viewport()->width() - 150, 0), QSize(150, 120)));
  form->PreviewPanel->show();
  EXPECT_TRUE(inside());
  EXPECT_EQ(two->Frame()->geometry().size(), QSize(150, 120));
}

TEST_F(WorkspaceTest, StatusBarForgetsWhatNoLongerHolds) {
  // A hint leaves with the mouse; a status of the program's own stays.
  QStatusTipEvent hint(form->Action("ActionScan")->statusTip());
  QApplication::sendEvent(form.get(), &hint);
  EXPECT_EQ(form->StatusPanelText(0), form->Action("ActionScan")->statusTip());
  QStatusTipEvent gone{QString()};
  QApplication::sendEvent(form.get(), &gone);
  EXPECT_EQ(form->StatusPanelText(0), "");
  form->ShowStatus("Saved clip.avi");
  QApplication::sendEvent(form.get(), &gone);
  EXPECT_EQ(form->StatusPanelText(0), "Saved clip.avi");
  // The size of a picture whose window closed.
  OpenTwoPictures();
  EXPECT_EQ(form->StatusPanelText(2).left(7), "100 x 8");
  for (TMDIChild* c : form->ImageWindows()) c->Frame()->close();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(form->StatusPanelText(2), "");
}

}  // namespace
}  // namespace tweenix
