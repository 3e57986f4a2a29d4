// The graph filters' hardware pipeline as the front and the bodies call it: one dispatcher per
// filter kind and the pass steps of a run. Each dispatcher sends the call to the back end in use;
// without a Direct3D back end it does nothing and returns 0, and the begin step sets up the single
// pass of the software bodies.
#pragma once

#include <cstdint>

namespace VuZor {

struct FILTER_RUN_INFO;
struct FILTER_RUN_PARAMS;
struct FLOAT_COLOR;

int GraphFilterHw_BeginRectBlt(FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS* params);
int GraphFilterHw_PrepareWorkScreen(FILTER_RUN_INFO* info, int* sourceGraph, int* destGraph);
int GraphFilterHw_EndRectBlt();
int GraphFilterHw_CheckDest(FILTER_RUN_INFO* info, int lastDest, int bodyResult);

int GraphFilterHw_Mono(FILTER_RUN_INFO* info, float cb, float cr);
int GraphFilterHw_Gauss(FILTER_RUN_INFO* info, int kernelSize, float spread, const float* weights);
int GraphFilterHw_DownScale(FILTER_RUN_INFO* info, int divisor);
int GraphFilterHw_BrightClip(FILTER_RUN_INFO* info, int compareKind, float threshold, int fillFlag,
                             const FLOAT_COLOR* fillColor, int premultiplied);
int GraphFilterHw_BrightnessScale(FILTER_RUN_INFO* info, int lowLevel, int highLevel, int premultiplied);
int GraphFilterHw_Hsb(FILTER_RUN_INFO* info, int hueMode, float hue, float saturation, float brightness,
                      int premultiplied);
int GraphFilterHw_Invert(FILTER_RUN_INFO* info, int premultiplied);
int GraphFilterHw_Level(FILTER_RUN_INFO* info, float low, float high, float gamma, float outLow, float outHigh,
                        int premultiplied);
int GraphFilterHw_TwoColor(FILTER_RUN_INFO* info, float threshold, const FLOAT_COLOR* darkColor,
                           const FLOAT_COLOR* lightColor, int premultiplied);
int GraphFilterHw_GradientMap(FILTER_RUN_INFO* info, int mapGraph, int reverse, int premultiplied);
int GraphFilterHw_Replacement(FILTER_RUN_INFO* info, uint32_t targetColor, uint32_t newColor, int premultiplied);
int GraphFilterHw_PremultipliedAlpha(FILTER_RUN_INFO* info);
int GraphFilterHw_InterpolatedAlpha(FILTER_RUN_INFO* info);
int GraphFilterHw_YuvToRgb(FILTER_RUN_INFO* info, int chromaGraph);
int GraphFilterHw_Bicubic(FILTER_RUN_INFO* info, int width, int height);
int GraphFilterHw_Lanczos3(FILTER_RUN_INFO* info, int width, int height);
int GraphFilterHw_Ssao(FILTER_RUN_INFO* info, int depthGraph, float p1, float p2, float p3, float p4, int color,
                       float p5, int compositeGraph);
int GraphFilterHw_FloatColorScale(FILTER_RUN_INFO* info, float r1, float g1, float b1, float a1, float r2, float g2,
                                  float b2, float a2);
int GraphFilterHw_Blend(FILTER_RUN_INFO* info);
int GraphFilterHw_RgbaMix(FILTER_RUN_INFO* info, int srcR, int srcG, int srcB, int srcA, int premultiplied);

}  // namespace VuZor
