// The Direct3D 11 back end's side of the front's draw targets: clearing them, binding the main
// target and the depth target that goes with it, the extra targets of user shaders, the draw area,
// user shader objects, and the device objects and constants of shadow maps.
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzWinAPI.h"
#include "VzWindowPublic.h"
#include "ZaDezoz.h"

namespace VuZor {

// Used by Graphics_D3D11_SwitchDrawTarget: while the mask is in effect and this surface has a
// texture, drawing goes here whatever target was asked for.
D3D11_MASK_DRAW_SURFACE D3D11MaskDrawSurface;

namespace {

const char kModule[] = "RoVirozeruD3D11Target.cpp";

// Sends the batched vertices and any pending model draw to the device. Callers run it before they
// change targets or textures, because work still queued would otherwise be drawn with the new
// state.
void FlushAll() {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
}

// Forgets the texture the draw settings hold, flushing first unless the cache re-sends everything.
void ForgetCurrentTexture() {
  D3D11_DRAW_SETTINGS& d = D3D11DrawSettings;
  // With no texture held there is nothing to forget, unless force is set; then the fields are
  // reset and marked dirty anyway.
  if (!d.texture && !D3D11State.force) return;
  if (!D3D11State.force) FlushAll();
  d.texture = nullptr;
  d.textureView = nullptr;
  // Both dirty flags and the changed flag are raised so that the next draw sets its pipeline up
  // again instead of relying on the texture just dropped.
  d.pipelineDirty = 1;
  d.pipelineDirty2 = 1;
  D3D11State.changed = 1;
}

// Only tile 0 of a graph serves as a draw target here. The result is null for a null graph, one
// without Orig or one with no tiles, so callers test the result and not each step.
const D3D11_ORIG_TEXTURE* FirstTile(const GRAPH_RECORD* g) {
  return g && g->Orig && g->Orig->TileCount > 0 ? Graphics_D3D11_TileTexture(&g->Orig->Tiles[0]) : nullptr;
}

// A level count of 0 is read as 1, which keeps the view index arithmetic valid. It dereferences
// Orig unchecked, so FirstTile must have succeeded first.
int Mips(const GRAPH_RECORD* g) { return g->Orig->MipLevels > 0 ? g->Orig->MipLevels : 1; }

void BindDefaultDepth() { Graphics_D3D11_StateSetDepthTarget(D3D11DepthBuffer.texture, D3D11DepthBuffer.view); }

}  // namespace

// Views lie slice by slice, with all mip levels of a slice together. In a cube map with 3 levels,
// slice 2 level 1 is index 2 * 3 + 1 = 7, under the limit of 6 * 3 = 18. A plain graph has one
// slice, so slice 1 level 0 gives index 3, which is out of range and returns null.
ID3D11RenderTargetView* Graphics_D3D11_GraphTargetView(const GRAPH_RECORD* g, int slice, int level) {
  const D3D11_ORIG_TEXTURE* t = FirstTile(g);
  if (!t || !t->targetViews) return nullptr;
  const int index = slice * Mips(g) + level;
  return index >= 0 && index < (g->Orig->Desc.CubeMap ? 6 : 1) * Mips(g) ? t->targetViews[index] : nullptr;
}

// The shadow map's device objects live inside the record's own back-end area, so they need no
// separate allocation and the assert guards the size. A null record gives null, which callers use
// as the test for "the target is a shadow map".
D3D11_SHADOWMAP_TEXTURE* Graphics_D3D11_ShadowMapTexture(SHADOWMAP_RECORD* record) {
  static_assert(sizeof(D3D11_SHADOWMAP_TEXTURE) <= SHADOWMAP_BACKEND_DATA_SIZE, "the record's back-end area");
  return record ? static_cast<D3D11_SHADOWMAP_TEXTURE*>(record->backendData) : nullptr;
}

// ---- Clearing and the draw area -----------------------------------------------------------------

int Graphics_D3D11_ClearDrawScreen(const RECT_I*) {
  if (!Graphics_D3D11_HasDevice()) return 0;
  const DRAW_STATE& s = DrawState;
  const int* bg = s.backgroundColor;
  // The device wants floats from 0 to 1, so a component of 51 becomes 51 / 255 = 0.2.
  const FLOAT colour[4] = {bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, bg[3] / 255.0f};
  // The slot count the device reports is capped at 8, the most targets Direct3D 11 can bind at
  // once.
  const int slots = GraphicsDeviceCaps.RenderTargetSlots < 8 ? GraphicsDeviceCaps.RenderTargetSlots : 8;
  for (int i = 0; i < slots; ++i) {
    const int handle = s.renderTarget[i];
    if (handle == 0) continue;
    GRAPH_RECORD* graph = Graphics_GetGraphRecord(handle);
    // Slot 0 may hold a handle that is no graph, such as a screen; the further slots are cleared
    // only when they hold a graph.
    if (i > 0 && !graph) continue;
    SHADOWMAP_RECORD* shadowMap = Graphics_GetShadowMapRecord(handle, 0);
    // Draws queued before the clear have to reach the target first, or they would appear on top of
    // the cleared picture.
    FlushAll();
    ID3D11RenderTargetView* view = nullptr;
    // The view is picked from the most specific case down: shadow map, graph, the view already
    // bound for handle -6, then the sub back buffer if there is one, and last the first output
    // window.
    if (D3D11_SHADOWMAP_TEXTURE* t = Graphics_D3D11_ShadowMapTexture(shadowMap)) view = t->targetView;
    else if (graph) view = Graphics_D3D11_GraphTargetView(graph, s.renderTargetSurface[i], s.renderTargetMip[i]);
    else if (handle == -6) view = D3D11State.targetView[i];
    else if (D3D11SubBackBuffer.texture) view = D3D11SubBackBuffer.targetView;
    else view = D3D11OutputWindows.slots[0].targetView;
    if (view) Graphics_D3D11_ContextClearRenderTargetView(view, colour);
  }
  // Depth goes back to 1.0, the far end of the range. Stencil is left alone because only the depth
  // flag is passed. No depth view is bound when the target's size fits no depth buffer, so this
  // can be skipped.
  if (D3D11State.depthView)
    Graphics_D3D11_ContextClearDepthStencilView(D3D11State.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
  return 0;
}

int Graphics_D3D11_ApplyDrawScreen(const RECT_I* rect) { return Graphics_D3D11_ClearDrawScreen(rect); }

int Graphics_D3D11_RefreshProjectionMatrix() { return Graphics_D3D11_ApplyProjectionMatrix(nullptr); }

// The area comes from DrawState and not from the arguments, so DrawState must be up to date before
// the call.
int Graphics_D3D11_SetDrawArea(int, int, int, int) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int* a = DrawState.drawArea;
  // The area is stored as left, top, right, bottom. {10, 20, 330, 260} gives a viewport at (10,
  // 20) of 320 by 240; a zero width or height is refused with -1 and leaves the device state as it
  // was.
  if (a[2] - a[0] == 0 || a[3] - a[1] == 0) return -1;
  const D3D11_VIEWPORT viewport{static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2] - a[0]),
                                static_cast<float>(a[3] - a[1]), 0.0f, 1.0f};
  Graphics_D3D11_StateSetViewport(&viewport);
  Graphics_D3D11_RefreshProjectionMatrix();
  Graphics_D3D11_StateSetViewportMatrix(&TransformState.areaViewportF);
  return 0;
}

