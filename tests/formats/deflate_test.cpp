#include "formats/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/mem_stream.h"
#include "foundation/texts.h"

namespace tweenix {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes OurDeflate(const Bytes& data, size_t pieceSize = 0) {
  TMemStream mem;
  {
    TDeflateStream d(&mem, 1);
    // Zero means a single write. The extra 1 keeps the step above zero for empty data.
    if (pieceSize == 0) pieceSize = data.size() + 1;
    for (size_t at = 0; at < data.size(); at += pieceSize)
      d.Write(data.data() + at, static_cast<int32_t>(std::min(pieceSize, data.size() - at)));
    // The final block must be out before the bytes are collected. The braces also end the stream's
    // life while mem still exists.
    d.Finish();
  }
  return mem.ToBytes();
}

Bytes OurInflate(const Bytes& packed, size_t expected) {
  TMemStream mem;
  if (!packed.empty()) mem.Write(packed.data(), static_cast<int32_t>(packed.size()));
  mem.Seek(0);
  TDeflateStream d(&mem, 0);
  // Lets Read return a short count, which is how the real length of the output is learned.
  d.SetExactTransfer(false);
  // The 100 spare bytes let output that is too long show up as a longer vector, where an exact
  // buffer would cut it off unnoticed.
  Bytes out(expected + 100);
  int32_t n = d.Read(out.data(), static_cast<int32_t>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// zlib as the independent reference, raw deflate (no zlib header).
bool ZlibInflate(const Bytes& packed, size_t expected, Bytes& out) {
  z_stream z{};
  // Negative window bits ask zlib for raw deflate data, with a window of 2^15 bytes.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  // With one spare byte the buffer is never empty, and a stream that yields too much either fails
  // to reach its end or comes out one byte longer.
  out.assign(expected + 1, 0);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  // Z_STREAM_END is reported only once the final block has been read completely; on false, out
  // holds whatever was decoded until then.
  return rc == Z_STREAM_END;
}

Bytes ZlibDeflate(const Bytes& data, int level) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound needs the initialised stream. The buffer must hold the whole result, because
  // deflate is called just once with Z_FINISH.
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Sample {
  const char* name;
  Bytes data;
};

// Builds the inputs from a fixed seed, so every call returns the same data. The helpers share one
// generator: a new random sample changes the contents of those made after it.
std::vector<Sample> Samples() {
  std::mt19937 rng(1234);
  auto random = [&](size_t n) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
  };
  auto text = [&](size_t n) {
    static const char* words[] = {"morph ", "frame ", "point ", "tween ", "the ", "of ", "\n"};
    Bytes b;
    while (b.size() < n) {
      const char* w = words[rng() % 7];
      b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
  };
  auto smallAlphabet = [&](size_t n) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>("ab"[rng() % 2]);
    return b;
  };
  auto gradient = [&](size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 / 3) ^ (i >> 9));
    return b;
  };
  // The position matters: other tests use [8], 300000 random bytes, [9], the text, and [12], the
  // mixed data. New samples belong at the end.
  std::vector<Sample> s;
  s.push_back({"empty", {}});
  s.push_back({"one byte", {42}});
  s.push_back({"two bytes", {1, 2}});
  s.push_back({"three equal", {9, 9, 9}});
  s.push_back({"run 1000", Bytes(1000, 7)});
  s.push_back({"run 300000", Bytes(300000, 0)});
  s.push_back({"random 257", random(257)});
  s.push_back({"random 70000", random(70000)});
  s.push_back({"random 300000", random(300000)});
  s.push_back({"text 200000", text(200000)});
  s.push_back({"two letters 500000", smallAlphabet(500000)});
  s.push_back({"gradient 150000", gradient(150000)});
  Bytes mixed = text(40000);
  Bytes r = random(40000);
  mixed.insert(mixed.end(), r.begin(), r.end());
  mixed.insert(mixed.end(), 70000, 0xAA);
  s.push_back({"mixed", mixed});
  return s;
}

TEST(DeflateStream, OursDeflatesWhatZlibInflates) {
  for (const auto& s : Samples()) {
    // Whole, 1000 and 4097 bytes per write: the output must decode correctly however the caller
    // divides its data.
    for (size_t piece : {size_t{0}, size_t{1000}, size_t{4097}}) {
      Bytes packed = OurDeflate(s.data, piece);
      Bytes back;
      ASSERT_TRUE(ZlibInflate(packed, s.data.size(), back)) << s.name << " piece " << piece;
      EXPECT_EQ(back, s.data) << s.name << " piece " << piece;
    }
  }
}

