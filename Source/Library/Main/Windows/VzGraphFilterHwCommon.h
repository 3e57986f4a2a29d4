// What the two back ends' graph-filter bodies share: the groups of the filter shader table, making a
// program on first use, the size arithmetic of passes, and the registers whose values do not depend
// on the back end.
#pragma once

#include <cstdint>

namespace VuZor {

struct FILTER_RUN_INFO;
struct FILTER_RUN_PARAMS;
struct FLOAT_COLOR;

// Table entries of the groups.
enum : int {
  FILTER_ENTRY_GAUSS = 0,
  FILTER_ENTRY_BRIGHT_CLIP = 3,
  FILTER_ENTRY_BRIGHT_SCALE = 11,
  FILTER_ENTRY_DOWN_SCALE = 13,
  FILTER_ENTRY_HSB = 16,
  FILTER_ENTRY_MONO = 22,
  FILTER_ENTRY_INVERT = 23,
  FILTER_ENTRY_LEVEL = 25,
  FILTER_ENTRY_TWO_COLOR = 29,
  FILTER_ENTRY_GRADIENT_MAP = 31,
  FILTER_ENTRY_REPLACEMENT = 35,
  FILTER_ENTRY_PREMUL_ALPHA = 37,
  FILTER_ENTRY_INTERP_ALPHA = 38,
  FILTER_ENTRY_YUV = 39,
  FILTER_ENTRY_BICUBIC = 43,
  FILTER_ENTRY_LANCZOS = 44,
  FILTER_ENTRY_SSAO = 45,
  FILTER_ENTRY_FLOAT_SCALE = 49,
  FILTER_ENTRY_BLEND = 50,
  FILTER_ENTRY_MIX_GENERAL = 84,
  FILTER_ENTRY_MIX_FAMILY = 86,
  FILTER_ENTRY_MIX_PREBUILT = 126,
};

// The entry's Shader handle, made on first use from `name` by the back end's `load`; -1 (logged with
// `format` and the name) when it cannot be made.
int GraphFilter_ShaderOnFirstUse(int entry, const char* name, int (*load)(const char* name, int kind),
                                 const char16_t* format = u"フィルター用シェーダーの作成に失敗しました %s");

// The exponent of a work graph's size class: 0 for 1, else the smallest e with 2^e >= size (at most 17).
int GraphFilter_SizeExponent(int size);
int GraphFilter_SourceWidth(const FILTER_RUN_INFO* info);
int GraphFilter_SourceHeight(const FILTER_RUN_INFO* info);
// The size of the texture that holds a graph (the texels sample offsets are measured in), 1 at least.
void GraphFilter_TextureSize(int graph, float* tw, float* th);

// Where the current pass reads its source rectangle and writes its result. A pass into the
// destination (or the work graph copied back into it) writes at the destination's position; an
// intermediate pass writes into its work graph at the source's position, where that graph (as large
// as the source's texture) has room; each later pass reads where the pass before wrote. The begin
// step forgets the places (and notes a rescale's result size from the parameters, which may be
// null), the prepare step notes each pass's.
void GraphFilter_ResetPassPlaces(const FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS* params);
void GraphFilter_NotePassPlace(const FILTER_RUN_INFO* info, bool intermediate);
void GraphFilter_PassPlace(const FILTER_RUN_INFO* info, int* readX, int* readY, int* writeX, int* writeY);
// The current pass's quad: the rectangle it reads at its read place and the one it writes at its
// write place, each left, top, right, bottom. With a divisor above 1 it writes one pixel a block and
// reads whole blocks only, as the software does (the columns and rows past the last whole block
// unused), so that each result pixel's centre maps to its block's centre.
void GraphFilter_QuadRects(const FILTER_RUN_INFO* info, int divisor, int source[4], int dest[4]);
// Grows the size of the current pass's work graph (from the source's texture, or from the source
// graph when that is copied) to hold the rectangle the pass writes: at its noted place, clipped to
// the destination, it may reach past the source's texture; a rescale's result at the origin.
void GraphFilter_CoverPassResult(const FILTER_RUN_INFO* info, int* width, int* height);
// The finish step's copy of a result that ended in the work graph `lastDest` into the run's
// destination: the rectangle the last pass wrote, at the destination's position (the source
// rectangle's size, divided for a down-scale), or a rescale's result at the origin at its own size,
// cut to the destination, so that the rest of the destination keeps its pixels.
void GraphFilter_CopyResultBack(const FILTER_RUN_INFO* info, int lastDest);

void GraphFilter_MonoRegisters(float cb, float cr, float r[2][4]);
void GraphFilter_BrightClipRegisters(float threshold, const FLOAT_COLOR* fill, float r[3][4]);
// The plain BrightClip programs leave the pixels they clip: a work graph standing in for the
// destination starts with the destination's own pixels there, as the software leaves them.
void GraphFilter_KeepClippedPixels(const FILTER_RUN_INFO* info);
void GraphFilter_BrightnessScaleRegister(int lowLevel, int highLevel, float r[4]);
void GraphFilter_HsbRegisters(float hue, float saturation, float brightness, float r[3][4]);
void GraphFilter_TwoColorRegisters(float threshold, const FLOAT_COLOR* dark, const FLOAT_COLOR* light, float r[3][4]);
void GraphFilter_ReplacementRegisters(uint32_t targetColor, uint32_t newColor, float r[2][4]);
// r1.x: the map's width, which the program spreads the 256 luminance steps over.
void GraphFilter_GradientMapRegisters(int mapGraph, float r[2][4]);
// The YuvToRgb registers: r0 as the chroma graph and the right half ask, r1 whether the source and
// the chroma are a movie player's planes; the number of registers to send (0 or 2).
int GraphFilter_YuvRegisters(const FILTER_RUN_INFO* info, int chromaGraph, int rightHalf, float r[2][4]);
// The offset of Gauss tap k in texels.
float GraphFilter_GaussOffset(int k);
// The taps of a down-scale by 2, 4 or 8, in register order; their count.
int GraphFilter_DownScaleTaps(int divisor, int taps[16][2]);
// The coordinate pairs' offsets of the Bicubic (8 pairs) or Lanczos3 (6 pairs) multi-tap vertices.
int GraphFilter_RescaleOffsets(bool bicubic, float dx[8], float dy[8]);

}  // namespace VuZor
