// The rotated and scaled blit: each destination pixel of the turned image's box is mapped back into
// the source in 18-bit fixed point and takes the source pixel it lands in.
#include "RoDudUziBlend.h"
#include "RoDudUziFast.h"
#include "VzBase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

namespace VuZor {

namespace {

// The literals 262144.0f and the shift by 18 further down are this same unit, so they must change
// together with it. As an example, 2.5 pixels is 655360.
constexpr int64_t kOne = 0x40000;  // 1.0 in the walk's fixed point
// Corners further than this from the centre (in pixels) are refused: nothing real draws so large,
// and the fixed-point products stay far inside 64 bits.
constexpr double kMaxExtent = 4194304.0;

// One clipped box ready to walk. (ut, vt) is the source position of its first pixel, (su, sv) the
// step to the next column and (ru, rv) the step to the next row, in fixed point. uLimit and vLimit
// are the source size in the same unit, one past the last valid position.
struct RotateWalk {
  uint8_t* dst;  // first pixel of the clipped box
  ptrdiff_t dstPitch;
  int ncols, nrows;
  const uint8_t* src;
  ptrdiff_t srcPitch, srcPixel;
  const uint8_t* graph;
  ptrdiff_t graphPitch;
  const void* palette;
  int64_t ut, vt, su, sv, ru, rv;
  uint64_t uLimit, vLimit;
};

// Positions are kept in 64 bits: far-off or hugely scaled draws must not wrap into the source.
template <int Depth, int Kind, int Mode, bool Graph, bool Bright, bool Key>
void RotatePixels(const RotateWalk& wk, const MEMIMG_BLEND_CTX& c) {
  constexpr int db = Depth / 8;
  uint8_t* dRow = wk.dst;
  // Row starts are carried apart from the pixel position, so stepping across a row never disturbs
  // where the next one begins.
  int64_t uRow = wk.ut, vRow = wk.vt;
  for (int j = 0; j < wk.nrows; j++, dRow += wk.dstPitch, uRow += wk.ru, vRow += wk.rv) {
    int64_t u = uRow, v = vRow;
    uint8_t* d = dRow;
    for (int i = 0; i < wk.ncols; i++, d += db, u += wk.su, v += wk.sv)
      MemImg_DrawTexel<Depth, Kind, Mode, Graph, Bright, Key>(wk, c, d, u, v);
  }
}

using RotateFn = void (*)(const RotateWalk&, const MEMIMG_BLEND_CTX&);

template <int Depth, int Kind, int Mode>
void RotateFlags(const RotateWalk& wk, const MEMIMG_BLEND_CTX& c, bool graph, bool bright, bool key) {
  static constexpr RotateFn table[8] = MEMIMG_FLAG_TABLE8(RotatePixels, Depth, Kind, Mode);
  // The index must follow the entry order of MEMIMG_FLAG_TABLE8: graph 4, brightness 2, key 1. A
  // keyed draw with a graph and no brightness takes entry 5.
  table[(graph ? 4 : 0) + (bright ? 2 : 0) + (key ? 1 : 0)](wk, c);
}

template <int Depth, int Kind>
void RotateModes(int mode, const RotateWalk& wk, const MEMIMG_BLEND_CTX& c, bool graph, bool bright, bool key) {
  // The mode becomes a template argument here, so a new mode needs its own case; a number not
  // listed draws nothing.
  switch (mode) {
    case 0: RotateFlags<Depth, Kind, 0>(wk, c, graph, bright, key); break;
    case 1: RotateFlags<Depth, Kind, 1>(wk, c, graph, bright, key); break;
    case 2: RotateFlags<Depth, Kind, 2>(wk, c, graph, bright, key); break;
    case 3: RotateFlags<Depth, Kind, 3>(wk, c, graph, bright, key); break;
    case 4: RotateFlags<Depth, Kind, 4>(wk, c, graph, bright, key); break;
    case 10: RotateFlags<Depth, Kind, 10>(wk, c, graph, bright, key); break;
    case 11: RotateFlags<Depth, Kind, 11>(wk, c, graph, bright, key); break;
    default: break;
  }
}

template <int Depth>
void RotateKinds(int kind, int mode, const RotateWalk& wk, const MEMIMG_BLEND_CTX& c, bool graph, bool bright,
                 bool key) {
  switch (kind) {
    case MEMIMG_SRC_PALETTE: RotateModes<Depth, MEMIMG_SRC_PALETTE>(mode, wk, c, graph, bright, key); break;
    case MEMIMG_SRC_ALPHA: RotateModes<Depth, MEMIMG_SRC_ALPHA>(mode, wk, c, graph, bright, key); break;
    default: RotateModes<Depth, MEMIMG_SRC_DIRECT>(mode, wk, c, graph, bright, key); break;
  }
}

// A float that must become a whole number of fixed-point units; false when it cannot be one.
bool ToFixed(float v, int64_t* out) {
  // v is already in fixed-point units, hence the limit scaled by kOne: 2^22 pixels is 2^40 units.
  // The finite test comes first because NaN would pass the comparison and has no defined
  // conversion to an integer.
  if (!std::isfinite(v) || std::fabs(v) >= kMaxExtent * kOne) return false;
  *out = static_cast<int64_t>(v);
  return true;
}

// Negative scales pass. The lower bound keeps the divisions by scale finite: a full step of 262144
// over 1/65536 is 2^34, well inside 64 bits.
bool UsableScale(float s) { return std::isfinite(s) && std::fabs(s) >= 1.0f / 65536.0f; }

// Whether the 32-bit vector walk can take the box: every position of it (they change linearly, so
// the corners bound them), the limits and every byte offset into a 32-bit source fit in 32 bits.
bool FitsIn32Bits(const RotateWalk& wk) {
  constexpr int64_t kMax = INT32_MAX;
  // A limit of 2^31 units is 8192 source pixels. Shifting vLimit down by 18 gives back the height,
  // so the last test bounds height times pitch.
  if (wk.uLimit > uint64_t{1} << 31 || wk.vLimit > uint64_t{1} << 31 || wk.srcPitch <= 0 ||
      static_cast<int64_t>(wk.vLimit >> 18) * wk.srcPitch > kMax)
    return false;
  if (wk.su < -kMax || wk.su > kMax || wk.sv < -kMax || wk.sv > kMax) return false;
  // With a single row or column both loop values are 0, and the same corner is merely tested
  // twice.
  const int64_t lastCol = wk.ncols - 1, lastRow = wk.nrows - 1;
  for (int64_t j : {int64_t{0}, lastRow})
    for (int64_t i : {int64_t{0}, lastCol}) {
      const int64_t u = wk.ut + j * wk.ru + i * wk.su, v = wk.vt + j * wk.rv + i * wk.sv;
      if (u < -kMax || u > kMax || v < -kMax || v > kMax) return false;
    }
  return true;
}

}  // namespace

int MemImg_DrawRotate(MEMIMG* dst, const MEMIMG* src, int x, int y, float angle, float scaleX, float scaleY,
                      int transparent, int turnX, int turnY, const MEMIMG* blendGraph) {
  if (!MemImg_IsValid(dst) || !MemImg_IsValid(src)) return 0;
  const MEMIMG_STORE* ss = src->store;
  const MEMIMG_STORE* ds = dst->store;
  // Keeps the caller's transparent value rather than a plain flag, because the turned path hands
  // it on to MemImg_DrawTransform. It is 0 when the source has no colour key in use.
  const int key = (transparent != 0 && ss->useColorKey != 0) ? transparent : 0;
  if (ss->colorType != ds->colorType || ds->usePalette || ds->useAlpha) return 0;
  if (!UsableScale(scaleX) || !UsableScale(scaleY) || !std::isfinite(angle)) return 0;

  float sine, cosine;
  // The negated angle serves the walk, which maps destination pixels back into the source; the
  // angle itself, taken below, places the source corners on the destination.
  Base_SinCosF(-angle, &sine, &cosine);
  const int32_t sn = static_cast<int32_t>(sine * 262144.0f), cn = static_cast<int32_t>(cosine * 262144.0f);
  Base_SinCosF(angle, &sine, &cosine);
  const int32_t sp = static_cast<int32_t>(sine * 262144.0f), cp = static_cast<int32_t>(cosine * 262144.0f);

  const int w = src->width, h = src->height;
  const float hw = static_cast<float>(w) * scaleX * 0.5f, hh = static_cast<float>(h) * scaleY * 0.5f;
  const float fc = static_cast<float>(cp), fs = static_cast<float>(sp);
  int64_t A, B, C, D;
  // A to D are the rotated half extents. Opposite corners are mirror images about the centre, so
  // four values give all eight coordinates. A 100x50 image at scale 1 and angle 0 has A and C at
  // 50 pixels, B and D at 25. Extents that overflowed to infinity or NaN are refused here.
  if (!ToFixed(fc * hw - fs * hh, &A) || !ToFixed(fc * hh + fs * hw, &B) || !ToFixed(fs * hh + fc * hw, &C) ||
      !ToFixed(fc * hh - fs * hw, &D)) {
    return 0;
  }
  const int64_t X = int64_t(x) * kOne, Y = int64_t(y) * kOne;
  // Landing points of the top-left, bottom-left, bottom-right and top-right source corners.
  const int64_t cx[4] = {X - A, X - C, X + A, X + C}, cy[4] = {Y - B, Y + D, Y + B, Y - D};

  if (turnX || turnY) {
    // Corner order: the transform blit's top-left, top-right, bottom-left, bottom-right points.
    static constexpr int kOrder[3][4] = {{2, 1, 3, 0}, {3, 0, 2, 1}, {1, 2, 0, 3}};
    // Mirroring only changes which landing point each source corner gets. With turnX alone, row 1
    // sends the source's top-left to the top-right landing point and the reverse; both flags
    // together swap diagonal corners.
    const int* order = kOrder[turnX && turnY ? 0 : (turnX ? 1 : 2)];
    int points[8];
    for (int k = 0; k < 4; k++) {
      const int64_t px = cx[order[k]] / kOne, py = cy[order[k]] / kOne;
      // The sum was made in 64 bits, so a centre near the end of the int range can put a corner
      // past it.
      points[2 * k] = static_cast<int>(std::clamp<int64_t>(px, INT32_MIN, INT32_MAX));
      points[2 * k + 1] = static_cast<int>(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX));
    }
    // The checks below are not needed on this path: MemImg_DrawPolygon tests size, colour type,
    // graph and blend mode itself.
    MemImg_DrawTransform(dst, src, points, key, blendGraph);
    return 0;
  }

