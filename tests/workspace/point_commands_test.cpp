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

TEST_F(MainFormTest, CornerPointsOnceAndInOrder) {
  Picture(1, 100, 50);
  form->AddCornerPointsItemClick();
  ASSERT_EQ(form->Project.PointCount, 4);
  const TPointPair expect[] = {{0, 0, 0, 0}, {99, 0, 99, 0}, {0, 49, 0, 49}, {99, 49, 99, 49}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(form->Project.Point(i + 1), expect[i]);
  form->AddCornerPointsItemClick();
  EXPECT_EQ(form->Project.PointCount, 4);
}

TEST_F(MainFormTest, TriangleCheckOffersToRemoveOutsidePoints) {
  Picture(1, 5, 5);
  Picture(2, 5, 5);
  form->Project.AddPoint(0, 0);
  form->Project.AddPoint(4, 0);
  form->Project.AddPoint(10, 10);
  form->Project.AddPoint(11, 11);
  answers << mrNo;
  EXPECT_FALSE(form->TriangleCheck());
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked[0], "Point defined outside image. Remove all invalid points?");
  EXPECT_EQ(form->SelectedPoint, 3);
  EXPECT_EQ(form->Project.PointCount, 4);
  // Yes removes both outside pairs; the two left cannot make a triangle.
  answers << mrYes;
  form->TriangleCheck();
  EXPECT_EQ(form->Project.PointCount, 2);
}

TEST_F(MainFormTest, TriangleCheckEntersTriangleMode) {
  Picture(1, 50, 50);
  Picture(2, 50, 50);
  form->AddCornerPointsItemClick();
  form->Project.AddPoint(20, 25);
  EXPECT_TRUE(form->TriangleCheck());
  EXPECT_EQ(form->MouseMode, mmTriangles);
  EXPECT_GT(form->Project.TriangleCount, 0);
  EXPECT_TRUE(form->Action("TriangleModeAction")->isChecked());
  form->mmZoomBtnClick();
  EXPECT_EQ(form->MouseMode, mmZoom);
}

TEST_F(WorkspaceTest, PointEditsUndoAndRedoInTheirOwnHistory) {
  OpenTwoPictures();
  struct Step {
    const char* name;
    std::function<void()> edit;
  } steps[] = {
      {"Add point",
       [&] {
         Click(one, {20, 20});
       }},
      {"Add point",
       [&] {
         Click(one, {60, 50});
       }},
      {"Move point",
       [&] {
         Drag(one, {60, 50}, {70, 55});
       }},
      {"Move all points",
       [&] {
         Drag(one, {70, 55}, {75, 50}, Qt::ShiftModifier);
       }},
      {"Remove point", [&] { Trigger("Deletepoint1"); }},
      {"Add corner points", [&] { Trigger("AddCornerPointsItem"); }},
      {"Remove all points",
       [&] {
         answers = {mrYes};
         Trigger("Removeallpoints1");
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::vector<TPointPair> before = Points();
    step.edit();
    const std::vector<TPointPair> after = Points();
    ASSERT_NE(after, before);
    EXPECT_EQ(form->Action("UndoAction")->text(), QString("Undo ") + step.name);
    Trigger("UndoAction");
    EXPECT_EQ(Points(), before);
    EXPECT_EQ(form->Action("RedoAction")->text(), QString("Redo ") + step.name);
    Trigger("RedoAction");
    EXPECT_EQ(Points(), after);
  }
  // Seven edits, all still there to take back.
  for (int i = 0; i < 7; ++i) Trigger("UndoAction");
  EXPECT_EQ(form->Project.PointCount, 0);
  EXPECT_FALSE(form->Action("UndoAction")->isEnabled());
}

}  // namespace
}  // namespace tweenix
