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

// floor((d x (256 - a) + s x a) / 256) is d + floor((s - d) x a / 256), and that sum is a byte,
// so each channel is its destination byte plus the high byte of (s - d) x a as a 16-bit product
// (a byte add drops the same multiples of 256 on both sides): blue and red in the 16-bit lanes of
// one product, green in those of another, two multiplications for sixteen pixels and no byte
// unpacked. The alpha lane's difference is 0, so byte 3 stays the destination's.
inline __m512i Mix(__m512i s, __m512i d) {
  const __m512i spread = _mm512_set4_epi32(static_cast<int>(0x800F800Fu), static_cast<int>(0x800B800Bu),
                                           static_cast<int>(0x80078007u), static_cast<int>(0x80038003u));
  const __m512i a = _mm512_shuffle_epi8(s, spread);  // alpha in both 16-bit lanes of its pixel
  const __m512i low = _mm512_set1_epi32(0x00FF00FF);
  const __m512i rb = _mm512_mullo_epi16(_mm512_sub_epi16(_mm512_and_si512(s, low), _mm512_and_si512(d, low)), a);
  // Green's difference in the lower lane, 0 in the alpha lane.
  const __m512i g = _mm512_maskz_sub_epi16(0x55555555u, _mm512_srli_epi16(s, 8), _mm512_srli_epi16(d, 8));
  const __m512i ag = _mm512_mullo_epi16(g, a);
  // Blue and red from their lanes' high bytes, green and alpha as they stand: 0xF8 is x | (y & z).
  const __m512i delta =
      _mm512_ternarylogic_epi32(_mm512_srli_epi16(rb, 8), ag, _mm512_set1_epi32(static_cast<int>(0xFF00FF00u)), 0xF8);
  return _mm512_add_epi8(d, delta);
}

// The pixels s drawn under `lanes`; the destination is read only where it is needed, and store
// writes the lanes of its mask: the shown ones (alpha 1 to 255), those of alpha 255 copied. Split:
// store writes two rows, two stores each (the blend in a register is the cheaper there).
template <bool Split = false, class Load, class Store>
inline void Group(__m512i s, __mmask16 lanes, Load load, Store store) {
  const __m512i top = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  const __mmask16 shown = _mm512_mask_test_epi32_mask(lanes, s, top);
  const __mmask16 mixed = _mm512_mask_cmplt_epu32_mask(shown, s, top);  // shown, below 0xFF000000
  if (!mixed) {
    if (shown) store(shown, s);  // only clear and opaque pixels: the opaque ones copied
    return;
  }
  if constexpr (Split) {
    store(shown, _mm512_mask_mov_epi32(s, mixed, Mix(s, load())));
  } else {
    // The shown pixels copied, then the mixed ones over them: two stores in place of a blend.
    const __m512i m = Mix(s, load());
    store(shown, s);
    store(mixed, m);
  }
}

// Eight pixels in the lower lanes, the upper ones zero (the library's own widening trips a
// maybe-uninitialized warning).
inline __m512i Widen(__m256i v) {
  const __m512i z = _mm512_setzero_si512();
  return _mm512_mask_inserti64x4(z, 0xFF, z, v, 0);
}

}  // namespace

// A 32-pixel tile's quarter: a row a group, no loop across the row. A function of its own: a map's
// thousands of calls save no registers for the other widths.
void MemImg_FastAlphaQuarter512(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int h) {
  for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) {
    uint8_t* d = dst;
    Group(
        _mm512_loadu_si512(src), 0xFFFF, [&] { return _mm512_loadu_si512(d); },
        [&](__mmask16 m, __m512i r) { _mm512_mask_storeu_epi32(d, m, r); });
  }
}

