#include "project/undo_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/exceptions.h"

namespace tweenix {
namespace {

// A 3 x 2 grey picture whose every byte is Level.
TLinearBitmap Picture(uint8_t level, int width = 3, TPixelFormat format = pf8bit) {
  TLinearBitmap b(width, 2, format);
  std::memset(b.Map.get(), level, static_cast<size_t>(b.Size));
  if (format == pf8bit) *b.Palette = GrayPal;
  return b;
}

uint8_t Level(const TLinearBitmap& b) { return b.Map[0]; }

// Records a command the way the picture commands do, then changes the picture.
void Command(TUndoList& undo, const std::string& name, TLinearBitmap& pic, uint8_t next) {
  TUndoItem* item = undo.NewItem(name);
  ASSERT_NE(item, nullptr);
  item->Store(name, pic);
  pic = Picture(next);
}

TEST(UndoList, StoreStripsDotsAndFirstAmpersand) {
  struct Case {
    const char* given;
    const char* shown;
  } cases[] = {{"Color mapper...", "Color mapper"},
               {"&Invert", "Invert"},
               {"&Save && go...", "Save && go"},
               {"Resize..", "Resize.."},
               {"...", ""},
               {"Smooth", "Smooth"}};
  for (const Case& c : cases) {
    TUndoItem item;
    item.Store(c.given, Picture(1));
    EXPECT_EQ(item.Name, c.shown) << c.given;
  }
}

TEST(UndoList, UndoRedoFollowsTheExample) {
  TUndoList undo;
  TLinearBitmap pic = Picture(0);    // P0
  Command(undo, "Smooth", pic, 1);   // entry 0 holds P0
  Command(undo, "&Invert", pic, 2);  // entry 1 holds P1
  EXPECT_EQ(undo.UndoName(), "Invert");
  EXPECT_EQ(undo.RedoName(), "");
  undo.Undo(pic);
  EXPECT_EQ(Level(pic), 1);
  EXPECT_EQ(undo.Items.size(), 3u);
  EXPECT_EQ(undo.UndoName(), "Smooth");
  EXPECT_EQ(undo.RedoName(), "Invert");
  EXPECT_EQ(undo.UndoCaption(), "Undo Smooth");
  EXPECT_EQ(undo.RedoCaption(), "Redo Invert");
  undo.Redo(pic);
  EXPECT_EQ(Level(pic), 2);
  EXPECT_EQ(undo.UndoCount, 2);
  EXPECT_EQ(undo.RedoCount, 0);
  undo.Undo(pic);
  undo.Undo(pic);
  EXPECT_EQ(Level(pic), 0);
  EXPECT_THROW(undo.Undo(pic), Exception);
  undo.Redo(pic);
  undo.Redo(pic);
  EXPECT_EQ(Level(pic), 2);
  try {
    undo.Redo(pic);
    FAIL() << "redo past the end";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can't redo");
  }
}

TEST(UndoList, NewCommandAfterUndoDropsRedo) {
  TUndoList undo;
  TLinearBitmap pic = Picture(0);
  Command(undo, "Smooth", pic, 1);
  Command(undo, "Invert", pic, 2);
  undo.Undo(pic);  // back at P1
  Command(undo, "Mirror", pic, 7);
  EXPECT_EQ(undo.RedoCount, 0);
  EXPECT_EQ(undo.Items.size(), 2u);
  EXPECT_EQ(undo.RedoCaption(), "Redo ");
  EXPECT_EQ(undo.UndoName(), "Mirror");
  undo.Undo(pic);
  EXPECT_EQ(Level(pic), 1);
  undo.Undo(pic);
  EXPECT_EQ(Level(pic), 0);
}

TEST(UndoList, KeepsFourStatesPlusTheCurrent) {
  TUndoList undo;
  TLinearBitmap pic = Picture(0);
  for (uint8_t k = 1; k <= 5; ++k) Command(undo, "Step" + std::to_string(k), pic, k);
  EXPECT_EQ(undo.UndoCount, 4);
  EXPECT_EQ(undo.Items.size(), 4u);
  for (int k = 4; k >= 1; --k) {
    undo.Undo(pic);
    EXPECT_EQ(Level(pic), k);  // the state before step k + 1
  }
  EXPECT_EQ(undo.Items.size(), 5u);
  EXPECT_EQ(undo.UndoCount, 0);
  EXPECT_EQ(undo.UndoName(), "");
  EXPECT_THROW(undo.Undo(pic), Exception);
  for (int k = 0; k < 4; ++k) undo.Redo(pic);
  EXPECT_EQ(Level(pic), 5);
}

TEST(UndoList, UndoRedoRestoresSizeFormatAndPalette) {
  TUndoList undo;
  TLinearBitmap pic = Picture(9, 5, pf8bit);
  (*pic.Palette)[9] = {1, 2, 3};
  TUndoItem* item = undo.NewItem("Resize...");
  item->Store("Resize...", pic);
  pic = Picture(40, 7, pf24bit);
  undo.Undo(pic);
  EXPECT_EQ(pic.Width, 5);
  EXPECT_EQ(pic.PixelFormat, pf8bit);
  ASSERT_TRUE(pic.Palette);
  EXPECT_EQ((*pic.Palette)[9], (TPaletteEntry{1, 2, 3}));
  undo.Redo(pic);
  EXPECT_EQ(pic.Width, 7);
  EXPECT_EQ(pic.PixelFormat, pf24bit);
  EXPECT_EQ(pic.PixelPtr(6, 1)[2], 40);
}

TEST(UndoList, RemoveLastKeepsWhatRecordingDiscarded) {
  // Redo states dropped by the cancelled command stay dropped.
  TUndoList undo;
  TLinearBitmap pic = Picture(0);
  for (uint8_t k = 1; k <= 4; ++k) Command(undo, "Step", pic, k);
  undo.Undo(pic);  // pic P3, P4 can be redone
  undo.NewItem("Rotate...")->Store("Rotate...", pic);
  undo.RemoveLast();  // rotate cancelled
  EXPECT_EQ(undo.UndoCount, 3);
  EXPECT_EQ(undo.RedoCount, 0);
  EXPECT_EQ(undo.Items.size(), 3u);
  EXPECT_THROW(undo.Redo(pic), Exception);
  undo.Undo(pic);
  EXPECT_EQ(Level(pic), 2);
  // With a redo state pending RemoveLast does nothing.
  undo.RemoveLast();
  EXPECT_EQ(undo.UndoCount, 2);
  EXPECT_EQ(undo.RedoCount, 1);
  EXPECT_EQ(undo.Items.size(), 4u);

  // The oldest entry dropped to make room stays dropped.
  TUndoList full;
  pic = Picture(0);
  for (uint8_t k = 1; k <= 4; ++k) Command(full, "Step", pic, k);
  full.NewItem("Rotate...")->Store("Rotate...", pic);
  full.RemoveLast();
  EXPECT_EQ(full.UndoCount, 3);
  for (int k = 3; k >= 1; --k) {
    full.Undo(pic);
    EXPECT_EQ(Level(pic), k);
  }
  EXPECT_THROW(full.Undo(pic), Exception);
}

TEST(UndoList, NoCapacityRecordsNothing) {
  TUndoList undo;
  undo.MaxItems = 0;
  EXPECT_EQ(undo.NewItem("Smooth"), nullptr);
  EXPECT_EQ(undo.UndoCount, 0);
  EXPECT_TRUE(undo.Items.empty());
}

TEST(UndoList, ClearEmptiesEverything) {
  TUndoList undo;
  TLinearBitmap pic = Picture(0);
  Command(undo, "Smooth", pic, 1);
  undo.Undo(pic);
  undo.Clear();
  EXPECT_TRUE(undo.Items.empty());
  EXPECT_EQ(undo.UndoCount + undo.RedoCount, 0);
  EXPECT_EQ(undo.UndoCaption(), "Undo ");
}

}  // namespace
}  // namespace tweenix

