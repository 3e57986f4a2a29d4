// The stretched blit: a whole memory image into a destination rectangle, nearest source pixel by a
// 16.16 walk, mirrored when the rectangle is reversed.
#include "RoDudUziBlend.h"
#include "RoDudUziFast.h"

#include <immintrin.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace VuZor {

namespace {

struct ExtendWalk {
  const uint8_t* src;  // the source view's first pixel
  uint8_t* dst;        // first destination pixel of the clipped rectangle
  const uint8_t* graph;
  int width, height;  // clipped
  ptrdiff_t dstPitch;
  ptrdiff_t srcRow, srcColStep, srcRowStep;  // byte offsets from src
  ptrdiff_t graphRow, graphColStep, graphRowStep;
  int64_t stepX, stepY, accXStart, accY;
  const void* palette;
};

template <int Depth, int Kind, int Mode, bool Graph, bool Bright, bool Key>
void ExtendPixels(const ExtendWalk& wk, const MEMIMG_BLEND_CTX& c) {
  constexpr int db = Depth / 8;
  ptrdiff_t srcRow = wk.srcRow, graphRow = wk.graphRow;
  int64_t accY = wk.accY;
  uint8_t* dRow = wk.dst;
  for (int y = 0; y < wk.height; y++) {
    int64_t acc = wk.accXStart;
    ptrdiff_t sp = srcRow, gp = graphRow;
    uint8_t* d = dRow;
    for (int x = 0;;) {
      uint32_t raw, color, alpha;
      MemImg_Fetch<Depth, Kind>(wk.src + sp, wk.palette, raw, color, alpha);
      const int cls = MemImg_Select<MEMIMG_FAMILY_EXTEND, Depth, Kind, Key, Graph, Bright>(Mode, raw, alpha, c.colorKey);
      if (cls == MEMIMG_PX_SKIP) {
        // The whole run of this source pixel stays untouched.
        for (;;) {
          d += db;
          if (++x == wk.width) break;
          acc -= 0x10000;
          if (acc <= 0) break;
        }
      } else {
        const uint32_t gf = Graph ? c.graphTable[wk.graph[gp]] : 0;
        for (;;) {
          MemImg_StoreDest<Depth>(d, MemImg_Combine<Depth, Mode, Graph, Bright>(c, cls, color, alpha, gf,
                                                                              MemImg_LoadDest<Depth>(d)));
          d += db;
          if (++x == wk.width) break;
          acc -= 0x10000;
          if (acc <= 0) break;
        }
      }
      if (x == wk.width) break;
      while (acc <= 0) {
        acc += wk.stepX;
        sp += wk.srcColStep;
        gp += wk.graphColStep;
      }
    }
    dRow += wk.dstPitch;
    if (y + 1 == wk.height) break;
    accY -= 0x10000;
    while (accY <= 0) {
      accY += wk.stepY;
      srcRow += wk.srcRowStep;
      graphRow += wk.graphRowStep;
    }
  }
}

// The source byte offset (from the row's first) of each destination column: the same on every row.
void ExtendColumns(const ExtendWalk& wk, ptrdiff_t* columns) {
  int64_t acc = wk.accXStart;
  ptrdiff_t sp = 0;
  for (int x = 0; x < wk.width; x++) {
    columns[x] = sp;
    acc -= 0x10000;
    while (acc <= 0) {
      acc += wk.stepX;
      sp += wk.srcColStep;
    }
  }
}

// Mode 0 from a direct source without graph or brightness writes source pixels as they are: the
// source column of each destination column is the same on every row, so it is walked once.
template <int Depth, bool Key>
void ExtendCopy(const ExtendWalk& wk, uint32_t colorKey) {
  using Pixel = std::conditional_t<Depth == 16, uint16_t, uint32_t>;
  constexpr int kStack = 2048;
  ptrdiff_t stackColumns[kStack];
  std::unique_ptr<ptrdiff_t[]> heapColumns;
  ptrdiff_t* columns = stackColumns;
  if (wk.width > kStack) {
    heapColumns.reset(new ptrdiff_t[static_cast<size_t>(wk.width)]);
    columns = heapColumns.get();
  }
  ExtendColumns(wk, columns);
  ptrdiff_t srcRow = wk.srcRow;
  int64_t accY = wk.accY;
  uint8_t* dRow = wk.dst;
  ptrdiff_t lastRow = -1;
  for (int y = 0; y < wk.height; y++) {
    if (!Key && srcRow == lastRow) {
      // Another row from the same source row: the row above holds it already.
      std::memcpy(dRow, dRow - wk.dstPitch, static_cast<size_t>(wk.width) * sizeof(Pixel));
    } else {
      const uint8_t* s = wk.src + srcRow;
      Pixel* d = reinterpret_cast<Pixel*>(dRow);
      for (int x = 0; x < wk.width; x++) {
        Pixel v;
        __builtin_memcpy(&v, s + columns[x], sizeof(v));
        if (!Key || v != colorKey) d[x] = v;
      }
      lastRow = srcRow;
    }
    dRow += wk.dstPitch;
    if (y + 1 == wk.height) break;
    accY -= 0x10000;
    while (accY <= 0) {
      accY += wk.stepY;
      srcRow += wk.srcRowStep;
    }
  }
}

// Mode 1 from a 32-bit alpha source, n pixels: each channel (d x (65536 - q) + s x q) >> 16 with
// q = param x alpha, which for a pixel drawn without the alpha factor (alpha 255 under the key) is
// param << 8, the same as (d x (256 - param) + s x param) >> 8; alpha 0 gives q = 0, d itself, as a
// skipped pixel keeps it. The destination's alpha byte stays.
__attribute__((target("avx2"))) void MixAlphaSpan(const uint32_t* s, uint32_t* d, int n, uint32_t param, bool key) {
  const __m256i vp = _mm256_set1_epi32(static_cast<int>(param));
  const __m256i vpFull = _mm256_set1_epi32(static_cast<int>(param << 8));
  const __m256i v255 = _mm256_set1_epi32(255), vOne = _mm256_set1_epi32(65536);
  const __m256i vTop = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i a = _mm256_srli_epi32(sv, 24);
    __m256i q = _mm256_mullo_epi32(a, vp);
    if (key) q = _mm256_blendv_epi8(q, vpFull, _mm256_cmpeq_epi32(a, v255));
    const __m256i iq = _mm256_sub_epi32(vOne, q);
    __m256i out = _mm256_and_si256(dv, vTop);
    for (int shift = 0; shift < 24; shift += 8) {
      const __m256i sc = _mm256_and_si256(_mm256_srli_epi32(sv, shift), v255);
      const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(dv, shift), v255);
      const __m256i o = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dc, iq), _mm256_mullo_epi32(sc, q)), 16);
      out = _mm256_or_si256(out, _mm256_slli_epi32(o, shift));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
  }
  for (; i < n; i++) {
    const uint32_t a = s[i] >> 24, q = key && a == 255 ? param << 8 : param * a;
    uint32_t out = d[i] & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const uint32_t sc = (s[i] >> shift) & 0xFF, dc = (d[i] >> shift) & 0xFF;
      out |= ((dc * (65536 - q) + sc * q) >> 16) << shift;
    }
    d[i] = out;
  }
}

