// The Direct3D 11 call layer: every platform call of the back end, the live-object counters and
// the posting of calls that a loader thread makes to the main thread, which owns the device.
#include "RoVirozeruD3D11.h"

#include <cstdarg>
#include <initializer_list>
#include <utility>
#include <type_traits>

#include "RoVirozeruPost.h"
#include "VzASyncLoad.h"
#include "VzChar.h"
#include "VzLog.h"

namespace VuZor {

// Forwards calls to the device, the immediate context and the DXGI objects, mostly through the
// pointers in D3D11Platform, and keeps a count per object kind. A plain function calls at once on
// the calling thread; an Async one wraps the work in a lambda and leaves Graphics_RunOrPost to
// decide, from `posted`, where it runs. Counted creations pass through Counted and typed releases
// through CountedRelease, so the counts balance when each counted reference is given back through
// the release function of its kind. D3D11Platform must be filled before use, because the
// forwarding functions test no pointer for null.
D3D11_PLATFORM_OBJECTS D3D11Platform;
// Indexed by D3D11_OBJECT_KIND. Counted raises an entry, CountedRelease lowers it and
// Graphics_D3D11_LogLiveObjects reads it.
D3D11_OBJECT_COUNTS D3D11ObjectCounts;

namespace {

// Counts a creation that returned exactly S_OK.
HRESULT Counted(HRESULT result, D3D11_OBJECT_KIND kind) {
  // The test is for S_OK and not for SUCCEEDED, because a Direct3D 11 creation with a null output
  // pointer only validates its arguments and returns S_FALSE. No object exists then, and counting
  // it would leave the entry one too high for good.
  if (result == S_OK) ++D3D11ObjectCounts.Count[kind];
  return result;
}

// Gives back one counted reference and returns the reference count that Release reports. The
// object must not be null.
ULONG CountedRelease(IUnknown* object, D3D11_OBJECT_KIND kind) {
  // The entry falls by one per call, whether or not the object dies. An object created once but
  // released twice through here, after an AddRef elsewhere, would lower its entry by two against
  // one creation; such extra references belong to Graphics_ReleaseComObject.
  --D3D11ObjectCounts.Count[kind];
  return object->Release();
}

// The Async lambdas call this inside their bodies, so a posted call uses the context pointer that
// is current when it runs, not the one at the time of posting.
ID3D11DeviceContext* Context() { return D3D11Platform.Context; }
ID3D11Device* Device() { return D3D11Platform.Device; }

}  // namespace

// ---- Immediate context ---------------------------------------------------------------------------

void Graphics_D3D11_ContextCSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count) {
  // A null shader unbinds the compute stage. The same holds for the other SetShader calls below,
  // each for its own stage.
  Context()->CSSetShader(shader, instances, count);
}

void Graphics_D3D11_ContextClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                 UINT8 stencil) {
  Context()->ClearDepthStencilView(view, flags, depth, stencil);
}

int Graphics_D3D11_ContextClearDepthStencilViewAsync(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                     UINT8 stencil, int posted) {
  // The lambda captures by value, which copies the view pointer but takes no reference, so the
  // view must still be alive when the lambda runs. This applies to every interface pointer handed
  // to an Async function here.
  return Graphics_RunOrPost(posted, [=] { Context()->ClearDepthStencilView(view, flags, depth, stencil); });
}

void Graphics_D3D11_ContextClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
  Context()->ClearRenderTargetView(view, color);
}

int Graphics_D3D11_ContextClearRenderTargetViewAsync(ID3D11RenderTargetView* view, const FLOAT color[4],
                                                     int posted) {
  // `color` is a plain pointer in spite of its array form, so the capture holds an address. The
  // four values are read when the lambda runs, and the caller's array must last until then.
  return Graphics_RunOrPost(posted, [=] {
    const FLOAT copy[4] = {color[0], color[1], color[2], color[3]};
    Context()->ClearRenderTargetView(view, copy);
  });
}

void Graphics_D3D11_ContextCopyResource(ID3D11Resource* dest, ID3D11Resource* source) {
  // The destination comes first, as in the other copy calls. The whole resource is copied, so both
  // sides must match in type and dimensions.
  Context()->CopyResource(dest, source);
}

