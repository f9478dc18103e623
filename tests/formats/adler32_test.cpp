#include "formats/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace tweenix {
namespace {

TEST(Adler32, KnownValueAndByteOrder) {
  TAdler32 a;
  EXPECT_EQ(a.Sum(), 1u);
  a.Add("Wikipedia", 9);
  EXPECT_EQ(a.Sum(), 0x11E60398u);
  // Value() stored as it lies in memory gives the big-endian bytes of the sum.
  const uint32_t v = a.Value();
  uint8_t bytes[4];
  std::memcpy(bytes, &v, 4);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[1], 0xE6);
  EXPECT_EQ(bytes[2], 0x03);
  EXPECT_EQ(bytes[3], 0x98);
  a.Start();
  EXPECT_EQ(a.Sum(), 1u);
}

TEST(Adler32, AgreesWithZlibAcrossTheModuloSteps) {
  std::mt19937 rng(8);
  for (size_t n : {0, 1, 5551, 5552, 5553, 11104, 100000}) {
    for (bool ones : {false, true}) {  // all 0xFF bytes push the sums hardest
      std::vector<uint8_t> b(n, 0xFF);
      if (!ones)
        for (auto& v : b) v = static_cast<uint8_t>(rng());
      TAdler32 whole, bytewise;
      whole.Add(b.data(), n);
      for (uint8_t v : b) bytewise.AddByte(v);
      const uint32_t ref = static_cast<uint32_t>(adler32(1, b.data(), static_cast<uInt>(n)));
      EXPECT_EQ(whole.Sum(), ref) << n;
      EXPECT_EQ(bytewise.Sum(), ref) << n;
    }
  }
}

}  // namespace
}  // namespace tweenix
