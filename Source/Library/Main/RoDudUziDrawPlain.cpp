// The plain blit: a whole memory image onto another at a position, unscaled, with the draw state's
// clip rectangle, blend mode, brightness and blend graph.
#include "RoDudUziBlend.h"
#include "RoDudUziFast.h"

#include <cstddef>
#include <cstring>

namespace VuZor {

namespace {

struct PlainWalk {
  const uint8_t* src;
  uint8_t* dst;
  const uint8_t* graph;  // null without a blend graph
  int width, height;
  ptrdiff_t srcPitch, dstPitch, graphPitch;
  const void* palette;
  const uint8_t* runTable;
};

template <int Depth, int Kind>
constexpr int SrcBytes() {
  return Kind == MEMIMG_SRC_PALETTE ? 1 : ((Depth == 16 && Kind == MEMIMG_SRC_DIRECT) ? 2 : 4);
}

template <int Depth, int Kind, int Mode, bool Graph, bool Bright, bool Key>
void PlainPixels(const PlainWalk& wk, const MEMIMG_BLEND_CTX& c) {
  constexpr int sb = SrcBytes<Depth, Kind>(), db = Depth / 8;
  for (int y = 0; y < wk.height; y++) {
    const uint8_t* s = wk.src + y * wk.srcPitch;
    uint8_t* d = wk.dst + y * wk.dstPitch;
    const uint8_t* g = Graph ? wk.graph + y * wk.graphPitch : nullptr;
    for (int x = 0; x < wk.width; x++, s += sb, d += db) {
      uint32_t raw, color, alpha;
      MemImg_Fetch<Depth, Kind>(s, wk.palette, raw, color, alpha);
      const int cls = MemImg_Select<MEMIMG_FAMILY_PLAIN, Depth, Kind, Key, Graph, Bright>(Mode, raw, alpha, c.colorKey);
      if (cls == MEMIMG_PX_SKIP) continue;
      const uint32_t gf = Graph ? c.graphTable[g[x]] : 0;
      MemImg_StoreDest<Depth>(d, MemImg_Combine<Depth, Mode, Graph, Bright>(c, cls, color, alpha, gf,
                                                                            MemImg_LoadDest<Depth>(d)));
    }
  }
}

// The run table has classified the pixels: no key or alpha test per pixel.
template <int Depth, int Kind, int Mode, bool Graph, bool Bright>
void PlainRuns(const PlainWalk& wk, const MEMIMG_BLEND_CTX& c) {
  constexpr int sb = SrcBytes<Depth, Kind>(), db = Depth / 8;
  const uint8_t* code = wk.runTable;
  for (int y = 0; y < wk.height; y++) {
    const uint8_t* s = wk.src + y * wk.srcPitch;
    uint8_t* d = wk.dst + y * wk.dstPitch;
    const uint8_t* g = Graph ? wk.graph + y * wk.graphPitch : nullptr;
    int x = 0;
    for (;;) {
      const uint8_t k = *code++;
      const int kind = k >> 6;
      if (kind == 3) break;
      int n = (k & 0x3F) + 1;
      if (n > wk.width - x) n = wk.width - x;  // a table always fits its rows; stay inside regardless
      if (kind == 0) {
        x += n;
        continue;
      }
      const int cls = (kind == 2 && Kind == MEMIMG_SRC_ALPHA) ? MEMIMG_PX_FACTOR : MEMIMG_PX_NOFACTOR;
      for (const int end = x + n; x < end; x++) {
        uint32_t raw, color, alpha;
        MemImg_Fetch<Depth, Kind>(s + x * sb, wk.palette, raw, color, alpha);
        const uint32_t gf = Graph ? c.graphTable[g[x]] : 0;
        uint8_t* dp = d + x * db;
        MemImg_StoreDest<Depth>(dp, MemImg_Combine<Depth, Mode, Graph, Bright>(c, cls, color, alpha, gf,
                                                                               MemImg_LoadDest<Depth>(dp)));
      }
    }
  }
}

// Mode 0 from a 32-bit alpha source without graph or brightness, by the run table: opaque runs
// are copied, blend runs mixed by their alpha eight pixels at a time.
void PlainRunsAlphaFast(const PlainWalk& wk) {
  const uint8_t* code = wk.runTable;
  for (int y = 0; y < wk.height; y++) {
    const uint8_t* s = wk.src + y * wk.srcPitch;
    uint8_t* d = wk.dst + y * wk.dstPitch;
    int x = 0;
    for (;;) {
      const uint8_t k = *code++;
      const int kind = k >> 6;
      if (kind == 3) break;
      int n = (k & 0x3F) + 1;
      if (n > wk.width - x) n = wk.width - x;
      if (kind == 1) std::memcpy(d + 4 * x, s + 4 * x, static_cast<size_t>(n) * 4);
      if (kind == 2) MemImg_FastAlphaSpan(s + 4 * x, d + 4 * x, n, false);
      x += n;
    }
  }
}

// Graphics_ClipRect on values: a draw clips twice per call, and small draws are many.
inline int32_t Clamped(int32_t v, int32_t lo, int32_t hi) { return v > hi ? hi : v < lo ? lo : v; }
inline MEMIMG_RECT Clipped(MEMIMG_RECT r, const MEMIMG_RECT& c) {
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return {Clamped(r.left, c.left, c.right), Clamped(r.top, c.top, c.bottom), Clamped(r.right, c.left, c.right),
          Clamped(r.bottom, c.top, c.bottom)};
}

using PlainFn = void (*)(const PlainWalk&, const MEMIMG_BLEND_CTX&);

template <int Depth, int Kind, int Mode>
void PlainFlags(const PlainWalk& wk, const MEMIMG_BLEND_CTX& c, bool runs, bool graph, bool bright, bool key) {
  if (runs) {
    static constexpr PlainFn table[4] = {PlainRuns<Depth, Kind, Mode, false, false>,
                                         PlainRuns<Depth, Kind, Mode, false, true>,
                                         PlainRuns<Depth, Kind, Mode, true, false>,
                                         PlainRuns<Depth, Kind, Mode, true, true>};
    table[(graph ? 2 : 0) + (bright ? 1 : 0)](wk, c);
  } else {
    static constexpr PlainFn table[8] = MEMIMG_FLAG_TABLE8(PlainPixels, Depth, Kind, Mode);
    table[(graph ? 4 : 0) + (bright ? 2 : 0) + (key ? 1 : 0)](wk, c);
  }
}

template <int Depth, int Kind>
void PlainModes(int mode, const PlainWalk& wk, const MEMIMG_BLEND_CTX& c, bool runs, bool graph, bool bright,
                bool key) {
  switch (mode) {
    case 0: PlainFlags<Depth, Kind, 0>(wk, c, runs, graph, bright, key); break;
    case 1: PlainFlags<Depth, Kind, 1>(wk, c, runs, graph, bright, key); break;
    case 2: PlainFlags<Depth, Kind, 2>(wk, c, runs, graph, bright, key); break;
    case 3: PlainFlags<Depth, Kind, 3>(wk, c, runs, graph, bright, key); break;
    case 4: PlainFlags<Depth, Kind, 4>(wk, c, runs, graph, bright, key); break;
    case 10: PlainFlags<Depth, Kind, 10>(wk, c, runs, graph, bright, key); break;
    case 11: PlainFlags<Depth, Kind, 11>(wk, c, runs, graph, bright, key); break;
    default: break;
  }
}

// The target's and the state's half of the quick path's conditions: the same for a whole run of
// draws onto one target.
inline bool QuickTarget(const MEMIMG* dst) {
  if (!MemImg_IsValid(dst) || !MemImg_FastLoopsOn) return false;
  const MEMIMG_STORE* ds = dst->store;
  const MEMIMG_DRAWSTATE& state = MemImg_DrawState;
  const MEMIMG_RECT& cr = state.clipRect;
  if (ds->colorType != MEMIMG_COLOR_32 || ds->usePalette || ds->useAlpha) return false;
  if (!(state.blendMode == MEMIMG_BLEND_PLAIN || (state.blendMode == MEMIMG_BLEND_MIX && state.blendParam == 255)) ||
      MemImg_BrightnessActive(state.brightness))
    return false;
  return cr.left >= 0 && cr.top >= 0 && cr.right <= dst->width && cr.bottom <= dst->height;
}

// The source's half, worked out once for any number of its draws.
inline void PrepareQuickSource(const MEMIMG* src, int transparent, MEMIMG_RUN_SOURCE* out) {
  *out = MEMIMG_RUN_SOURCE{};
  out->image = src;
  out->kernel = MEMIMG_RUN_GENERAL;
  if (!MemImg_IsValid(src)) return;
  const MEMIMG_STORE* ss = src->store;
  if (ss->colorType != MEMIMG_COLOR_32 || ss->usePalette || src->width <= 0 || src->height <= 0) return;
  out->pixels = src->pixels;
  out->pitch = ss->pitch;
  out->width = src->width;
  out->height = src->height;
  out->colorKey = ss->colorKey;
  if (transparent == 0 || ss->useColorKey == 0) out->kernel = MEMIMG_RUN_COPY;  // alpha and all
  else if (ss->runTableReady && ss->runTable) out->kernel = MEMIMG_RUN_GENERAL;
  else if (!ss->useAlpha) out->kernel = MEMIMG_RUN_KEYED;
  else out->kernel = MemImg_WideLoopsOn ? MEMIMG_RUN_ALPHA_WIDE : MEMIMG_RUN_ALPHA;
}

// A prepared source at (x, y) on a target that passed QuickTarget; false leaves the draw to the
// general path.
inline bool DrawQuickSource(MEMIMG* dst, const MEMIMG_RUN_SOURCE& s, int x, int y) {
  const MEMIMG_RECT& cr = MemImg_DrawState.clipRect;
  if (s.kernel == MEMIMG_RUN_GENERAL || x < cr.left || y < cr.top || int64_t{x} + s.width > cr.right ||
      int64_t{y} + s.height > cr.bottom)
    return false;
  const ptrdiff_t pitch = dst->store->pitch;
  uint8_t* to = dst->pixels + ptrdiff_t(x) * 4 + ptrdiff_t(y) * pitch;
  switch (s.kernel) {
    case MEMIMG_RUN_COPY: MemImg_FastCopy32(s.pixels, s.pitch, to, pitch, s.width, s.height); break;
    case MEMIMG_RUN_ALPHA_WIDE:
      if (s.width == 16) MemImg_FastAlphaQuarter512(s.pixels, s.pitch, to, pitch, s.height);
      else MemImg_FastAlphaBlock512(s.pixels, s.pitch, to, pitch, s.width, s.height);
      break;
    default:
      MemImg_FastPlainKeyed(s.kernel == MEMIMG_RUN_ALPHA, s.colorKey, s.pixels, s.pitch, to, pitch, s.width, s.height);
  }
  return true;
}

// The draws a tile map makes by the thousand: a 32-bit source without palette wholly inside the
// clip of a 32-bit screen, plain mode, no blend graph or brightness, no run table. They go straight
// to the vector loops, which draw them by the same rules as the general path; false leaves the
// draw to that path.
inline bool DrawPlainQuick(MEMIMG* dst, const MEMIMG* src, int x, int y, int transparent) {
  if (!QuickTarget(dst)) return false;
  MEMIMG_RUN_SOURCE source;
  PrepareQuickSource(src, transparent, &source);
  return DrawQuickSource(dst, source, x, y);
}

__attribute__((noinline)) void DrawPlainGeneral(MEMIMG* dst, const MEMIMG* src, int x, int y, int transparent,
                                                const MEMIMG* blendGraph) {
  if (!MemImg_IsValid(dst) || !MemImg_IsValid(src)) return;
  const MEMIMG_STORE* ss = src->store;
  const MEMIMG_STORE* ds = dst->store;
  const bool key = transparent != 0 && ss->useColorKey != 0;
  if (ss->colorType != ds->colorType || ds->usePalette || ds->useAlpha) return;
  if (ss->colorType != MEMIMG_COLOR_16 && ss->colorType != MEMIMG_COLOR_32) return;
  const MEMIMG_DRAWSTATE& state = MemImg_DrawState;
  const bool palette = ss->usePalette != 0;
  const int mode = MemImg_GateMode(state.blendMode, state.blendParam, palette);
  if (mode < 0) return;
  if (blendGraph && (!MemImg_IsValid(blendGraph) || blendGraph->width < src->width ||
                     blendGraph->height < src->height)) {
    return;  // a graph must cover the source; a smaller one would be read past its end
  }

  // The clip rectangle lies inside the destination by contract; holding it there costs nothing.
  const MEMIMG_RECT clip = Clipped(state.clipRect, {0, 0, dst->width, dst->height});
  const MEMIMG_RECT r =
      Clipped({x, y, static_cast<int32_t>(int64_t(x) + src->width > INT32_MAX ? INT32_MAX : x + src->width),
               static_cast<int32_t>(int64_t(y) + src->height > INT32_MAX ? INT32_MAX : y + src->height)},
              clip);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w == 0 || h == 0) return;
  const int ox = r.left - x, oy = r.top - y;

