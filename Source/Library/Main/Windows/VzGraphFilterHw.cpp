// The graph filters' hardware dispatchers: type 2 runs the Direct3D 11 bodies. The Direct3D 9
// bodies come with that back end's drawing; until then type 1 answers as a configuration without a
// back end: the dispatchers do nothing and return 0, and the begin step sets up the one pass the
// software bodies need.
#include "VzGraphFilterHw.h"

#include "VzGraphFilter.h"
#include "Windows/VzGraphFilterD3D11.h"
#include "Windows/VzGraphicsHw.h"

namespace VuZor {

namespace {
bool D3D11() { return GRAPHICS_API_TYPE == 2; }
}  // namespace

int GraphFilterHw_BeginRectBlt(FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS* params) {
  if (D3D11()) return GraphFilter_D3D11_BeginRectBlt(info, params);
  info->PassCount = 1;
  info->WorkGraphFlag = info->Type == VZ_GRAPH_FILTER_GAUSS && !info->BlendRun ? 1 : 0;
  if (info->SourceLeft != info->DestLeft || info->SourceTop != info->DestTop) info->WorkGraphFlag = 1;
  return 0;
}

int GraphFilterHw_PrepareWorkScreen(FILTER_RUN_INFO* info, int* sourceGraph, int* destGraph) {
  return D3D11() ? GraphFilter_D3D11_PrepareWorkScreen(info, sourceGraph, destGraph) : 0;
}
int GraphFilterHw_EndRectBlt() { return 0; }
int GraphFilterHw_CheckDest(FILTER_RUN_INFO* info, int lastDest, int bodyResult) {
  return D3D11() ? GraphFilter_D3D11_CheckDest(info, lastDest, bodyResult) : 0;
}

int GraphFilterHw_Mono(FILTER_RUN_INFO* info, float cb, float cr) {
  return D3D11() ? GraphFilter_D3D11_Mono(info, cb, cr) : 0;
}
int GraphFilterHw_Gauss(FILTER_RUN_INFO* info, int kernelSize, float spread, const float* weights) {
  return D3D11() ? GraphFilter_D3D11_Gauss(info, kernelSize, spread, weights) : 0;
}
int GraphFilterHw_DownScale(FILTER_RUN_INFO* info, int divisor) {
  return D3D11() ? GraphFilter_D3D11_DownScale(info, divisor) : 0;
}
int GraphFilterHw_BrightClip(FILTER_RUN_INFO* info, int compareKind, float threshold, int fillFlag,
                             const FLOAT_COLOR* fillColor, int premultiplied) {
  return D3D11() ? GraphFilter_D3D11_BrightClip(info, compareKind, threshold, fillFlag, fillColor, premultiplied) : 0;
}
int GraphFilterHw_BrightnessScale(FILTER_RUN_INFO* info, int lowLevel, int highLevel, int premultiplied) {
  return D3D11() ? GraphFilter_D3D11_BrightnessScale(info, lowLevel, highLevel, premultiplied) : 0;
}
int GraphFilterHw_Hsb(FILTER_RUN_INFO* info, int hueMode, float hue, float saturation, float brightness,
                      int premultiplied) {
  return D3D11() ? GraphFilter_D3D11_Hsb(info, hueMode, hue, saturation, brightness, premultiplied) : 0;
}
int GraphFilterHw_Invert(FILTER_RUN_INFO* info, int premultiplied) {
  return D3D11() ? GraphFilter_D3D11_Invert(info, premultiplied) : 0;
}
int GraphFilterHw_Level(FILTER_RUN_INFO* info, float low, float high, float gamma, float outLow, float outHigh,
                        int premultiplied) {
  return D3D11() ? GraphFilter_D3D11_Level(info, low, high, gamma, outLow, outHigh, premultiplied) : 0;
}
int GraphFilterHw_TwoColor(FILTER_RUN_INFO* info, float threshold, const FLOAT_COLOR* darkColor,
                           const FLOAT_COLOR* lightColor, int premultiplied) {
  return D3D11() ? GraphFilter_D3D11_TwoColor(info, threshold, darkColor, lightColor, premultiplied) : 0;
}
int GraphFilterHw_GradientMap(FILTER_RUN_INFO* info, int mapGraph, int reverse, int premultiplied) {
  return D3D11() ? GraphFilter_D3D11_GradientMap(info, mapGraph, reverse, premultiplied) : 0;
}
int GraphFilterHw_Replacement(FILTER_RUN_INFO* info, uint32_t targetColor, uint32_t newColor, int premultiplied) {
  return D3D11() ? GraphFilter_D3D11_Replacement(info, targetColor, newColor, premultiplied) : 0;
}
int GraphFilterHw_PremultipliedAlpha(FILTER_RUN_INFO* info) {
  return D3D11() ? GraphFilter_D3D11_PremultipliedAlpha(info) : 0;
}
int GraphFilterHw_InterpolatedAlpha(FILTER_RUN_INFO* info) {
  return D3D11() ? GraphFilter_D3D11_InterpolatedAlpha(info) : 0;
}
int GraphFilterHw_YuvToRgb(FILTER_RUN_INFO* info, int chromaGraph) {
  return D3D11() ? GraphFilter_D3D11_YuvToRgb(info, chromaGraph) : 0;
}
int GraphFilterHw_Bicubic(FILTER_RUN_INFO* info, int width, int height) {
  return D3D11() ? GraphFilter_D3D11_Bicubic(info, width, height) : 0;
}
int GraphFilterHw_Lanczos3(FILTER_RUN_INFO* info, int width, int height) {
  return D3D11() ? GraphFilter_D3D11_Lanczos3(info, width, height) : 0;
}
int GraphFilterHw_Ssao(FILTER_RUN_INFO* info, int depthGraph, float p1, float p2, float p3, float p4, int color,
                       float p5, int compositeGraph) {
  return D3D11() ? GraphFilter_D3D11_Ssao(info, depthGraph, p1, p2, p3, p4, color, p5, compositeGraph) : 0;
}
int GraphFilterHw_FloatColorScale(FILTER_RUN_INFO* info, float r1, float g1, float b1, float a1, float r2, float g2,
                                  float b2, float a2) {
  return D3D11() ? GraphFilter_D3D11_FloatColorScale(info, r1, g1, b1, a1, r2, g2, b2, a2) : 0;
}
int GraphFilterHw_Blend(FILTER_RUN_INFO* info) { return D3D11() ? GraphFilter_D3D11_Blend(info) : 0; }
int GraphFilterHw_RgbaMix(FILTER_RUN_INFO* info, int srcR, int srcG, int srcB, int srcA, int premultiplied) {
  return D3D11() ? GraphFilter_D3D11_RgbaMix(info, srcR, srcG, srcB, srcA, premultiplied) : 0;
}

}  // namespace VuZor
