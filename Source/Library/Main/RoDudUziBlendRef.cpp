// The blending rules one pixel at a time, every setting read at run time: slow and plain, so that
// the kernels' specialised loops can be held to it.
#include "RoDudUziBlend.h"

namespace VuZor {

namespace {

struct Channel {
  int shift;
  int width;
};
constexpr Channel kChannels16[3] = {{11, 5}, {5, 6}, {0, 5}};  // red, green, blue
constexpr Channel kChannels32[3] = {{16, 8}, {8, 8}, {0, 8}};

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

int64_t Scale(int i, int64_t j) { return MemImg_DrawState.tables.scaleTable[i][j]; }
int64_t SignedScale(int i, int64_t k) { return MemImg_DrawState.tables.signedScaleTable[i][k + 255]; }

// MIX(x, d; q, k) = floor((d * 256^k + (x - d) * q) / 256^k).
int64_t Mix(int64_t x, int64_t d, int64_t q, int k) {
  int64_t one = int64_t(1) << (8 * k);
  return FloorDiv(d * one + (x - d) * q, one);
}

}  // namespace

int MemImg_RefSelect(const MEMIMG_REF_CALL& call, uint32_t raw, uint32_t alpha) {
  if (call.kind != MEMIMG_SRC_ALPHA) {
    if (call.key && raw == call.colorKey) return MEMIMG_PX_SKIP;
    return MEMIMG_PX_NOFACTOR;
  }
  const bool bright = MemImg_BrightnessActive(call.brightness);
  if (call.key) {
    if (alpha == 255) return MEMIMG_PX_NOFACTOR;
    if (alpha == 0) {
      if (call.family == MEMIMG_FAMILY_EXTEND) return MEMIMG_PX_SKIP;
      if (call.mode == 0 || call.mode == 1 || call.mode == 2 || call.mode == 3) return MEMIMG_PX_SKIP;
      if (call.mode == 10 && call.depth == 16) return MEMIMG_PX_SKIP;
    }
    return MEMIMG_PX_FACTOR;
  }
  if (call.mode == 0 && !call.graph && !bright) {
    return call.family == MEMIMG_FAMILY_PLAIN ? MEMIMG_PX_COPY : MEMIMG_PX_FACTOR;
  }
  return MEMIMG_PX_FACTOR;
}

// Channel by channel: the lowest channel saturates at its maximum; each channel above takes its
// halves' sum, saturating when that reaches half its range, and its low bit is the OR of the two
// low bits and of the saturation of the channel below. The 32-bit fourth byte is red's saturation.
uint32_t MemImg_RefPackedAdd(int depth, uint32_t d, uint32_t w) {
  const Channel* ch = depth == 16 ? kChannels16 : kChannels32;
  uint32_t out = 0;
  bool belowSaturated = false;
  for (int i = 2; i >= 0; i--) {  // blue first
    const uint32_t M = (1u << ch[i].width) - 1;
    const uint32_t dv = (d >> ch[i].shift) & M, wv = (w >> ch[i].shift) & M;
    uint32_t v;
    bool saturated;
    if (i == 2) {
      saturated = dv + wv > M;
      v = saturated ? M : dv + wv;
    } else {
      const uint32_t half = dv / 2 + wv / 2;
      saturated = half >= (M + 1) / 2;
      const uint32_t low = ((dv | wv) & 1) | (belowSaturated ? 1 : 0);
      v = saturated ? (M & ~1u) | low : 2 * half + low;
      if (saturated && (depth == 32 || i == 0)) v = M;
    }
    out |= v << ch[i].shift;
    belowSaturated = saturated;
  }
  if (depth == 32 && belowSaturated) out |= 0x01000000u;
  return out;
}

// Channel by channel: each channel floors at 0; above blue, a channel subtracts halves, and its low
// bit is 1 when the channel below did not borrow (16-bit green's low bit is always 0).
uint32_t MemImg_RefPackedSub(int depth, uint32_t d, uint32_t w) {
  const Channel* ch = depth == 16 ? kChannels16 : kChannels32;
  uint32_t out = 0;
  bool belowBorrowed = false;
  for (int i = 2; i >= 0; i--) {
    const uint32_t M = (1u << ch[i].width) - 1;
    const uint32_t dv = (d >> ch[i].shift) & M, wv = (w >> ch[i].shift) & M;
    uint32_t v;
    bool borrowed;
    if (i == 2) {
      borrowed = dv < wv;
      v = borrowed ? 0 : dv - wv;
    } else {
      borrowed = dv / 2 < wv / 2;
      const uint32_t low = (depth == 16 && i == 1) ? 0 : (belowBorrowed ? 0 : 1);
      v = borrowed ? 0 : 2 * (dv / 2 - wv / 2) + low;
    }
    out |= v << ch[i].shift;
    belowBorrowed = borrowed;
  }
  return out;
}

uint32_t MemImg_RefCombine(const MEMIMG_REF_CALL& call, int cls, uint32_t s, uint32_t a, uint32_t g, uint32_t d) {
  const bool bright = MemImg_BrightnessActive(call.brightness);
  const bool aFactor = cls == MEMIMG_PX_FACTOR;
  const int n = (call.graph ? 1 : 0) + (aFactor ? 1 : 0);
  int64_t pf = 1;
  if (call.graph) pf *= g;
  if (aFactor) pf *= a;
  const int p = call.param;
  const int mode = call.mode;
  const Channel* ch = call.depth == 16 ? kChannels16 : kChannels32;
  const int brightByte[3] = {static_cast<int>((call.brightness >> 16) & 0xFF),
                             static_cast<int>((call.brightness >> 8) & 0xFF), static_cast<int>(call.brightness & 0xFF)};
  if (call.depth == 16) s &= 0xFFFF;

  // Mode 0 with no factor and no brightness writes the source as it is (and so does the copy).
  if (mode == 0 && n == 0 && !bright) return s;

  uint32_t w = 0;
  for (int i = 0; i < 3; i++) {
    const int W = ch[i].width;
    const int64_t M = (int64_t(1) << W) - 1;
    const int64_t sv = (s >> ch[i].shift) & M;
    const int64_t dv = (d >> ch[i].shift) & M;
    const int k = brightByte[i];
    int64_t x = sv;
    if (mode == 10) x = M - x;
    if (bright) x = Scale(k, x);
    int64_t o = 0;
    if (call.depth == 16) {
      if (mode == 0) {
        o = n == 0 ? x : Mix(x, dv, pf, n);
      } else if (mode == 1 || mode == 10 || mode == 11) {
        int64_t y = mode == 11 ? (x * dv) >> W : x;
        if (n == 0) {
          o = dv + SignedScale(p, y - dv);
        } else if (mode == 11 && i == 1 && !call.graph && !bright && aFactor) {
          int64_t m2 = (sv * dv) >> 1, d2 = 32 * dv;
          o = FloorDiv(d2 * 65536 + (m2 - d2) * p * a, int64_t(1) << 21);
        } else {
          o = Mix(y, dv, p * pf, n + 1);
        }
      } else if (mode == 2 || mode == 3) {
        if (!call.graph && bright && aFactor) {
          o = Scale(p, Scale(k, (sv * a) >> 8));
        } else {
          o = Scale(p, (x * pf) >> (8 * n));
        }
      } else if (mode == 4) {
        o = (x * dv * pf) >> (W + 8 * n);
      }
    } else {
      if (mode == 0) {
        o = n == 0 ? x : Mix(x, dv, pf, n);
      } else if (mode == 1 || mode == 10) {
        o = Mix(x, dv, p * pf, n + 1);
      } else if (mode == 11) {
        o = Mix((x * dv) >> 8, dv, p * pf, n + 1);
      } else if (mode == 2 || mode == 3) {
        o = n == 0 ? Scale(p, x) : (x * pf * p) >> (8 * (n + 1));
      } else if (mode == 4) {
        o = (x * dv * pf) >> (8 + 8 * n);
      }
    }
    w |= static_cast<uint32_t>(o) << ch[i].shift;
  }
  if (mode == 2) return MemImg_RefPackedAdd(call.depth, d, w);
  if (mode == 3) return MemImg_RefPackedSub(call.depth, d, w);
  if (call.depth == 16) return w;
  return w | (d & 0xFF000000u);
}

}  // namespace VuZor
