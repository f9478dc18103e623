#include "project/undo_list.h"

#include "foundation/exceptions.h"
#include "foundation/texts.h"

namespace tweenix {

void TUndoItem::Store(const std::string& NewName, const TLinearBitmap& Picture) {
  std::string name = NewName;
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, "...") == 0)
    name.resize(name.size() - 3);
  if (auto amp = name.find('&'); amp != std::string::npos) name.erase(amp, 1);
  Name = name;
  TLinearBitmap copy;
  Picture.AssignTo(copy);
  Bitmap = std::move(copy);
}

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
  return Items.back().get();
}

void TUndoList::Undo(TLinearBitmap& Picture) {
  if (UndoCount <= 0) throw Exception(LoadStr(sCantUndo));
  if (RedoCount == 0) {
    // First undo after a change: keep the current state so that it can be redone.
    if (static_cast<int>(Items.size()) == UndoCount) Items.push_back(std::make_unique<TUndoItem>());
    Items[static_cast<size_t>(UndoCount)]->Store("", Picture);
  }
  --UndoCount;
  ++RedoCount;
  Items[static_cast<size_t>(UndoCount)]->Bitmap.AssignTo(Picture);
}

void TUndoList::Redo(TLinearBitmap& Picture) {
  if (RedoCount <= 0) throw Exception(LoadStr(sCantRedo));
  ++UndoCount;
  --RedoCount;
  Items[static_cast<size_t>(UndoCount)]->Bitmap.AssignTo(Picture);
}

void TUndoList::RemoveLast() {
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
