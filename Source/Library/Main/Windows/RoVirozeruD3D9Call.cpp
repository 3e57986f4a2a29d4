// The Direct3D 9 call layer: every platform call of the back end, the posting of the calls a loader
// thread makes to the main thread, which owns the device, and the lazy scenes.
#include "RoVirozeruD3D9.h"

#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruPost.h"
#include "VzLog.h"
#include "VzWindow.h"
#include "vzplat/Registry.h"

namespace VuZor {

// The interfaces and library handle that the wrappers below work on. A null pointer means the
// object does not exist: the Has queries read it that way, and the release functions set pointers
// back to null. Most wrappers use Direct3D or Device without a check, so their callers must know
// that the object is there.
D3D9_PLATFORM_OBJECTS D3D9Platform;
D3D9_DEVICE_INFO D3D9DeviceInfo;
// 1 from Graphics_D3D9_BeginSceneIfNeeded until Graphics_D3D9_EndSceneIfOpen, otherwise 0. The
// plain begin and end wrappers do not touch it, so a scene opened or closed through them directly
// is not tracked here.
int D3D9SceneOpen;

namespace {

IDirect3D9* Direct3D() { return D3D9Platform.Direct3D; }
// Read from the global at each use. A posted lambda that calls this gets the device that exists
// when the lambda runs, not the one from the time of posting.
IDirect3DDevice9* Device() { return D3D9Platform.Device; }

// One pass of the multisample check over a format: lowers the type until the adapter takes it.
// 1: taken (levels in *levels); 0: lowered to none; -1: refused with the exact flag.
int FitType(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* levels, int exact) {
  // Support for a sample type can differ between windowed and full-screen use, so the check has to
  // ask for the mode the window is in.
  const BOOL windowed = Window_IsWindowedOrDesktopMode() ? TRUE : FALSE;
  for (;;) {
    // Tries the current type before lowering it, so the highest type accepted from the requested
    // one downwards wins. With a request of 4 samples where 4 and 3 are refused and 2 is taken,
    // the loop runs three times, leaves 2 in *type and returns 1.
    if (Direct3D()->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, windowed, *type, levels) == D3D_OK)
      return 1;
    // An exact request ends on the first refusal, with *type still holding what the caller asked
    // for.
    if (exact) return -1;
    *type = static_cast<D3DMULTISAMPLE_TYPE>(*type - 1);
    // None is not put to the adapter once the loop has come down to it. It counts as the result
    // "no multisampling", which the caller tells apart from a taken type by the 0.
    if (*type == D3DMULTISAMPLE_NONE) return 0;
  }
}

}  // namespace

// ---- The Direct3D object ------------------------------------------------------------------------

HRESULT Graphics_D3D9_Direct3DCheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                     D3DFORMAT targetFormat, D3DFORMAT depthFormat) {
  return Direct3D()->CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat);
}

HRESULT Graphics_D3D9_Direct3DCheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                                D3DRESOURCETYPE resourceType, D3DFORMAT format) {
  return Direct3D()->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
}

// Fits the type and quality in place, first for the colour format and then for a 16-bit depth
// buffer. Returns -1 only when an exact request is refused. The result 0 covers both a fitted type
// and a fall to none, so the caller must read *type to learn which of the two happened.
int Graphics_D3D9_CheckMultisample(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int exact) {
  DWORD color = 0, depth = 0;
  // Both passes work on the same *type, so the depth pass starts from whatever the colour pass
  // left. If colour lowers 8 to 4, depth is first asked about 4.
  for (auto [pass, levels] : {std::pair{format, &color}, std::pair{D3DFMT_D16, &depth}}) {
    const int fit = FitType(pass, type, levels, exact);
    // Either outcome means there is no multisampling to set a quality for, so the quality becomes
    // 0 and the remaining pass is skipped.
    if (fit <= 0) {
      *quality = 0;
      return fit;
    }
  }
  // The adapter reports a number of levels while valid qualities count from 0, hence the minus
  // one. With 4 levels for colour and 2 for depth the highest quality is 1, and a requested 3 is
  // cut to 1. A lower request is kept.
  const DWORD highest = (color < depth ? color : depth) - 1;
  if (*quality > highest) *quality = highest;
  return 0;
}

