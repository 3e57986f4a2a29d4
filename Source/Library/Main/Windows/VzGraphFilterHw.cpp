// The graph filters' hardware dispatchers. The Direct3D bodies come with the Direct3D back ends;
// until then every back-end type answers as a configuration without one: the dispatchers do
// nothing and return 0, and the begin step sets up the one pass the software bodies need.
#include "VzGraphFilterHw.h"

#include "VzGraphFilter.h"

namespace VuZor {

int GraphFilterHw_BeginRectBlt(FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS*) {
  info->PassCount = 1;
  info->WorkGraphFlag = info->Type == VZ_GRAPH_FILTER_GAUSS && !info->BlendRun ? 1 : 0;
  if (info->SourceLeft != info->DestLeft || info->SourceTop != info->DestTop) info->WorkGraphFlag = 1;
  return 0;
}

int GraphFilterHw_PrepareWorkScreen(FILTER_RUN_INFO*, int*, int*) { return 0; }
int GraphFilterHw_EndRectBlt() { return 0; }
int GraphFilterHw_CheckDest(FILTER_RUN_INFO*, int, int) { return 0; }

int GraphFilterHw_Mono(FILTER_RUN_INFO*, float, float) { return 0; }
int GraphFilterHw_Gauss(FILTER_RUN_INFO*, int, float, const float*) { return 0; }
int GraphFilterHw_DownScale(FILTER_RUN_INFO*, int) { return 0; }
int GraphFilterHw_BrightClip(FILTER_RUN_INFO*, int, float, int, const FLOAT_COLOR*, int) { return 0; }
int GraphFilterHw_BrightnessScale(FILTER_RUN_INFO*, int, int, int) { return 0; }
int GraphFilterHw_Hsb(FILTER_RUN_INFO*, int, float, float, float, int) { return 0; }
int GraphFilterHw_Invert(FILTER_RUN_INFO*, int) { return 0; }
int GraphFilterHw_Level(FILTER_RUN_INFO*, float, float, float, float, float, int) { return 0; }
int GraphFilterHw_TwoColor(FILTER_RUN_INFO*, float, const FLOAT_COLOR*, const FLOAT_COLOR*, int) { return 0; }
int GraphFilterHw_GradientMap(FILTER_RUN_INFO*, int, int, int) { return 0; }
int GraphFilterHw_Replacement(FILTER_RUN_INFO*, uint32_t, uint32_t, int) { return 0; }
int GraphFilterHw_PremultipliedAlpha(FILTER_RUN_INFO*) { return 0; }
int GraphFilterHw_InterpolatedAlpha(FILTER_RUN_INFO*) { return 0; }
int GraphFilterHw_YuvToRgb(FILTER_RUN_INFO*, int) { return 0; }
int GraphFilterHw_Bicubic(FILTER_RUN_INFO*, int, int) { return 0; }
int GraphFilterHw_Lanczos3(FILTER_RUN_INFO*, int, int) { return 0; }
int GraphFilterHw_Ssao(FILTER_RUN_INFO*, int, float, float, float, float, int, float, int) { return 0; }
int GraphFilterHw_FloatColorScale(FILTER_RUN_INFO*, float, float, float, float, float, float, float, float) {
  return 0;
}
int GraphFilterHw_Blend(FILTER_RUN_INFO*) { return 0; }
int GraphFilterHw_RgbaMix(FILTER_RUN_INFO*, int, int, int, int, int) { return 0; }

}  // namespace VuZor