void MemImg_FastAlphaBlock512(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int w, int h) {
  if (w <= 0 || h <= 0) return;
  if (w == 8) {  // a 16-pixel tile's quarter: two rows a group, loaded whole
    auto pair = [](const uint8_t* a, const uint8_t* b) {
      const __m512i low = Widen(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)));
      return _mm512_mask_inserti64x4(low, 0xFF, low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), 1);
    };
    int y = 0;
    for (; y + 2 <= h; y += 2, src += 2 * srcPitch, dst += 2 * dstPitch) {
      uint8_t* d2 = dst + dstPitch;
      Group<true>(
          pair(src, src + srcPitch), 0xFFFF, [&] { return pair(dst, d2); },
          [&](__mmask16 m, __m512i r) {
            _mm512_mask_storeu_epi32(dst, static_cast<__mmask16>(m & 0xFF), r);
            _mm512_mask_storeu_epi32(d2 - 32, static_cast<__mmask16>(m & 0xFF00), r);
          });
    }
    if (y < h) {
      const __m512i s = Widen(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
      Group(
          s, 0xFF, [&] { return Widen(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst))); },
          [&](__mmask16 m, __m512i r) { _mm512_mask_storeu_epi32(dst, m, r); });
    }
    return;
  }
  if (w <= 8) {
    // Row y in lanes 0 to 7, row y + 1 in lanes 8 to 15: the second row is addressed 32 bytes
    // early so that its pixels land in the upper lanes; masked lanes are never touched.
    const __mmask16 one = static_cast<__mmask16>((1u << w) - 1), two = static_cast<__mmask16>(one << 8);
    int y = 0;
    for (; y + 2 <= h; y += 2, src += 2 * srcPitch, dst += 2 * dstPitch) {
      const uint8_t* s2 = src + srcPitch - 32;
      uint8_t* d2 = dst + dstPitch - 32;
      const __m512i s = _mm512_mask_loadu_epi32(_mm512_maskz_loadu_epi32(one, src), two, s2);
      Group<true>(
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
  if (w == 16) return MemImg_FastAlphaQuarter512(src, srcPitch, dst, dstPitch, h);
  // Whole groups loaded whole (a masked load costs an extra operation), the row's rest masked.
  const int whole = w & ~15;
  const __mmask16 rest = static_cast<__mmask16>((1u << (w & 15)) - 1);
  for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) {
    for (int x = 0; x < whole; x += 16) {
      uint8_t* d = dst + 4 * x;
      Group(
          _mm512_loadu_si512(src + 4 * x), 0xFFFF, [&] { return _mm512_loadu_si512(d); },
          [&](__mmask16 m, __m512i r) { _mm512_mask_storeu_epi32(d, m, r); });
    }
    if (rest) {
      uint8_t* d = dst + 4 * whole;
      Group(
          _mm512_maskz_loadu_epi32(rest, src + 4 * whole), rest, [&] { return _mm512_maskz_loadu_epi32(rest, d); },
          [&](__mmask16 m, __m512i r) { _mm512_mask_storeu_epi32(d, m, r); });
    }
  }
}

// ---- Texture walks and brightness ---------------------------------------------------------------

void MemImg_FastTexelRow512(const uint8_t* src, ptrdiff_t srcPitch, uint32_t uLimit, uint32_t vLimit, uint8_t* dst,
                            int count, int32_t u, int32_t v, int32_t du, int32_t dv) {
  const __m512i step = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // Positions wrap past the row's end only in lanes that are never drawn.
  __m512i uu = _mm512_add_epi32(_mm512_set1_epi32(u), _mm512_mullo_epi32(step, _mm512_set1_epi32(du)));
  __m512i vv = _mm512_add_epi32(_mm512_set1_epi32(v), _mm512_mullo_epi32(step, _mm512_set1_epi32(dv)));
  const __m512i uStep = _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(du) * 16u));
  const __m512i vStep = _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(dv) * 16u));
  const __m512i uMax = _mm512_set1_epi32(static_cast<int32_t>(uLimit)), vMax = _mm512_set1_epi32(static_cast<int32_t>(vLimit));
  const __m512i pitch = _mm512_set1_epi32(static_cast<int32_t>(srcPitch));
  for (int x = 0; x < count; x += 16, dst += 64, uu = _mm512_add_epi32(uu, uStep), vv = _mm512_add_epi32(vv, vStep)) {
    const __mmask16 lanes = count - x >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << (count - x)) - 1);
    // Outside the source (a negative position too, as an unsigned number): not drawn.
    const __mmask16 inside = _mm512_mask_cmplt_epu32_mask(_mm512_mask_cmplt_epu32_mask(lanes, uu, uMax), vv, vMax);
    if (!inside) continue;
    const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_maskz_srai_epi32(0xFFFF, vv, 18), pitch),
                                        _mm512_maskz_slli_epi32(0xFFFF, _mm512_maskz_srai_epi32(0xFFFF, uu, 18), 2));
    const __m512i s = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, at, src, 1);
    uint8_t* d = dst;
    Group(
        s, inside, [&] { return _mm512_maskz_loadu_epi32(inside, d); },
        [&](__mmask16 m, __m512i r) { _mm512_mask_storeu_epi32(d, m, r); });
  }
}

namespace {

// floor(t / 255) for t up to 255 x 255, in 16-bit lanes.
inline __m512i Div255(__m512i t) {
  return _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(t, _mm512_set1_epi16(1)), _mm512_srli_epi16(t, 8)), 8);
}

// The packed add of the additive blend, whole pixels at a time: the channel sums saturate, with
// the rule's own treatment of the low bits of green and red.
inline __m512i PackedAdd(__m512i d, __m512i w) {
  const __m512i low = _mm512_set1_epi32(0x00FEFEFF);
  const __m512i t = _mm512_add_epi32(_mm512_and_si512(w, low), _mm512_and_si512(d, low));
  const __m512i c = _mm512_and_si512(t, _mm512_set1_epi32(0x01010100));
  return _mm512_or_si512(_mm512_or_si512(_mm512_sub_epi32(c, _mm512_maskz_srli_epi32(0xFFFF, c, 8)), t),
                         _mm512_and_si512(_mm512_or_si512(w, d), _mm512_set1_epi32(0x00010100)));
}