  const bool runs = key && ss->runTableReady && ss->runTable && w == src->width && h == src->height &&
                    src->width == ss->width && src->height == ss->height && src->pixels == ss->pixelBuffer;
  PlainWalk wk;
  wk.src = src->pixels + ptrdiff_t(ox) * ss->bytesPerPixel + ptrdiff_t(oy) * ss->pitch;
  wk.dst = dst->pixels + ptrdiff_t(r.left) * ds->bytesPerPixel + ptrdiff_t(r.top) * ds->pitch;
  wk.graph = blendGraph ? blendGraph->pixels + ox + ptrdiff_t(oy) * blendGraph->store->pitch : nullptr;
  wk.width = w;
  wk.height = h;
  wk.srcPitch = ss->pitch;
  wk.dstPitch = ds->pitch;
  wk.graphPitch = blendGraph ? blendGraph->store->pitch : 0;
  wk.palette = ss->palette;
  wk.runTable = ss->runTable;

  const bool graph = blendGraph != nullptr;
  const bool bright = MemImg_BrightnessActive(state.brightness);
  const int kind = palette ? MEMIMG_SRC_PALETTE : (ss->useAlpha ? MEMIMG_SRC_ALPHA : MEMIMG_SRC_DIRECT);

  if (ss->colorType == MEMIMG_COLOR_32 && MemImg_FastLoopsOn) {
    if (runs) {
      if (kind == MEMIMG_SRC_ALPHA && mode == 0 && !graph && !bright) {
        PlainRunsAlphaFast(wk);
        return;
      }
    } else {
      const MEMIMG_FAST_CALL fc = {kind, mode, graph, bright, key, ss->colorKey, state.blendParam & 0xFF, state.brightness};
      if (MemImg_FastPlain32(fc, wk.src, wk.srcPitch, wk.dst, wk.dstPitch, w, h)) return;
    }
  }
  const MEMIMG_BLEND_CTX c = MemImg_MakeBlendCtx(ss->colorKey);
  if (ss->colorType == MEMIMG_COLOR_16) {
    if (kind == MEMIMG_SRC_PALETTE) PlainModes<16, MEMIMG_SRC_PALETTE>(mode, wk, c, runs, graph, bright, key);
    if (kind == MEMIMG_SRC_ALPHA) PlainModes<16, MEMIMG_SRC_ALPHA>(mode, wk, c, runs, graph, bright, key);
    if (kind == MEMIMG_SRC_DIRECT) PlainModes<16, MEMIMG_SRC_DIRECT>(mode, wk, c, runs, graph, bright, key);
  } else {
    if (kind == MEMIMG_SRC_PALETTE) PlainModes<32, MEMIMG_SRC_PALETTE>(mode, wk, c, runs, graph, bright, key);
    if (kind == MEMIMG_SRC_ALPHA) PlainModes<32, MEMIMG_SRC_ALPHA>(mode, wk, c, runs, graph, bright, key);
    if (kind == MEMIMG_SRC_DIRECT) PlainModes<32, MEMIMG_SRC_DIRECT>(mode, wk, c, runs, graph, bright, key);
  }
}

}  // namespace

