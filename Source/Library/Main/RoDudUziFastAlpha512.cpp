// Mode 0 from a 32-bit alpha source with the key in force, sixteen pixels at a time: rows of up to
// eight pixels (a tile's quarter) two rows to a register, wider rows sixteen pixels a step. The
// arithmetic is the one of the AVX2 loops: bytes 0 to 2 mixed as floor((d x (256 - a) + s x a) /
// 256), byte 3 kept, alpha 255 copying the pixel; alpha 0 keeps the destination, so a group with
// no alpha is not written. Compiled for AVX-512F and BW; entered only after
// MemImg_FastAlpha512Usable().
#include "RoDudUziFast.h"

#include <immintrin.h>

namespace VuZor {

namespace {

// Alpha 255: the pixel, as an unsigned number, is at least 0xFF000000.
inline __mmask16 Opaque(__m512i s, __mmask16 lanes = 0xFFFF) {
  return _mm512_mask_cmpge_epu32_mask(lanes, s, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
}

inline __m512i Mix(__m512i s, __m512i d) {
  const __m512i z = _mm512_setzero_si512();
  const __m512i spread = _mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303);
  const __m512i a = _mm512_shuffle_epi8(s, spread);
  const __m512i full = _mm512_set1_epi16(256);
  const __m512i alo = _mm512_unpacklo_epi8(a, z), ahi = _mm512_unpackhi_epi8(a, z);
  const __m512i lo = _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(d, z), _mm512_sub_epi16(full, alo)),
                                                        _mm512_mullo_epi16(_mm512_unpacklo_epi8(s, z), alo)),
                                       8);
  const __m512i hi = _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(d, z), _mm512_sub_epi16(full, ahi)),
                                                        _mm512_mullo_epi16(_mm512_unpackhi_epi8(s, z), ahi)),
                                       8);
  // Byte 3 of every pixel from the destination.
  const __m512i mixed = _mm512_mask_blend_epi8(0x8888888888888888ull, _mm512_packus_epi16(lo, hi), d);
  return _mm512_mask_mov_epi32(mixed, Opaque(s), s);
}

// The pixels s drawn under `lanes`; the destination is read only where it is needed, and store
// writes the lanes of its mask.
template <class Load, class Store>
inline void Group(__m512i s, __mmask16 lanes, Load load, Store store) {
  const __mmask16 shown = _mm512_mask_test_epi32_mask(lanes, s, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
  if (!shown) return;
  const __mmask16 opaque = Opaque(s, lanes);
  if ((shown & ~opaque) == 0) {
    store(opaque, s);  // only clear and opaque pixels: the opaque ones copied
    return;
  }
  store(lanes, Mix(s, load()));
}

}  // namespace

void MemImg_FastAlphaBlock512(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int w, int h) {
  if (w <= 0 || h <= 0) return;
  if (w <= 8) {
    // Row y in lanes 0 to 7, row y + 1 in lanes 8 to 15: the second row is addressed 32 bytes
    // early so that its pixels land in the upper lanes; masked lanes are never touched.
    const __mmask16 one = static_cast<__mmask16>((1u << w) - 1), two = static_cast<__mmask16>(one << 8);
    int y = 0;
    for (; y + 2 <= h; y += 2, src += 2 * srcPitch, dst += 2 * dstPitch) {
      const uint8_t* s2 = src + srcPitch - 32;
      uint8_t* d2 = dst + dstPitch - 32;
      const __m512i s = _mm512_mask_loadu_epi32(_mm512_maskz_loadu_epi32(one, src), two, s2);
      Group(
          s, static_cast<__mmask16>(one | two),
          [&] { return _mm512_mask_loadu_epi32(_mm512_maskz_loadu_epi32(one, dst), two, d2); },
          [&](__mmask16 m, __m512i r) {
            _mm512_mask_storeu_epi32(dst, static_cast<__mmask16>(m & one), r);
            _mm512_mask_storeu_epi32(d2, static_cast<__mmask16>(m & two), r);
          });
    }
    if (y < h) {
      const __m512i s = _mm512_maskz_loadu_epi32(one, src);
      Group(
          s, one, [&] { return _mm512_maskz_loadu_epi32(one, dst); },
          [&](__mmask16 m, __m512i r) { _mm512_mask_storeu_epi32(dst, m, r); });
    }
    return;
  }
  for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) {
    for (int x = 0; x < w; x += 16) {
      const __mmask16 lanes = w - x >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << (w - x)) - 1);
      uint8_t* d = dst + 4 * x;
      Group(
          _mm512_maskz_loadu_epi32(lanes, src + 4 * x), lanes, [&] { return _mm512_maskz_loadu_epi32(lanes, d); },
          [&](__mmask16 m, __m512i r) { _mm512_mask_storeu_epi32(d, m, r); });
    }
  }
}

}  // namespace VuZor
