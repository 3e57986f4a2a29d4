// Helpers of the software-renderer tests: images that release themselves, pixel access, the draw
// state set in one call, and reference draws built on the scalar rules.
#pragma once

#include "RoDudUzi.h"
#include "RoDudUziBlend.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace memimg_test {

using namespace VuZor;

struct Img {
  MEMIMG m{};
  Img() = default;
  Img(int w, int h, int type, int alpha = 0, int palette = 0, int runTable = 0, uint32_t key = 0) {
    if (MemImg_Create(&m, w, h, -1, key, type, palette, alpha, runTable, nullptr) != 0) std::abort();
  }
  Img(const Img&) = delete;
  Img& operator=(const Img&) = delete;
  ~Img() {
    MemImg_Release(&m);
  }
  MEMIMG* operator->() { return &m; }
  MEMIMG* get() { return &m; }
  int bpp() const { return m.store->bytesPerPixel; }
  uint8_t* at(int x, int y) { return m.pixels + int64_t(y) * m.store->pitch + int64_t(x) * bpp(); }
  uint32_t px(int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, at(x, y), static_cast<size_t>(bpp()));
    return v;
  }
  void set(int x, int y, uint32_t v) { std::memcpy(at(x, y), &v, static_cast<size_t>(bpp())); }
  void fillRandom(std::mt19937& rng) {
    for (int y = 0; y < m.height; y++)
      for (int x = 0; x < m.width; x++) set(x, y, static_cast<uint32_t>(rng()));
  }
  std::vector<uint32_t> pixelsCopy() {
    std::vector<uint32_t> v;
    for (int y = 0; y < m.height; y++)
      for (int x = 0; x < m.width; x++) v.push_back(px(x, y));
    return v;
  }
};

inline void InitTables() {
  static bool done = false;
  if (!done) {
    MemImg_InitManager();
    done = true;
  }
}

inline void SetState(int mode, int param, uint32_t brightness, MEMIMG_RECT clip) {
  InitTables();
  MemImg_SetDrawBlend(mode, param);
  MemImg_SetTintLevels(brightness);
  MemImg_SetDrawArea(&clip);
}

// One textured arm: depth, source kind (MEMIMG_SRC_*), blend mode and the three flags.
struct Arm {
  int depth, kind, mode;
  bool graph, bright, key;
  int colorType() const { return depth == 16 ? MEMIMG_COLOR_16 : MEMIMG_COLOR_32; }
};

// Every arm of the rotated blit and the triangle kernel: both depths, the three source kinds, the
// blend modes that draw, and every combination of blend graph, brightness and key.
template <typename F>
void ForEachArm(F&& f) {
  for (int depth : {16, 32})
    for (int kind = 0; kind < 3; kind++)
      for (int mode : {0, 1, 2, 3, 4, 10, 11})
        for (int flags = 0; flags < 8; flags++) f(Arm{depth, kind, mode, (flags & 4) != 0, (flags & 2) != 0, (flags & 1) != 0});
}

// A random blend-graph table, and the arm's mode with a random parameter (0 and 255 among them) and
// a random brightness when the arm has one.
inline int SetArmState(const Arm& arm, std::mt19937& rng, MEMIMG_RECT clip) {
  for (int i = 0; i < 256; i++) MemImg_DrawState.blendGraphTable[i] = static_cast<uint8_t>(rng());
  const int p = rng() % 4 == 0 ? int(rng() % 2) * 255 : int(rng() % 256);
  SetState(arm.mode, p, arm.bright ? (rng() | 0x1) & 0xFFFFFE : 0xFFFFFF, clip);
  return p;
}

inline int KindOf(const MEMIMG* src) {
  if (src->store->usePalette) return MEMIMG_SRC_PALETTE;
  return src->store->useAlpha ? MEMIMG_SRC_ALPHA : MEMIMG_SRC_DIRECT;
}

// What the rules say one source pixel does to one destination pixel; false when nothing is drawn.
// runTable: the walk by the run table (its classes come from the pixels).
inline bool RefPixel(int family, const MEMIMG* src, const uint8_t* sp, uint8_t graphByte, bool graph, int transparent,
                     bool runTable, uint32_t d, uint32_t* out) {
  const MEMIMG_STORE* ss = src->store;
  const MEMIMG_DRAWSTATE& st = MemImg_DrawState;
  MEMIMG_REF_CALL call{};
  call.family = family;
  call.depth = ss->colorType == MEMIMG_COLOR_16 ? 16 : 32;
  call.kind = KindOf(src);
  call.mode = MemImg_GateMode(st.blendMode, st.blendParam, call.kind == MEMIMG_SRC_PALETTE);
  if (call.mode < 0) return false;
  call.param = st.blendParam;
  call.brightness = st.brightness;
  call.graph = graph;
  call.key = transparent && ss->useColorKey;
  call.colorKey = ss->colorKey;
  uint32_t raw = 0, color = 0, alpha = 255;
  if (call.kind == MEMIMG_SRC_PALETTE) {
    raw = *sp;
    color = call.depth == 16 ? static_cast<const uint16_t*>(ss->palette)[raw]
                             : static_cast<const uint32_t*>(ss->palette)[raw];
  } else {
    std::memcpy(&raw, sp, static_cast<size_t>(ss->bytesPerPixel));
    color = call.depth == 16 ? (raw & 0xFFFF) : raw;
    if (call.kind == MEMIMG_SRC_ALPHA) alpha = call.depth == 16 ? (raw >> 16) & 0xFF : raw >> 24;
  }
  int cls;
  if (runTable) {
    if (call.kind == MEMIMG_SRC_ALPHA) {
      cls = alpha == 0 ? MEMIMG_PX_SKIP : (alpha == 255 ? MEMIMG_PX_NOFACTOR : MEMIMG_PX_FACTOR);
    } else {
      cls = raw == call.colorKey ? MEMIMG_PX_SKIP : MEMIMG_PX_NOFACTOR;
    }
  } else {
    cls = MemImg_RefSelect(call, raw, alpha);
  }
  if (cls == MEMIMG_PX_SKIP) return false;
  *out = MemImg_RefCombine(call, cls, color, alpha, graph ? st.blendGraphTable[graphByte] : 0, d);
  return true;
}

// The plain blit by the rules: clip, offsets and one pixel at a time.
inline void RefDrawPlain(MEMIMG* dst, const MEMIMG* src, int x, int y, int transparent, const MEMIMG* graph,
                         bool runTable) {
  if (src->store->colorType != dst->store->colorType) return;
  MEMIMG_RECT r = {x, y, x + src->width, y + src->height};
  Graphics_ClipRect(&r, &MemImg_DrawState.clipRect);
  const int ss = src->store->bytesPerPixel, ds = dst->store->bytesPerPixel;
  for (int j = r.top; j < r.bottom; j++) {
    for (int i = r.left; i < r.right; i++) {
      const int sx = i - x, sy = j - y;
      const uint8_t* sp = src->pixels + int64_t(sy) * src->store->pitch + sx * ss;
      uint8_t* dp = dst->pixels + int64_t(j) * dst->store->pitch + i * ds;
      uint32_t d = 0, out;
      std::memcpy(&d, dp, static_cast<size_t>(ds));
      const uint8_t gb = graph ? graph->pixels[int64_t(sy) * graph->store->pitch + sx] : 0;
      if (RefPixel(MEMIMG_FAMILY_PLAIN, src, sp, gb, graph != nullptr, transparent, runTable, d, &out)) {
        std::memcpy(dp, &out, static_cast<size_t>(ds));
      }
    }
  }
}

}  // namespace memimg_test