// What a compressed stream says, block by block: literals and (length, distance) pairs,
// read with the RFC's tables written out here.
struct Token {
  // A value of 0 or more marks a literal; -1 marks a match, described by length and distance.
  int literal = -1;
  int length = 0, distance = 0;
};
struct Block {
  bool final = false;
  int type = -1;
  std::vector<Token> tokens;
};

// Decodes blocks up to the one marked final and records each token without expanding it. Bits and
// Huffman tables are read with THuffmanBitStream, while the length and distance rules are worked
// out here.
std::vector<Block> ParseBlocks(const Bytes& packed) {
  static const int lenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int lenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  using T = THuffmanDecodeTable;
  // Gives symbol i the value i, so that T::Value returns the plain symbol and the base and extra
  // bits can be applied by hand below.
  auto plain = [](int n) {
    std::vector<uint32_t> info(n);
    for (int i = 0; i < n; ++i) info[i] = T::Entry(T::kSymbol, i, 0, 0);
    return info;
  };
  TMemStream mem;
  mem.Write(packed.data(), static_cast<int32_t>(packed.size()));
  mem.Seek(0);
  THuffmanBitStream in(&mem);
  std::vector<Block> blocks;
  for (bool final = false; !final;) {
    Block b;
    b.final = final = in.ReadBits(1) != 0;
    b.type = static_cast<int>(in.ReadBits(2));
    EXPECT_EQ(b.type, 2) << "only dynamic blocks are written";
    // The rest of the loop understands dynamic blocks only, so parsing cannot go on past another
    // type.
    if (b.type != 2) return blocks;
    const int hlit = static_cast<int>(in.ReadBits(5)) + 257,
              hdist = static_cast<int>(in.ReadBits(5)) + 1;
    const int hclen = static_cast<int>(in.ReadBits(4)) + 4;
    uint8_t cl[19] = {};
    // Code lengths arrive in this fixed order, and those not sent stay 0, meaning unused.
    for (int i = 0; i < hclen; ++i) cl[order[i]] = static_cast<uint8_t>(in.ReadBits(3));
    T clTable, litTable, distTable;
    EXPECT_TRUE(THuffmanBitStream::BuildDecodeTable(cl, 19, plain(19).data(), 7, clTable));
    std::vector<uint8_t> lens;
    // Literal and distance code lengths form one sequence, because a repeat may run from the first
    // group into the second.
    while (static_cast<int>(lens.size()) < hlit + hdist) {
      // Symbols below 16 are lengths themselves. 16 repeats the previous length 3 to 6 times, 17
      // adds 3 to 10 zeros and 18 adds 11 to 138.
      const int sym = static_cast<int>(T::Value(in.ReadSymbol(clTable)));
      if (sym < 16)
        lens.push_back(static_cast<uint8_t>(sym));
      else if (sym == 16)
        lens.insert(lens.end(), 3 + in.ReadBits(2), lens.back());
      else if (sym == 17)
        lens.insert(lens.end(), 3 + in.ReadBits(3), 0);
      else
        lens.insert(lens.end(), 11 + in.ReadBits(7), 0);
    }
    EXPECT_TRUE(
        THuffmanBitStream::BuildDecodeTable(lens.data(), hlit, plain(hlit).data(), 10, litTable));
    EXPECT_TRUE(THuffmanBitStream::BuildDecodeTable(lens.data() + hlit, hdist, plain(hdist).data(),
                                                    8, distTable));
    for (;;) {
      const int sym = static_cast<int>(T::Value(in.ReadSymbol(litTable)));
      if (sym == 256) break;
      Token t;
      if (sym < 256) {
        t.literal = sym;
      } else {
        // Symbol 266, for example, has base 13 and one extra bit, so it means 13 or 14. These
        // extra bits come before the distance symbol and must be read first.
        t.length = lenBase[sym - 257] + static_cast<int>(in.ReadBits(lenExtra[sym - 257]));
        const int d = static_cast<int>(T::Value(in.ReadSymbol(distTable)));
        // Distance code 5 gives extra = 1 and base = 3 << 1 = 6, so the distance is 7 or 8. Codes
        // 0 to 3 stand for 1 to 4 directly.
        const int extra = d < 4 ? 0 : d / 2 - 1;
        const int base = d < 4 ? d : (2 + (d & 1)) << extra;
        t.distance = base + 1 + static_cast<int>(in.ReadBits(extra));
      }
      b.tokens.push_back(t);
    }
    blocks.push_back(std::move(b));
  }
  return blocks;
}

