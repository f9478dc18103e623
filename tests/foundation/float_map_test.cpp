/*
 * Checks TFloatMap, a grid of doubles stored row by row in one block, and its exchange with
 * eight-bit pictures. The tests cover the size fields derived from width and height, rounding on
 * the way to bytes, copying against handing over the block, and the extremes of the values.
 * Operations that the map does not support must raise an exception with an exact message.
 */
#include "foundation/float_map.h"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/linear_bitmap.h"
#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

TEST(FloatMapTest, SetSizeSetsTheFieldsAndElementAddressing) {
  TFloatMap m;
  m.SetSize(3, 2);
  EXPECT_EQ(m.Width, 3);
  EXPECT_EQ(m.Height, 2);
  EXPECT_EQ(m.Count, 6);
  // A row takes 3 * 8 = 24 bytes and two rows 48. Element takes x first, so (2, 1) is index 1 * 3
  // + 2 = 5.
  EXPECT_EQ(m.BytesPerLine, 24);
  EXPECT_EQ(m.DataSize, 48);
  EXPECT_EQ(m.ScanLine(1), m.Data + 3);
  EXPECT_EQ(m.Element(2, 1), m.Data + 5);
  m.Fill(1.5);
  double* before = m.Data;
  m.SetSize(3, 2);  // same size keeps the block and its contents
  EXPECT_EQ(m.Data, before);
  EXPECT_EQ(m.Data[5], 1.5);
  m.Zero();
  EXPECT_EQ(m.Data[4], 0);
  m.Clear();
  EXPECT_EQ(m.Count, 0);
  EXPECT_EQ(m.Data, nullptr);
}

TEST(FloatMapTest, ImpossibleSizesRaiseInsteadOfAllocating) {
  TFloatMap m;
  EXPECT_THROW(m.SetSize(-1, 5), EOutOfMemory);
  // 100000 * 100000 doubles need 80000000000 bytes, far beyond a 32-bit size; after the refusal
  // the map is still empty.
  EXPECT_THROW(m.SetSize(100000, 100000), EOutOfMemory);
  EXPECT_EQ(m.Count, 0);
}

TEST(FloatMapTest, AssignToRoundsHalfToEvenAndClamps) {
  TFloatMap m;
  m.SetSize(5, 1);
  const double values[] = {-3.7, 0.5, 1.5, 254.5, 300};
  for (int i = 0; i < 5; ++i) m.Data[i] = values[i];
  TLinearBitmap bmp;
  // Ties go to the even neighbour: 0.5 gives 0, 1.5 gives 2 and 254.5 gives 254. -3.7 and 300 are
  // held at the ends of the byte range.
  m.AssignTo(bmp);
  ASSERT_EQ(bmp.PixelFormat, pf8bit);
  ASSERT_EQ(bmp.Width, 5);
  const uint8_t expected[] = {0, 0, 2, 254, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bmp.Map[i], expected[i]) << i;
}

TEST(FloatMapTest, AssignFromAnEightBitPictureAndBack) {
  TLinearBitmap bmp(4, 3, pf8bit);
  for (int k = 0; k < 12; ++k) bmp.Map[k] = static_cast<uint8_t>(k * 20);
  TFloatMap m(bmp);
  ASSERT_EQ(m.Width, 4);
  ASSERT_EQ(m.Height, 3);
  // Column 1 of row 2 is index 2 * 4 + 1 = 9, and 9 * 20 = 180.
  EXPECT_EQ(*m.Element(1, 2), 180);
  TLinearBitmap back;
  back.Assign(m);  // through the base: the float map copies itself into the picture
  ASSERT_EQ(back.Width, 4);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(back.Map[k], bmp.Map[k]);
}

TEST(FloatMapTest, CopyAndTakeOver) {
  TFloatMap a;
  a.SetSize(2, 2);
  a.Fill(7);
  TFloatMap b(a);
  EXPECT_NE(b.Data, a.Data);
  EXPECT_EQ(b.Data[3], 7);
  double* block = a.Data;
  TFloatMap c;
  // Gives c a block of its own first, so TakeOver has something to replace.
  c.SetSize(9, 9);
  c.TakeOver(a);
  EXPECT_EQ(c.Data, block);
  EXPECT_EQ(c.Width, 2);
  EXPECT_EQ(c.DataSize, 32);
  EXPECT_EQ(a.Data, nullptr);
  EXPECT_EQ(a.Count, 0);
  EXPECT_EQ(a.Width, 0);
}

TEST(FloatMapTest, MinMax) {
  TFloatMap m;
  double lo, hi;
  // An empty map gives the start values of a search, so lo is greater than hi and a caller can
  // recognise the case.
  m.MinMax(lo, hi);
  EXPECT_EQ(lo, std::numeric_limits<double>::max());
  EXPECT_EQ(hi, -std::numeric_limits<double>::max());
  // A single value must become both minimum and maximum.
  m.SetSize(1, 1);
  m.Data[0] = -2.5;
  m.MinMax(lo, hi);
  EXPECT_EQ(lo, -2.5);
  EXPECT_EQ(hi, -2.5);
  m.SetSize(3, 1);
  m.Data[0] = 4;
  m.Data[1] = -9;
  m.Data[2] = 12;
  m.MinMax(lo, hi);
  EXPECT_EQ(lo, -9);
  EXPECT_EQ(hi, 12);
}

TEST(FloatMapTest, DoesNotStoreItselfOrCopyStrangers) {
  TFloatMap m;
  TMemStream s;
  try {
    m.SaveToStream(s);
    ADD_FAILURE() << "saved";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TFloatMap.SaveToStream not implemented");
  }
  class TOther : public TAssignObject {
   public:
    // The name returned here must turn up in the refusal message below.
    std::string ClassName() const override { return "TOther"; }
  } other;
  try {
    m.Assign(other);
    ADD_FAILURE() << "assigned";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot assign TOther to TFloatMap");
  }
}

}  // namespace
}  // namespace tweenix