int Graphics_D3D9_CheckMultisampleAsync(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int exact,
                                        int posted) {
  // Only the value 1 posts here, while the other wrappers hand their posted argument on unchanged.
  // The lambda copies the pointers and not the values behind them, so *type and *quality must stay
  // alive until the check has run.
  return Graphics_RunOrPost(posted == 1, [=] { return Graphics_D3D9_CheckMultisample(format, type, quality, exact); });
}

HRESULT Graphics_D3D9_Direct3DGetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) {
  return Direct3D()->GetAdapterIdentifier(adapter, flags, identifier);
}

HMONITOR Graphics_D3D9_Direct3DGetAdapterMonitor(UINT adapter) { return Direct3D()->GetAdapterMonitor(adapter); }

// Asks the Direct3D object about an adapter, so it works before a device exists.
// Graphics_D3D9_DeviceGetDeviceCaps needs the device itself.
HRESULT Graphics_D3D9_Direct3DGetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  return Direct3D()->GetDeviceCaps(adapter, type, caps);
}

// ---- The device ---------------------------------------------------------------------------------

HRESULT Graphics_D3D9_DeviceBeginScene() { return Device()->BeginScene(); }
// Leaves D3D9SceneOpen alone. Code that uses the lazy scenes goes through
// Graphics_D3D9_EndSceneIfOpen, which clears the flag and then calls this.
HRESULT Graphics_D3D9_DeviceEndScene() { return Device()->EndScene(); }

// A count of 0 with null rects clears the whole viewport. The depth and stencil values matter only
// when the flags name those buffers.
HRESULT Graphics_D3D9_DeviceClear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                  DWORD stencil) {
  return Device()->Clear(count, rects, flags, color, z, stencil);
}

HRESULT Graphics_D3D9_DeviceColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  return Device()->ColorFill(surface, rect, color);
}

int Graphics_D3D9_DeviceColorFillAsync(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color, int posted) {
  // The rectangle is captured as a pointer, so the RECT behind it must still exist when the fill
  // runs. The same holds for the other rectangles, points and output pointers that the posting
  // wrappers below take.
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D9_DeviceColorFill(surface, rect, color); });
}

HRESULT Graphics_D3D9_DeviceCreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DCubeTexture9** texture, HANDLE* shared) {
  return Device()->CreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
}

int Graphics_D3D9_DeviceCreateCubeTextureAsync(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DCubeTexture9** texture, HANDLE* shared, int posted) {
  // The new texture's pointer is written through the caller's address when the lambda runs, which
  // for a posted call is on the main thread. The caller must not read it before the call is done.
  return Graphics_RunOrPost(posted, [=] {
    return Graphics_D3D9_DeviceCreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
  });
}

HRESULT Graphics_D3D9_DeviceCreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                      D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                                      IDirect3DSurface9** surface, HANDLE* shared) {
  return Device()->CreateDepthStencilSurface(width, height, format, multisample, quality, discard, surface, shared);
}

int Graphics_D3D9_DeviceCreateDepthStencilSurfaceAsync(UINT width, UINT height, D3DFORMAT format,
                                                       D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                                       IDirect3DSurface9** surface, HANDLE* shared, int posted) {
  return Graphics_RunOrPost(posted, [=] {
    return Graphics_D3D9_DeviceCreateDepthStencilSurface(width, height, format, multisample, quality, discard,
                                                         surface, shared);
  });
}

// Unlike the plain create wrappers, this one reduces the result to 0 or -1, so a caller cannot
// tell a missing device from a failed creation.
int Graphics_D3D9_DeviceCreateIndexBufferAsync(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DIndexBuffer9** buffer, int posted) {
  return Graphics_RunOrPost(posted, [=] {
    // Tested inside the lambda, on the thread that makes the call, because the device may have
    // been released between posting and running. The caller's buffer pointer is left unwritten in
    // that case.
    if (!Device()) return -1;
    return Device()->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr) == D3D_OK ? 0 : -1;
  });
}

