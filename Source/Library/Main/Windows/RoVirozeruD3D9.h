// The Direct3D 9 back end's platform layer: its platform objects, the device record the other parts
// fill and read, one small operation per platform method it calls (with "Async" variants that a
// loader thread uses to have the main thread make the call), and the scene bracketing.
#pragma once

#include <cstdint>

#include "vzplat/D3D9.h"

namespace VuZor {

// ---- Platform objects and the device record -----------------------------------------------------

struct D3D9_PLATFORM_OBJECTS {
  HMODULE Library;                // d3d9.dll
  IDirect3D9* Direct3D;           // one reference
  IDirect3D9Ex* Direct3DEx;       // the same object when made by Direct3DCreate9Ex; no reference of its own
  int NoEx;                       // the Ex creation functions must not be used
  IDirect3DDevice9* Device;       // one reference
  IDirect3DDevice9Ex* DeviceEx;   // the same object when made by CreateDeviceEx; no reference of its own
  IDirect3DSwapChain9* SwapChain;  // swap chain 0 of the device
};
extern D3D9_PLATFORM_OBJECTS D3D9Platform;

typedef D3DFORMAT D3D9_DEPTH_FORMAT_TABLE[3];     // 16-, 24- and 32-bit depth
typedef D3DFORMAT D3D9_TEXTURE_FORMAT_TABLE[51];  // by TEXTURE_FORMAT_INDEX; 0: none usable

struct D3D9_DEVICE_INFO {
  IDirect3DSurface9* BackBuffer;
  D3DFORMAT BackBufferFormat;
  D3DCAPS9 Caps;  // MaxTextureWidth and MaxTextureHeight 256 where the device reports 0
  DWORD AdapterVertexShaderVersion;
  int HardwareShader;  // vertex and pixel shaders 2.0 or higher with mixed vertex processing
  int VertexShader20, PixelShader20, VertexShader30, PixelShader30;
  int MaxTextureBlendStages;
  int TempRegister;  // D3DPMISCCAPS_TSSARGTEMP
  int BlendOp;       // D3DPMISCCAPS_BLENDOP
  float CircleSpanLeft, CircleSpanRight;
  int BackBufferLockPreferred;
  IDirect3DSurface9* DepthSurface;
  int DepthWidth, DepthHeight, DepthBits;
  D3D9_DEPTH_FORMAT_TABLE DepthFormats;
  D3D9_TEXTURE_FORMAT_TABLE TextureFormats;
  IDirect3DSurface9* SubBackBuffer;
  IDirect3DTexture9* SubBackBufferTexture;
  int SubBackBufferWidth, SubBackBufferHeight;
  D3DFORMAT SubBackBufferFormat;
  int BorderRepaintCountdown;
  IDirect3DVolumeTexture9* BrightnessVolume;
};
extern D3D9_DEVICE_INFO D3D9DeviceInfo;

// 1 between a BeginScene of this back end and its EndScene.
extern int D3D9SceneOpen;

// ---- The Direct3D object ------------------------------------------------------------------------

HRESULT Graphics_D3D9_Direct3DCheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                     D3DFORMAT targetFormat, D3DFORMAT depthFormat);
HRESULT Graphics_D3D9_Direct3DCheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                                D3DRESOURCETYPE resourceType, D3DFORMAT format);
// Fits a multisample type and quality to what the adapter offers for the colour format and D16.
int Graphics_D3D9_CheckMultisample(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int exact);
// Posts only when `posted` is 1.
int Graphics_D3D9_CheckMultisampleAsync(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int exact,
                                        int posted);
HRESULT Graphics_D3D9_Direct3DGetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
HMONITOR Graphics_D3D9_Direct3DGetAdapterMonitor(UINT adapter);
// The adapter of the display the front chose, 0 when it chose none.
UINT Graphics_D3D9_ChosenAdapter();
HRESULT Graphics_D3D9_Direct3DGetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);

