/*
 * Keeps the undo history of a picture as full copies taken before each command. One vector serves
 * both directions: entries below UndoCount can be undone, and while RedoCount is above 0 those
 * from UndoCount on can be redone. An entry holds the state before its command together with that
 * command's name and flags, so a redo takes its flag from one entry and its picture from the next.
 * NewItem makes the entry, and Store must fill it before the picture changes.
 */
#include "project/undo_list.h"

#include <algorithm>
#include <atomic>

#include "foundation/exceptions.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {
// Shared by all histories and incremented before use, so the first stamp is 1 and 0 stays free to
// mean no entry.
std::atomic<uint64_t> g_stamp{0};
}  // namespace

void TUndoItem::Store(const std::string& NewName, const TLinearBitmap& Picture,
                      const TAnimDef* Project) {
  std::string name = NewName;
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, "...") == 0)
    name.resize(name.size() - 3);
  if (auto amp = name.find('&'); amp != std::string::npos) name.erase(amp, 1);
  Name = name;
  Joined = false;
  TLinearBitmap copy;
  Picture.AssignTo(copy);
  Bitmap = std::move(copy);
  MovesPoints = false;
  HasPoints = Project != nullptr;
  Points.clear();
  if (Project)
    Points.assign(Project->Points.begin(),
                  Project->Points.begin() +
                      std::clamp<int32_t>(Project->PointCount, 0,
                                          static_cast<int32_t>(Project->Points.size())));
}

void TUndoItem::RestorePoints(TAnimDef& Project) const {
  if (!HasPoints) return;
  if (Project.Points.size() < static_cast<size_t>(MaxPoints)) Project.Points.resize(MaxPoints);
  std::copy(Points.begin(), Points.end(), Project.Points.begin());
  Project.PointCount = static_cast<int32_t>(Points.size());
}

// The resize drops the redo states, which no longer follow from the picture once a new command
// runs. With MaxItems 4 and four entries left, the oldest goes, so the new one makes four again.
TUndoItem* TUndoList::NewItem(const std::string& /*Name*/) {
  Items.resize(static_cast<size_t>(UndoCount));
  RedoCount = 0;
  if (!Items.empty() && static_cast<int>(Items.size()) >= MaxItems) {
    Items.erase(Items.begin());
    --UndoCount;
  }
  if (MaxItems < 1) return nullptr;
  ++UndoCount;
  Items.push_back(std::make_unique<TUndoItem>());
  Items.back()->Stamp = ++g_stamp;
  return Items.back().get();
}

void TUndoList::Undo(TLinearBitmap& Picture, TAnimDef* Project) {
  if (UndoCount <= 0) throw Exception(LoadStr(sCantUndo));
  // Further undos in a row skip this, because the end state is already stored. After a redo back
  // to the top its slot still exists at UndoCount and is overwritten instead of pushed again.
  if (RedoCount == 0) {
    // First undo after a change: keep the current state so that it can be redone.
    if (static_cast<int>(Items.size()) == UndoCount) Items.push_back(std::make_unique<TUndoItem>());
    Items[static_cast<size_t>(UndoCount)]->Store("", Picture, Project);
  }
  --UndoCount;
  ++RedoCount;
  const TUndoItem& item = *Items[static_cast<size_t>(UndoCount)];
  item.Bitmap.AssignTo(Picture);
  if (Project && item.MovesPoints) item.RestorePoints(*Project);
}

void TUndoList::Redo(TLinearBitmap& Picture, TAnimDef* Project) {
  if (RedoCount <= 0) throw Exception(LoadStr(sCantRedo));
  // Read before UndoCount moves: the flag belongs to the command being redone, but the points as
  // they were after it are in the next entry.
  const bool moves = Items[static_cast<size_t>(UndoCount)]->MovesPoints;
  ++UndoCount;
  --RedoCount;
  const TUndoItem& item = *Items[static_cast<size_t>(UndoCount)];
  item.Bitmap.AssignTo(Picture);
  if (Project && moves) item.RestorePoints(*Project);
}

void TUndoList::MarkLastMovesPoints() {
  if (UndoCount >= 1 && RedoCount == 0)
    Items[static_cast<size_t>(UndoCount - 1)]->MovesPoints = true;
}

void TUndoList::SwapPointImages() {
  for (auto& item : Items)
    for (TPointPair& p : item->Points) p = {p.X2, p.Y2, p.X1, p.Y1};
}

uint64_t TUndoList::UndoStamp() const {
  return UndoCount < 1 ? 0 : Items[static_cast<size_t>(UndoCount - 1)]->Stamp;
}

// Items[UndoCount] is the command undone last. The end state saved by Undo, whose stamp stays 0,
// sits at UndoCount + RedoCount and is not reached here.
uint64_t TUndoList::RedoStamp() const {
  return RedoCount < 1 ? 0 : Items[static_cast<size_t>(UndoCount)]->Stamp;
}

bool TUndoList::UndoJoined() const {
  return UndoCount >= 1 && Items[static_cast<size_t>(UndoCount - 1)]->Joined;
}

bool TUndoList::RedoJoined() const {
  return RedoCount >= 1 && Items[static_cast<size_t>(UndoCount)]->Joined;
}

void TUndoList::JoinLast(TUndoList& A, TUndoList& B) {
  if (A.UndoCount < 1 || A.RedoCount != 0 || B.UndoCount < 1 || B.RedoCount != 0) return;
  TUndoItem& a = *A.Items[static_cast<size_t>(A.UndoCount - 1)];
  TUndoItem& b = *B.Items[static_cast<size_t>(B.UndoCount - 1)];
  b.Stamp = a.Stamp;
  a.Joined = b.Joined = true;
  // The points go back and forth with A's entry only: B's would store them after A's had
  // already put them back.
  a.MovesPoints = true;
}

void TUndoList::RemoveLast() {
  // An older entry that NewItem pushed out to make room does not come back.
  if (UndoCount < 1 || RedoCount != 0) return;
  --UndoCount;
  Items.erase(Items.begin() + UndoCount);
}

void TUndoList::Clear() {
  Items.clear();
  UndoCount = 0;
  RedoCount = 0;
}

std::string TUndoList::UndoName() const {
  if (UndoCount < 1) return "";
  return Items[static_cast<size_t>(UndoCount - 1)]->Name;
}

std::string TUndoList::RedoName() const {
  if (RedoCount < 1) return "";
  return Items[static_cast<size_t>(UndoCount)]->Name;
}

std::string TUndoList::UndoCaption() const { return LoadStr(sUndoCaption) + " " + UndoName(); }

std::string TUndoList::RedoCaption() const { return LoadStr(sRedoCaption) + " " + RedoName(); }

}  // namespace tweenix