void Graphics_D3D11_ContextCopySubresourceRegion(ID3D11Resource* dest, UINT destSubresource, UINT x, UINT y, UINT z,
                                                 ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) {
  // A null box copies the whole source subresource. x, y and z place the result in the destination
  // and do not shift the source region.
  Context()->CopySubresourceRegion(dest, destSubresource, x, y, z, source, sourceSubresource, box);
}

void Graphics_D3D11_ContextDSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count) {
  Context()->DSSetShader(shader, instances, count);
}

void Graphics_D3D11_ContextDraw(UINT vertexCount, UINT firstVertex) { Context()->Draw(vertexCount, firstVertex); }

void Graphics_D3D11_ContextDrawIndexed(UINT indexCount, UINT firstIndex, INT baseVertex) {
  // `baseVertex` is added to each index before the vertex is fetched: index 3 with a base of 100
  // reads vertex 103. It is signed, so it may also move backwards, while `firstIndex` counts
  // indices within the index buffer.
  Context()->DrawIndexed(indexCount, firstIndex, baseVertex);
}

void Graphics_D3D11_ContextGSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count) {
  Context()->GSSetShader(shader, instances, count);
}

void Graphics_D3D11_ContextHSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count) {
  Context()->HSSetShader(shader, instances, count);
}

void Graphics_D3D11_ContextIASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  // `offset` is in bytes, so skipping 6 indices takes 12 with a 16 bit format and 24 with a 32 bit
  // one.
  Context()->IASetIndexBuffer(buffer, format, offset);
}

void Graphics_D3D11_ContextIASetInputLayout(ID3D11InputLayout* layout) { Context()->IASetInputLayout(layout); }

void Graphics_D3D11_ContextIASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  Context()->IASetPrimitiveTopology(topology);
}

void Graphics_D3D11_ContextIASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers,
                                              const UINT* strides, const UINT* offsets) {
  // The three arrays run in parallel with `count` entries each, and entry i goes to slot first +
  // i. With first 1 and count 2, slots 1 and 2 are set and slot 0 keeps its buffer. Strides and
  // offsets are in bytes.
  Context()->IASetVertexBuffers(first, count, buffers, strides, offsets);
}

HRESULT Graphics_D3D11_ContextMap(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                  D3D11_MAPPED_SUBRESOURCE* mapped) {
  // `mapped` is usable only when the result is a success, and the pointer in it is valid until the
  // subresource is unmapped. Graphics_D3D11_ContextUnmapAsync is the counterpart here for both map
  // functions.
  return Context()->Map(resource, subresource, type, flags, mapped);
}

HRESULT Graphics_D3D11_ContextMapAsync(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                       D3D11_MAPPED_SUBRESOURCE* mapped, int posted) {
  // The lambda returns the HRESULT of Map, and Graphics_RunOrPost passes a result back. `mapped`
  // points to the caller's memory and is written by whichever thread runs the lambda, so it must
  // stay in place until the call is done.
  return Graphics_RunOrPost(posted, [=] { return Context()->Map(resource, subresource, type, flags, mapped); });
}

void Graphics_D3D11_ContextOMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask) {
  // A null state restores the default blending and a null factor stands for 1, 1, 1, 1. Each bit
  // of `sampleMask` enables one sample, so a mask of 0 writes no colour at all.
  Context()->OMSetBlendState(state, factor, sampleMask);
}

void Graphics_D3D11_ContextOMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
  Context()->OMSetDepthStencilState(state, stencilRef);
}

void Graphics_D3D11_ContextOMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                              ID3D11DepthStencilView* depth) {
  // This replaces the whole set of targets: slots from `count` upwards are unbound, and a null
  // `depth` unbinds the depth buffer. To change one target, the caller has to pass the others
  // again.
  Context()->OMSetRenderTargets(count, views, depth);
}

void Graphics_D3D11_ContextPSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) {
  // Only slots first to first + count - 1 change, unlike the render targets above. A null entry in
  // the array unbinds its slot.
  Context()->PSSetConstantBuffers(first, count, buffers);
}