// ---- The device ---------------------------------------------------------------------------------

HRESULT Graphics_D3D9_DeviceBeginScene();
HRESULT Graphics_D3D9_DeviceEndScene();
HRESULT Graphics_D3D9_DeviceClear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                  DWORD stencil);
HRESULT Graphics_D3D9_DeviceColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color);
int Graphics_D3D9_DeviceColorFillAsync(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color, int posted);
HRESULT Graphics_D3D9_DeviceCreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DCubeTexture9** texture, HANDLE* shared);
int Graphics_D3D9_DeviceCreateCubeTextureAsync(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DCubeTexture9** texture, HANDLE* shared, int posted);
HRESULT Graphics_D3D9_DeviceCreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                      D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                                      IDirect3DSurface9** surface, HANDLE* shared);
int Graphics_D3D9_DeviceCreateDepthStencilSurfaceAsync(UINT width, UINT height, D3DFORMAT format,
                                                       D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                                       IDirect3DSurface9** surface, HANDLE* shared, int posted);
// -1 without a device; 0 when the method returns D3D_OK, else -1.
int Graphics_D3D9_DeviceCreateIndexBufferAsync(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DIndexBuffer9** buffer, int posted);
HRESULT Graphics_D3D9_DeviceCreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                        IDirect3DSurface9** surface, HANDLE* shared);
int Graphics_D3D9_DeviceCreateOffscreenPlainSurfaceAsync(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                         IDirect3DSurface9** surface, HANDLE* shared, int posted);
HRESULT Graphics_D3D9_DeviceCreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader);
int Graphics_D3D9_DeviceCreatePixelShaderAsync(const DWORD* code, IDirect3DPixelShader9** shader, int posted);
HRESULT Graphics_D3D9_DeviceCreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL lockable,
                                               IDirect3DSurface9** surface, HANDLE* shared);
int Graphics_D3D9_DeviceCreateRenderTargetAsync(UINT width, UINT height, D3DFORMAT format,
                                                D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL lockable,
                                                IDirect3DSurface9** surface, HANDLE* shared, int posted);
HRESULT Graphics_D3D9_DeviceCreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared);
int Graphics_D3D9_DeviceCreateTextureAsync(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                           D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared, int posted);
// -1 without a device; 0 when the method returns D3D_OK, else -1.
int Graphics_D3D9_DeviceCreateVertexBufferAsync(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                IDirect3DVertexBuffer9** buffer, int posted);
HRESULT Graphics_D3D9_DeviceCreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                    IDirect3DVertexDeclaration9** declaration);
HRESULT Graphics_D3D9_DeviceCreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader);
int Graphics_D3D9_DeviceCreateVertexShaderAsync(const DWORD* code, IDirect3DVertexShader9** shader, int posted);
HRESULT Graphics_D3D9_DeviceCreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                                HANDLE* shared);
HRESULT Graphics_D3D9_DeviceDrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertices,
                                                 UINT startIndex, UINT count);
HRESULT Graphics_D3D9_DeviceDrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                                   const void* indices, D3DFORMAT indexFormat, const void* data,
                                                   UINT stride);
