#include "animation/vector_spans.h"

#include <algorithm>
#include <cmath>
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

// The scratch holds A's samples of a batch of spans and, this far after them, B's: one
// pointer per lane then addresses both.
constexpr int kSamplesB = 1 << 18;

// A sum b (L - f) + a f of at most 255 L fits an unsigned 16-bit lane up to L = 257.
constexpr int kLongestShortMix = 257;

}  // namespace

int VectorSpansWidth() {
#if defined(TWEENIX_X86)
  static const int width = [] {
    if (!__builtin_cpu_supports("avx2") || std::getenv("TWEENIX_PLAIN_RENDER")) return 0;
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi"))
      return 512;
    return 256;
  }();
  return width;
#else
  return 0;
#endif
}

bool VectorSpansAvailable() { return VectorSpansWidth() >= 256; }

bool VectorSpansFit(int WidthA, int HeightA, int WidthB, int HeightB, bool Grey, int LastFrame) {
  // Any frame count: the mix works in 16-bit lanes up to kLongestShortMix, in doubles beyond.
  const int px = Grey ? 1 : 3;
  constexpr int kMax = 32767;
  return LastFrame >= 1 && HeightA <= kMax && HeightB <= kMax && WidthA <= kMax / px &&
         WidthB <= kMax / px;
}

TVectorSpans::TVectorSpans(const TLinearBitmap& A, const TLinearBitmap& B, int Frame, int LastFrame)
    : A(A.Map.get()),
      B(B.Map.get()),
      StrideA(A.BytesPerLine),
      StrideB(B.BytesPerLine),
      Grey(A.PixelFormat == pf8bit),
      WeightA(Frame),
      WeightB(LastFrame - Frame),
      LastFrame(LastFrame),
      Width(VectorSpansWidth()),
      Narrow(false) {}

void TVectorSpans::Add(uint8_t* Out, int Count, const double* Start, const double* Step) {
  TSpanJob& job = Jobs_.emplace_back();
  job.Out = Out;
  job.Count = Count;
  std::memcpy(job.Start, Start, sizeof job.Start);
  std::memcpy(job.Step, Step, sizeof job.Step);
}

#if defined(TWEENIX_X86)
__attribute__((target("avx2"))) void TVectorSpans::AddBetween(uint8_t* Out, int Count,
                                                              const double* From,
                                                              const double* To) {
  TSpanJob& job = Jobs_.emplace_back();
  job.Out = Out;
  job.Count = Count;
  const __m256d from = _mm256_loadu_pd(From);
  _mm256_storeu_pd(job.Start, from);
  _mm256_storeu_pd(job.Step, Count > 1 ? _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(To), from),
                                                       _mm256_set1_pd(Count - 1))
                                       : _mm256_setzero_pd());
}
#else
void TVectorSpans::AddBetween(uint8_t* Out, int Count, const double* From, const double* To) {
  double step[4] = {};
  for (int k = 0; k < 4 && Count > 1; ++k) step[k] = (To[k] - From[k]) / (Count - 1);
  Add(Out, Count, From, step);
}
#endif

void TVectorSpans::Draw(uint8_t* Out, int Count, const double* Start, const double* Step) {
  Add(Out, Count, Start, Step);
  Flush();
}

#if defined(TWEENIX_X86)

namespace {

// What the rows below will read, fetched while this row is drawn: spans sample the
// pictures a few lines apart and only a few cache lines each, too short for the hardware
// to see a stream. The next rows' spans sample about the same columns a few source rows
// further down: those are fetched at points along each span's path close enough to meet
// every cache line it crosses, Rows source rows at each point (a caller that fetches every
// few rows asks for as many: the work per span is then shared). (The frame itself is left
// to the hardware: fetching its rows ahead for writing measured no faster, and slower at
// 1080p.)
// noipa: with nothing but prefetches the compiler would drop the call as without effect.
__attribute__((noipa, target("avx2"))) void FetchAhead(const TVectorSpans& v, const TSpanJob* Jobs,
                                                       size_t Count, int Rows) {
  constexpr int kRowsAhead = 3;
  const int px = v.Grey ? 1 : 3;
  const __m128i mul =
      _mm_setr_epi16(static_cast<int16_t>(px), static_cast<int16_t>(v.StrideA),
                     static_cast<int16_t>(px), static_cast<int16_t>(v.StrideB), 0, 0, 0, 0);
  const __m256d ahead = _mm256_setr_pd(0, kRowsAhead, 0, kRowsAhead);
  auto fetch = [&](__m256d p) __attribute__((target("avx2"))) {
    const __m128i xy = _mm256_cvttpd_epi32(p);
    const uint64_t both =
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_madd_epi16(_mm_packs_epi32(xy, xy), mul)));
    // A prefetch never faults, so points past the last row need no care.
    const char* a = reinterpret_cast<const char*>(v.A + static_cast<uint32_t>(both));
    const char* b = reinterpret_cast<const char*>(v.B + static_cast<uint32_t>(both >> 32));
    for (int r = 0; r < Rows; ++r, a += v.StrideA, b += v.StrideB) {
      _mm_prefetch(a, _MM_HINT_T0);
      _mm_prefetch(b, _MM_HINT_T0);
    }
  };
  for (size_t j = 0; j < Count; ++j) {
    const TSpanJob& job = Jobs[j];
    // Spans that enlarge (antialias draws twice the size) meet a line every 64 / step pixels.
    const double widest = std::max({0.125, std::abs(job.Step[0]), std::abs(job.Step[2])});
    const int every = std::max(1, static_cast<int>(64 / (px * widest)));
    const __m256d first = _mm256_add_pd(_mm256_loadu_pd(job.Start), ahead);
    const __m256d step = _mm256_loadu_pd(job.Step);
    const __m256d jump = _mm256_mul_pd(step, _mm256_set1_pd(every));
    __m256d p = first;
    for (int i = 0; i < job.Count - 1; i += every, p = _mm256_add_pd(p, jump)) fetch(p);
    fetch(_mm256_add_pd(first, _mm256_mul_pd(step, _mm256_set1_pd(job.Count - 1))));
  }
}

