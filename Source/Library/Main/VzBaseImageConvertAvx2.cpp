// Compiled for AVX2; the callers check the processor first.
#include "VzBaseImageConvertAvx2.h"

#include <immintrin.h>

#include <cstring>

namespace VuZor {

void BaseImage_MaskOr32Avx2(uint8_t* d, const uint8_t* s, int n, uint32_t keep, uint32_t fixed) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(keep)), f = _mm256_set1_epi32(static_cast<int>(fixed));
  const auto px = [&](const uint8_t* p) {
    return _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), k), f);
  };
  const size_t bytes = static_cast<size_t>(n) * 4;
  if (bytes < 64) {
    for (int x = 0; x < n; ++x) {
      uint32_t v;
      std::memcpy(&v, s + 4 * x, 4);
      v = (v & keep) | fixed;
      std::memcpy(d + 4 * x, &v, 4);
    }
    return;
  }
  // An unaligned first and last 64 bytes; between them whole 64-byte lines of the destination,
  // each written by two aligned stores (a line written in two passes is filled twice). The last
  // ones are read first, so that a conversion in place reads them unchanged.
  const __m256i last0 = px(s + bytes - 64), last1 = px(s + bytes - 32);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), px(s));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), px(s + 32));
  for (size_t i = 64 - (reinterpret_cast<uintptr_t>(d) & 63); i + 64 <= bytes; i += 64) {
    const __m256i a = px(s + i), b = px(s + i + 32);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 32), b);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + bytes - 64), last0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + bytes - 32), last1);
}

bool BaseImage_ConvertAvx512Usable() { return __builtin_cpu_supports("avx512f"); }

// Every whole 64-byte line of the destination in one aligned store, each line asked for writing
// sixteen lines ahead: its fetch then overlaps the work before it instead of stalling the store
// (every processor with AVX-512 has the write prefetch).
__attribute__((target("avx512f,prfchw"))) void BaseImage_MaskOr32Avx512(uint8_t* d, const uint8_t* s, int n, uint32_t keep,
                                                                 uint32_t fixed) {
  const size_t bytes = static_cast<size_t>(n) * 4;
  if (bytes < 128) {
    BaseImage_MaskOr32Avx2(d, s, n, keep, fixed);
    return;
  }
  const __m512i k = _mm512_set1_epi32(static_cast<int>(keep)), f = _mm512_set1_epi32(static_cast<int>(fixed));
  // The last 64 bytes are read first, as in the AVX2 rows.
  const __m512i last = _mm512_or_si512(_mm512_and_si512(_mm512_loadu_si512(s + bytes - 64), k), f);
  _mm512_storeu_si512(d, _mm512_or_si512(_mm512_and_si512(_mm512_loadu_si512(s), k), f));
  for (size_t i = 64 - (reinterpret_cast<uintptr_t>(d) & 63); i + 64 <= bytes; i += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(d + i + 1024), _MM_HINT_ET0);
    _mm512_store_si512(d + i, _mm512_or_si512(_mm512_and_si512(_mm512_loadu_si512(s + i), k), f));
  }
  _mm512_storeu_si512(d + bytes - 64, last);
}

// One row after another: a single stream of reads and writes runs at the speed of a copy whatever
// the rows' alignment, where interleaved rows lost up to an eighth of it to lines split across them.
void BaseImage_MaskOr32RowsAvx2(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch, int n, int rows,
                                uint32_t keep, uint32_t fixed) {
  static const bool avx512 = BaseImage_ConvertAvx512Usable();
  for (int y = 0; y < rows; ++y) {
    if (avx512)
      BaseImage_MaskOr32Avx512(d + y * dPitch, s + y * sPitch, n, keep, fixed);
    else
      BaseImage_MaskOr32Avx2(d + y * dPitch, s + y * sPitch, n, keep, fixed);
  }
}

void BaseImage_Rgb24To32Avx2(uint8_t* d, const uint8_t* s, int n, bool swap, bool key, uint32_t keyColour) {
  // Twelve source bytes in each half of the register, spread to four pixels with the fourth byte 0.
  const __m256i spread = swap ? _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1, 0, -1, 5, 4,
                                                 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                              : _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                                 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u)), vkey = _mm256_set1_epi32(static_cast<int>(keyColour));
  int x = 0;
  // Each pass reads 28 bytes: it stops where that would pass the row's last pixel.
  for (; x + 10 <= n; x += 8) {
    const uint8_t* p = s + 3 * x;
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i colour = _mm256_shuffle_epi8(v, spread);
    const __m256i a = key ? _mm256_andnot_si256(_mm256_cmpeq_epi32(colour, vkey), alpha) : alpha;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_or_si256(colour, a));
  }
  for (; x < n; ++x) {
    const uint8_t* p = s + 3 * x;
    const uint32_t colour = swap ? uint32_t{p[2]} | uint32_t{p[1]} << 8 | uint32_t{p[0]} << 16
                                 : uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    const uint32_t v = colour | (key && colour == keyColour ? 0 : 0xFF000000u);
    std::memcpy(d + 4 * x, &v, 4);
  }
}

void BaseImage_R5G6B5To32Avx2(uint8_t* d, const uint8_t* s, int n, bool swap, uint32_t top) {
  const __m256i mr = _mm256_set1_epi32(0xF800), mg = _mm256_set1_epi32(0x07E0), mb = _mm256_set1_epi32(0x001F);
  const __m256i t = _mm256_set1_epi32(static_cast<int>(top));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x)));
    const __m256i r = _mm256_and_si256(v, mr), b = _mm256_and_si256(v, mb);
    const __m256i g = _mm256_slli_epi32(_mm256_and_si256(v, mg), 5);
    const __m256i rb = swap ? _mm256_or_si256(_mm256_srli_epi32(r, 8), _mm256_slli_epi32(b, 19))
                            : _mm256_or_si256(_mm256_slli_epi32(r, 8), _mm256_slli_epi32(b, 3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_or_si256(_mm256_or_si256(rb, g), t));
  }
  for (; x < n; ++x) {
    const uint32_t v = uint32_t{s[2 * x]} | uint32_t{s[2 * x + 1]} << 8;
    const uint32_t r = (v >> 11) << 3, g = (v >> 5 & 63) << 2, b = (v & 31) << 3;
    const uint32_t out = (swap ? b << 16 | g << 8 | r : r << 16 | g << 8 | b) | top;
    std::memcpy(d + 4 * x, &out, 4);
  }
}

void BaseImage_Palette32Avx2(uint8_t* d, const uint8_t* s, int n, const uint32_t* table) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 4));
  }
  for (; x < n; ++x) std::memcpy(d + 4 * x, &table[s[x]], 4);
}

}  // namespace VuZor