HRESULT Graphics_D3D9_DeviceDrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride);
HRESULT Graphics_D3D9_DeviceGetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                          IDirect3DSurface9** surface);
HRESULT Graphics_D3D9_DeviceGetDepthStencilSurface(IDirect3DSurface9** surface);
HRESULT Graphics_D3D9_DeviceGetDeviceCaps(D3DCAPS9* caps);
HRESULT Graphics_D3D9_DeviceGetMaterial(D3DMATERIAL9* material);
HRESULT Graphics_D3D9_DeviceGetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest);
HRESULT Graphics_D3D9_DeviceLightEnable(DWORD index, BOOL enable);
HRESULT Graphics_D3D9_DeviceSetDepthStencilSurface(IDirect3DSurface9* surface);
HRESULT Graphics_D3D9_DeviceSetDialogBoxMode(BOOL enable);
HRESULT Graphics_D3D9_DeviceSetFVF(DWORD fvf);
HRESULT Graphics_D3D9_DeviceSetIndices(IDirect3DIndexBuffer9* buffer);
HRESULT Graphics_D3D9_DeviceSetLight(DWORD index, const D3DLIGHT9* light);
HRESULT Graphics_D3D9_DeviceSetMaterial(const D3DMATERIAL9* material);
HRESULT Graphics_D3D9_DeviceSetPixelShader(IDirect3DPixelShader9* shader);
HRESULT Graphics_D3D9_DeviceSetPixelShaderConstantB(UINT first, const BOOL* data, UINT count);
HRESULT Graphics_D3D9_DeviceSetPixelShaderConstantF(UINT first, const float* data, UINT count);
HRESULT Graphics_D3D9_DeviceSetPixelShaderConstantI(UINT first, const int* data, UINT count);
HRESULT Graphics_D3D9_DeviceSetRenderState(D3DRENDERSTATETYPE state, DWORD value);
HRESULT Graphics_D3D9_DeviceSetRenderTarget(DWORD index, IDirect3DSurface9* surface);
HRESULT Graphics_D3D9_DeviceSetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
HRESULT Graphics_D3D9_DeviceSetScissorRect(const RECT* rect);
HRESULT Graphics_D3D9_DeviceSetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
HRESULT Graphics_D3D9_DeviceSetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
HRESULT Graphics_D3D9_DeviceSetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
HRESULT Graphics_D3D9_DeviceSetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
HRESULT Graphics_D3D9_DeviceSetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
HRESULT Graphics_D3D9_DeviceSetVertexShader(IDirect3DVertexShader9* shader);
HRESULT Graphics_D3D9_DeviceSetVertexShaderConstantB(UINT first, const BOOL* data, UINT count);
HRESULT Graphics_D3D9_DeviceSetVertexShaderConstantF(UINT first, const float* data, UINT count);
HRESULT Graphics_D3D9_DeviceSetVertexShaderConstantI(UINT first, const int* data, UINT count);
HRESULT Graphics_D3D9_DeviceSetViewport(const D3DVIEWPORT9* viewport);
HRESULT Graphics_D3D9_DeviceStretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
// 1 when the device is lost or not reset, else 0.
int Graphics_D3D9_DeviceTestCooperativeLevel();
int Graphics_D3D9_DeviceUpdateSurfaceAsync(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                           const POINT* destPoint, int posted);
HRESULT Graphics_D3D9_DeviceUpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest);
int Graphics_D3D9_DeviceUpdateTextureAsync(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest, int posted);

// ---- Resources the caller holds -----------------------------------------------------------------

int Graphics_D3D9_CubeTextureGetCubeMapSurfaceAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                                    IDirect3DSurface9** surface, int posted);
int Graphics_D3D9_CubeTextureLockRectAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                           D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int posted);
int Graphics_D3D9_CubeTextureUnlockRectAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                             int posted);
HRESULT Graphics_D3D9_TextureGetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface);
int Graphics_D3D9_TextureGetSurfaceLevelAsync(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface,
                                              int posted);
int Graphics_D3D9_TextureLockRectAsync(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                       DWORD flags, int posted);
int Graphics_D3D9_TextureUnlockRectAsync(IDirect3DTexture9* texture, UINT level, int posted);
HRESULT Graphics_D3D9_SurfaceGetDesc(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc);
HRESULT Graphics_D3D9_SurfaceLockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect,
                                      DWORD flags);
int Graphics_D3D9_SurfaceLockRectAsync(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect,
                                       DWORD flags, int posted);
