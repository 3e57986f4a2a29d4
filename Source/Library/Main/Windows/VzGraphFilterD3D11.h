// The graph filters on the Direct3D 11 back end: the filter programs loaded by name on first use,
// the bodies that write their constants and draw one full-rectangle quad each through the copy
// pipeline, and the pass machinery around them (work graphs, source assembly, the final copy).
#pragma once

#include <cstdint>

namespace VuZor {

struct FILTER_RUN_INFO;
struct FILTER_RUN_PARAMS;
struct FLOAT_COLOR;

// The program file names, one slot per filter group as the bodies index them (null: no program).
constexpr int GRAPH_FILTER_D3D11_NAME_COUNT = 88;
extern const char* const GraphFilter_D3D11_ShaderNames[GRAPH_FILTER_D3D11_NAME_COUNT];
// The file name of an entry of the filter shader table (entries 0 to 85), or null.
const char* GraphFilter_D3D11_EntryName(int entry);
// A filter program of the back end's filter archive as a Shader handle of the given kind; -1 when
// the archive is not open, has no such file or the shader cannot be made.
int GraphFilter_D3D11_LoadShader(const char* name, int kind);

// The pool of drawable work graphs: kind (0 integer, 1 float), width and height exponents, slot.
constexpr int GRAPH_FILTER_D3D11_WORK_GRAPHS = 1296;
extern int32_t FilterWorkGraphTable_D3D11[GRAPH_FILTER_D3D11_WORK_GRAPHS];
int GraphFilter_D3D11_GetWorkGraph(int isFloat, int width, int height, int slot);

// The channel mix's choice of program: the table entry for the selectors (adjusted in place) and
// the premultiplied flag, whether the two graphs swap, and the run-time file name (families 3 and 4;
// else empty). Selectors outside 0..15 go to the general program.
int GraphFilter_D3D11_ChannelMixEntry(int selectors[4], int premultiplied, int* swap, char name[65]);
// The 64 vectors of the ambient-occlusion kernel, (x, y, z, 1) each.
const float (*GraphFilter_D3D11_SsaoKernel())[4];

// One quad of a pass: the program, the bilinear flag, the divisor, a second graph (its depth
// texture on request), the caller's 84-byte multi-tap vertices, a third graph and its wrapping.
int GraphFilter_D3D11_DrawQuad(int shader, FILTER_RUN_INFO* info, int bilinear, int divisor, int secondGraph,
                               int secondDepth, const float* vertices, int thirdGraph, int thirdWraps);

int GraphFilter_D3D11_BeginRectBlt(FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS* params);
int GraphFilter_D3D11_PrepareWorkScreen(FILTER_RUN_INFO* info, int* sourceGraph, int* destGraph);
int GraphFilter_D3D11_CheckDest(FILTER_RUN_INFO* info, int lastDest, int bodyResult);

int GraphFilter_D3D11_Mono(FILTER_RUN_INFO* info, float cb, float cr);
int GraphFilter_D3D11_Gauss(FILTER_RUN_INFO* info, int kernelSize, float spread, const float* weights);
int GraphFilter_D3D11_DownScale(FILTER_RUN_INFO* info, int divisor);
int GraphFilter_D3D11_BrightClip(FILTER_RUN_INFO* info, int compareKind, float threshold, int fillFlag,
                                 const FLOAT_COLOR* fillColor, int premultiplied);
int GraphFilter_D3D11_BrightnessScale(FILTER_RUN_INFO* info, int lowLevel, int highLevel, int premultiplied);
int GraphFilter_D3D11_Hsb(FILTER_RUN_INFO* info, int hueMode, float hue, float saturation, float brightness,
                          int premultiplied);
int GraphFilter_D3D11_Invert(FILTER_RUN_INFO* info, int premultiplied);
int GraphFilter_D3D11_Level(FILTER_RUN_INFO* info, float low, float high, float gamma, float outLow, float outHigh,
                            int premultiplied);
int GraphFilter_D3D11_TwoColor(FILTER_RUN_INFO* info, float threshold, const FLOAT_COLOR* darkColor,
                               const FLOAT_COLOR* lightColor, int premultiplied);
int GraphFilter_D3D11_GradientMap(FILTER_RUN_INFO* info, int mapGraph, int reverse, int premultiplied);
int GraphFilter_D3D11_Replacement(FILTER_RUN_INFO* info, uint32_t targetColor, uint32_t newColor, int premultiplied);
int GraphFilter_D3D11_PremultipliedAlpha(FILTER_RUN_INFO* info);
int GraphFilter_D3D11_InterpolatedAlpha(FILTER_RUN_INFO* info);
int GraphFilter_D3D11_YuvToRgb(FILTER_RUN_INFO* info, int chromaGraph);
int GraphFilter_D3D11_Bicubic(FILTER_RUN_INFO* info, int width, int height);
int GraphFilter_D3D11_Lanczos3(FILTER_RUN_INFO* info, int width, int height);
int GraphFilter_D3D11_Ssao(FILTER_RUN_INFO* info, int depthGraph, float p1, float p2, float p3, float p4, int color,
                           float p5, int compositeGraph);
int GraphFilter_D3D11_FloatColorScale(FILTER_RUN_INFO* info, float r1, float g1, float b1, float a1, float r2,
                                      float g2, float b2, float a2);
int GraphFilter_D3D11_Blend(FILTER_RUN_INFO* info);
int GraphFilter_D3D11_RgbaMix(FILTER_RUN_INFO* info, int srcR, int srcG, int srcB, int srcA, int premultiplied);

}  // namespace VuZor