// ---- Draw targets -------------------------------------------------------------------------------

int Graphics_D3D11_SetDrawScreen(int target, int oldSurface, int oldMip, GRAPH_RECORD* newGraph,
                                 GRAPH_RECORD* oldGraph, SHADOWMAP_RECORD* newShadowMap,
                                 SHADOWMAP_RECORD* oldShadowMap) {
  return Graphics_D3D11_SwitchDrawTarget(target, oldSurface, oldMip, newGraph, oldGraph, newShadowMap, oldShadowMap,
                                         nullptr, nullptr);
}

// Moves slot 0 to a new target in a fixed order: flush, unbind textures, resolve the old target,
// bind the new colour view, then bind a matching depth view. DrawState supplies the surface and
// mip level, and the depth step reads its renderTarget[0].
int Graphics_D3D11_SwitchDrawTarget(int, int, int, GRAPH_RECORD* newGraph, GRAPH_RECORD* oldGraph,
                                    SHADOWMAP_RECORD* newShadowMap, SHADOWMAP_RECORD*,
                                    ID3D11RenderTargetView* outsideView, ID3D11DepthStencilView* outsideDepth) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  FlushAll();
  ForgetCurrentTexture();
  // Direct3D 11 doesn't allow a texture to be read and drawn to at once, so all 128 pixel shader
  // resource slots are emptied before the new target is bound. A graph that was just used as a
  // texture can then become the target.
  ID3D11ShaderResourceView* none[128] = {};
  Graphics_D3D11_StateSetPSResources(0, 128, none);
  const DRAW_STATE& s = DrawState;
  if (oldGraph && oldGraph->Orig && oldGraph->Orig->TileCount > 0) {
    const D3D11_ORIG_TEXTURE* t = FirstTile(oldGraph);
    // Drawing to a multisampled graph lands in its multisample texture. Resolving it here copies
    // the result into the plain texture that later draws read.
    if (t && t->multisampleTexture && t->texture)
      Graphics_D3D11_ContextResolveSubresource(
          t->texture, static_cast<UINT>(s.renderTargetSurface[0]), t->multisampleTexture,
          static_cast<UINT>(s.renderTargetSurface[0]),
          static_cast<DXGI_FORMAT>(D3D11_TEXTURE_FORMAT_TABLE[oldGraph->Orig->FormatCode]));
  }
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  ID3D11Resource* outsideResource = nullptr;
  // The order of these branches is the priority: mask surface, shadow map, graph, a view supplied
  // from outside, sub back buffer, and finally the first output window's back buffer.
  if (MaskState.inEffect && D3D11MaskDrawSurface.texture) {
    texture = D3D11MaskDrawSurface.texture;
    view = D3D11MaskDrawSurface.targetView;
  } else if (D3D11_SHADOWMAP_TEXTURE* t = Graphics_D3D11_ShadowMapTexture(newShadowMap)) {
    texture = t->texture;
    view = t->targetView;
  } else if (newGraph) {
    const D3D11_ORIG_TEXTURE* t = FirstTile(newGraph);
    // The multisample texture is preferred as the one drawn to; its contents are resolved when the
    // graph stops being the target.
    texture = t ? (t->multisampleTexture ? t->multisampleTexture : t->texture) : nullptr;
    view = Graphics_D3D11_GraphTargetView(newGraph, s.renderTargetSurface[0], s.renderTargetMip[0]);
  } else if (outsideView) {
    Graphics_D3D11_ViewGetResource(outsideView, &outsideResource);
    texture = static_cast<ID3D11Texture2D*>(outsideResource);
    view = outsideView;
  } else if (D3D11SubBackBuffer.texture) {
    const D3D11_SUB_BACK_BUFFER& sub = D3D11SubBackBuffer;
    texture = sub.multisampleTexture ? sub.multisampleTexture : sub.texture;
    view = sub.targetView;
  } else {
    texture = D3D11OutputWindows.slots[0].backBuffer;
    view = D3D11OutputWindows.slots[0].targetView;
  }
  Graphics_D3D11_StateSetRenderTarget(texture, view, 0);
  // Getting a view's resource adds a reference, which is given back here. The view itself still
  // keeps the texture alive.
  if (outsideResource) outsideResource->Release();
  Graphics_D3D11_BindDepthBuffer(outsideDepth);
  return 0;
}