HRESULT Graphics_D3D9_SurfaceUnlockRect(IDirect3DSurface9* surface);
int Graphics_D3D9_SurfaceUnlockRectAsync(IDirect3DSurface9* surface, int posted);
HRESULT Graphics_D3D9_BufferLock(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags);
HRESULT Graphics_D3D9_BufferLock(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags);
int Graphics_D3D9_BufferLockAsync(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                                  int posted);
int Graphics_D3D9_BufferLockAsync(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                                  int posted);
HRESULT Graphics_D3D9_BufferUnlock(IDirect3DVertexBuffer9* buffer);
HRESULT Graphics_D3D9_BufferUnlock(IDirect3DIndexBuffer9* buffer);
int Graphics_D3D9_BufferUnlockAsync(IDirect3DVertexBuffer9* buffer, int posted);
int Graphics_D3D9_BufferUnlockAsync(IDirect3DIndexBuffer9* buffer, int posted);
int Graphics_D3D9_ReleaseObjectAsync(IUnknown* object, int posted);

// ---- Queries, library and object lifetime ---------------------------------------------------------

int Graphics_D3D9_HasDirect3D();
int Graphics_D3D9_HasDirect3DEx();
int Graphics_D3D9_HasDevice();
int Graphics_D3D9_LoadLibrary();
int Graphics_D3D9_FreeLibrary();
int Graphics_D3D9_ReleaseDirect3D();
int Graphics_D3D9_ReleaseDevice();

// ---- Scenes ---------------------------------------------------------------------------------------

void Graphics_D3D9_BeginSceneIfNeeded();
// 0 without a Direct3D object, 1 when no scene was open, else EndScene's result.
int Graphics_D3D9_EndSceneIfOpen();

// ---- Start-up, device loss, restore and presentation ------------------------------------------------

// The DirectDraw 7 object kept to wait for the vertical blank, and what the waits measured.
struct VBLANK_WAIT_STATE {
  IDirectDraw7* DirectDraw;
  int64_t Period;     // performance-counter ticks; -1: not measured
  int64_t LastBlank;  // the counter right after the last wait for a blank returned
};
extern VBLANK_WAIT_STATE VBlankWait;

int Graphics_D3D9_Startup();
int Graphics_D3D9_CreateDirect3D();
// One attempt: 0, -1, or -2 when the Ex device could not be made (the no-Ex flag is set then).
int Graphics_D3D9_CreateDevice();
int Graphics_D3D9_CreateAndSetupDevice();
int Graphics_D3D9_CreateDepthBuffer();
int Graphics_D3D9_RestoreIfDeviceLost();
int Graphics_D3D9_ReleaseHandleResources();
int Graphics_D3D9_ReleaseAll();
int Graphics_D3D9_RestoreHandleResources();
// Test hook: reads the screen pixels of the circle-span test instead of the front (null: the front).
extern uint32_t (*D3D9PixelCentreRead)(int x, int y);
int Graphics_D3D9_CreateSubBackBuffer();
int Graphics_D3D9_ScreenFlipBase();
int Graphics_D3D9_BltSubBackBufferScaled(const RECT* source);
// A maximised window whose sizing does not keep the scale: the flip centres the screen in it and
// repaints the borders.
bool Graphics_D3D9_MaximisedFixedSize();
// Where a windowed flip presents the screen in the drawing window's client area at a size scale.
RECT Graphics_D3D9_FlipDestRect(double sx, double sy);
int Graphics_D3D9_ArmBackBufferTimer(int flag);

// Device objects of handles and the brightness volume, made and released by their own parts.
int Graphics_D3D9_CreateMaxBrightnessVolumeTexture();
struct SHADOWMAP_RECORD;
int Graphics_D3D9_CreateShadowMapTextures(SHADOWMAP_RECORD* record, int async);
// The staging caches' objects of every entry in use: released (the entries stay in use), made again.
int Graphics_D3D9_ReleaseSysMemCacheObjects();
int Graphics_D3D9_RecreateSysMemCacheObjects();

}  // namespace VuZor
