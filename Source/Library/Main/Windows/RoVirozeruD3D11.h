// The Direct3D 11 back end's platform layer: the module record of its platform objects, the live
// object counters, one small operation per platform method it calls (with "Async" variants that a
// loader thread uses to have the main thread make the call), and the set-up of the libraries, the
// DXGI factory, the adapter table and the device.
#pragma once

#include "vzplat/D3D11.h"

namespace VuZor {

// ---- Module record ------------------------------------------------------------------------------

struct D3D11_PLATFORM_OBJECTS {
  // The interfaces below run code inside these two modules, so each module has to stay loaded
  // until the objects that came from it are released.
  HMODULE D3D11Library;
  HMODULE DxgiLibrary;
  IDXGIDevice1* DxgiDevice;
  // In DXGI each numbered adapter interface extends the one before it. A newer one obtained
  // through QueryInterface carries a reference of its own and needs its own Release, even though
  // it names the same adapter.
  IDXGIAdapter* Adapter;
  IDXGIAdapter1* Adapter1;
  IDXGIAdapter2* Adapter2;
  IDXGIAdapter3* Adapter3;
  IDXGIAdapter4* Adapter4;
  IDXGIFactory* Factory;    // the factory in use (one reference)
  // Being an alias without a reference, this pointer must not be released next to Factory: that
  // would take one count too many. It dies together with Factory.
  IDXGIFactory1* Factory1;  // the same object when made by CreateDXGIFactory1; no reference
  IDXGIFactory2* Factory2;  // the same object when made by CreateDXGIFactory2; no reference
  // Holds its own reference, so releasing Factory alone leaves the DXGI factory object alive until
  // this pointer is released too.
  IDXGIFactory6* Factory6;  // queried from the factory (own reference)
  ID3D11Device* Device;
  // Direct3D 11 does not let two threads use the immediate context at once, while a device's
  // creation methods are free-threaded by default. Calls on this pointer from a loader thread
  // therefore have to be brought to the main thread.
  ID3D11DeviceContext* Context;
  D3D_FEATURE_LEVEL FeatureLevel;
};
// The device can be created again during a run, so a copy of Device or Context kept elsewhere may
// outlive its object; read the pointers from this record at the time of use.
extern D3D11_PLATFORM_OBJECTS D3D11Platform;

// Live objects per interface, created minus released through this layer; never reset.
enum D3D11_OBJECT_KIND {
  // The enumerators are indices into D3D11_OBJECT_COUNTS::Count, starting at 0 here and reaching
  // 14 at the sampler state.
  D3D11_OBJECT_BUFFER,
  D3D11_OBJECT_TEXTURE1D,
  D3D11_OBJECT_TEXTURE2D,
  D3D11_OBJECT_TEXTURE3D,
  D3D11_OBJECT_SHADER_RESOURCE_VIEW,
  D3D11_OBJECT_RENDER_TARGET_VIEW,
  D3D11_OBJECT_DEPTH_STENCIL_VIEW,
  D3D11_OBJECT_INPUT_LAYOUT,
  D3D11_OBJECT_VERTEX_SHADER,
  D3D11_OBJECT_GEOMETRY_SHADER,
  D3D11_OBJECT_PIXEL_SHADER,
  D3D11_OBJECT_BLEND_STATE,
  D3D11_OBJECT_DEPTH_STENCIL_STATE,
  D3D11_OBJECT_RASTERIZER_STATE,
  D3D11_OBJECT_SAMPLER_STATE,
  // Has to stay last: its value, 15, is the number of kinds above it and the size of the counter
  // array. A kind added after it would index past the array's end.
  D3D11_OBJECT_KIND_COUNT
};
struct D3D11_OBJECT_COUNTS {
  // Indexed by D3D11_OBJECT_KIND. Three buffers created and one released leave
  // Count[D3D11_OBJECT_BUFFER] at 2. An object created or released by a direct interface call
  // bypasses the counters and makes them drift.
  int Count[D3D11_OBJECT_KIND_COUNT];
};
// The counters are plain ints, not atomics, so they need to be changed by one thread at a time to
// stay exact.
extern D3D11_OBJECT_COUNTS D3D11ObjectCounts;

// ---- Immediate context ---------------------------------------------------------------------------

void Graphics_D3D11_ContextCSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count);
// The flags choose depth, stencil or both; a part not named keeps its contents. The clear covers
// the whole view, whatever viewport or scissor rectangle is set.
void Graphics_D3D11_ContextClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                 UINT8 stencil);
// Takes the direct form's parameters plus `posted`, the pattern the other Async variants follow
// too; they return a value even where the direct form is void.
int Graphics_D3D11_ContextClearDepthStencilViewAsync(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                     UINT8 stencil, int posted);
// The array parameter is really a pointer, so the compiler does not check that four floats (red,
// green, blue, alpha) are there. Viewport and scissor do not limit this clear.
void Graphics_D3D11_ContextClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]);
int Graphics_D3D11_ContextClearRenderTargetViewAsync(ID3D11RenderTargetView* view, const FLOAT color[4],
                                                     int posted);
