// The per-pixel blending rules of the software blits. One set of rules serves every kernel; the
// kernel family (plain, stretched or rotated blit) changes only which source pixels are skipped and
// whether an alpha source in mode 0 is copied or mixed. The rules are written twice: as inline
// templates that the kernels' loops specialise, and as a plain scalar reference in
// RoDudUziBlendRef.cpp that the tests hold the loops to.
#pragma once

#include "RoDudUzi.h"

#include <cstddef>
#include <cstdint>

namespace VuZor {

enum MEMIMG_KERNEL_FAMILY : int { MEMIMG_FAMILY_PLAIN = 0, MEMIMG_FAMILY_EXTEND = 1, MEMIMG_FAMILY_ROTATE = 2 };

// What a source pixel is: a colour without alpha, a colour with an alpha byte, a palette index.
enum MEMIMG_SRC_KIND : int { MEMIMG_SRC_DIRECT = 0, MEMIMG_SRC_ALPHA = 1, MEMIMG_SRC_PALETTE = 2 };

// The outcome of selection: skipped, drawn without the alpha as a factor, drawn with it, or (plain
// blit, alpha source, mode 0 without graph or brightness, transparent flag clear) copied as it is.
enum MEMIMG_PIXEL_CLASS : int { MEMIMG_PX_SKIP = 0, MEMIMG_PX_NOFACTOR = 1, MEMIMG_PX_FACTOR = 2, MEMIMG_PX_COPY = 3 };

// The mode a call runs as, after the parameter gate: -1 draws nothing; mode 1 with 255 runs as 0.
inline int MemImg_GateMode(int mode, int param, bool paletteSource) {
  switch (mode) {
    case MEMIMG_BLEND_PLAIN: return 0;
    case MEMIMG_BLEND_MIX: return param == 255 ? 0 : (param == 0 ? -1 : 1);
    case MEMIMG_BLEND_ADD: return param == 0 ? -1 : 2;
    case MEMIMG_BLEND_SUBTRACT: return (param == 0 && !paletteSource) ? -1 : 3;
    case MEMIMG_BLEND_MULTIPLY: return 4;
    case MEMIMG_BLEND_MIX_INVERTED: return 10;
    case MEMIMG_BLEND_MIX_MULTIPLIED: return 11;
    default: return -1;
  }
}

inline bool MemImg_BrightnessActive(uint32_t brightness) { return (brightness & 0xFFFFFFu) != 0xFFFFFFu; }

// Packed add with saturation and packed subtract with floor, all channels in one word. The low bits
// of green and red are approximate by design: the results are part of what the screen shows.
inline uint32_t MemImg_PackedAdd16(uint32_t d, uint32_t w) {
  uint32_t t = (w & 0xF7DFu) + (d & 0xF7DFu);
  uint32_t c = t & 0x08210820u;
  return ((c - (c >> 5)) | t | ((d | w) & 0x0820u)) & 0xFFFFu;
}
inline uint32_t MemImg_PackedSub16(uint32_t d, uint32_t w) {
  uint32_t t = (d | 0x08210820u) - (w & 0xF7DEF7DFu);
  uint32_t c = t & 0x08210820u;
  return ((c - (c >> 5)) & t) & 0xFFFFu;
}
inline uint32_t MemImg_PackedAdd32(uint32_t d, uint32_t w) {
  uint32_t t = (w & 0x00FEFEFFu) + (d & 0x00FEFEFFu);
  uint32_t c = t & 0x01010100u;
  return (c - (c >> 8)) | t | ((w | d) & 0x00010100u);
}
inline uint32_t MemImg_PackedSub32(uint32_t d, uint32_t w) {
  uint32_t t = (d | 0x01010100u) - (w & 0xFEFEFEFFu);
  uint32_t c = t & 0x01010100u;
  return (c - (c >> 8)) & t;
}

// Per-call values of a blit, taken from the draw state once.
struct MEMIMG_BLEND_CTX {
  int32_t param;
  const int16_t* scaleP;   // scaleTable row of the parameter
  const int16_t* sscaleP;  // signedScaleTable row of the parameter, at difference 0
  const int16_t* scaleR;   // scaleTable rows of the brightness bytes
  const int16_t* scaleG;
  const int16_t* scaleB;
  const uint8_t* graphTable;
  uint32_t colorKey;
};

inline MEMIMG_BLEND_CTX MemImg_MakeBlendCtx(uint32_t colorKey) {
  const MEMIMG_DRAWSTATE& s = MemImg_DrawState;
  MEMIMG_BLEND_CTX c;
  // The front stores 0 to 255; anything else is kept inside the tables.
  int p = s.blendParam & 0xFF;
  c.param = p;
  c.scaleP = s.tables.scaleTable[p];
  c.sscaleP = s.tables.signedScaleTable[p] + 255;
  c.scaleR = s.tables.scaleTable[(s.brightness >> 16) & 0xFF];
  c.scaleG = s.tables.scaleTable[(s.brightness >> 8) & 0xFF];
  c.scaleB = s.tables.scaleTable[s.brightness & 0xFF];
  c.graphTable = s.blendGraphTable;
  c.colorKey = colorKey;
  return c;
}

// floor((d * 256^k + (x - d) * q) / 256^k) for q the product of k factors; the sum written as
// d * (256^k - q) + x * q stays inside 32 unsigned bits for k up to 3.
template <int K>
inline uint32_t MemImg_Mix(uint32_t x, uint32_t d, uint32_t q) {
  constexpr uint32_t one = 1u << (8 * K);
  return (d * (one - q) + x * q) >> (8 * K);
}
inline uint32_t MemImg_MixN(uint32_t x, uint32_t d, uint32_t q, int k) {
  switch (k) {
    case 1: return MemImg_Mix<1>(x, d, q);
    case 2: return MemImg_Mix<2>(x, d, q);
    default: return MemImg_Mix<3>(x, d, q);
  }
}

// Selection of one source pixel for the pixel-by-pixel walks. `raw` is what the key is compared
// with (16-bit colour, whole 32-bit pixel, or palette index); `alpha` the alpha byte.
template <int Family, int Depth, int Kind, bool Key, bool Graph, bool Bright>
inline int MemImg_Select(int mode, uint32_t raw, uint32_t alpha, uint32_t colorKey) {
  if constexpr (Kind != MEMIMG_SRC_ALPHA) {
    if constexpr (Key) {
      if (raw == colorKey) return MEMIMG_PX_SKIP;
    }
    return MEMIMG_PX_NOFACTOR;
  } else if constexpr (Key) {
    if (alpha == 255) return MEMIMG_PX_NOFACTOR;
    if (alpha == 0) {
      if (Family == MEMIMG_FAMILY_EXTEND || mode <= 3 || (mode == 10 && Depth == 16)) return MEMIMG_PX_SKIP;
    }
    return MEMIMG_PX_FACTOR;
  } else {
    if (mode == 0 && !Graph && !Bright) return Family == MEMIMG_FAMILY_PLAIN ? MEMIMG_PX_COPY : MEMIMG_PX_FACTOR;
    return MEMIMG_PX_FACTOR;
  }
}

// The new destination pixel for a source colour s (16-bit colour in the low bits, or the whole
// 32-bit pixel or palette entry), alpha a, blend-graph factor g and destination d.
// Always inline: the per-pixel walks call it once a pixel, and a call there costs more than the rule.
template <int Depth, int Mode, bool Graph, bool Bright>
[[gnu::always_inline]] inline uint32_t MemImg_Combine(const MEMIMG_BLEND_CTX& c, int cls, uint32_t s, uint32_t a, uint32_t g, uint32_t d) {
  const bool fa = cls == MEMIMG_PX_FACTOR;
  const int n = (Graph ? 1 : 0) + (fa ? 1 : 0);
  const uint32_t pf = (Graph ? g : 1u) * (fa ? a : 1u);
  const uint32_t p = static_cast<uint32_t>(c.param);
  if constexpr (Depth == 32) {
    if (Mode == 0 && n == 0 && !Bright) return s;
    uint32_t sc[3] = {s & 0xFF, (s >> 8) & 0xFF, (s >> 16) & 0xFF};
    uint32_t dc[3] = {d & 0xFF, (d >> 8) & 0xFF, (d >> 16) & 0xFF};
    const int16_t* rows[3] = {c.scaleB, c.scaleG, c.scaleR};
    uint32_t oc[3];
    for (int i = 0; i < 3; i++) {
      uint32_t x = sc[i];
      if constexpr (Mode == 10) x = 255 - x;
      if constexpr (Bright) x = static_cast<uint32_t>(rows[i][x]);
      uint32_t o;
      if constexpr (Mode == 0) {
        o = n == 0 ? x : MemImg_MixN(x, dc[i], pf, n);
      } else if constexpr (Mode == 1 || Mode == 10) {
        o = MemImg_MixN(x, dc[i], p * pf, n + 1);
      } else if constexpr (Mode == 11) {
        o = MemImg_MixN((x * dc[i]) >> 8, dc[i], p * pf, n + 1);
      } else if constexpr (Mode == 2 || Mode == 3) {
        o = n == 0 ? static_cast<uint32_t>(c.scaleP[x]) : (x * pf * p) >> (8 * (n + 1));
      } else {  // 4
        o = (x * dc[i] * pf) >> (8 + 8 * n);
      }
      oc[i] = o;
    }
    uint32_t w = oc[0] | (oc[1] << 8) | (oc[2] << 16);
    if constexpr (Mode == 2) return MemImg_PackedAdd32(d, w);
    if constexpr (Mode == 3) return MemImg_PackedSub32(d, w);
    return w | (d & 0xFF000000u);
  } else {
    const uint32_t s16 = s & 0xFFFF;
    if (Mode == 0 && n == 0 && !Bright) return s16;
    constexpr uint32_t width[3] = {5, 6, 5};
    constexpr uint32_t shift[3] = {0, 5, 11};
    const int16_t* rows[3] = {c.scaleB, c.scaleG, c.scaleR};
    uint32_t oc[3];
    for (int i = 0; i < 3; i++) {
      const uint32_t m = (1u << width[i]) - 1;
      const uint32_t sv = (s16 >> shift[i]) & m;
      const uint32_t dv = (d >> shift[i]) & m;
      uint32_t x = sv;
      if constexpr (Mode == 10) x = m - x;
      if constexpr (Bright) {
        if (!((Mode == 2 || Mode == 3) && !Graph && fa)) x = static_cast<uint32_t>(rows[i][x]);
      }
      uint32_t o;
      if constexpr (Mode == 0) {
        o = n == 0 ? x : MemImg_MixN(x, dv, pf, n);
      } else if constexpr (Mode == 1 || Mode == 10 || Mode == 11) {
        uint32_t y = x;
        if constexpr (Mode == 11) y = (x * dv) >> width[i];
        if (n == 0) {
          o = static_cast<uint32_t>(static_cast<int32_t>(dv) + c.sscaleP[static_cast<int32_t>(y) - static_cast<int32_t>(dv)]);
        } else if (Mode == 11 && i == 1 && !Graph && !Bright && fa) {
          // Green keeps five more bits of its product here.
          const uint32_t mg = (sv * dv) >> 1, dg = 32 * dv, q = p * a;
          o = (dg * (65536u - q) + mg * q) >> 21;
        } else {
          o = MemImg_MixN(y, dv, p * pf, n + 1);
        }
      } else if constexpr (Mode == 2 || Mode == 3) {
        if (Bright && !Graph && fa) {
          o = static_cast<uint32_t>(c.scaleP[rows[i][(sv * a) >> 8]]);
        } else {
          o = static_cast<uint32_t>(c.scaleP[(x * pf) >> (8 * n)]);
        }
      } else {  // 4
        o = (x * dv * pf) >> (width[i] + 8 * n);
      }
      oc[i] = o << shift[i];
    }
    uint32_t w = oc[0] | oc[1] | oc[2];
    if constexpr (Mode == 2) return MemImg_PackedAdd16(d, w);
    if constexpr (Mode == 3) return MemImg_PackedSub16(d, w);
    return w;
  }
}

// Reads one source pixel: the value the key is compared with, the colour and the alpha byte.
template <int Depth, int Kind>
inline void MemImg_Fetch(const uint8_t* px, const void* palette, uint32_t& raw, uint32_t& color, uint32_t& alpha) {
  if constexpr (Kind == MEMIMG_SRC_PALETTE) {
    raw = *px;
    if constexpr (Depth == 16) {
      color = static_cast<const uint16_t*>(palette)[raw];
    } else {
      color = static_cast<const uint32_t*>(palette)[raw];
    }
    alpha = 255;
  } else if constexpr (Depth == 16 && Kind == MEMIMG_SRC_DIRECT) {
    uint16_t v;
    __builtin_memcpy(&v, px, 2);
    raw = color = v;
    alpha = 255;
  } else {
    uint32_t v;
    __builtin_memcpy(&v, px, 4);
    raw = v;
    if constexpr (Depth == 16) {
      color = v & 0xFFFF;
      alpha = (v >> 16) & 0xFF;
    } else {
      color = v;
      alpha = v >> 24;
    }
  }
}

template <int Depth>
inline uint32_t MemImg_LoadDest(const uint8_t* px) {
  if constexpr (Depth == 16) {
    uint16_t v;
    __builtin_memcpy(&v, px, 2);
    return v;
  } else {
    uint32_t v;
    __builtin_memcpy(&v, px, 4);
    return v;
  }
}

template <int Depth>
inline void MemImg_StoreDest(uint8_t* px, uint32_t v) {
  if constexpr (Depth == 16) {
    uint16_t w = static_cast<uint16_t>(v);
    __builtin_memcpy(px, &w, 2);
  } else {
    __builtin_memcpy(px, &v, 4);
  }
}

// One combination of per-call settings as template arguments, chosen from run-time values by a
// table of the eight (or fewer) instantiations.
#define MEMIMG_FLAG_TABLE8(FN, ...)                                                                   \
  {FN<__VA_ARGS__, false, false, false>, FN<__VA_ARGS__, false, false, true>,                           \
   FN<__VA_ARGS__, false, true, false>,  FN<__VA_ARGS__, false, true, true>,                            \
   FN<__VA_ARGS__, true, false, false>,  FN<__VA_ARGS__, true, false, true>,                            \
   FN<__VA_ARGS__, true, true, false>,   FN<__VA_ARGS__, true, true, true>}

// One destination pixel of a texture walk: the texel at the 14.18 fixed-point position (u, v) of
// the source, skipped outside it. The source names src, srcPitch, srcPixel, palette, graph,
// graphPitch, uLimit and vLimit (the rotated blit and the triangle kernel share this).
template <int Depth, int Kind, int Mode, bool Graph, bool Bright, bool Key, typename Source>
inline void MemImg_DrawTexel(const Source& s, const MEMIMG_BLEND_CTX& c, uint8_t* d, int64_t u, int64_t v) {
  if (static_cast<uint64_t>(u) >= s.uLimit || static_cast<uint64_t>(v) >= s.vLimit) return;
  const ptrdiff_t col = static_cast<ptrdiff_t>(u >> 18), row = static_cast<ptrdiff_t>(v >> 18);
  uint32_t raw, color, alpha;
  MemImg_Fetch<Depth, Kind>(s.src + row * s.srcPitch + col * s.srcPixel, s.palette, raw, color, alpha);
  const int cls = MemImg_Select<MEMIMG_FAMILY_ROTATE, Depth, Kind, Key, Graph, Bright>(Mode, raw, alpha, c.colorKey);
  if (cls == MEMIMG_PX_SKIP) return;
  const uint32_t gf = Graph ? c.graphTable[s.graph[row * s.graphPitch + col]] : 0;
  MemImg_StoreDest<Depth>(d, MemImg_Combine<Depth, Mode, Graph, Bright>(c, cls, color, alpha, gf,
                                                                      MemImg_LoadDest<Depth>(d)));
}

// ---- The scalar reference: one pixel, every setting a run-time value, written from the rules
// as they read, with 64-bit arithmetic and the lookup tables. ----
struct MEMIMG_REF_CALL {
  int family;  // MEMIMG_KERNEL_FAMILY
  int depth;   // 16 or 32
  int kind;    // MEMIMG_SRC_KIND
  int mode;    // after MemImg_GateMode
  int param;
  uint32_t brightness;
  int graph;  // a blend graph is present
  int key;    // effective transparent flag
  uint32_t colorKey;
};

// Selection in the pixel-by-pixel walk; raw as for MemImg_Select.
int MemImg_RefSelect(const MEMIMG_REF_CALL& call, uint32_t raw, uint32_t alpha);
// The new destination pixel; g is the blend-graph table value when a graph is present.
uint32_t MemImg_RefCombine(const MEMIMG_REF_CALL& call, int cls, uint32_t s, uint32_t a, uint32_t g, uint32_t d);
// Packed add and subtract, channel by channel as the rules describe them.
uint32_t MemImg_RefPackedAdd(int depth, uint32_t d, uint32_t w);
uint32_t MemImg_RefPackedSub(int depth, uint32_t d, uint32_t w);

}  // namespace VuZor
