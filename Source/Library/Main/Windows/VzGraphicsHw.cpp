/*
 * Routes graphics calls to the Direct3D 9 or Direct3D 11 body that GRAPHICS_API_TYPE selects.
 * Expanding VzGraphicsHwList.h under the macros here defines the regular dispatchers, and
 * VzGraphicsHw.h expands the same list to declare them, so an entry's signature is written once.
 * Calls with differing arguments, no result, or work to do without a back end are written by hand
 * below.
 */
#include "VzGraphicsHw.h"

#include "VzWinAPI.h"
#include "VzWindowPublic.h"

namespace VuZor {

int GRAPHICS_API_TYPE = 0;
GRAPHICS_DEVICE_CAPS GraphicsDeviceCaps;

int Graphics_GetApiType() { return GRAPHICS_API_TYPE; }

// Type 1 calls the Direct3D 9 body, type 2 the Direct3D 11 one; any other value has no back end.
#define VZ_HW_BOTH(result, verb, body9, body11, params, args, none) \
  result GraphicsHw_##verb params {                                 \
    switch (GRAPHICS_API_TYPE) {                                    \
      case 1: return Graphics_D3D9_##body9 args;                    \
      case 2: return Graphics_D3D11_##body11 args;                  \
      default: return 0;                                            \
    }                                                               \
  }
// In this file a shared entry dispatches just like a two-body one. The default branch returns 0,
// so an entry's result type must accept 0, which rules out void.
#define VZ_HW_SHARE9 VZ_HW_BOTH
#define VZ_HW_SHARE11 VZ_HW_BOTH
// `answer11` is pasted into the function body, so it is evaluated on each call and may use the
// entry's parameter names.
#define VZ_HW_ONLY9(result, verb, body9, answer11, params, args, none) \
  result GraphicsHw_##verb params {                                    \
    switch (GRAPHICS_API_TYPE) {                                       \
      case 1: return Graphics_D3D9_##body9 args;                       \
      case 2: return answer11;                                         \
      default: return 0;                                               \
    }                                                                  \
  }
#define VZ_HW_ONLY11(result, verb, body11, answer9, params, args, none) \
  result GraphicsHw_##verb params {                                     \
    switch (GRAPHICS_API_TYPE) {                                        \
      case 1: return answer9;                                           \
      case 2: return Graphics_D3D11_##body11 args;                      \
      default: return 0;                                                \
    }                                                                   \
  }
#include "VzGraphicsHwList.h"
#undef VZ_HW_BOTH
#undef VZ_HW_SHARE9
#undef VZ_HW_SHARE11
#undef VZ_HW_ONLY9
#undef VZ_HW_ONLY11

int GraphicsHw_FlushVertexBatch(int loaderThread) {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_FlushVertexBatch(loaderThread);
    case 2: return Graphics_D3D11_FlushVertexBatch(-1, loaderThread);
    default: return 0;
  }
}

int GraphicsHw_AfterSetDrawScreen(int target) {
  // This has to come before WinAPIData.SetTimer is tested, or an unloaded pointer would silently
  // leave the timer unarmed.
  WinAPI_LoadOnFirstUse();
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_AfterSetDrawScreen(target);
    case 2: return Graphics_D3D11_AfterSetDrawScreen(target);
    case 0: {
      // What is drawn into the front screen is shown by the timer, without an explicit present. The
      // timer belongs to the main window: without one there is nothing to show it in.
      WINDOW_HANDLE window = Window_GetMainWindowHandle();
      // Calling this again is harmless: SetTimer with the same window and id replaces the running
      // timer instead of adding a second one.
      if (target == -4 && window && WinAPIData.SetTimer)
        WinAPIData.SetTimer(window, GRAPHICS_PRESENT_TIMER_ID, GRAPHICS_PRESENT_TIMER_MS, GraphicsHw_PresentTimerProc);
      return 0;
    }
    default: return 0;
  }
}

// A plain pair of tests is enough here, since there is no result to return and the software
// renderer has nothing to apply.
void GraphicsHw_ApplyShadowMapConstants() {
  if (GRAPHICS_API_TYPE == 1) Graphics_D3D9_ApplyShadowMapConstants();
  if (GRAPHICS_API_TYPE == 2) Graphics_D3D11_ApplyShadowMapConstants();
}

void GraphicsHw_ApplyShadowMapTextures() {
  if (GRAPHICS_API_TYPE == 1) Graphics_D3D9_ApplyShadowMapTextures();
  if (GRAPHICS_API_TYPE == 2) Graphics_D3D11_ApplyShadowMapTextures();
}

}  // namespace VuZor
