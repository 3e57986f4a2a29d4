// The graphics front's current drawing settings, the software renderer's mirror of them, and the
// snapshot library code takes around its own drawing.
#pragma once

#include "RoDudUzi.h"
#include "RoVirozeru.h"

namespace VuZor {

struct DRAW_STATE {
  MEMIMG* softTarget;
  MEMIMG* softBlendGraph;
  int backgroundColorSet;
  int backgroundColor[4];
  int transparentColor;
  int zEnable2D, zWrite2D, zFunc2D, depthBias2D;
  int zEnable3D, zWrite3D, zFunc3D, depthBias3D;
  int drawAreaEmpty;
  int fillMode;
  int cullMode;
  int addressU[16], addressV[16], addressW[16];
  int fogEnable;
  int fogMode;
  uint32_t fogColor;
  float fogStart, fogEnd;
  float drawZ;
  int samplingMode;
  int maxAnisotropy;
  int blendMode;
  int blendParam;
  int blendGraph;
  int blendGraphBorder, blendGraphRange;
  int alphaTestMode;
  int alphaTestRef;
  int shadowMapSlot[3];
  int shadowMapSlotCount;
  int shadowMapPending, shadowMapDrawing, shadowMapTarget;
  int brightness;
  float addColorF[3];
  int addColor[3];
  int renderTarget[8], renderTargetSurface[8], renderTargetMip[8];
  int requestedArea[4];
  int drawArea[4];
  float drawAreaF[4];
  int targetWidth, targetHeight;
  int userShaderTexture[16];
  int userVertexShader, userGeometryShader, userPixelShader;
  int deviceStateDirty;
};
extern DRAW_STATE DrawState;
// Raised by the font module for the length of one string.
extern int Graphics_TextDrawingFlag;

struct DRAW_STATE_SNAPSHOT {
  int hardware;
  int reserved;
  int backgroundColor[4];
  int blendMode, blendParam, samplingMode;
  int waitVsync;
  int drawTarget;
  double viewMatrix[4][4], projectionMatrix[4][4], viewportMatrix[4][4], worldMatrix[4][4];
  int projectionMode;
  double fov, orthoSize, nearZ, farZ, dotAspect;
  double rawProjection[4][4];
  int drawArea[4];
  int addressU[16], addressV[16], addressW[16];
  int maxAnisotropy;
  int cullMode;
};

int Graphics_SetBlendMode(int mode, int param);
int Graphics_GetBlendMode(int* mode, int* param);
int Graphics_SetDrawBrightness(int red, int green, int blue);
int Graphics_SetAdditiveTint(int red, int green, int blue);
int Graphics_GetAdditiveTint(int* red, int* green, int* blue);
int Graphics_SetAlphaTest(int mode, int ref);
int Graphics_SetSamplingMode(int mode);
int Graphics_SetTransparentKey(int red, int green, int blue);
int Graphics_GetTransparentKey(int* red, int* green, int* blue);
int Graphics_SetBlendGraph(int graph, int type, ...);
int Graphics_SetBlendGraphSimple(int graph, int border, int range);
int Graphics_SetTextureAddressMode(int modeU, int modeV, int sampler);
int Graphics_EnableFog(int flag);
int Graphics_ApplyFogEnable();
int Graphics_SetZBufferEnable(int flag);
int Graphics_IsPixelCentreAligned();
// The background colour's red, green and blue; 1 when one was stored, else 0 (nothing written).
int Graphics_GetBackgroundColor(int* red, int* green, int* blue);
int Graphics_ResetDrawState();
int Graphics_SaveDrawState(DRAW_STATE_SNAPSHOT* s);
int Graphics_RestoreDrawState(const DRAW_STATE_SNAPSHOT* s);

// Clears the software blend image when the graph whose image it points into loses that image.
void Graphics_ForgetBlendImage(const MEMIMG* image);

// Draws the queued vertices (and a deferred model mesh) before something changes how they draw.
int Graphics_FlushPrimitives();

// Blend mode 3 on a device without subtraction: invert, add, invert around the caller's draw.
void Graphics_BlendSubstitutionBegin(const RECT_I* rect);
void Graphics_BlendSubstitutionEnd(const RECT_I* rect);

// ---- Draw target and draw area ----

int Graphics_SetDrawTarget(int target);
int Graphics_GetDrawTarget();
int Graphics_SetRenderTargetSlot(int slot, int target, int surface, int mipLevel);
int Graphics_SetClipArea(int left, int top, int right, int bottom);
int Graphics_GetClipArea(RECT_I* rect);
// The clipped draw area; the same as Graphics_GetClipArea.
void Graphics_GetDrawArea(RECT_I* area);
// The view reset after a draw-target change: whole-target area, camera and projection.
int Graphics_ResetViewForTarget(int oldTarget);

}  // namespace VuZor
