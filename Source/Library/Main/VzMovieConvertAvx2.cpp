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

namespace {

// Zero-masked forms with every lane kept: the plain ones start from an undefined register, which
// this compiler reports.
constexpr __mmask16 kAll = 0xFFFF;

// A 14-bit fixed-point sum shifted down to its channel's value (-512..767 before the clamp).
__attribute__((target("avx512f,avx512bw"))) inline __m512i Shift(__m512i sum) {
  return _mm512_maskz_srai_epi32(kAll, sum, 14);
}

}  // namespace

// Two rows that share a row of (U, V) pairs, sixteen pixels of each at a time with AVX-512: the same
// arithmetic, with each pair's three chroma terms worked out once for its four pixels, and the
// products as sums of 16-bit products (exact in their 32-bit lanes) instead of 32-bit
// multiplications, which take two operations each. Returns the pixels done (a multiple of 16).
__attribute__((target("avx512f,avx512bw"))) int Movie_ConvertYuv420RowsAvx512(const uint8_t* y1, const uint8_t* y2,
                                                                            const uint8_t* uv, int pixels,
                                                                            uint8_t* o1, uint8_t* o2) {
  // Each pixel's lane takes its pair: words (U, V) of pair i / 2.
  const __m512i dup = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  const __m512i k128 = _mm512_set1_epi16(128);
  // Word pairs (U, V) of each 32-bit lane: red 26148 V, green -6406 U - 13320 V, blue 16531 U (doubled
  // after: 33062 does not fit a signed word); Y times 19070 from (Y, 0).
  const __m512i kRed = _mm512_set1_epi32(static_cast<int32_t>(26148u << 16));
  const __m512i kGreen = _mm512_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(-13320)) << 16) |
                                                                static_cast<uint16_t>(-6406)));
  const __m512i kBlue = _mm512_set1_epi32(16531), kY = _mm512_set1_epi32(19070);
  // 19070 x 16, taken from every chroma term instead of from each Y.
  const __m512i kYBase = _mm512_set1_epi32(19070 * 16);
  // The channels are clamped by saturation as they are packed down to bytes: within each 128-bit
  // lane, words (B0-3, G0-3) and (R0-3, 255 x 4), then the bytes B0-3 G0-3 R0-3 A0-3, put in pixel
  // order by one byte shuffle.
  const __m512i k255 = _mm512_set1_epi32(255);
  const __m512i order =
      _mm512_maskz_broadcast_i32x4(kAll, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  int x = 0;
  for (; x + 16 <= pixels; x += 16) {
    const __m512i pairs = _mm512_sub_epi16(
        _mm512_maskz_permutexvar_epi32(kAll, dup, _mm512_cvtepu8_epi16(_mm256_zextsi128_si256(
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + x))))),
        k128);
    const __m512i red = _mm512_sub_epi32(_mm512_madd_epi16(pairs, kRed), kYBase);
    const __m512i green = _mm512_sub_epi32(_mm512_madd_epi16(pairs, kGreen), kYBase);
    const __m512i blueHalf = _mm512_madd_epi16(pairs, kBlue);
    const __m512i blue = _mm512_sub_epi32(_mm512_add_epi32(blueHalf, blueHalf), kYBase);
    for (int row = 0; row < 2; ++row) {
      const uint8_t* y = row == 0 ? y1 : y2;
      const __m512i ty =
          _mm512_madd_epi16(_mm512_maskz_cvtepu8_epi32(kAll, _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x))), kY);
      const __m512i r = Shift(_mm512_add_epi32(ty, red));
      const __m512i g = Shift(_mm512_add_epi32(ty, green));
      const __m512i b = Shift(_mm512_add_epi32(ty, blue));
      const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(b, g), _mm512_packs_epi32(r, k255));
      const __m512i px = _mm512_shuffle_epi8(bytes, order);
      _mm512_storeu_si512(reinterpret_cast<__m512i*>((row == 0 ? o1 : o2) + 4 * x), px);
    }
  }
  return x;
}

}  // namespace VuZor
