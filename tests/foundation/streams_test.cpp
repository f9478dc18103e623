/*
 * Covers the common stream layer: copying between streams, taking filter chains apart, the small
 * memory routines, and objects that save themselves to files. ScriptedSource and CollectingSink
 * note the counts passed to them, so the copy tests see the chunk sizes as well as the bytes.
 * Tracked and TrackedFilter write to a shared log when flushed or destroyed, which turns the order
 * of teardown into a list that can be compared. TNote goes through a real file in a temporary
 * folder to show that data arrives even when saving raises.
 */
#include "foundation/streams.h"

#include <gtest/gtest.h>

#include "foundation/buffered_stream.h"
#include "foundation/mem_stream.h"
#include "stream_test_support.h"

namespace tweenix {
namespace {

using testing::CollectingSink;
using testing::MessageOf;
using testing::PatternBytes;
using testing::ScriptedSource;
using testing::TempDir;

TEST(Streams, CopyFromCopiesToTheEndAndKeepsTheFlag) {
  const auto data = PatternBytes(10000, 1);
  ScriptedSource src(data);
  CollectingSink sink;
  sink.CopyFrom(src);
  EXPECT_EQ(sink.bytes, data);
  EXPECT_TRUE(src.ExactTransfer);
  // 4096 + 4096 + 1808 = 10000. The third request still asks for a full chunk and comes back
  // short, which works only with ExactTransfer off during the copy; otherwise this source would
  // throw.
  EXPECT_EQ(src.requests, (std::vector<int32_t>{4096, 4096, 4096}));
  EXPECT_EQ(sink.writes, (std::vector<int32_t>{4096, 4096, 1808}));
}

TEST(Streams, CopyFromStopsOnASourceThatDeliversNothing) {
  // Claims bytes but never delivers any: must not loop forever.
  struct Liar : ScriptedSource {
    Liar() : ScriptedSource({}) {}
    int32_t Available() override { return 5; }
  } src;
  CollectingSink sink;
  // Available stays at 5 here, so the copy has to stop on a Read that returns 0.
  sink.CopyFrom(src);
  EXPECT_TRUE(sink.bytes.empty());
}

TEST(Streams, CopyFromRestoresTheFlagWhenWritingFails) {
  struct Refusing : CollectingSink {
    int32_t Write(const void*, int32_t) override { throw EInOutError("disk full"); }
  } sink;
  ScriptedSource src(PatternBytes(10, 2));
  EXPECT_EQ(MessageOf([&] { sink.CopyFrom(src); }), "disk full");
  // The exception leaves CopyFrom in the middle of the copy, so the flag has to be restored on
  // that way out too.
  EXPECT_TRUE(src.ExactTransfer);
}

TEST(Streams, CopyStream) {
  struct Case {
    int32_t size, count, copied;
  };
  // The count is an upper limit: 5000 stops halfway through 10000 bytes, while asking 5000 of a
  // 100-byte source ends quietly at 100.
  for (const Case& c : {Case{10000, 5000, 5000}, Case{100, 5000, 100}, Case{100, 0, 0},
                        Case{8192, 8192, 8192}}) {
    const auto data = PatternBytes(static_cast<size_t>(c.size), 3);
    ScriptedSource src(data);
    CollectingSink sink;
    CopyStream(src, &sink, c.count);
    EXPECT_EQ(sink.bytes.size(), static_cast<size_t>(c.copied));
    EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), data.begin()));
    for (int32_t r : src.requests) EXPECT_LE(r, 4096);
    EXPECT_TRUE(src.ExactTransfer);
    // Without a destination it is a skip.
    ScriptedSource skipped(data);
    CopyStream(skipped, nullptr, c.count);
    // Nothing is written, so the source's position is the evidence that the same number of bytes
    // was consumed.
    EXPECT_EQ(skipped.pos, static_cast<size_t>(c.copied));
  }
}

