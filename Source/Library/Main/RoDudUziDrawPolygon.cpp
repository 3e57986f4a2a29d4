// The textured-triangle kernel and the four-corner blit built on it: an affine texture walk over
// the rows of one triangle, in 18-bit fixed point kept in 64 bits so that far-off vertices neither
// wrap nor take forever.
#include "RoDudUziBlend.h"
#include "RoDudUziDrawFunction3.h"
#include "RoDudUziFast.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace VuZor {

namespace {

constexpr int64_t kOne = 0x40000;
constexpr int64_t kHalf = 0x20000;
// Gradients and texture positions beyond this are clamped: every such position lies outside any
// source, and the stepping along a row stays far inside 64 bits.
constexpr double kMaxFixed = 4611686018427387904.0;  // 2^62
constexpr double kMaxGradient = 1099511627776.0;      // 2^40

int64_t ClampToInt64(double v) {
  if (!(v > -kMaxFixed)) return -static_cast<int64_t>(kMaxFixed);
  if (v >= kMaxFixed) return static_cast<int64_t>(kMaxFixed);
  return static_cast<int64_t>(v);
}

struct PolySpanCtx {
  const uint8_t* src;
  ptrdiff_t srcPitch, srcPixel;
  const uint8_t* graph;
  ptrdiff_t graphPitch;
  const void* palette;
  uint64_t uLimit, vLimit;
  int64_t dudx, dvdx;
};

// One row of a textured arm: count pixels from d on, texture position (u, v) stepped by the
// gradients.
template <int Depth, int Kind, int Mode, bool Graph, bool Bright, bool Key>
void PolyTexRow(const PolySpanCtx& k, const MEMIMG_BLEND_CTX& c, uint8_t* d, int count, int64_t u, int64_t v) {
  constexpr int db = Depth / 8;
  for (int i = 0; i < count; i++, d += db, u += k.dudx, v += k.dvdx)
    MemImg_DrawTexel<Depth, Kind, Mode, Graph, Bright, Key>(k, c, d, u, v);
}

using PolyRowFn = void (*)(const PolySpanCtx&, const MEMIMG_BLEND_CTX&, uint8_t*, int, int64_t, int64_t);

// Mode 0 from a 32-bit alpha source with the key in force, without graph or brightness: a row whose
// positions all fit in 32 bits (they change linearly, so its ends bound them) goes to the vector
// walk, which draws it by the same rule. The source's limits and offsets fit: it is smaller than
// 8,192 pixels each way (larger ones take the 64-bit walk) and its rows are checked when the walk is
// chosen.
void PolyTexRowFast(const PolySpanCtx& k, const MEMIMG_BLEND_CTX& c, uint8_t* d, int count, int64_t u, int64_t v) {
  constexpr int64_t kMax = INT32_MAX;
  if (count > 0 && k.dudx >= -kMax && k.dudx <= kMax && k.dvdx >= -kMax && k.dvdx <= kMax) {
    const int64_t lastU = u + (count - 1) * k.dudx, lastV = v + (count - 1) * k.dvdx;
    if (std::min(u, lastU) >= -kMax && std::max(u, lastU) <= kMax && std::min(v, lastV) >= -kMax &&
        std::max(v, lastV) <= kMax) {
      MemImg_FastTexelRow512(k.src, k.srcPitch, static_cast<uint32_t>(k.uLimit), static_cast<uint32_t>(k.vLimit), d, count,
                             static_cast<int32_t>(u), static_cast<int32_t>(v), static_cast<int32_t>(k.dudx),
                             static_cast<int32_t>(k.dvdx));
      return;
    }
  }
  PolyTexRow<32, MEMIMG_SRC_ALPHA, 0, false, false, true>(k, c, d, count, u, v);
}

template <int Depth, int Kind, int Mode>
PolyRowFn PolyFlags(bool graph, bool bright, bool key) {
  static constexpr PolyRowFn table[8] = MEMIMG_FLAG_TABLE8(PolyTexRow, Depth, Kind, Mode);
  return table[(graph ? 4 : 0) + (bright ? 2 : 0) + (key ? 1 : 0)];
}

template <int Depth, int Kind>
PolyRowFn PolyModes(int mode, bool graph, bool bright, bool key) {
  switch (mode) {
    case 0: return PolyFlags<Depth, Kind, 0>(graph, bright, key);
    case 1: return PolyFlags<Depth, Kind, 1>(graph, bright, key);
    case 2: return PolyFlags<Depth, Kind, 2>(graph, bright, key);
    case 3: return PolyFlags<Depth, Kind, 3>(graph, bright, key);
    case 4: return PolyFlags<Depth, Kind, 4>(graph, bright, key);
    case 10: return PolyFlags<Depth, Kind, 10>(graph, bright, key);
    case 11: return PolyFlags<Depth, Kind, 11>(graph, bright, key);
    default: return nullptr;
  }
}

template <int Depth>
PolyRowFn PolyKinds(int kind, int mode, bool graph, bool bright, bool key) {
  switch (kind) {
    case MEMIMG_SRC_PALETTE: return PolyModes<Depth, MEMIMG_SRC_PALETTE>(mode, graph, bright, key);
    case MEMIMG_SRC_ALPHA: return PolyModes<Depth, MEMIMG_SRC_ALPHA>(mode, graph, bright, key);
    default: return PolyModes<Depth, MEMIMG_SRC_DIRECT>(mode, graph, bright, key);
  }
}

struct Edge {
  int64_t x, step, rows;
};

Edge MakeEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  Edge e{x0, 0, (y1 - y0) / kOne};
  if (e.rows != 0) e.step = (x1 - x0) / e.rows;
  return e;
}

}  // namespace