HRESULT Graphics_D3D9_DeviceCreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                        IDirect3DSurface9** surface, HANDLE* shared) {
  return Device()->CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
}

int Graphics_D3D9_DeviceCreateOffscreenPlainSurfaceAsync(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                         IDirect3DSurface9** surface, HANDLE* shared, int posted) {
  return Graphics_RunOrPost(posted, [=] {
    return Graphics_D3D9_DeviceCreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
  });
}

HRESULT Graphics_D3D9_DeviceCreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) {
  return Device()->CreatePixelShader(code, shader);
}

int Graphics_D3D9_DeviceCreatePixelShaderAsync(const DWORD* code, IDirect3DPixelShader9** shader, int posted) {
  // The shader code is not copied into the lambda, only its address is. The caller has to keep the
  // code in memory until the shader has been created.
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D9_DeviceCreatePixelShader(code, shader); });
}

HRESULT Graphics_D3D9_DeviceCreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL lockable,
                                               IDirect3DSurface9** surface, HANDLE* shared) {
  return Device()->CreateRenderTarget(width, height, format, multisample, quality, lockable, surface, shared);
}

int Graphics_D3D9_DeviceCreateRenderTargetAsync(UINT width, UINT height, D3DFORMAT format,
                                                D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL lockable,
                                                IDirect3DSurface9** surface, HANDLE* shared, int posted) {
  return Graphics_RunOrPost(posted, [=] {
    return Graphics_D3D9_DeviceCreateRenderTarget(width, height, format, multisample, quality, lockable, surface,
                                                  shared);
  });
}

HRESULT Graphics_D3D9_DeviceCreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) {
  return Device()->CreateTexture(width, height, levels, usage, format, pool, texture, shared);
}

int Graphics_D3D9_DeviceCreateTextureAsync(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                           D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared, int posted) {
  return Graphics_RunOrPost(posted, [=] {
    return Graphics_D3D9_DeviceCreateTexture(width, height, levels, usage, format, pool, texture, shared);
  });
}

// Follows the same rules as the index buffer creation: the device is tested when the call runs,
// and the result is 0 or -1 rather than the HRESULT.
int Graphics_D3D9_DeviceCreateVertexBufferAsync(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                IDirect3DVertexBuffer9** buffer, int posted) {
  return Graphics_RunOrPost(posted, [=] {
    if (!Device()) return -1;
    return Device()->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr) == D3D_OK ? 0 : -1;
  });
}

// The element array has no count, so Direct3D reads it up to its D3DDECL_END entry, which must be
// there. There is no posting form of this call, so it runs on the calling thread.
HRESULT Graphics_D3D9_DeviceCreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                    IDirect3DVertexDeclaration9** declaration) {
  return Device()->CreateVertexDeclaration(elements, declaration);
}

HRESULT Graphics_D3D9_DeviceCreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) {
  return Device()->CreateVertexShader(code, shader);
}

int Graphics_D3D9_DeviceCreateVertexShaderAsync(const DWORD* code, IDirect3DVertexShader9** shader, int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D9_DeviceCreateVertexShader(code, shader); });
}

HRESULT Graphics_D3D9_DeviceCreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                                HANDLE* shared) {
  return Device()->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture, shared);
}

// The last argument counts primitives, not indices: two triangles of a triangle list are a count
// of 2 and use six indices from startIndex on.
HRESULT Graphics_D3D9_DeviceDrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertices,
                                                 UINT startIndex, UINT count) {
  return Device()->DrawIndexedPrimitive(type, baseVertex, minIndex, vertices, startIndex, count);
}