// Copies the samples of A and B at the two offsets packed in Both.
template <int PixelSize>
__attribute__((target("avx2"))) inline void Put(const uint8_t* A, const uint8_t* B, uint64_t Both,
                                                uint8_t* ToA) {
  uint8_t* ToB = ToA + kSamplesB;
  const uint8_t* pa = A + static_cast<uint32_t>(Both);
  const uint8_t* pb = B + static_cast<uint32_t>(Both >> 32);
  if constexpr (PixelSize == 1) {
    *ToA = *pa;
    *ToB = *pb;
  } else {
    // Pictures keep a spare byte after the last pixel, so a pixel reads as a word; the
    // word's fourth byte lands in the scratch gap after the span or is overwritten.
    uint32_t wa, wb;
    std::memcpy(&wa, pa, 4);
    std::memcpy(&wb, pb, 4);
    std::memcpy(ToA, &wa, 4);
    std::memcpy(ToB, &wb, 4);
  }
}

// The offsets of the nearest samples of two points, each (X1, Y1, X2, Y2): the
// conversion rounds halves to even as the processor does by default, and one
// multiply-add makes all four offsets.
__attribute__((target("avx2"))) inline __m128i Offsets(__m256d s0, __m256d s1, __m128i mul) {
  return _mm_madd_epi16(_mm_packs_epi32(_mm256_cvtpd_epi32(s0), _mm256_cvtpd_epi32(s1)), mul);
}

template <int PixelSize>
__attribute__((target("avx2"))) inline void Sample(const uint8_t* A, const uint8_t* B, __m128i mul,
                                                   __m256d s, uint8_t* ToA) {
  Put<PixelSize>(A, B, static_cast<uint64_t>(_mm_cvtsi128_si64(Offsets(s, s, mul))), ToA);
}

template <int PixelSize>
__attribute__((target("avx2"))) void SampleRun(const uint8_t* A, const uint8_t* B, __m128i mul,
                                               __m256d s, __m256d step, uint8_t* ToA, int Count) {
  for (int i = 0; i < Count; ++i) {
    Sample<PixelSize>(A, B, mul, s, ToA + PixelSize * i);
    s = _mm256_add_pd(s, step);
  }
}

// The samples of all queued spans, into the scratch. Each span's coordinates are a chain
// of dependent additions; four spans advance side by side so that the chains overlap,
// each lane taking the next span when its own ends.
template <int PixelSize>
__attribute__((target("avx2"))) void SampleAll(const TVectorSpans& v, const TSpanJob* Jobs,
                                               const int32_t* At, size_t Count, uint8_t* ToA) {
  const __m128i mul = _mm_setr_epi16(
      PixelSize, static_cast<int16_t>(v.StrideA), PixelSize, static_cast<int16_t>(v.StrideB),
      PixelSize, static_cast<int16_t>(v.StrideA), PixelSize, static_cast<int16_t>(v.StrideB));
  const uint8_t* a = v.A;
  const uint8_t* b = v.B;
  constexpr int kLanes = 4;
  size_t next = 0;
  if (Count >= kLanes) {
    __m256d s[kLanes], step[kLanes];
    uint8_t* da[kLanes];
    int left[kLanes];
#pragma GCC unroll 4
    for (int l = 0; l < kLanes; ++l, ++next) {
      s[l] = _mm256_loadu_pd(Jobs[next].Start);
      step[l] = _mm256_loadu_pd(Jobs[next].Step);
      da[l] = ToA + At[next];
      left[l] = Jobs[next].Count;
    }
    for (;;) {
      const int m = std::min(std::min(left[0], left[1]), std::min(left[2], left[3]));
      for (size_t o = 0; o < static_cast<size_t>(PixelSize * m); o += PixelSize) {
        const __m128i o01 = Offsets(s[0], s[1], mul), o23 = Offsets(s[2], s[3], mul);
        Put<PixelSize>(a, b, static_cast<uint64_t>(_mm_cvtsi128_si64(o01)), da[0] + o);
        Put<PixelSize>(a, b, static_cast<uint64_t>(_mm_extract_epi64(o01, 1)), da[1] + o);
        Put<PixelSize>(a, b, static_cast<uint64_t>(_mm_cvtsi128_si64(o23)), da[2] + o);
        Put<PixelSize>(a, b, static_cast<uint64_t>(_mm_extract_epi64(o23, 1)), da[3] + o);
#pragma GCC unroll 4
        for (int l = 0; l < kLanes; ++l) s[l] = _mm256_add_pd(s[l], step[l]);
      }
      bool ended = false;
#pragma GCC unroll 4
      for (int l = 0; l < kLanes; ++l) {
        da[l] += PixelSize * m;
        left[l] -= m;
        if (left[l] > 0) continue;
        if (next == Count) {
          ended = true;
          continue;
        }
        s[l] = _mm256_loadu_pd(Jobs[next].Start);
        step[l] = _mm256_loadu_pd(Jobs[next].Step);
        da[l] = ToA + At[next];
        left[l] = Jobs[next].Count;
        ++next;
      }
      if (ended) break;
    }
#pragma GCC unroll 4
    for (int l = 0; l < kLanes; ++l)
      if (left[l] > 0) SampleRun<PixelSize>(a, b, mul, s[l], step[l], da[l], left[l]);
  }
  for (; next < Count; ++next)
    SampleRun<PixelSize>(a, b, mul, _mm256_loadu_pd(Jobs[next].Start),
                         _mm256_loadu_pd(Jobs[next].Step), ToA + At[next], Jobs[next].Count);
}