// Only target -4 starts the present timer. SetTimer with the same window and id replaces the
// running timer, so repeated calls don't pile up timers.
int Graphics_D3D11_AfterSetDrawScreen(int target) {
  WinAPI_LoadOnFirstUse();
  if (target == -4 && WinAPIData.SetTimer)
    WinAPIData.SetTimer(Window_GetMainWindowHandle(), GRAPHICS_PRESENT_TIMER_ID, GRAPHICS_PRESENT_TIMER_MS,
                        GraphicsHw_PresentTimerProc);
  return 0;
}

// Binds a graph to one of the 8 target slots, or empties the slot when the handle gives no graph
// record. DrawState is written here only when the slot is emptied.
int Graphics_D3D11_SetShaderRenderTarget(int slot, int graph, int surface, int mipLevel) {
  if (!D3D11Front.shadersAvailable || !Graphics_D3D11_HasDevice()) return -1;
  if (slot < 0 || slot > 7) return -1;
  FlushAll();
  ForgetCurrentTexture();
  DRAW_STATE& s = DrawState;
  // The graph leaving the slot is resolved first, while DrawState still tells which surface was
  // being drawn.
  if (GRAPH_RECORD* old = Graphics_GetGraphRecord(s.renderTarget[slot], 1))
    if (old->Orig && old->Orig->TileCount > 0)
      Graphics_D3D11_ResolveOrigTexture(&old->Orig->Tiles[0], s.renderTargetSurface[slot],
                                        static_cast<DXGI_FORMAT>(D3D11_TEXTURE_FORMAT_TABLE[old->Orig->FormatCode]));
  if (GRAPH_RECORD* g = Graphics_GetGraphRecord(graph)) {
    // A graph that was not created as a draw target is refused. The flush and the resolve of the
    // old graph have already happened by then.
    if (!g->Orig || !g->Orig->Desc.RenderTarget) return -1;
    const D3D11_ORIG_TEXTURE* t = FirstTile(g);
    Graphics_D3D11_StateSetRenderTarget(t ? t->texture : nullptr, Graphics_D3D11_GraphTargetView(g, surface, mipLevel), slot);
    // The depth buffer is chosen from the target in slot 0, so the other slots don't affect it.
    if (slot == 0) Graphics_ApplyDepthBuffer();
    return 0;
  }
  s.renderTarget[slot] = 0;
  s.renderTargetSurface[slot] = 0;
  s.renderTargetMip[slot] = 0;
  Graphics_D3D11_StateSetRenderTarget(nullptr, nullptr, slot);
  return 0;
}

