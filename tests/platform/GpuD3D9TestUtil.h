// The Direct3D 9 face reached as the back end reaches it: "d3d9.dll" from the layer's registry, a
// device on a render target of a test's size, and the pixels of a surface read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vzplat/D3D9.h"
#include "vzplat/Gpu.h"
#include "vzplat/Registry.h"

namespace vztest {

inline IDirect3D9* CreateDirect3D9() {
  HMODULE d3d9 = vzplat::LoadLibraryA("d3d9.dll");
  auto create = reinterpret_cast<PFN_Direct3DCreate9>(reinterpret_cast<void*>(vzplat::GetProcAddress(d3d9, "Direct3DCreate9")));
  return create ? create(D3D_SDK_VERSION) : nullptr;
}

struct Gpu9 {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* target = nullptr;  // the back buffer, render target 0

  HRESULT Make(UINT width, UINT height, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    d3d = CreateDirect3D9();
    if (!d3d) return E_FAIL;
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = format;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = TRUE;
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &device);
    if (FAILED(hr)) return hr;
    return device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target);
  }
  ~Gpu9() {
    if (target) target->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
  }

  // The 32-bit pixels (0xAARRGGBB) of a render target through a system-memory copy.
  std::vector<uint32_t> Pixels(IDirect3DSurface9* surface = nullptr) {
    if (!surface) surface = target;
    D3DSURFACE_DESC d{};
    surface->GetDesc(&d);
    IDirect3DSurface9* copy = nullptr;
    std::vector<uint32_t> out;
    if (device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) != D3D_OK)
      return out;
    if (device->GetRenderTargetData(surface, copy) == D3D_OK) {
      D3DLOCKED_RECT r{};
      if (copy->LockRect(&r, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        out.resize(static_cast<size_t>(d.Width) * d.Height);
        for (UINT y = 0; y < d.Height; ++y)
          std::memcpy(out.data() + static_cast<size_t>(y) * d.Width, static_cast<uint8_t*>(r.pBits) + y * r.Pitch,
                      d.Width * 4);
        copy->UnlockRect();
      }
    }
    copy->Release();
    return out;
  }
};

// A pre-transformed vertex: x, y, z, rhw, colour, u, v (flexible format XYZRHW | DIFFUSE | TEX1).
struct Vertex9 {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
constexpr DWORD kVertex9Fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Untextured draws take the vertex colour: stage 0 selects the diffuse colour and alpha; no culling.
inline void SelectVertexColour(IDirect3DDevice9* device) {
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

// Two triangles of a strip over the rectangle, texture coordinates 0 to 1.
inline void Quad9(IDirect3DDevice9* device, float x1, float y1, float x2, float y2, uint32_t color) {
  const Vertex9 v[4] = {{x1, y1, 0, 1, color, 0, 0}, {x2, y1, 0, 1, color, 1, 0}, {x1, y2, 0, 1, color, 0, 1},
                        {x2, y2, 0, 1, color, 1, 1}};
  device->SetFVF(kVertex9Fvf);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex9));
}

}  // namespace vztest