struct MixConstants {
  __m256i wa, wb, magic, last, one, half;
  __m128i shift1, shift2;
};

// Odd frame counts up to this one round as floor((sum + (L - 1) / 2) / L), which stays
// within 16 bits: an odd L has no halves.
constexpr int kLongestOddShortMix = 255;

// The 16-bit mix's constants for frame counts up to kLongestShortMix. Division of a 16-bit
// n by L as (t + ((n - t) >> Shift1)) >> Shift2 with t the high half of n * Magic, exact
// for every n (the unsigned round-up method for 16-bit words).
struct ShortWeights {
  int16_t WeightA, WeightB, Last, Half;  // f, L - f, L, (L - 1) / 2
  uint16_t Magic;                        // used as unsigned
  int Shift1, Shift2;
  explicit ShortWeights(const TVectorSpans& v) {
    const int last = v.LastFrame;
    int l = 0;
    while ((1 << l) < last) ++l;
    WeightA = static_cast<int16_t>(v.WeightA);
    WeightB = static_cast<int16_t>(v.WeightB);
    Last = static_cast<int16_t>(last);
    Half = static_cast<int16_t>((last - 1) / 2);
    Magic = static_cast<uint16_t>(65536LL * ((1LL << l) - last) / last + 1);
    Shift1 = std::min(l, 1);
    Shift2 = std::max(l - 1, 0);
  }
};

// nearest((b (L - f) + a f) / L), halves to even, for 16 samples: the sum is exact in
// 16 bits; q = floor(sum / L) by the multiply-and-shift division, then q + 1 when twice
// the remainder exceeds L, or equals it and q is odd. Odd L (up to kLongestOddShortMix)
// adds (L - 1) / 2 first and needs no remainder.
template <bool Odd>
__attribute__((target("avx2"))) inline __m128i Mix16(__m128i a, __m128i b, const MixConstants& k) {
  __m256i n = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(a), k.wa),
                               _mm256_mullo_epi16(_mm256_cvtepu8_epi16(b), k.wb));
  if constexpr (Odd) n = _mm256_add_epi16(n, k.half);
  const __m256i t = _mm256_mulhi_epu16(n, k.magic);
  __m256i q = _mm256_srl_epi16(
      _mm256_add_epi16(t, _mm256_srl_epi16(_mm256_sub_epi16(n, t), k.shift1)), k.shift2);
  if constexpr (Odd)
    return _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
  const __m256i r = _mm256_sub_epi16(n, _mm256_mullo_epi16(q, k.last));
  const __m256i up = _mm256_cmpgt_epi16(
      _mm256_add_epi16(_mm256_add_epi16(r, r), _mm256_and_si256(q, k.one)), k.last);
  q = _mm256_sub_epi16(q, up);
  return _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
}

__attribute__((target("avx2"))) inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Mixes one span's samples (bytes of them, one per output byte) straight into the frame.
// Nothing beyond the span is touched (a neighbouring span may already be there): a span's
// last part is mixed again from its last 16 bytes, overlapping what is done, and only
// spans shorter than that go through a small buffer.
template <typename Mixer>
__attribute__((target("avx2"))) void MixBytes(const Mixer& mix, const uint8_t* a, const uint8_t* b,
                                              int bytes, uint8_t* Out) {
  if (bytes < 16) {
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), mix(Load16(a), Load16(b)));
    std::memcpy(Out, rest, static_cast<size_t>(bytes));
    return;
  }
  int o = 0;
  for (; o + 16 <= bytes; o += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + o), mix(Load16(a + o), Load16(b + o)));
  if (o < bytes) {
    o = bytes - 16;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + o), mix(Load16(a + o), Load16(b + o)));
  }
}

