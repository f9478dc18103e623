#include "formats/adler32.h"

namespace tweenix {

void TAdler32::Add(const void* Buffer, size_t Count) {
  // 5552 is the largest run for which the sums cannot overflow 32 bits before the modulo.
  const auto* p = static_cast<const uint8_t*>(Buffer);
  uint32_t a = S1, b = S2;
  while (Count > 0) {
    size_t n = Count < 5552 ? Count : 5552;
    Count -= n;
    while (n >= 4) {
      a += p[0];
      b += a;
      a += p[1];
      b += a;
      a += p[2];
      b += a;
      a += p[3];
      b += a;
      p += 4;
      n -= 4;
    }
    while (n-- > 0) {
      a += *p++;
      b += a;
    }
    a %= 65521u;
    b %= 65521u;
  }
  S1 = a;
  S2 = b;
}

uint32_t TAdler32::Value() const {
  uint32_t v = Sum();
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace tweenix