// One half of MixAlphaSpan512's pixels, their channels as 16-bit words.
__attribute__((target("avx512f,avx512bw"))) inline __m512i MixWords(__m512i s16, __m512i d16, __m512i q16) {
  const __m512i high = _mm512_sub_epi16(_mm512_mulhi_epu16(s16, q16), _mm512_mulhi_epu16(d16, q16));
  const __mmask32 borrow = _mm512_cmplt_epu16_mask(_mm512_mullo_epi16(s16, q16), _mm512_mullo_epi16(d16, q16));
  const __m512i r = _mm512_add_epi16(d16, high);
  return _mm512_mask_sub_epi16(r, borrow, r, _mm512_set1_epi16(1));
}

// MixAlphaSpan sixteen pixels at a time, the rest left to it. Each channel is a 16-bit number:
// (d x (65536 - q) + s x q) >> 16 is d + floor((s x q - d x q) / 65536), which is d plus the
// difference of the two products' high halves, less one where the low half of s x q is below that
// of d x q. q (at most 255 x 255, or 255 << 8 under the key) fits 16 bits, so no product needs 32.
__attribute__((target("avx512f,avx512bw"))) void MixAlphaSpan512(const uint32_t* s, uint32_t* d, int n, uint32_t param,
                                                                bool key) {
  const __m512i vp = _mm512_set1_epi32(static_cast<int>(param));
  const __m512i vpFull = _mm512_set1_epi32(static_cast<int>(param << 8));
  const __m512i v255 = _mm512_set1_epi32(255), z = _mm512_setzero_si512();
  const __mmask16 kAll = 0xFFFF;  // the zero-masked shift: the plain one reads an undefined vector
  // q of pixels 0 and 1 of each 128-bit block over their four channels' words; of 2 and 3.
  const __m512i spreadLow = _mm512_set4_epi32(0x05040504, 0x05040504, 0x01000100, 0x01000100);
  const __m512i spreadHigh = _mm512_set4_epi32(0x0D0C0D0C, 0x0D0C0D0C, 0x09080908, 0x09080908);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i sv = _mm512_loadu_si512(s + i);
    const __m512i dv = _mm512_loadu_si512(d + i);
    const __m512i a = _mm512_maskz_srli_epi32(kAll, sv, 24);
    __m512i q = _mm512_mullo_epi16(a, vp);  // the high word of each pixel's stays 0
    if (key) q = _mm512_mask_mov_epi32(q, _mm512_cmpeq_epi32_mask(a, v255), vpFull);
    const __m512i low = MixWords(_mm512_unpacklo_epi8(sv, z), _mm512_unpacklo_epi8(dv, z), _mm512_shuffle_epi8(q, spreadLow));
    const __m512i high = MixWords(_mm512_unpackhi_epi8(sv, z), _mm512_unpackhi_epi8(dv, z), _mm512_shuffle_epi8(q, spreadHigh));
    // Byte 3 of every pixel from the destination.
    _mm512_storeu_si512(d + i, _mm512_mask_blend_epi8(0x8888888888888888ull, _mm512_packus_epi16(low, high), dv));
  }
  if (i < n) MixAlphaSpan(s + i, d + i, n - i, param, key);
}