void Graphics_D3D11_ContextPSSetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers) {
  Context()->PSSetSamplers(first, count, samplers);
}

void Graphics_D3D11_ContextPSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count) {
  Context()->PSSetShader(shader, instances, count);
}

void Graphics_D3D11_ContextPSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) {
  // A resource that is still bound for output cannot be read as well; the runtime puts null in the
  // shader slot instead. A texture just drawn to has to leave the render targets before it is
  // bound here.
  Context()->PSSetShaderResources(first, count, views);
}

void Graphics_D3D11_ContextRSSetState(ID3D11RasterizerState* state) { Context()->RSSetState(state); }

void Graphics_D3D11_ContextRSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  // All viewports are replaced together, so those beyond `count` are disabled.
  Context()->RSSetViewports(count, viewports);
}

void Graphics_D3D11_ContextResolveSubresource(ID3D11Resource* dest, UINT destSubresource, ID3D11Resource* source,
                                              UINT sourceSubresource, DXGI_FORMAT format) {
  // Turns a multisampled source into a single-sample destination. `format` says how the samples
  // are to be read, which matters when the resources themselves are typeless.
  Context()->ResolveSubresource(dest, destSubresource, source, sourceSubresource, format);
}

int Graphics_D3D11_ContextUnmapAsync(ID3D11Resource* resource, UINT subresource, int posted) {
  // Resource and subresource must be those given to the map call. After this has run, the pointer
  // from `mapped` must not be used.
  return Graphics_RunOrPost(posted, [=] { Context()->Unmap(resource, subresource); });
}

void Graphics_D3D11_ContextUpdateSubresource(ID3D11Resource* dest, UINT subresource, const D3D11_BOX* box,
                                             const void* data, UINT rowPitch, UINT depthPitch) {
  // A null box updates the whole subresource. Pitches are in bytes: a 32 bit texture 256 pixels
  // wide with tightly packed rows has a row pitch of 1024. `depthPitch` matters only for 3D
  // textures.
  Context()->UpdateSubresource(dest, subresource, box, data, rowPitch, depthPitch);
}

int Graphics_D3D11_ContextUpdateSubresourceAsync(ID3D11Resource* dest, UINT subresource, const D3D11_BOX* box,
                                                 const void* data, UINT rowPitch, UINT depthPitch, int posted) {
  // Neither the box nor the pixels are copied by the capture, only their addresses. Both must stay
  // unchanged until the lambda has run.
  return Graphics_RunOrPost(posted,
                   [=] { Context()->UpdateSubresource(dest, subresource, box, data, rowPitch, depthPitch); });
}

void Graphics_D3D11_ContextVSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) {
  Context()->VSSetConstantBuffers(first, count, buffers);
}

void Graphics_D3D11_ContextVSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT count) {
  Context()->VSSetShader(shader, instances, count);
}

// ---- Device ------------------------------------------------------------------------------------

HRESULT Graphics_D3D11_DeviceCheckFormatSupport(DXGI_FORMAT format, UINT* support) {
  // `support` receives a set of D3D11_FORMAT_SUPPORT bits. A caller has to test the bits it needs
  // as well as the result.
  return Device()->CheckFormatSupport(format, support);
}

namespace {

// One pass of the multisample fit: lowers `samples` until the format has quality levels for it.
// 1 when a count above 1 was found (levels in `levels`), 0 when it fell to 1, -1 in strict mode.
int FitSamples(DXGI_FORMAT format, int* samples, UINT* levels, int strict) {
  // Starting from 8 on a format that offers only 4 and 2, the loop asks for 8, 7, 6, 5 and 4 and
  // returns 1 with *samples at 4. When 2 fails too, *samples becomes 1 and the result is 0, as a
  // count of 1 needs no test.
  for (;;) {
    *levels = 0;
    HRESULT hr = Device()->CheckMultisampleQualityLevels(format, static_cast<UINT>(*samples), levels);
    // The call can succeed and still report zero levels, which means that the count is not
    // supported, so both conditions are needed.
    if (hr == S_OK && *levels > 0) return 1;
    // Strict mode gives up before the count is lowered, so *samples keeps the value that was
    // refused.
    if (strict) return -1;
    if (--*samples <= 1) return 0;
  }
}

}  // namespace

