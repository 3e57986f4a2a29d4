// The additive box of a screen tone (mode 2 at full strength, one colour) sixteen pixels at a time,
// with the same packed add as the other loops, and the copy of short rows a whole cache line a
// store. Compiled for AVX-512F and BW; entered only after MemImg_FastAddSolidUsable() or
// MemImg_FastCopy512Usable().
#include "RoDudUziFast.h"

#include <immintrin.h>

#include <array>
#include <cstring>
#include <utility>

namespace VuZor {

void MemImg_FastAddSolid(uint32_t color, uint8_t* dst, ptrdiff_t pitch, int w, int h) {
  // The packed add byte by byte, for one colour w: with w' = w & 0x00FEFEFF, each colour byte is
  // d + w' saturated; a byte that saturates (d > 255 - w') sets the low bit of the byte above it
  // (red's goes to the fourth byte, which keeps nothing else); the low bits of w's green and red
  // stay set. Five operations where the word-wide form takes seven.
  const uint32_t wp = color & 0x00FEFEFFu;
  const __m512i add = _mm512_set1_epi32(static_cast<int>(wp));
  const __m512i limit = _mm512_set1_epi32(static_cast<int>(~wp));  // 255 - w' per byte; 255 in the fourth
  const __m512i low = _mm512_set1_epi32(static_cast<int>(color & 0x00010100u));
  const __m512i colour = _mm512_set1_epi32(0x00FFFFFF), one = _mm512_set1_epi8(1);
  const auto op = [&](__m512i d) {
    const __mmask64 carry = _kshiftli_mask64(_mm512_cmpgt_epu8_mask(d, limit), 1);
    const __m512i bits = _mm512_mask_mov_epi8(low, carry, one);
    return _mm512_ternarylogic_epi32(_mm512_adds_epu8(d, add), colour, bits, 0xEA);  // (sum & colour) | bits
  };
  // A row's pixels before its first 64-byte boundary and after its last, under masks (no store
  // crosses a cache line); returns where its whole lines start and how many there are.
  const auto edges = [&](uint8_t* row, __m512i*& lines) {
    int x = static_cast<int>((64 - (reinterpret_cast<uintptr_t>(row) & 63)) & 63) / 4;
    if (x > w) x = w;
    if (x > 0) {
      const __mmask16 lanes = static_cast<__mmask16>((1u << x) - 1);
      _mm512_mask_storeu_epi32(row, lanes, op(_mm512_maskz_loadu_epi32(lanes, row)));
    }
    const int n = (w - x) / 16, end = x + 16 * n;
    if (end < w) {
      const __mmask16 lanes = static_cast<__mmask16>((1u << (w - end)) - 1);
      _mm512_mask_storeu_epi32(row + 4 * end, lanes, op(_mm512_maskz_loadu_epi32(lanes, row + 4 * end)));
    }
    lines = reinterpret_cast<__m512i*>(row + 4 * x);
    return n;
  };
  const auto line = [&](__m512i* p) { _mm512_store_si512(p, op(_mm512_load_si512(p))); };
  int y = 0;
  // A box larger than the near caches comes from the far one: four rows a quarter of the box
  // apart, a line of each in turn, keep four streams of reads in flight and reach at once the
  // rows near the bottom that a frame drawn from the top leaves cached (5-9 per cent at
  // 1280 x 720 after a pass from the top; the same speed when the box follows itself). Pixels
  // are independent, so the order changes nothing.
  if (static_cast<size_t>(w) * 4 * static_cast<size_t>(h) >= (size_t{1} << 21)) {
    constexpr int kStreams = 4;
    const int part = h / kStreams;
    for (; y < part; y++) {
      __m512i* a[kStreams];
      int n[kStreams], both = w;
      for (int b = 0; b < kStreams; b++) {
        n[b] = edges(dst + (y + b * part) * pitch, a[b]);
        both = n[b] < both ? n[b] : both;
      }
      for (int k = 0; k < both; k++)
        for (int b = 0; b < kStreams; b++) line(a[b] + k);
      for (int b = 0; b < kStreams; b++)
        for (int k = both; k < n[b]; k++) line(a[b] + k);
    }
    y = kStreams * part;
  }
  for (; y < h; y++) {
    __m512i* a;
    const int n = edges(dst + y * pitch, a);
    for (int k = 0; k < n; k++) line(a + k);
  }
}

namespace {
// k bytes (a multiple of 4, below 64) in pieces of 32, 16, 8 and 4: from a line's start or up to
// its end, each piece stays inside the line.
__attribute__((always_inline)) inline void CopyPieces(uint8_t* d, const uint8_t* s, size_t k) {
  if (k & 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
    d += 32, s += 32;
  }
  if (k & 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    d += 16, s += 16;
  }
  if (k & 8) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    std::memcpy(d, &v, 8);
    d += 8, s += 8;
  }
  if (k & 4) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    std::memcpy(d, &v, 4);
  }
}

