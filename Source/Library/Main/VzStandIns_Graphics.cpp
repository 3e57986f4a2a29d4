#include "VzStandIns_Graphics.h"

#include "VzStandIns_Modules.h"
#include "VzWinAPI.h"

#include <string>

namespace VuZor {

void* GraphicsHw_GetDirectDraw() { return nullptr; }

void Graphics_GetConfiguredScreenSize(int* width, int* height) {
  if (width) *width = Graphics_StandInState().ScreenWidth;
  if (height) *height = Graphics_StandInState().ScreenHeight;
}



int Graphics_DrawBox(int, int, int, int, uint32_t, int) { return 0; }
int Graphics_ClientToScreenPos(int, int, int*, int*) { return -1; }
int Graphics_PresentScreen() { return 0; }

int Graphics_DrawImageAt(int, int, int, int) { return -1; }

int Graphics_DrawGraphWithBlendImage(int, int, int, int, int, int, int) { return 0; }


int Graphics_LockDrawTargetRect(const RECT_I*, BASEIMAGE*, int, int, int, int, int) { return -1; }
int Graphics_UnlockDrawTarget() { return 0; }
int GraphicsHw_ShadersReady() { return 0; }

int Graphics_GetHardwareWanted() { return Graphics_StandInState().UsesHardware; }
int Graphics_DrawImageAtF(float, float, int, int) { return -1; }
int Graphics_DrawStretchGraphF(float, float, float, float, int, int) { return -1; }
int Graphics_DrawGraphPart(int, int, int, int, int, int, int, int, int, int) { return -1; }
int Graphics_DrawGraphPartF(float, float, int, int, int, int, int, int, int, int) { return -1; }
int Graphics_DrawStretchGraphPart(float, float, float, float, int, int, int, int, int, int) { return -1; }
int Graphics_DrawQuadGraphF(float, float, float, float, float, float, float, float, int, int) { return -1; }
int Graphics_DrawGraphQuadList(const DRAW_QUAD_LIST*) { return 0; }
MEMIMG* Graphics_GetFontScratchMemImg(int alpha) { return Graphics_StandInState().FontScratch[alpha ? 1 : 0]; }
int Graphics_TextDrawingFlag = 0;
int Graphics_WideStrLen(const char16_t* text) {
  int n = 0;
  while (text && text[n]) ++n;
  return n;
}

GRAPHICS_STANDIN_STATE& Graphics_StandInState() {
  static GRAPHICS_STANDIN_STATE state;
  return state;
}

int Graphics_Startup() { return StandIns_Report("Graphics_Startup", Graphics_StandInState().StartupResult); }
int Graphics_Shutdown() { return StandIns_Report("Graphics_Shutdown", 0); }

int Graphics_SetScreenMode(int width, int height, int colorBitDepth, int refreshRate) {
  GRAPHICS_STANDIN_STATE& s = Graphics_StandInState();
  s.ScreenWidth = width;
  s.ScreenHeight = height;
  s.ColorBitDepth = colorBitDepth;
  s.RefreshRate = refreshRate;
  return 0;
}

int Graphics_GetScreenBitDepth() { return Graphics_StandInState().ColorBitDepth; }
int Graphics_GetConfiguredRefreshRate() { return Graphics_StandInState().RefreshRate; }
int Graphics_GetFullScreenModeInEffect() { return Graphics_StandInState().FullScreenMode; }
int Graphics_GetAllow16BitOn32BitModes() { return Graphics_StandInState().Allow16On32; }
int Graphics_ChooseFullScreenMode(int* width, int* height) {
  // Resolution mode 0 keeps the desktop's own mode: the full-screen window covers the monitor.
  if (Graphics_StandInState().FullScreenMode == 0 && WinAPI_LoadOnFirstUse() == 0 && WinAPIData.GetSystemMetrics) {
    if (width) *width = WinAPIData.GetSystemMetrics(0);
    if (height) *height = WinAPIData.GetSystemMetrics(1);
    return 0;
  }
  Graphics_GetConfiguredScreenSize(width, height);
  return 0;
}

int Graphics_ChangeScreenMode(int, int, int, int, int, int) { return StandIns_Report("Graphics_ChangeScreenMode", 0); }

int Graphics_SetRestoreHook(GRAPHICS_RESTORE_HOOK) {
  Graphics_StandInState().HasRestoreHook = 1;
  return StandIns_Report("Graphics_SetRestoreHook", 0);
}

int Graphics_HasScreenRestoreHook() { return Graphics_StandInState().HasRestoreHook; }

int Graphics_FlipAfterFlush() { return StandIns_Report("Graphics_FlipAfterFlush", 0); }
int GraphicsHw_PurgeSysMemCaches() { return StandIns_Report("GraphicsHw_PurgeSysMemCaches", 0); }
int GraphicsHw_RestoreIfDeviceLost() { return StandIns_Report("GraphicsHw_RestoreIfDeviceLost", 0); }
int Graphics_RestoreDevice() { return StandIns_Report("Graphics_RestoreDevice", 0); }
int GraphicsHw_ReleaseDeviceObjects() { return StandIns_Report("GraphicsHw_ReleaseDeviceObjects", 0); }
int Graphics_D3D11_SetFullscreenState(int) { return StandIns_Report("Graphics_D3D11_SetFullscreenState", 0); }
int GraphicsHw_SetUseGdi(int) { return 0; }
int GraphicsHw_GetUseGdi() { return 0; }

int Graphics_QueryScreenState(int* width, int* height, int* colorBitDepth) {
  Graphics_GetConfiguredScreenSize(width, height);
  if (colorBitDepth) *colorBitDepth = Graphics_StandInState().ColorBitDepth;
  return 0;
}

int Graphics_ScreenToClientPos(int, int, int*, int*) { return -1; }
int Graphics_UsesHardware() { return Graphics_StandInState().UsesHardware; }
int Graphics_IsPresenting() { return 0; }
int Graphics_IsScreenChanging() { return 0; }
int Graphics_GetPreviousScreenSize(int* width, int* height) {
  Graphics_GetConfiguredScreenSize(width, height);
  return 0;
}
int Graphics_IsWaitForVsync() { return 0; }
int Graphics_SetVsyncWait(int) { return 0; }

int Graphics_IsStarted() { return Graphics_StandInState().Started; }
MEMIMG* Graphics_GetSoftScreenImage() { return Graphics_StandInState().SoftScreen; }
int Graphics_ScreenFlip() { return StandIns_Report("Graphics_ScreenFlip", 0); }
void GraphicsHw_PresentTimerProc(::HWND__*, uint32_t, uintptr_t, uint32_t) {}
int Graphics_SetHardwareWanted(int flag) {
  return StandIns_Report(("Graphics_SetHardwareWanted(" + std::to_string(flag) + ")").c_str(), 0);
}
int Graphics_FillGraphRect(int, int, int, int, int, int, int, int, int) { return -1; }

}  // namespace VuZor
