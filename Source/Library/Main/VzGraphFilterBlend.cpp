// The graph blends: a second image mixed into the source by one of sixteen operations, weighted by
// the blend ratio and the blend image's alpha, and the per-channel mix of the two images.
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "VzGraphFilterUtil.h"
#include "Windows/VzGraphFilterHw.h"
#include "Windows/VzGraphicsHw.h"

#include <algorithm>
#include <cmath>

namespace VuZor {

namespace {

// pow per channel is dear: the soft-light result of every (source, blend) pair, made once.
struct SoftLightTable {
  // Indexed by source first, then blend: 65536 bytes in all.
  uint8_t value[256][256];
  SoftLightTable() {
    for (int b = 0; b < 256; ++b) {
      const float bf = static_cast<float>(b) / 255.0f;
      // The exponent falls from 2 at blend 0 to 0.5 at blend 255, passing about 1 in the middle,
      // so dark blend values darken and light ones lighten. Source 64 gives 16 with blend 0 and
      // 127 with blend 255. The branch also keeps blend 0 away from the division.
      const float e = b < 128 ? 2.0f * (1.0f - bf) : 0.5f / bf;
      for (int s = 0; s < 256; ++s) {
        const float v = std::pow(static_cast<float>(s) / 255.0f, e) * 255.0f;
        value[s][b] = static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
      }
    }
  }
};
const SoftLightTable& SoftLight() {
  // Built at the first call, so a program that never uses soft light in software does not pay for
  // 65536 pow calls.
  static const SoftLightTable table;
  return table;
}

// The hard-light mix for the upper half, shared with overlay.
inline int LightMix(int s, int b) { return std::min(255, ((((256 - b) * s + b * 256) * 2) >> 8) - 255); }

// The operation is a template argument, so the switch is settled at compile time instead of per
// channel. The table pointer may be null for anything but soft light.
template <int OP>
inline int Channel(int s, int b, const SoftLightTable* soft) {
  switch (OP) {
    case VZ_GRAPH_BLEND_NORMAL: return b;
    // Shifting by 8 divides by 256, not 255, so 255 times 255 gives 254.
    case VZ_GRAPH_BLEND_MULTIPLE: return (b * s) >> 8;
    case VZ_GRAPH_BLEND_DIFFERENCE: return std::max(0, s - b);
    case VZ_GRAPH_BLEND_ADD: return std::min(255, s + b);
    case VZ_GRAPH_BLEND_SCREEN: return std::min(255, 255 - (((255 - b) * (255 - s)) >> 8));
    // The source picks the half here, the blend value does in hard light. For source and blend
    // 200, LightMix gives 487 - 255 = 232.
    case VZ_GRAPH_BLEND_OVERLAY: return s < 128 ? (2 * s * b) >> 8 : LightMix(s, b);
    // Blend 255 would divide by zero and is answered directly. Source 50 with blend 155 gives
    // 12800 / 100 = 128.
    case VZ_GRAPH_BLEND_DODGE: return b < 255 ? std::min(255, s * 256 / (255 - b)) : 255;
    // The + 1 keeps blend 0 from dividing by zero. Source 200 with blend 127 gives -110 + 255 =
    // 145, and source 255 stays 255 whatever the blend.
    case VZ_GRAPH_BLEND_BURN: return std::max(0, (s - 255) * 256 / (b + 1) + 255);
    case VZ_GRAPH_BLEND_DARKEN: return std::min(s, b);
    case VZ_GRAPH_BLEND_LIGHTEN: return std::max(s, b);
    case VZ_GRAPH_BLEND_SOFT_LIGHT: return soft->value[s][b];
    case VZ_GRAPH_BLEND_HARD_LIGHT: return b < 128 ? (2 * s * b) >> 8 : LightMix(s, b);
    // White on black gives 255 either way round, white on white 1.
    case VZ_GRAPH_BLEND_EXCLUSION: return std::min(255, (((128 - b) * s + b * 128) * 2) >> 8);
  }
  return 0;
}

template <int OP, bool PREMUL>
void MixLoop(const BASEIMAGE* src, const BASEIMAGE* blend, BASEIMAGE* dst, int ratio) {
  const SoftLightTable* soft = OP == VZ_GRAPH_BLEND_SOFT_LIGHT ? &SoftLight() : nullptr;
  MapPixelPairs(src, blend, dst, [=](uint32_t sp, uint32_t bp) {
    // The weight is in 65536ths: blend alpha up to 255 times a ratio of 0 to 256, so at most 65280
    // and never quite full.
    const int sa = PixelAlpha(sp), ba = PixelAlpha(bp), k = ba * ratio;
    int c[3];
    for (int i = 0; i < 3; ++i) {
      int s = (sp >> (8 * i)) & 0xFF, b = (bp >> (8 * i)) & 0xFF;
      // The operations need straight colours, so premultiplied ones are divided by their own alpha
      // first and multiplied again after the mix.
      if (PREMUL) {
        s = Unpremultiply(s, sa);
        b = Unpremultiply(b, ba);
      }
      // Moves from the source towards the operation's result by the weight: 100 towards 200 at
      // 65280 gives 199. As the weight stays below 65536, the result stays between the two values.
      const int v = ((Channel<OP>(s, b, soft) - s) * k + s * 65536) >> 16;
      c[i] = PREMUL ? Premultiply(v, sa) : v;
    }
    // The blend image's alpha has only weighted the colours; the output keeps the source's alpha.
    return PackPixel(c[0], c[1], c[2], sa);
  });
}

// The alpha-channel operations, where the blend's weight also decides the output alpha.
template <int OP, bool PREMUL>
void AlphaLoop(const BASEIMAGE* src, const BASEIMAGE* blend, BASEIMAGE* dst, int ratio) {
  MapPixelPairs(src, blend, dst, [=](uint32_t sp, uint32_t bp) {
    const int sa = PixelAlpha(sp), ba = PixelAlpha(bp);
    int s[3], b[3];
    for (int i = 0; i < 3; ++i) {
      s[i] = (sp >> (8 * i)) & 0xFF;
      b[i] = (bp >> (8 * i)) & 0xFF;
      if (PREMUL) {
        s[i] = Unpremultiply(s[i], sa);
        b[i] = Unpremultiply(b[i], ba);
      }
    }
    int c[3], alpha;
    if (OP == VZ_GRAPH_BLEND_MULTIPLE_A_ONLY) {
      const int m = (ba * sa) >> 8;
      // Moves the source alpha towards the product, leaving the colours alone. Alphas 255 and 128
      // give a product of 127, and at ratio 256 the result is 127.
      alpha = ((m - sa) * ratio * 255 + sa * 65536) >> 16;
      for (int i = 0; i < 3; ++i) c[i] = s[i];
    } else {
      const int bw = (ba * ratio) >> 8;
      // The combined coverage times 256. With both alphas 128 and ratio 256, bw is 128 and a is
      // 16384 + 32768 = 49152, an alpha of 192.
      const int a = sa * (256 - bw) + bw * 256;
      // A pixel where neither image has any weight stays transparent black.
      if (OP == VZ_GRAPH_BLEND_NORMAL_ALPHACH) {
        if (a == 0) return 0u;
        // Each colour counts by its share of the coverage: source 200 and blend 100 with the
        // weights above give 6553600 / 49152 = 133.
        for (int i = 0; i < 3; ++i) c[i] = (s[i] * sa * (256 - bw) + b[i] * bw * 256) / a;
        alpha = a >> 8;
      } else {
        alpha = a >> 8;
        // Tested after the shift, because alpha itself is the divisor in the next line.
        if (alpha == 0) return 0u;
        // Both colours count at full weight, so the sum can pass 255 and is capped: 200 and 100 at
        // weight 128 each give 38400 / 192 = 200.
        for (int i = 0; i < 3; ++i) c[i] = std::min(255, (b[i] * bw + s[i] * sa) / alpha);
      }
    }
    // Uses the new alpha, not the source's, since the colours now belong to the output pixel.
    if (PREMUL)
      for (int i = 0; i < 3; ++i) c[i] = Premultiply(c[i], alpha);
    return PackPixel(c[0], c[1], c[2], alpha);
  });
}

template <int OP, bool PREMUL>
void Loop(const BASEIMAGE* src, const BASEIMAGE* blend, BASEIMAGE* dst, int ratio) {
  // Relies on the alpha-channel operations having the highest base ids, 14 to 16; a new id above
  // them would go to AlphaLoop too.
  if constexpr (OP >= VZ_GRAPH_BLEND_NORMAL_ALPHACH)
    AlphaLoop<OP, PREMUL>(src, blend, dst, ratio);
  else
    MixLoop<OP, PREMUL>(src, blend, dst, ratio);
}

template <bool PREMUL>
void BlendLoop(const BASEIMAGE* src, const BASEIMAGE* blend, BASEIMAGE* dst, int op, int ratio) {
  // Turns the run-time id into a template argument once per image, so the pixel loops contain no
  // choice of operation.
  switch (op) {
#define VZ_BLEND_CASE(id) \
  case id: Loop<id, PREMUL>(src, blend, dst, ratio); break;
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_NORMAL)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_MULTIPLE)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_DIFFERENCE)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_ADD)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_SCREEN)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_OVERLAY)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_DODGE)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_BURN)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_DARKEN)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_LIGHTEN)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_SOFT_LIGHT)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_HARD_LIGHT)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_EXCLUSION)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_NORMAL_ALPHACH)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_ADD_ALPHACH)
    VZ_BLEND_CASE(VZ_GRAPH_BLEND_MULTIPLE_A_ONLY)
