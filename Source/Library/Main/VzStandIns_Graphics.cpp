#include "VzStandIns_Graphics.h"

#include "VzStandIns_Modules.h"

#include <string>

namespace VuZor {

int Graphics_LoadBlendImage(const char*) { return -1; }

int Graphics_DrawBox(int, int, int, int, uint32_t, int) { return 0; }
int Graphics_GetClipArea(int* left, int* top, int* right, int* bottom) {
  if (left) *left = 0;
  if (top) *top = 0;
  if (right) *right = 640;
  if (bottom) *bottom = 480;
  return 0;
}

int Graphics_DrawImageAt(int, int, int, int) { return -1; }

int Graphics_DrawGraphWithBlendImage(int, int, int, int, int, int, int) { return 0; }

int Graphics_CaptureScreenToGraph(int, int, int, int, int, int) { return -1; }
int Graphics_CopyScreenToBaseImage(int, int, int, int, BASEIMAGE*) { return -1; }

int Graphics_BltBaseImageToGraph(const RECT_I*, int, int, int, const BASEIMAGE*, const BASEIMAGE*, int, int, int,
                                 void*) {
  return -1;
}
int Graphics_MakeGraphFromBitmap(const COLOR_FORMAT*, void*, void*, int, const BASEIMAGE*, const BASEIMAGE*, int, int,
                                 int) {
  return -1;
}
int Graphics_BlitBaseImageToScreen(int, int, const BASEIMAGE*) { return 0; }
int GraphicsHw_ShadersReady() { return 0; }

int Mask_DeleteScreen() { return -1; }

int Mask_DeleteAll() { return -1; }

GRAPHICS_STANDIN_STATE& Graphics_StandInState() {
  static GRAPHICS_STANDIN_STATE state;
  return state;
}

int Graphics_GetAllow16BitOn32BitModes() { return Graphics_StandInState().Allow16On32; }
int GraphicsHw_SetupDisplayInfo() { return Graphics_StandInState().DisplayInfoResult; }
int GraphicsHw_FreeDisplayInfo() { return 0; }
int Graphics_GetDisplayInfo(int index, DISPLAY_INFO_ENTRY* entry) {
  const GRAPHICS_STANDIN_STATE& s = Graphics_StandInState();
  if (s.DisplayInfoResult != 0 || !entry || index < 0 || index >= static_cast<int>(s.Displays.size())) return -1;
  *entry = s.Displays[static_cast<size_t>(index)];
  return 0;
}
int Graphics_GetCurrentDisplayIndex() { return Graphics_StandInState().CurrentDisplay; }

int Graphics_GetDisplayModeCount(int display) {
  return display == Graphics_StandInState().CurrentDisplay ? static_cast<int>(Graphics_StandInState().Modes.size()) : -1;
}

int Graphics_GetDisplayModeInfo(DISPLAY_MODE_INFO* info, int mode, int display) {
  const auto& modes = Graphics_StandInState().Modes;
  if (!info || display != Graphics_StandInState().CurrentDisplay || mode < 0 || mode >= static_cast<int>(modes.size()))
    return -1;
  *info = modes[static_cast<size_t>(mode)];
  return 0;
}

int GraphicsHw_ChangeDisplayMode() {
  Graphics_ChooseFullScreenMode();
  const GRAPHICS_SCREEN_STATE& s = GraphicsScreen;
  std::string name = "GraphicsHw_ChangeDisplayMode(" + std::to_string(s.screenWidth) + "x" +
                     std::to_string(s.screenHeight) + "x" + std::to_string(s.colorDepth) + ")";
  return StandIns_Report(name.c_str(), 0);
}

int Graphics_SetDrawTarget(int target) {
  Graphics_StandInState().DrawTarget = target;
  std::string name = "Graphics_SetDrawTarget(" + std::to_string(target) + ")";
  return StandIns_Report(name.c_str(), 0);
}

int Graphics_GetDrawTarget() { return Graphics_StandInState().DrawTarget; }
int Graphics_SetRenderTargetSlot(int slot, int target, int surface, int mip) {
  return slot == 0 && surface == 0 && mip == 0 ? Graphics_SetDrawTarget(target) : -1;
}
int Graphics_D3D11_SetFullscreenState(int) { return StandIns_Report("Graphics_D3D11_SetFullscreenState", 0); }
int Graphics_GetBackgroundColor(int*, int*, int*) { return 0; }
int Graphics_DeleteAllLights() { return 0; }
int Mask_Initialize() { return 0; }
int Mask_Terminate() { return 0; }
int Mask_IsEnabled() { return 0; }
int Mask_SetEnabled(int) { return 0; }
int Mask_IsInEffect() { return 0; }
int Mask_BeginDraw(const RECT_I*) { return 0; }
int Mask_EndDraw(const RECT_I*) { return 0; }
int Mask_EndPendingDraw() { return 0; }

int GraphicsHw_InitDeviceState() { return 0; }
int GraphicsHw_ReleaseSysMemCaches() { return 0; }
int GraphicsHw_ReleaseShaderConstantBuffer(void*) { return 0; }
int GraphicsHw_ClearDrawScreen(const RECT_I*) { return 0; }
int GraphicsHw_LockDrawScreen(const RECT_I*, BASEIMAGE*, int, void*, int, int, int, int) { return 0; }
int GraphicsHw_UnlockDrawScreen() { return 0; }
int GraphicsHw_EnsureSubBackBuffer(int) { return 0; }
int GraphicsHw_ApplyDepthBuffer() { return 0; }

void Graphics_DefaultRestoreGraphs() {}

}  // namespace VuZor