// Returns 0 for the target's own depth, 1 for the shared depth buffer and 2 for none. With a
// shared buffer of 640 by 480, a 640 by 480 target gets 1 and a 320 by 240 one gets 2, since
// colour and depth views must match in size.
int Graphics_D3D11_ChooseDepthTarget(int targetHasOwnDepth, int targetWidth, int targetHeight) {
  if (targetHasOwnDepth) return 0;
  return targetWidth == D3D11DepthBuffer.width && targetHeight == D3D11DepthBuffer.height ? 1 : 2;
}

int Graphics_D3D11_ApplyDepthBuffer() { return Graphics_D3D11_BindDepthBuffer(nullptr); }

// Picks the depth view for the target in DrawState.renderTarget[0]. A shadow map's own depth comes
// first, then a view from outside, then the default buffer for anything that is not a graph, and
// for graphs the choice made by Graphics_D3D11_ChooseDepthTarget.
int Graphics_D3D11_BindDepthBuffer(ID3D11DepthStencilView* outsideDepth) {
  const DRAW_STATE& s = DrawState;
  if (D3D11_SHADOWMAP_TEXTURE* t = Graphics_D3D11_ShadowMapTexture(Graphics_GetShadowMapRecord(s.renderTarget[0], 0))) {
    Graphics_D3D11_StateSetDepthTarget(t->depthTexture, t->depthView);
    return 0;
  }
  if (outsideDepth) {
    ID3D11Resource* resource = nullptr;
    Graphics_D3D11_ViewGetResource(outsideDepth, &resource);
    // The reference is dropped before the pointer is passed on, which works because outsideDepth
    // holds its own reference to the resource.
    if (resource) resource->Release();
    Graphics_D3D11_StateSetDepthTarget(static_cast<ID3D11Texture2D*>(resource), outsideDepth);
    return 0;
  }
  HANDLE_TYPE_MANAGER* graphs = Handle_GetManager(HANDLE_TYPE_GRAPH);
  // Before the graph handles are set up no graph can be the target, so the lookup is skipped.
  if (!graphs || !graphs->InitializeFlag) {
    BindDefaultDepth();
    return 0;
  }
  GRAPH_RECORD* p = Graphics_GetGraphRecord(s.renderTarget[0]);
  // The front keeps no depth-buffer graph of its own: q is always none.
  if (!p) {
    BindDefaultDepth();
    return 0;
  }
  const D3D11_ORIG_TEXTURE* t = FirstTile(p);
  const int level = s.renderTargetMip[0];
  switch (Graphics_D3D11_ChooseDepthTarget(t && t->depthTexture ? 1 : 0, p->Width, p->Height)) {
    // Reached only when t and its depth texture exist, so t needs no check here. The depth view is
    // taken for the mip level being drawn, because each level has its own size.
    case 0: Graphics_D3D11_StateSetDepthTarget(t->depthTexture, t->depthViews ? t->depthViews[level] : nullptr); break;
    case 1: BindDefaultDepth(); break;
    default: Graphics_D3D11_StateSetDepthTarget(nullptr, nullptr); break;
  }
  return 0;
}

