#include "animation/vector_spans.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TWEENIX_X86 1
#endif

namespace tweenix {

namespace {

// Scratch rows run this far past the widest span, so whole vectors may be read and
// written at the tail.
constexpr int kSlack = 64;

}  // namespace

bool VectorSpansAvailable() {
#if defined(TWEENIX_X86)
  static const bool available =
      __builtin_cpu_supports("avx2") && std::getenv("TWEENIX_PLAIN_RENDER") == nullptr;
  return available;
#else
  return false;
#endif
}

bool VectorSpansFit(int WidthA, int HeightA, int WidthB, int HeightB, bool Grey, int LastFrame) {
  // A sum b (L - f) + a f of at most 255 L fits an unsigned 16-bit lane up to L = 257.
  const int px = Grey ? 1 : 3;
  constexpr int kMax = 32767;
  return LastFrame >= 1 && LastFrame <= 257 && HeightA <= kMax && HeightB <= kMax &&
         WidthA <= kMax / px && WidthB <= kMax / px;
}

TVectorSpans::TVectorSpans(const TLinearBitmap& A, const TLinearBitmap& B, int Frame, int LastFrame,
                           const TLinearBitmap& Render)
    : A(A.Map.get()),
      B(B.Map.get()),
      StrideA(A.BytesPerLine),
      StrideB(B.BytesPerLine),
      SizeA(A.Size),
      SizeB(B.Size),
      RenderStride(Render.BytesPerLine),
      RenderEnd(Render.Map.get() + Render.Size),
      Grey(A.PixelFormat == pf8bit),
      WeightA(Frame),
      WeightB(LastFrame - Frame),
      LastFrame(LastFrame) {
  const size_t bytes = static_cast<size_t>(Render.Width) * 3 + kSlack;
  SamplesA.resize(bytes);
  SamplesB.resize(bytes);
  Mixed.resize(bytes);
}

#if defined(TWEENIX_X86)

namespace {

// Spans sample the pictures a few lines apart and only a few cache lines each, too short
// for the hardware to see a stream. The next rows' spans sample about the same columns a
// few source rows further down: fetch those while this span is drawn.
// noipa: with nothing but prefetches the compiler would drop the call as without effect.
__attribute__((noipa, target("avx2"))) void Prefetch(const TVectorSpans& v, int Count,
                                                     const double* Start, const double* Step,
                                                     __m128i mul, int PixelSize) {
  constexpr int kRowsAhead = 3, kMostLines = 48;
  const __m256d s0 = _mm256_loadu_pd(Start);
  const __m256d s1 =
      _mm256_add_pd(s0, _mm256_mul_pd(_mm256_loadu_pd(Step), _mm256_set1_pd(Count - 1)));
  const __m128i lo = _mm256_cvttpd_epi32(_mm256_min_pd(s0, s1));
  const __m128i hi = _mm256_cvttpd_epi32(_mm256_max_pd(s0, s1));
  const __m128i ahead = _mm_setr_epi32(0, kRowsAhead, 0, kRowsAhead);
  const __m128i first = _mm_madd_epi16(_mm_packs_epi32(_mm_add_epi32(lo, ahead), lo), mul);
  const __m128i last = _mm_madd_epi16(_mm_packs_epi32(_mm_add_epi32(hi, ahead), hi), mul);
  const int64_t ends[2][2] = {{_mm_cvtsi128_si32(first), _mm_cvtsi128_si32(last)},
                              {_mm_extract_epi32(first, 1), _mm_extract_epi32(last, 1)}};
  const uint8_t* base[2] = {v.A, v.B};
  const int64_t size[2] = {v.SizeA, v.SizeB};
  for (int k = 0; k < 2; ++k) {
    const int64_t from = ends[k][0], to = std::min(ends[k][1] + PixelSize, size[k] - 1);
    if (to - from > 64 * kMostLines) continue;
    for (int64_t p = from; p <= to; p += 64)
      _mm_prefetch(reinterpret_cast<const char*>(base[k] + p), _MM_HINT_T0);
  }
}

__attribute__((noipa, target("avx2,prfchw"))) void PrefetchOut(const uint8_t* Out, int Bytes) {
  for (int k = 0; k < Bytes + 64; k += 64) __builtin_prefetch(Out + k, 1, 3);
}

// The nearest samples along a span, the four coordinates in one register: the same
// additions as the plain code, and the conversion rounds halves to even as the processor
// does by default.
template <int PixelSize>
__attribute__((target("avx2"))) void Gather(const TVectorSpans& v, int Count, const double* Start,
                                            const double* Step, uint8_t* ToA, uint8_t* ToB) {
  __m256d s = _mm256_loadu_pd(Start);
  const __m256d step = _mm256_loadu_pd(Step);
  const __m128i mul = _mm_setr_epi16(PixelSize, static_cast<int16_t>(v.StrideA), PixelSize,
                                     static_cast<int16_t>(v.StrideB), 0, 0, 0, 0);
  const uint8_t* a = v.A;
  const uint8_t* b = v.B;
  Prefetch(v, Count, Start, Step, mul, PixelSize);
  for (int i = 0; i < Count; ++i) {
    const __m128i xy = _mm256_cvtpd_epi32(s);
    const __m128i offsets = _mm_madd_epi16(_mm_packs_epi32(xy, xy), mul);
    const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(offsets));
    const uint8_t* pa = a + static_cast<uint32_t>(both);
    const uint8_t* pb = b + static_cast<uint32_t>(both >> 32);
    if constexpr (PixelSize == 1) {
      ToA[i] = *pa;
      ToB[i] = *pb;
    } else {
      // Pictures keep a spare byte after the last pixel, so a pixel reads as a word.
      uint32_t wa, wb;
      std::memcpy(&wa, pa, 4);
      std::memcpy(&wb, pb, 4);
      std::memcpy(ToA + 3 * i, &wa, 4);
      std::memcpy(ToB + 3 * i, &wb, 4);
    }
    s = _mm256_add_pd(s, step);
  }
}

// nearest((b (L - f) + a f) / L) for 16 samples: the sum is exact in 16 bits, and a float
// quotient of such small integers is a half exactly when the true one is, and otherwise
// far from one, so the default rounding gives the even neighbour as the integer rule does.
__attribute__((target("avx2"))) inline __m128i Mix16(__m128i a, __m128i b, __m256i wa, __m256i wb,
                                                     __m256 last) {
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(a), wa),
                                       _mm256_mullo_epi16(_mm256_cvtepu8_epi16(b), wb));
  const __m256i lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(sum));
  const __m256i hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(sum, 1));
  const __m256i qlo = _mm256_cvtps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(lo), last));
  const __m256i qhi = _mm256_cvtps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(hi), last));
  const __m256i q16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(qlo, qhi), 0xD8);
  return _mm_packus_epi16(_mm256_castsi256_si128(q16), _mm256_extracti128_si256(q16, 1));
}