  if (w <= 0 || h <= 0) return 0;
  if (ss->colorType != MEMIMG_COLOR_16 && ss->colorType != MEMIMG_COLOR_32) return 0;
  // The graph is read at the source pixel's position.
  if (blendGraph && (!MemImg_IsValid(blendGraph) || blendGraph->width < w || blendGraph->height < h)) return 0;

  // Source distance covered by one destination column. At scale 2 and angle 0, su is 131072, half
  // a source pixel, so each source pixel fills two columns.
  const int64_t su = static_cast<int64_t>(static_cast<float>(cp) / scaleX);
  const int64_t sv = static_cast<int64_t>(static_cast<float>(sn) / scaleY);

  // Box in whole pixels, culled against the clip in 64 bits.
  const int64_t minX = *std::min_element(cx, cx + 4) / kOne, maxX = *std::max_element(cx, cx + 4) / kOne;
  const int64_t minY = *std::min_element(cy, cy + 4) / kOne, maxY = *std::max_element(cy, cy + 4) / kOne;
  MEMIMG_RECT clip = MemImg_DrawState.clipRect;
  const MEMIMG_RECT bounds = {0, 0, dst->width, dst->height};
  Graphics_ClipRect(&clip, &bounds);
  // The margin also absorbs the corner divisions, which truncate toward zero. right and bottom are
  // exclusive.
  const int64_t left = std::clamp<int64_t>(minX - 2, clip.left, clip.right);
  const int64_t right = std::clamp<int64_t>(maxX + 4, clip.left, clip.right);
  const int64_t top = std::clamp<int64_t>(minY - 2, clip.top, clip.bottom);
  const int64_t bottom = std::clamp<int64_t>(maxY + 4, clip.top, clip.bottom);
  // Past this point nrows is at least 1, which the row step divides by.
  if (left >= right || top >= bottom) return 0;
  const int ncols = static_cast<int>(right - left), nrows = static_cast<int>(bottom - top);

