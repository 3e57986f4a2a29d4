// The one seam between the graphics front and the device back ends. Each GraphicsHw_ function reads
// the back-end type afresh and calls the matching body with the caller's arguments; with no back end
// it returns 0 and does nothing (GraphicsHw_AfterSetDrawScreen alone has a step of its own there).
#pragma once

#include <cstdint>

struct HWND__;

namespace VuZor {

struct BASEIMAGE;
struct BUFFER_HANDLE_RECORD;
struct DRAW_QUAD_LIST;
struct GRAPH_ORIG_IMAGE;
struct GRAPH_RECORD;
struct LIGHT_PARAMS;
struct MATRIX_F;
struct MOVIE_RECORD;
struct RECT_I;
struct SHADER_CONSTANT_BUFFER_RECORD;
struct SHADER_RECORD;
struct SHADOWMAP_RECORD;
struct VERTEX_2D;

// 0 software renderer, 1 Direct3D 9, 2 Direct3D 11; written only by the graphics start-up.
extern int GRAPHICS_API_TYPE;

// The back end in use: GRAPHICS_API_TYPE.
int Graphics_GetApiType();
// 1 once the back end in use has made its built-in shaders (the graph filters' hardware path).
int GraphicsHw_ShadersReady();

// What a back end reports of its device when it creates it. Without a device the front sees a
// device with no size rules of its own and one render-target slot, the draw target.
struct GRAPHICS_DEVICE_CAPS {
  int MaxTextureSize = 4096;
  int Pow2Required = 0;        // texture sides must be powers of two
  int NonPow2Conditional = 0;  // ... unless the texture takes the conditional non-power-of-two path
  int SquareRequired = 0;
  int RenderTargetSlots = 1;
  int HasBlendOps = 0;           // blend operations other than addition (subtraction)
  int PixelCentreAligned = 0;    // 2D pixel centres on integer coordinates
  int UserShadersAvailable = 0;
};
extern GRAPHICS_DEVICE_CAPS GraphicsDeviceCaps;

#define VZ_HW_DECLARE(result, verb, params) result GraphicsHw_##verb params;
#define VZ_HW_BOTH(result, verb, body9, body11, params, args, none) \
  VZ_HW_DECLARE(result, verb, params)                               \
  result Graphics_D3D9_##body9 params;                              \
  result Graphics_D3D11_##body11 params;
#define VZ_HW_SHARE9 VZ_HW_BOTH
#define VZ_HW_SHARE11 VZ_HW_BOTH
#define VZ_HW_ONLY9(result, verb, body9, answer11, params, args, none) \
  VZ_HW_DECLARE(result, verb, params)                                  \
  result Graphics_D3D9_##body9 params;
#define VZ_HW_ONLY11(result, verb, body11, answer9, params, args, none) \
  VZ_HW_DECLARE(result, verb, params)                                   \
  result Graphics_D3D11_##body11 params;
#include "VzGraphicsHwList.h"
#undef VZ_HW_DECLARE
#undef VZ_HW_BOTH
#undef VZ_HW_SHARE9
#undef VZ_HW_SHARE11
#undef VZ_HW_ONLY9
#undef VZ_HW_ONLY11

// The dispatchers that do not follow the list's pattern.

// 0: draw the queued vertices now; non-zero: the main thread runs the flush. The Direct3D 11 body
// takes a leading command value, which the dispatcher always gives as -1 (flush everything).
int GraphicsHw_FlushVertexBatch(int loaderThread);
int Graphics_D3D9_FlushVertexBatch(int loaderThread);
int Graphics_D3D11_FlushVertexBatch(int command, int loaderThread);

// After every draw-target change: the front screen (-4) arms the 32 ms present timer, also in software.
int GraphicsHw_AfterSetDrawScreen(int target);
int Graphics_D3D9_AfterSetDrawScreen(int target);
int Graphics_D3D11_AfterSetDrawScreen(int target);
// The window timer that presents the front screen by itself (timer id 0x7fff).
constexpr unsigned GRAPHICS_PRESENT_TIMER_ID = 0x7fff;
constexpr unsigned GRAPHICS_PRESENT_TIMER_MS = 32;

// No result.
void GraphicsHw_ApplyShadowMapConstants();
void Graphics_D3D9_ApplyShadowMapConstants();
void Graphics_D3D11_ApplyShadowMapConstants();
void GraphicsHw_ApplyShadowMapTextures();
void Graphics_D3D9_ApplyShadowMapTextures();
void Graphics_D3D11_ApplyShadowMapTextures();

}  // namespace VuZor

namespace VuZor {
// Start, end, present and device loss of the back ends.
int Graphics_D3D11_InitEntry();
int Graphics_D3D9_InitEntry();
int Graphics_D3D11_AdapterIsSoftware();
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
// The main swap chain into and out of full-screen state (activation changes in full screen).
int Graphics_D3D11_SetFullscreenState(int fullScreen);
// The device objects of every graph image and shadow map released, each handle's pending load
// finished first; the handles keep their data (a device release before a rebuild or restore).
int GraphicsHw_ReleaseGraphAndShadowMapObjects();
// Before start-up: hardware on, Direct3D 11 forbidden, and whether the Ex interface may be used.
int Graphics_D3D9_SetUseEx(int flag);
int Graphics_D3D9_GetUseEx();
int Graphics_D3D9_RestoreIfDeviceLost();
// The DirectDraw object of the vertical-blank waits; null when there is none.
void* Graphics_D3D9_GetDirectDrawObject();
}  // namespace VuZor

namespace VuZor {
// The present timer of the front screen: the main window's timer procedure (a TIMERPROC).
void GraphicsHw_PresentTimerProc(::HWND__* window, uint32_t message, uintptr_t id, uint32_t time);
}  // namespace VuZor
