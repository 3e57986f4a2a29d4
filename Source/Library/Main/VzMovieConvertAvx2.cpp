// The 4:2:0 frame conversion of the movie players with AVX2: the same integer arithmetic as the
// image module's YUV tables (14-bit fixed point, arithmetic shift, clamped to 0..255), eight pixels of
// a row at a time. Compiled with -mavx2; called only after a processor check.
#include <immintrin.h>

#include <cstdint>

namespace VuZor {

// One row of pixels from its Y row and its row of (U, V) pairs; returns the pixels done (a multiple
// of 8), the caller converts the rest.
int Movie_ConvertYuv420RowAvx2(const uint8_t* y, const uint8_t* uv, int pixels, uint8_t* out) {
  const __m128i uMask = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i vMask = _mm_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i k16 = _mm256_set1_epi32(16), k128 = _mm256_set1_epi32(128);
  const __m256i kY = _mm256_set1_epi32(19070), kRV = _mm256_set1_epi32(26148), kGU = _mm256_set1_epi32(6406),
                kGV = _mm256_set1_epi32(13320), kBU = _mm256_set1_epi32(33062);
  const __m256i zero = _mm256_setzero_si256(), k255 = _mm256_set1_epi32(255);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 8 <= pixels; x += 8) {
    const __m256i Y = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)));
    const __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv + x));
    const __m256i U = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(pairs, uMask)), k128);
    const __m256i V = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(pairs, vMask)), k128);
    const __m256i ty = _mm256_mullo_epi32(_mm256_sub_epi32(Y, k16), kY);
    __m256i r = _mm256_srai_epi32(_mm256_add_epi32(ty, _mm256_mullo_epi32(V, kRV)), 14);
    __m256i g = _mm256_srai_epi32(
        _mm256_sub_epi32(ty, _mm256_add_epi32(_mm256_mullo_epi32(U, kGU), _mm256_mullo_epi32(V, kGV))), 14);
    __m256i b = _mm256_srai_epi32(_mm256_add_epi32(ty, _mm256_mullo_epi32(U, kBU)), 14);
    r = _mm256_min_epi32(_mm256_max_epi32(r, zero), k255);
    g = _mm256_min_epi32(_mm256_max_epi32(g, zero), k255);
    b = _mm256_min_epi32(_mm256_max_epi32(b, zero), k255);
    const __m256i px = _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                                       _mm256_or_si256(_mm256_slli_epi32(r, 16), alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), px);
  }
  return x;
}

}  // namespace VuZor
