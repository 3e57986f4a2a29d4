// The software loops of the graph filters, apart from the bodies that prepare their images, so that
// tests can run them on images of their own. Every loop works on 32-bit ARGB images (bytes blue,
// green, red, alpha) and covers the whole destination image, reading the source from its top-left.
#pragma once

#include <cstdint>

#include "VzBaseImage.h"

namespace VuZor {

// Premultiplied forms go through the image module's byte tables.
inline int Premultiply(int c, int a) { return BaseImage_MulTable[c][a]; }
inline int Unpremultiply(int c, int a) { return BaseImage_DivTable[c][a]; }

// Luminance on the scale 4096 (the weights add up to 4094).
inline int32_t FilterLuminance(int blue, int green, int red) { return 466 * blue + 2404 * green + 1224 * red; }

// ---- Pixel filters ----

void GraphFilterSoft_Mono(const BASEIMAGE* src, BASEIMAGE* dst, int32_t redOffset, int32_t greenOffset,
                          int32_t blueOffset);
// compareKind 2 clips below the limit, 5 above it; without fill a clipped pixel keeps dst.
void GraphFilterSoft_BrightClip(const BASEIMAGE* src, BASEIMAGE* dst, int compareKind, int32_t limit, int fillFlag,
                                uint32_t fillPixel, int premultiplied);
void GraphFilterSoft_Invert(const BASEIMAGE* src, BASEIMAGE* dst, int premultiplied);
void GraphFilterSoft_TwoColor(const BASEIMAGE* src, BASEIMAGE* dst, int32_t threshold, uint32_t lowPixel,
                              uint32_t highPixel, int premultiplied);
void GraphFilterSoft_GradientMap(const BASEIMAGE* src, BASEIMAGE* dst, const uint32_t* table, int premultiplied);
void GraphFilterSoft_Replacement(const BASEIMAGE* src, BASEIMAGE* dst, uint32_t target, uint32_t replacement,
                                 int premultiplied);
void GraphFilterSoft_PremultipliedAlpha(const BASEIMAGE* src, BASEIMAGE* dst);
void GraphFilterSoft_InterpolatedAlpha(const BASEIMAGE* src, BASEIMAGE* dst);

// ---- Blur, down-scale, YUV ----

// The normalised weights of the kernel the pixel width chooses (8, 16 or 32 pixels, half as many
// weights), w[0] first; kept and reused while the spread and the size stay.
const float* GraphFilterSoft_GaussWeights(int pixelWidth, float spread);
// The vector form of one line of the blur, for processors with AVX2: the number of leading bytes it
// did (a multiple of 16); the rest is left to the general loop.
int GraphFilterSoft_GaussLineAvx2(uint8_t* out, const uint8_t* centre, const uint8_t* const* before,
                                  const uint8_t* const* after, int bytes, const int32_t* weights, int n);
// Whether the vector loops run (on by default where the processor has AVX2); returns the old value.
bool GraphFilterSoft_SetVectorLoops(bool on);
bool GraphFilterSoft_VectorLoops();
// Both passes with n weights (4, 8 or 16) of the fixed-point table; work is as large as src. -1 when
// the row buffer cannot be had.
int GraphFilterSoft_Gauss(const BASEIMAGE* src, BASEIMAGE* work, BASEIMAGE* dst, int n, const int32_t* weights);
// dst is the reduced image; divisor 2, 4 or 8.
void GraphFilterSoft_DownScale(const BASEIMAGE* src, BASEIMAGE* dst, int divisor);
// The chroma layout of a luminance graph of graphWidth x graphHeight and a chroma graph of its size:
// the step in pixels across and down, 0 when the sizes match no layout.
struct YUV_CHROMA_LAYOUT {
  int stepX, stepY;
};
YUV_CHROMA_LAYOUT GraphFilterSoft_ChromaLayout(int graphWidth, int graphHeight, int chromaWidth, int chromaHeight);
// alphaOffset 0: opaque output; else the alpha comes from the luminance that many pixels to the right.
void GraphFilterSoft_YuvToRgb(const BASEIMAGE* src, const BASEIMAGE* chroma, BASEIMAGE* dst, YUV_CHROMA_LAYOUT layout,
                              int alphaOffset);

// ---- Blends ----

// ratio is the blend level as 0..256.
void GraphFilterSoft_Blend(const BASEIMAGE* src, const BASEIMAGE* blend, BASEIMAGE* dst, int operation, int ratio,
                           int premultiplied);
void GraphFilterSoft_RgbaMix(const BASEIMAGE* src, const BASEIMAGE* blend, BASEIMAGE* dst, const int* selectors);

// ---- HSL and levels ----

// The vector form of the plain (not premultiplied) loop over count pixels of a row, for processors
// with AVX2: the number of leading pixels it did (a multiple of 8).
int GraphFilterSoft_HsbRowAvx2(const uint32_t* in, uint32_t* out, int count, int setHue, int h, int s, int l);
// h, s, l: the integer hue, saturation and brightness of the software path.
void GraphFilterSoft_Hsb(const BASEIMAGE* src, BASEIMAGE* dst, int hueMode, int h, int s, int l, int premultiplied);
void GraphFilterSoft_BrightnessScale(const BASEIMAGE* src, BASEIMAGE* dst, int lo, int hi, int premultiplied);
// lo, range, outLo, outRange in levels 0..255; range 0 maps by a step at lo.
void GraphFilterSoft_Level(const BASEIMAGE* src, BASEIMAGE* dst, const int32_t* gammaTable, int lo, int range,
                           int outLo, int outRange, int premultiplied);
// The gamma curve of the level filter, 256 entries.
void GraphFilterSoft_MakeGammaTable(float gamma, int32_t* table);

}  // namespace VuZor