// Direct3D copies the entire resource and does not scale or convert: both must be different
// resources of the same type and size, with compatible formats.
void Graphics_D3D11_ContextCopyResource(ID3D11Resource* dest, ID3D11Resource* source);
// A null box takes the whole source subresource. The box's right, bottom and back are exclusive:
// left 10 and right 20 copy 10 columns. A subresource number is mip + slice * mip levels, so mip 1
// of slice 2 in a texture of 5 levels is 11.
void Graphics_D3D11_ContextCopySubresourceRegion(ID3D11Resource* dest, UINT destSubresource, UINT x, UINT y, UINT z,
                                                 ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box);
// A null shader switches the stage off. Hull and domain shaders work as a pair, so set or clear
// this one together with Graphics_D3D11_ContextHSSetShader.
void Graphics_D3D11_ContextDSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count);
void Graphics_D3D11_ContextDraw(UINT vertexCount, UINT firstVertex);
// baseVertex is added to each index before the vertex is fetched and may be negative: index 3 with
// baseVertex 100 reads vertex 103.
void Graphics_D3D11_ContextDrawIndexed(UINT indexCount, UINT firstIndex, INT baseVertex);
void Graphics_D3D11_ContextGSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count);
void Graphics_D3D11_ContextHSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count);
// The format is DXGI_FORMAT_R16_UINT or DXGI_FORMAT_R32_UINT and the offset is in bytes: to start
// at the seventh 16-bit index, pass 12.
void Graphics_D3D11_ContextIASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset);
void Graphics_D3D11_ContextIASetInputLayout(ID3D11InputLayout* layout);
void Graphics_D3D11_ContextIASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
// The three arrays run in parallel with `count` entries each; entry i goes to slot first + i.
// Strides and offsets are in bytes.
void Graphics_D3D11_ContextIASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers,
                                              const UINT* strides, const UINT* offsets);
// On success the subresource must be unmapped before the GPU may use it. Rows lie RowPitch bytes
// apart, which can exceed the pixel bytes: 100 pixels of 4 bytes fill 400, but with a RowPitch of
// 512 row 3 starts at byte 1536. D3D11_MAP_WRITE_DISCARD drops the old contents, so everything
// needed later must be written again.
HRESULT Graphics_D3D11_ContextMap(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                  D3D11_MAPPED_SUBRESOURCE* mapped);
// The mapped pointer is good until the matching Graphics_D3D11_ContextUnmapAsync for the same
// resource and subresource.
HRESULT Graphics_D3D11_ContextMapAsync(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                       D3D11_MAPPED_SUBRESOURCE* mapped, int posted);
// A null factor stands for 1, 1, 1, 1 and a null state for the default, blending off. A sampleMask
// of 0xffffffff lets every sample through; 0 would write nothing.
void Graphics_D3D11_ContextOMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask);
void Graphics_D3D11_ContextOMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef);
// Replaces the whole set of targets, including the depth view: slots from `count` on are unbound,
// and a null depth leaves drawing without a depth buffer. Bound views must agree in size and
// sample count.
void Graphics_D3D11_ContextOMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                              ID3D11DepthStencilView* depth);
void Graphics_D3D11_ContextPSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers);
void Graphics_D3D11_ContextPSSetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers);
void Graphics_D3D11_ContextPSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count);
// Direct3D puts null in a slot whose resource is still bound for writing, so a texture just drawn
// to has to leave the render targets before it is bound here.
void Graphics_D3D11_ContextPSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views);
void Graphics_D3D11_ContextRSSetState(ID3D11RasterizerState* state);
// Sets the viewports as a whole; those not covered by `count` are disabled.
void Graphics_D3D11_ContextRSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
// The source is multisampled and the destination is not. The format matters where the resources
// are typeless, since it tells how to average the samples.
void Graphics_D3D11_ContextResolveSubresource(ID3D11Resource* dest, UINT destSubresource, ID3D11Resource* source,
                                              UINT sourceSubresource, DXGI_FORMAT format);