__attribute__((target("avx2"))) void MixAll(const TVectorSpans& v, int Bytes, const uint8_t* a,
                                            const uint8_t* b, uint8_t* out) {
  const __m256i wa = _mm256_set1_epi16(static_cast<int16_t>(v.WeightA));
  const __m256i wb = _mm256_set1_epi16(static_cast<int16_t>(v.WeightB));
  const __m256 last = _mm256_set1_ps(static_cast<float>(v.LastFrame));
  for (int k = 0; k < Bytes; k += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                     Mix16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)), wa, wb, last));
}

// Which of the 48 averaged bytes of 16 render pixels each of the 24 bytes of 8 frame
// pixels takes, as byte shuffles of the three 16-byte blocks into the low 16 and the high
// 8 output bytes: 24-bit keeps three channels of every other pixel, grey the first one.
struct ReduceMasks {
  alignas(16) int8_t low[2][3][16];
  alignas(16) int8_t high[2][3][16];
  ReduceMasks() {
    for (int grey = 0; grey < 2; ++grey)
      for (int block = 0; block < 3; ++block)
        for (int i = 0; i < 16; ++i) {
          auto pick = [&](int out) {
            const int p = 6 * (out / 3) + (grey ? 0 : out % 3);
            return static_cast<int8_t>(p / 16 == block ? p % 16 : -128);
          };
          low[grey][block][i] = pick(i);
          high[grey][block][i] = i < 8 ? pick(16 + i) : -128;
        }
  }
};

