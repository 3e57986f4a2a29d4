// The one seam between the graphics front and the device back ends. Each GraphicsHw_ function reads
// the back-end type afresh and calls the matching body; with no back end it returns 0.
#pragma once

#include <cstdint>

#include "vzplat/WinTypes.h"

namespace VuZor {

struct GRAPH_ORIG_IMAGE;
struct GRAPH_RECORD;
struct MATRIX_F;

// 0 software renderer, 1 Direct3D 9, 2 Direct3D 11; written only by the graphics start-up.
extern int GRAPHICS_API_TYPE;

int GraphicsHw_HasDevice();
int GraphicsHw_CreateOrigImageTexture(GRAPH_ORIG_IMAGE* orig, int loaderThread);
int GraphicsHw_ReleaseOrigImageTextures(GRAPH_ORIG_IMAGE* orig);
int GraphicsHw_CheckBlockFormatConversion(GRAPH_ORIG_IMAGE* orig, int type1, int* convert1, int type2, int* convert2);
int GraphicsHw_FillGraph(GRAPH_RECORD* graph, int red, int green, int blue, int alpha, int loaderThread);
int GraphicsHw_UpdateDrawScreenFlag();
int GraphicsHw_SetShaderRenderTarget(int slot, int graph, int surface, int mipLevel);
int GraphicsHw_GetRenderTargetSlotCount();

// The back ends' bodies. Neither back end exists on this platform: their stand-ins answer -1.
int Graphics_D3D9_HasDevice();
int Graphics_D3D11_HasDevice();
int Graphics_D3D9_CreateOrigImageTexture(GRAPH_ORIG_IMAGE* orig, int loaderThread);
int Graphics_D3D11_CreateOrigImageTexture(GRAPH_ORIG_IMAGE* orig, int loaderThread);
int Graphics_D3D9_ReleaseOrigImageTextures(GRAPH_ORIG_IMAGE* orig);
int Graphics_D3D11_ReleaseOrigImageTextures(GRAPH_ORIG_IMAGE* orig);
int Graphics_D3D9_CheckBlockFormatConversion(GRAPH_ORIG_IMAGE* orig, int type1, int* convert1, int type2, int* convert2);
int Graphics_D3D11_CheckBlockFormatConversion(GRAPH_ORIG_IMAGE* orig, int type1, int* convert1, int type2, int* convert2);
int Graphics_D3D9_FillGraph(GRAPH_RECORD* graph, int red, int green, int blue, int alpha, int loaderThread);
int Graphics_D3D11_FillGraph(GRAPH_RECORD* graph, int red, int green, int blue, int alpha, int loaderThread);
int Graphics_D3D9_UpdateDrawScreenFlag();
int Graphics_D3D11_UpdateDrawScreenFlag();
int Graphics_D3D9_SetShaderRenderTarget(int slot, int graph, int surface, int mipLevel);
int Graphics_D3D11_SetShaderRenderTarget(int slot, int graph, int surface, int mipLevel);
int Graphics_D3D9_GetRenderTargetSlotCount();
int Graphics_D3D11_GetRenderTargetSlotCount();

}  // namespace VuZor

namespace VuZor {
// The back end in use: GRAPHICS_API_TYPE.
int Graphics_GetApiType();
}  // namespace VuZor

namespace VuZor {
// Drawing-state dispatchers.
int GraphicsHw_FlushVertexBatch(int loaderThread);
int Graphics_D3D9_FlushVertexBatch(int loaderThread);
int Graphics_D3D11_FlushVertexBatch(int command, int loaderThread);
int GraphicsHw_UpdateDiffuseColor();
int Graphics_D3D9_UpdateDiffuseColor();
int Graphics_D3D11_UpdateDiffuseColor();
int GraphicsHw_SetDrawAddColor(int red, int green, int blue);
int Graphics_D3D9_SetDrawAddColor(int red, int green, int blue);
int Graphics_D3D11_SetDrawAddColor(int red, int green, int blue);
int GraphicsHw_SetSamplingMode(int mode);
int Graphics_D3D9_SetDrawMode(int mode);
int Graphics_D3D11_SetDrawMode(int mode);
int GraphicsHw_SetMaxAnisotropy(int maxAnisotropy);
int Graphics_D3D9_SetMaxAnisotropy(int maxAnisotropy);
int GraphicsHw_SetSamplerWrapModes(int modeU, int modeV, int sampler);
int Graphics_D3D9_SetTextureAddressModeUV(int modeU, int modeV, int sampler);
int Graphics_D3D11_SetTextureAddressModeUV(int modeU, int modeV, int sampler);
int GraphicsHw_SetFogEnable(int flag);
int Graphics_D3D9_SetFogEnable(int flag);
int Graphics_D3D11_SetFogEnable(int flag);
int GraphicsHw_ApplyFogEnable();
int Graphics_D3D9_ApplyFogEnable();
int Graphics_D3D11_ApplyFogEnable();
int GraphicsHw_SetFogMode(int mode);
int Graphics_D3D9_SetFogMode(int mode);
int Graphics_D3D11_SetFogMode(int mode);
int GraphicsHw_SetFogColor(uint32_t color);
int Graphics_D3D9_SetFogColor(uint32_t color);
int Graphics_D3D11_SetFogColor(uint32_t color);
int GraphicsHw_SetFogStartEnd(float start, float end);
int Graphics_D3D9_SetFogStartEnd(float start, float end);
int Graphics_D3D11_SetFogStartEnd(float start, float end);
int GraphicsHw_SetBlendGraph(GRAPH_RECORD* graph, int type, int param1, int param2);
int Graphics_D3D9_SetBlendGraph(GRAPH_RECORD* graph, int type, int param1, int param2);
int Graphics_D3D11_ApplyBlendGraph(GRAPH_RECORD* graph, int type, int param1, int param2);
}  // namespace VuZor

