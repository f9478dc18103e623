#pragma once

#include <cstddef>
#include <cstdint>

namespace tweenix {

// The zlib checksum: two sums modulo 65521, the first starting at 1.
class TAdler32 {
 public:
  TAdler32() { Start(); }
  void Start() {
    S1 = 1;
    S2 = 0;
  }
  void Add(const void* Buffer, size_t Count);
  void AddByte(uint8_t Value) {
    S1 = (S1 + Value) % 65521u;
    S2 = (S2 + S1) % 65521u;
  }
  // S2 * 65536 + S1, byte-reversed so that storing it in memory gives the big-endian bytes.
  uint32_t Value() const;
  // The plain number S2 * 65536 + S1.
  uint32_t Sum() const { return S2 << 16 | S1; }

  uint32_t S1 = 1;
  uint32_t S2 = 0;
};

}  // namespace tweenix
