// Graph filters: the front that runs an image operation over a rectangle of a graph into another
// graph or the screen, the software temporaries it reads and writes, and the filter bodies, each of
// which hands its work to the hardware pipeline when the back end's shaders are ready.
#pragma once

#include <cstdint>

#include "VzBaseImage.h"

namespace VuZor {

struct GRAPH_RECORD;

// Filter ids of the public forms; ids 21 to 28 are ids 3 to 10 on premultiplied images.
enum : int {
  VZ_GRAPH_FILTER_MONO = 0,
  VZ_GRAPH_FILTER_GAUSS = 1,
  VZ_GRAPH_FILTER_DOWN_SCALE = 2,
  VZ_GRAPH_FILTER_BRIGHT_CLIP = 3,
  VZ_GRAPH_FILTER_BRIGHT_SCALE = 4,
  VZ_GRAPH_FILTER_HSB = 5,
  VZ_GRAPH_FILTER_INVERT = 6,
  VZ_GRAPH_FILTER_LEVEL = 7,
  VZ_GRAPH_FILTER_TWO_COLOR = 8,
  VZ_GRAPH_FILTER_GRADIENT_MAP = 9,
  VZ_GRAPH_FILTER_REPLACEMENT = 10,
  VZ_GRAPH_FILTER_PREMUL_ALPHA = 11,
  VZ_GRAPH_FILTER_INTERP_ALPHA = 12,
  VZ_GRAPH_FILTER_YUV_TO_RGB = 13,
  VZ_GRAPH_FILTER_YUV_TO_RGB_UV = 14,
  VZ_GRAPH_FILTER_YUV_TO_RGB_RH = 15,
  VZ_GRAPH_FILTER_YUV_TO_RGB_UV_RH = 16,
  VZ_GRAPH_FILTER_BICUBIC_SCALE = 17,
  VZ_GRAPH_FILTER_LANCZOS3_SCALE = 18,
  VZ_GRAPH_FILTER_SSAO = 19,
  VZ_GRAPH_FILTER_FLOAT_COLOR_SCALE = 20,
  VZ_GRAPH_FILTER_PREMUL_FIRST = 21,
  VZ_GRAPH_FILTER_LAST = 28,
};

// Blend ids (the type of a blend run); ids 17 to 33 are ids 0 to 16 on premultiplied images.
enum : int {
  VZ_GRAPH_BLEND_NORMAL = 0,
  VZ_GRAPH_BLEND_RGBA_MIX = 1,
  VZ_GRAPH_BLEND_MULTIPLE = 2,
  VZ_GRAPH_BLEND_DIFFERENCE = 3,
  VZ_GRAPH_BLEND_ADD = 4,
  VZ_GRAPH_BLEND_SCREEN = 5,
  VZ_GRAPH_BLEND_OVERLAY = 6,
  VZ_GRAPH_BLEND_DODGE = 7,
  VZ_GRAPH_BLEND_BURN = 8,
  VZ_GRAPH_BLEND_DARKEN = 9,
  VZ_GRAPH_BLEND_LIGHTEN = 10,
  VZ_GRAPH_BLEND_SOFT_LIGHT = 11,
  VZ_GRAPH_BLEND_HARD_LIGHT = 12,
  VZ_GRAPH_BLEND_EXCLUSION = 13,
  VZ_GRAPH_BLEND_NORMAL_ALPHACH = 14,
  VZ_GRAPH_BLEND_ADD_ALPHACH = 15,
  VZ_GRAPH_BLEND_MULTIPLE_A_ONLY = 16,
  VZ_GRAPH_BLEND_PREMUL_FIRST = 17,
  VZ_GRAPH_BLEND_LAST = 33,
};

// One run of a filter or a blend, filled by the front and read by every body.
struct FILTER_RUN_INFO {
  int32_t BilinearFlag;
  int32_t AlphaBlendFlag;
  int32_t BlendRun;
  int32_t Type;
  int32_t SourceGraph;
  int32_t BlendGraph;  // -1 for filters
  int32_t DestGraph;   // -2 the screen
  int32_t InPlaceDownScale;
  float BlendLevel;  // 0..1
  int32_t PassIndex;
  int32_t SourceLeft, SourceTop, SourceRight, SourceBottom;
  int32_t DownScaleDivisor;
  int32_t BlendLeft, BlendTop;
  int32_t BlendParam1, BlendParam2, BlendParam3, BlendParam4;
  int32_t DestLeft, DestTop;
  int32_t PassCount;
  int32_t WorkGraphFlag;
  int32_t DestWidth, DestHeight;
  BASEIMAGE SourceImage, BlendImage, DestImage;  // pixels null when absent
  GRAPH_RECORD* SourceRecord;
  GRAPH_RECORD* DestRecord;
  GRAPH_RECORD* BlendRecord;
  GRAPH_RECORD* DrawTargetRecord;  // a multisampled draw-target graph, else null
};

// The converted parameters of one run, one group per kind; cleared before they are read.
struct FILTER_RUN_PARAMS {
  struct {
    int32_t KernelWidth;
    float Spread;
  } Gauss;
  struct {
    int32_t CompareKind;
    float ClipLevel;
    int32_t FillFlag;
    FLOAT_COLOR FillColor;
  } BrightClip;
  struct {
    int32_t LowLevel, HighLevel;
  } BrightScale;
  struct {
    int32_t HueMode;
    float Hue, Saturation, Brightness;
  } Hsb;
  struct {
    float Cb, Cr;
  } Mono;
  struct {
    float InLow, InHigh, Gamma, OutLow, OutHigh;
  } Level;
  struct {
    float Threshold;
    FLOAT_COLOR DarkColor, LightColor;
  } TwoColor;
  struct {
    int32_t MapGraph, ReverseFlag;
  } GradientMap;
  int32_t DownScaleDivisor;
  int32_t ChromaGraph;
  struct {
    int32_t Width, Height;
  } Scale;
  struct {
    uint32_t TargetColor, NewColor;
  } Replacement;
  struct {
    int32_t DepthGraph;
    float Param[4];
    int32_t Color;
    float Param5;
  } Ssao;
  float FloatColorScale[8];
  int32_t RgbaSource[4];
};

// The hardware pipeline's filter shaders: Shader handles, -1 until made. Entries 27 and 28 hold the
// Level filter's gamma graph and the gamma it was filled for (a float's bits).
constexpr int FILTER_SHADER_COUNT = 638;
constexpr int FILTER_SHADER_LEVEL_GRAPH = 27;
constexpr int FILTER_SHADER_LEVEL_GAMMA = 28;
struct FILTER_SHADER_TABLE {
  int32_t Handle[FILTER_SHADER_COUNT];
};
extern FILTER_SHADER_TABLE FilterShaderTable;

// ---- The front ---------------------------------------------------------------------------------------

// The filter's parameters follow the id: ints, and doubles where the id's table says so.
int GraphFilter_Apply(int graph, int filterType, ...);
int GraphFilter_Blt(int sourceGraph, int destGraph, int filterType, ...);
int GraphFilter_RectBlt(int sourceGraph, int destGraph, int sourceLeft, int sourceTop, int sourceRight,
                        int sourceBottom, int destLeft, int destTop, int filterType, ...);
int GraphFilter_Run(int blendRun, int sourceGraph, int blendGraph, int destGraph, int blendLevel, int type,
                    int sourceLeft, int sourceTop, int sourceRight, int sourceBottom, int blendLeft, int blendTop,
                    int blendParam1, int blendParam2, int blendParam3, int blendParam4, int destLeft, int destTop,
                    ...);
int GraphFilter_ResetShaderHandles();

// The software temporaries: a rectangle of a graph (or the screen, -2) into a new ARGB8 image, the
// images of one run, and the run's result written back to its destination.
int GraphFilter_ReadGraphImage(int graph, BASEIMAGE* image, const BASEIMAGE_RECT* rect);
int GraphFilter_PrepareImages(FILTER_RUN_INFO* info, int makeBlankDest, int width, int height,
                              const BASEIMAGE_RECT* readRect);
int GraphFilter_WriteBack(FILTER_RUN_INFO* info);
// Releases the temporaries without writing anything back (a body that fails after preparing).
void GraphFilter_ReleaseImages(FILTER_RUN_INFO* info);
// Clears the run's source rectangle of its source graph to transparent black (a down-scale in place).
int GraphFilter_ClearSourceRect(const FILTER_RUN_INFO* info);

// ---- The bodies --------------------------------------------------------------------------------------

int GraphFilter_Mono(FILTER_RUN_INFO* info, float cb, float cr);
int GraphFilter_Gauss(FILTER_RUN_INFO* info, int pixelWidth, float spread);
int GraphFilter_DownScale(FILTER_RUN_INFO* info, int divisor);
int GraphFilter_BrightClip(FILTER_RUN_INFO* info, int compareKind, float clipLevel, int fillFlag,
                           const FLOAT_COLOR* fillColor, int premultiplied);
int GraphFilter_BrightnessScale(FILTER_RUN_INFO* info, int lowLevel, int highLevel, int premultiplied);
int GraphFilter_Hsb(FILTER_RUN_INFO* info, int hueMode, float hue, float saturation, float brightness,
                    int premultiplied);
int GraphFilter_Invert(FILTER_RUN_INFO* info, int premultiplied);
int GraphFilter_Level(FILTER_RUN_INFO* info, float inLow, float inHigh, float gamma, float outLow, float outHigh,
                      int premultiplied);
int GraphFilter_TwoColor(FILTER_RUN_INFO* info, float threshold, const FLOAT_COLOR* darkColor,
                         const FLOAT_COLOR* lightColor, int premultiplied);
int GraphFilter_GradientMap(FILTER_RUN_INFO* info, int mapGraph, int reverse, int premultiplied);
int GraphFilter_Replacement(FILTER_RUN_INFO* info, uint32_t targetColor, uint32_t newColor, int premultiplied);
int GraphFilter_PremultipliedAlpha(FILTER_RUN_INFO* info);
int GraphFilter_InterpolatedAlpha(FILTER_RUN_INFO* info);
int GraphFilter_YuvToRgb(FILTER_RUN_INFO* info, int chromaGraph);
int GraphFilter_Bicubic(FILTER_RUN_INFO* info, int width, int height);
int GraphFilter_Lanczos3(FILTER_RUN_INFO* info, int width, int height);
int GraphFilter_Ssao(FILTER_RUN_INFO* info, int depthGraph, float p1, float p2, float p3, float p4, int color,
                     float p5, int compositeGraph);
int GraphFilter_FloatColorScale(FILTER_RUN_INFO* info, float r1, float g1, float b1, float a1, float r2, float g2,
                                float b2, float a2);
int GraphFilter_Blend(FILTER_RUN_INFO* info, int premultiplied);
int GraphFilter_RgbaMix(FILTER_RUN_INFO* info, int srcR, int srcG, int srcB, int srcA, int premultiplied);

}  // namespace VuZor