// ---- User shaders -------------------------------------------------------------------------------

namespace {
struct USER_SHADER_OBJECT {
  void* object;
};
// Returns a reference into the record's back-end area, so callers can both read the shader object
// and store or clear it.
void*& ShaderObject(SHADER_RECORD* record) { return static_cast<USER_SHADER_OBJECT*>(record->backendData)->object; }
}  // namespace

// Creates the device shader and keeps a copy of its code in the record. The record is written only
// after every step has succeeded, so a failed call leaves it as it was.
int Graphics_D3D11_CreateUserShader(int handle, int kind, void* code, int size, int freeCode, int async) {
  SHADER_RECORD* record = Graphics_GetShaderRecord(handle, async ? 1 : 0);
  // Every exit goes through this, so with freeCode set the caller's code is freed on failure as
  // well as on success and must not be used afterwards.
  auto done = [&](int result) {
    if (freeCode) Memory_Free(code);
    return result;
  };
  if (!record) return done(-1);
  void* object = nullptr;
  // An unknown kind creates nothing and leaves this failure value in place, so it ends in -1
  // below.
  HRESULT hr = E_FAIL;
  switch (kind) {
    case SHADER_KIND_VERTEX:
      hr = Graphics_D3D11_DeviceCreateVertexShaderAsync(code, static_cast<SIZE_T>(size), nullptr,
                                                        reinterpret_cast<ID3D11VertexShader**>(&object), async);
      if (hr != S_OK) Log_AddTextUtf16(u"頂点シェーダーの作成に失敗しました\n");
      break;
    case SHADER_KIND_PIXEL:
      hr = Graphics_D3D11_DeviceCreatePixelShaderAsync(code, static_cast<SIZE_T>(size), nullptr,
                                                       reinterpret_cast<ID3D11PixelShader**>(&object), async);
      if (hr != S_OK) Log_AddTextUtf16(u"ピクセルシェーダーの作成に失敗しました\n");
      break;
    case SHADER_KIND_GEOMETRY:
      hr = Graphics_D3D11_DeviceCreateGeometryShaderAsync(code, static_cast<SIZE_T>(size), nullptr,
                                                          reinterpret_cast<ID3D11GeometryShader**>(&object), async);
      if (hr != S_OK) Log_AddTextUtf16(u"ジオメトリシェーダーの作成に失敗しました\n");
      break;
    default: break;
  }
  if (hr != S_OK) return done(-1);
  // The record needs its own copy because the caller's buffer may be freed on return.
  void* copy = Memory_Alloc(static_cast<size_t>(size), kModule, __LINE__);
  if (!copy) {
    Log_AddTextUtf16(u"メモリの確保に失敗しました");
    // The shader object is not in the record yet, so it must be released here or it would leak.
    // The default case can only be a geometry shader, as other kinds returned earlier.
    switch (kind) {
      case SHADER_KIND_VERTEX:
        Graphics_D3D11_ReleaseVertexShaderAsync(static_cast<ID3D11VertexShader*>(object), async);
        break;
      case SHADER_KIND_PIXEL: Graphics_D3D11_ReleasePixelShaderAsync(static_cast<ID3D11PixelShader*>(object), async); break;
      default: Graphics_D3D11_ReleaseGeometryShader(static_cast<ID3D11GeometryShader*>(object)); break;
    }
    return done(-1);
  }
  std::memcpy(copy, code, static_cast<size_t>(size));
  record->kind = kind;
  record->code = copy;
  record->codeSize = size;
  ShaderObject(record) = object;
  return done(0);
}

