// The per-pixel graph filters: mono tone, bright clip, invert, two colours, gradient map, colour
// replacement and the two alpha conversions.
#include "RoVirozeru.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "VzGraphFilterUtil.h"
#include "Windows/VzGraphFilterHw.h"
#include "Windows/VzGraphicsHw.h"

#include <algorithm>

namespace VuZor {

namespace {

// A pixel's channels premultiplied by its own alpha.
uint32_t PremultiplyPixel(uint32_t p) {
  // The channels are scaled by the pixel's own alpha, and the alpha itself passes through
  // unchanged.
  const int a = PixelAlpha(p);
  return PackPixel(Premultiply(PixelBlue(p), a), Premultiply(PixelGreen(p), a), Premultiply(PixelRed(p), a), a);
}

// A FLOAT_COLOR as a stored pixel; premultiplied by its own alpha on request.
uint32_t ColorPixel(const FLOAT_COLOR* c, int premultiplied) {
  // The channels become bytes before any multiply, so a premultiplied colour goes through the same
  // PremultiplyPixel step as a gradient table entry or a replacement pixel.
  const uint32_t p =
      PackPixel(FilterColorByte(c->b), FilterColorByte(c->g), FilterColorByte(c->r), FilterColorByte(c->a));
  return premultiplied ? PremultiplyPixel(p) : p;
}

// Luminance in steps of 1/4096, so 255 is 1044480. Premultiplied channels are first divided back
// by their alpha; otherwise a bright but nearly transparent pixel would count as dark.
int32_t PixelLuminance(uint32_t p, int premultiplied) {
  int b = PixelBlue(p), g = PixelGreen(p), r = PixelRed(p);
  if (premultiplied) {
    const int a = PixelAlpha(p);
    b = Unpremultiply(b, a);
    g = Unpremultiply(g, a);
    r = Unpremultiply(r, a);
  }
  return FilterLuminance(b, g, r);
}

}  // namespace

// ---- Loops ----

void GraphFilterSoft_Mono(const BASEIMAGE* src, BASEIMAGE* dst, int32_t redOffset, int32_t greenOffset,
                          int32_t blueOffset) {
  // The offsets are on the luminance scale and are added before the shift, so fractions are not
  // lost early. A luminance of 409600 (100) with a red offset of 732180 gives 1141780 >> 12 = 278,
  // which clamps to 255; a negative sum clamps to 0.
  MapPixels(src, dst, [=](uint32_t p) {
    const int32_t y = FilterLuminance(PixelBlue(p), PixelGreen(p), PixelRed(p));
    auto channel = [y](int32_t offset) { return std::clamp((y + offset) >> 12, 0, 255); };
    return PackPixel(channel(blueOffset), channel(greenOffset), channel(redOffset), PixelAlpha(p));
  });
}

// A clipped pixel without a fill is not written at all, so the destination keeps what it held
// there. The fill pixel must already be in the stored form, premultiplied or not, because it is
// copied as it is.
void GraphFilterSoft_BrightClip(const BASEIMAGE* src, BASEIMAGE* dst, int compareKind, int32_t limit, int fillFlag,
                                uint32_t fillPixel, int premultiplied) {
  // Kind 5 clips what is brighter than the limit and any other kind what is darker;
  // GraphFilter_BrightClip lets only 2 and 5 through. A luminance equal to the limit is kept
  // either way.
  const bool above = compareKind == 5;
  for (int y = 0; y < dst->Height; ++y) {
    const uint32_t* in = PixelRow(src, y);
    uint32_t* out = PixelRow(dst, y);
    for (int x = 0; x < dst->Width; ++x) {
      const int32_t lum = PixelLuminance(in[x], premultiplied);
      const bool clipped = above ? lum > limit : lum < limit;
      if (!clipped)
        out[x] = in[x];
      else if (fillFlag)
        out[x] = fillPixel;
    }
  }
}

void GraphFilterSoft_Invert(const BASEIMAGE* src, BASEIMAGE* dst, int premultiplied) {
  if (!premultiplied) {
    // Flipping the low 24 bits turns each colour byte c into 255 - c and leaves the alpha byte
    // alone.
    MapPixels(src, dst, [](uint32_t p) { return p ^ 0x00FFFFFFu; });
    return;
  }
  MapPixels(src, dst, [](uint32_t p) {
    const int a = PixelAlpha(p);
    // The inversion has to happen on the straight colour. Flipping the stored bytes would turn a
    // transparent 0 into 255, a channel larger than its alpha.
    auto channel = [a](int c) { return Premultiply(255 - Unpremultiply(c, a), a); };
    return PackPixel(channel(PixelBlue(p)), channel(PixelGreen(p)), channel(PixelRed(p)), a);
  });
}

// The threshold is on the 4096 scale, and a luminance equal to it takes the high pixel. The source
// alpha is not carried over: the result has the alpha of the chosen colour.
void GraphFilterSoft_TwoColor(const BASEIMAGE* src, BASEIMAGE* dst, int32_t threshold, uint32_t lowPixel,
                              uint32_t highPixel, int premultiplied) {
  MapPixels(src, dst, [=](uint32_t p) { return PixelLuminance(p, premultiplied) < threshold ? lowPixel : highPixel; });
}

// The table needs 256 entries in the stored form. Dropping the 12 fraction bits gives the index,
// so 524288 reads entry 128, whose alpha also replaces the source's.
void GraphFilterSoft_GradientMap(const BASEIMAGE* src, BASEIMAGE* dst, const uint32_t* table, int premultiplied) {
  MapPixels(src, dst, [=](uint32_t p) { return table[PixelLuminance(p, premultiplied) >> 12]; });
}

// Target and replacement both arrive as straight colours. Without premultiplication the whole
// 32-bit value must match, alpha included.
void GraphFilterSoft_Replacement(const BASEIMAGE* src, BASEIMAGE* dst, uint32_t target, uint32_t replacement,
                                 int premultiplied) {
  if (!premultiplied) {
    MapPixels(src, dst, [=](uint32_t p) { return p == target ? replacement : p; });
    return;
  }
  const uint32_t stored = PremultiplyPixel(replacement);
  MapPixels(src, dst, [=](uint32_t p) {
    const int a = PixelAlpha(p);
    // Alpha is compared first, so the colour channels are only restored for pixels that can still
    // match.
    const bool match = a == PixelAlpha(target) && Unpremultiply(PixelBlue(p), a) == PixelBlue(target) &&
                       Unpremultiply(PixelGreen(p), a) == PixelGreen(target) &&
                       Unpremultiply(PixelRed(p), a) == PixelRed(target);
    return match ? stored : p;
  });
}

// The product is divided by 256, not 255, and the fraction is dropped: 200 at alpha 128 becomes
// 100, and 255 at alpha 255 becomes 254.
void GraphFilterSoft_PremultipliedAlpha(const BASEIMAGE* src, BASEIMAGE* dst) {
  MapPixels(src, dst, [](uint32_t p) {
    const int a = PixelAlpha(p);
    return PackPixel((PixelBlue(p) * a) >> 8, (PixelGreen(p) * a) >> 8, (PixelRed(p) * a) >> 8, a);
  });
}

void GraphFilterSoft_InterpolatedAlpha(const BASEIMAGE* src, BASEIMAGE* dst) {
  MapPixels(src, dst, [](uint32_t p) {
    const int a = PixelAlpha(p);
    // A zero alpha would divide by zero below, so such a pixel becomes 0 as a whole.
    if (a == 0) return 0u;
    // The division drops fractions, so a stored 100 at alpha 128 returns as 199. A channel above
    // its alpha would exceed a byte, as 200 at alpha 100 gives 510, and is held at 255.
    auto channel = [a](int c) { return std::min(255, c * 255 / a); };
    return PackPixel(channel(PixelBlue(p)), channel(PixelGreen(p)), channel(PixelRed(p)), a);
  });
}

// ---- Bodies ----

int GraphFilter_Mono(FILTER_RUN_INFO* info, float cb, float cr) {
  // Arguments of -100..100 map to -0.5..0.5, and anything beyond acts as the nearest end. This
  // comes before the branch so that both paths get the same range.
  cb = std::clamp(cb / 200.0f, -0.5f, 0.5f);
  cr = std::clamp(cr / 200.0f, -0.5f, 0.5f);
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_Mono(info, cb, cr);
    return 0;
  }
  // The usual YCbCr to RGB factors, scaled by 255 x 4096 to match the luminance. A cr of 100
  // arrives here as 0.5 and gives red about 732180, or 178 levels.
  const int32_t red = static_cast<int32_t>(cr * 1.402f * 255.0f * 4096.0f);
  const int32_t green = static_cast<int32_t>((cb * 0.34414f - cr * 0.71414f) * 255.0f * 4096.0f);
  const int32_t blue = static_cast<int32_t>(cb * 1.772f * 255.0f * 4096.0f);
  return GraphFilter_RunSoftware(info, [&](const BASEIMAGE* src, BASEIMAGE* dst) {
    GraphFilterSoft_Mono(src, dst, red, green, blue);
  });
}

