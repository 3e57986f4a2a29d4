// The library started as a program starts it, windowed on the hardware device headless on EGL
// (Mesa's llvmpipe, no display), for the tests that look at the Direct3D 11 back end's pixels.
#pragma once

#include <gtest/gtest.h>

#include "RoVirozeruScreen.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "VzWindowPublic.h"
#include "vzplat/Gpu.h"

namespace d3d11_test {

// Starts the library on a width x height screen of 32 bits, on Direct3D 11 or with `backendType` 1 on
// Direct3D 9; the test fails when the device is not that one (no GL context on EGL). The fixture ends
// it with System_End.
inline void StartHeadlessLibrary(int width, int height, int backendType = 2) {
  using namespace VuZor;
  Window_ResetState();
  Graphics_ResetModuleState();
  vzplat::Gpu_SetHeadless(true);
  vzplat::Gpu_ForgetPresentedFrame();
  Window_ChangeWindowMode(1);
  Window_SetAlwaysRunFlag(1);
  if (backendType != 2) GraphicsHw_SetBackendType(backendType);
  Graphics_SetScreenMode(width, height, 32, 60);
  ASSERT_EQ(System_Init(), 0);
  ASSERT_EQ(Graphics_GetApiType(), backendType) << "no GL on EGL";
}

}  // namespace d3d11_test
