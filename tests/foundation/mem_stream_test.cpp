/*
 * Exercises TMemStream through its public calls: how writes spread over a chain of blocks, where
 * position and size end up, and which moves and reads raise an error. Test contents come from
 * PatternBytes, which gives the same bytes for the same length and seed, and are read back with
 * ToBytes or with Seek followed by Read. The capacity checks pin the growth rule: a new block
 * holds 4096 bytes, or the rest of the write when that is larger. The last test drives a long
 * random mix of operations against a vector that models the expected result.
 */
#include "foundation/mem_stream.h"

#include <gtest/gtest.h>

#include <random>

#include "stream_test_support.h"

namespace tweenix {
namespace {

using testing::MessageOf;
using testing::PatternBytes;

TEST(MemStream, EmptyStream) {
  TMemStream s;
  EXPECT_TRUE(s.CanRead);
  EXPECT_TRUE(s.CanWrite);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_TRUE(s.Eof());
  EXPECT_TRUE(s.BlockCapacities().empty());
  // A count of zero or below is no error: it returns 0 and leaves the size alone.
  EXPECT_EQ(s.Write("x", 0), 0);
  EXPECT_EQ(s.Write("x", -3), 0);
  EXPECT_EQ(s.Size(), 0);
}

TEST(MemStream, FirstBlockSize) {
  struct Case {
    int32_t first;
    std::vector<int32_t> blocks;
  };
  // A first write of 10 bytes still gets a 4096 block, while 10000 gets one block of exactly that
  // size, not three of 4096.
  for (const Case& c : {Case{10, {4096}}, Case{4096, {4096}}, Case{10000, {10000}}}) {
    TMemStream s;
    const auto data = PatternBytes(static_cast<size_t>(c.first), 1);
    EXPECT_EQ(s.Write(data.data(), c.first), c.first);
    EXPECT_EQ(s.BlockCapacities(), c.blocks) << c.first;
    EXPECT_EQ(s.Size(), c.first);
    EXPECT_EQ(s.Position(), c.first);
    EXPECT_EQ(s.ToBytes(), data);
  }
}

TEST(MemStream, GrowsByChainingBlocks) {
  TMemStream s;
  const auto a = PatternBytes(4000, 2);
  const auto b = PatternBytes(200, 3);
  const auto c = PatternBytes(9000, 4);
  s.Write(a.data(), 4000);
  s.Write(b.data(), 200);   // 96 fit in the first block, 104 start a 4096 block
  s.Write(c.data(), 9000);  // 3992 fill that, 5008 get a block of their own size
  EXPECT_EQ(s.BlockCapacities(), (std::vector<int32_t>{4096, 4096, 5008}));
  std::vector<uint8_t> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  EXPECT_EQ(s.ToBytes(), all);
  s.Seek(0);
  std::vector<uint8_t> back(all.size());
  // 4000 + 200 + 9000 = 13200 bytes, fetched by one call that crosses the block boundaries at 4096
  // and 8192.
  EXPECT_EQ(s.Read(back.data(), static_cast<int32_t>(back.size())), 13200);
  EXPECT_EQ(back, all);
  EXPECT_TRUE(s.Eof());
}

TEST(MemStream, ShortReadDependsOnExactTransfer) {
  TMemStream s;
  s.Write("abcde", 5);
  s.Seek(0);
  char buf[10];
  // Exact transfer is on from the start, so asking for 10 of 5 bytes raises. The Seek afterwards
  // keeps the test independent of where the failed read leaves the position.
  EXPECT_EQ(MessageOf([&] { s.Read(buf, 10); }), "Error reading from stream - TMemStream");
  s.Seek(0);
  s.SetExactTransfer(false);
  EXPECT_EQ(s.Read(buf, 10), 5);
  EXPECT_EQ(std::string(buf, 5), "abcde");
  EXPECT_EQ(s.Read(buf, 10), 0);
}

TEST(MemStream, SeekBounds) {
  TMemStream s;
  const auto data = PatternBytes(5000, 5);
  s.Write(data.data(), 5000);
  EXPECT_EQ(MessageOf([&] { s.Seek(-1); }), "Error moving stream pointer");
  EXPECT_EQ(MessageOf([&] { s.Seek(5001); }), "Error moving stream pointer");
  // A position equal to the size is legal, as that is where appending goes on; 5001 above is the
  // first one refused.
  s.Seek(5000);
  EXPECT_EQ(s.Position(), 5000);
  EXPECT_EQ(s.Available(), 0);
  s.Seek(4096);  // exactly at a block boundary
  uint8_t b;
  EXPECT_EQ(s.Read(&b, 1), 1);
  EXPECT_EQ(b, data[4096]);
  s.Seek(4095);
  EXPECT_EQ(s.Read(&b, 1), 1);
  EXPECT_EQ(b, data[4095]);
}

TEST(MemStream, OverwriteInPlaceAndExtend) {
  TMemStream s;
  s.Write("0123456789", 10);
  s.Seek(2);
  s.Write("ab", 2);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Position(), 4);
  // Two of the three bytes replace "89" and the third extends the size from 10 to 11, still inside
  // the first 4096 block.
  s.Seek(8);
  s.Write("XYZ", 3);
  EXPECT_EQ(s.Size(), 11);
  const auto bytes = s.ToBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "01ab4567XYZ");
  EXPECT_EQ(s.BlockCapacities().size(), 1u);
}

