// The Direct3D 9 back end made on a device the test made (in the recording mode or on EGL) with the
// device set-up steps this part of the back end has: capabilities and formats, built-in shaders and
// declarations, the constant store and the start values; and taken down again.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "Windows/VzGraphicsHw.h"
#include "vzplat/Gpu.h"
#include "vzplat/Registry.h"

namespace d3d9_test {

using namespace VuZor;

// The front's drawing state as the draws of these tests leave it.
inline void FrontStartValues(int width, int height) {
  GRAPHICS_API_TYPE = 1;
  GraphicsScreen.screenWidth = GraphicsScreen.effectiveWidth = width;
  GraphicsScreen.screenHeight = GraphicsScreen.effectiveHeight = height;
  GraphicsScreen.colorDepth = 32;
  DrawState.alphaTestMode = -1;
  DrawState.alphaTestRef = 0;
  DrawState.brightness = 0xFFFFFF;
  DrawState.blendMode = 0;
  DrawState.blendParam = 255;
  DrawState.samplingMode = 0;
  DrawState.maxAnisotropy = 1;
  DrawState.fillMode = D3DFILL_SOLID;
  DrawState.cullMode = 0;
  DrawState.zEnable2D = DrawState.zEnable3D = 0;
  DrawState.drawArea[0] = DrawState.drawArea[1] = 0;
  DrawState.drawArea[2] = width;
  DrawState.drawArea[3] = height;
  for (int i = 0; i < 16; ++i) DrawState.addressU[i] = DrawState.addressV[i] = DrawState.addressW[i] = 0;
  TransformState.textureTransformSent = 0;
}

// Direct3D object, device, set-up and start values: "" on success, else what failed.
inline std::string MakeBackEnd(int width, int height) {
  FrontStartValues(width, height);
  HMODULE d3d9 = vzplat::LoadLibraryA("d3d9.dll");
  auto create = reinterpret_cast<PFN_Direct3DCreate9>(
      reinterpret_cast<void*>(vzplat::GetProcAddress(d3d9, "Direct3DCreate9")));
  D3D9Platform.Direct3D = create ? create(D3D_SDK_VERSION) : nullptr;
  if (!D3D9Platform.Direct3D) return "no Direct3D object";
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = static_cast<UINT>(width);
  p.BackBufferHeight = static_cast<UINT>(height);
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_COPY;
  p.Windowed = TRUE;
  p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  if (D3D9Platform.Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &p,
                                          &D3D9Platform.Device) != D3D_OK)
    return "no device";
  D3D9Platform.Device->GetSwapChain(0, &D3D9Platform.SwapChain);
  if (Graphics_D3D9_SetupCapabilities() != 0) return "capability set-up failed";
  Graphics_D3D9_CreateBaseShaders();
  if (D3D9Front.shadersAvailable) Graphics_D3D9_CreateVertexDeclarations();
  Graphics_D3D9_ShaderConstReset(&D3D9ShaderConstants);
  Graphics_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstants, 1);
  Graphics_D3D9_InitDeviceState();
  return "";
}

inline void ReleaseBackEnd() {
  if (D3D9Platform.Device) {
    Graphics_D3D9_ReleaseVertexDeclarations();
    Graphics_D3D9_ReleaseBaseShaders();
  }
  if (D3D9DeviceInfo.BackBuffer) D3D9DeviceInfo.BackBuffer->Release();
  Graphics_D3D9_ReleaseDevice();
  Graphics_D3D9_ReleaseDirect3D();
  D3D9DeviceInfo = D3D9_DEVICE_INFO{};
  D3D9State = D3D9_DEVICE_STATE{};
  D3D9DrawSettings = D3D9_DRAW_SETTINGS{};
  D3D9Front = D3D9_FRONT_FLAGS{};
  D3D9SceneOpen = 0;
  GRAPHICS_API_TYPE = 0;
}

// The 32-bit pixels (0xAARRGGBB) of the back buffer.
inline std::vector<uint32_t> BackBufferPixels() {
  D3DSURFACE_DESC d{};
  IDirect3DSurface9* surface = D3D9DeviceInfo.BackBuffer;
  surface->GetDesc(&d);
  std::vector<uint32_t> out(static_cast<size_t>(d.Width) * d.Height);
  D3DLOCKED_RECT r{};
  if (surface->LockRect(&r, nullptr, D3DLOCK_READONLY) != D3D_OK) return {};
  for (UINT y = 0; y < d.Height; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * d.Width, static_cast<uint8_t*>(r.pBits) + y * r.Pitch, d.Width * 4);
  surface->UnlockRect();
  return out;
}

// A 1 x 1 texture of one colour (0xAARRGGBB).
inline IDirect3DTexture9* SolidTexture(uint32_t color) {
  IDirect3DTexture9* t = nullptr;
  if (D3D9Platform.Device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) != D3D_OK)
    return nullptr;
  D3DLOCKED_RECT r{};
  t->LockRect(0, &r, nullptr, 0);
  std::memcpy(r.pBits, &color, 4);
  t->UnlockRect(0);
  return t;
}

// Six vertices of two triangles over a rectangle, queued in the batch's two-texture array.
inline void QueueQuad(float x1, float y1, float x2, float y2, uint32_t diffuse, uint32_t specular) {
  D3D9_VERTEX_BATCH& b = D3D9Batch;
  if (b.count) Graphics_D3D9_FlushVertexBatch(0);
  b.primitiveType = D3DPT_TRIANGLELIST;
  auto* v = reinterpret_cast<VTX2D_TEX2*>(b.writePos);
  const float xs[6] = {x1, x2, x1, x2, x2, x1}, ys[6] = {y1, y1, y2, y1, y2, y2};
  for (int i = 0; i < 6; ++i) {
    const size_t stride = static_cast<size_t>(D3D9_BatchStrides[b.dimension * 3 + b.column]);
    uint8_t* at = b.writePos + stride * i;
    // Every vertex type starts with x, y, z, rhw and the colour.
    float* f = reinterpret_cast<float*>(at);
    f[0] = xs[i] - 0.5f;
    f[1] = ys[i] - 0.5f;
    f[2] = 0.0f;
    f[3] = 1.0f;
    std::memcpy(at + 16, &diffuse, 4);
    if (b.column == 2) {
      std::memcpy(at + 20, &specular, 4);
      const float uv[4] = {0.5f, 0.5f, 0.5f, 0.5f};
      std::memcpy(at + 24, uv, 16);
    } else if (b.column == 1) {
      const float uv[2] = {0.5f, 0.5f};
      std::memcpy(at + 20, uv, 8);
    }
  }
  (void)v;
  b.writePos += static_cast<size_t>(D3D9_BatchStrides[b.dimension * 3 + b.column]) * 6;
  b.count = 6;
}

}  // namespace d3d9_test