TEST(DeflateStream, EmptyStreamIsOneFinalBlockWithOnlyItsEnd) {
  // Finish is not called here: destroying the stream must be enough to end the data properly,
  // which needs mem to outlive it.
  TMemStream mem;
  { TDeflateStream d(&mem, 1); }  // created for writing and destroyed
  auto blocks = ParseBlocks(mem.ToBytes());
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0].final);
  EXPECT_TRUE(blocks[0].tokens.empty());
}

// A match covers at least three bytes, so the repeated 7 has to be written out again.
TEST(DeflateStream, TwoBytesAreTwoLiterals) {
  auto blocks = ParseBlocks(OurDeflate({7, 7}));
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].tokens.size(), 2u);
  EXPECT_EQ(blocks[0].tokens[0].literal, 7);
  EXPECT_EQ(blocks[0].tokens[1].literal, 7);
}

TEST(DeflateStream, LongRunIsOneLiteralAndMatchesAtDistanceOne) {
  auto blocks = ParseBlocks(OurDeflate(Bytes(1000, 'x')));
  ASSERT_EQ(blocks.size(), 1u);
  const auto& t = blocks[0].tokens;
  ASSERT_GE(t.size(), 2u);
  // The first byte has nothing before it to copy. The rest can come from one byte back, since a
  // match may read bytes it has just produced.
  EXPECT_EQ(t[0].literal, 'x');
  int covered = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    EXPECT_EQ(t[i].distance, 1);
    EXPECT_LE(t[i].length, 258);
    covered += t[i].length;
  }
  EXPECT_EQ(covered, 999);
  EXPECT_EQ(t.size(), 5u);  // 258 + 258 + 258 + 225
}

// In the first case the third "abc" starts at position 8: position 4 offers three equal bytes and
// position 0 offers four, so length 4 at distance 8 wins. In the second, both offer three, and
// distance 4 beats 8.
TEST(DeflateStream, BestMatchIsTheLongestAndNearestAmongEqual) {
  auto tokens = [](const std::string& s) {
    auto blocks = ParseBlocks(OurDeflate(Bytes(s.begin(), s.end())));
    EXPECT_EQ(blocks.size(), 1u);
    std::vector<std::pair<int, int>> t;  // (literal or -length, distance)
    for (const auto& k : blocks[0].tokens)
      t.push_back(k.literal >= 0 ? std::pair{k.literal, 0} : std::pair{-k.length, k.distance});
    return t;
  };
  using P = std::vector<std::pair<int, int>>;
  // At the last "abc" the far "abcX" is longer than the near "abcY".
  EXPECT_EQ(tokens("abcXabcYabcX"),
            (P{{'a', 0}, {'b', 0}, {'c', 0}, {'X', 0}, {-3, 4}, {'Y', 0}, {-4, 8}}));
  // Equal lengths: the nearer one.
  EXPECT_EQ(tokens("abcQabcRabcS"),
            (P{{'a', 0}, {'b', 0}, {'c', 0}, {'Q', 0}, {-3, 4}, {'R', 0}, {-3, 4}, {'S', 0}}));
  // Overlapping match: "abcdX" then 9 more bytes from 5 back.
  EXPECT_EQ(tokens("abcdXabcdXabcdY"),
            (P{{'a', 0}, {'b', 0}, {'c', 0}, {'d', 0}, {'X', 0}, {-9, 5}, {'Y', 0}}));
}