void MemImg_DrawPolygon(MEMIMG* dst, const MEMIMG* src, const MEMIMG_POLY_VERTEX* vertices, int transparent,
                        const MEMIMG* blendGraph, uint32_t color) {
  if (!vertices || !MemImg_IsValid(dst)) return;
  if (src && !MemImg_IsValid(src)) return;
  const MEMIMG_STORE* ds = dst->store;
  if (ds->usePalette || ds->useAlpha) return;
  if (ds->colorType != MEMIMG_COLOR_16 && ds->colorType != MEMIMG_COLOR_32) return;
  const MEMIMG_STORE* ss = src ? src->store : nullptr;
  if (ss) {
    if (ss->colorType != ds->colorType) return;
    // Texel positions are walked in 64 bits, so a source of any picture's size is drawn; a graph
    // smaller than the source would be read beyond its end.
    if (src->width <= 0 || src->height <= 0) return;
    if (blendGraph && (!MemImg_IsValid(blendGraph) || blendGraph->width < src->width ||
                       blendGraph->height < src->height)) {
      return;
    }
  }
  const bool key = ss && transparent != 0 && ss->useColorKey != 0;
  const MEMIMG_DRAWSTATE& state = MemImg_DrawState;
  const bool palette = ss && ss->usePalette;
  const int mode = MemImg_GateMode(state.blendMode, state.blendParam, palette);
  if (mode < 0) return;

  int64_t X[3], Y[3], U[3], V[3], x[3], y[3];
  for (int i = 0; i < 3; i++) {
    x[i] = vertices[i].x;
    y[i] = vertices[i].y;
    X[i] = x[i] * kOne + kHalf;
    Y[i] = y[i] * kOne + kHalf;
    U[i] = int64_t(vertices[i].u) * kOne;
    V[i] = int64_t(vertices[i].v) * kOne;
  }
  int ox[3] = {0, 1, 2}, oy[3] = {0, 1, 2};
  for (int i = 0; i < 2; i++) {
    for (int j = i + 1; j < 3; j++) {
      if (X[ox[i]] > X[ox[j]]) std::swap(ox[i], ox[j]);
      if (Y[oy[i]] > Y[oy[j]]) std::swap(oy[i], oy[j]);
    }
  }
  const int a0 = ox[0], a1 = ox[1], a2 = ox[2];
  const int64_t dx1 = x[a1] - x[a0], dy1 = y[a1] - y[a0], dx2 = x[a2] - x[a0], dy2 = y[a2] - y[a0];
  // Deltas of far-off vertices reach 33 bits: their products need more than 64.
  __extension__ using Wide = __int128;
  const Wide det = Wide(dx2) * dy1 - Wide(dx1) * dy2;
  if (det == 0) return;

  MEMIMG_RECT clip = state.clipRect;
  const MEMIMG_RECT bounds = {0, 0, dst->width, dst->height};
  Graphics_ClipRect(&clip, &bounds);
  if (clip.left >= clip.right || clip.top >= clip.bottom) return;
  // A triangle wholly outside the clip draws nothing; its rows need not be walked.
  const int64_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
  const int64_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
  if (maxX + 1 < clip.left || minX - 1 >= clip.right || maxY + 1 < clip.top || minY - 1 >= clip.bottom) return;

  PolySpanCtx k{};
  MEMIMG_BLEND_CTX c = MemImg_MakeBlendCtx(ss ? ss->colorKey : 0);
  PolyRowFn rowFn = nullptr;
  MEMIMG_SOLID solid{};
  const int depth = ds->colorType == MEMIMG_COLOR_16 ? 16 : 32;
  int64_t x0 = 0, y0 = 0, U0 = 0, V0 = 0, dudy = 0, dvdy = 0;
  if (ss) {
    const double fdu1 = double(vertices[a1].u) - vertices[a0].u, fdv1 = double(vertices[a1].v) - vertices[a0].v;
    const double fdu2 = double(vertices[a2].u) - vertices[a0].u, fdv2 = double(vertices[a2].v) - vertices[a0].v;
    const double d = double(det);
    auto grad = [](double v) { return ClampToInt64(std::clamp(v, -kMaxGradient, kMaxGradient)); };
    k.dudx = grad((fdu2 * double(dy1) - fdu1 * double(dy2)) * 262144.0 / d);
    dudy = grad((fdu1 * double(dx2) - fdu2 * double(dx1)) * 262144.0 / d);
    k.dvdx = grad((fdv2 * double(dy1) - fdv1 * double(dy2)) * 262144.0 / d);
    dvdy = grad((fdv1 * double(dx2) - fdv2 * double(dx1)) * 262144.0 / d);
    x0 = X[a0] / kOne;
    y0 = Y[a0] / kOne;
    U0 = U[a0];
    V0 = V[a0];
    k.src = src->pixels;
    k.srcPitch = ss->pitch;
    k.srcPixel = palette ? 1 : ss->bytesPerPixel;
    k.graph = blendGraph ? blendGraph->pixels : nullptr;
    k.graphPitch = blendGraph ? blendGraph->store->pitch : 0;
    k.palette = ss->palette;
    k.uLimit = uint64_t(src->width) * kOne;
    k.vLimit = uint64_t(src->height) * kOne;
    const int kind = palette ? MEMIMG_SRC_PALETTE : (ss->useAlpha ? MEMIMG_SRC_ALPHA : MEMIMG_SRC_DIRECT);
    const bool bright = MemImg_BrightnessActive(state.brightness);
    rowFn = depth == 16 ? PolyKinds<16>(kind, mode, blendGraph != nullptr, bright, key)
                        : PolyKinds<32>(kind, mode, blendGraph != nullptr, bright, key);
    if (!rowFn) return;
    if (depth == 32 && kind == MEMIMG_SRC_ALPHA && mode == 0 && !blendGraph && !bright && key && MemImg_WideLoopsOn &&
        src->width < 8192 && src->height < 8192 && ss->pitch > 0 && int64_t{src->height} * ss->pitch <= INT32_MAX)
      rowFn = PolyTexRowFast;
  } else {
    // The fill colour is scaled through the product table, always (a factor of 255 keeps it).
    const int16_t* rows[3] = {c.scaleB, c.scaleG, c.scaleR};
    uint32_t col = color;
    if (depth == 16) {
      col &= 0xFFFF;
      col = (uint32_t(c.scaleR[(col >> 11) & 31]) << 11) | (uint32_t(c.scaleG[(col >> 5) & 63]) << 5) |
            uint32_t(c.scaleB[col & 31]);
    } else {
      col = (col & 0xFF000000u) | (uint32_t(rows[2][(col >> 16) & 0xFF]) << 16) |
            (uint32_t(rows[1][(col >> 8) & 0xFF]) << 8) | uint32_t(rows[0][col & 0xFF]);
    }
    solid = MEMIMG_SOLID{depth, mode, col};
  }

  // Edges from the vertices ordered by Y.
  const int t = oy[0], m = oy[1], b = oy[2];
  Edge left[2]{}, right[2]{};
  int leftSegs = 1, rightSegs = 1;
  bool leftBends = false;
  if (Y[t] == Y[m]) {
    const bool topLeft = X[t] <= X[m];
    left[0] = MakeEdge(topLeft ? X[t] : X[m], Y[t], X[b], Y[b]);
    right[0] = MakeEdge(topLeft ? X[m] : X[t], Y[t], X[b], Y[b]);
  } else if (Y[m] == Y[b]) {
    const bool midLeft = X[m] <= X[b];
    left[0] = MakeEdge(X[t], Y[t], midLeft ? X[m] : X[b], Y[b]);
    right[0] = MakeEdge(X[t], Y[t], midLeft ? X[b] : X[m], Y[b]);
  } else {
    const double kMid = double(X[m] - X[t]) / double((Y[m] - Y[t]) / kOne);
    const double kBot = double(X[b] - X[t]) / double((Y[b] - Y[t]) / kOne);
    if (kBot > kMid) {
      leftBends = true;
      left[0] = MakeEdge(X[t], Y[t], X[m], Y[m]);
      left[1] = MakeEdge(X[m], Y[m], X[b], Y[b]);
      leftSegs = 2;
      right[0] = MakeEdge(X[t], Y[t], X[b], Y[b]);
    } else {
      right[0] = MakeEdge(X[t], Y[t], X[m], Y[m]);
      right[1] = MakeEdge(X[m] + 1, Y[m], X[b], Y[b]);
      rightSegs = 2;
      left[0] = MakeEdge(X[t], Y[t], X[b], Y[b]);
    }
  }

  const ptrdiff_t pitch = ds->pitch, bpp = ds->bytesPerPixel;
  int li = 0, ri = 0;
  Edge L = left[0], R = right[0];
  int64_t row = Y[t] / kOne;
  if (L.rows <= 0 || R.rows <= 0) {
    // A flat triangle's segments have rows; a segment of none ends the walk at once.
    if ((L.rows <= 0 && li + 1 >= leftSegs) || (R.rows <= 0 && ri + 1 >= rightSegs)) return;
  }
  for (;;) {
    if (row < clip.top || row >= clip.bottom) {
      // Rows outside the clip draw nothing: pass them in one step, stopping short of a segment's end.
      int64_t skip = std::min(L.rows, R.rows) - 1;
      if (row < clip.top) skip = std::min(skip, clip.top - row);
      if (skip > 0) {
        L.x += skip * L.step;
        R.x += skip * R.step;
        L.rows -= skip;
        R.rows -= skip;
        row += skip;
        continue;
      }
    } else {
      const int64_t xl = L.x / kOne, xr = R.x / kOne;
      const int64_t start = std::max<int64_t>(xl, clip.left);
      const int64_t end = std::min<int64_t>(xr, clip.right - 1);
      if (start <= end) {
        uint8_t* d = dst->pixels + row * pitch + start * bpp;
        const int count = static_cast<int>(end - start + 1);
        if (rowFn) {
          const int64_t u = ClampToInt64(double(start - x0) * double(k.dudx) + double(row - y0) * double(dudy) +
                                         double(U0));
          const int64_t v = ClampToInt64(double(start - x0) * double(k.dvdx) + double(row - y0) * double(dvdy) +
                                         double(V0));
          rowFn(k, c, d, count, u, v);
        } else {
          MemImg_SolidSpan(solid, d, count);
        }
      }
    }
    L.x += L.step;
    R.x += R.step;
    row++;
    if (--L.rows <= 0) {
      if (li + 1 >= leftSegs) return;
      L = left[++li];
      if (leftBends) row = Y[m] / kOne;
      if (L.rows <= 0) return;
    }
    if (--R.rows <= 0) {
      if (ri + 1 >= rightSegs) return;
      R = right[++ri];
      if (R.rows <= 0) return;
    }
  }
}

