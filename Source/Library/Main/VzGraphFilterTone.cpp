// The tone filters: hue, saturation and brightness and the lightness scale on one integer HSL model
// (hue in 1536 steps), and the level filter with its gamma curve.
#include "RoVirozeru.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "VzGraphFilterUtil.h"
#include "VzHandle.h"
#include "Windows/VzGraphFilterHw.h"
#include "Windows/VzGraphicsHw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VuZor {

namespace {

// Exact quotients n / d for 0 <= n < 65536 and 1 <= d <= 510 by one multiplication.
struct Reciprocals {
  // Sized so that a divisor can be used as the index directly: Analyse passes at most 257, and the
  // channel ratios pass a spread of at most 255.
  uint64_t value[511];
  Reciprocals() {
    value[0] = 0;
    // Rounding up makes each entry too large by at most 1, so a product is off by less than 65536
    // / 2^32, which is below 1/510 and never reaches the next whole quotient. For d = 255 the
    // entry is 16843010, and 65280 * 16843010 >> 32 gives 256. The entry for d = 1 is 2^32 + 1,
    // hence the 64-bit type.
    for (uint64_t d = 1; d < 511; ++d) value[d] = (uint64_t{1} << 32) / d + 1;
  }
  int Divide(int n, int d) const { return static_cast<int>((static_cast<uint64_t>(n) * value[d]) >> 32); }
};
const Reciprocals& Recip() {
  static const Reciprocals table;
  return table;
}

struct HSL_ANALYSIS {
  int max, min, d, lightness, saturation;
};

inline HSL_ANALYSIS Analyse(int r, int g, int b, const Reciprocals& rc) {
  HSL_ANALYSIS a;
  a.max = std::max(r, std::max(g, b));
  a.min = std::min(r, std::min(g, b));
  const int sum = a.max + a.min;
  a.d = a.max - a.min;
  a.lightness = sum >> 1;
  // The spread is measured against the largest one possible at this lightness. For (200, 100, 50)
  // the sum is 250, the lightness 125 and d 150, so the saturation is 150 * 256 / 250 = 153. It
  // reaches 256 when the smallest channel is 0 in the lower half. The numerator is at most 65280,
  // within the range of Divide, and grey is tested first because black would divide by 0.
  a.saturation = a.d == 0 ? 0 : rc.Divide(a.d * 256, a.lightness <= 128 ? sum : 512 - sum);
  return a;
}

// Desaturation toward grey with s (0..256), then the lightness t (0..255); a channel of 256 (a pure
// colour exactly between two primaries) saturates at 255 instead of wrapping.
inline int Tone(int c, int s, int t) {
  // With s = 256 the channel stays, with s = 0 it becomes 128. The shift rounds down for negative
  // differences too: 255 with s = 128 becomes 255 - 64 = 191.
  c += ((128 - c) * (256 - s)) >> 8;
  // Both halves meet at t = 128, which leaves c as it is; t = 0 gives black, and larger t moves c
  // toward 255.
  c = t <= 128 ? (2 * t * c) >> 8 : c + (((255 - c) * (t - 128) * 2) >> 8);
  return std::min(c, 255);
}

// The three channels of a pixel, un-premultiplied on request.
struct RGB {
  int r, g, b;
};
inline RGB ReadRgb(uint32_t p, int premultiplied) {
  RGB c{PixelRed(p), PixelGreen(p), PixelBlue(p)};
  if (premultiplied) {
    const int a = PixelAlpha(p);
    c = {Unpremultiply(c.r, a), Unpremultiply(c.g, a), Unpremultiply(c.b, a)};
  }
  return c;
}
inline uint32_t WriteRgb(RGB c, uint32_t source, int premultiplied) {
  // Alpha passes through unchanged. PackPixel keeps only the low byte of a channel, so values must
  // already be within 0..255 here.
  const int a = PixelAlpha(source);
  if (premultiplied) c = {Premultiply(c.r, a), Premultiply(c.g, a), Premultiply(c.b, a)};
  return PackPixel(c.b, c.g, c.r, a);
}

// The pure colour of every hue, red in bits 16-23, green 8-15, blue 0-7: a lookup instead of a
// branch on the sextant.
struct HueColours {
  uint32_t value[1536];
  HueColours() {
    for (int h = 0; h < 1536; ++h) {
      // Each sextant has 256 steps: red is at 0, yellow 256, green 512, cyan 768, blue 1024 and
      // magenta 1280. Hue 300 lies in sextant 1 with f = 44 and n = 211, giving (211, 255, 0).
      const uint32_t f = static_cast<uint32_t>(h & 255), n = 255 - f;
      // Per sextant and channel: 255, 0, or 1 for the rising f and 2 for the falling 255 - f.
      static const uint32_t kSextant[6][3] = {{255, 1, 0}, {2, 255, 0}, {0, 255, 1},
                                              {0, 2, 255}, {1, 0, 255}, {255, 0, 2}};
      uint32_t rgb = 0;
      for (int i = 0; i < 3; ++i) {
        const uint32_t k = kSextant[h >> 8][i];
        rgb = rgb << 8 | (k == 1 ? f : k == 2 ? n : k);
      }
      value[h] = rgb;
    }
  }
};
// The hue must already be folded into 0..1535, as it indexes the table unchecked.
inline RGB HueColour(int h) {
  static const HueColours table;
  const uint32_t v = table.value[h];
  return {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}

// The level filter's state: the software gamma curve and the gamma it was made for.
struct LEVEL_STATE {
  int32_t Table[256];
  // Far from any gamma the body can pass (at least 0.001), so the first use makes the curve.
  float Gamma = -10000000.0f;
};
LEVEL_STATE g_level;

// The gamma of the graph's contents lives in an integer slot of the shader table as raw float
// bits. Copying the bytes keeps the exact value, where a conversion would cut off the fraction.
float LevelGraphGamma() {
  float g;
  std::memcpy(&g, &FilterShaderTable.Handle[FILTER_SHADER_LEVEL_GAMMA], sizeof g);
  return g;
}
void SetLevelGraphGamma(float g) { std::memcpy(&FilterShaderTable.Handle[FILTER_SHADER_LEVEL_GAMMA], &g, sizeof g); }

// The hardware path reads the curve from a 256 x 1 graph, made once and filled on a gamma change.
void UpdateLevelGraph(float gamma) {
  int32_t& graph = FilterShaderTable.Handle[FILTER_SHADER_LEVEL_GRAPH];
  if (graph < 0) {
    GRAPH_CREATE_PARAMS params;
    Graphics_InitGraphCreateParamsBasic(&params, 32, 0, 0);
    graph = Graphics_MakeGraphHandle(&params, 256, 1, 0, 0, 0, 0, nullptr);
    if (graph < 0) return;
    // Deleting the graph writes -1 into this slot, so the next call sees a negative handle and
    // makes the graph again.
    Handle_SetDeleteFlagPtr(graph, &graph);
    // A new graph holds no curve yet; this value forces the fill below.
    SetLevelGraphGamma(-10000000.0f);
  }
  if (std::fabs(LevelGraphGamma() - gamma) > 0.0001f) {
    BASEIMAGE image{};
    if (BaseImage_MakeXRGB8(256, 1, &image) != 0) return;
    // A table of its own, because g_level.Table must keep matching g_level.Gamma.
    int32_t table[256];
    GraphFilterSoft_MakeGammaTable(gamma, table);
    uint32_t* row = PixelRow(&image, 0);
    // The multiplication repeats the entry in all four bytes: 128 becomes 0x80808080.
    for (int i = 0; i < 256; ++i) row[i] = static_cast<uint32_t>(table[i]) * 0x01010101u;
    Graphics_MakeGraphFromBitmap(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph);
    SetLevelGraphGamma(gamma);
    BaseImage_Release(&image);
  }
}

}  // namespace

// ---- Loops ----

namespace {

template <bool PREMUL, bool SET_HUE>
void HsbLoop(const BASEIMAGE* src, BASEIMAGE* dst, int h, int s, int l) {
  const Reciprocals& rc = Recip();
  // The brightness step maps every channel on its own.
  int bright[256];
  // l runs from -256 to 256: 256 gives 255 for every value, 0 changes nothing, -256 gives 0. With
  // v = 100, l = 128 gives 177 and l = -128 gives 50. Results stay in 0..255, as Analyse needs.
  for (int v = 0; v < 256; ++v) bright[v] = l > 0 ? v + (((255 - v) * l) >> 8) : (v * (l + 256)) >> 8;
  const bool vector = !PREMUL && GraphFilterSoft_VectorLoops();
  // The vector form takes whole groups of eight pixels and the lambda below finishes the row, so
  // both must compute the same result or the last pixels of a row would differ.
  auto lead = [&](const uint32_t* in, uint32_t* out, int count) {
    return vector ? GraphFilterSoft_HsbRowAvx2(in, out, count, SET_HUE, h, s, l) : 0;
  };
  MapPixelsReusing(src, dst, [&](uint32_t p) {
    RGB c = ReadRgb(p, PREMUL);
    c = {bright[c.r], bright[c.g], bright[c.b]};
    const HSL_ANALYSIS a = Analyse(c.r, c.g, c.b, rc);
    if (a.d == 0) {
      // No saturation: every hue desaturates to the same grey.
      const int v = Tone(128, 256, a.lightness);
      return WriteRgb({v, v, v}, p, PREMUL);
    }
    int hue = h;
    if (!SET_HUE) {
      // Each value is the channel's distance below the maximum in 256ths of the spread: 0 for the
      // largest channel, 256 for the smallest.
      const int hr = rc.Divide((a.max - c.r) * 256, a.d), hg = rc.Divide((a.max - c.g) * 256, a.d),
                hb = rc.Divide((a.max - c.b) * 256, a.d);
      // The largest channel picks the base hue (red 0, green 512, blue 1024) and the other two the
      // offset. (200, 100, 50) has hg = 170 and hb = 256, so its hue is 86; swapping green and
      // blue gives -86, which wraps to 1450.
      int own = c.r == a.max ? hb - hg : c.g == a.max ? 512 + hr - hb : 1024 + hg - hr;
      if (own < 0) own += 1536;
      // The shift h lies in -768..768 here, so one correction by 1536 either way is enough.
      hue = own + h;
      if (hue < 0) hue += 1536;
      if (hue >= 1536) hue -= 1536;
    }
    // s = -256 removes the saturation and s = 0 keeps it. The cap holds the range Tone expects:
    // saturation 200 with s = 128 would be 300 and becomes 256.
    const int sat = std::min(256, ((s + 256) * a.saturation) >> 8);
    const RGB pure = HueColour(hue);
    return WriteRgb({Tone(pure.r, sat, a.lightness), Tone(pure.g, sat, a.lightness), Tone(pure.b, sat, a.lightness)},
                    p, PREMUL);
  }, lead);
}

}  // namespace

void GraphFilterSoft_Hsb(const BASEIMAGE* src, BASEIMAGE* dst, int hueMode, int h, int s, int l, int premultiplied) {
  if (premultiplied)
    hueMode == 1 ? HsbLoop<true, true>(src, dst, h, s, l) : HsbLoop<true, false>(src, dst, h, s, l);
  else
    hueMode == 1 ? HsbLoop<false, true>(src, dst, h, s, l) : HsbLoop<false, false>(src, dst, h, s, l);
}

void GraphFilterSoft_BrightnessScale(const BASEIMAGE* src, BASEIMAGE* dst, int lo, int hi, int premultiplied) {
  const Reciprocals& rc = Recip();
  // This is 255 * 4096 over the width of the input range, so hi must differ from lo. With lo = 50
  // and hi = 150, k is 10444, and lightness 100 gives 50 * 10444 >> 12 = 127.
  const int k = 1044480 / (hi - lo);
  MapPixelsReusing(src, dst, [&](uint32_t p) {
    const RGB c = ReadRgb(p, premultiplied);
    const HSL_ANALYSIS a = Analyse(c.r, c.g, c.b, rc);
    // Any pure colour would do for a grey pixel, since saturation 0 turns every channel into 128
    // in Tone.
    RGB pure{255, 0, 0};
    if (a.d != 0) {
      const int qr = rc.Divide((a.max - c.r) * 256, a.d), qg = rc.Divide((a.max - c.g) * 256, a.d),
                qb = rc.Divide((a.max - c.b) * 256, a.d);
      // The colour comes straight from the ratios without going through a hue number: (200, 100,
      // 50) gives (255, 86, 0).
      if (c.r == a.max)
        pure = qb > qg ? RGB{255, qb - qg, 0} : RGB{255, 0, qg - qb};
      else if (c.g == a.max)
        pure = qr > qb ? RGB{0, 255, qr - qb} : RGB{qb - qr, 255, 0};
      else
        pure = qg > qr ? RGB{qg - qr, 0, 255} : RGB{0, qr - qg, 255};
    }
    const int t = std::clamp(((a.lightness - lo) * k) >> 12, 0, 255);
    return WriteRgb({Tone(pure.r, a.saturation, t), Tone(pure.g, a.saturation, t), Tone(pure.b, a.saturation, t)}, p,
                    premultiplied);
  });
}

void GraphFilterSoft_MakeGammaTable(float gamma, int32_t* table) {
  for (int i = 0; i < 256; ++i) {
    // A gamma above 1 lifts the middle levels: with gamma 2, entry 64 becomes 127. Gamma must not
    // be 0; the body raises it to at least 0.001.
    const float v = std::pow(static_cast<float>(i) / 255.0f, 1.0f / gamma) * 255.0f;
    table[i] = v > 255.0f ? 255 : static_cast<int32_t>(v);
  }
}

void GraphFilterSoft_Level(const BASEIMAGE* src, BASEIMAGE* dst, const int32_t* gammaTable, int lo, int range,
                           int outLo, int outRange, int premultiplied) {
  // Every channel maps on its own: one lookup per channel value.
  uint8_t map[256];
  for (int c = 0; c < 256; ++c) {
    int g;
    if (range == 0) {
      // An empty input range is a step at the low level.
      g = gammaTable[c <= lo ? 0 : 255];
    } else {
      // The position within the input range in 256ths: with lo = 50 and range = 100, level 100
      // gives 128. The upper end gives 256 and is held to the last entry.
      const int t = (c - lo) * 256 / range;
      g = gammaTable[t < 0 ? 0 : t > 255 ? 255 : t];
    }
    // The curve value scales into the output range: 128 with outLo = 20 and outRange = 200 gives
    // 120.
    map[c] = static_cast<uint8_t>((g * outRange + outLo * 256) >> 8);
  }
  MapPixels(src, dst, [&](uint32_t p) {
    RGB c = ReadRgb(p, premultiplied);
    return WriteRgb({map[c.r], map[c.g], map[c.b]}, p, premultiplied);
  });
}

// ---- Bodies ----

int GraphFilter_Hsb(FILTER_RUN_INFO* info, int hueMode, float hue, float saturation, float brightness,
                    int premultiplied) {
  hue /= 360.0f;
  // Mode 0 shifts the hue by up to half a turn either way; the other modes take a position within
  // one full turn.
  hue = hueMode == 0 ? std::clamp(hue, -0.5f, 0.5f) : std::clamp(hue, 0.0f, 1.0f);
  const float sat = std::clamp(saturation / 100.0f, -1.0f, 1.0f);
  // Brightness beyond the user's -255..255 would push channels out of 0..255.
  const float bright = std::clamp(brightness / 100.0f, -1.0f, 1.0f);
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_Hsb(info, hueMode, hue * 6.0f, sat, bright, premultiplied);
    return 0;
  }
  int h = static_cast<int>(hue * 6.0f * 256.0f);
  const int l = static_cast<int>(bright * 256.0f);
  // Strengthening reaches 1280, a factor of 6 once the loop adds 256, while weakening stops at
  // -256, which leaves grey.
  const int s = static_cast<int>((sat > 0.0f ? sat * 5.0f : sat) * 256.0f);
  // A full turn is the same hue as 0, and 1536 would index past the end of the hue table.
  if (hueMode == 1 && h >= 1536) h -= 1536;
  return GraphFilter_RunSoftware(info, [&](const BASEIMAGE* src, BASEIMAGE* dst) {
    GraphFilterSoft_Hsb(src, dst, hueMode, h, s, l, premultiplied);
  });
}