// Lowers *samples and *quality to values that a colour format and a 16 bit depth buffer can share.
// The result is 0 also when multisampling was given up, so the caller reads *samples to learn the
// count; -1 comes only from strict mode.
int Graphics_D3D11_CheckMultisample(DXGI_FORMAT format, int* samples, int* quality, int strict) {
  // No multisampling was asked for: the only quality is 0 and the device is not queried.
  if (*samples == 1) {
    *quality = 0;
    return 0;
  }
  UINT colorLevels = 0, depthLevels = 0;
  // Both passes work on the same *samples, so the depth pass starts from the count that colour
  // settled on and can only lower it further. The pair is copied, but `levels` is a pointer, so
  // the results reach colorLevels and depthLevels.
  for (auto [pass, levels] : {std::pair{format, &colorLevels}, std::pair{DXGI_FORMAT_D16_UNORM, &depthLevels}}) {
    int fit = FitSamples(pass, samples, levels, strict);
    // Either pass can end the search. If colour falls to 1, the depth format is not tested at all.
    if (fit <= 0) {
      *quality = 0;
      return fit;
    }
  }
  // The colour levels are those of the count the colour pass ended with.
  const int highest = static_cast<int>(colorLevels < depthLevels ? colorLevels : depthLevels) - 1;
  // Quality numbers start at 0, so the highest is the level count minus one. With 17 colour levels
  // and 1 depth level, highest is 0 and a requested quality of 5 becomes 0. A lower request is
  // kept as it is.
  if (*quality > highest) *quality = highest;
  return 0;
}

int Graphics_D3D11_CheckMultisampleAsync(DXGI_FORMAT format, int* samples, int* quality, int strict, int posted) {
  // The whole search travels as one call, not one post per tried count. `samples` and `quality`
  // are read and written through the caller's pointers when it runs.
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D11_CheckMultisample(format, samples, quality, strict); });
}

HRESULT Graphics_D3D11_DeviceCreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
  // The runtime may return an existing state object with one more reference for an identical
  // description. The count therefore follows references handed out, and each successful call needs
  // its own release. Depth-stencil, rasterizer and sampler states behave the same way.
  return Counted(Device()->CreateBlendState(desc, state), D3D11_OBJECT_BLEND_STATE);
}

HRESULT Graphics_D3D11_DeviceCreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                          ID3D11Buffer** buffer) {
  // `data` may be null, which leaves the contents undefined; an immutable buffer must have it,
  // since it cannot be filled later.
  return Counted(Device()->CreateBuffer(desc, data, buffer), D3D11_OBJECT_BUFFER);
}

HRESULT Graphics_D3D11_DeviceCreateBufferAsync(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                               ID3D11Buffer** buffer, int posted) {
  // The lambda calls the counted function above, so the counter is raised on the thread that runs
  // the creation and only if it succeeded. Description, data and output pointer are the caller's
  // and must outlive the run. The other Async creators follow this pattern.
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D11_DeviceCreateBuffer(desc, data, buffer); });
}

HRESULT Graphics_D3D11_DeviceCreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                     ID3D11DepthStencilState** state) {
  return Counted(Device()->CreateDepthStencilState(desc, state), D3D11_OBJECT_DEPTH_STENCIL_STATE);
}

HRESULT Graphics_D3D11_DeviceCreateDepthStencilView(ID3D11Resource* resource,
                                                    const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                    ID3D11DepthStencilView** view) {
  // A null description takes the format from the resource and covers its first mip level. A
  // typeless resource needs an explicit description, because a view must have a concrete format.
  return Counted(Device()->CreateDepthStencilView(resource, desc, view), D3D11_OBJECT_DEPTH_STENCIL_VIEW);
}