// Which mixed sample each of 48 output bytes takes: grey pixels are three equal bytes.
struct SpreadMasks {
  alignas(16) int8_t mask[3][16];
  SpreadMasks() {
    for (int block = 0; block < 3; ++block)
      for (int i = 0; i < 16; ++i) mask[block][i] = static_cast<int8_t>((16 * block + i) / 3);
  }
};

template <typename Mixer>
__attribute__((target("avx2"))) void MixSpanGrey(const Mixer& mix, const uint8_t* a,
                                                 const uint8_t* b, int Pixels, uint8_t* Out) {
  static const SpreadMasks spread;
  const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.mask[0]));
  const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.mask[1]));
  const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.mask[2]));
  auto put = [&](int i, uint8_t* to) __attribute__((target("avx2"))) {
    const __m128i g = mix(Load16(a + i), Load16(b + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(g, m0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_shuffle_epi8(g, m1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), _mm_shuffle_epi8(g, m2));
  };
  // As above: the last 16 pixels again, overlapping, or a buffer for short spans.
  if (Pixels < 16) {
    alignas(16) uint8_t rest[48];
    put(0, rest);
    std::memcpy(Out, rest, static_cast<size_t>(3 * Pixels));
    return;
  }
  int i = 0;
  for (; i + 16 <= Pixels; i += 16) put(i, Out + 3 * i);
  if (i < Pixels) put(Pixels - 16, Out + 3 * (Pixels - 16));
}

// The 16-bit mix of Mix16.
template <bool Odd>
struct ShortMix {
  MixConstants k;
  __attribute__((target("avx2"))) explicit ShortMix(const ShortWeights& w)
      : k{_mm256_set1_epi16(w.WeightA),
          _mm256_set1_epi16(w.WeightB),
          _mm256_set1_epi16(static_cast<int16_t>(w.Magic)),
          _mm256_set1_epi16(w.Last),
          _mm256_set1_epi16(1),
          _mm256_set1_epi16(w.Half),
          _mm_cvtsi32_si128(w.Shift1),
          _mm_cvtsi32_si128(w.Shift2)} {}
  __attribute__((target("avx2"))) __m128i operator()(__m128i a, __m128i b) const {
    return Mix16<Odd>(a, b, k);
  }
};

// The same rounded quotient for frame counts from 2 to kLongestByteMix, with less work:
// both weights fit signed bytes, so one multiply-add of interleaved samples makes each sum
// n = a f + b (L - f), below 2^15. For odd L (no halves) the nearest quotient is
// floor((n + (L - 1) / 2) / L); for even L, floor((n + L / 2) / L) and
// floor((n + L / 2 - 1) / L) differ only on a half, where the even one of them is kept.
// Each floor is a multiply-high by floor(2^(15 + l) / L) + 1 and a shift by l - 1, with
// 2^l the least power of two not below L: exact for every sum below 2^15.
constexpr int kLongestByteMix = 127;

struct ByteWeights {
  int16_t Weights;   // the byte pair (f, L - f)
  int16_t Up, Down;  // added before each floor
  uint16_t Magic;    // used as unsigned
  int Shift;
  explicit ByteWeights(const TVectorSpans& v) {
    const int last = v.LastFrame;
    int l = 0;
    while ((1 << l) < last) ++l;
    Weights = static_cast<int16_t>(v.WeightA | v.WeightB << 8);
    Up = static_cast<int16_t>(last / 2);
    Down = static_cast<int16_t>(last / 2 - 1);
    Magic = static_cast<uint16_t>((1 << (15 + l)) / last + 1);
    Shift = l - 1;
  }
};

template <bool Even>
struct ByteWeightMix16 {
  __m256i weights, up, down, magic;
  __m128i shift;

  __attribute__((target("avx2"))) explicit ByteWeightMix16(const ByteWeights& w)
      : weights(_mm256_set1_epi16(w.Weights)),
        up(_mm256_set1_epi16(w.Up)),
        down(_mm256_set1_epi16(w.Down)),
        magic(_mm256_set1_epi16(static_cast<int16_t>(w.Magic))),
        shift(_mm_cvtsi32_si128(w.Shift)) {}
  __attribute__((target("avx2"))) __m256i Floor(__m256i n, __m256i add) const {
    return _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(n, add), magic), shift);
  }
  __attribute__((target("avx2"))) __m128i operator()(__m128i a, __m128i b) const {
    const __m256i n = _mm256_maddubs_epi16(
        _mm256_set_m128i(_mm_unpackhi_epi8(a, b), _mm_unpacklo_epi8(a, b)), weights);
    __m256i q = Floor(n, up);
    // The two floors differ by one only on a half: then bit 0 goes, leaving the even one.
    if constexpr (Even) q = _mm256_andnot_si256(_mm256_sub_epi16(q, Floor(n, down)), q);
    return _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
  }
};