int GraphFilter_BrightnessScale(FILTER_RUN_INFO* info, int lowLevel, int highLevel, int premultiplied) {
  // Stopping at 254 leaves room for hi = lo + 1 when the two limits meet, which keeps the loop's
  // divisor from being 0.
  const int lo = std::clamp(lowLevel, 0, 254);
  int hi = std::clamp(highLevel, 1, 255);
  if (lo == hi) hi = lo + 1;
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_BrightnessScale(info, lo, hi, premultiplied);
    return 0;
  }
  return GraphFilter_RunSoftware(info, [&](const BASEIMAGE* src, BASEIMAGE* dst) {
    GraphFilterSoft_BrightnessScale(src, dst, lo, hi, premultiplied);
  });
}

int GraphFilter_Level(FILTER_RUN_INFO* info, float inLow, float inHigh, float gamma, float outLow, float outHigh,
                      int premultiplied) {
  float lo01 = std::clamp(inLow / 255.0f, 0.0f, 1.0f);
  const float hi01 = std::clamp(inHigh / 255.0f, 0.0f, 1.0f);
  // The order of the arguments matters: a NaN gamma fails the comparison and 0.001 is taken.
  gamma = std::max(0.001f, gamma);
  float outLo01 = std::clamp(outLow / 255.0f, 0.0f, 1.0f);
  const float outHi01 = std::clamp(outHigh / 255.0f, 0.0f, 1.0f);
  // A low limit above the high one is pulled down to it, so the range is never negative and
  // becomes the step at range 0.
  lo01 = std::min(lo01, hi01);
  outLo01 = std::min(outLo01, outHi01);
  if (GraphicsHw_ShadersReady() == 1) {
    UpdateLevelGraph(gamma);
    GraphFilterHw_Level(info, lo01, hi01, gamma, outLo01, outHi01, premultiplied);
    return 0;
  }
  // The curve is kept between calls and made again when gamma moves by more than 0.0001.
  if (!(std::fabs(g_level.Gamma - gamma) <= 0.0001f)) {
    GraphFilterSoft_MakeGammaTable(gamma, g_level.Table);
    g_level.Gamma = gamma;
  }
  const int lo = static_cast<int>(lo01 * 255.0f);
  const int range = static_cast<int>(hi01 * 255.0f) - lo;
  const int outLo = static_cast<int>(outLo01 * 255.0f);
  const int outRange = static_cast<int>(outHi01 * 255.0f) - outLo;
  return GraphFilter_RunSoftware(info, [&](const BASEIMAGE* src, BASEIMAGE* dst) {
    GraphFilterSoft_Level(src, dst, g_level.Table, lo, range, outLo, outRange, premultiplied);
  });
}

}  // namespace VuZor