int GraphFilter_BrightClip(FILTER_RUN_INFO* info, int compareKind, float clipLevel, int fillFlag,
                           const FLOAT_COLOR* fillColor, int premultiplied) {
  if (compareKind != 2 && compareKind != 5) return -1;
  // The colour is dereferenced only when a fill is wanted, so null is accepted without one.
  if (fillFlag && !fillColor) return -1;
  const float threshold = std::clamp(clipLevel / 255.0f, 0.0f, 1.0f);
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_BrightClip(info, compareKind, threshold, fillFlag, fillColor, premultiplied);
    return 0;
  }
  // The shader takes the threshold as 0..1, the loop on the luminance scale: a clip level of 255
  // becomes 1044480, which no luminance exceeds.
  const int32_t limit = static_cast<int32_t>(threshold * 255.0f * 4096.0f);
  const uint32_t fill = fillFlag ? ColorPixel(fillColor, premultiplied) : 0;
  // Where the loop skips a pixel, whatever DestImage holds after this call is what gets written
  // back.
  if (GraphFilter_PrepareImages(info, 0, -1, -1, nullptr) != 0) return -1;
  GraphFilterSoft_BrightClip(&info->SourceImage, &info->DestImage, compareKind, limit, fillFlag, fill, premultiplied);
  return GraphFilter_WriteBack(info);
}