  const int64_t dx = left - x, dy0 = top - y, dy1 = bottom - y;
  // The centre is a whole source pixel: a width of 5 gives 2, not 2.5.
  const int64_t cu = int64_t(w >> 1) * kOne, cv = int64_t(h >> 1) * kOne;
  auto mapped = [](int64_t product, float scale) {
    return static_cast<int64_t>(static_cast<float>(product) / scale);
  };
  // Source position of the box's top-left pixel. Width 32, scale 2, angle 0, x 100 and an
  // unclipped box give left 66 and dx -34, so ut is -17 + 16 = -1 pixel; two columns later, at 68,
  // the walk enters the source.
  const int64_t ut = mapped(dx * cn - dy0 * sn, scaleX) + cu;
  const int64_t vt = mapped(dy0 * cn + dx * sn, scaleY) + cv;
  // The same for the row just past the box, so the difference spans exactly nrows steps.
  const int64_t ub = mapped(dx * cn - dy1 * sn, scaleX) + cu;
  const int64_t vb = mapped(dy1 * cn + dx * sn, scaleY) + cv;

  const MEMIMG_DRAWSTATE& state = MemImg_DrawState;
  const bool palette = ss->usePalette != 0;
  const int mode = MemImg_GateMode(state.blendMode, state.blendParam, palette);
  if (mode < 0) return 0;