#undef VZ_BLEND_CASE
    default:  // the channel mix has a body of its own; here it leaves transparent black
      for (int y = 0; y < dst->Height; ++y) std::fill_n(PixelRow(dst, y), dst->Width, 0u);
      break;
  }
}

}  // namespace

// Expects the base id, 0 to 16, with the premultiplied offset already taken off, and a ratio of 0
// to 256.
void GraphFilterSoft_Blend(const BASEIMAGE* src, const BASEIMAGE* blend, BASEIMAGE* dst, int operation, int ratio,
                           int premultiplied) {
  if (premultiplied)
    BlendLoop<true>(src, blend, dst, operation, ratio);
  else
    BlendLoop<false>(src, blend, dst, operation, ratio);
}

void GraphFilterSoft_RgbaMix(const BASEIMAGE* src, const BASEIMAGE* blend, BASEIMAGE* dst, const int* selectors) {
  // Selector 0-3: source red, green, blue, alpha; 4-7 the blend's; the shifts that pick them.
  static const int kShift[8] = {16, 8, 0, 24, 16, 8, 0, 24};
  MapPixelPairs(src, blend, dst, [=](uint32_t sp, uint32_t bp) {
    int c[4];
    for (int i = 0; i < 4; ++i) {
      const int sel = selectors[i];
      // A selector outside 0 to 7 yields 0 for its channel. Selectors 4, 1, 2, 7 take red and
      // alpha from the blend image and keep the source's green and blue.
      c[i] = sel >= 0 && sel < 8 ? static_cast<int>(((sel < 4 ? sp : bp) >> kShift[sel]) & 0xFF) : 0;
    }
    // The selectors run red to alpha, while PackPixel wants blue first.
    return PackPixel(c[2], c[1], c[0], c[3]);
  });
}