HRESULT Graphics_D3D11_DeviceCreateDepthStencilViewAsync(ID3D11Resource* resource,
                                                         const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                         ID3D11DepthStencilView** view, int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D11_DeviceCreateDepthStencilView(resource, desc, view); });
}

HRESULT Graphics_D3D11_DeviceCreateGeometryShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                                  ID3D11GeometryShader** shader) {
  // `code` is compiled shader bytecode of `codeSize` bytes, not source text. `linkage` may be null
  // when the shader uses no class linkage.
  return Counted(Device()->CreateGeometryShader(code, codeSize, linkage, shader), D3D11_OBJECT_GEOMETRY_SHADER);
}

HRESULT Graphics_D3D11_DeviceCreateGeometryShaderAsync(const void* code, SIZE_T codeSize,
                                                       ID3D11ClassLinkage* linkage, ID3D11GeometryShader** shader,
                                                       int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D11_DeviceCreateGeometryShader(code, codeSize, linkage, shader); });
}

HRESULT Graphics_D3D11_DeviceCreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                               const void* code, SIZE_T codeSize, ID3D11InputLayout** layout) {
  // `code` is the bytecode of a vertex shader, against whose input signature the elements are
  // checked. The layout keeps working with other vertex shaders that have the same signature.
  return Counted(Device()->CreateInputLayout(elements, count, code, codeSize, layout), D3D11_OBJECT_INPUT_LAYOUT);
}

HRESULT Graphics_D3D11_DeviceCreatePixelShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                               ID3D11PixelShader** shader) {
  return Counted(Device()->CreatePixelShader(code, codeSize, linkage, shader), D3D11_OBJECT_PIXEL_SHADER);
}

HRESULT Graphics_D3D11_DeviceCreatePixelShaderAsync(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                                    ID3D11PixelShader** shader, int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D11_DeviceCreatePixelShader(code, codeSize, linkage, shader); });
}

HRESULT Graphics_D3D11_DeviceCreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                   ID3D11RasterizerState** state) {
  return Counted(Device()->CreateRasterizerState(desc, state), D3D11_OBJECT_RASTERIZER_STATE);
}

HRESULT Graphics_D3D11_DeviceCreateRenderTargetView(ID3D11Resource* resource,
                                                    const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                    ID3D11RenderTargetView** view) {
  // The view holds its own reference to the resource, so the resource stays in memory until the
  // view is released too, even when its own count has already dropped.
  return Counted(Device()->CreateRenderTargetView(resource, desc, view), D3D11_OBJECT_RENDER_TARGET_VIEW);
}

HRESULT Graphics_D3D11_DeviceCreateRenderTargetViewAsync(ID3D11Resource* resource,
                                                         const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                         ID3D11RenderTargetView** view, int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D11_DeviceCreateRenderTargetView(resource, desc, view); });
}

HRESULT Graphics_D3D11_DeviceCreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
  return Counted(Device()->CreateSamplerState(desc, state), D3D11_OBJECT_SAMPLER_STATE);
}

HRESULT Graphics_D3D11_DeviceCreateShaderResourceView(ID3D11Resource* resource,
                                                      const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                      ID3D11ShaderResourceView** view) {
  // The resource must have been created for shader binding. A depth texture with a typeless format
  // needs a description here that names a readable colour format.
  return Counted(Device()->CreateShaderResourceView(resource, desc, view), D3D11_OBJECT_SHADER_RESOURCE_VIEW);
}

HRESULT Graphics_D3D11_DeviceCreateShaderResourceViewAsync(ID3D11Resource* resource,
                                                           const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                           ID3D11ShaderResourceView** view, int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D11_DeviceCreateShaderResourceView(resource, desc, view); });
}

HRESULT Graphics_D3D11_DeviceCreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                             ID3D11Texture2D** texture) {
  // `data`, when given, is an array with one entry per subresource: 2 array slices with 3 mip
  // levels each need 6 entries, slice by slice.
  return Counted(Device()->CreateTexture2D(desc, data, texture), D3D11_OBJECT_TEXTURE2D);
}

HRESULT Graphics_D3D11_DeviceCreateTexture2DAsync(const D3D11_TEXTURE2D_DESC* desc,
                                                  const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** texture,
                                                  int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D11_DeviceCreateTexture2D(desc, data, texture); });
}

