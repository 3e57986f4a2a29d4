// The Gauss blur's line loop in AVX2: sixteen result bytes at a time, the four taps of each weight
// summed in 16 bits and two weights applied at once by a multiply-add into 32 bits. Gives exactly
// the general loop's result. Compiled for AVX2; entered only where the processor has it.
#include "VzGraphFilterSoft.h"

#include <immintrin.h>

namespace VuZor {

namespace {

inline __m256i Widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template <int N>
int Line(uint8_t* out, const uint8_t* centre, const uint8_t* const* before, const uint8_t* const* after, int bytes,
         const int32_t* weights) {
  // Weights 1 .. N-1 in pairs (the last one alone when their number is odd); each below 32768.
  constexpr int kPairs = N / 2;
  __m256i pairWeight[kPairs];
  for (int j = 0; j < kPairs; ++j) {
    const int k = 2 * j + 1;
    const int32_t next = k + 1 < N ? weights[k + 1] : 0;
    pairWeight[j] = _mm256_set1_epi32((weights[k] & 0xFFFF) | next << 16);
  }
  // The centre weight reaches 65536: its low 16 bits through an unsigned multiply, the top bit apart.
  const __m256i centreLow = _mm256_set1_epi16(static_cast<int16_t>(weights[0] & 0xFFFF));
  const bool centreTop = weights[0] >= 65536;
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m256i accLo = zero, accHi = zero;
    for (int j = 0; j < kPairs; ++j) {
      const int k = 2 * j + 1;
      const __m256i a = _mm256_add_epi16(_mm256_add_epi16(Widen(before[2 * k - 2] + i), Widen(before[2 * k - 1] + i)),
                                         _mm256_add_epi16(Widen(after[2 * k - 2] + i), Widen(after[2 * k - 1] + i)));
      __m256i b = zero;
      if (k + 1 < N)
        b = _mm256_add_epi16(_mm256_add_epi16(Widen(before[2 * k] + i), Widen(before[2 * k + 1] + i)),
                             _mm256_add_epi16(Widen(after[2 * k] + i), Widen(after[2 * k + 1] + i)));
      accLo = _mm256_add_epi32(accLo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pairWeight[j]));
      accHi = _mm256_add_epi32(accHi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pairWeight[j]));
    }
    const __m256i c = Widen(centre + i);
    const __m256i low = _mm256_mullo_epi16(c, centreLow), high = _mm256_mulhi_epu16(c, centreLow);
    __m256i centreLo = _mm256_unpacklo_epi16(low, high), centreHi = _mm256_unpackhi_epi16(low, high);
    if (centreTop) {
      centreLo = _mm256_add_epi32(centreLo, _mm256_unpacklo_epi16(zero, c));
      centreHi = _mm256_add_epi32(centreHi, _mm256_unpackhi_epi16(zero, c));
    }
    const __m256i lo = _mm256_srli_epi32(_mm256_add_epi32(centreLo, _mm256_srli_epi32(accLo, 1)), 16);
    const __m256i hi = _mm256_srli_epi32(_mm256_add_epi32(centreHi, _mm256_srli_epi32(accHi, 1)), 16);
    // The unpacks worked within 128-bit halves; the pack puts the lanes back in order.
    const __m256i words = _mm256_packus_epi32(lo, hi);
    const __m128i result = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
  }
  return i;
}

}  // namespace

int GraphFilterSoft_GaussLineAvx2(uint8_t* out, const uint8_t* centre, const uint8_t* const* before,
                                  const uint8_t* const* after, int bytes, const int32_t* weights, int n) {
  switch (n) {
    case 4: return Line<4>(out, centre, before, after, bytes, weights);
    case 8: return Line<8>(out, centre, before, after, bytes, weights);
    default: return Line<16>(out, centre, before, after, bytes, weights);
  }
}

}  // namespace VuZor