// Records the order in which streams are destroyed.
struct Tracked : TBaseStream {
  // The log is held by reference and must outlive the stream, whose destructor still appends to
  // it.
  Tracked(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
  ~Tracked() override { log.push_back(name); }
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override { return count; }
  int32_t Available() override { return 0; }
  std::vector<std::string>& log;
  std::string name;
};

struct TrackedFilter : TFilterStream {
  // This constructor hands the source over to the filter; the one below, taking a plain pointer,
  // only borrows it.
  TrackedFilter(std::vector<std::string>& log, std::string name,
                std::unique_ptr<TBaseStream> source)
      : TFilterStream(std::move(source)), log(log), name(std::move(name)) {}
  TrackedFilter(std::vector<std::string>& log, std::string name, TBaseStream* source)
      : TFilterStream(source), log(log), name(std::move(name)) {}
  ~TrackedFilter() override { log.push_back(name); }
  // Once ~TrackedFilter has run, a virtual call from the base destructor no longer reaches this
  // override, so the flush entries stem from calls made before destruction.
  void Flush() override { log.push_back("flush " + name); }
  std::vector<std::string>& log;
  std::string name;
};

TEST(Streams, FreeStreamChainFreesTopDownBottomLast) {
  std::vector<std::string> log;
  auto bottom = std::make_unique<Tracked>(log, "file");
  auto middle = std::make_unique<TrackedFilter>(log, "buffer", std::move(bottom));
  auto top = std::make_unique<TrackedFilter>(log, "lz", std::move(middle));
  FreeStreamChain(std::move(top));
  // A filter is flushed and destroyed before the stream below it goes, so what it still pushes
  // down finds its target alive.
  EXPECT_EQ(log, (std::vector<std::string>{"flush lz", "lz", "flush buffer", "buffer", "file"}));
}

TEST(Streams, FreeStreamChainLeavesBorrowedSourcesAlive) {
  std::vector<std::string> log;
  Tracked bottom(log, "file");
  FreeStreamChain(std::make_unique<TrackedFilter>(log, "buffer", &bottom));
  // "file" is missing because bottom still lives; it logs its name when the test returns, and log,
  // declared earlier, is still there then.
  EXPECT_EQ(log, (std::vector<std::string>{"flush buffer", "buffer"}));
}

TEST(Streams, FilterPassesTheFlagDown) {
  ScriptedSource src(PatternBytes(4, 4));
  TFilterStream f(&src);
  EXPECT_FALSE(f.CanRead);  // a plain filter does not copy the access flags
  f.SetExactTransfer(false);
  EXPECT_FALSE(src.ExactTransfer);
  EXPECT_EQ(f.Available(), 4);
  uint8_t buf[8];
  // The flag set on the filter has reached the source, so asking for 8 of 4 bytes gives a short
  // count and no exception.
  EXPECT_EQ(f.Read(buf, 8), 4);
}

TEST(Streams, MemoryRoutines) {
  const uint8_t buf[] = {5, 1, 2, 9, 1, 2, 7};
  struct ByteCase {
    int32_t start, end;
    uint8_t value;
    int32_t found;
  };
  // The end is exclusive and the result is an index into buf, not a distance from start: searching
  // 2 to 7 for 1 gives 4. An empty range gives -1.
  for (const ByteCase& c : {ByteCase{0, 7, 1, 1}, ByteCase{2, 7, 1, 4}, ByteCase{0, 4, 7, -1},
                            ByteCase{0, 7, 7, 6}, ByteCase{6, 6, 7, -1}, ByteCase{0, 1, 5, 0}})
    EXPECT_EQ(ScanByte(buf, c.start, c.end, c.value), c.found) << c.start << " " << c.end;
  struct WordCase {
    int32_t start, end;
    uint16_t pair;
    int32_t found;
  };
  // The low byte of the pair comes first in memory, so 0x0201 matches 1, 2. Both bytes must lie
  // before the end: the pair at 4 and 5 isn't found with end 5.
  for (const WordCase& c : {WordCase{0, 7, 0x0201, 1}, WordCase{2, 7, 0x0201, 4},
                            WordCase{0, 5, 0x0201, 1}, WordCase{2, 5, 0x0201, -1},
                            WordCase{0, 7, 0x0102, -1}, WordCase{0, 7, 0x0702, 5}})
    EXPECT_EQ(ScanWord(buf, c.start, c.end, c.pair), c.found) << c.start << " " << c.end;

  EXPECT_EQ(SwapDWord(0x11223344u), 0x44332211u);
  uint32_t v = 0xA1B2C3D4u;
  SwapDWordInPlace(v);
  EXPECT_EQ(v, 0xD4C3B2A1u);
  int32_t a = 3, b = -8;
  SwapInts(a, b);
  EXPECT_EQ(a, -8);
  EXPECT_EQ(b, 3);
  uint8_t z[6] = {1, 2, 3, 4, 5, 6};
  // The bytes on either side of the cleared four stay as they were, which would expose a wrong
  // start or length.
  ZeroMem(z + 1, 4);
  EXPECT_EQ(std::vector<uint8_t>(z, z + 6), (std::vector<uint8_t>{1, 0, 0, 0, 0, 6}));
  auto block = std::make_unique<uint8_t[]>(4);
  FreeAndNil(block);
  EXPECT_EQ(block, nullptr);
}

class TNoStreaming : public TStreamClass {
 public:
  std::string ClassName() const override { return "TNoStreaming"; }
};

class TNote : public TStreamClass {
 public:
  std::string ClassName() const override { return "TNote"; }
  // The text is stored as a four-byte length in the machine's own byte order followed by its
  // bytes, and LoadFromStream reads them in the same order.
  void SaveToStream(TBaseStream& s) override {
    const auto n = static_cast<int32_t>(text.size());
    s.Write(&n, 4);
    s.Write(text.data(), n);
    // Raising only after both writes means a complete note has been handed to the stream by then.
    if (failAfterWriting) throw EInOutError("stopped");
  }
  void LoadFromStream(TBaseStream& s) override {
    int32_t n = 0;
    s.Read(&n, 4);
    text.assign(static_cast<size_t>(n), '\0');
    s.Read(text.data(), n);
  }
  std::string text;
  bool failAfterWriting = false;
};

TEST(Streams, StreamClassDefaultsName) {
  TNoStreaming o;
  TMemStream m;
  // The default methods raise, with a message built from the ClassName of the derived class.
  EXPECT_EQ(MessageOf([&] { o.SaveToStream(m); }), "TNoStreaming.SaveToStream not implemented");
  EXPECT_EQ(MessageOf([&] { o.LoadFromStream(m); }), "TNoStreaming.LoadFromStream not implemented");
}

TEST(Streams, StreamClassFiles) {
  TempDir dir;
  const std::string name = dir.File("note.bin");
  TNote saved;
  saved.text = "a note";
  saved.SaveToFile(name);
  TNote loaded;
  loaded.LoadFromFile(name);
  EXPECT_EQ(loaded.text, "a note");
  // The chain is freed and flushed also when saving raises.
  saved.text = "partial";
  saved.failAfterWriting = true;
  EXPECT_EQ(MessageOf([&] { saved.SaveToFile(name); }), "stopped");
  // The note reads back whole, so bytes written before the exception did reach the file.
  loaded.LoadFromFile(name);
  EXPECT_EQ(loaded.text, "partial");
  // Only the fact that a missing file raises is checked, not the wording.
  EXPECT_NE(MessageOf([&] { loaded.LoadFromFile(dir.File("missing")); }), "");
}

}  // namespace
}  // namespace tweenix