HRESULT Graphics_D3D11_DeviceCreateTexture3DAsync(const D3D11_TEXTURE3D_DESC* desc,
                                                  const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** texture,
                                                  int posted) {
  // 3D textures have no plain creator here, so Counted is applied inside the lambda. Doing it
  // outside would move the counting away from the thread that runs the creation.
  return Graphics_RunOrPost(posted,
                   [=] { return Counted(Device()->CreateTexture3D(desc, data, texture), D3D11_OBJECT_TEXTURE3D); });
}

HRESULT Graphics_D3D11_DeviceCreateVertexShader(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                                ID3D11VertexShader** shader) {
  return Counted(Device()->CreateVertexShader(code, codeSize, linkage, shader), D3D11_OBJECT_VERTEX_SHADER);
}

HRESULT Graphics_D3D11_DeviceCreateVertexShaderAsync(const void* code, SIZE_T codeSize, ID3D11ClassLinkage* linkage,
                                                     ID3D11VertexShader** shader, int posted) {
  return Graphics_RunOrPost(posted, [=] { return Graphics_D3D11_DeviceCreateVertexShader(code, codeSize, linkage, shader); });
}

// ---- DXGI and resources ------------------------------------------------------------------------

HRESULT Graphics_D3D11_AdapterGetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) {
  return adapter->GetDesc(desc);
}

HRESULT Graphics_D3D11_Adapter1GetDesc1(IDXGIAdapter1* adapter, DXGI_ADAPTER_DESC1* desc) {
  return adapter->GetDesc1(desc);
}

HRESULT Graphics_D3D11_AdapterEnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** output) {
  // Returns DXGI_ERROR_NOT_FOUND past the last output, which is how a caller ends its loop over
  // `index`. The output carries a reference that is not counted, so Graphics_ReleaseComObject is
  // the matching release.
  return adapter->EnumOutputs(index, output);
}

HRESULT Graphics_D3D11_OutputGetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) { return output->GetDesc(desc); }

// Blocks the calling thread until the next vertical blank of this output.
HRESULT Graphics_D3D11_OutputWaitForVBlank(IDXGIOutput* output) { return output->WaitForVBlank(); }

HRESULT Graphics_D3D11_FactoryEnumAdapters(UINT index, IDXGIAdapter** adapter) {
  return D3D11Platform.Factory->EnumAdapters(index, adapter);
}

HRESULT Graphics_D3D11_Factory6EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID id,
                                                          void** adapter) {
  // Factory6 is not present on every Windows system, and it is not tested here, so
  // Graphics_D3D11_HasFactory6 has to be asked first. Index 0 is the adapter that fits the
  // preference best.
  return D3D11Platform.Factory6->EnumAdapterByGpuPreference(index, preference, id, adapter);
}

HRESULT Graphics_D3D11_FactoryMakeWindowAssociation(HWND window, UINT flags) {
  return D3D11Platform.Factory->MakeWindowAssociation(window, flags);
}

HRESULT Graphics_D3D11_FactoryCreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) {
  // The device comes from D3D11Platform, so it must exist already. The swap chain is not one of
  // the counted kinds.
  return D3D11Platform.Factory->CreateSwapChain(D3D11Platform.Device, desc, swapChain);
}

HRESULT Graphics_D3D11_Factory2CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                      const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                                      IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) {
  // Unlike the function above, this one takes the device from the caller. A null `fullscreenDesc`
  // makes a windowed swap chain and a null `restrictToOutput` ties it to no output.
  return D3D11Platform.Factory2->CreateSwapChainForHwnd(device, window, desc, fullscreenDesc, restrictToOutput,
                                                        swapChain);
}

HRESULT Graphics_D3D11_SwapChainGetBuffer(IDXGISwapChain* swapChain, UINT index, REFIID id, void** texture) {
  // GetBuffer adds a reference to the back buffer, so it counts as a 2D texture and is given back
  // with Graphics_D3D11_ReleaseTexture2D. The kind is fixed whatever `id` asks for.
  return Counted(swapChain->GetBuffer(index, id, texture), D3D11_OBJECT_TEXTURE2D);
}