// Sixteen pixels of mode 0 with brightness or of mode 2, in the 16-bit lanes of one half
// (two pixels per 128-bit lane): sw the source channels, dw the destination's, aw each pixel's alpha in
// all four of its lanes, bw the brightness factors (0 in the alpha lane).
template <int Mode, bool Bright>
inline void HalfChannels(__m512i sw, __m512i dw, __m512i aw, __m512i bw, __m512i pw, __m512i* mixed, __m512i* whole) {
  const __m512i x = Bright ? Div255(_mm512_mullo_epi16(sw, bw)) : sw;
  if constexpr (Mode == 0) {
    *whole = x;  // alpha 255: the brightened colour
    *mixed = _mm512_srli_epi16(
        _mm512_add_epi16(_mm512_mullo_epi16(dw, _mm512_sub_epi16(_mm512_set1_epi16(256), aw)), _mm512_mullo_epi16(x, aw)), 8);
  } else {
    *whole = Div255(_mm512_mullo_epi16(x, pw));             // p x / 255
    *mixed = _mm512_mulhi_epu16(_mm512_mullo_epi16(x, aw), pw);  // x a p / 65536
  }
}

template <int Mode, bool Bright>
inline __m512i BrightGroup(__m512i s, __m512i d, __mmask16 opaque, __m512i bw, __m512i pw) {
  const __m512i z = _mm512_setzero_si512();
  const __m512i spread = _mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303);
  const __m512i a = _mm512_shuffle_epi8(s, spread);
  __m512i mixLo, wholeLo, mixHi, wholeHi;
  HalfChannels<Mode, Bright>(_mm512_unpacklo_epi8(s, z), _mm512_unpacklo_epi8(d, z), _mm512_unpacklo_epi8(a, z), bw, pw,
                             &mixLo, &wholeLo);
  HalfChannels<Mode, Bright>(_mm512_unpackhi_epi8(s, z), _mm512_unpackhi_epi8(d, z), _mm512_unpackhi_epi8(a, z), bw, pw,
                             &mixHi, &wholeHi);
  const __m512i w = _mm512_mask_mov_epi32(_mm512_packus_epi16(mixLo, mixHi), opaque, _mm512_packus_epi16(wholeLo, wholeHi));
  if constexpr (Mode == 0) return _mm512_mask_blend_epi8(0x8888888888888888ull, w, d);  // byte 3 kept
  return PackedAdd(d, _mm512_and_si512(w, _mm512_set1_epi32(0x00FFFFFF)));
}

template <int Mode, bool Bright>
void BrightBlock(uint32_t brightness, int param, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch,
                 int w, int h) {
  // Per pixel: blue, green, red factors and 0 for the alpha lane.
  const __m512i bw = _mm512_set1_epi64(static_cast<int64_t>(uint64_t{brightness & 0xFF} | uint64_t{(brightness >> 8) & 0xFF} << 16 |
                                                            uint64_t{(brightness >> 16) & 0xFF} << 32));
  const __m512i pw = _mm512_set1_epi16(static_cast<int16_t>(param));
  for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) {
    for (int x = 0; x < w; x += 16) {
      const __mmask16 lanes = w - x >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << (w - x)) - 1);
      const __m512i s = _mm512_maskz_loadu_epi32(lanes, src + 4 * x);
      // Alpha 0 draws nothing.
      const __mmask16 shown = _mm512_mask_test_epi32_mask(lanes, s, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
      if (!shown) continue;
      uint8_t* d = dst + 4 * x;
      const __m512i r = BrightGroup<Mode, Bright>(s, _mm512_maskz_loadu_epi32(shown, d), Opaque(s, shown), bw, pw);
      _mm512_mask_storeu_epi32(d, shown, r);
    }
  }
}

}  // namespace

void MemImg_FastAlphaBright512(int mode, uint32_t brightness, int param, const uint8_t* src, ptrdiff_t srcPitch,
                               uint8_t* dst, ptrdiff_t dstPitch, int width, int height) {
  const bool bright = (brightness & 0xFFFFFFu) != 0xFFFFFFu;
  if (mode == 0) BrightBlock<0, true>(brightness, param, src, srcPitch, dst, dstPitch, width, height);
  else if (bright) BrightBlock<2, true>(brightness, param, src, srcPitch, dst, dstPitch, width, height);
  else BrightBlock<2, false>(brightness, param, src, srcPitch, dst, dstPitch, width, height);
}

}  // namespace VuZor