namespace tweenix {
namespace {

TEST(UndoList, CommandsThatMovedPointsGiveThemBackWithThePixels) {
  TUndoList undo;
  TAnimDef project;
  project.AddPoint(10, 20);
  TLinearBitmap pic = Picture(1);
  // A filter (points untouched), then a resize that scales the points.
  Command(undo, "Smooth", pic, 2);
  TUndoItem* item = undo.NewItem("Resize");
  item->Store("Resize", pic, &project);
  undo.MarkLastMovesPoints();
  pic = Picture(3);
  project.ScalePoints(1, 0.5, 0.5);
  const TPointPair scaled = project.Point(1);
  // A point edit after the filter's undo must survive a redo of the filter.
  undo.Undo(pic, &project);
  EXPECT_EQ(Level(pic), 2);
  EXPECT_EQ(project.Point(1), (TPointPair{10, 20, 10, 20}));
  undo.Undo(pic, &project);
  EXPECT_EQ(Level(pic), 1);
  project.SetPoint(1, 2, 7, 7);
  undo.Redo(pic, &project);
  EXPECT_EQ(project.Point(1), (TPointPair{10, 20, 7, 7}));
  undo.Redo(pic, &project);
  EXPECT_EQ(Level(pic), 3);
  EXPECT_EQ(project.Point(1), scaled);
}

TEST(UndoList, StampsOrderCommandsAcrossHistories) {
  TUndoList a, b;
  TLinearBitmap pic = Picture(1);
  EXPECT_EQ(a.UndoStamp(), 0u);
  Command(a, "First", pic, 2);
  Command(b, "Second", pic, 3);
  EXPECT_LT(a.UndoStamp(), b.UndoStamp());
  b.Undo(pic);
  a.Undo(pic);
  EXPECT_EQ(a.UndoStamp(), 0u);
  EXPECT_LT(a.RedoStamp(), b.RedoStamp());
}

// A command that changed two pictures: one entry in each history, one stamp, and the
// points going back and forth with the first history's entry only, in either order.
TEST(UndoList, JoinedEntriesShareTheirStampAndMoveThePointsOnce) {
  TAnimDef project;
  project.AddPoint(10, 20);
  TUndoList a, b;
  TLinearBitmap pa = Picture(1), pb = Picture(5);
  Command(a, "Invert", pa, 2);  // an earlier command of A alone
  for (auto [list, pic] : {std::pair{&a, &pa}, {&b, &pb}})
    list->NewItem("Fit")->Store("Fit", *pic, &project);
  TUndoList::JoinLast(a, b);
  pa = Picture(3);
  pb = Picture(6);
  project.SetPoint(1, 1, 11, 21);
  EXPECT_EQ(a.UndoStamp(), b.UndoStamp());
  EXPECT_TRUE(a.UndoJoined() && b.UndoJoined());

  b.Undo(pb, &project);  // B first: it leaves the points to A
  EXPECT_EQ(project.Point(1).X1, 11);
  a.Undo(pa, &project);
  EXPECT_EQ(project.Point(1), (TPointPair{10, 20, 10, 20}));
  EXPECT_EQ(Level(pa), 2);
  EXPECT_EQ(Level(pb), 5);
  EXPECT_FALSE(a.UndoJoined());  // the Invert below is A's alone
  EXPECT_TRUE(a.RedoJoined() && b.RedoJoined());
  a.Redo(pa, &project);
  b.Redo(pb, &project);
  EXPECT_EQ(project.Point(1), (TPointPair{11, 21, 10, 20}));
  EXPECT_EQ(Level(pa), 3);
  EXPECT_EQ(Level(pb), 6);

  // Only the entries just recorded are joined: not over entries still to redo.
  a.Undo(pa, &project);
  const uint64_t before = b.UndoStamp();
  Command(b, "Smooth", pb, 7);
  TUndoList::JoinLast(a, b);
  EXPECT_NE(b.UndoStamp(), before);
  EXPECT_FALSE(b.UndoJoined());
}

TEST(UndoList, SwapExchangesStoredPointSets) {
  TUndoList undo;
  TAnimDef project;
  project.AddPoint(1, 2);
  project.SetPoint(1, 2, 3, 4);
  TUndoItem* item = undo.NewItem("Move point");
  item->Store("Move point", TLinearBitmap(), &project);
  item->MovesPoints = true;
  undo.SwapPointImages();
  TLinearBitmap none;
  project.SwapPointImages();
  project.SetPoint(1, 1, 9, 9);
  undo.Undo(none, &project);
  EXPECT_EQ(project.Point(1), (TPointPair{3, 4, 1, 2}));
}

}  // namespace
}  // namespace tweenix