// MixWords with the source's products given: sHigh and sLow, the halves of s x q.
__attribute__((target("avx512f,avx512bw"))) inline __m512i MixWordsOfOne(__m512i sHigh, __m512i sLow, __m512i d16,
                                                                         __m512i q16) {
  const __m512i r = _mm512_sub_epi16(_mm512_add_epi16(d16, sHigh), _mm512_mulhi_epu16(d16, q16));
  return _mm512_mask_sub_epi16(r, _mm512_cmplt_epu16_mask(sLow, _mm512_mullo_epi16(d16, q16)), r,
                               _mm512_set1_epi16(1));
}

// MixAlphaSpan512 of one source pixel over the whole span (a skin's plain centre): its products
// with q are the same in every word, so only the destination's are taken.
__attribute__((target("avx512f,avx512bw"))) void MixUniformSpan512(uint32_t pixel, uint32_t* d, int n, uint32_t param,
                                                                  bool key) {
  const uint32_t a = pixel >> 24, q = key && a == 255 ? param << 8 : param * a;
  const __m512i z = _mm512_setzero_si512(), q16 = _mm512_set1_epi16(static_cast<short>(q));
  const __m512i s16 = _mm512_unpacklo_epi8(_mm512_set1_epi32(static_cast<int>(pixel)), z);  // every pixel's words
  const __m512i sHigh = _mm512_mulhi_epu16(s16, q16), sLow = _mm512_mullo_epi16(s16, q16);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i dv = _mm512_loadu_si512(d + i);
    const __m512i mixed = _mm512_packus_epi16(MixWordsOfOne(sHigh, sLow, _mm512_unpacklo_epi8(dv, z), q16),
                                              MixWordsOfOne(sHigh, sLow, _mm512_unpackhi_epi8(dv, z), q16));
    _mm512_storeu_si512(d + i, _mm512_mask_blend_epi8(0x8888888888888888ull, mixed, dv));
  }
  if (i < n) {
    uint32_t same[16];
    for (uint32_t& v : same) v = pixel;
    MixAlphaSpan(same, d + i, n - i, param, key);
  }
}