// The only Unmap operation: a direct call passes 0.
int Graphics_D3D11_ContextUnmapAsync(ID3D11Resource* resource, UINT subresource, int posted);
// A null box writes the whole subresource. rowPitch is the byte distance between rows in `data`,
// not in the texture. The destination must be neither dynamic nor immutable; dynamic resources are
// filled through Map.
void Graphics_D3D11_ContextUpdateSubresource(ID3D11Resource* dest, UINT subresource, const D3D11_BOX* box,
                                             const void* data, UINT rowPitch, UINT depthPitch);
int Graphics_D3D11_ContextUpdateSubresourceAsync(ID3D11Resource* dest, UINT subresource, const D3D11_BOX* box,
                                                 const void* data, UINT rowPitch, UINT depthPitch, int posted);
void Graphics_D3D11_ContextVSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers);
void Graphics_D3D11_ContextVSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count);

// ---- Device ------------------------------------------------------------------------------------

HRESULT Graphics_D3D11_DeviceCheckFormatSupport(DXGI_FORMAT format, UINT* support);
// Fits a multisample request to what the device supports for the format and for D16_UNORM.
int Graphics_D3D11_CheckMultisample(DXGI_FORMAT format, int* samples, int* quality, int strict);
// The two pointers carry the request in and the fitted values out. Direct3D reports a number of
// quality levels per sample count, so the highest usable quality is that number minus 1, and 0
// levels means the count is unsupported.
int Graphics_D3D11_CheckMultisampleAsync(DXGI_FORMAT format, int* samples, int* quality, int strict, int posted);
// Direct3D returns the existing object with one more reference when an equal description is
// created again, so two creations can yield the same pointer. Each still needs its own release.
HRESULT Graphics_D3D11_DeviceCreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state);
// With null data the contents start undefined, and an immutable buffer is refused. A constant
// buffer's ByteWidth must be a multiple of 16: 20 bytes of constants need 32.
HRESULT Graphics_D3D11_DeviceCreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                          ID3D11Buffer** buffer);
HRESULT Graphics_D3D11_DeviceCreateBufferAsync(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                               ID3D11Buffer** buffer, int posted);
HRESULT Graphics_D3D11_DeviceCreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                     ID3D11DepthStencilState** state);
// A null desc views mip level 0 in the resource's own format. A typeless texture has no such
// format and needs a desc.
HRESULT Graphics_D3D11_DeviceCreateDepthStencilView(ID3D11Resource* resource,
                                                    const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                    ID3D11DepthStencilView** view);
HRESULT Graphics_D3D11_DeviceCreateDepthStencilViewAsync(ID3D11Resource* resource,
                                                         const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                         ID3D11DepthStencilView** view, int posted);
HRESULT Graphics_D3D11_DeviceCreateGeometryShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                                  ID3D11GeometryShader** shader);
HRESULT Graphics_D3D11_DeviceCreateGeometryShaderAsync(const void* code, SIZE_T codeSize,
                                                       ID3D11ClassLinkage* linkage, ID3D11GeometryShader** shader,
                                                       int posted);
// The code is a vertex shader's bytecode, against whose input signature the elements are checked.
// The layout then also serves other vertex shaders with the same input signature.
HRESULT Graphics_D3D11_DeviceCreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                               const void* code, SIZE_T codeSize, ID3D11InputLayout** layout);
HRESULT Graphics_D3D11_DeviceCreatePixelShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                               ID3D11PixelShader** shader);
HRESULT Graphics_D3D11_DeviceCreatePixelShaderAsync(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                                    ID3D11PixelShader** shader, int posted);
HRESULT Graphics_D3D11_DeviceCreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                   ID3D11RasterizerState** state);
HRESULT Graphics_D3D11_DeviceCreateRenderTargetView(ID3D11Resource* resource,
                                                    const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                    ID3D11RenderTargetView** view);
HRESULT Graphics_D3D11_DeviceCreateRenderTargetViewAsync(ID3D11Resource* resource,
                                                         const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                         ID3D11RenderTargetView** view, int posted);
HRESULT Graphics_D3D11_DeviceCreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state);
// The view keeps its own reference to the resource, so the caller may release the texture first;
// its memory is freed once the view goes too.
HRESULT Graphics_D3D11_DeviceCreateShaderResourceView(ID3D11Resource* resource,
                                                      const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                      ID3D11ShaderResourceView** view);
HRESULT Graphics_D3D11_DeviceCreateShaderResourceViewAsync(ID3D11Resource* resource,
                                                           const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                           ID3D11ShaderResourceView** view, int posted);