int GraphFilter_Invert(FILTER_RUN_INFO* info, int premultiplied) {
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_Invert(info, premultiplied);
    return 0;
  }
  return GraphFilter_RunSoftware(info, [&](const BASEIMAGE* src, BASEIMAGE* dst) {
    GraphFilterSoft_Invert(src, dst, premultiplied);
  });
}

int GraphFilter_TwoColor(FILTER_RUN_INFO* info, float threshold, const FLOAT_COLOR* darkColor,
                         const FLOAT_COLOR* lightColor, int premultiplied) {
  // Checked ahead of both paths, since ColorPixel reads through the two pointers.
  if (!darkColor || !lightColor) return -1;
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_TwoColor(info, threshold, darkColor, lightColor, premultiplied);
    return 0;
  }
  const uint32_t low = ColorPixel(darkColor, premultiplied), high = ColorPixel(lightColor, premultiplied);
  // Every luminance lies in 0..255 x 4096: a threshold beyond -1..256 splits as those ends do, and
  // its product must still fit an int.
  const float t = threshold > 256.0f ? 256.0f : threshold > -1.0f ? threshold : -1.0f;
  return GraphFilter_RunSoftware(info, [&](const BASEIMAGE* src, BASEIMAGE* dst) {
    // At -1 the product is -4096 and every pixel takes the light colour; at 256 every pixel takes
    // the dark one. A NaN fails both comparisons above and ends up as -1.
    GraphFilterSoft_TwoColor(src, dst, static_cast<int32_t>(t * 4096.0f), low, high, premultiplied);
  });
}

int GraphFilter_GradientMap(FILTER_RUN_INFO* info, int mapGraph, int reverse, int premultiplied) {
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_GradientMap(info, mapGraph, reverse, premultiplied);
    return 0;
  }
  int mapWidth = 0, mapHeight = 0;
  BASEIMAGE map{};
  if (Graphics_QueryGraphSize(mapGraph, &mapWidth, &mapHeight) != 0) return -1;
  if (GraphFilter_ReadGraphImage(mapGraph, &map, nullptr) != 0) return -1;
  // The lookups below index by the graph's width, so an image narrower than that would be read
  // past its row.
  if (map.Width < mapWidth || mapWidth <= 0) {
    BaseImage_Release(&map);
    return -1;
  }
  uint32_t table[256];
  const uint32_t* row = PixelRow(&map, 0);
  for (int i = 0; i < 256; ++i) {
    // Only the top row of the map is used. The product stays below mapWidth x 256, so the index
    // stays inside the row: with a width of 64, entry 255 reads pixel 63 and entry 4 reads pixel
    // 1.
    const uint32_t p = row[((reverse ? 255 - i : i) * mapWidth) >> 8];
    table[i] = premultiplied ? PremultiplyPixel(p) : p;
  }
  // The table holds copies of the pixels, so the map can go before the filter runs.
  BaseImage_Release(&map);
  return GraphFilter_RunSoftware(info, [&](const BASEIMAGE* src, BASEIMAGE* dst) {
    GraphFilterSoft_GradientMap(src, dst, table, premultiplied);
  });
}

int GraphFilter_Replacement(FILTER_RUN_INFO* info, uint32_t targetColor, uint32_t newColor, int premultiplied) {
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_Replacement(info, targetColor, newColor, premultiplied);
    return 0;
  }
  return GraphFilter_RunSoftware(info, [&](const BASEIMAGE* src, BASEIMAGE* dst) {
    GraphFilterSoft_Replacement(src, dst, targetColor, newColor, premultiplied);
  });
}

// The source is taken as straight alpha, so running this twice darkens translucent pixels twice.
int GraphFilter_PremultipliedAlpha(FILTER_RUN_INFO* info) {
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_PremultipliedAlpha(info);
    return 0;
  }
  return GraphFilter_RunSoftware(info, [&](const BASEIMAGE* src, BASEIMAGE* dst) {
    GraphFilterSoft_PremultipliedAlpha(src, dst);
  });
}

int GraphFilter_InterpolatedAlpha(FILTER_RUN_INFO* info) {
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_InterpolatedAlpha(info);
    return 0;
  }
  return GraphFilter_RunSoftware(info, [&](const BASEIMAGE* src, BASEIMAGE* dst) {
    GraphFilterSoft_InterpolatedAlpha(src, dst);
  });
}

}  // namespace VuZor
