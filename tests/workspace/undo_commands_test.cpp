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

TEST_F(MainFormTest, UndoHistoryBelongsToActiveWindow) {
  TMDIChild* a = Picture(1, 20, 10);
  TMDIChild* b = Picture(2, 20, 10);
  form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->Frame()));
  QApplication::processEvents();
  a->Bitmap.Clear(0x0000ff);
  form->ImageMirrorItemClick();
  EXPECT_TRUE(form->Action("UndoAction")->isEnabled());
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Mirror image");
  EXPECT_EQ(a->Changes, 1);
  form->EditUndoItemClick();
  EXPECT_EQ(a->Changes, 0);
  EXPECT_EQ(form->Action("RedoAction")->text(), "Redo Mirror image");
  form->findChild<QMdiArea*>()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->Frame()));
  QApplication::processEvents();
  EXPECT_FALSE(form->Action("UndoAction")->isEnabled());
  EXPECT_FALSE(form->Action("RedoAction")->isEnabled());
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo ");
}

TEST_F(WorkspaceTest, UndoTakesTheMostRecentOfPictureAndPointHistories) {
  OpenTwoPictures();
  const uint8_t first = one->Bitmap.Map[0];
  Trigger("FilterInvertItem");
  Click(one, {20, 20});
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Add point");
  Trigger("UndoAction");
  EXPECT_EQ(form->Project.PointCount, 0);
  EXPECT_NE(one->Bitmap.Map[0], first);
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Invert");
  Trigger("UndoAction");
  EXPECT_EQ(one->Bitmap.Map[0], first);
  // Redo brings them back in the order they were done.
  EXPECT_EQ(form->Action("RedoAction")->text(), "Redo Invert");
  Trigger("RedoAction");
  EXPECT_NE(one->Bitmap.Map[0], first);
  EXPECT_EQ(form->Project.PointCount, 0);
  Trigger("RedoAction");
  EXPECT_EQ(form->Project.PointCount, 1);
}

TEST_F(WorkspaceTest, EachPictureKeepsItsOwnHistoryOfFour) {
  OpenTwoPictures();
  const uint8_t a0 = one->Bitmap.Map[0], b0 = two->Bitmap.Map[0];
  for (int i = 0; i < 5; ++i) Trigger("FilterInvertItem");
  Activate(two);
  Trigger("FilterInvertItem");
  EXPECT_NE(two->Bitmap.Map[0], b0);
  Activate(one);
  int undone = 0;
  while (form->Action("UndoAction")->isEnabled() && undone < 10) {
    Trigger("UndoAction");
    ++undone;
  }
  EXPECT_EQ(undone, 4);
  // Five inversions less four: one left, so the picture is still inverted.
  EXPECT_NE(one->Bitmap.Map[0], a0);
  Activate(two);
  EXPECT_EQ(form->Action("UndoAction")->text(), "Undo Invert");
  Trigger("UndoAction");
  EXPECT_EQ(two->Bitmap.Map[0], b0);
}

}  // namespace
}  // namespace tweenix