HRESULT Graphics_D3D11_SwapChainGetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** output) {
  return swapChain->GetContainingOutput(output);
}

HRESULT Graphics_D3D11_SwapChainGetDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc) {
  return swapChain->GetDesc(desc);
}

HRESULT Graphics_D3D11_SwapChainPresent(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags) {
  // The result is passed on unchanged. Besides failures such as a removed device it may be a
  // status code like DXGI_STATUS_OCCLUDED, which is a success but not S_OK.
  return swapChain->Present(syncInterval, flags);
}

HRESULT Graphics_D3D11_SwapChainResizeBuffers(IDXGISwapChain* swapChain, UINT count, UINT width, UINT height,
                                              DXGI_FORMAT format, UINT flags) {
  // DXGI refuses the resize while references to the back buffers remain. The textures from
  // Graphics_D3D11_SwapChainGetBuffer and the views on them must be released first and made again
  // afterwards.
  return swapChain->ResizeBuffers(count, width, height, format, flags);
}

HRESULT Graphics_D3D11_SwapChainSetFullscreenState(IDXGISwapChain* swapChain, BOOL fullscreen, IDXGIOutput* target) {
  // `target` must be null when leaving full screen; when entering it, null lets DXGI choose the
  // output.
  return swapChain->SetFullscreenState(fullscreen, target);
}

void Graphics_D3D11_Texture2DGetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) { texture->GetDesc(desc); }

void Graphics_D3D11_RenderTargetViewGetDesc(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc) {
  view->GetDesc(desc);
}

// The resource comes back with an added reference that is not counted. Giving it back through a
// typed release would lower a count that was not raised, so use Graphics_ReleaseComObject.
void Graphics_D3D11_ViewGetResource(ID3D11View* view, ID3D11Resource** resource) { view->GetResource(resource); }

// ---- Releases ----------------------------------------------------------------------------------

ULONG Graphics_ReleaseComObject(IUnknown* object) { return object->Release(); }

// Makes the typed release of one kind. The parameter type keeps a caller from passing another
// interface, while `kind` picks the counter.
#define VZ_D3D11_RELEASE(Name, Type, kind) \
  ULONG Graphics_D3D11_Release##Name(Type* object) { return CountedRelease(object, kind); }
// Makes the plain release and an Async twin. The counter is lowered inside the lambda, together
// with the real release, and not at the time of posting.
#define VZ_D3D11_RELEASE_ASYNC(Name, Type, kind)                                   \
  VZ_D3D11_RELEASE(Name, Type, kind)                                               \
  int Graphics_D3D11_Release##Name##Async(Type* object, int posted) {              \
    return Graphics_RunOrPost(posted, [=] { return CountedRelease(object, kind); });        \
  }
// Each kind here must be the one its creation passes to Counted, or one counter drifts up while
// another drifts down. Both macros are removed after the list.
VZ_D3D11_RELEASE(BlendState, ID3D11BlendState, D3D11_OBJECT_BLEND_STATE)
VZ_D3D11_RELEASE_ASYNC(Buffer, ID3D11Buffer, D3D11_OBJECT_BUFFER)
VZ_D3D11_RELEASE(DepthStencilState, ID3D11DepthStencilState, D3D11_OBJECT_DEPTH_STENCIL_STATE)
VZ_D3D11_RELEASE_ASYNC(DepthStencilView, ID3D11DepthStencilView, D3D11_OBJECT_DEPTH_STENCIL_VIEW)
VZ_D3D11_RELEASE(GeometryShader, ID3D11GeometryShader, D3D11_OBJECT_GEOMETRY_SHADER)
VZ_D3D11_RELEASE(InputLayout, ID3D11InputLayout, D3D11_OBJECT_INPUT_LAYOUT)
VZ_D3D11_RELEASE_ASYNC(PixelShader, ID3D11PixelShader, D3D11_OBJECT_PIXEL_SHADER)
VZ_D3D11_RELEASE(RasterizerState, ID3D11RasterizerState, D3D11_OBJECT_RASTERIZER_STATE)
VZ_D3D11_RELEASE(RenderTargetView, ID3D11RenderTargetView, D3D11_OBJECT_RENDER_TARGET_VIEW)
VZ_D3D11_RELEASE(SamplerState, ID3D11SamplerState, D3D11_OBJECT_SAMPLER_STATE)
VZ_D3D11_RELEASE(ShaderResourceView, ID3D11ShaderResourceView, D3D11_OBJECT_SHADER_RESOURCE_VIEW)
VZ_D3D11_RELEASE_ASYNC(Texture2D, ID3D11Texture2D, D3D11_OBJECT_TEXTURE2D)
VZ_D3D11_RELEASE_ASYNC(Texture3D, ID3D11Texture3D, D3D11_OBJECT_TEXTURE3D)
VZ_D3D11_RELEASE_ASYNC(VertexShader, ID3D11VertexShader, D3D11_OBJECT_VERTEX_SHADER)
#undef VZ_D3D11_RELEASE
#undef VZ_D3D11_RELEASE_ASYNC