// A source row's pixels at 32-bit column offsets, sixteen at a time.
__attribute__((target("avx512f"))) void GatherRow512(const uint8_t* s, const int32_t* columns, size_t n, uint32_t* row) {
  size_t x = 0;
  for (; x + 16 <= n; x += 16)
    _mm512_storeu_si512(row + x, _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, _mm512_loadu_si512(columns + x), s, 1));
  for (; x < n; x++) __builtin_memcpy(&row[x], s + columns[x], 4);
}

// A 32-bit alpha source in mode 0 or 1 without graph or brightness, on the vector loops: each
// distinct source row is gathered once into a row of the destination's width, then mixed onto
// every destination row that shows it. The same rules as ExtendPixels, pixel for pixel.
void ExtendAlphaRows(const ExtendWalk& wk, int mode, int param, bool key) {
  thread_local std::vector<ptrdiff_t> columns;
  thread_local std::vector<int32_t> columns32;  // the same, for the gathers
  thread_local std::vector<uint32_t> row;
  thread_local std::vector<std::pair<ptrdiff_t, int>> runs;  // source offset, columns showing it
  columns.resize(static_cast<size_t>(wk.width));
  const size_t width = static_cast<size_t>(wk.width);
  row.resize(width + 3);  // a run's last four-pixel store may reach three past the row
  ExtendColumns(wk, columns.data());
  runs.clear();
  for (size_t x = 0; x < columns.size(); x++) {
    if (x > 0 && columns[x] == columns[x - 1])
      runs.back().second++;
    else
      runs.emplace_back(columns[x], 1);
  }
  // An enlarged source (a window skin's cells) repeats each pixel over a run of columns: filled a
  // run at a time rather than fetched column by column.
  const bool byRuns = runs.size() * 4 <= width;
  const bool wide = MemImg_FastAlpha512Usable();
  bool gather = wide && !byRuns;
  if (gather) {
    columns32.resize(width);
    for (size_t x = 0; x < width && gather; x++) {
      gather = columns[x] >= INT32_MIN && columns[x] <= INT32_MAX;
      columns32[x] = static_cast<int32_t>(columns[x]);
    }
  }
  ptrdiff_t srcRow = wk.srcRow;
  int64_t accY = wk.accY;
  uint8_t* dRow = wk.dst;
  for (int y = 0; y < wk.height;) {
    const uint8_t* s = wk.src + srcRow;
    bool uniform = false;  // one pixel over the whole row
    if (byRuns) {
      // Four pixels a store; what a run's last store writes past it, the next run overwrites.
      uint32_t* out = row.data();
      uint32_t first;
      __builtin_memcpy(&first, s + runs.front().first, 4);
      uniform = true;
      for (const auto& [offset, count] : runs) {
        uint32_t v;
        __builtin_memcpy(&v, s + offset, 4);
        uniform = uniform && v == first;
        const __m128i four = _mm_set1_epi32(static_cast<int>(v));
        for (int i = 0; i < count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
        out += count;
      }
    } else if (gather) {
      GatherRow512(s, columns32.data(), width, row.data());
    } else {
      for (size_t x = 0; x < width; x++) __builtin_memcpy(&row[x], s + columns[x], 4);
    }
    // The destination rows up to the next source row.
    int run = 1;
    for (; y + run < wk.height; run++) {
      accY -= 0x10000;
      bool moved = false;
      while (accY <= 0) {
        accY += wk.stepY;
        srcRow += wk.srcRowStep;
        moved = true;
      }
      if (moved) break;
    }
    for (int r = 0; r < run; r++, dRow += wk.dstPitch) {
      if (mode == 0) {
        // Under the key alpha 255 draws the pixel as it is; without it, it too is mixed by 255.
        if (key && wide)
          MemImg_FastAlphaBlock512(reinterpret_cast<const uint8_t*>(row.data()), 0, dRow, 0, wk.width, 1);
        else
          MemImg_FastAlphaSpan(reinterpret_cast<const uint8_t*>(row.data()), dRow, wk.width, key);
      } else if (wide && uniform) {
        MixUniformSpan512(row[0], reinterpret_cast<uint32_t*>(dRow), wk.width, static_cast<uint32_t>(param), key);
      } else {
        (wide ? MixAlphaSpan512 : MixAlphaSpan)(row.data(), reinterpret_cast<uint32_t*>(dRow), wk.width,
                                                 static_cast<uint32_t>(param), key);
      }
    }
    y += run;
  }
}

using ExtendFn = void (*)(const ExtendWalk&, const MEMIMG_BLEND_CTX&);

template <int Depth, int Kind, int Mode>
void ExtendFlags(const ExtendWalk& wk, const MEMIMG_BLEND_CTX& c, bool graph, bool bright, bool key) {
  static constexpr ExtendFn table[8] = MEMIMG_FLAG_TABLE8(ExtendPixels, Depth, Kind, Mode);
  table[(graph ? 4 : 0) + (bright ? 2 : 0) + (key ? 1 : 0)](wk, c);
}

template <int Depth, int Kind>
void ExtendModes(int mode, const ExtendWalk& wk, const MEMIMG_BLEND_CTX& c, bool graph, bool bright, bool key) {
  switch (mode) {
    case 0: ExtendFlags<Depth, Kind, 0>(wk, c, graph, bright, key); break;
    case 1: ExtendFlags<Depth, Kind, 1>(wk, c, graph, bright, key); break;
    case 2: ExtendFlags<Depth, Kind, 2>(wk, c, graph, bright, key); break;
    case 3: ExtendFlags<Depth, Kind, 3>(wk, c, graph, bright, key); break;
    case 4: ExtendFlags<Depth, Kind, 4>(wk, c, graph, bright, key); break;
    case 10: ExtendFlags<Depth, Kind, 10>(wk, c, graph, bright, key); break;
    case 11: ExtendFlags<Depth, Kind, 11>(wk, c, graph, bright, key); break;
    default: break;
  }
}

}  // namespace

