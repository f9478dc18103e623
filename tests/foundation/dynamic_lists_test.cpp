/*
 * Drives TIntVector, and once a plain TDynamicList, through growth, resizing, deletion, streaming
 * and assignment. Besides the values, the tests read Count, Capacity and the typed pointer Items,
 * because these must agree with the block in Data after a call that may have moved or freed it.
 * Get and Put number the items from 1, while Delete counts from 0.
 */
#include "foundation/dynamic_lists.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/matrix_math.h"
#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

TEST(DynamicListTest, GrowDoublesFromSixteenOrStepsByDelta) {
  TIntVector v;
  std::vector<int32_t> capacities;
  // Grow adds one item, so the value goes to the new last index, v.Count. A capacity is recorded
  // when it differs from the previous one: items 1 to 16 fit in 16, the 17th brings 32 and the
  // 33rd brings 64.
  for (int i = 0; i < 40; ++i) {
    v.Grow();
    v.Put(v.Count, i);
    if (capacities.empty() || capacities.back() != v.Capacity) capacities.push_back(v.Capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 64}));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(v.Get(i + 1), i);

  TIntVector d;
  d.Delta = 5;
  d.SetCapacity(3);
  // The first three calls fill the capacity of 3; the fourth needs room and steps by Delta, 3 + 5
  // = 8, instead of doubling.
  for (int i = 0; i < 4; ++i) d.Grow();
  EXPECT_EQ(d.Capacity, 8);
}

TEST(DynamicListTest, TypedPointerFollowsEveryReallocation) {
  TIntVector v;
  for (int i = 0; i < 100; ++i) {
    v.Grow();
    ASSERT_EQ(static_cast<void*>(v.Items), v.Data);
  }
  v.SetCapacity(0);
  EXPECT_EQ(v.Items, nullptr);
  EXPECT_EQ(v.Count, 0);
}

TEST(DynamicListTest, SetCapacityKeepsItemsAndCutsCount) {
  TIntVector v(5);
  for (int i = 1; i <= 5; ++i) v.Put(i, i * 10);
  // A capacity below Count drops the items beyond it, here 40 and 50.
  v.SetCapacity(3);
  EXPECT_EQ(v.Count, 3);
  EXPECT_EQ(v.Get(3), 30);
  v.SetCount(10);
  EXPECT_EQ(v.Capacity, 10);
  EXPECT_EQ(v.Get(2), 20);
}

TEST(DynamicListTest, DeleteMovesLaterItemsDown) {
  TIntVector v(4);
  for (int i = 1; i <= 4; ++i) v.Put(i, i);
  // Index 1 is the second item, so the value 2 goes and 3 and 4 move down.
  v.Delete(1);
  ASSERT_EQ(v.Count, 3);
  EXPECT_EQ(v.Get(1), 1);
  EXPECT_EQ(v.Get(2), 3);
  EXPECT_EQ(v.Get(3), 4);
  v.Delete(2);  // the last item: only the count changes
  EXPECT_EQ(v.Count, 2);
  EXPECT_EQ(v.Capacity, 4);
  EXPECT_EQ(v.Get(2), 3);
  EXPECT_THROW(v.Delete(2), Exception);
}

TEST(DynamicListTest, StreamRoundTripAndLayout) {
  TIntVector v(3);
  v.Put(1, 1);
  v.Put(2, -2);
  v.Put(3, 0x01020304);
  TMemStream s;
  v.SaveToStream(s);
  // A four-byte count comes first, then four bytes per item, lowest byte first; -2 is stored as FE
  // FF FF FF.
  const std::vector<uint8_t> expected = {3, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1};
  EXPECT_EQ(s.ToBytes(), expected);
  s.Seek(0);
  TIntVector w(7);
  w.LoadFromStream(s);
  ASSERT_EQ(w.Count, 3);
  EXPECT_EQ(w.Get(2), -2);
  EXPECT_EQ(w.Get(3), 0x01020304);
}

TEST(DynamicListTest, DamagedCountsGiveCleanErrors) {
  struct Case {
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {{0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}},  // two billion items claimed, one present
      {{0x00, 0x00, 0x00, 0x80}},              // negative count
      {{2, 0, 0, 0, 1, 0, 0, 0, 2}},           // second item cut short
      {{1, 0}},                                // count itself cut short
  };
  for (const auto& c : cases) {
    TMemStream s;
    s.Write(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    s.Seek(0);
    TIntVector v;
    EXPECT_THROW(v.LoadFromStream(s), Exception) << c.bytes.size();
    // The claimed count must not decide the allocation: 0x7FFFFFFF items of four bytes would need
    // about 8 GB.
    EXPECT_LE(v.Capacity, 1 << 20);
  }
}

TEST(DynamicListTest, AssignCopiesItemsOfTheSameSize) {
  TIntVector a(3);
  for (int i = 1; i <= 3; ++i) a.Put(i, i * i);
  TIntVector b;
  b.Assign(a);
  ASSERT_EQ(b.Count, 3);
  EXPECT_NE(b.Items, a.Items);
  EXPECT_EQ(b.Get(3), 9);
  TDynamicList wide(8);
  EXPECT_THROW(wide.Assign(a), Exception);
}

TEST(DynamicListTest, IntVectorAssignsToAMatrixColumn) {
  TIntVector v(3);
  v.Put(1, 4);
  v.Put(2, -5);
  v.Put(3, 6);
  TMatrix m(2, 2);
  m.Assign(v);
  ASSERT_EQ(m.Rows(), 3);
  ASSERT_EQ(m.Columns(), 1);
  EXPECT_EQ(m.Get(2, 1), -5);
}

}  // namespace
}  // namespace tweenix