// The same for one row length and one start in the line, known when compiled: no test or branch
// left in the row.
template <size_t N, size_t Head>
void CopyRowsOf(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int h) {
  constexpr size_t lines = (N - Head) / 64, tail = N - Head - 64 * lines;
  for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) {
    CopyPieces(dst, src, Head);
    for (size_t k = 0; k < lines; k++)
      _mm512_store_si512(dst + Head + 64 * k, _mm512_loadu_si512(src + Head + 64 * k));
    CopyPieces(dst + Head + 64 * lines, src + Head + 64 * lines, tail);
  }
}
template <size_t N, size_t... Quarter>
constexpr std::array<MemImg_FixedCopy, 16> StartsOf(std::index_sequence<Quarter...>) {
  return {CopyRowsOf<N, 4 * Quarter>...};
}
}  // namespace

const std::array<std::array<MemImg_FixedCopy, 16>, 3> MemImg_FixedCopies512 = {
    StartsOf<64>(std::make_index_sequence<16>()), StartsOf<128>(std::make_index_sequence<16>()),
    StartsOf<192>(std::make_index_sequence<16>())};

void MemImg_FastCopyRows512(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, size_t n,
                            int h) {
  // A store that crosses a line costs as much as two, and the stores, not the loads, set the pace
  // of a copy between cached rows: the part up to the destination's first line boundary and the
  // part after its last go in pieces, each whole line between them in one aligned store.
  const auto headOf = [](const uint8_t* d) { return (64 - (reinterpret_cast<uintptr_t>(d) & 63)) & 63; };
  const bool sameHead = (dstPitch & 63) == 0;  // as with most screens: every row starts alike
  const size_t head0 = headOf(dst), lines0 = (n - head0) / 64;
  for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) {
    const size_t head = sameHead ? head0 : headOf(dst), lines = sameHead ? lines0 : (n - head) / 64;
    CopyPieces(dst, src, head);
    const uint8_t* s = src + head;
    uint8_t* d = dst + head;
    for (size_t k = 0; k < lines; k++, s += 64, d += 64) _mm512_store_si512(d, _mm512_loadu_si512(s));
    CopyPieces(d, s, n - head - 64 * lines);
  }
}

void MemImg_FastKeyedCopy512(uint32_t colorKey, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                             ptrdiff_t dstPitch, int w, int h) {
  // Each pixel that is not the key is stored under its lane of the mask: the destination is never
  // read. The last pixels of a row are loaded under a mask too (nothing read past the row).
  const __m512i key = _mm512_set1_epi32(static_cast<int>(colorKey));
  const int whole = w / 16;
  const __mmask16 rest = static_cast<__mmask16>((1u << (w % 16)) - 1);
  for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (int k = 0; k < whole; k++, s += 64, d += 64) {
      const __m512i v = _mm512_loadu_si512(s);
      _mm512_mask_storeu_epi32(d, _mm512_cmpneq_epi32_mask(v, key), v);
    }
    if (rest) {
      const __m512i v = _mm512_maskz_loadu_epi32(rest, s);
      _mm512_mask_storeu_epi32(d, _mm512_mask_cmpneq_epi32_mask(rest, v, key), v);
    }
  }
}

}  // namespace VuZor
