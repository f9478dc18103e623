#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "project/anim_def.h"

namespace tweenix {

// One earlier state of a picture and the command that replaced it.
class TUndoItem {
 public:
  std::string Name;
  TLinearBitmap Bitmap;
  // The project's point pairs at the same moment, when a project was given to Store.
  std::vector<TPointPair> Points;
  bool HasPoints = false;
  // The command moved points too: its undo and redo put the points back with the pixels.
  bool MovesPoints = false;
  // Order of recording across every history, so that two histories can tell which
  // command came last.
  uint64_t Stamp = 0;
  // The command changed the other picture too, whose history holds an entry of the same
  // Stamp: the two are undone and redone together.
  bool Joined = false;

  // Takes the menu caption without a trailing "..." and without its first "&", and a
  // full copy of the picture (and of the points of Project, when given).
  void Store(const std::string& NewName, const TLinearBitmap& Picture,
             const TAnimDef* Project = nullptr);
  // Puts the stored points back into Project (nothing when none were stored).
  void RestorePoints(TAnimDef& Project) const;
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
  // Restores the previous state into Picture; "Can't undo" when there is none. With a
  // Project, a command that moved points gets its points back as well.
  void Undo(TLinearBitmap& Picture, TAnimDef* Project = nullptr);
  // Restores the next state into Picture; "Can't redo" when there is none.
  void Redo(TLinearBitmap& Picture, TAnimDef* Project = nullptr);
  // Marks the entry just recorded as one whose command moved points.
  void MarkLastMovesPoints();
  // Exchanges the two coordinate sets of every stored point pair (after a swap of the
  // images, so that stored points still belong to the same picture content).
  void SwapPointImages();
  // Recording order of the next command to undo or to redo; 0 when there is none.
  uint64_t UndoStamp() const;
  uint64_t RedoStamp() const;
  // Whether the next command to undo or to redo changed the other picture too.
  bool UndoJoined() const;
  bool RedoJoined() const;
  // Makes the entries just recorded in A and B one command that changed both pictures
  // and moved the points (which A's entry restores).
  static void JoinLast(TUndoList& A, TUndoList& B);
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