TEST(DeflateStream, BlocksCloseAtTheSymbolLimitAndOnFlush) {
  std::mt19937 rng(4);
  Bytes random(150000);
  for (auto& v : random) v = static_cast<uint8_t>(rng());
  // Random bytes hardly ever repeat within reach, so nearly every byte is a token and 150000 of
  // them need at least three blocks of up to 65527.
  auto blocks = ParseBlocks(OurDeflate(random));
  ASSERT_GE(blocks.size(), 3u);
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    EXPECT_FALSE(blocks[i].final);
    EXPECT_LE(blocks[i].tokens.size(), 65527u);
    // The lower bound shows that a block was closed because it was full and not earlier.
    EXPECT_GT(blocks[i].tokens.size(), 65000u);
  }
  EXPECT_TRUE(blocks.back().final);

  // Flush closes the open block; a second Flush adds nothing; the end adds the final block.
  TMemStream mem;
  {
    TDeflateStream d(&mem, 1);
    d.Write("hello hello", 11);
    d.Flush();
    d.Flush();
  }
  blocks = ParseBlocks(mem.ToBytes());
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_FALSE(blocks[0].final);
  EXPECT_FALSE(blocks[0].tokens.empty());
  EXPECT_TRUE(blocks[1].final);
  EXPECT_TRUE(blocks[1].tokens.empty());
}

// At level 0 zlib stores data uncompressed, and at higher levels it uses fixed codes for tiny
// input. This test therefore reaches the kinds of block that our own writer does not produce.
TEST(DeflateStream, OursInflatesZlibAtEveryLevel) {
  for (const auto& s : Samples()) {
    for (int level = 0; level <= 9; ++level) {
      Bytes packed = ZlibDeflate(s.data, level);
      EXPECT_EQ(OurInflate(packed, s.data.size()), s.data) << s.name << " level " << level;
    }
  }
}

TEST(DeflateStream, RoundTripThroughOurselvesInSmallReads) {
  Bytes data = Samples()[9].data;
  Bytes packed = OurDeflate(data);
  TMemStream mem;
  mem.Write(packed.data(), static_cast<int32_t>(packed.size()));
  mem.Seek(0);
  TDeflateStream d(&mem, 0);
  EXPECT_TRUE(d.CanRead);
  EXPECT_FALSE(d.CanWrite);  // a memory stream can write too, but mode 0 decides
  Bytes out(data.size());
  // A match can be 258 bytes long, so with reads of 13 bytes the stream has to interrupt a copy
  // and resume it in later calls.
  for (size_t at = 0; at < out.size(); at += 13)
    d.Read(out.data() + at, static_cast<int32_t>(std::min<size_t>(13, out.size() - at)));
  EXPECT_EQ(out, data);
  uint8_t extra;
  EXPECT_THROW(d.Read(&extra, 1), EInOutError);  // past the final block, exact transfer
}

TEST(DeflateStream, ShortCountPastTheEndWithoutExactTransfer) {
  Bytes data(100, 5);
  Bytes packed = OurDeflate(data);
  TMemStream mem;
  mem.Write(packed.data(), static_cast<int32_t>(packed.size()));
  mem.Seek(0);
  TDeflateStream d(&mem, 0);
  d.SetExactTransfer(false);
  Bytes out(150);
  EXPECT_EQ(d.Read(out.data(), 150), 100);
  // Tells a real end of data from input that merely ran out.
  EXPECT_TRUE(d.FinalBlockRead());
  EXPECT_EQ(d.Read(out.data(), 10), 0);
}

TEST(DeflateStream, FlushClosesTheBlockAndTheStreamStaysValid) {
  Bytes a(5000, 1), b = Samples()[9].data;
  TMemStream mem;
  int32_t afterFirst, afterSecond;
  {
    TDeflateStream d(&mem, 1);
    d.Write(a.data(), static_cast<int32_t>(a.size()));
    d.Flush();
    afterFirst = mem.Size();
    d.Flush();  // nothing pending: no second block
    afterSecond = mem.Size();
    d.Write(b.data(), static_cast<int32_t>(b.size()));
  }
  // The size is taken right after Flush, so this shows that the block reached the target stream at
  // that point.
  EXPECT_GT(afterFirst, 0);
  EXPECT_EQ(afterFirst, afterSecond);
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  Bytes back;
  // Both parts must form one valid stream: Flush ends a block but not the stream, and the second
  // part follows on.
  ASSERT_TRUE(ZlibInflate(mem.ToBytes(), all.size(), back));
  EXPECT_EQ(back, all);
}

