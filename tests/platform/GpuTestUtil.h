// The hardware device reached as the back end reaches it: "d3d11.dll" from the layer's registry.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vzplat/D3D11.h"
#include "vzplat/Gpu.h"
#include "vzplat/Registry.h"

namespace vztest {

// Looks up the device creation function by library and export name, and wraps the resulting device
// and context with helpers that make textures and read them back. Call Make and check its result
// first: Texture and Read use the pointers without testing them. Texture contents come back
// through a CPU-readable staging copy into a vector. The destructor releases the device and
// context, while a texture from Texture is the caller's to release.
inline PFN_D3D11_CREATE_DEVICE CreateDeviceFunction() {
  HMODULE d3d11 = vzplat::LoadLibraryA("d3d11.dll");
  return reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
      reinterpret_cast<void*>(vzplat::GetProcAddress(d3d11, "D3D11CreateDevice")));
}

// Do not copy one: both copies would release the same two pointers.
struct GpuDevice {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  D3D_FEATURE_LEVEL level{};

  // The levels are in order of preference; the one granted is left in level.
  HRESULT Make() {
    static const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    return CreateDeviceFunction()(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED,
                                  levels, 2, D3D11_SDK_VERSION, &device, &level, &context);
  }
  ~GpuDevice() {
    if (context) context->Release();
    if (device) device->Release();
  }

  ID3D11Texture2D* Texture(UINT w, UINT h, DXGI_FORMAT format, UINT bind, D3D11_USAGE usage = D3D11_USAGE_DEFAULT,
                           const void* data = nullptr, UINT pitch = 0, UINT mips = 1, UINT cpu = 0) {
    D3D11_TEXTURE2D_DESC d{w, h, mips, 1, format, {1, 0}, usage, bind, cpu, 0};
    D3D11_SUBRESOURCE_DATA init{data, pitch, 0};
    ID3D11Texture2D* t = nullptr;
    // A failure is recorded but does not stop the test.
    EXPECT_EQ(device->CreateTexture2D(&d, data ? &init : nullptr, &t), S_OK) << format;
    return t;
  }
  // The bytes of level 0 of a texture, rows packed, through a staging copy.
  std::vector<uint8_t> Read(ID3D11Texture2D* texture, UINT* pitch = nullptr) {
    D3D11_TEXTURE2D_DESC d;
    texture->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING;
    // A staging resource may have no bind flags.
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    d.MipLevels = 1;
    ID3D11Texture2D* staging = nullptr;
    std::vector<uint8_t> out;
    if (device->CreateTexture2D(&d, nullptr, &staging) != S_OK) return out;
    D3D11_TEXTURE2D_DESC source;
    texture->GetDesc(&source);
    if (source.MipLevels == 1) context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE m{};
    if (context->Map(staging, 0, D3D11_MAP_READ, 0, &m) == S_OK) {
      // Block-compressed formats store rows of 4x4 blocks, so a height of 10 gives (10 + 3) / 4 =
      // 3 rows.
      const UINT rows = (d.Format >= DXGI_FORMAT_BC1_UNORM && d.Format <= DXGI_FORMAT_BC3_UNORM) ||
                                d.Format == DXGI_FORMAT_BC7_UNORM || d.Format == DXGI_FORMAT_BC7_UNORM_SRGB
                            ? (d.Height + 3) / 4
                            : d.Height;
      // Rows keep the mapped pitch, so index them by the value put in pitch.
      out.assign(static_cast<uint8_t*>(m.pData), static_cast<uint8_t*>(m.pData) + static_cast<size_t>(m.RowPitch) * rows);
      if (pitch) *pitch = m.RowPitch;
      context->Unmap(staging, 0);
    }
    staging->Release();
    return out;
  }
};

}  // namespace vztest
