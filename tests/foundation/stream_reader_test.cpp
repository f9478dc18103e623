/*
 * Checks two readers of binary values, TStreamReader over a stream and TSpanReader over bytes in
 * memory, against one shared set of expectations, so both must decode alike. Other tests pin the
 * error texts, which are put together from a context, a field name and the offset where the failed
 * read began. The rest covers range checks, absurdly large counts, moving about in a span, and the
 * ExactTransfer flag that TStreamReader turns off in its source and puts back when it is
 * destroyed.
 */
#include "foundation/stream_reader.h"

#include <gtest/gtest.h>

#include "foundation/mem_stream.h"
#include "stream_test_support.h"

namespace tweenix {
namespace {

using testing::MessageOf;
using testing::ScriptedSource;

// The values show both byte order and sign: 01 02 is 0x0201 or 0x0102, FE FF FF FF is -2 when read
// little-endian, and 0x80 is -128 as a signed byte.
const std::vector<uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0xFF, 0xFF, 0x80};

// The same checks for both kinds of reader.
template <typename MakeReader>
void CheckValues(MakeReader make) {
  {
    auto r = make();
    EXPECT_EQ(r->ReadU16LE(), 0x0201);
    EXPECT_EQ(r->ReadU16BE(), 0x0304);
    EXPECT_EQ(r->ReadI32LE(), -2);
    EXPECT_EQ(r->ReadI8(), -128);
    // 2 + 2 + 4 + 1 bytes were read, which is the whole of kBytes.
    EXPECT_EQ(r->Offset(), 9u);
  }
  {
    auto r = make();
    EXPECT_EQ(r->ReadU32LE(), 0x04030201u);
    EXPECT_EQ(r->ReadU32BE(), 0xFEFFFFFFu);
    EXPECT_EQ(r->ReadU8(), 0x80);
  }
  {
    auto r = make();
    EXPECT_EQ(r->ReadI32BE(), 0x01020304);
    EXPECT_EQ(r->ReadI16LE(), -2);
    EXPECT_EQ(r->ReadI16BE(), -1);
  }
  {
    auto r = make();
    r->Skip(4);
    EXPECT_EQ(r->ReadVector(2), (std::vector<uint8_t>{0xFE, 0xFF}));
    EXPECT_EQ(r->ReadString(3), std::string("\xFF\xFF\x80", 3));
  }
}

TEST(StreamReader, ValuesFromAStream) {
  // The reader is built on a reference, so the streams have to stay alive here until the checks
  // are done; unique_ptr keeps their addresses fixed while the vector grows.
  std::vector<std::unique_ptr<TMemStream>> keep;
  CheckValues([&] {
    keep.push_back(std::make_unique<TMemStream>());
    keep.back()->Write(kBytes.data(), static_cast<int32_t>(kBytes.size()));
    keep.back()->Seek(0);
    return std::make_unique<TStreamReader>(*keep.back());
  });
}

TEST(StreamReader, ValuesFromASpan) {
  CheckValues([] { return std::make_unique<TSpanReader>(kBytes); });
}

TEST(StreamReader, ShortReadMessages) {
  struct Case {
    std::string context;
    const char* what;
    int skip;
    std::string message;
  };
  // Skipping 7 of 9 bytes leaves 2 for a four-byte read. With neither context nor name the message
  // stays bare; with a context alone the item is called "data". The offset is where the read
  // began, not where the bytes ran out.
  for (const Case& c : {Case{"", nullptr, 7, "Read less than expected"},
                        Case{"", "width", 7, "Read less than expected: width at offset 7"},
                        Case{"PCX", nullptr, 8, "PCX: Read less than expected: data at offset 8"},
                        Case{"PCX", "height", 6, "PCX: Read less than expected: height at offset 6"}}) {
    TSpanReader span(kBytes, c.context);
    span.Skip(static_cast<size_t>(c.skip));
    EXPECT_EQ(MessageOf([&] { span.ReadU32LE(c.what); }), c.message);

    ScriptedSource src(kBytes);
    TStreamReader stream(src, c.context);
    stream.Skip(static_cast<size_t>(c.skip));
    EXPECT_EQ(MessageOf([&] { stream.ReadU32LE(c.what); }), c.message);
  }
}

TEST(StreamReader, RangeChecks) {
  // 70 11 01 00 is 0x00011170 = 70000 in little-endian order, and four FF bytes are -1 in either
  // order.
  const std::vector<uint8_t> bytes = {0x70, 0x11, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  TSpanReader r(bytes, "PCX");
  EXPECT_EQ(MessageOf([&] { r.ReadI32LEIn(1, 65535, "width"); }),
            "PCX: width 70000 is outside 1..65535");
  // Getting -1 here shows that the refused value before it was consumed.
  EXPECT_EQ(MessageOf([&] { r.ReadI32LEIn(0, 5000, "name length"); }),
            "PCX: name length -1 is outside 0..5000");
  TSpanReader ok(bytes);
  EXPECT_EQ(ok.ReadI32LEIn(0, 70000, "width"), 70000);
  EXPECT_EQ(ok.ReadI32BEIn(-1, -1, "x"), -1);
  EXPECT_EQ(ok.CheckRange(5, 5, 5, "n"), 5);
}

TEST(StreamReader, HugeClaimedCountFailsAtTheEnd) {
  ScriptedSource src(kBytes);
  TStreamReader r(src, "PNG");
  // The claimed 2^40 bytes have to end as an ordinary short read; reserving them up front would
  // ask for a terabyte.
  EXPECT_EQ(MessageOf([&] { r.ReadVector(size_t{1} << 40, "chunk"); }),
            "PNG: Read less than expected: chunk at offset 0");
  TSpanReader s(kBytes, "PNG");
  EXPECT_EQ(MessageOf([&] { s.Skip(size_t{1} << 40, "chunk"); }),
            "PNG: Read less than expected: chunk at offset 0");
  // The failed skip has used up the span, although its message gives the starting offset 0.
  EXPECT_EQ(s.Remaining(), 0u);
}

TEST(StreamReader, RestoresTheStreamFlag) {
  ScriptedSource src(kBytes);
  {
    TStreamReader r(src);
    EXPECT_FALSE(src.ExactTransfer);
    // The exception is caught while the reader still lives, so it is the end of the scope that
    // restores the flag.
    EXPECT_THROW(r.Skip(100), EInOutError);
  }
  EXPECT_TRUE(src.ExactTransfer);
}

TEST(StreamReader, SpanSeekTakeSub) {
  TSpanReader r(kBytes, "GIF");
  r.Seek(4);
  EXPECT_EQ(r.Position(), 4u);
  EXPECT_EQ(r.Offset(), 4u);
  const auto part = r.Take(2);
  EXPECT_EQ(part.size(), 2u);
  EXPECT_EQ(part[0], 0xFE);
  // Sub takes bytes 6 and 7 out of r, which then stands at 8 with one byte left. The new reader
  // counts from 0, hence "offset 2" in its message.
  TSpanReader sub = r.Sub(2, "block");
  EXPECT_EQ(sub.Size(), 2u);
  EXPECT_EQ(sub.ReadU16LE(), 0xFFFF);
  EXPECT_EQ(MessageOf([&] { sub.ReadU8("flags"); }),
            "GIF: Read less than expected: flags at offset 2");
  EXPECT_EQ(r.Remaining(), 1u);
  EXPECT_EQ(MessageOf([&] { r.Sub(2, "block"); }),
            "GIF: Read less than expected: block at offset 8");
  EXPECT_EQ(MessageOf([&] { r.Seek(10); }), "GIF: seek: position 10 is past the end (9 bytes)");
  // Seeking to the size itself is allowed and leaves nothing to read; 10 is refused.
  r.Seek(9);
  EXPECT_EQ(r.Remaining(), 0u);
}

}  // namespace
}  // namespace tweenix
