// The hardware device's controls: where its GL context comes from, its recording mode and failure
// injection. The device itself is reached through "d3d11.dll" and "dxgi.dll" (vzplat/D3D11.h).
#pragma once

#include <string>
#include <vector>

#include "vzplat/WinTypes.h"

namespace vzplat {

// Headless hardware: devices made from now on run on EGL without a display (tests, tools). Without
// it a device needs a window system with GL and draws in the program's window; under SDL's dummy
// video driver it is refused.
void Gpu_SetHeadless(bool headless);
bool Gpu_IsHeadless();

// Recording mode: factories and devices made from now on are the same objects without GL, their
// resources held in memory (Map gives real bytes, read-backs return what was written); they answer
// from the script and keep a trace, one line per call: "Object#n.Method(arguments) -> result".
// Script: one statement per line, "#" starts a comment.
//   feature-level 11_1 | 11_0 | 10_1 | 10_0   the highest level a device can be made at (11_1)
//   factory 2 | 1 | 0           the newest factory creation function "dxgi.dll" exports (1:
//                               CreateDXGIFactory1 and CreateDXGIFactory; 0: CreateDXGIFactory)
//   interface NAME yes | no     optional interfaces: IDXGIFactory6, IDXGIAdapter1 to 4, IDXGIDevice1,
//                               IDXGIOutput1, IDXGISwapChain1 (all yes unless said)
//   adapter "DESCRIPTION" [VRAM-MB] [software]   an adapter (software: DXGI's software flag); without
//                               any, one adapter "Recording Adapter"
//   output "NAME" LEFT TOP RIGHT BOTTOM [detached]   an output of the last adapter
//   format NUMBER SUPPORT-BITS  CheckFormatSupport's answer for a DXGI format (else the GL face's)
//   multisample NUMBER COUNT LEVELS   quality levels of a format at a sample count (else 1 level at
//                               counts 1, 2, 4 and 8 for formats that render, 0 otherwise)
//   fail METHOD N | * [RESULT]  the N-th call (from 1) of METHOD, or every call, fails with RESULT
//                               (hex or decimal; E_FAIL unless given); METHOD as in the trace
//                               ("CreateTexture2D", "Map", "D3D11CreateDevice", "EnumAdapters", ...)
// Returns false with a message in `error` for a script it cannot read.
//   d3d9ex yes | no             "d3d9.dll" offers Direct3DCreate9Ex (no unless said)
//   d3d9-caps NAME VALUE        a field of D3DCAPS9 (VertexShaderVersion and PixelShaderVersion also as
//                               "2.0"): PrimitiveMiscCaps, TextureCaps, MaxTextureWidth, MaxAnisotropy,
//                               MaxTextureBlendStages, NumSimultaneousRTs, StretchRectFilterCaps, ...
//   d3d9-format FORMAT yes | no [USAGE]   CheckDeviceFormat's answer for a D3DFORMAT (name or number),
//                               for every use or one ("rendertarget", "depthstencil", "vertextexture",
//                               or the usage bits)
//   d3d9-multisample FORMAT TYPE LEVELS   CheckDeviceMultiSampleType's quality levels (0: refused)
//   d3d9-desktop FORMAT WIDTH HEIGHT [RATE]   the adapter's display mode
//   d3d9-modes FORMAT COUNT     the number of display modes of a format
bool GpuRecord_Start(const std::string& script, std::string* error = nullptr);
void GpuRecord_Stop();
// The Direct3D 9 statements above for the devices made from now on in the GL mode (tests of the
// face below shader model 2.0, say); an empty script restores the device's own answers.
bool Gpu_D3D9Script(const std::string& script, std::string* error = nullptr);
bool GpuRecord_Active();
std::vector<std::string> GpuRecord_Trace();
// The trace lines of one method ("Draw", "CreateBuffer", ...), in order.
std::vector<std::string> GpuRecord_Calls(const std::string& method);
void GpuRecord_ClearTrace();

// Failure injection, in either mode: the N-th call (from 1) of METHOD, or every call (0), returns
// `result` (methods without a result do nothing). Counting starts when the failure is set.
void Gpu_FailCall(const std::string& method, int nth, HRESULT result);
void Gpu_ClearFailures();

// What a swap chain last presented with no window to show it in (headless or recording): the
// pixels of its buffer, rows top first, 4 bytes a pixel in the buffer's format (R8G8B8A8 as the
// back end makes it). False when nothing was presented since the last forget.
struct GpuFrame {
  std::vector<unsigned char> pixels;
  int width = 0, height = 0;
  int format = 0;     // DXGI_FORMAT of the buffer
  int presents = 0;   // Presents that kept a frame since the last forget
  int interval = 0;   // the sync interval of the last one
};
bool Gpu_PresentedFrame(GpuFrame* frame);
void Gpu_ForgetPresentedFrame();

// Whether a GL renderer string names a rasterizer that runs on the processor (Mesa's llvmpipe,
// softpipe or swrast, Microsoft's basic render driver under Mesa's D3D12 driver), in any letter
// case: such an adapter is DXGI's software adapter.
bool Gpu_IsSoftwareRenderer(const std::string& renderer);

// Test hook: devices made from now on behave as on a driver without clip control (the device then
// turns Direct3D's clip space into GL's in the shaders).
void Gpu_TestWithoutClipControl(bool without);

// Test hook: the driver takes textures of at most this side (0: its own limit), as a GPU whose GL
// has a smaller limit; devices made from now on offer only the levels that fit it.
void Gpu_TestWithMaxTextureSize(int side);

}  // namespace vzplat