// Initial data is an array with one entry per subresource: 2 slices of 3 mip levels need 6.
// MipLevels 0 asks for the full chain, down to 1 by 1.
HRESULT Graphics_D3D11_DeviceCreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                             ID3D11Texture2D** texture);
HRESULT Graphics_D3D11_DeviceCreateTexture2DAsync(const D3D11_TEXTURE2D_DESC* desc,
                                                  const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** texture,
                                                  int posted);
// The only 3D-texture creation.
HRESULT Graphics_D3D11_DeviceCreateTexture3DAsync(const D3D11_TEXTURE3D_DESC* desc,
                                                  const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** texture,
                                                  int posted);
HRESULT Graphics_D3D11_DeviceCreateVertexShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                                ID3D11VertexShader** shader);
HRESULT Graphics_D3D11_DeviceCreateVertexShaderAsync(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                                     ID3D11VertexShader** shader, int posted);

// ---- DXGI and resources ------------------------------------------------------------------------

HRESULT Graphics_D3D11_AdapterGetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc);
HRESULT Graphics_D3D11_Adapter1GetDesc1(IDXGIAdapter1* adapter, DXGI_ADAPTER_DESC1* desc);
// Enumeration counts the index up from 0 until DXGI_ERROR_NOT_FOUND, which marks the end of the
// list and is no failure. Each output returned carries a reference to release.
HRESULT Graphics_D3D11_AdapterEnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** output);
HRESULT Graphics_D3D11_OutputGetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc);
// Blocks the calling thread until the output's next vertical blank.
HRESULT Graphics_D3D11_OutputWaitForVBlank(IDXGIOutput* output);
HRESULT Graphics_D3D11_FactoryEnumAdapters(UINT index, IDXGIAdapter** adapter);
// `id` names the interface written to `adapter` and must match the pointer's real type, as void**
// hides a mismatch. Needs IDXGIFactory6, which older Windows versions lack, so ask
// Graphics_D3D11_HasFactory6 first.
HRESULT Graphics_D3D11_Factory6EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID id,
                                                          void** adapter);
// DXGI keeps this setting per factory, so it takes effect when made on the factory that created
// the window's swap chain.
HRESULT Graphics_D3D11_FactoryMakeWindowAssociation(HWND window, UINT flags);
HRESULT Graphics_D3D11_FactoryCreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain);
HRESULT Graphics_D3D11_Factory2CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                      const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                                      IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain);
// Adds a reference to the back buffer. It must be released before
// Graphics_D3D11_SwapChainResizeBuffers.
HRESULT Graphics_D3D11_SwapChainGetBuffer(IDXGISwapChain* swapChain, UINT index, REFIID id, void** texture);
HRESULT Graphics_D3D11_SwapChainGetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** output);
HRESULT Graphics_D3D11_SwapChainGetDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc);
// A syncInterval of 0 does not wait for the vertical blank; 1 waits for one. DXGI_STATUS_OCCLUDED
// is a success code, so test for it by value if a hidden window matters.
HRESULT Graphics_D3D11_SwapChainPresent(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags);
// Fails while a reference to a back buffer is held, be it the texture or a view on it. A count of
// 0 and DXGI_FORMAT_UNKNOWN keep the present values; width and height 0 take the window's client
// size.
HRESULT Graphics_D3D11_SwapChainResizeBuffers(IDXGISwapChain* swapChain, UINT count, UINT width, UINT height,
                                              DXGI_FORMAT format, UINT flags);
// The target must be null when leaving full screen. A swap chain has to be windowed again before
// its final release.
HRESULT Graphics_D3D11_SwapChainSetFullscreenState(IDXGISwapChain* swapChain, BOOL fullscreen, IDXGIOutput* target);
void Graphics_D3D11_Texture2DGetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc);
void Graphics_D3D11_RenderTargetViewGetDesc(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc);
// Adds a reference to the resource, which the caller has to release.
void Graphics_D3D11_ViewGetResource(ID3D11View* view, ID3D11Resource** resource);

// ---- Releases: each lowers its counter, then calls Release and returns the count left -------------