// Draws from caller memory, which can be reused once the call returns. Direct3D leaves stream
// source 0 and the index buffer unset afterwards, so a later draw from buffers must set both
// again.
HRESULT Graphics_D3D9_DeviceDrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                                   const void* indices, D3DFORMAT indexFormat, const void* data,
                                                   UINT stride) {
  return Device()->DrawIndexedPrimitiveUP(type, minIndex, vertices, count, indices, indexFormat, data, stride);
}

// Like the indexed form, this leaves stream source 0 unset, so a vertex buffer bound before the
// call has to be bound again before the next buffer draw.
HRESULT Graphics_D3D9_DeviceDrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
  return Device()->DrawPrimitiveUP(type, count, data, stride);
}

// The surface comes back with a reference added for the caller, who must release it. A back buffer
// reference still held makes a later device reset fail.
HRESULT Graphics_D3D9_DeviceGetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                          IDirect3DSurface9** surface) {
  return Device()->GetBackBuffer(swapChain, index, type, surface);
}

// Adds a reference that the caller must release, as with the back buffer.
HRESULT Graphics_D3D9_DeviceGetDepthStencilSurface(IDirect3DSurface9** surface) {
  return Device()->GetDepthStencilSurface(surface);
}

HRESULT Graphics_D3D9_DeviceGetDeviceCaps(D3DCAPS9* caps) { return Device()->GetDeviceCaps(caps); }
HRESULT Graphics_D3D9_DeviceGetMaterial(D3DMATERIAL9* material) { return Device()->GetMaterial(material); }

// Copies from video memory to a system-memory surface of the same size and format. The processor
// waits for the graphics work on the target to finish, so this is slow in the middle of a frame.
HRESULT Graphics_D3D9_DeviceGetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) {
  return Device()->GetRenderTargetData(target, dest);
}

HRESULT Graphics_D3D9_DeviceLightEnable(DWORD index, BOOL enable) { return Device()->LightEnable(index, enable); }

HRESULT Graphics_D3D9_DeviceSetDepthStencilSurface(IDirect3DSurface9* surface) {
  return Device()->SetDepthStencilSurface(surface);
}

HRESULT Graphics_D3D9_DeviceSetDialogBoxMode(BOOL enable) { return Device()->SetDialogBoxMode(enable); }
// The vertex format and the vertex declaration share one device setting, so the later of this call
// and Graphics_D3D9_DeviceSetVertexDeclaration decides how vertices are read.
HRESULT Graphics_D3D9_DeviceSetFVF(DWORD fvf) { return Device()->SetFVF(fvf); }
HRESULT Graphics_D3D9_DeviceSetIndices(IDirect3DIndexBuffer9* buffer) { return Device()->SetIndices(buffer); }

HRESULT Graphics_D3D9_DeviceSetLight(DWORD index, const D3DLIGHT9* light) { return Device()->SetLight(index, light); }

HRESULT Graphics_D3D9_DeviceSetMaterial(const D3DMATERIAL9* material) { return Device()->SetMaterial(material); }

// A null shader returns pixel processing to the fixed-function texture stages.
HRESULT Graphics_D3D9_DeviceSetPixelShader(IDirect3DPixelShader9* shader) { return Device()->SetPixelShader(shader); }

// Here count is a number of single BOOL values, unlike the float and integer forms, which count
// registers of four values.
HRESULT Graphics_D3D9_DeviceSetPixelShaderConstantB(UINT first, const BOOL* data, UINT count) {
  return Device()->SetPixelShaderConstantB(first, data, count);
}

// Both first and count are in registers of four floats. A count of 2 reads 8 floats from data, so
// passing the number of floats would read past the array.
HRESULT Graphics_D3D9_DeviceSetPixelShaderConstantF(UINT first, const float* data, UINT count) {
  return Device()->SetPixelShaderConstantF(first, data, count);
}

// Counts registers of four ints, so a count of 1 reads 4 ints from data.
HRESULT Graphics_D3D9_DeviceSetPixelShaderConstantI(UINT first, const int* data, UINT count) {
  return Device()->SetPixelShaderConstantI(first, data, count);
}

HRESULT Graphics_D3D9_DeviceSetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  return Device()->SetRenderState(state, value);
}