TEST(MemStream, TruncateFreesLaterBlocks) {
  TMemStream s;
  const auto data = PatternBytes(10000, 6);
  // Writing in steps of 1000 is what produces three 4096 blocks; a single write of 10000 would get
  // one block and leave no later ones to free.
  for (int i = 0; i < 10; ++i) s.Write(data.data() + i * 1000, 1000);
  ASSERT_EQ(s.BlockCapacities().size(), 3u);
  s.Seek(100);
  s.Truncate();
  EXPECT_EQ(s.Size(), 100);
  EXPECT_EQ(s.Position(), 100);
  EXPECT_EQ(s.BlockCapacities(), std::vector<int32_t>{4096});
  s.SetExactTransfer(false);
  uint8_t b;
  EXPECT_EQ(s.Read(&b, 1), 0);
  // Writing on after the cut reuses the kept block and grows again.
  s.Write(data.data(), 5000);
  EXPECT_EQ(s.Size(), 5100);
  s.Seek(0);
  std::vector<uint8_t> back(5100);
  EXPECT_EQ(s.Read(back.data(), 5100), 5100);
  // The second write starts again at data[0], so old bytes surviving behind the cut at 100 would
  // show up as a mismatch.
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 100, data.begin()));
  EXPECT_TRUE(std::equal(back.begin() + 100, back.end(), data.begin()));
}

TEST(MemStream, ClearReturnsToEmpty) {
  TMemStream s;
  s.Write("abc", 3);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_TRUE(s.BlockCapacities().empty());
  s.Write("de", 2);
  EXPECT_EQ(s.BlockCapacities(), std::vector<int32_t>{4096});
  EXPECT_EQ(s.ToBytes(), (std::vector<uint8_t>{'d', 'e'}));
}

// Random writes, seeks, reads and truncations against a plain vector as the model.
TEST(MemStream, BehavesLikeAVector) {
  std::mt19937 rng(1234);
  TMemStream s;
  s.SetExactTransfer(false);
  std::vector<uint8_t> model;
  size_t pos = 0;
  for (int step = 0; step < 3000; ++step) {
    // Out of ten values, 0 to 3 write, 4 to 6 read, 7 and 8 seek, and 9 truncates one time in
    // four, so the contents have time to grow between cuts.
    const int op = static_cast<int>(rng() % 10);
    if (op < 4) {
      const size_t n = rng() % (rng() % 8 == 0 ? 9000 : 300);
      const auto data = PatternBytes(n, static_cast<uint32_t>(step));
      ASSERT_EQ(s.Write(data.data(), static_cast<int32_t>(n)), static_cast<int32_t>(n));
      if (pos + n > model.size()) model.resize(pos + n);
      std::copy(data.begin(), data.end(), model.begin() + static_cast<long>(pos));
      pos += n;
    } else if (op < 7) {
      const size_t n = rng() % 5000;
      std::vector<uint8_t> got(n);
      // The subtraction can't wrap: seeks stay within the model, and a truncation cuts it exactly
      // at pos.
      const size_t expect = std::min(n, model.size() - pos);
      ASSERT_EQ(s.Read(got.data(), static_cast<int32_t>(n)), static_cast<int32_t>(expect));
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(expect),
                             model.begin() + static_cast<long>(pos)));
      pos += expect;
    } else if (op < 9) {
      // The + 1 lets a seek land on the end itself, where the next write appends.
      pos = model.empty() ? 0 : rng() % (model.size() + 1);
      s.Seek(static_cast<int32_t>(pos));
    } else if (rng() % 4 == 0) {
      s.Truncate();
      model.resize(pos);
    }
    ASSERT_EQ(s.Position(), static_cast<int32_t>(pos));
    ASSERT_EQ(s.Size(), static_cast<int32_t>(model.size()));
  }
  EXPECT_EQ(s.ToBytes(), model);
}

}  // namespace
}  // namespace tweenix
