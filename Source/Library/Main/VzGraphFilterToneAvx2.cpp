// Hue, saturation and brightness in AVX2: eight pixels at a time in 32-bit lanes, every branch of
// the integer HSL model taken as a selection. The quotients of the model are at most 256, which a
// single-precision division gives exactly before it is cut to an integer. Gives exactly the general
// loop's result. Compiled for AVX2; entered only where the processor has it.
#include "VzGraphFilterSoft.h"

#include <immintrin.h>

namespace VuZor {

namespace {

inline __m256i Quotient(__m256i n, __m256i d) {
  return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
}

// Desaturation toward grey with s, then the lightness t.
inline __m256i Tone(__m256i c, __m256i s, __m256i t, __m256i dark) {
  const __m256i k128 = _mm256_set1_epi32(128), k255 = _mm256_set1_epi32(255);
  const __m256i grey = _mm256_mullo_epi32(_mm256_sub_epi32(k128, c), _mm256_sub_epi32(_mm256_set1_epi32(256), s));
  c = _mm256_add_epi32(c, _mm256_srai_epi32(grey, 8));
  const __m256i low = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_add_epi32(t, t), c), 8);
  const __m256i light = _mm256_mullo_epi32(_mm256_sub_epi32(k255, c), _mm256_slli_epi32(_mm256_sub_epi32(t, k128), 1));
  const __m256i high = _mm256_add_epi32(c, _mm256_srai_epi32(light, 8));
  return _mm256_min_epi32(_mm256_blendv_epi8(high, low, dark), k255);
}

// One channel of the pure colour of a hue: per sextant 0 (none), 1 (full), 2 (rising f) or 3
// (falling 255 - f), looked up across the lanes by sextant.
inline __m256i HueChannel(__m256i codes, __m256i sextant, __m256i f) {
  const __m256i code = _mm256_permutevar8x32_epi32(codes, sextant);
  const __m256i full = _mm256_and_si256(_mm256_cmpeq_epi32(code, _mm256_set1_epi32(1)), _mm256_set1_epi32(255));
  const __m256i rising = _mm256_and_si256(_mm256_cmpeq_epi32(code, _mm256_set1_epi32(2)), f);
  const __m256i falling =
      _mm256_and_si256(_mm256_cmpeq_epi32(code, _mm256_set1_epi32(3)), _mm256_sub_epi32(_mm256_set1_epi32(255), f));
  return _mm256_or_si256(full, _mm256_or_si256(rising, falling));
}

}  // namespace

int GraphFilterSoft_HsbRowAvx2(const uint32_t* in, uint32_t* out, int count, int setHue, int h, int s, int l) {
  const __m256i zero = _mm256_setzero_si256(), byte = _mm256_set1_epi32(255);
  const __m256i k256 = _mm256_set1_epi32(256), k512 = _mm256_set1_epi32(512);
  const __m256i k1024 = _mm256_set1_epi32(1024), k1536 = _mm256_set1_epi32(1536);
  const __m256i hue0 = _mm256_set1_epi32(h), satScale = _mm256_set1_epi32(s + 256);
  const __m256i bright = _mm256_set1_epi32(l > 0 ? l : l + 256);
  const __m256i redCodes = _mm256_setr_epi32(1, 3, 0, 0, 2, 1, 0, 0);
  const __m256i greenCodes = _mm256_setr_epi32(2, 1, 1, 3, 0, 0, 0, 0);
  const __m256i blueCodes = _mm256_setr_epi32(0, 0, 2, 1, 1, 3, 0, 0);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byte);
    __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byte);
    __m256i b = _mm256_and_si256(p, byte);
    if (l > 0) {
      r = _mm256_add_epi32(r, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(byte, r), bright), 8));
      g = _mm256_add_epi32(g, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(byte, g), bright), 8));
      b = _mm256_add_epi32(b, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(byte, b), bright), 8));
    } else {
      r = _mm256_srai_epi32(_mm256_mullo_epi32(r, bright), 8);
      g = _mm256_srai_epi32(_mm256_mullo_epi32(g, bright), 8);
      b = _mm256_srai_epi32(_mm256_mullo_epi32(b, bright), 8);
    }
    const __m256i max = _mm256_max_epi32(r, _mm256_max_epi32(g, b));
    const __m256i min = _mm256_min_epi32(r, _mm256_min_epi32(g, b));
    const __m256i sum = _mm256_add_epi32(max, min), lightness = _mm256_srai_epi32(sum, 1);
    const __m256i d = _mm256_sub_epi32(max, min);
    const __m256i grey = _mm256_cmpeq_epi32(d, zero);
    const __m256i dark = _mm256_cmpgt_epi32(_mm256_set1_epi32(129), lightness);
    // A grey pixel divides by 1 and has no saturation: its hue does not matter then.
    const __m256i divisor =
        _mm256_max_epi32(_mm256_blendv_epi8(_mm256_sub_epi32(k512, sum), sum, dark), _mm256_set1_epi32(1));
    const __m256i saturation = _mm256_andnot_si256(grey, Quotient(_mm256_slli_epi32(d, 8), divisor));
    __m256i hue = hue0;
    if (!setHue) {
      const __m256i dd = _mm256_max_epi32(d, _mm256_set1_epi32(1));
      const __m256i hr = Quotient(_mm256_slli_epi32(_mm256_sub_epi32(max, r), 8), dd);
      const __m256i hg = Quotient(_mm256_slli_epi32(_mm256_sub_epi32(max, g), 8), dd);
      const __m256i hb = Quotient(_mm256_slli_epi32(_mm256_sub_epi32(max, b), 8), dd);
      const __m256i blueMax = _mm256_add_epi32(k1024, _mm256_sub_epi32(hg, hr));
      const __m256i greenMax = _mm256_add_epi32(k512, _mm256_sub_epi32(hr, hb));
      __m256i own = _mm256_blendv_epi8(blueMax, greenMax, _mm256_cmpeq_epi32(g, max));
      own = _mm256_blendv_epi8(own, _mm256_sub_epi32(hb, hg), _mm256_cmpeq_epi32(r, max));
      own = _mm256_add_epi32(own, _mm256_and_si256(_mm256_cmpgt_epi32(zero, own), k1536));
      hue = _mm256_add_epi32(own, hue0);
      hue = _mm256_add_epi32(hue, _mm256_and_si256(_mm256_cmpgt_epi32(zero, hue), k1536));
      hue = _mm256_sub_epi32(hue, _mm256_and_si256(_mm256_cmpgt_epi32(hue, _mm256_set1_epi32(1535)), k1536));
    }
    const __m256i sat = _mm256_min_epi32(k256, _mm256_srai_epi32(_mm256_mullo_epi32(satScale, saturation), 8));
    const __m256i sextant = _mm256_srli_epi32(hue, 8), f = _mm256_and_si256(hue, byte);
    const __m256i outR = Tone(HueChannel(redCodes, sextant, f), sat, lightness, dark);
    const __m256i outG = Tone(HueChannel(greenCodes, sextant, f), sat, lightness, dark);
    const __m256i outB = Tone(HueChannel(blueCodes, sextant, f), sat, lightness, dark);
    const __m256i alpha = _mm256_andnot_si256(_mm256_set1_epi32(0x00FFFFFF), p);
    const __m256i colour =
        _mm256_or_si256(_mm256_slli_epi32(outR, 16), _mm256_or_si256(_mm256_slli_epi32(outG, 8), outB));
    const __m256i result = _mm256_or_si256(alpha, colour);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
  }
  return i;
}

}  // namespace VuZor