ULONG Graphics_ReleaseComObject(IUnknown* object);
// The counter falls on each call, even when other references keep the object alive, as with a
// state object handed out twice. The returned count tells whether the object is really gone.
ULONG Graphics_D3D11_ReleaseBlendState(ID3D11BlendState* object);
ULONG Graphics_D3D11_ReleaseBuffer(ID3D11Buffer* object);
int Graphics_D3D11_ReleaseBufferAsync(ID3D11Buffer* object, int posted);
ULONG Graphics_D3D11_ReleaseDepthStencilState(ID3D11DepthStencilState* object);
ULONG Graphics_D3D11_ReleaseDepthStencilView(ID3D11DepthStencilView* object);
int Graphics_D3D11_ReleaseDepthStencilViewAsync(ID3D11DepthStencilView* object, int posted);
ULONG Graphics_D3D11_ReleaseGeometryShader(ID3D11GeometryShader* object);
ULONG Graphics_D3D11_ReleaseInputLayout(ID3D11InputLayout* object);
ULONG Graphics_D3D11_ReleasePixelShader(ID3D11PixelShader* object);
int Graphics_D3D11_ReleasePixelShaderAsync(ID3D11PixelShader* object, int posted);
ULONG Graphics_D3D11_ReleaseRasterizerState(ID3D11RasterizerState* object);
ULONG Graphics_D3D11_ReleaseRenderTargetView(ID3D11RenderTargetView* object);
ULONG Graphics_D3D11_ReleaseSamplerState(ID3D11SamplerState* object);
ULONG Graphics_D3D11_ReleaseShaderResourceView(ID3D11ShaderResourceView* object);
ULONG Graphics_D3D11_ReleaseTexture2D(ID3D11Texture2D* object);
int Graphics_D3D11_ReleaseTexture2DAsync(ID3D11Texture2D* object, int posted);
ULONG Graphics_D3D11_ReleaseTexture3D(ID3D11Texture3D* object);
int Graphics_D3D11_ReleaseTexture3DAsync(ID3D11Texture3D* object, int posted);
ULONG Graphics_D3D11_ReleaseVertexShader(ID3D11VertexShader* object);
int Graphics_D3D11_ReleaseVertexShaderAsync(ID3D11VertexShader* object, int posted);

// ---- Queries -------------------------------------------------------------------------------------

int Graphics_D3D11_HasDevice();
int Graphics_D3D11_HasFactory();
int Graphics_D3D11_HasFactory6();
// A UTF-16 printf-style log text without the line break that Log_AddFormatUtf16 adds.
int Graphics_D3D11_LogFormatNoBreak(const char16_t* format, ...);
// Writes the live-object counters to the log; returns what the last log call returned.
int Graphics_D3D11_LogLiveObjects();

// ---- Libraries, factory, adapters and device -----------------------------------------------------

#define D3D11_MAX_ADAPTERS 16
// Sizes a fixed array in each D3D11_ADAPTER_INFO, so code filling the table has to stop at this
// many outputs, and at D3D11_MAX_ADAPTERS adapters.
#define D3D11_MAX_ADAPTER_OUTPUTS 32

struct D3D11_ADAPTER_INFO {
  DXGI_ADAPTER_DESC Desc;
  UINT Flags;  // DXGI_ADAPTER_DESC1's, 0 where the adapter has no IDXGIAdapter1
  // The number of entries of Outputs in use; those beyond it hold no output.
  int OutputCount;
  DXGI_OUTPUT_DESC Outputs[D3D11_MAX_ADAPTER_OUTPUTS];
};
struct D3D11_ADAPTER_TABLE {
  D3D11_ADAPTER_INFO Adapters[D3D11_MAX_ADAPTERS];
  int AdapterCount;
  // Since the list is built once, the descriptions are a snapshot: a display attached or moved
  // later does not show in them.
  int Listed;         // built once per process
  int ChosenAdapter;  // kept across device re-creation
};
extern D3D11_ADAPTER_TABLE D3D11Adapters;

int Graphics_D3D11_LoadD3D11Library();
// Interfaces from the library must be released before this, as their code goes away with the
// module.
int Graphics_D3D11_FreeD3D11Library();
int Graphics_D3D11_LoadDxgiLibrary(int log);
int Graphics_D3D11_FreeDxgiLibrary(int log);
int Graphics_D3D11_CreateDxgiFactory(int log);
// Ends the life of Factory1 and Factory2 as well, since they are aliases of Factory; Factory6 has
// its own reference to give back.
int Graphics_D3D11_ReleaseDxgiFactory();
int Graphics_D3D11_LogAdapters();
// 1 when the adapter that would show the main window is a software adapter (DXGI's software flag:
// a rasterizer on the processor), listing the adapters first; 0 otherwise or when none is listed.
int Graphics_D3D11_AdapterIsSoftware();
int Graphics_D3D11_MakeDevice();
// Buffers, textures, views and states hold references to their device, so one that is still alive
// keeps the device in memory after this; the live-object counters help to find it.
int Graphics_D3D11_ReleaseDevice();

}  // namespace VuZor