void MemImg_DrawPlain(MEMIMG* dst, const MEMIMG* src, int x, int y, int transparent, const MEMIMG* blendGraph) {
  if (!blendGraph && DrawPlainQuick(dst, src, x, y, transparent)) return;
  DrawPlainGeneral(dst, src, x, y, transparent, blendGraph);
}

bool MemImg_PlainRunQuick(const MEMIMG* dst) { return QuickTarget(dst); }

void MemImg_PrepareRunSource(const MEMIMG* src, int transparent, MEMIMG_RUN_SOURCE* out) {
  PrepareQuickSource(src, transparent, out);
}

void MemImg_DrawPlainInRun(MEMIMG* dst, const MEMIMG_RUN_SOURCE& src, int x, int y, int transparent) {
  if (DrawQuickSource(dst, src, x, y)) return;
  // A map's edge rows and columns lie wholly outside the clip: nothing of them is drawn.
  const MEMIMG_RECT& cr = MemImg_DrawState.clipRect;
  if (src.kernel != MEMIMG_RUN_GENERAL && (x >= cr.right || y >= cr.bottom || int64_t{x} + src.width <= cr.left ||
                                           int64_t{y} + src.height <= cr.top))
    return;
  DrawPlainGeneral(dst, src.image, x, y, transparent, nullptr);
}

}  // namespace VuZor
