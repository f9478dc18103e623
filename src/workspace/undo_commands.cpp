#include <QAction>
#include <vector>

#include "foundation/texts.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"

// Edit > Undo and Redo, which take back the most recent command of the active picture's history or
// of the point edits.

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

TUndoList* TMainForm::UndoTarget(bool redo) {
  // Edit > Undo takes back the most recent command of two histories: the active picture's
  // own and the point edits; Redo brings back the earliest command undone.
  TMDIChild* child = ActiveChild();
  TUndoList* picture = child ? &child->History : nullptr;
  TUndoList* points = &PointHistory;
  const uint64_t p = picture ? (redo ? picture->RedoStamp() : picture->UndoStamp()) : 0;
  const uint64_t q = redo ? points->RedoStamp() : points->UndoStamp();
  // A command that changed both pictures waits until it is next in the other picture's
  // history too (after that picture's later commands are undone, and while it is open);
  // point edits from before it wait behind it, since it moved the points.
  if (p != 0 && (redo ? picture->RedoJoined() : picture->UndoJoined()) &&
      !JoinedPartner(child, redo))
    return q != 0 && (redo ? q < p : q > p) ? points : nullptr;
  if (p == 0) return q == 0 ? nullptr : points;
  if (q == 0) return picture;
  return (redo ? p < q : p > q) ? picture : points;
}

TMDIChild* TMainForm::JoinedPartner(TMDIChild* child, bool redo) const {
  TMDIChild* other = OtherWindow(child);
  if (!other) return nullptr;
  const uint64_t mine = redo ? child->History.RedoStamp() : child->History.UndoStamp();
  const uint64_t theirs = redo ? other->History.RedoStamp() : other->History.UndoStamp();
  return mine != 0 && mine == theirs ? other : nullptr;
}

void TMainForm::UpdateUndoRedo() {
  QAction* undo = Action("UndoAction");
  QAction* redo = Action("RedoAction");
  const TUndoList* u = UndoTarget(false);
  const TUndoList* r = UndoTarget(true);
  undo->setEnabled(u != nullptr);
  undo->setText(Text(sUndoCaption) + " " + (u ? QString::fromStdString(u->UndoName()) : QString()));
  redo->setEnabled(r != nullptr);
  redo->setText(Text(sRedoCaption) + " " + (r ? QString::fromStdString(r->RedoName()) : QString()));
}

void TMainForm::EditUndoItemClick() { UndoOrRedo(false); }

void TMainForm::EditRedoItemClick() { UndoOrRedo(true); }

void TMainForm::UndoOrRedo(bool redo) {
  TUndoList* target = UndoTarget(redo);
  if (!target) return;
  const std::vector<TPointPair> before(Project.Points.begin(),
                                       Project.Points.begin() + Project.PointCount);
  if (target == &PointHistory) {
    if (redo)
      PointHistory.Redo(NoPicture, &Project);
    else
      PointHistory.Undo(NoPicture, &Project);
  } else {
    TMDIChild* child = ActiveChild();
    TMDIChild* partner =
        (redo ? target->RedoJoined() : target->UndoJoined()) ? JoinedPartner(child, redo) : nullptr;
    for (TMDIChild* c : {child, partner}) {
      if (!c) continue;
      if (redo)
        c->History.Redo(c->Bitmap, &Project);
      else
        c->History.Undo(c->Bitmap, &Project);
      c->AfterUndoRedo(redo ? 1 : -1);
    }
  }
  PointsRestored(before);
  UpdateUndoRedo();
  UpdateProjectModified();
}

}  // namespace tweenix