int GraphFilter_Blend(FILTER_RUN_INFO* info, int premultiplied) {
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_Blend(info);
    return 0;
  }
  // Each output pixel is computed, so a new destination image is enough. On failure nothing is
  // left to release.
  if (GraphFilter_PrepareImages(info, 1, -1, -1, nullptr) != 0) return -1;
  // Brings the premultiplied ids back to the base ones: 17 becomes 0 and 33 becomes 16.
  const int op = info->Type >= VZ_GRAPH_BLEND_PREMUL_FIRST ? info->Type - VZ_GRAPH_BLEND_PREMUL_FIRST : info->Type;
  // The level of 0 to 1 becomes a ratio of 0 to 256, cut to an int: a caller's 255 gives 256 and
  // 128 gives 128.
  GraphFilterSoft_Blend(&info->SourceImage, &info->BlendImage, &info->DestImage, op,
                        static_cast<int>(info->BlendLevel * 256.0f), premultiplied);
  return GraphFilter_WriteBack(info);
}

int GraphFilter_RgbaMix(FILTER_RUN_INFO* info, int srcR, int srcG, int srcB, int srcA, int premultiplied) {
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_RgbaMix(info, srcR, srcG, srcB, srcA, premultiplied);
    return 0;
  }
  if (GraphFilter_PrepareImages(info, 1, -1, -1, nullptr) != 0) return -1;
  // The order red, green, blue, alpha is what GraphFilterSoft_RgbaMix expects of its selectors.
  const int selectors[4] = {srcR, srcG, srcB, srcA};
  GraphFilterSoft_RgbaMix(&info->SourceImage, &info->BlendImage, &info->DestImage, selectors);
  return GraphFilter_WriteBack(info);
}

}  // namespace VuZor