TEST(DeflateStream, WriteOnAReadingStreamIsRefused) {
  TMemStream mem;
  mem.Write("x", 1);
  mem.Seek(0);
  TDeflateStream d(&mem, 0);
  try {
    d.Write("abc", 3);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    // The memory stream below could take the bytes; it is mode 0 that forbids writing.
    EXPECT_EQ(e.Message(), "Stream not open for write");
  }
}

// About 1163 matches have to fit into 700 bytes, less than five bits each, so both the length code
// and the distance code must be very short here.
TEST(DeflateStream, CompressesLongRunsAndRepeatsWell) {
  // 300000 zeros are one literal and matches of 258: a few hundred bytes at most.
  EXPECT_LT(OurDeflate(Bytes(300000, 0)).size(), 700u);
  // Random data must not grow much: a dynamic block of literals costs ~8 bits per byte.
  Bytes r = Samples()[8].data;
  EXPECT_LT(OurDeflate(r).size(), r.size() + r.size() / 100);
}

// Corrupt data: a clean error, never a crash or a hang.
struct CorruptCase {
  const char* name;
  Bytes data;
  bool dataError;  // true: "Error in compressed data", false: "Read less than expected"
};

TEST(DeflateStream, CorruptDataGivesAClearError) {
  // The last case reads from the lowest bit: 0xFD has 1 for final, 2 for a dynamic block and 31 in
  // the HLIT field, which asks for 257 + 31 = 288 codes where 286 are allowed.
  const std::vector<CorruptCase> cases = {
      // Stored block, LEN 5, NLEN not its complement.
      {"stored nlen", {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'}, true},
      // Block type 3.
      {"type 3", {0x07, 0x00}, true},
      // Fixed block: literal 'a' then length 3 at distance 2 (only 1 byte of history).
      // Bits: 1 (final), 10 (fixed), 'a' = 0x91 (8 bits), 257 = 0000001, dist code 1 = 00001.
      {"distance beyond output", {0x4B, 0x04, 0x42, 0x00}, true},
      // Stored block that promises 5 bytes but has 2.
      {"truncated stored", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}, false},
      // Nothing at all.
      {"empty", {}, false},
      // Dynamic block header with HLIT 287+ (too many literal/length codes).
      {"hlit too large", {0xFD, 0x00, 0x00}, true},
  };
  for (const auto& c : cases) {
    try {
      // OurInflate accepts short counts, yet cut-off input must still raise an error: a short
      // count is allowed only after the final block.
      OurInflate(c.data, 100);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EInOutError& e) {
      EXPECT_FALSE(c.dataError) << c.name << ": " << e.what();
      EXPECT_EQ(e.Message(), "Read less than expected") << c.name;
    } catch (const Exception& e) {
      EXPECT_TRUE(c.dataError) << c.name << ": " << e.what();
      EXPECT_EQ(e.Message(), "Error in compressed data") << c.name;
    }
  }
}

TEST(DeflateStream, DamagedStreamsFailCleanlyOrAgreeWithZlib) {
  Bytes data = Samples()[12].data;
  Bytes packed = ZlibDeflate(data, 6);
  std::mt19937 rng(99);
  int errors = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes bad = packed;
    if (round % 3 == 0)
      bad.resize(rng() % bad.size());
    else
      for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1 << (rng() % 8));
    Bytes ref;
    bool zlibOk = ZlibInflate(bad, data.size() * 2, ref);
    try {
      Bytes ours = OurInflate(bad, data.size() * 2);
      if (zlibOk) {
        EXPECT_EQ(ours, ref) << "round " << round;
      }
    } catch (const Exception&) {
      ++errors;
      EXPECT_FALSE(zlibOk && ref.size() == data.size() && ref == data) << "round " << round;
    }
  }
  EXPECT_GT(errors, 100);
}

TEST(DeflateStream, ErrorMakesTheStreamUnusable) {
  Bytes bad = {0x07, 0x00};
  TMemStream mem;
  mem.Write(bad.data(), 2);
  mem.Seek(0);
  TDeflateStream d(&mem, 0);
  uint8_t b[4];
  EXPECT_THROW(d.Read(b, 4), Exception);
  // The second call must fail as well, not carry on decoding behind the bad block header.
  EXPECT_THROW(d.Read(b, 4), Exception);
}

}  // namespace
}  // namespace tweenix
