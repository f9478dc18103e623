/*
 * Exercises the list of point pairs in TAnimDef, where a pair holds one position in image 1 and
 * one in image 2. Pairs are numbered from 1, and 0 is the answer for "none" or "not added". An
 * image number other than 1 or 2 changes and finds nothing. Deleting fills the gap with the last
 * pair, so pair numbers do not stay valid across deletions.
 */
#include "project/anim_def.h"

#include <gtest/gtest.h>

#include "foundation/linear_bitmap.h"

namespace tweenix {
namespace {

TAnimDef WithPairs(std::initializer_list<TPointPair> pairs) {
  TAnimDef def;
  for (const TPointPair& p : pairs) {
    // AddPoint puts the same position into both images, so the second one is set separately.
    const int i = def.AddPoint(p.X1, p.Y1);
    def.SetPoint(i, 2, p.X2, p.Y2);
  }
  return def;
}

TEST(AnimDef, DefaultsAndFullSizeArrays) {
  TAnimDef def;
  EXPECT_EQ(def.Frames, 25);
  EXPECT_EQ(def.AnimType, 0);
  EXPECT_EQ(def.PointCount, 0);
  EXPECT_EQ(def.TriangleCount, 0);
  EXPECT_FALSE(def.Antialias);
  EXPECT_FALSE(def.Accelerate);
  // The arrays have their full size from the start; PointCount tells how much is in use.
  EXPECT_EQ(def.Points.size(), 800u);
  EXPECT_EQ(def.Triangles.size(), 4000u);
  def.Frames = 3;
  def.AddPoint(1, 2);
  def.Accelerate = true;
  def.InitAnimDef();
  EXPECT_EQ(def.Frames, 25);
  EXPECT_EQ(def.PointCount, 0);
  EXPECT_FALSE(def.Accelerate);
  def.FreeAnimDef();
  EXPECT_TRUE(def.Points.empty());
  EXPECT_EQ(def.AddPoint(1, 1), 0);  // nothing to hold it until initialised again
}

TEST(AnimDef, AddPointStopsAt800) {
  TAnimDef def;
  for (int k = 1; k <= 800; ++k) ASSERT_EQ(def.AddPoint(k, 2 * k), k);
  EXPECT_EQ(def.Point(800), (TPointPair{800, 1600, 800, 1600}));
  // When the list is full the call returns 0 and leaves the count alone.
  EXPECT_EQ(def.AddPoint(5, 5), 0);
  EXPECT_EQ(def.PointCount, 800);
}

TEST(AnimDef, SetPointChangesOneSet) {
  TAnimDef def = WithPairs({{1, 2, 3, 4}});
  def.SetPoint(1, 2, 30, 40);
  EXPECT_EQ(def.Point(1), (TPointPair{1, 2, 30, 40}));
  def.SetPoint(1, 1, 10, 20);
  EXPECT_EQ(def.Point(1), (TPointPair{10, 20, 30, 40}));
  def.SetPoint(1, 3, 99, 99);  // not an image: nothing
  EXPECT_EQ(def.Point(1), (TPointPair{10, 20, 30, 40}));
}

TEST(AnimDef, MoveAllAndOffsetAndScale) {
  TAnimDef def = WithPairs({{1, 2, 3, 4}, {10, 20, 30, 40}});
  // The named pair goes to the given position and the others move by the same difference, in that
  // image only: pair 1 goes from (1, 2) to (6, 0).
  def.MoveAllPoints(2, 1, 15, 18);  // pair 2 image 1 moves by (5, -2)
  EXPECT_EQ(def.Point(1), (TPointPair{6, 0, 3, 4}));
  EXPECT_EQ(def.Point(2), (TPointPair{15, 18, 30, 40}));
  def.OffsetPoints(2, -3, 1);
  EXPECT_EQ(def.Point(1), (TPointPair{6, 0, 0, 5}));
  EXPECT_EQ(def.Point(2), (TPointPair{15, 18, 27, 41}));
  def.OffsetPoints(0, 100, 100);
  EXPECT_EQ(def.Point(1), (TPointPair{6, 0, 0, 5}));

  TAnimDef s = WithPairs({{7, -7, 7, -7}, {9, 3, 1, 1}});
  s.ScalePoints(1, 0.5, 0.5);
  EXPECT_EQ(s.Point(1), (TPointPair{3, -3, 7, -7}));  // toward zero on both sides
  EXPECT_EQ(s.Point(2), (TPointPair{4, 1, 1, 1}));
  // Scaling works on the current values and has a factor for each axis: 7 * 2 = 14 and -7 * 3 =
  // -21.
  s.ScalePoints(2, 2.0, 3.0);
  EXPECT_EQ(s.Point(1), (TPointPair{3, -3, 14, -21}));
}

TEST(AnimDef, SwapTwiceRestores) {
  TAnimDef def = WithPairs({{1, 2, 3, 4}, {5, 6, 7, 8}});
  def.SwapPointImages();
  EXPECT_EQ(def.Point(1), (TPointPair{3, 4, 1, 2}));
  EXPECT_EQ(def.Point(2), (TPointPair{7, 8, 5, 6}));
  def.SwapPointImages();
  EXPECT_EQ(def.Point(2), (TPointPair{5, 6, 7, 8}));
}

TEST(AnimDef, DeletePointMovesLastIntoPlace) {
  TAnimDef def = WithPairs({{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}});
  // Pair 5 moves into place 2. Deleting the last pair, as done next with 4, only lowers the count.
  def.DeletePoint(2);
  EXPECT_EQ(def.PointCount, 4);
  EXPECT_EQ(def.Point(2), (TPointPair{5, 5, 5, 5}));
  EXPECT_EQ(def.Point(4), (TPointPair{4, 4, 4, 4}));
  def.DeletePoint(4);
  EXPECT_EQ(def.PointCount, 3);
  EXPECT_EQ(def.Point(3), (TPointPair{3, 3, 3, 3}));
  // With three pairs left, these numbers lie just outside the valid range 1 to 3 or below it, and
  // are ignored.
  for (int bad : {0, -1, 4}) def.DeletePoint(bad);
  EXPECT_EQ(def.PointCount, 3);
}

TEST(AnimDef, FindPointUsesASquareAndTheLowestIndex) {
  TAnimDef def = WithPairs({{0, 0, 500, 500}, {105, 95, 0, 0}, {100, 100, 0, 1}, {106, 100, 9, 9}});
  struct Case {
    int image, x, y, tol, found;
  } cases[] = {
      {1, 100, 100, 5, 2},   // pair 2 at (+5, -5) is within the square; before pair 3
      {1, 100, 100, 0, 3},   // exact
      {1, 112, 100, 5, 0},   // pair 4 at -6
      {1, 111, 100, 5, 4},
      {2, 0, 0, 1, 2},       // image 2 coordinates
      {2, 500, 500, 0, 1},
      {3, 0, 0, 100, 0},     // no such image
  };
  for (const Case& c : cases)
    EXPECT_EQ(def.FindPoint(c.image, c.x, c.y, c.tol), c.found) << c.x << "," << c.y;
}

TEST(AnimDef, InvalidPointsAgainstPictureSize) {
  // A position is valid from 0 up to, but not including, the width or height.
  TAnimDef def = WithPairs({{0, 0, 0, 0}, {9, 4, 10, 4}, {5, 5, 3, 3}, {-1, 0, 1, 1}, {2, 2, 2, 5}});
  TLinearBitmap pic(10, 5, pf24bit);
  EXPECT_EQ(def.FindInvalidPoint(1, pic), 3);   // y = 5 is not below 5
  EXPECT_EQ(def.FindInvalidPoint(2, pic), 2);   // x = 10 is the width
  EXPECT_EQ(def.FindInvalidPoint(2, 11, 6), 0);
  EXPECT_EQ(def.FindInvalidPoint(7, 1, 1), 0);
  // Going down from the end matters because deletion moves the last pair. Removing 4 brings (2, 2)
  // from place 5 to 4, and removing 3 brings it to 3; it was already checked, so nothing is
  // skipped.
  def.RemoveInvalidPoints(1, pic);  // removes 4 and 3; each pair looked at once
  ASSERT_EQ(def.PointCount, 3);
  EXPECT_EQ(def.Point(1), (TPointPair{0, 0, 0, 0}));
  EXPECT_EQ(def.Point(2), (TPointPair{9, 4, 10, 4}));
  EXPECT_EQ(def.Point(3), (TPointPair{2, 2, 2, 5}));
  // Image 2 has y = 5 in pair 3 and x = 10 in pair 2, so both go.
  def.RemoveInvalidPoints(2, pic);
  ASSERT_EQ(def.PointCount, 1);
}

TEST(AnimDef, RemoveInvalidPointsHandlesRunsAtTheEnd) {
  // Every pair outside: walking down from the last one empties the list.
  TAnimDef def = WithPairs({{20, 0, 0, 0}, {21, 0, 0, 0}, {22, 0, 0, 0}});
  // Each deleted pair is the last one at that moment, so no pair has to move.
  def.RemoveInvalidPoints(1, 10, 10);
  EXPECT_EQ(def.PointCount, 0);
}

}  // namespace
}  // namespace tweenix
