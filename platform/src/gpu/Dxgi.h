// The entry points of "dxgi.dll" and "d3d11.dll", for their module tables.
#pragma once

#include "vzplat/D3D11.h"

namespace vzplat {

namespace gpu {
// The window a device draws in when it is not headless: the program's first window.
HWND MainWindow();
}  // namespace gpu

HRESULT WINAPI CreateDXGIFactory(REFIID id, void** factory);
HRESULT WINAPI CreateDXGIFactory1(REFIID id, void** factory);
HRESULT WINAPI CreateDXGIFactory2(UINT flags, REFIID id, void** factory);
HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                                 const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                                 ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context);
// Whether the exports exist: the GL face has CreateDXGIFactory1 and CreateDXGIFactory; the recording
// mode as its script says.
bool Dxgi_HasFactory2();
bool Dxgi_HasFactory1();

}  // namespace vzplat