void MemImg_DrawExtend(MEMIMG* dst, const MEMIMG* src, const MEMIMG_RECT* rect, int transparent,
                       const MEMIMG* blendGraph) {
  if (!rect || !MemImg_IsValid(dst) || !MemImg_IsValid(src)) return;
  const MEMIMG_STORE* ss = src->store;
  const MEMIMG_STORE* ds = dst->store;
  const int key = (transparent != 0 && ss->useColorKey != 0) ? 1 : 0;

  // Widths are kept in 64 bits: a reversed rectangle across the whole int range must not wrap.
  int64_t left = rect->left, right = rect->right, top = rect->top, bottom = rect->bottom;
  int mirrorX = 1, mirrorY = 1;
  if (left > right) {
    mirrorX = -1;
    std::swap(left, right);
  }
  if (top > bottom) {
    mirrorY = -1;
    std::swap(top, bottom);
  }
  const int64_t width = right - left, height = bottom - top;
  if (width == 0 || height == 0) return;
  if (width == src->width && height == src->height && mirrorX == 1 && mirrorY == 1) {
    MemImg_DrawPlain(dst, src, static_cast<int>(left), static_cast<int>(top), key, blendGraph);
    return;
  }
  if (src->width <= 0 || src->height <= 0) return;
  // The destination must hold the pixels the source's colour type implies.
  if (ss->colorType != ds->colorType || ds->usePalette || ds->useAlpha) return;
  if (ss->colorType != MEMIMG_COLOR_16 && ss->colorType != MEMIMG_COLOR_32) return;
  if (blendGraph && (!MemImg_IsValid(blendGraph) || blendGraph->width < src->width ||
                     blendGraph->height < src->height)) {
    return;
  }
  const MEMIMG_DRAWSTATE& state = MemImg_DrawState;
  const bool palette = ss->usePalette != 0;
  const int mode = MemImg_GateMode(state.blendMode, state.blendParam, palette);
  if (mode < 0) return;

  // 16.16 steps in 64 bits; a source more than 65536 times as large as the rectangle has no step.
  const int64_t stepX = (width << 16) / src->width, stepY = (height << 16) / src->height;
  if (stepX <= 0 || stepY <= 0) return;

  MEMIMG_RECT clip = state.clipRect;
  const MEMIMG_RECT bounds = {0, 0, dst->width, dst->height};
  Graphics_ClipRect(&clip, &bounds);
  // Clip in 64 bits, as the rectangle may reach beyond the int range once normalised.
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return v > hi ? hi : (v < lo ? lo : v); };
  const int64_t cb = clamp(bottom, clip.top, clip.bottom), ct = clamp(top, clip.top, clip.bottom);
  const int64_t cr = clamp(right, clip.left, clip.right), cl = clamp(left, clip.left, clip.right);
  if (cr - cl <= 0 || cb - ct <= 0) return;

  const int64_t dx = cl - left, dy = ct - top;
  const int64_t skipX = (dx << 16) / stepX, remX = (dx << 16) % stepX;
  const int64_t skipY = (dy << 16) / stepY, remY = (dy << 16) % stepY;
  const int64_t col = mirrorX == 1 ? skipX : src->width - 1 - skipX;
  const int64_t row = mirrorY == 1 ? skipY : src->height - 1 - skipY;

  ExtendWalk wk;
  wk.src = src->pixels;
  wk.width = static_cast<int>(cr - cl);
  wk.height = static_cast<int>(cb - ct);
  wk.dst = dst->pixels + ptrdiff_t(ct) * ds->pitch + ptrdiff_t(cl) * ds->bytesPerPixel;
  wk.dstPitch = ds->pitch;
  wk.srcRow = ptrdiff_t(row) * ss->pitch + ptrdiff_t(col) * ss->bytesPerPixel;
  wk.srcColStep = ptrdiff_t(mirrorX) * ss->bytesPerPixel;
  wk.srcRowStep = ptrdiff_t(mirrorY) * ss->pitch;
  wk.graph = blendGraph ? blendGraph->pixels : nullptr;
  wk.graphRow = blendGraph ? ptrdiff_t(row) * blendGraph->store->pitch + ptrdiff_t(col) : 0;
  wk.graphColStep = blendGraph ? mirrorX : 0;
  wk.graphRowStep = blendGraph ? ptrdiff_t(mirrorY) * blendGraph->store->pitch : 0;
  wk.stepX = stepX;
  wk.stepY = stepY;
  wk.accXStart = stepX - remX;
  wk.accY = stepY - remY;
  wk.palette = ss->palette;

  const bool graph = blendGraph != nullptr;
  const bool bright = MemImg_BrightnessActive(state.brightness);
  const MEMIMG_BLEND_CTX c = MemImg_MakeBlendCtx(ss->colorKey);
  const int kind = palette ? MEMIMG_SRC_PALETTE : (ss->useAlpha ? MEMIMG_SRC_ALPHA : MEMIMG_SRC_DIRECT);
  if (kind == MEMIMG_SRC_DIRECT && mode == 0 && !graph && !bright) {
    if (ss->colorType == MEMIMG_COLOR_16) {
      key ? ExtendCopy<16, true>(wk, ss->colorKey) : ExtendCopy<16, false>(wk, ss->colorKey);
    } else {
      key ? ExtendCopy<32, true>(wk, ss->colorKey) : ExtendCopy<32, false>(wk, ss->colorKey);
    }
    return;
  }
  if (kind == MEMIMG_SRC_ALPHA && ss->colorType == MEMIMG_COLOR_32 && (mode == 0 || mode == 1) && !graph && !bright &&
      MemImg_FastLoopsUsable()) {
    ExtendAlphaRows(wk, mode, c.param, key != 0);
    return;
  }
  if (ss->colorType == MEMIMG_COLOR_16) {
    if (kind == MEMIMG_SRC_PALETTE) ExtendModes<16, MEMIMG_SRC_PALETTE>(mode, wk, c, graph, bright, key);
    if (kind == MEMIMG_SRC_ALPHA) ExtendModes<16, MEMIMG_SRC_ALPHA>(mode, wk, c, graph, bright, key);
    if (kind == MEMIMG_SRC_DIRECT) ExtendModes<16, MEMIMG_SRC_DIRECT>(mode, wk, c, graph, bright, key);
  } else {
    if (kind == MEMIMG_SRC_PALETTE) ExtendModes<32, MEMIMG_SRC_PALETTE>(mode, wk, c, graph, bright, key);
    if (kind == MEMIMG_SRC_ALPHA) ExtendModes<32, MEMIMG_SRC_ALPHA>(mode, wk, c, graph, bright, key);
    if (kind == MEMIMG_SRC_DIRECT) ExtendModes<32, MEMIMG_SRC_DIRECT>(mode, wk, c, graph, bright, key);
  }
}

}  // namespace VuZor