// Setting target 0 also resets the viewport to the whole of the new target, so a smaller viewport
// has to be set after this call and not before it.
HRESULT Graphics_D3D9_DeviceSetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  return Device()->SetRenderTarget(index, surface);
}

HRESULT Graphics_D3D9_DeviceSetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  return Device()->SetSamplerState(sampler, type, value);
}

HRESULT Graphics_D3D9_DeviceSetScissorRect(const RECT* rect) { return Device()->SetScissorRect(rect); }

HRESULT Graphics_D3D9_DeviceSetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  return Device()->SetStreamSource(stream, buffer, offset, stride);
}

// The device keeps its own reference to a bound texture, so a texture the caller releases lives on
// until the stage gets another one. Null empties the stage.
HRESULT Graphics_D3D9_DeviceSetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  return Device()->SetTexture(stage, texture);
}

HRESULT Graphics_D3D9_DeviceSetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  return Device()->SetTextureStageState(stage, type, value);
}

HRESULT Graphics_D3D9_DeviceSetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  return Device()->SetTransform(state, matrix);
}

HRESULT Graphics_D3D9_DeviceSetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  return Device()->SetVertexDeclaration(declaration);
}

// A null shader returns to fixed-function vertex processing, which uses the transforms, lights and
// material set through the wrappers above.
HRESULT Graphics_D3D9_DeviceSetVertexShader(IDirect3DVertexShader9* shader) {
  return Device()->SetVertexShader(shader);
}

HRESULT Graphics_D3D9_DeviceSetVertexShaderConstantB(UINT first, const BOOL* data, UINT count) {
  return Device()->SetVertexShaderConstantB(first, data, count);
}

// Counts registers of four floats as the pixel shader form does: a 4 by 4 matrix is a count of 4
// and reads 16 floats.
HRESULT Graphics_D3D9_DeviceSetVertexShaderConstantF(UINT first, const float* data, UINT count) {
  return Device()->SetVertexShaderConstantF(first, data, count);
}

HRESULT Graphics_D3D9_DeviceSetVertexShaderConstantI(UINT first, const int* data, UINT count) {
  return Device()->SetVertexShaderConstantI(first, data, count);
}

HRESULT Graphics_D3D9_DeviceSetViewport(const D3DVIEWPORT9* viewport) { return Device()->SetViewport(viewport); }

HRESULT Graphics_D3D9_DeviceStretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  return Device()->StretchRect(source, sourceRect, dest, destRect, filter);
}

// Turns the cooperative level into a plain flag: 0 when the device can be used, 1 otherwise. A
// device that is still lost and one that is ready to be reset both give 1.
int Graphics_D3D9_DeviceTestCooperativeLevel() { return Device()->TestCooperativeLevel() != D3D_OK ? 1 : 0; }

int Graphics_D3D9_DeviceUpdateSurfaceAsync(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                           const POINT* destPoint, int posted) {
  // The posted case queues this same function with posted set to 0, so the second entry falls
  // through to the device call and the recursion ends after one step. The direct case does not go
  // through Graphics_RunOrPost at all.
  if (posted)
    return Graphics_RunOrPost(posted, [=] {
      return Graphics_D3D9_DeviceUpdateSurfaceAsync(source, sourceRect, dest, destPoint, 0);
    });
  return Device()->UpdateSurface(source, sourceRect, dest, destPoint);
}

// Copies from a system-memory texture to one in the default pool, and only the parts of the source
// marked as changed.
HRESULT Graphics_D3D9_DeviceUpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
  return Device()->UpdateTexture(source, dest);
}

int Graphics_D3D9_DeviceUpdateTextureAsync(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest, int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D9_DeviceUpdateTexture(source, dest); });
}

// ---- Resources the caller holds -----------------------------------------------------------------

int Graphics_D3D9_CubeTextureGetCubeMapSurfaceAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                                    IDirect3DSurface9** surface, int posted) {
  // The surface carries a reference of its own that the caller must release, apart from the one on
  // the texture.
  return Graphics_RunOrPost(posted, [=] { return texture->GetCubeMapSurface(face, level, surface); });
}

