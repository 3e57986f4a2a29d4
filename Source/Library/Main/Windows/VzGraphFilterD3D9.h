// The graph filters on the Direct3D 9 back end: the filter programs loaded by name from the second
// built-in archive on first use, the drawing state saved around a run, the pool of drawable work
// graphs, the one pre-transformed quad every pass draws, and the bodies that set their registers in
// layer 1 of the constant store and draw it.
#pragma once

#include <cstdint>

#include "RoVirozeruD3D9.h"

namespace VuZor {

struct FILTER_RUN_INFO;
struct FILTER_RUN_PARAMS;
struct FLOAT_COLOR;
struct VERTEX_2D;

// The program file names, one slot per filter group as the bodies index them (null: no program).
constexpr int GRAPH_FILTER_D3D9_NAME_COUNT = 84;
extern const char* const GraphFilter_D3D9_ShaderNames[GRAPH_FILTER_D3D9_NAME_COUNT];
// The file name of an entry of the filter shader table (entries 0 to 85), or null.
const char* GraphFilter_D3D9_EntryName(int entry);
int GraphFilter_D3D9_LoadShader(const char* name, int kind);

// The pool of drawable work graphs: kind (0 integer, 2 float of 16 bits, 3 float of 32 bits), width
// and height exponents, slot.
constexpr int GRAPH_FILTER_D3D9_WORK_GRAPHS = 2592;
extern int32_t FilterWorkGraphTable_D3D9[GRAPH_FILTER_D3D9_WORK_GRAPHS];
int GraphFilter_D3D9_WorkGraphEntry(int isFloat, int channelBits, int width, int height, int slot);
int GraphFilter_D3D9_GetWorkGraph(int isFloat, int channelBits, int width, int height, int slot);

// The drawing state a run changes, kept from the begin step to the end step.
struct FILTER_DRAW_STATE_SAVE {
  IDirect3DSurface9* renderTargets[8];
  IDirect3DSurface9* depthStencil;  // one reference held
  int blendMode, blendParam;
  int alphaTestMode, alphaTestRef;
  int zEnable;
  int samplingMode;
  int fogEnable;
  int lightingEnable;
};
extern FILTER_DRAW_STATE_SAVE FilterDrawStateSave_D3D9;

// The user shaders and user-shader texture slots a body changes.
struct FILTER_SHADER_STATE_SAVE {
  int vertexShader, pixelShader;
  int textures[2];
  int count;
};

void GraphFilter_D3D9_SaveDrawState(FILTER_DRAW_STATE_SAVE* save, int mode);
void GraphFilter_D3D9_RestoreDrawState(FILTER_DRAW_STATE_SAVE* save);
void GraphFilter_D3D9_RestoreShaderState(const FILTER_SHADER_STATE_SAVE* save);
// One pass's quad with the user pixel shader already selected: at the divisor, or the caller's four
// 84-byte multi-tap vertices.
int GraphFilter_D3D9_DrawQuad(FILTER_RUN_INFO* info, int divisor, const float* vertices);

// The Gauss registers of a pass: r0 the source texture's size, r1 to r4 the weights, r5 + k the offset
// of tap k across (pass 0) or down (pass 1); r21.x 1 when the destination keeps bytes.
void GraphFilter_D3D9_GaussRegisters(int pass, int kernelSize, const float* weights, float tw, float th,
                                     int destBytes, float r[22][4]);
// The strip that stretches the last row of the horizontal result (w x h at the destination's place in
// a dtw x dth texture) down to the bottom of the texture; false when nothing lies below.
bool GraphFilter_D3D9_GaussFillStrip(int destLeft, int destTop, int w, int h, int dtw, int dth, VERTEX_2D out[4]);

int GraphFilter_D3D9_BeginRectBlt(FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS* params);
int GraphFilter_D3D9_PrepareWorkScreen(FILTER_RUN_INFO* info, int* sourceGraph, int* destGraph);
int GraphFilter_D3D9_EndRectBlt();
int GraphFilter_D3D9_CheckDest(FILTER_RUN_INFO* info, int lastDest, int bodyResult);

int GraphFilter_D3D9_Mono(FILTER_RUN_INFO* info, float cb, float cr);
int GraphFilter_D3D9_Gauss(FILTER_RUN_INFO* info, int kernelSize, float spread, const float* weights);
int GraphFilter_D3D9_DownScale(FILTER_RUN_INFO* info, int divisor);
int GraphFilter_D3D9_BrightClip(FILTER_RUN_INFO* info, int compareKind, float threshold, int fillFlag,
                                const FLOAT_COLOR* fillColor, int premultiplied);
int GraphFilter_D3D9_BrightnessScale(FILTER_RUN_INFO* info, int lowLevel, int highLevel, int premultiplied);
int GraphFilter_D3D9_Hsb(FILTER_RUN_INFO* info, int hueMode, float hue, float saturation, float brightness,
                         int premultiplied);
int GraphFilter_D3D9_Invert(FILTER_RUN_INFO* info, int premultiplied);
int GraphFilter_D3D9_Level(FILTER_RUN_INFO* info, float low, float high, float gamma, float outLow, float outHigh,
                           int premultiplied);
int GraphFilter_D3D9_TwoColor(FILTER_RUN_INFO* info, float threshold, const FLOAT_COLOR* darkColor,
                              const FLOAT_COLOR* lightColor, int premultiplied);
int GraphFilter_D3D9_GradientMap(FILTER_RUN_INFO* info, int mapGraph, int reverse, int premultiplied);
int GraphFilter_D3D9_Replacement(FILTER_RUN_INFO* info, uint32_t targetColor, uint32_t newColor, int premultiplied);
int GraphFilter_D3D9_PremultipliedAlpha(FILTER_RUN_INFO* info);
int GraphFilter_D3D9_InterpolatedAlpha(FILTER_RUN_INFO* info);
int GraphFilter_D3D9_YuvToRgb(FILTER_RUN_INFO* info, int chromaGraph);
int GraphFilter_D3D9_Bicubic(FILTER_RUN_INFO* info, int width, int height);
int GraphFilter_D3D9_Lanczos3(FILTER_RUN_INFO* info, int width, int height);
int GraphFilter_D3D9_Blend(FILTER_RUN_INFO* info);
int GraphFilter_D3D9_RgbaMix(FILTER_RUN_INFO* info, int srcR, int srcG, int srcB, int srcA, int premultiplied);

}  // namespace VuZor
