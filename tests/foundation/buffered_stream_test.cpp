#include "foundation/buffered_stream.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/file_stream.h"
#include "foundation/mem_stream.h"
#include "stream_test_support.h"

namespace tweenix {
namespace {

using testing::CollectingSink;
using testing::MessageOf;
using testing::PatternBytes;
using testing::ScriptedSource;
using testing::TempDir;

TEST(BufferedStream, InvalidBufferSizes) {
  for (int32_t size : {1, -2, -100}) {
    ScriptedSource src(PatternBytes(10, 1));
    EXPECT_EQ(MessageOf([&] { TBufferedStream b(size, 0, &src); }), "Invalid buffer size") << size;
    // A refused construction leaves the source as it was.
    EXPECT_TRUE(src.ExactTransfer);
    CollectingSink sink;
    EXPECT_EQ(MessageOf([&] { TBufferedStream b(0, size, &sink); }), "Invalid buffer size") << size;
  }
  // A direction the source cannot do is not buffered, so its size is not checked.
  CollectingSink sink;
  TBufferedStream b(1, 0, &sink);
  EXPECT_EQ(b.ReadBufferSize(), 0);
}

TEST(BufferedStream, SizesAndFlags) {
  ScriptedSource src(PatternBytes(10, 1));
  TBufferedStream b(-1, -1, &src);
  EXPECT_EQ(b.ReadBufferSize(), DefaultBufferSize);
  EXPECT_EQ(b.WriteBufferSize(), 0);  // the source cannot write
  EXPECT_TRUE(b.CanRead);
  EXPECT_FALSE(b.CanWrite);
  EXPECT_TRUE(b.ExactTransfer);
  EXPECT_TRUE(b.RestoreExact);
}

TEST(BufferedStream, ZeroSizeReadsStraightThrough) {
  ScriptedSource src(PatternBytes(10, 1));
  TBufferedStream b(0, 0, &src);
  EXPECT_FALSE(b.RestoreExact);
  EXPECT_TRUE(src.ExactTransfer);
  uint8_t buf[3];
  EXPECT_EQ(b.Read(buf, 3), 3);
  EXPECT_EQ(src.requests, std::vector<int32_t>{3});
}

TEST(BufferedStream, ReadsAheadByWholeBuffers) {
  const auto data = PatternBytes(20, 2);
  ScriptedSource src(data);
  TBufferedStream b(8, 0, &src);
  uint8_t buf[20];
  // Empty buffer, 3 wanted: one refill of 8.
  EXPECT_EQ(b.Read(buf, 3), 3);
  EXPECT_EQ(src.requests, std::vector<int32_t>{8});
  EXPECT_EQ(b.Available(), 17);
  // 4 more fit in the 5 buffered.
  EXPECT_EQ(b.Read(buf + 3, 4), 4);
  EXPECT_EQ(src.requests.size(), 1u);
  // 1 buffered + 9 wanted, 9 >= buffer size: read straight into the destination.
  EXPECT_EQ(b.Read(buf + 7, 10), 10);
  EXPECT_EQ(src.requests, (std::vector<int32_t>{8, 9}));
  EXPECT_TRUE(std::equal(buf, buf + 17, data.begin()));
  EXPECT_EQ(b.Available(), 3);
}

struct ShortReadCase {
  int32_t bufferSize;
  int32_t first;   // read first, succeeds
  int32_t second;  // runs across the end
};

TEST(BufferedStream, ReadAcrossTheEnd) {
  // 10 bytes; the second read runs past the end through a refill (R < size) or a direct
  // read (R >= size).
  for (const ShortReadCase& c : {ShortReadCase{8, 3, 9}, ShortReadCase{4, 3, 9},
                                 ShortReadCase{64, 9, 5}, ShortReadCase{2, 1, 20}}) {
    const auto data = PatternBytes(10, 3);
    {
      ScriptedSource src(data);
      TBufferedStream b(c.bufferSize, 0, &src);
      std::vector<uint8_t> buf(64);
      ASSERT_EQ(b.Read(buf.data(), c.first), c.first);
      EXPECT_EQ(MessageOf([&] { b.Read(buf.data(), c.second); }), "Read less than expected")
          << c.bufferSize;
      // The failed read has emptied the buffer.
      EXPECT_EQ(b.Available(), 0);
    }
    {
      ScriptedSource src(data);
      TBufferedStream b(c.bufferSize, 0, &src);
      b.SetExactTransfer(false);
      std::vector<uint8_t> buf(64);
      ASSERT_EQ(b.Read(buf.data(), c.first), c.first);
      EXPECT_EQ(b.Read(buf.data() + c.first, c.second), 10 - c.first) << c.bufferSize;
      EXPECT_TRUE(std::equal(data.begin(), data.end(), buf.begin()));
      EXPECT_EQ(b.Read(buf.data(), 1), 0);
    }
  }
}

TEST(BufferedStream, GivesTheFlagBackOnDestruction) {
  ScriptedSource src(PatternBytes(10, 4));
  {
    TBufferedStream b(-1, 0, &src);
    EXPECT_FALSE(src.ExactTransfer);
  }
  EXPECT_TRUE(src.ExactTransfer);
  // A source whose flag was already clear is not switched on.
  src.ExactTransfer = false;
  {
    TBufferedStream b(-1, 0, &src);
    EXPECT_FALSE(b.RestoreExact);
  }
  EXPECT_FALSE(src.ExactTransfer);
}

TEST(BufferedStream, SwitchingTheFlagKeepsReadAheadWorking) {
  // After a CopyFrom-style clear-and-set the buffer must still be able to read ahead over
  // the end of its source without an error.
  const auto data = PatternBytes(10, 5);
  ScriptedSource src(data);
  TBufferedStream b(8, 0, &src);
  b.SetExactTransfer(false);
  b.SetExactTransfer(true);
  EXPECT_FALSE(src.ExactTransfer);
  uint8_t buf[10];
  EXPECT_EQ(b.Read(buf, 6), 6);
  EXPECT_EQ(b.Read(buf + 6, 4), 4);  // refill asks for 8 and gets 2
  EXPECT_TRUE(std::equal(buf, buf + 10, data.begin()));
}

TEST(BufferedStream, WriteCollectsAndBypasses) {
  CollectingSink sink;
  const auto data = PatternBytes(40, 6);
  {
    TBufferedStream b(0, 8, &sink);
    EXPECT_EQ(b.Write(data.data(), 5), 5);
    EXPECT_TRUE(sink.writes.empty());
    // 3 fill the buffer, it goes out whole, 4 stay behind.
    EXPECT_EQ(b.Write(data.data() + 5, 7), 7);
    EXPECT_EQ(sink.writes, std::vector<int32_t>{8});
    // 4 fill it, out it goes; the remaining 12 >= 8 go straight to the sink.
    EXPECT_EQ(b.Write(data.data() + 12, 16), 16);
    EXPECT_EQ(sink.writes, (std::vector<int32_t>{8, 8, 12}));
    EXPECT_EQ(b.Write(data.data() + 28, 12), 12);
    EXPECT_EQ(sink.writes, (std::vector<int32_t>{8, 8, 12, 8}));
  }  // destruction writes out the last 4
  EXPECT_EQ(sink.writes, (std::vector<int32_t>{8, 8, 12, 8, 4}));
  EXPECT_EQ(sink.bytes, data);
}

TEST(BufferedStream, FlushWritesOutButDoesNotFlushTheSource) {
  struct CountingSink : CollectingSink {
    int flushes = 0;
    void Flush() override { ++flushes; }
  } sink;
  TBufferedStream b(0, 16, &sink);
  b.Write("hello", 5);
  b.Flush();
  EXPECT_EQ(sink.bytes.size(), 5u);
  EXPECT_EQ(sink.flushes, 0);
  b.Flush();
  EXPECT_EQ(sink.writes.size(), 1u);
}

TEST(BufferedStream, RefusedWriteOutIsReportedNotLost) {
  CollectingSink sink;
  sink.capacity = 6;
  const auto data = PatternBytes(10, 7);
  auto b = std::make_unique<TBufferedStream>(0, 16, &sink);
  b->Write(data.data(), 10);
  EXPECT_EQ(MessageOf([&] { b->Flush(); }), "Read less than expected");
  // Nothing was written twice: the sink has the first 6 bytes exactly once.
  sink.capacity = 100;
  b->Flush();
  EXPECT_EQ(sink.bytes, data);
}

TEST(BufferedStream, FreeStreamChainReportsFailedWriteOut) {
  CollectingSink sink;
  sink.capacity = 3;
  auto b = std::make_unique<TBufferedStream>(0, 16, &sink);
  b->Write("abcdef", 6);
  EXPECT_EQ(MessageOf([&] { FreeStreamChain(std::move(b)); }), "Read less than expected");
  EXPECT_EQ(sink.bytes.size(), 3u);
}

TEST(BufferedStream, OpenBufferedFileWritesAndReads) {
  TempDir dir;
  const std::string name = dir.File("data.bin");
  const auto data = PatternBytes(200000, 8);
  {
    auto w = OpenBufferedFile(name, true);
    EXPECT_EQ(w->ReadBufferSize(), 0);
    EXPECT_EQ(w->WriteBufferSize(), DefaultBufferSize);
    for (size_t i = 0; i < data.size(); i += 1000) w->Write(data.data() + i, 1000);
    FreeStreamChain(std::move(w));
  }
  std::ifstream in(name, std::ios::binary);
  std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(onDisk, data);

  auto r = OpenBufferedFile(name, false);
  EXPECT_FALSE(r->CanWrite);
  EXPECT_EQ(r->ReadBufferSize(), DefaultBufferSize);
  EXPECT_EQ(r->Available(), 200000);
  std::vector<uint8_t> back(data.size());
  for (size_t i = 0; i < back.size(); i += 777)
    r->Read(back.data() + i, static_cast<int32_t>(std::min<size_t>(777, back.size() - i)));
  EXPECT_EQ(back, data);
  EXPECT_TRUE(r->Eof());
  uint8_t extra;
  EXPECT_EQ(MessageOf([&] { r->Read(&extra, 1); }), "Read less than expected");
}

TEST(BufferedStream, OverAMemoryStream) {
  TMemStream mem;
  const auto data = PatternBytes(3000, 9);
  mem.Write(data.data(), 3000);
  mem.Seek(0);
  {
    TBufferedStream b(1024, 0, &mem);
    std::vector<uint8_t> back(3000);
    EXPECT_EQ(b.Read(back.data(), 1000), 1000);
    EXPECT_EQ(b.Read(back.data() + 1000, 2000), 2000);
    EXPECT_EQ(back, data);
  }
  EXPECT_TRUE(mem.ExactTransfer);
}

}  // namespace
}  // namespace tweenix