// The same rounded quotient for frame counts whose sums outgrow 16 bits, in doubles: the
// sum n = a f + b (L - f) is exact (below 2^40), and so is the rounding of the correctly
// rounded n / L to the nearest integer, halves to even: a quotient that is a half is
// exact in binary, and any other lies at least 1 / 2L from a half, farther than the
// division's error of at most 255 * 2^-53 for every L below 2^44. For odd L no quotient is
// a half, so n times the rounded reciprocal of L (within 255 * 2^-52 of n / L) rounds the
// same, without the division, which bounds this mix.
template <bool Odd>
struct LongMix {
  __m256d f, g, last, reciprocal;
  __attribute__((target("avx2"))) explicit LongMix(const TVectorSpans& v)
      : f(_mm256_set1_pd(v.WeightA)),
        g(_mm256_set1_pd(v.WeightB)),
        last(_mm256_set1_pd(v.LastFrame)),
        reciprocal(_mm256_set1_pd(1.0 / v.LastFrame)) {}
  __attribute__((target("avx2"))) __m128i Four(__m128i a, __m128i b) const {
    const __m256d n = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepu8_epi32(a)), f),
                                    _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepu8_epi32(b)), g));
    return _mm256_cvtpd_epi32(Odd ? _mm256_mul_pd(n, reciprocal) : _mm256_div_pd(n, last));
  }
  __attribute__((target("avx2"))) __m128i operator()(__m128i a, __m128i b) const {
    const __m128i q0 = Four(a, b), q1 = Four(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    const __m128i q2 = Four(_mm_srli_si128(a, 8), _mm_srli_si128(b, 8));
    const __m128i q3 = Four(_mm_srli_si128(a, 12), _mm_srli_si128(b, 12));
    return _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
  }
};

template <typename Mixer>
__attribute__((target("avx2"))) void MixEach(const Mixer& mix, bool Grey, bool Narrow,
                                             const TSpanJob* Jobs, const int32_t* At, size_t Count,
                                             const uint8_t* a, const uint8_t* b) {
  // Grey samples go to three bytes each, or one in a grey render buffer.
  const int spread = Grey && !Narrow ? 3 : 1, px = Grey ? 1 : 3;
  for (size_t j = 0; j < Count; ++j) {
    if (spread == 3)
      MixSpanGrey(mix, a + At[j], b + At[j], Jobs[j].Count, Jobs[j].Out);
    else
      MixBytes(mix, a + At[j], b + At[j], px * Jobs[j].Count, Jobs[j].Out);
  }
}

__attribute__((target("avx2"))) void MixAll(const TVectorSpans& v, const TSpanJob* Jobs,
                                            const int32_t* At, size_t Count, const uint8_t* a,
                                            const uint8_t* b) {
  if (v.LastFrame > kLongestShortMix) {
    if (v.LastFrame % 2 == 1)
      MixEach(LongMix<true>(v), v.Grey, v.Narrow, Jobs, At, Count, a, b);
    else
      MixEach(LongMix<false>(v), v.Grey, v.Narrow, Jobs, At, Count, a, b);
    return;
  }
  if (v.LastFrame >= 2 && v.LastFrame <= kLongestByteMix) {
    if (v.LastFrame % 2 == 0)
      MixEach(ByteWeightMix16<true>(ByteWeights(v)), v.Grey, v.Narrow, Jobs, At, Count, a, b);
    else
      MixEach(ByteWeightMix16<false>(ByteWeights(v)), v.Grey, v.Narrow, Jobs, At, Count, a, b);
    return;
  }
  if (v.LastFrame % 2 == 1 && v.LastFrame <= kLongestOddShortMix)
    MixEach(ShortMix<true>(ShortWeights(v)), v.Grey, v.Narrow, Jobs, At, Count, a, b);
  else
    MixEach(ShortMix<false>(ShortWeights(v)), v.Grey, v.Narrow, Jobs, At, Count, a, b);
}

// GCC 12's AVX-512 headers fill unused lanes from a placeholder that this warning takes
// for an uninitialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The same mix as Mix16 for 32 samples in 512-bit registers, where the processor has them.
#define TWEENIX_WIDE __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

struct WideMixConstants {
  __m512i wa, wb, magic, last, one, half;
  __m128i shift1, shift2;
};

template <bool Odd>
TWEENIX_WIDE inline __m256i Mix32(__m256i a, __m256i b, const WideMixConstants& k) {
  __m512i n = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_cvtepu8_epi16(a), k.wa),
                               _mm512_mullo_epi16(_mm512_cvtepu8_epi16(b), k.wb));
  if constexpr (Odd) n = _mm512_add_epi16(n, k.half);
  const __m512i t = _mm512_mulhi_epu16(n, k.magic);
  __m512i q = _mm512_srl_epi16(
      _mm512_add_epi16(t, _mm512_srl_epi16(_mm512_sub_epi16(n, t), k.shift1)), k.shift2);
  if constexpr (Odd) return _mm512_cvtepi16_epi8(q);
  const __m512i r = _mm512_sub_epi16(n, _mm512_mullo_epi16(q, k.last));
  const __mmask32 up = _mm512_cmpgt_epi16_mask(
      _mm512_add_epi16(_mm512_add_epi16(r, r), _mm512_and_si512(q, k.one)), k.last);
  // q is at most 255, so narrowing keeps it.
  return _mm512_cvtepi16_epi8(_mm512_mask_add_epi16(q, up, q, k.one));
}

TWEENIX_WIDE inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TWEENIX_WIDE inline __m512i Load64(const uint8_t* p) { return _mm512_loadu_si512(p); }