int Graphics_D3D11_ReleaseUserShader(SHADER_RECORD* record) {
  void*& object = ShaderObject(record);
  if (!object) return 0;
  // The stored pointer has no type, so record->kind decides which release fits. Clearing it
  // afterwards makes a second call do nothing.
  switch (record->kind) {
    case SHADER_KIND_VERTEX: Graphics_D3D11_ReleaseVertexShader(static_cast<ID3D11VertexShader*>(object)); break;
    case SHADER_KIND_PIXEL: Graphics_D3D11_ReleasePixelShader(static_cast<ID3D11PixelShader*>(object)); break;
    case SHADER_KIND_GEOMETRY: Graphics_D3D11_ReleaseGeometryShader(static_cast<ID3D11GeometryShader*>(object)); break;
    default: return 0;
  }
  object = nullptr;
  return 0;
}

int Graphics_D3D11_ReleaseShaderConstantBuffer(SHADER_CONSTANT_BUFFER_RECORD* record) {
  // The back-end area holds a pointer to the constant buffer; taking it by reference lets the
  // reset below reach the record.
  auto*& buffer = *static_cast<D3D11_CONSTANT_BUFFER**>(record->backendData);
  if (buffer) Graphics_D3D11_DeleteConstantBuffer(buffer);
  buffer = nullptr;
  return 0;
}

// ---- Shadow maps --------------------------------------------------------------------------------

void Graphics_ShadowMapFormats(int bitDepth, int floatType, int* textureFormat, int* depthFormat) {
  if (bitDepth == 16) {
    *textureFormat = floatType ? 43 : 42;
    *depthFormat = 0;
  } else {
    *textureFormat = 44;
    *depthFormat = 2;
  }
}

