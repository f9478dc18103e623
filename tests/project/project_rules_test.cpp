#include "project/project_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/exceptions.h"

namespace tweenix {
namespace {

TEST(ProjectRules, CornerPointsOnceInOrder) {
  TAnimDef def;
  // In a 100 x 50 picture the last column is 99 and the last row 49. The second call below finds
  // the corners in use and adds nothing.
  AddCornerPoints(def, 100, 50);
  ASSERT_EQ(def.PointCount, 4);
  EXPECT_EQ(def.Point(1), (TPointPair{0, 0, 0, 0}));
  EXPECT_EQ(def.Point(2), (TPointPair{99, 0, 99, 0}));
  EXPECT_EQ(def.Point(3), (TPointPair{0, 49, 0, 49}));
  EXPECT_EQ(def.Point(4), (TPointPair{99, 49, 99, 49}));
  AddCornerPoints(def, 100, 50);
  EXPECT_EQ(def.PointCount, 4);
}

TEST(ProjectRules, CornerUsedInEitherImageGetsNoPair) {
  TAnimDef def;
  def.AddPoint(40, 40);
  def.SetPoint(1, 2, 99, 0);  // top-right used in image 2 only
  def.AddPoint(0, 49);        // bottom-left used in both
  // Two corners are already taken, so only top-left and bottom-right are added, as pairs 3 and 4.
  AddCornerPoints(def, 100, 50);
  ASSERT_EQ(def.PointCount, 4);
  EXPECT_EQ(def.Point(3), (TPointPair{0, 0, 0, 0}));
  EXPECT_EQ(def.Point(4), (TPointPair{99, 49, 99, 49}));
  EXPECT_TRUE(HasTopLeftPoint(def));
}

TEST(ProjectRules, CornerPointsOfPicturesOfTwoSizesJoinEachPicturesCorners) {
  TAnimDef def;
  def.AddPoint(40, 40);
  def.SetPoint(1, 2, 639, 0);  // image 2's top-right corner is taken
  AddCornerPoints(def, 400, 300, 640, 480);
  ASSERT_EQ(def.PointCount, 4);
  EXPECT_EQ(def.Point(2), (TPointPair{0, 0, 0, 0}));
  EXPECT_EQ(def.Point(3), (TPointPair{0, 299, 0, 479}));
  EXPECT_EQ(def.Point(4), (TPointPair{399, 299, 639, 479}));
  AddCornerPoints(def, 400, 300, 640, 480);
  EXPECT_EQ(def.PointCount, 4);
  // Equal sizes: the one-picture rule, a corner taken in either image.
  TAnimDef same;
  same.AddPoint(40, 40);
  same.SetPoint(1, 2, 99, 0);
  AddCornerPoints(same, 100, 50, 100, 50);
  EXPECT_EQ(same.PointCount, 4);
}

TEST(ProjectRules, CornerPointsStopSilentlyWhenFull) {
  TAnimDef def;
  // X runs from 1 to 50 and Y from 1 to 16, so none of these points is a corner. Two places
  // remain, and they go to top-left and top-right.
  for (int k = 0; k < 798; ++k) def.AddPoint(k % 50 + 1, k / 50 + 1);
  AddCornerPoints(def, 100, 50);
  EXPECT_EQ(def.PointCount, 800);
  EXPECT_EQ(def.Point(800), (TPointPair{99, 0, 99, 0}));
}

TEST(ProjectRules, NewProjectKeepsFramesAndAccelerate) {
  TAnimDef def;
  def.AddPoint(1, 1);
  def.Frames = 40;
  def.AnimType = 3;
  def.Antialias = true;
  def.Accelerate = true;
  NewProject(def);
  EXPECT_EQ(def.PointCount, 0);
  EXPECT_EQ(def.AnimType, 0);
  EXPECT_FALSE(def.Antialias);
  EXPECT_EQ(def.Frames, 40);
  EXPECT_TRUE(def.Accelerate);
  EXPECT_FALSE(HasTopLeftPoint(def));
}

TEST(ProjectRules, SwapImagesExchangesSets) {
  TAnimDef def;
  def.AddPoint(1, 2);
  def.SetPoint(1, 2, 3, 4);
  SwapImages(def);
  EXPECT_EQ(def.Point(1), (TPointPair{3, 4, 1, 2}));
}

TEST(ProjectRules, InvalidPointDependsOnAnimationType) {
  // Pair 2 lies at x = 20 in image 2: outside image 2 (20 wide) but inside image 1 (30).
  TLinearBitmap image1(30, 10, pf24bit), image2(20, 10, pf24bit);
  TAnimDef def;
  def.AddPoint(5, 5);
  def.AddPoint(6, 6);
  def.SetPoint(2, 2, 20, 6);
  // Each entry joins an image number to its picture, so the finder can look up the one the type
  // calls for.
  const TImagePicture windows[] = {{1, &image1}, {2, &image2}};
  struct Case {
    int type, index, image, width;
  } cases[] = {{0, 2, 2, 20}, {1, 2, 2, 20}, {2, 0, 0, 0},
               {3, 2, 2, 20}, {4, 0, 0, 0},  {5, 2, 2, 20}};
  // Valid X values end at width - 1, so x = 20 is outside a width of 20. Types 2 and 4 accept it
  // against width 30, and Index 0 means that no point is invalid.
  for (const Case& c : cases) {
    def.AnimType = c.type;
    TInvalidPoint bad = FindInvalidProjectPoint(def, windows);
    EXPECT_EQ(bad.Index, c.index) << "type " << c.type;
    EXPECT_EQ(bad.Image, c.image) << "type " << c.type;
    EXPECT_EQ(bad.Width, c.width) << "type " << c.type;
  }
  // Type 2 measures both sets against image 1: move the image-1 point out instead.
  def.AnimType = 2;
  // This moves the image 2 position of pair 1 to x = 31. The result names image 2 but width 30:
  // Image tells whose position is wrong, Width the size it was measured against.
  def.SetPoint(1, 2, 31, 0);
  TInvalidPoint bad = FindInvalidProjectPoint(def, windows);
  EXPECT_EQ(bad.Index, 1);
  EXPECT_EQ(bad.Image, 2);
  EXPECT_EQ(bad.Width, 30);
  // Pair 1 goes and the former pair 2 moves up to number 1. Under type 0 that pair is outside
  // image 2 again, so the second call empties the project.
  RemoveInvalidProjectPoints(def, windows);
  EXPECT_EQ(def.PointCount, 1);
  EXPECT_EQ(def.Point(1), (TPointPair{6, 6, 20, 6}));
  def.AnimType = 0;
  RemoveInvalidProjectPoints(def, windows);
  EXPECT_EQ(def.PointCount, 0);
}

TEST(ProjectRules, CheckAndTriangulateNamesTheProblem) {
  TLinearBitmap pic(100, 50, pf24bit);
  const TImagePicture windows[] = {{1, &pic}, {2, &pic}};
  TAnimDef def;
  def.AddPoint(1, 1);
  def.AddPoint(5, 1);
  const struct {
    const char* what;
    void (*change)(TAnimDef&);
    const char* message;
  } cases[] = {
      {"two points", [](TAnimDef&) {}, "At least 3 points are needed, the project has 2"},
      {"outside", [](TAnimDef& d) { d.AddPoint(3, 50); },
       "Point 3 lies outside image 1: (3, 50) is not inside 100 x 50"},
      {"coincident",
       [](TAnimDef& d) {
         d.SetPoint(3, 1, 5, 1);
         d.SetPoint(3, 2, 5, 1);
       },
       "Can't avoid crossing lines at point 2, try moving or deleting some points"},
  };
  // The changes build on each other, so the order of the cases matters. The second adds pair 3 at
  // (3, 50), and the third moves it onto pair 2, the lower number, which the message names.
  for (const auto& c : cases) {
    c.change(def);
    try {
      CheckAndTriangulate(def, windows);
      ADD_FAILURE() << c.what;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
  def.SetPoint(3, 1, 3, 40);
  def.SetPoint(3, 2, 3, 40);
  CheckAndTriangulate(def, windows);
  EXPECT_EQ(def.TriangleCount, 1);
}

TLinearBitmap Grey(int w, int h, uint8_t v) {
  TLinearBitmap b(w, h, pf8bit);
  *b.Palette = GrayPal;
  // With the grey palette the index v is also the brightness of the pixel.
  std::memset(b.Map.get(), v, static_cast<size_t>(b.Size));
  return b;
}

TEST(ProjectRules, RunPicturesShareAFormat) {
  TLinearBitmap grey1 = Grey(4, 3, 10), grey2 = Grey(4, 3, 20);
  TLinearBitmap colour(4, 3, pf24bit);
  std::memset(colour.Map.get(), 7, static_cast<size_t>(colour.Size));
  TLinearBitmap palette = Grey(4, 3, 1);
  (*palette.Palette)[1] = {0, 0, 255};  // index 1 is red: a 256-colour picture

  // Two grey pictures need no conversion, so the result points to the very bitmaps passed in.
  TRunPictures same = ChooseRunPictures(0, &grey1, &grey2);
  EXPECT_EQ(same.A, &grey1);
  EXPECT_EQ(same.B, &grey2);

  TRunPictures mixed = ChooseRunPictures(1, &grey1, &colour);
  EXPECT_EQ(mixed.A->PixelFormat, pf24bit);
  // The last pixel is checked, so the conversion must have covered the whole picture.
  EXPECT_EQ(mixed.A->PixelPtr(3, 2)[1], 10);
  EXPECT_EQ(mixed.B, &colour);
  EXPECT_EQ(grey1.PixelFormat, pf8bit);  // the window's own picture is left alone

  // Both pictures have 8 bits, but one is not grey, so both are converted. Byte 2 of a pixel is
  // red, which gives 255 for palette index 1.
  TRunPictures pal = ChooseRunPictures(0, &palette, &grey2);
  EXPECT_EQ(pal.A->PixelFormat, pf24bit);
  EXPECT_EQ(pal.A->PixelPtr(0, 0)[2], 255);
  EXPECT_EQ(pal.B->PixelFormat, pf24bit);

  // Type 2 uses image 1 on both sides, so a missing image 2 is no error. Types 3 and 5 below take
  // image 2 in the same way.
  TRunPictures warp = ChooseRunPictures(2, &palette, nullptr);
  EXPECT_EQ(warp.A, warp.B);
  EXPECT_EQ(warp.A->PixelFormat, pf24bit);
  TRunPictures warp2 = ChooseRunPictures(3, nullptr, &grey2);
  EXPECT_EQ(warp2.A, &grey2);
  EXPECT_EQ(warp2.B, &grey2);
  EXPECT_EQ(ChooseRunPictures(5, &grey1, &colour).A, &colour);

  try {
    ChooseRunPictures(0, &grey1, nullptr);
    FAIL() << "image 2 is missing";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Animation type 0 needs image 2");
  }
  EXPECT_THROW(ChooseRunPictures(2, nullptr, &grey2), Exception);
  // The values lie just below the range, just above it and far beyond it.
  for (int type : {-1, 6, 24}) {
    try {
      ChooseRunPictures(type, &grey1, &grey2);
      FAIL() << "type " << type;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Animation type " + std::to_string(type) + " is unknown: types 0 to 5 exist");
    }
  }
}

}  // namespace
}  // namespace tweenix