// Mix32 for 64 samples.
template <bool Odd>
struct WideMix {
  WideMixConstants k;
  TWEENIX_WIDE explicit WideMix(const ShortWeights& w)
      : k{_mm512_set1_epi16(w.WeightA),
          _mm512_set1_epi16(w.WeightB),
          _mm512_set1_epi16(static_cast<int16_t>(w.Magic)),
          _mm512_set1_epi16(w.Last),
          _mm512_set1_epi16(1),
          _mm512_set1_epi16(w.Half),
          _mm_cvtsi32_si128(w.Shift1),
          _mm_cvtsi32_si128(w.Shift2)} {}
  TWEENIX_WIDE __m512i operator()(__m512i a, __m512i b) const {
    const __m256i low = Mix32<Odd>(_mm512_castsi512_si256(a), _mm512_castsi512_si256(b), k);
    const __m256i high =
        Mix32<Odd>(_mm512_extracti64x4_epi64(a, 1), _mm512_extracti64x4_epi64(b, 1), k);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
  }
};

// ByteWeightMix16 for 64 samples.
template <bool Even>
struct ByteWeightMix64 {
  __m512i weights;  // byte pairs (f, L - f)
  __m512i up, down, magic;
  __m128i shift;

  TWEENIX_WIDE explicit ByteWeightMix64(const ByteWeights& w)
      : weights(_mm512_set1_epi16(w.Weights)),
        up(_mm512_set1_epi16(w.Up)),
        down(_mm512_set1_epi16(w.Down)),
        magic(_mm512_set1_epi16(static_cast<int16_t>(w.Magic))),
        shift(_mm_cvtsi32_si128(w.Shift)) {}
  TWEENIX_WIDE __m512i Floor(__m512i n, __m512i add) const {
    return _mm512_srl_epi16(_mm512_mulhi_epu16(_mm512_add_epi16(n, add), magic), shift);
  }
  TWEENIX_WIDE __m512i Nearest(__m512i n) const {
    const __m512i q = Floor(n, up);
    if constexpr (!Even) return q;
    // The two floors differ by one only on a half: then bit 0 goes, leaving the even one.
    return _mm512_andnot_si512(_mm512_sub_epi16(q, Floor(n, down)), q);
  }
  TWEENIX_WIDE __m512i operator()(__m512i a, __m512i b) const {
    // Interleaving and packing both work within 128-bit lanes, so the order comes back.
    return _mm512_packus_epi16(Nearest(_mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), weights)),
                               Nearest(_mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), weights)));
  }
};

// LongMix for 64 samples, eight at a time.
template <bool Odd>
struct LongMix64 {
  __m512d f, g, last, reciprocal;
  TWEENIX_WIDE explicit LongMix64(const TVectorSpans& v)
      : f(_mm512_set1_pd(v.WeightA)),
        g(_mm512_set1_pd(v.WeightB)),
        last(_mm512_set1_pd(v.LastFrame)),
        reciprocal(_mm512_set1_pd(1.0 / v.LastFrame)) {}
  // Samples 8 k to 8 k + 7 of a and b.
  TWEENIX_WIDE __m256i Eight(__m128i a, __m128i b) const {
    // Both products are integers below 2^40, so the fused sum is exact.
    const __m512d n =
        _mm512_fmadd_pd(_mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(a)), f,
                        _mm512_mul_pd(_mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(b)), g));
    return _mm512_cvtpd_epi32(Odd ? _mm512_mul_pd(n, reciprocal) : _mm512_div_pd(n, last));
  }
  TWEENIX_WIDE __m128i Sixteen(__m128i a, __m128i b) const {
    const __m256i low = Eight(a, b), high = Eight(_mm_srli_si128(a, 8), _mm_srli_si128(b, 8));
    // Each quotient is at most 255, so narrowing keeps it.
    return _mm512_cvtepi32_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1));
  }
  TWEENIX_WIDE __m512i operator()(__m512i a, __m512i b) const {
    __m512i out =
        _mm512_castsi128_si512(Sixteen(_mm512_castsi512_si128(a), _mm512_castsi512_si128(b)));
    out = _mm512_inserti32x4(
        out, Sixteen(_mm512_extracti32x4_epi32(a, 1), _mm512_extracti32x4_epi32(b, 1)), 1);
    out = _mm512_inserti32x4(
        out, Sixteen(_mm512_extracti32x4_epi32(a, 2), _mm512_extracti32x4_epi32(b, 2)), 2);
    return _mm512_inserti32x4(
        out, Sixteen(_mm512_extracti32x4_epi32(a, 3), _mm512_extracti32x4_epi32(b, 3)), 3);
  }
};

// The first Bytes (below 64) bits.
inline uint64_t FirstBytes(int Bytes) { return (uint64_t{1} << Bytes) - 1; }

// As MixBytes; the part after the last whole vector is stored under a byte mask (the
// scratch may be read past the span's end).
template <typename Mixer>
TWEENIX_WIDE void MixBytesWide(const Mixer& mix, const uint8_t* a, const uint8_t* b, int bytes,
                               uint8_t* Out) {
  int o = 0;
  for (; o + 64 <= bytes; o += 64) _mm512_storeu_si512(Out + o, mix(Load64(a + o), Load64(b + o)));
  if (o < bytes)
    _mm512_mask_storeu_epi8(Out + o, FirstBytes(bytes - o), mix(Load64(a + o), Load64(b + o)));
}

