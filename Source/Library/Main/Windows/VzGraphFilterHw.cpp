// The graph filters' hardware dispatchers: type 1 runs the Direct3D 9 bodies, type 2 the Direct3D 11
// ones; any other type answers as a configuration without a back end: the dispatchers do nothing and
// return 0, and the begin step sets up the one pass the software bodies need.
#include "VzGraphFilterHw.h"

#include "VzGraphFilter.h"
#include "Windows/VzGraphFilterD3D11.h"
#include "Windows/VzGraphFilterD3D9.h"
#include "Windows/VzGraphicsHw.h"

namespace VuZor {

// Both back ends have the body.
#define VZ_FILTER_DISPATCH(call)                   \
  return GRAPHICS_API_TYPE == 1   ? GraphFilter_D3D9_##call  \
         : GRAPHICS_API_TYPE == 2 ? GraphFilter_D3D11_##call \
                                  : 0
// Only Direct3D 11 has the body.
#define VZ_FILTER_DISPATCH11(call) return GRAPHICS_API_TYPE == 2 ? GraphFilter_D3D11_##call : 0


// Without a back end only PassCount and WorkGraphFlag are written, so the caller must have filled
// in Type, BlendRun and the source and destination corners beforehand. GRAPHICS_API_TYPE is read
// again at each step of a run, so it must keep its value from here to the end step, or the steps
// would go to different back ends.
int GraphFilterHw_BeginRectBlt(FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS* params) {
  if (GRAPHICS_API_TYPE == 1) return GraphFilter_D3D9_BeginRectBlt(info, params);
  if (GRAPHICS_API_TYPE == 2) return GraphFilter_D3D11_BeginRectBlt(info, params);
  info->PassCount = 1;
  // The conditional binds last, so the whole && expression picks the value: a Gauss run with
  // BlendRun 0 gives 1, a Gauss run with BlendRun set gives 0, and so does each other type.
  info->WorkGraphFlag = info->Type == VZ_GRAPH_FILTER_GAUSS && !info->BlendRun ? 1 : 0;
  // This test can only raise the flag, so it has to follow the assignment above. A source at (0,
  // 0) with a destination at (8, 0) gives 1 even for a blended Gauss run, while equal corners keep
  // the value already chosen.
  if (info->SourceLeft != info->DestLeft || info->SourceTop != info->DestTop) info->WorkGraphFlag = 1;
  return 0;
}

// Without a back end neither output is written, so a caller that reads sourceGraph or destGraph
// afterwards must set them first. The macro holds the return statement, so code placed after it
// would not run.
int GraphFilterHw_PrepareWorkScreen(FILTER_RUN_INFO* info, int* sourceGraph, int* destGraph) {
  VZ_FILTER_DISPATCH(PrepareWorkScreen(info, sourceGraph, destGraph));
}
// Type 2 makes no call here and gets 0 like a configuration without a back end, so only Direct3D 9
// has work to do at the end of a run.
int GraphFilterHw_EndRectBlt() { return GRAPHICS_API_TYPE == 1 ? GraphFilter_D3D9_EndRectBlt() : 0; }
// Without a back end the result is 0 whatever bodyResult holds; the body's own result is not
// passed through.
int GraphFilterHw_CheckDest(FILTER_RUN_INFO* info, int lastDest, int bodyResult) {
  VZ_FILTER_DISPATCH(CheckDest(info, lastDest, bodyResult));
}

// The macro pastes the back end's prefix onto the first token, so Mono becomes
// GraphFilter_D3D9_Mono or GraphFilter_D3D11_Mono. The commas sit inside the call's parentheses,
// which keeps it a single macro argument. Both branches are compiled, so both back ends must
// declare a body that accepts these arguments.
int GraphFilterHw_Mono(FILTER_RUN_INFO* info, float cb, float cr) {
  VZ_FILTER_DISPATCH(Mono(info, cb, cr));
}
int GraphFilterHw_Gauss(FILTER_RUN_INFO* info, int kernelSize, float spread, const float* weights) {
  VZ_FILTER_DISPATCH(Gauss(info, kernelSize, spread, weights));
}
int GraphFilterHw_DownScale(FILTER_RUN_INFO* info, int divisor) {
  VZ_FILTER_DISPATCH(DownScale(info, divisor));
}
int GraphFilterHw_BrightClip(FILTER_RUN_INFO* info, int compareKind, float threshold, int fillFlag,
                             const FLOAT_COLOR* fillColor, int premultiplied) {
  VZ_FILTER_DISPATCH(BrightClip(info, compareKind, threshold, fillFlag, fillColor, premultiplied));
}
int GraphFilterHw_BrightnessScale(FILTER_RUN_INFO* info, int lowLevel, int highLevel, int premultiplied) {
  VZ_FILTER_DISPATCH(BrightnessScale(info, lowLevel, highLevel, premultiplied));
}
int GraphFilterHw_Hsb(FILTER_RUN_INFO* info, int hueMode, float hue, float saturation, float brightness,
                      int premultiplied) {
  VZ_FILTER_DISPATCH(Hsb(info, hueMode, hue, saturation, brightness, premultiplied));
}
int GraphFilterHw_Invert(FILTER_RUN_INFO* info, int premultiplied) {
  VZ_FILTER_DISPATCH(Invert(info, premultiplied));
}
int GraphFilterHw_Level(FILTER_RUN_INFO* info, float low, float high, float gamma, float outLow, float outHigh,
                        int premultiplied) {
  VZ_FILTER_DISPATCH(Level(info, low, high, gamma, outLow, outHigh, premultiplied));
}
// Both colours have the same pointer type, so swapping dark and light would still compile; the
// order must match the bodies' declarations.
int GraphFilterHw_TwoColor(FILTER_RUN_INFO* info, float threshold, const FLOAT_COLOR* darkColor,
                           const FLOAT_COLOR* lightColor, int premultiplied) {
  VZ_FILTER_DISPATCH(TwoColor(info, threshold, darkColor, lightColor, premultiplied));
}
int GraphFilterHw_GradientMap(FILTER_RUN_INFO* info, int mapGraph, int reverse, int premultiplied) {
  VZ_FILTER_DISPATCH(GradientMap(info, mapGraph, reverse, premultiplied));
}
int GraphFilterHw_Replacement(FILTER_RUN_INFO* info, uint32_t targetColor, uint32_t newColor, int premultiplied) {
  VZ_FILTER_DISPATCH(Replacement(info, targetColor, newColor, premultiplied));
}
int GraphFilterHw_PremultipliedAlpha(FILTER_RUN_INFO* info) {
  VZ_FILTER_DISPATCH(PremultipliedAlpha(info));
}
int GraphFilterHw_InterpolatedAlpha(FILTER_RUN_INFO* info) {
  VZ_FILTER_DISPATCH(InterpolatedAlpha(info));
}
int GraphFilterHw_YuvToRgb(FILTER_RUN_INFO* info, int chromaGraph) {
  VZ_FILTER_DISPATCH(YuvToRgb(info, chromaGraph));
}
int GraphFilterHw_Bicubic(FILTER_RUN_INFO* info, int width, int height) {
  VZ_FILTER_DISPATCH(Bicubic(info, width, height));
}
int GraphFilterHw_Lanczos3(FILTER_RUN_INFO* info, int width, int height) {
  VZ_FILTER_DISPATCH(Lanczos3(info, width, height));
}
// Type 1 takes the 0 branch here as well, so the return value alone does not tell a caller that no
// body ran.
int GraphFilterHw_Ssao(FILTER_RUN_INFO* info, int depthGraph, float p1, float p2, float p3, float p4, int color,
                       float p5, int compositeGraph) {
  VZ_FILTER_DISPATCH11(Ssao(info, depthGraph, p1, p2, p3, p4, color, p5, compositeGraph));
}
int GraphFilterHw_FloatColorScale(FILTER_RUN_INFO* info, float r1, float g1, float b1, float a1, float r2, float g2,
                                  float b2, float a2) {
  VZ_FILTER_DISPATCH11(FloatColorScale(info, r1, g1, b1, a1, r2, g2, b2, a2));
}
int GraphFilterHw_Blend(FILTER_RUN_INFO* info) { VZ_FILTER_DISPATCH(Blend(info)); }
int GraphFilterHw_RgbaMix(FILTER_RUN_INFO* info, int srcR, int srcG, int srcB, int srcA, int premultiplied) {
  VZ_FILTER_DISPATCH(RgbaMix(info, srcR, srcG, srcB, srcA, premultiplied));
}

#undef VZ_FILTER_DISPATCH
#undef VZ_FILTER_DISPATCH11

}  // namespace VuZor
