/*
 * Checks the CRC-32 used by PNG and zlib, as the function UpdateCRC32 and as a stream that sums
 * the data it passes on. UpdateCRC32 works on the raw register: the caller presets it to all ones
 * and complements the result, while Value does both.
 */
#include "formats/crc32_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "foundation/mem_stream.h"

namespace tweenix {
namespace {

TEST(CRC32, KnownValueAndZlibAgreement) {
  const char* check = "123456789";
  EXPECT_EQ(~UpdateCRC32(0xFFFFFFFFu, check, 9), 0xCBF43926u);
  std::mt19937 rng(3);
  for (size_t n : {0, 1, 3, 4, 5, 1000, 65537}) {
    std::vector<uint8_t> b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    EXPECT_EQ(~UpdateCRC32(0xFFFFFFFFu, b.data(), n), crc32(0, b.data(), static_cast<uInt>(n)))
        << n;
    // In two pieces gives the same as in one.
    const size_t half = n / 3;
    // The register is carried over uncomplemented; complementing between the pieces would change
    // the result.
    EXPECT_EQ(UpdateCRC32(UpdateCRC32(0xFFFFFFFFu, b.data(), half), b.data() + half, n - half),
              UpdateCRC32(0xFFFFFFFFu, b.data(), n));
  }
}

TEST(CRC32Stream, WritesPassThroughAndAreChecksummed) {
  TMemStream mem;
  TCRC32Stream crc(&mem);
  EXPECT_TRUE(crc.CanWrite);
  EXPECT_TRUE(crc.CanRead);
  EXPECT_EQ(crc.Value(), 0u);  // nothing yet: complement of the preset register
  EXPECT_EQ(crc.Write("IEND", 4), 4);
  EXPECT_EQ(crc.Value(), 0xAE426082u);  // the CRC every PNG ends with
  EXPECT_EQ(mem.ToBytes(), (std::vector<uint8_t>{'I', 'E', 'N', 'D'}));
  // Presets the register again, so the next value does not include "IEND".
  crc.Reset();
  crc.Write("123456789", 9);
  EXPECT_EQ(crc.Value(), 0xCBF43926u);
}

TEST(CRC32Stream, ReadsCountOnlyTheBytesRead) {
  TMemStream mem;
  mem.Write("12345", 5);
  mem.Seek(0);
  TCRC32Stream crc(&mem);
  crc.SetExactTransfer(false);
  char buf[16];
  // Sixteen bytes are requested and five arrive; the unfilled rest of buf must not enter the sum.
  EXPECT_EQ(crc.Read(buf, 16), 5);
  EXPECT_EQ(crc.Value(), ~UpdateCRC32(0xFFFFFFFFu, "12345", 5));
  EXPECT_EQ(crc.Read(buf, 4), 0);
  EXPECT_EQ(crc.Value(), ~UpdateCRC32(0xFFFFFFFFu, "12345", 5));
}

}  // namespace
}  // namespace tweenix