// Which mixed sample each of 192 output bytes takes (three equal bytes a grey pixel).
struct WideSpreadMasks {
  alignas(64) int8_t index[3][64];
  WideSpreadMasks() {
    for (int block = 0; block < 3; ++block)
      for (int i = 0; i < 64; ++i) index[block][i] = static_cast<int8_t>((64 * block + i) / 3);
  }
};

template <typename Mixer>
TWEENIX_WIDE void MixSpanGreyWide(const Mixer& mix, const uint8_t* a, const uint8_t* b, int Pixels,
                                  uint8_t* Out) {
  static const WideSpreadMasks spread;
  const __m512i m[3] = {_mm512_load_si512(spread.index[0]), _mm512_load_si512(spread.index[1]),
                        _mm512_load_si512(spread.index[2])};
  int i = 0;
  for (; i + 64 <= Pixels; i += 64) {
    const __m512i g = mix(Load64(a + i), Load64(b + i));
    uint8_t* to = Out + 3 * i;
    for (int block = 0; block < 3; ++block)
      _mm512_storeu_si512(to + 64 * block, _mm512_permutexvar_epi8(m[block], g));
  }
  if (i == Pixels) return;
  const __m512i g = mix(Load64(a + i), Load64(b + i));
  const int left = 3 * (Pixels - i);
  uint8_t* to = Out + 3 * i;
  for (int block = 0; block < 3 && 64 * block < left; ++block) {
    const int bytes = left - 64 * block;
    const __m512i spread_g = _mm512_permutexvar_epi8(m[block], g);
    if (bytes >= 64)
      _mm512_storeu_si512(to + 64 * block, spread_g);
    else
      _mm512_mask_storeu_epi8(to + 64 * block, FirstBytes(bytes), spread_g);
  }
}

// As MixEach, kept here so that the spans' mixing inlines into this 512-bit loop (a call
// per span from the 256-bit one measured 3 % slower).
template <typename Mixer>
TWEENIX_WIDE void MixEachWide(const Mixer& mix, const TVectorSpans& v, const TSpanJob* Jobs,
                              const int32_t* At, size_t Count, const uint8_t* a, const uint8_t* b) {
  const int px = v.Grey ? 1 : 3;
  for (size_t j = 0; j < Count; ++j) {
    if (v.Grey && !v.Narrow)
      MixSpanGreyWide(mix, a + At[j], b + At[j], Jobs[j].Count, Jobs[j].Out);
    else
      MixBytesWide(mix, a + At[j], b + At[j], px * Jobs[j].Count, Jobs[j].Out);
  }
}

TWEENIX_WIDE void MixAllWide(const TVectorSpans& v, const TSpanJob* Jobs, const int32_t* At,
                             size_t Count, const uint8_t* a, const uint8_t* b) {
  if (v.LastFrame > kLongestShortMix) {
    if (v.LastFrame % 2 == 1)
      MixEachWide(LongMix64<true>(v), v, Jobs, At, Count, a, b);
    else
      MixEachWide(LongMix64<false>(v), v, Jobs, At, Count, a, b);
    return;
  }
  if (v.LastFrame >= 2 && v.LastFrame <= kLongestByteMix) {
    if (v.LastFrame % 2 == 0)
      MixEachWide(ByteWeightMix64<true>(ByteWeights(v)), v, Jobs, At, Count, a, b);
    else
      MixEachWide(ByteWeightMix64<false>(ByteWeights(v)), v, Jobs, At, Count, a, b);
    return;
  }
  if (v.LastFrame % 2 == 1 && v.LastFrame <= kLongestOddShortMix)
    MixEachWide(WideMix<true>(ShortWeights(v)), v, Jobs, At, Count, a, b);
  else
    MixEachWide(WideMix<false>(ShortWeights(v)), v, Jobs, At, Count, a, b);
}

#pragma GCC diagnostic pop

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

// Which of the 96 averaged bytes of 32 render pixels each of the 48 bytes of 16 frame
// pixels takes (three channels of every other pixel), for a two-register byte permute.
struct WideReduceIndex {
  alignas(64) int8_t index[64];
  WideReduceIndex() {
    for (int out = 0; out < 64; ++out)
      index[out] = static_cast<int8_t>(out < 48 ? 6 * (out / 3) + out % 3 : 0);
  }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

TWEENIX_WIDE inline __m512i Wide32(const uint8_t* p) { return _mm512_cvtepu8_epi16(Load32(p)); }

TWEENIX_WIDE inline __m256i Average32(const uint8_t* r0, const uint8_t* r1) {
  const __m512i sum = _mm512_add_epi16(
      _mm512_add_epi16(Wide32(r0), Wide32(r0 + 3)),
      _mm512_add_epi16(_mm512_add_epi16(Wide32(r1), Wide32(r1 + 3)), _mm512_set1_epi16(2)));
  return _mm512_cvtepi16_epi8(_mm512_srli_epi16(sum, 2));
}

// As ReduceRowVector for 24-bit rows, sixteen frame pixels at a time.
TWEENIX_WIDE int ReduceRowWide(const uint8_t* R0, const uint8_t* R1, uint8_t* Out, int Width) {
  static const WideReduceIndex pick;
  const __m512i index = _mm512_load_si512(pick.index);
  // Sixteen frame pixels read 96 render bytes and 3 beyond, which must lie in the row.
  int x = 0;
  for (; 6 * x + 99 <= 6 * Width; x += 16, R0 += 96, R1 += 96, Out += 48) {
    const __m512i f01 = _mm512_inserti64x4(_mm512_castsi256_si512(Average32(R0, R1)),
                                           Average32(R0 + 32, R1 + 32), 1);
    const __m512i f2 = _mm512_castsi256_si512(Average32(R0 + 64, R1 + 64));
    _mm512_mask_storeu_epi8(Out, 0xFFFFFFFFFFFFull, _mm512_permutex2var_epi8(f01, index, f2));
  }
  return x;
}

#pragma GCC diagnostic pop

}  // namespace

