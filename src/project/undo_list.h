#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/linear_bitmap.h"

namespace tweenix {

// One earlier state of a picture and the command that replaced it.
class TUndoItem {
 public:
  std::string Name;
  TLinearBitmap Bitmap;

  // Takes the menu caption without a trailing "..." and without its first "&", and a
  // full copy of the picture.
  void Store(const std::string& NewName, const TLinearBitmap& Picture);
};

// Undo and redo of one picture: at most MaxItems recorded states plus, after the first
// undo, the state it replaced. Entries from UndoCount on are the redo states.
class TUndoList {
 public:
  std::vector<std::unique_ptr<TUndoItem>> Items;  // oldest first
  int UndoCount = 0;
  int RedoCount = 0;
  int MaxItems = 4;

  // Room for a new undo entry, to be filled with Store; null when MaxItems is below 1.
  // The Name argument is only informative; Store sets the shown name.
  TUndoItem* NewItem(const std::string& Name);
  // Restores the previous state into Picture; "Can't undo" when there is none.
  void Undo(TLinearBitmap& Picture);
  // Restores the next state into Picture; "Can't redo" when there is none.
  void Redo(TLinearBitmap& Picture);
  // Drops the entry just recorded by a command that was cancelled.
  void RemoveLast();
  void Clear();
  std::string UndoName() const;
  std::string RedoName() const;
  // "Undo <name>" and "Redo <name>" as the Edit menu shows them.
  std::string UndoCaption() const;
  std::string RedoCaption() const;
};

}  // namespace tweenix
