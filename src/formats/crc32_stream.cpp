/*
 * Computes a running CRC-32 and offers it as a filter: bytes pass unchanged between caller and
 * source while the register advances. The lookup tables are built on first use and shared by all
 * streams.
 */
#include "formats/crc32_stream.h"

#include <array>

namespace tweenix {

namespace {

// Slicing by 4: four tables let the loop take a 32-bit word per step.
struct CRCTables {
  std::array<std::array<uint32_t, 256>, 4> t{};
  CRCTables() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    // Table k gives the effect of a byte followed by k zero bytes, derived by pushing the entry of
    // table k - 1 through one more byte step.
    for (uint32_t n = 0; n < 256; ++n)
      for (int k = 1; k < 4; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
  }
};

const CRCTables& Tables() {
  static const CRCTables tables;
  return tables;
}

}  // namespace

uint32_t UpdateCRC32(uint32_t Register, const void* Buffer, size_t Count) {
  const auto& t = Tables().t;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  uint32_t c = Register;
  while (Count >= 4) {
    c ^= uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // The first byte in memory sits in the low bits and has three more behind it, hence t[3]; the
    // last byte uses t[0].
    c = t[3][c & 0xFF] ^ t[2][(c >> 8) & 0xFF] ^ t[1][(c >> 16) & 0xFF] ^ t[0][c >> 24];
    p += 4;
    Count -= 4;
  }
  while (Count-- > 0) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

TCRC32Stream::TCRC32Stream(TBaseStream* Source) : TFilterStream(Source) {
  CanRead = Source->CanRead;
  CanWrite = Source->CanWrite;
}

int32_t TCRC32Stream::Write(const void* Buffer, int32_t Count) {
  if (Count > 0) Register_ = UpdateCRC32(Register_, Buffer, static_cast<size_t>(Count));
  return Source->Write(Buffer, Count);
}

int32_t TCRC32Stream::Read(void* Buffer, int32_t Count) {
  int32_t n = Source->Read(Buffer, Count);
  if (n > 0) Register_ = UpdateCRC32(Register_, Buffer, static_cast<size_t>(n));
  return n;
}

}  // namespace tweenix