// ---- Log ---------------------------------------------------------------------------------------

int Graphics_D3D11_LogFormatNoBreak(const char16_t* format, ...) {
  // The buffer holds 1024 units and the formatter is given 1023, so one unit remains for the
  // terminator written below.
  char16_t buffer[1024];
  va_list args;
  va_start(args, format);
  int n = Char_VFormat(CHAR_CODE_FORMAT_UTF16LE, 1, Char_GetCurrentCharFormat(), Char_GetCurrentWideFormat(), buffer,
                       1023, format, args);
  va_end(args);
  // A negative result from the formatter turns into an empty text. Otherwise n is the position of
  // the terminator.
  buffer[n < 0 ? 0 : n] = 0;
  return Log_AddTextUtf16(buffer);
}

// ---- Queries -------------------------------------------------------------------------------------

int Graphics_D3D11_HasFactory() { return D3D11Platform.Factory ? 1 : 0; }
// Tells whether Graphics_D3D11_Factory6EnumAdapterByGpuPreference may be called.
int Graphics_D3D11_HasFactory6() { return D3D11Platform.Factory6 ? 1 : 0; }

// Logs the counters that are above zero and then their sum. The result is that of the last log
// call, not the number of objects. The texts are matched to the counters by position alone, so a
// change in the order of D3D11_OBJECT_KIND has to be made in kLines too.
int Graphics_D3D11_LogLiveObjects() {
  // In counter order; geometry shaders are counted but have no line and stay out of the total.
  static const char16_t* const kLines[D3D11_OBJECT_KIND_COUNT] = {
      u"ID3D11Buffer : %d",           u"ID3D11Texture1D : %d",        u"ID3D11Texture2D : %d",
      u"ID3D11Texture3D : %d",        u"ID3D11ShaderResourceView : %d", u"ID3D11RenderTargetView : %d",
      u"ID3D11DepthStencilView : %d", u"ID3D11InputLayout : %d",      u"ID3D11VertexShader : %d",
      nullptr,                        u"ID3D11PixelShader : %d",      u"ID3D11BlendState : %d",
      u"ID3D11DepthStencilState : %d", u"ID3D11RasterizerState : %d", u"ID3D11SamplerState : %d"};
  Log_AddTextUtf16(u"Direct3D11 のオブジェクト数を出力\n");
  int total = 0;
  for (int i = 0; i < D3D11_OBJECT_KIND_COUNT; ++i) {
    const int count = D3D11ObjectCounts.Count[i];
    // A kind without a text is skipped before the sum. With 12 buffers, 3 geometry shaders and 2
    // samplers, two lines appear and the total is 14. Zero and negative counts leave the total
    // alone.
    if (count <= 0 || !kLines[i]) continue;
    Log_AddFormatUtf16(kLines[i], count);
    total += count;
  }
  return Graphics_D3D11_LogFormatNoBreak(u"Direct3D11 のオブジェクト合計数 : %d", total);
}

}  // namespace VuZor