// The locked pitch and pointer are filled in when the call runs, so they mean nothing before that.
// Each successful lock needs an unlock of the same face and level before the texture is drawn
// with.
int Graphics_D3D9_CubeTextureLockRectAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                           D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int posted) {
  return Graphics_RunOrPost(posted, [=] { return texture->LockRect(face, level, locked, rect, flags); });
}

int Graphics_D3D9_CubeTextureUnlockRectAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                             int posted) {
  return Graphics_RunOrPost(posted, [=] { return texture->UnlockRect(face, level); });
}

// Adds a reference to the level's surface. The caller releases it separately from the texture.
HRESULT Graphics_D3D9_TextureGetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface) {
  return texture->GetSurfaceLevel(level, surface);
}

int Graphics_D3D9_TextureGetSurfaceLevelAsync(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface,
                                              int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D9_TextureGetSurfaceLevel(texture, level, surface); });
}

int Graphics_D3D9_TextureLockRectAsync(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                       DWORD flags, int posted) {
  return Graphics_RunOrPost(posted, [=] { return texture->LockRect(level, locked, rect, flags); });
}

int Graphics_D3D9_TextureUnlockRectAsync(IDirect3DTexture9* texture, UINT level, int posted) {
  // The texture is captured as a bare pointer without an added reference, so it must not be
  // released before the unlock has run. This applies to the other posted calls on resources too.
  return Graphics_RunOrPost(posted, [=] { return texture->UnlockRect(level); });
}

HRESULT Graphics_D3D9_SurfaceGetDesc(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc) {
  return surface->GetDesc(desc);
}

HRESULT Graphics_D3D9_SurfaceLockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect,
                                      DWORD flags) {
  return surface->LockRect(locked, rect, flags);
}

int Graphics_D3D9_SurfaceLockRectAsync(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect,
                                       DWORD flags, int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D9_SurfaceLockRect(surface, locked, rect, flags); });
}

HRESULT Graphics_D3D9_SurfaceUnlockRect(IDirect3DSurface9* surface) { return surface->UnlockRect(); }

int Graphics_D3D9_SurfaceUnlockRectAsync(IDirect3DSurface9* surface, int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D9_SurfaceUnlockRect(surface); });
}

// Vertex and index buffers each declare Lock and Unlock on their own interface and not on a common
// base, so there is an overload for each kind. An offset and size of 0 lock the whole buffer.
HRESULT Graphics_D3D9_BufferLock(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags) {
  return buffer->Lock(offset, size, data, flags);
}

HRESULT Graphics_D3D9_BufferLock(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags) {
  return buffer->Lock(offset, size, data, flags);
}

int Graphics_D3D9_BufferLockAsync(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                                  int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D9_BufferLock(buffer, offset, size, data, flags); });
}

int Graphics_D3D9_BufferLockAsync(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                                  int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D9_BufferLock(buffer, offset, size, data, flags); });
}

HRESULT Graphics_D3D9_BufferUnlock(IDirect3DVertexBuffer9* buffer) { return buffer->Unlock(); }
HRESULT Graphics_D3D9_BufferUnlock(IDirect3DIndexBuffer9* buffer) { return buffer->Unlock(); }

int Graphics_D3D9_BufferUnlockAsync(IDirect3DVertexBuffer9* buffer, int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D9_BufferUnlock(buffer); });
}

int Graphics_D3D9_BufferUnlockAsync(IDirect3DIndexBuffer9* buffer, int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D9_BufferUnlock(buffer); });
}

// Takes IUnknown, so one function serves textures, surfaces, buffers and shaders alike. The result
// is the reference count left and not an error code, so a value above 0 only says that other
// holders remain. The object must not be null.
int Graphics_D3D9_ReleaseObjectAsync(IUnknown* object, int posted) {
  return Graphics_RunOrPost(posted, [=] { return object->Release(); });
}