bool MemImg_TransformMeetsClip(const int* p, const MEMIMG_RECT& clip) {
  int64_t minX = p[0], maxX = p[0], minY = p[1], maxY = p[1];
  for (int i = 1; i < 4; i++) {
    minX = std::min<int64_t>(minX, p[2 * i]);
    maxX = std::max<int64_t>(maxX, p[2 * i]);
    minY = std::min<int64_t>(minY, p[2 * i + 1]);
    maxY = std::max<int64_t>(maxY, p[2 * i + 1]);
  }
  // The widened box clipped as the graphics front clips, in 64 bits so that corners near the int
  // range do not wrap.
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return v > hi ? hi : (v < lo ? lo : v); };
  int64_t left = minX - 2, top = minY - 2, right = maxX + 4, bottom = maxY + 4;
  right = std::max(right, left);
  bottom = std::max(bottom, top);
  bottom = clamp(bottom, clip.top, clip.bottom);
  top = clamp(top, clip.top, clip.bottom);
  right = clamp(right, clip.left, clip.right);
  left = clamp(left, clip.left, clip.right);
  return left != right && top != bottom;
}

void MemImg_DrawTransform(MEMIMG* dst, const MEMIMG* src, const int* points, int transparent,
                          const MEMIMG* blendGraph) {
  if (!points || !MemImg_IsValid(dst) || !MemImg_IsValid(src)) return;
  int p[8];
  std::memcpy(p, points, sizeof(p));
  if (!MemImg_TransformMeetsClip(p, MemImg_DrawState.clipRect)) return;
  const int w = src->width, h = src->height;
  const MEMIMG_POLY_VERTEX v[4] = {{p[0], p[1], 0, 0}, {p[2], p[3], w, 0}, {p[4], p[5], 0, h}, {p[6], p[7], w, h}};
  MemImg_DrawPolygon(dst, src, v, transparent, blendGraph, 0);
  MemImg_DrawPolygon(dst, src, v + 1, transparent, blendGraph, 0);
}

}  // namespace VuZor
