// The additive box of a screen tone (mode 2 at full strength, one colour) sixteen pixels at a time,
// with the same packed add as the other loops. Compiled for AVX-512F; entered only after
// MemImg_FastAddSolidUsable().
#include "RoDudUziFast.h"

#include <immintrin.h>

namespace VuZor {

bool MemImg_FastAddSolidUsable() {
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  return avx512;
}

void MemImg_FastAddSolid(uint32_t color, uint8_t* dst, ptrdiff_t pitch, int w, int h) {
  // t = (d & m) + (w & m); carries c = t & K fill their channel (c - c >> 8); the low bits of green
  // and red come back from both sides: result = (c - c >> 8) | t | (d & L) | (w & L).
  const __m512i m = _mm512_set1_epi32(0x00FEFEFF), k = _mm512_set1_epi32(0x01010100), low = _mm512_set1_epi32(0x00010100);
  const __m512i wm = _mm512_set1_epi32(static_cast<int>(color & 0x00FEFEFFu));
  const __m512i wl = _mm512_set1_epi32(static_cast<int>(color & 0x00010100u));
  const auto add = [&](__m512i d) {
    const __m512i t = _mm512_add_epi32(_mm512_and_si512(d, m), wm);
    const __m512i c = _mm512_and_si512(t, k);
    const __m512i fill = _mm512_sub_epi32(c, _mm512_maskz_srli_epi32(0xFFFF, c, 8));
    const __m512i keep = _mm512_ternarylogic_epi32(d, low, wl, 0xEA);  // (d & low) | wl
    return _mm512_ternarylogic_epi32(fill, t, keep, 0xFE);             // fill | t | keep
  };
  for (int y = 0; y < h; y++, dst += pitch) {
    // Up to a 64-byte boundary and the last pixels under a mask: no store crosses a cache line.
    int x = static_cast<int>((64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63) / 4;
    if (x > w) x = w;
    if (x > 0) {
      const __mmask16 lanes = static_cast<__mmask16>((1u << x) - 1);
      _mm512_mask_storeu_epi32(dst, lanes, add(_mm512_maskz_loadu_epi32(lanes, dst)));
    }
    for (; x + 16 <= w; x += 16) {
      __m512i* p = reinterpret_cast<__m512i*>(dst + 4 * x);
      _mm512_store_si512(p, add(_mm512_load_si512(p)));
    }
    if (x < w) {
      const __mmask16 lanes = static_cast<__mmask16>((1u << (w - x)) - 1);
      _mm512_mask_storeu_epi32(dst + 4 * x, lanes, add(_mm512_maskz_loadu_epi32(lanes, dst + 4 * x)));
    }
  }
}

}  // namespace VuZor
