#include "formats/bit_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

using Bytes = std::vector<uint8_t>;

struct Field {
  uint32_t value;
  int bits;
};
const std::vector<Field> kFields = {{5, 3}, {0x1ABC, 13}, {1, 1}, {0xDEADBEEF, 32}, {0, 0},
                                    {2, 2}, {0x7F, 7},    {0, 9}, {0xFFFFFFFF, 32}, {0x155, 9}};

// Bits packed one at a time, least significant first: the layout deflate uses.
Bytes PackSlowly(const std::vector<Field>& fields) {
  Bytes out;
  int bit = 0;
  for (const auto& f : fields)
    for (int i = 0; i < f.bits; ++i, ++bit) {
      if (bit % 8 == 0) out.push_back(0);
      if ((f.value >> i) & 1) out.back() |= static_cast<uint8_t>(1 << (bit % 8));
    }
  return out;
}

TEST(BitStream, WritesLeastSignificantBitFirst) {
  TMemStream mem;
  {
    TBitStream bits(&mem);
    for (const auto& f : kFields) bits.WriteBits(f.value | (f.bits < 32 ? 0xF0000000u : 0), f.bits);
    bits.Flush();
    EXPECT_EQ(mem.ToBytes(), PackSlowly(kFields));
    bits.Flush();  // nothing left: writes nothing
  }
  EXPECT_EQ(mem.ToBytes(), PackSlowly(kFields));
}

TEST(BitStream, WholeBytesGoThroughAsEightBitValues) {
  TMemStream mem;
  TBitStream bits(&mem);
  bits.WriteBits(1, 4);
  EXPECT_EQ(bits.Write("\xAB\xCD", 2), 2);
  bits.Flush();
  EXPECT_EQ(mem.ToBytes(), PackSlowly({{1, 4}, {0xAB, 8}, {0xCD, 8}}));
}

TEST(BitStream, ReadsBackWhatWasWritten) {
  const Bytes packed = PackSlowly(kFields);
  TMemStream mem;
  mem.Write(packed.data(), static_cast<int32_t>(packed.size()));
  mem.Seek(0);
  TBitStream bits(&mem);
  EXPECT_EQ(bits.Available(), static_cast<int32_t>(packed.size()));
  for (const auto& f : kFields) EXPECT_EQ(bits.ReadBits(f.bits), f.value) << f.bits;
  EXPECT_THROW(bits.ReadBits(16), EInOutError);
}

TEST(BitStream, BitsIntoBytesAndByteAlignedReads) {
  const Bytes packed = {0xA5, 0x3C, 0x0F, 0x11, 0x22, 0x33};
  TMemStream mem;
  mem.Write(packed.data(), 6);
  mem.Seek(0);
  TBitStream bits(&mem);
  EXPECT_EQ(bits.ReadBit(), 1);
  EXPECT_EQ(bits.ReadBit(), 0);
  uint8_t two[2] = {};
  bits.ReadBitsTo(two, 12);  // bits 2..13
  EXPECT_EQ(two[0], static_cast<uint8_t>((0xA5 >> 2) | (0x3C << 6)));
  EXPECT_EQ(two[1], (0x3C >> 2) & 0x0F);
  uint8_t rest[8];
  EXPECT_EQ(bits.ReadAlignedBytes(rest, 8), 4);  // drops the last 2 bits of 0x3C
  EXPECT_EQ(Bytes(rest, rest + 4), (Bytes{0x0F, 0x11, 0x22, 0x33}));
}

// A source that does not know how much it holds still delivers everything.
class TUnknownLength : public TBaseStream {
 public:
  explicit TUnknownLength(Bytes data) : data_(std::move(data)) { CanRead = true; }
  int32_t Write(const void*, int32_t) override { return 0; }
  int32_t Read(void* buffer, int32_t count) override {
    int32_t n = std::min<int32_t>(count, static_cast<int32_t>(data_.size() - pos_));
    std::copy(data_.begin() + pos_, data_.begin() + pos_ + n, static_cast<uint8_t*>(buffer));
    pos_ += static_cast<size_t>(n);
    return n;
  }
  int32_t Available() override { return 0; }

 private:
  Bytes data_;
  size_t pos_ = 0;
};

TEST(BitStream, SourceWithoutAvailableCount) {
  TUnknownLength src(PackSlowly(kFields));
  TBitStream bits(&src);
  for (const auto& f : kFields) EXPECT_EQ(bits.ReadBits(f.bits), f.value) << f.bits;
  uint8_t b;
  bits.SetExactTransfer(false);
  EXPECT_EQ(bits.Read(&b, 1), 0);
}

}  // namespace
}  // namespace tweenix
