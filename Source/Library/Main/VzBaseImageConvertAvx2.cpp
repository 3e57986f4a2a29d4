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
  // An unaligned first and last vector; between them stores aligned to 32 bytes.
  const __m256i last = px(s + bytes - 32);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), px(s));
  size_t i = 32 - (reinterpret_cast<uintptr_t>(d) & 31);
  for (; i + 64 <= bytes; i += 64) {
    const __m256i a = px(s + i), b = px(s + i + 32);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 32), b);
  }
  for (; i + 32 <= bytes; i += 32) _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), px(s + i));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + bytes - 32), last);
}

namespace {

// Rows of the bands, 64 bytes of each in turn; the last 64 bytes of each row are done again at its
// end (the result does not depend on the destination). Aligned: every row's stores from its first
// 32-byte boundary on are aligned, as all rows share one alignment.
template <int Bands, bool Aligned>
void BandRows(uint8_t* const* d, const uint8_t* const* s, size_t bytes, __m256i k, __m256i f) {
  const auto px = [&](const uint8_t* p) {
    return _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), k), f);
  };
  const size_t start = Aligned ? 32 - (reinterpret_cast<uintptr_t>(d[0]) & 31) : 0;
  for (int b = 0; b < Bands; ++b) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[b]), px(s[b]));
  size_t i = start;
  for (; i + 64 <= bytes; i += 64)
    for (int b = 0; b < Bands; ++b) {
      const __m256i x = px(s[b] + i), y = px(s[b] + i + 32);
      if (Aligned) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(d[b] + i), x);
        _mm256_store_si256(reinterpret_cast<__m256i*>(d[b] + i + 32), y);
      } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[b] + i), x);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[b] + i + 32), y);
      }
    }
  for (int b = 0; b < Bands; ++b) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[b] + bytes - 64), px(s[b] + bytes - 64));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[b] + bytes - 32), px(s[b] + bytes - 32));
  }
}

}  // namespace

void BaseImage_MaskOr32RowsAvx2(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch, int n, int rows,
                                uint32_t keep, uint32_t fixed) {
  const size_t bytes = static_cast<size_t>(n) * 4;
  // Four bands of rows at once keep four streams of reads in flight, which holds the speed up when
  // other cores load the memory; a small image gains nothing.
  constexpr int kBands = 4;
  int y = 0;
  // Bands change the order of the rows: only where neither side's rows touch the other's.
  const auto end = [&](const uint8_t* p, ptrdiff_t pitch) { return p + (rows - 1) * pitch + bytes; };
  const bool apart = dPitch > 0 && sPitch > 0 && (end(d, dPitch) <= s || end(s, sPitch) <= d);
  if (apart && n >= 16 && rows >= kBands && bytes * static_cast<size_t>(rows) >= (size_t{1} << 20)) {
    const __m256i k = _mm256_set1_epi32(static_cast<int>(keep)), f = _mm256_set1_epi32(static_cast<int>(fixed));
    const int band = rows / kBands;
    const bool aligned = dPitch % 32 == 0;
    for (; y < band; ++y) {
      uint8_t* dr[kBands];
      const uint8_t* sr[kBands];
      for (int b = 0; b < kBands; ++b) {
        dr[b] = d + (static_cast<ptrdiff_t>(b) * band + y) * dPitch;
        sr[b] = s + (static_cast<ptrdiff_t>(b) * band + y) * sPitch;
      }
      if (aligned)
        BandRows<kBands, true>(dr, sr, bytes, k, f);
      else
        BandRows<kBands, false>(dr, sr, bytes, k, f);
    }
    y = band * kBands;
  }
  for (; y < rows; ++y) BaseImage_MaskOr32Avx2(d + y * dPitch, s + y * sPitch, n, keep, fixed);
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