  RotateWalk wk;
  wk.dstPitch = ds->pitch;
  wk.dst = dst->pixels + top * wk.dstPitch + left * ds->bytesPerPixel;
  wk.ncols = ncols;
  wk.nrows = nrows;
  wk.src = src->pixels;
  wk.srcPitch = ss->pitch;
  wk.srcPixel = palette ? 1 : ss->bytesPerPixel;
  wk.graph = blendGraph ? blendGraph->pixels : nullptr;
  wk.graphPitch = blendGraph ? blendGraph->store->pitch : 0;
  wk.palette = ss->palette;
  wk.ut = ut;
  wk.vt = vt;
  wk.su = su;
  wk.sv = sv;
  // Derived from both ends of the left edge; the integer division drops less than one unit per
  // row.
  wk.ru = (ub - ut) / nrows;
  wk.rv = (vb - vt) / nrows;
  wk.uLimit = uint64_t(w) * kOne;
  wk.vLimit = uint64_t(h) * kOne;

  const MEMIMG_BLEND_CTX c = MemImg_MakeBlendCtx(ss->colorKey);
  const int kind = palette ? MEMIMG_SRC_PALETTE : (ss->useAlpha ? MEMIMG_SRC_ALPHA : MEMIMG_SRC_DIRECT);
  const bool graph = blendGraph != nullptr, bright = MemImg_BrightnessActive(state.brightness);
  // The vector walk covers just this combination. FitsIn32Bits comes last because it needs the
  // finished walk, and the narrowing casts below rely on it.
  if (ss->colorType == MEMIMG_COLOR_32 && kind == MEMIMG_SRC_ALPHA && mode == 0 && !graph && !bright && key != 0 &&
      MemImg_WideLoopsOn && FitsIn32Bits(wk)) {
    for (int j = 0; j < nrows; j++)
      MemImg_FastTexelRow512(wk.src, wk.srcPitch, static_cast<uint32_t>(wk.uLimit), static_cast<uint32_t>(wk.vLimit),
                             wk.dst + j * wk.dstPitch, ncols, static_cast<int32_t>(wk.ut + j * wk.ru),
                             static_cast<int32_t>(wk.vt + j * wk.rv), static_cast<int32_t>(wk.su),
                             static_cast<int32_t>(wk.sv));
    return 0;
  }
  if (ss->colorType == MEMIMG_COLOR_16) {
    RotateKinds<16>(kind, mode, wk, c, graph, bright, key != 0);
  } else {
    RotateKinds<32>(kind, mode, wk, c, graph, bright, key != 0);
  }
  return 0;
}

}  // namespace VuZor