__attribute__((target("avx2"))) int ReduceRowVector(const uint8_t* R0, const uint8_t* R1,
                                                    uint8_t* Out, int Width, bool Grey, int Bits) {
  int x = 0;
  if (Bits >= 512 && !Grey && VectorSpansWidth() >= 512) {
    x = ReduceRowWide(R0, R1, Out, Width);
    R0 += 6 * x;
    R1 += 6 * x;
    Out += 3 * x;
  }
  static const ReduceMasks masks;
  const int g = Grey ? 1 : 0;
  __m128i low[3], high[3];
  for (int k = 0; k < 3; ++k) {
    low[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.low[g][k]));
    high[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.high[g][k]));
  }
  // Eight frame pixels read 48 render bytes and 3 beyond, which must lie in the row.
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

__attribute__((target("avx2"))) int ReduceRowVectorNarrow(const uint8_t* R0, const uint8_t* R1,
                                                          uint8_t* Out, int Width) {
  static const SpreadMasks spread;
  const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.mask[0]));
  const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.mask[1]));
  const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.mask[2]));
  const __m256i ones = _mm256_set1_epi8(1), two = _mm256_set1_epi16(2);
  int x = 0;
  for (; x + 16 <= Width; x += 16, R0 += 32, R1 += 32, Out += 48) {
    // Neighbouring bytes summed by a multiply-add with ones, then the two rows.
    const __m256i sum = _mm256_add_epi16(
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(R0)), ones),
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(R1)), ones));
    const __m256i mean = _mm256_srli_epi16(_mm256_add_epi16(sum, two), 2);
    const __m128i g =
        _mm_packus_epi16(_mm256_castsi256_si128(mean), _mm256_extracti128_si256(mean, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm_shuffle_epi8(g, m0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 16), _mm_shuffle_epi8(g, m1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 32), _mm_shuffle_epi8(g, m2));
  }
  return x;
}

void TVectorSpans::Fetch(int Rows) {
  FetchAhead(*this, Jobs_.data() + Fetched_, Jobs_.size() - Fetched_, Rows);
  Fetched_ = Jobs_.size();
}

void TVectorSpans::Flush() {
  Fetched_ = 0;
  const int px = Grey ? 1 : 3;
  // A 24-bit span's last sample is stored as a word: one spare byte after each span.
  const int gap = Grey ? 0 : 1;
  // Left uninitialised: only the few pages a batch uses are ever touched, and a drawing
  // thread makes a new one for every band.
  if (!Samples_) Samples_ = std::make_unique_for_overwrite<uint8_t[]>(2 * kSamplesB);
  uint8_t* samples = Samples_.get();
  At_.resize(Jobs_.size());
  // Batches of spans whose samples fit the scratch (mixing reads whole vectors past the
  // last one); a row of the widest picture fits several times.
  for (size_t from = 0; from < Jobs_.size();) {
    size_t to = from;
    int64_t at = 0;
    while (to < Jobs_.size() && at + int64_t{px} * Jobs_[to].Count + gap + kSlack <= kSamplesB) {
      At_[to] = static_cast<int32_t>(at);
      at += int64_t{px} * Jobs_[to].Count + gap;
      ++to;
    }
    const TSpanJob* jobs = Jobs_.data() + from;
    const int32_t* where = At_.data() + from;
    const size_t n = to - from;
    if (Grey)
      SampleAll<1>(*this, jobs, where, n, samples);
    else
      SampleAll<3>(*this, jobs, where, n, samples);
    if (Width >= 512)
      MixAllWide(*this, jobs, where, n, samples, samples + kSamplesB);
    else
      MixAll(*this, jobs, where, n, samples, samples + kSamplesB);
    from = to;
  }
  Jobs_.clear();
}

#else

void TVectorSpans::Flush() { std::abort(); }

void TVectorSpans::Fetch(int) {}

int ReduceRowVector(const uint8_t*, const uint8_t*, uint8_t*, int, bool, int) { return 0; }

int ReduceRowVectorNarrow(const uint8_t*, const uint8_t*, uint8_t*, int) { return 0; }

#endif

}  // namespace tweenix