// Builds the depth texture with its view, then the colour texture with a target view for drawing
// the map and a shader view for reading it. Textures that already exist are kept. After a failure
// the objects made so far stay in the record, where Graphics_D3D11_ReleaseShadowMapTextures can
// free them.
int Graphics_D3D11_CreateShadowMapTextures(SHADOWMAP_RECORD* record, int async) {
  D3D11_SHADOWMAP_TEXTURE* t = Graphics_D3D11_ShadowMapTexture(record);
  Graphics_ShadowMapFormats(t->bitDepth, t->floatType, &t->textureFormat, &t->depthFormat);
  const DXGI_FORMAT format = static_cast<DXGI_FORMAT>(D3D11_TEXTURE_FORMAT_TABLE[t->textureFormat]);
  if (format == DXGI_FORMAT_UNKNOWN) {
    Log_AddTextUtf16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  if (!t->depthTexture) {
    // Column 0 of the depth table is the texture's format and column 2 the format of its depth
    // view.
    const D3D11_TEXTURE2D_DESC d = Graphics_D3D11_PlainTextureDesc(
        record->width, record->height, static_cast<DXGI_FORMAT>(D3D11_DEPTH_FORMAT_TABLE[t->depthFormat][0]),
        D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL);
    if (Graphics_D3D11_DeviceCreateTexture2DAsync(&d, nullptr, &t->depthTexture, async) != S_OK) {
      t->depthTexture = nullptr;
      Log_AddTextUtf16(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
      return -1;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC v{};
    v.Format = static_cast<DXGI_FORMAT>(D3D11_DEPTH_FORMAT_TABLE[t->depthFormat][2]);
    v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    if (Graphics_D3D11_DeviceCreateDepthStencilViewAsync(t->depthTexture, &v, &t->depthView, async) != S_OK) {
      t->depthView = nullptr;
      Log_AddTextUtf16(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }
  if (t->texture) return 0;
  const D3D11_TEXTURE2D_DESC d = Graphics_D3D11_PlainTextureDesc(record->width, record->height, format, D3D11_USAGE_DEFAULT,
                                                                  D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  if (Graphics_D3D11_DeviceCreateTexture2DAsync(&d, nullptr, &t->texture, async) != S_OK) {
    t->texture = nullptr;
    Log_AddTextUtf16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
    return -1;
  }
  auto failed = [&](const char16_t* text) {
    Graphics_D3D11_LogFormatNoBreak(text, static_cast<int>(format), record->width, record->height);
    return -1;
  };
  if (Graphics_D3D11_CreatePlainTargetView(t->texture, format, &t->targetView, async) != S_OK) {
    t->targetView = nullptr;
    return failed(u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  if (Graphics_D3D11_CreatePlainShaderView(t->texture, format, &t->view, async) != S_OK) {
    t->view = nullptr;
    return failed(u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  return 0;
}

// Accepts a partly built shadow map, since each object is released only if present. The pointers
// must be cleared afterwards because the create function skips textures that are not null.
int Graphics_D3D11_ReleaseShadowMapTextures(SHADOWMAP_RECORD* record) {
  D3D11_SHADOWMAP_TEXTURE* t = Graphics_D3D11_ShadowMapTexture(record);
  if (!t) return 0;
  if (t->texture) Graphics_D3D11_ReleaseTexture2D(t->texture);
  if (t->view) Graphics_D3D11_ReleaseShaderResourceView(t->view);
  if (t->targetView) Graphics_D3D11_ReleaseRenderTargetView(t->targetView);
  if (t->depthTexture) Graphics_D3D11_ReleaseTexture2D(t->depthTexture);
  if (t->depthView) Graphics_D3D11_ReleaseDepthStencilView(t->depthView);
  t->texture = nullptr;
  t->view = nullptr;
  t->targetView = nullptr;
  t->depthTexture = nullptr;
  t->depthView = nullptr;
  return 0;
}

// Writes bias and light factors for the three shadow map slots into the buffer's memory copy and
// marks it dirty.
void Graphics_D3D11_ApplyShadowMapConstants() {
  if (!Graphics_D3D11_HasDevice()) return;
  D3D11_CONSTANT_BUFFER* buffer = D3D11State.constantBuffers[D3D11_CB_SHADOW_PARAM];
  if (!buffer) return;
  for (int k = 0; k < 3; ++k) {
    // Each slot takes 8 floats, so slot 1 starts at float 8, or byte 32. Floats 0 and 1 are the
    // two bias values, 2 to 4 the factors of the three lights; 5 to 7 are left untouched.
    float* f = reinterpret_cast<float*>(buffer->copy) + 8 * k;
    // The front's lights keep no choice of shadow maps: each enabled light casts the shadow of
    // every slot, so no light's factor drops to 0.
    f[2] = f[3] = f[4] = 1.0f;
    if (SHADOWMAP_RECORD* m = Graphics_GetShadowMapRecord(DrawState.shadowMapSlot[k], 0)) {
      f[0] = m->bias;
      f[1] = m->bias2;
    } else {
      f[0] = 1.0f;
      f[1] = 0.0f;
    }
  }
  buffer->dirty = 1;
}

// Writes one 64-byte matrix per slot, so slot 2 starts at byte 128. Empty slots are filled too, so
// no matrix of an earlier shadow map stays behind.
int Graphics_D3D11_ApplyShadowMapMatrices() {
  if (!Graphics_D3D11_HasDevice()) return 0;
  D3D11_CONSTANT_BUFFER* buffer = D3D11State.constantBuffers[D3D11_CB_SHADOW];
  if (!buffer) return 0;
  for (int k = 0; k < 3; ++k) {
    float* m = reinterpret_cast<float*>(buffer->copy + 64 * k);
    if (SHADOWMAP_RECORD* r = Graphics_GetShadowMapRecord(DrawState.shadowMapSlot[k], 0)) {
      // The matrix is stored transposed: element [3][0] of the source ends up at m[0 * 4 + 3], the
      // fourth float.
      for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) m[row * 4 + col] = r->lightViewProjection.m[col][row];
    } else {
      // Each row becomes (0, 0, 0, -1), so multiplying it with any position whose w is 1 gives -1
      // in every component, the same for all points.
      for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) m[row * 4 + col] = col == 3 ? -1.0f : 0.0f;
    }
  }
  buffer->dirty = 1;
  return 0;
}

void Graphics_D3D11_ApplyShadowMapTextures() { Graphics_D3D11_ApplyShadowMapMatrices(); }

}  // namespace VuZor