__attribute__((target("avx2"))) inline __m256i Wide(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) inline __m128i Average16(const uint8_t* r0, const uint8_t* r1) {
  const __m256i sum = _mm256_add_epi16(
      _mm256_add_epi16(Wide(r0), Wide(r0 + 3)),
      _mm256_add_epi16(_mm256_add_epi16(Wide(r1), Wide(r1 + 3)), _mm256_set1_epi16(2)));
  const __m256i mean = _mm256_srli_epi16(sum, 2);
  return _mm_packus_epi16(_mm256_castsi256_si128(mean), _mm256_extracti128_si256(mean, 1));
}

}  // namespace

__attribute__((target("avx2"))) int ReduceRowVector(const uint8_t* R0, const uint8_t* R1,
                                                    uint8_t* Out, int Width, bool Grey) {
  static const ReduceMasks masks;
  const int g = Grey ? 1 : 0;
  __m128i low[3], high[3];
  for (int k = 0; k < 3; ++k) {
    low[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.low[g][k]));
    high[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.high[g][k]));
  }
  // Eight frame pixels read 48 render bytes and 3 beyond, which must lie in the row.
  int x = 0;
  for (; 6 * x + 51 <= 6 * Width; x += 8, R0 += 48, R1 += 48, Out += 24) {
    const __m128i f0 = Average16(R0, R1), f1 = Average16(R0 + 16, R1 + 16),
                  f2 = Average16(R0 + 32, R1 + 32);
    const __m128i lo =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(f0, low[0]), _mm_shuffle_epi8(f1, low[1])),
                     _mm_shuffle_epi8(f2, low[2]));
    const __m128i hi =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(f0, high[0]), _mm_shuffle_epi8(f1, high[1])),
                     _mm_shuffle_epi8(f2, high[2]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + 16), hi);
  }
  return x;
}

void TVectorSpans::Draw(uint8_t* Out, int Count, const double* Start, const double* Step) {
  uint8_t* sa = SamplesA.data();
  uint8_t* sb = SamplesB.data();
  uint8_t* mixed = Mixed.data();
  // The frame is stored in span order, row by row; a store that misses the cache holds up
  // every later one, so the rows below are fetched for writing before they are reached.
  if (Out + 3 * static_cast<ptrdiff_t>(RenderStride) < RenderEnd)
    PrefetchOut(Out + 2 * static_cast<ptrdiff_t>(RenderStride), 3 * Count);
  if (Grey) {
    Gather<1>(*this, Count, Start, Step, sa, sb);
    MixAll(*this, Count, sa, sb, mixed);
    for (int i = 0; i < Count; ++i, Out += 3) Out[0] = Out[1] = Out[2] = mixed[i];
  } else {
    Gather<3>(*this, Count, Start, Step, sa, sb);
    MixAll(*this, 3 * Count, sa, sb, mixed);
    std::memcpy(Out, mixed, static_cast<size_t>(Count) * 3);
  }
}

#else

void TVectorSpans::Draw(uint8_t*, int, const double*, const double*) { std::abort(); }

int ReduceRowVector(const uint8_t*, const uint8_t*, uint8_t*, int, bool) { return 0; }

#endif

}  // namespace tweenix