namespace VuZor {
// Matrix and draw-area dispatchers.
int GraphicsHw_SetWorldMatrixEntry(const MATRIX_F* m);
int Graphics_D3D9_SetWorldMatrix(const MATRIX_F* m);
int Graphics_D3D11_SetWorldMatrixEntry(const MATRIX_F* m);
int GraphicsHw_SetViewMatrixEntry(const MATRIX_F* m);
int Graphics_D3D9_SetViewMatrixEntry(const MATRIX_F* m);
int Graphics_D3D11_SetViewMatrixEntry(const MATRIX_F* m);
int GraphicsHw_SetWorldMatrix(const MATRIX_F* m);
int Graphics_D3D11_SetWorldMatrix(const MATRIX_F* m);
int GraphicsHw_SetViewMatrix(const MATRIX_F* m);
int Graphics_D3D9_SetViewMatrix(const MATRIX_F* m);
int Graphics_D3D11_SetViewMatrix(const MATRIX_F* m);
int GraphicsHw_ApplyProjectionMatrix(const MATRIX_F* m);
int Graphics_D3D9_ApplyProjectionMatrix(const MATRIX_F* m);
int Graphics_D3D11_ApplyProjectionMatrix(const MATRIX_F* m);
int GraphicsHw_SetTextureTransform(int use, const MATRIX_F* m, int stage);
int Graphics_D3D9_SetTextureTransform(int use, const MATRIX_F* m, int stage);
int Graphics_D3D11_SetTextureTransform(int use, const MATRIX_F* m, int stage);
int GraphicsHw_SetDrawArea(int x1, int y1, int x2, int y2);
int Graphics_D3D9_SetDrawArea(int x1, int y1, int x2, int y2);
int Graphics_D3D11_SetDrawArea(int x1, int y1, int x2, int y2);
}  // namespace VuZor

namespace VuZor {
// Start, end, present and device loss of the back ends.
int Graphics_D3D11_InitEntry();
int Graphics_D3D9_InitEntry();
int Graphics_D3D11_AfterStartup();
int Graphics_D3D9_AfterStartup();
int Graphics_D3D11_Terminate();
void Graphics_D3D9_Shutdown();
int Graphics_D3D9_RestoreOrChangeSetup(int mode, int width, int height, int colorBitDepth, int refreshRate);
int Graphics_D3D11_RestoreOrChangeSetup(int mode, int width, int height, int colorBitDepth, int refreshRate);
int Graphics_D3D9_ScreenFlip();
int Graphics_D3D11_ScreenFlip();
int Graphics_D3D9_EndSceneIfOpen();
int Graphics_D3D9_DeviceTestCooperativeLevel();
int Graphics_D3D9_ReleaseDeviceObjects();
int Graphics_D3D11_ReleaseDeviceObjects();
int Graphics_D3D9_PurgeSysMemTextureCache();
int Graphics_D3D9_PurgeSysMemSurfaceCache();
int Graphics_D3D9_SetDialogBoxMode(int flag);
int Graphics_D3D9_DeviceSetDialogBoxMode(int flag);
int Graphics_D3D9_ReapplyUserBlendState();
int Graphics_D3D11_ReapplyUserBlendState();
// Before start-up: hardware on, Direct3D 11 forbidden, and whether the Ex interface may be used.
int Graphics_D3D9_SetUseEx(int flag);
int Graphics_D3D9_GetUseEx();
}  // namespace VuZor

namespace VuZor {
// The present timer of the front screen: a TIMERPROC of the main window.
void CALLBACK GraphicsHw_PresentTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
}  // namespace VuZor
