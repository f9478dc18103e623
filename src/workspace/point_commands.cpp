#include <algorithm>
#include <vector>

#include "foundation/texts.h"
#include "project/project_rules.h"
#include "project/triangulation.h"
#include "widgets/message_dialogs.h"
#include "widgets/tool_icons.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"

// Point commands: mouse modes, the triangle check, removing, adding and swapping points, and the
// point edits' history.

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

void TMainForm::RecordPointUndo(int caption_id) {
  const std::string caption = LoadStr(caption_id);
  if (TUndoItem* item = PointHistory.NewItem(caption)) {
    item->Store(caption, NoPicture, &Project);
    item->MovesPoints = true;
  }
  UpdateUndoRedo();
}

void TMainForm::PointsRestored(const std::vector<TPointPair>& before) {
  const bool same = before.size() == static_cast<size_t>(Project.PointCount) &&
                    std::equal(before.begin(), before.end(), Project.Points.begin());
  if (same) return;
  if (SelectedPoint > Project.PointCount) SelectedPoint = 0;
  // The mesh belonged to the points as they were.
  if (MouseMode == mmTriangles) SetMouseMode(mmZoom);
  RepaintAll(0);
}

void TMainForm::RepaintAll(int skip) {
  for (TMDIChild* c : ImageWindows()) c->Redraw(skip);
  UpdateProjectModified();
  PreviewChanged();
}

void TMainForm::RepaintWindow(TMDIChild* child) { child->Redraw(0); }

void TMainForm::DrawPointInAll(int index, bool selected) {
  for (TMDIChild* c : ImageWindows()) c->DrawPoint(index, selected);
}

void TMainForm::ApplyMouseModeShortcuts() {
  // F7 toggles between point mode and zoom mode.
  Action("PointSetModeAction")
      ->setShortcut(MouseMode == mmPoint ? QKeySequence() : QKeySequence(Qt::Key_F7));
  Action("ZoomModeAction")
      ->setShortcut(MouseMode == mmPoint ? QKeySequence(Qt::Key_F7) : QKeySequence());
}

void TMainForm::SetMouseMode(TMouseMode mode) {
  MouseMode = mode;
  const char* names[] = {"PointSetModeAction", "ZoomModeAction", "TriangleModeAction"};
  Action(names[mode])->setChecked(true);
  const QCursor cursor = mode == mmPoint ? QCursor(Qt::ArrowCursor) : ZoomCursor();
  for (TMDIChild* c : ImageWindows()) c->viewport()->setCursor(cursor);
  ApplyMouseModeShortcuts();
}

void TMainForm::mmPointBtnClick() {
  const bool was_triangles = MouseMode == mmTriangles;
  SetMouseMode(mmPoint);
  if (was_triangles) RepaintAll(0);
}

void TMainForm::mmZoomBtnClick() {
  const bool was_triangles = MouseMode == mmTriangles;
  SetMouseMode(mmZoom);
  if (was_triangles) RepaintAll(0);
}

void TMainForm::mmVisTrekantBtnClick() {
  TriangleCheck();
  if (MouseMode != mmTriangles)
    Action(MouseMode == mmPoint ? "PointSetModeAction" : "ZoomModeAction")->setChecked(true);
}

bool TMainForm::HasPicture(const TMDIChild* c) {
  return c && c->Bitmap.Present && c->Bitmap.Width >= 1 && c->Bitmap.Height >= 1;
}

std::vector<TImagePicture> TMainForm::CheckedPictures() const {
  std::vector<TImagePicture> pictures;
  for (TMDIChild* c : ImageWindows()) pictures.push_back({c->ImageNumber, &c->Bitmap});
  return pictures;
}

bool TMainForm::TriangleCheck() {
  if (MouseMode == mmTriangles) return true;
  if (Project.PointCount < 3) return false;
  // Points are never offered for removal because a window holds no picture.
  for (TMDIChild* c : ImageWindows()) {
    if (HasPicture(c)) continue;
    SayPictureNotOpen(c->ImageNumber);
    return false;
  }
  ShowStatus(QString::fromStdString(FmtLoadStr(sConnectingPoints, Project.PointCount)));
  const std::vector<TImagePicture> pictures = CheckedPictures();
  int offending = FindInvalidProjectPoint(Project, pictures).Index;
  if (offending && MessageDlg(Text(sPointOutsideImage), mtWarning, mbYes | mbNo) == mrYes) {
    RemoveInvalidProjectPoints(Project, pictures);
    offending = 0;
  }
  if (!offending) {
    offending = Triangulate(Project);
    if (offending) MessageDlg(Text(sCantAvoidCrossing), mtError, mbOK);
  }
  if (offending) {
    if (offending <= Project.PointCount) SelectedPoint = offending;
  } else {
    SetMouseMode(mmTriangles);
    SelectedPoint = 0;
  }
  RepaintAll(0);
  ShowStatus(QString());
  return MouseMode == mmTriangles;
}

void TMainForm::Deletepoint1Click() {
  // With the mouse on a suggestion, Delete drops that one rather than the selected pair.
  if (RejectSuggestionUnderMouse()) return;
  if (SelectedPoint > 0) {
    RecordPointUndo(sMenuRemovePoint);
    Project.DeletePoint(SelectedPoint);
    SelectedPoint = 0;
    RepaintAll(0);
  }
}

void TMainForm::Removeallpoints1Click() {
  if (Project.PointCount == 0) return;
  if (MessageDlg(Text(sRemoveAllPointsQuestion), mtConfirmation, mbYes | mbNo) != mrYes) return;
  RecordPointUndo(sMenuRemoveAllPoints);
  RemoveAllPoints();
}

void TMainForm::RemoveAllPoints() {
  Project.PointCount = 0;
  SelectedPoint = 0;
  if (MouseMode == mmTriangles) SetMouseMode(mmZoom);
  RepaintAll(0);
  AskCornerPoints = true;
}

void TMainForm::AddCornerPointsItemClick() {
  TMDIChild* child = ActiveChild();
  if (!child) return;
  // Each picture's own corners, so that pictures of different sizes get points inside both.
  // A warp measures both sets against its one picture.
  const TMDIChild* one = WindowByNumber(1);
  const TMDIChild* two = WindowByNumber(2);
  if (!one || !two) one = two = child;
  if (Project.AnimType == 2 || Project.AnimType == 4) two = one;
  if (Project.AnimType == 3 || Project.AnimType == 5) one = two;
  RecordPointUndo(sMenuAddCornerPoints);
  const int before = Project.PointCount;
  AddCornerPoints(Project, one->Bitmap.Width, one->Bitmap.Height, two->Bitmap.Width,
                  two->Bitmap.Height);
  if (Project.PointCount == before) {
    PointHistory.RemoveLast();
    UpdateUndoRedo();
  }
  if (MouseMode == mmTriangles) SetMouseMode(mmZoom);
  RepaintAll(0);
}

void TMainForm::Switchimages1Click() {
  QList<TMDIChild*> windows = ImageWindows();
  if (windows.size() != 2) return;
  DiscardSuggestionsClick();
  Project.SwapPointImages();
  // Stored points follow the pictures they were set on.
  PointHistory.SwapPointImages();
  std::swap(MissingNames[0], MissingNames[1]);
  for (TMDIChild* c : windows) {
    c->History.SwapPointImages();
    c->ImageNumber = 3 - c->ImageNumber;
    c->UpdateCaption();
  }
  RepaintAll(0);
}

}  // namespace tweenix
