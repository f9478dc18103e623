#include "foundation/lz77_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/buffered_stream.h"
#include "foundation/mem_stream.h"
#include "stream_test_support.h"

namespace tweenix {
namespace {

using testing::CollectingSink;
using testing::MessageOf;
using testing::PatternBytes;
using testing::ScriptedSource;

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int32_t bits) {
  CollectingSink sink;
  {
    TLZ77Stream z(&sink, bits);
    EXPECT_EQ(z.Write(data.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(data.size()));
    z.Flush();
  }
  return sink.bytes;
}

// Reads count bytes back in pieces of varying size (1 to maxPiece).
std::vector<uint8_t> Decompress(const std::vector<uint8_t>& packed, int32_t bits, size_t count,
                                uint32_t seed = 1, int maxPiece = 1) {
  ScriptedSource src(packed);
  src.ExactTransfer = false;
  TLZ77Stream z(&src, bits);
  std::vector<uint8_t> out(count);
  std::mt19937 rng(seed);
  size_t done = 0;
  while (done < count) {
    const auto piece = std::min<size_t>(count - done, 1 + rng() % static_cast<unsigned>(maxPiece));
    const int32_t n = z.Read(out.data() + done, static_cast<int32_t>(piece));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

TEST(LZ77Stream, FourLettersAreOneLiteralRun) {
  EXPECT_EQ(Compress({97, 98, 99, 100}, 3), (std::vector<uint8_t>{24, 97, 98, 99, 100}));
  EXPECT_EQ(Compress({97, 98, 99, 100}, 4), (std::vector<uint8_t>{48, 97, 98, 99, 100}));
}

TEST(LZ77Stream, NineZerosMatchTheClearedWindow) {
  EXPECT_EQ(Compress(std::vector<uint8_t>(9, 0), 3), (std::vector<uint8_t>{6, 128, 0, 0, 0}));
  EXPECT_EQ(Decompress({6, 128, 0, 0, 0}, 3, 9), std::vector<uint8_t>(9, 0));
}

TEST(LZ77Stream, NothingWrittenGivesNothing) {
  EXPECT_TRUE(Compress({}, 3).empty());
  EXPECT_TRUE(Decompress({}, 3, 10).empty());
}

TEST(LZ77Stream, DecodesHandBuiltTokens) {
  // Literal run "abc" (header 2 x 8), a match of 3 at window index 1 (header 2, unit 1),
  // then a literal run "z" whose header and byte straddle stored bytes after the unit.
  const std::vector<uint8_t> packed = {16, 97, 98, 99, 2, 0x01, 0xA0, 0x07};
  const std::string expect = "abcabcz";
  for (int piece : {1, 2, 7}) {
    const auto out = Decompress(packed, 3, 7, 5, piece);
    EXPECT_EQ(std::string(out.begin(), out.end()), expect) << piece;
  }
}

TEST(LZ77Stream, MatchesWrapAroundTheWindow) {
  // 600 bytes with B = 3 fill the 512-byte window and wrap; repeating text makes matches
  // whose source runs over the window's end.
  std::vector<uint8_t> data;
  for (int i = 0; i < 600; ++i) data.push_back(static_cast<uint8_t>("morphing!"[i % 9]));
  for (int32_t bits : {3, 4}) {
    const auto packed = Compress(data, bits);
    EXPECT_LT(packed.size(), data.size() / 2) << bits;
    EXPECT_EQ(Decompress(packed, bits, data.size()), data) << bits;
  }
}

TEST(LZ77Stream, RoundTripsRandomData) {
  std::mt19937 rng(77);
  for (int round = 0; round < 60; ++round) {
    const int32_t bits = 3 + round % 2;
    const size_t size = round < 20 ? static_cast<size_t>(round) : rng() % 20000;
    std::vector<uint8_t> data;
    // Mix of noise, runs and repeats so that every token kind and alignment occurs.
    while (data.size() < size) {
      const int kind = static_cast<int>(rng() % 3);
      const size_t n = std::min<size_t>(size - data.size(), 1 + rng() % 40);
      for (size_t i = 0; i < n; ++i) {
        if (kind == 0)
          data.push_back(static_cast<uint8_t>(rng()));
        else if (kind == 1)
          data.push_back(static_cast<uint8_t>(rng() % 3));
        else
          data.push_back(data.empty() ? 0 : data[data.size() - 1 - rng() % std::min<size_t>(data.size(), 300)]);
      }
    }
    // Written in random pieces, read back in random pieces.
    CollectingSink sink;
    {
      TLZ77Stream z(&sink, bits);
      size_t done = 0;
      while (done < data.size()) {
        const size_t n = std::min<size_t>(data.size() - done, rng() % 50);
        EXPECT_EQ(z.Write(data.data() + done, static_cast<int32_t>(n)), static_cast<int32_t>(n));
        done += n;
      }
    }  // destruction flushes
    EXPECT_EQ(sink.bytes, Compress(data, bits)) << "piece size changed the output";
    EXPECT_EQ(Decompress(sink.bytes, bits, data.size(), static_cast<uint32_t>(round), 64), data)
        << "round " << round << " size " << size;
  }
}

TEST(LZ77Stream, ReadingPastTheEnd) {
  const auto data = PatternBytes(100, 3);
  const auto packed = Compress(data, 3);
  // Without the short-read error the count comes back short.
  EXPECT_EQ(Decompress(packed, 3, 150), data);
  // With it, the stream below reports the end.
  TMemStream mem;
  mem.Write(packed.data(), static_cast<int32_t>(packed.size()));
  mem.Seek(0);
  TBufferedStream buffered(-1, 0, &mem);
  // A memory stream can be written, so the LZ77 stream would compress: hide that.
  buffered.CanWrite = false;
  TLZ77Stream z(&buffered, 3);
  std::vector<uint8_t> out(150);
  EXPECT_EQ(z.Read(out.data(), 100), 100);
  EXPECT_EQ(MessageOf([&] { z.Read(out.data(), 50); }), "Read less than expected");
}

TEST(LZ77Stream, Errors) {
  CollectingSink sink;
  for (int32_t bits : {0, 2, 5, 8})
    EXPECT_EQ(MessageOf([&] { TLZ77Stream z(&sink, bits); }), "Bad compression parameters");
  EXPECT_THROW(TLZ77Stream(&sink, 5), EBadFormat);
  TLZ77Stream writer(&sink, 3);
  uint8_t b;
  EXPECT_EQ(MessageOf([&] { writer.Read(&b, 1); }), "Cannot read from stream");
  ScriptedSource src({1, 2});
  TLZ77Stream reader(&src, 3);
  EXPECT_EQ(MessageOf([&] { reader.Write("x", 1); }), "Stream not open for write");
}

TEST(LZ77Stream, FailedWritesAreReported) {
  const auto data = PatternBytes(100, 9);
  CollectingSink sink;
  sink.capacity = 10;
  TLZ77Stream z(&sink, 3);
  // Random bytes are literals; the first run of 32 goes out when the 33rd literal comes,
  // and the sink refuses it part way.
  const int32_t n = z.Write(data.data(), 100);
  EXPECT_LT(n, 100);
  EXPECT_GT(n, 32);
  EXPECT_EQ(MessageOf([&] { z.Flush(); }), "Error writing to stream - ");
}

TEST(LZ77Stream, AvailableCountsWaitingBytes) {
  const auto packed = Compress(std::vector<uint8_t>(9, 0), 3);  // a 7-byte match first
  ScriptedSource src(packed);
  TLZ77Stream z(&src, 3);
  uint8_t b;
  EXPECT_EQ(z.Read(&b, 1), 1);
  // 6 decoded bytes wait; 3 packed bytes remain below (the unit byte was consumed).
  EXPECT_EQ(z.Available(), 6 + 3);
}

// Every input that once troubled the fuzzer (and a few kept from its corpus) decodes within
// bounds and round-trips.
TEST(LZ77Stream, ReplaysKeptFuzzInputs) {
  int replayed = 0;
  for (const char* folder : {"/tests/crashers/lz77", "/tests/data/lz77_corpus"}) {
    const std::filesystem::path dir = std::string(TWEENIX_SOURCE_DIR) + folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), {});
      for (int32_t bits : {3, 4}) {
        const auto decoded = Decompress(input, bits, input.size() * 4 + 64, 1, 13);
        EXPECT_LE(decoded.size(), input.size() * 4 + 64);
        EXPECT_EQ(Decompress(Compress(input, bits), bits, input.size() + 1, 2, 29), input)
            << entry.path();
      }
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace tweenix