// ---- Queries, library and object lifetime ---------------------------------------------------------

int Graphics_D3D9_HasDirect3D() { return D3D9Platform.Direct3D ? 1 : 0; }
int Graphics_D3D9_HasDirect3DEx() { return D3D9Platform.Direct3DEx ? 1 : 0; }
// Tells only that a device object exists. A lost device still gives 1 here;
// Graphics_D3D9_DeviceTestCooperativeLevel reports whether it can be used.
int Graphics_D3D9_HasDevice() { return D3D9Platform.Device ? 1 : 0; }

int Graphics_D3D9_LoadLibrary() {
  // The cast is needed because char16_t and wchar_t are different types in C++, although both are
  // 16 bits wide on Windows.
  D3D9Platform.Library = vzplat::LoadLibraryW(reinterpret_cast<LPCWSTR>(u"d3d9.dll"));
  if (!D3D9Platform.Library) {
    Log_AddTextUtf16(u"d3d9.dll の読み込みに失敗しました\n");
    return -1;
  }
  return 0;
}

// Must come after the Direct3D object and the device are released, because their code lives in
// this library and a later call on them would jump into unloaded memory.
int Graphics_D3D9_FreeLibrary() {
  if (D3D9Platform.Library) {
    Log_AddTextUtf16(u"d3d9.dll の解放 1\n");
    vzplat::FreeLibrary(D3D9Platform.Library);
    // Clearing the handle makes a second call do nothing, so the library is not freed twice for
    // one load.
    D3D9Platform.Library = nullptr;
  }
  return 0;
}

// Returns the reference count left after the release, so a value above 0 means something else
// still holds the object. 0 also comes back when there was no object to release.
int Graphics_D3D9_ReleaseDirect3D() {
  if (!D3D9Platform.Direct3D) return 0;
  const ULONG left = D3D9Platform.Direct3D->Release();
  D3D9Platform.Direct3D = nullptr;
  // Cleared without a Release of its own: only the reference held through the Direct3D pointer is
  // given back. Leaving it set would make Graphics_D3D9_HasDirect3DEx report an object that is
  // gone.
  D3D9Platform.Direct3DEx = nullptr;
  return static_cast<int>(left);
}

int Graphics_D3D9_ReleaseDevice() {
  // The swap chain belongs to the device and goes first. It has its own test, so it is released
  // even when the device pointer is already null.
  if (D3D9Platform.SwapChain) {
    D3D9Platform.SwapChain->Release();
    D3D9Platform.SwapChain = nullptr;
  }
  if (D3D9Platform.Device) {
    Log_AddTextUtf16(u"Direct3DDevice9 の解放 2\n");
    D3D9Platform.Device->Release();
    D3D9Platform.Device = nullptr;
    // Set to null together with Device and without a second Release, so that the two pointers
    // never disagree about whether a device exists.
    D3D9Platform.DeviceEx = nullptr;
  }
  return 0;
}

// ---- Scenes ---------------------------------------------------------------------------------------

void Graphics_D3D9_BeginSceneIfNeeded() {
  // Draw code can call this before each draw: only the first call opens a scene, and later ones
  // return here until the scene is ended. Without a device it does nothing.
  if (!D3D9Platform.Direct3D || !D3D9Platform.Device || D3D9SceneOpen) return;
  Graphics_D3D9_DeviceBeginScene();
  D3D9SceneOpen = 1;
  // The first draw of a scene prepares its states again.
  D3D9DrawSettings.lastFlags = 0;
}

// Returns 0 when there is no Direct3D object, 1 when no scene was open, and otherwise the result
// of ending the scene, which is 0 on success.
int Graphics_D3D9_EndSceneIfOpen() {
  if (!D3D9Platform.Direct3D) return 0;
  if (!D3D9SceneOpen) return 1;
  // Cleared before the call, so the next draw opens a new scene even when EndScene reports an
  // error.
  D3D9SceneOpen = 0;
  return static_cast<int>(Graphics_D3D9_DeviceEndScene());
}

}  // namespace VuZor
