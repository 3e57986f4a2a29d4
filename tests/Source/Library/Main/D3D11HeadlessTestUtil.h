// The library started as a program starts it, windowed on the hardware device headless on EGL
// (Mesa's llvmpipe, no display), for the tests that look at the Direct3D 11 back end's pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RoVirozeruD3D11.h"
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

// The first level of a texture of `bytesPerPixel` bytes a pixel, rows packed and top first, through a
// copy the processor reads; empty when it cannot be read.
inline std::vector<uint8_t> ReadTexture(ID3D11Texture2D* texture, size_t bytesPerPixel, D3D11_TEXTURE2D_DESC* desc) {
  using namespace VuZor;
  std::vector<uint8_t> out;
  D3D11_TEXTURE2D_DESC d{};
  Graphics_D3D11_Texture2DGetDesc(texture, &d);
  if (desc) *desc = d;
  D3D11_TEXTURE2D_DESC s = d;
  s.MipLevels = s.ArraySize = 1;
  s.Usage = D3D11_USAGE_STAGING;
  s.BindFlags = 0;
  s.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  s.MiscFlags = 0;
  ID3D11Texture2D* staging = nullptr;
  if (Graphics_D3D11_DeviceCreateTexture2D(&s, nullptr, &staging) != S_OK) return out;
  Graphics_D3D11_ContextCopySubresourceRegion(staging, 0, 0, 0, 0, texture, 0, nullptr);
  D3D11_MAPPED_SUBRESOURCE m{};
  if (Graphics_D3D11_ContextMap(staging, 0, D3D11_MAP_READ, 0, &m) == S_OK) {
    const size_t row = size_t(d.Width) * bytesPerPixel;
    for (UINT y = 0; y < d.Height; ++y)
      out.insert(out.end(), static_cast<uint8_t*>(m.pData) + size_t(y) * m.RowPitch,
                 static_cast<uint8_t*>(m.pData) + size_t(y) * m.RowPitch + row);
    Graphics_D3D11_ContextUnmapAsync(staging, 0, 0);
  }
  Graphics_D3D11_ReleaseTexture2D(staging);
  return out;
}

}  // namespace d3d11_test
