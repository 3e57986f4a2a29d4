// The Direct3D 9 back end's side of the front's draw targets: binding the draw screen and the depth
// surface that goes with it, clearing, the draw area, the extra targets of user shaders, user shader
// objects, and the device objects and shader constants of shadow maps.
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruD3D9Mask.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruD3D9Resource.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "ZaDezoz.h"

namespace VuZor {

// The records reserve a raw byte area of fixed size for back-end data, and the accessors below
// reinterpret it as these structs. A struct that outgrew its area would overwrite the fields after
// it, so these checks stop the build first.
static_assert(sizeof(D3D9_SHADOWMAP_TEXTURE) <= SHADOWMAP_BACKEND_DATA_SIZE, "a shadow map's back-end area");
static_assert(sizeof(D3D9_USER_SHADER) <= SHADER_BACKEND_DATA_SIZE, "a shader's back-end area");

namespace {

const char kModule[] = "RoVirozeruD3D9Target.cpp";

// The batch, a pending model mesh and an open scene, before a target changes.
void FlushAll() {
  // Both flushes can still issue draws meant for the target bound now, so they run before any
  // rebinding, and the scene is closed last because those draws need it open.
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  Graphics_D3D9_EndSceneIfOpen();
}

// The flag alone is not enough: with no drawing surface, callers would bind null, so both must
// hold before the mask's surface replaces the real target.
bool Masking() { return MaskState.inEffect && D3D9Mask.drawingSurface; }

IDirect3DSurface9* ScreenSurface() {
  return D3D9DeviceInfo.SubBackBuffer ? D3D9DeviceInfo.SubBackBuffer : D3D9DeviceInfo.BackBuffer;
}

// Gives null for a graph with no tile and for an index outside 0 to 5, so an unchecked surface
// number from the front cannot read past the array.
IDirect3DSurface9* GraphSurface(const GRAPH_RECORD* graph, int index) {
  const D3D9_ORIG_TEXTURE* t = Graphics_D3D9_FirstTile(graph);
  return t && index >= 0 && index < 6 ? t->surfaces[index] : nullptr;
}

// The surface drawing goes into for a graph: its multisample surface, else its surface of the index.
IDirect3DSurface9* GraphTarget(const GRAPH_RECORD* graph, int index) {
  const D3D9_ORIG_TEXTURE* t = Graphics_D3D9_FirstTile(graph);
  // The index plays no part here: a multisampled graph is drawn through this one surface, and the
  // index matters only when it is resolved.
  if (t && t->multisampleSurface) return t->multisampleSurface;
  return GraphSurface(graph, index);
}

}  // namespace

// The result points into the record itself, so it needs no release and lives as long as the
// record. A null record gives null, which lets callers nest a lookup inside the call and test only
// the final pointer.
D3D9_SHADOWMAP_TEXTURE* Graphics_D3D9_ShadowMapObjects(SHADOWMAP_RECORD* record) {
  return record ? reinterpret_cast<D3D9_SHADOWMAP_TEXTURE*>(record->backendArea) : nullptr;
}

D3D9_USER_SHADER* Graphics_D3D9_UserShader(SHADER_RECORD* record) {
  return record ? reinterpret_cast<D3D9_USER_SHADER*>(record->backendArea) : nullptr;
}

// ---- The draw screen ----------------------------------------------------------------------------

int Graphics_D3D9_SetDrawScreen(int, int oldSurface, int, GRAPH_RECORD* newGraph, GRAPH_RECORD* oldGraph,
                                SHADOWMAP_RECORD* newShadowMap, SHADOWMAP_RECORD*) {
  if (!Graphics_D3D9_HasDevice()) return -1;
  FlushAll();
  // A graph that becomes the target must not be read by the next draw too.
  Graphics_D3D9_SetDrawTexture(nullptr);
  // Multisampled drawing reaches the old graph's own surface only through this resolve, so it must
  // follow the flush, which may add to that drawing.
  if (oldGraph) Graphics_D3D9_ResolveMsaaSurface(Graphics_D3D9_FirstTile(oldGraph), oldSurface);
  IDirect3DSurface9* target;
  // The mask comes first: while it is in effect, drawing goes to its surface whichever screen was
  // chosen. A shadow map comes next, then the back buffer when there is no graph. The surface
  // index comes from DrawState, which must already describe the new target.
  if (Masking())
    target = D3D9Mask.drawingSurface;
  else if (D3D9_SHADOWMAP_TEXTURE* m = Graphics_D3D9_ShadowMapObjects(newShadowMap))
    target = m->surface;
  else if (!newGraph)
    target = ScreenSurface();
  else
    target = GraphTarget(newGraph, DrawState.renderTargetSurface[0]);
  Graphics_D3D9_StateSetRenderTarget(target, 0);
  Graphics_ApplyDepthBuffer();
  return 0;
}

int Graphics_D3D9_AfterSetDrawScreen(int target) {
  if (target == DRAW_SCREEN_FRONT) Graphics_D3D9_ArmBackBufferTimer(1);
  return 0;
}

int Graphics_D3D9_ClearDrawScreen(const RECT_I* rect) {
  if (!Graphics_D3D9_HasDevice()) return 0;
  DRAW_STATE& s = DrawState;
  // Both finish a pending load of the draw screen.
  GRAPH_RECORD* graph = Graphics_GetGraphRecord(s.renderTarget[0], 0);
  // The handle is tried as a shadow map only when it is not a graph. When both lookups give null,
  // the handle means the back buffer.
  SHADOWMAP_RECORD* shadowMap = graph ? nullptr : Graphics_GetShadowMapRecord(s.renderTarget[0], 0);
  FlushAll();
  IDirect3DSurface9* target;
  if (D3D9_SHADOWMAP_TEXTURE* m = Graphics_D3D9_ShadowMapObjects(shadowMap))
    target = m->surface;
  else if (graph)
    target = GraphSurface(graph, s.renderTargetSurface[0]);
  else
    target = ScreenSurface();
  const bool masking = Masking();
  // Without a mask the right target is already bound. With one, the mask's drawing surface is
  // bound, so the real target is swapped in for the clear and the mask's surface put back
  // afterwards.
  if (masking) Graphics_D3D9_StateSetRenderTarget(target, 0);
  // Direct3D 9 confines a clear to the viewport, so a draw area smaller than the target would
  // leave its surroundings uncleared. The viewport is widened first and narrowed again at the end.
  const D3DVIEWPORT9 whole{0, 0, static_cast<DWORD>(s.targetWidth), static_cast<DWORD>(s.targetHeight), 0.0f, 1.0f};
  Graphics_D3D9_StateSetViewport(&whole);
  const int* bg = s.backgroundColor;
  // The background is stored as red, green, blue, alpha, while D3DCOLOR wants alpha in the top
  // byte. For example, {255, 128, 0, 0} becomes 0x00FF8000. The masks keep an out-of-range
  // component from spilling into its neighbour.
  const D3DCOLOR color = static_cast<D3DCOLOR>(bg[3] & 255) << 24 | static_cast<D3DCOLOR>(bg[0] & 255) << 16 |
                         static_cast<D3DCOLOR>(bg[1] & 255) << 8 | static_cast<D3DCOLOR>(bg[2] & 255);
  D3DRECT r{};
  if (rect) r = D3DRECT{rect->left, rect->top, rect->right, rect->bottom};
  // A count of 0 with a null pointer clears the whole viewport. Depth has its own call because
  // Direct3D 9 rejects a clear that names a depth buffer when none is bound, and the colour clear
  // must stand regardless.
  Graphics_D3D9_DeviceClear(rect ? 1 : 0, rect ? &r : nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
  if (D3D9DeviceInfo.DepthSurface)
    Graphics_D3D9_DeviceClear(rect ? 1 : 0, rect ? &r : nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  if (masking) Graphics_D3D9_StateSetRenderTarget(D3D9Mask.drawingSurface, 0);
  // This has to follow the rebinding above, since setting render target 0 resets the viewport to
  // the full surface.
  const int* a = s.drawArea;
  const D3DVIEWPORT9 area{static_cast<DWORD>(a[0]), static_cast<DWORD>(a[1]), static_cast<DWORD>(a[2] - a[0]),
                          static_cast<DWORD>(a[3] - a[1]), 0.0f, 1.0f};
  Graphics_D3D9_StateSetViewport(&area);
  return 0;
}

int Graphics_D3D9_SetDrawArea(int, int, int, int) {
  if (!Graphics_D3D9_HasDevice()) return -1;
  // The area is read from DrawState and the arguments are ignored, so the front must store it
  // before calling. An area of zero width or height returns -1 and leaves the device as it was.
  const int* a = DrawState.drawArea;
  if (a[2] - a[0] == 0 || a[3] - a[1] == 0) return -1;
  const D3DVIEWPORT9 viewport{static_cast<DWORD>(a[0]), static_cast<DWORD>(a[1]), static_cast<DWORD>(a[2] - a[0]),
                              static_cast<DWORD>(a[3] - a[1]), 0.0f, 1.0f};
  Graphics_D3D9_StateSetViewport(&viewport);
  // The scissor takes edges where the viewport takes a size: an area of 100, 50, 400, 250 gives a
  // viewport at 100, 50 of 300 by 200, but a scissor of exactly those four numbers.
  const RECT scissor{a[0], a[1], a[2], a[3]};
  Graphics_D3D9_StateSetScissorRect(&scissor);
  // The projection and vertex float registers 2 to 5 as the projection setter computes them.
  Graphics_D3D9_ApplyProjectionMatrix(nullptr);
  TransformState.in2D = 0;
  return 0;
}

// ---- Depth ----------------------------------------------------------------------------------------

int Graphics_D3D9_ApplyDepthBuffer() {
  if (!Graphics_D3D9_HasDevice()) return 0;
  const DRAW_STATE& s = DrawState;
  const D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  // The back end's shared depth surface is the default. It stays in use for the back buffer, and
  // for a graph while masking, because the bound colour target is then the mask's surface.
  IDirect3DSurface9* depth = info.DepthSurface;
  GRAPH_RECORD* g = Graphics_GetGraphRecord(s.renderTarget[0], 0);
  if (D3D9_SHADOWMAP_TEXTURE* m =
          Graphics_D3D9_ShadowMapObjects(g ? nullptr : Graphics_GetShadowMapRecord(s.renderTarget[0], 0))) {
    depth = m->depthSurface;
  } else if (g && !Masking()) {
    // The front keeps no depth-buffer graph of its own, so the draw-screen graph's own depth surface,
    // else the back end's when it is large enough, else none.
    const D3D9_ORIG_TEXTURE* t = Graphics_D3D9_FirstTile(g);
    // Direct3D 9 needs a depth surface at least as large as the colour target in both directions.
    // With a shared surface of 1920 by 1080, a graph of 2048 by 1024 fails on width alone and is
    // drawn without depth.
    if (t && t->depthSurface)
      depth = t->depthSurface;
    else if (g->Width > info.DepthWidth || g->Height > info.DepthHeight)
      depth = nullptr;
  }
  Graphics_D3D9_DeviceSetDepthStencilSurface(depth);
  return 0;
}

// Returns 0 for acceptable and -1 for refused. No graph at all is acceptable; a graph must be a
// render target with a depth surface of its own.
int Graphics_D3D9_CheckRenderTargetGraph(int, GRAPH_RECORD* graph) {
  if (!graph) return 0;
  const D3D9_ORIG_TEXTURE* t = Graphics_D3D9_FirstTile(graph);
  return graph->Orig->Desc.RenderTarget && t && t->depthSurface ? 0 : -1;
}

// ---- Extra targets --------------------------------------------------------------------------------

int Graphics_D3D9_SetShaderRenderTarget(int slot, int graph, int surface, int) {
  if (!D3D9Front.shadersAvailable || !Graphics_D3D9_HasDevice()) return -1;
  if (slot < 0 || slot > 7) return -1;
  FlushAll();
  Graphics_D3D9_SetDrawTexture(nullptr);
  DRAW_STATE& s = DrawState;
  // The slot's previous graph is resolved while DrawState still names it and its surface index,
  // before the slot is given away.
  if (GRAPH_RECORD* held = Graphics_GetGraphRecord(s.renderTarget[slot], 1))
    Graphics_D3D9_ResolveMsaaSurface(Graphics_D3D9_FirstTile(held), s.renderTargetSurface[slot]);
  if (GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, 0)) {
    if (!g->Orig || !g->Orig->Desc.RenderTarget) return -1;
    Graphics_D3D9_StateSetRenderTarget(GraphTarget(g, surface), slot);
    // Slot 0 is the draw screen at another face or level: its depth surface follows.
    if (slot == 0) Graphics_ApplyDepthBuffer();
    return 0;
  }
  // A handle that names no graph empties the slot. This is the only path that writes the slot in
  // DrawState; the graph path just binds the surface.
  s.renderTarget[slot] = 0;
  s.renderTargetSurface[slot] = 0;
  Graphics_D3D9_StateSetRenderTarget(nullptr, slot);
  return 0;
}

// ---- User shaders -------------------------------------------------------------------------------

int Graphics_D3D9_ParseConstantTable(const uint8_t* code, int size, int* entryOffset) {
  *entryOffset = 0;
  // The bytes FE FF after the 4-byte version token mark a comment token, where the shader compiler
  // puts the constant table. The fixed part up to the first entry takes 40 bytes, so shorter code
  // has no table.
  if (!code || size < 40 || code[4] != 0xFE || code[5] != 0xFF) return 0;
  int32_t count = 0;
  std::memcpy(&count, code + 24, sizeof count);
  // Each entry is 20 bytes, so code of 200 bytes can hold at most (200 - 40) / 20 = 8. Dividing
  // the size, rather than multiplying the count, keeps a huge count from overflowing the test.
  if (count < 0 || count > (size - 40) / 20) return 0;
  *entryOffset = 40;
  return count;
}

int Graphics_D3D9_CreateUserShader(int handle, int kind, void* code, int size, int freeCode, int async) {
  SHADER_RECORD* record = Graphics_GetShaderRecord(handle, async ? 1 : 0);
  IUnknown* object = nullptr;
  // Every failure leaves through here. The object is captured by reference, so whatever exists by
  // then is released, and with freeCode set the caller's buffer is freed on failure just as on
  // success.
  auto fail = [&] {
    if (object) Graphics_D3D9_ReleaseObjectAsync(object, async);
    if (freeCode) Memory_Free(code);
    return -1;
  };
  if (!record) return fail();
  const auto* words = static_cast<const DWORD*>(code);
  if (kind == SHADER_KIND_VERTEX) {
    IDirect3DVertexShader9* shader = nullptr;
    if (Graphics_D3D9_DeviceCreateVertexShaderAsync(words, &shader, async) != D3D_OK) {
      Log_AddTextUtf16(u"頂点シェーダーの作成に失敗しました\n");
      return fail();
    }
    object = shader;
  } else if (kind == SHADER_KIND_PIXEL) {
    IDirect3DPixelShader9* shader = nullptr;
    if (Graphics_D3D9_DeviceCreatePixelShaderAsync(words, &shader, async) != D3D_OK) {
      Log_AddTextUtf16(u"ピクセルシェーダーの作成に失敗しました\n");
      return fail();
    }
    object = shader;
  } else {
    Log_AddTextUtf16(u"対応していないタイプのシェーダーを作成しようとしました\n");
    return fail();
  }
  // The record needs its own copy because the caller's buffer may be freed below and the constant
  // pointer has to outlive it. Nothing is written to the record until this has succeeded, so a
  // failed creation leaves it unchanged.
  auto* copy = static_cast<uint8_t*>(Memory_AllocZero(static_cast<size_t>(size), kModule, __LINE__));
  if (!copy) {
    Log_AddTextUtf16(u"メモリの確保に失敗しました");
    return fail();
  }
  std::memcpy(copy, code, static_cast<size_t>(size));
  record->kind = kind;
  record->code = copy;
  record->codeSize = size;
  D3D9_USER_SHADER* part = Graphics_D3D9_UserShader(record);
  int offset = 0;
  part->constantCount = Graphics_D3D9_ParseConstantTable(copy, size, &offset);
  // Points into the record's copy of the code, so it is valid only while that copy is and must not
  // be freed by itself.
  part->constants = part->constantCount ? copy + offset : nullptr;
  part->shader = object;
  if (freeCode) Memory_Free(code);
  return 0;
}

// Releases only the device object; the code copy and constant entries stay in the record. Clearing
// the pointer makes a second call do nothing.
int Graphics_D3D9_ReleaseUserShader(SHADER_RECORD* record) {
  D3D9_USER_SHADER* part = Graphics_D3D9_UserShader(record);
  if (part && part->shader) {
    Graphics_ReleaseComObject(part->shader);
    part->shader = nullptr;
  }
  return 0;
}

int Graphics_D3D9_RefreshShaders() {
  Graphics_D3D9_RefreshModelShaderIndex();
  return 0;
}

int Graphics_D3D9_InvalidateShaderState(int, int) {
  Graphics_D3D9_RefreshModelShaderIndex();
  D3D9DrawSettings.programNeeded = 1;
  D3D9State.changed = 1;
  return 0;
}

// ---- Shadow maps --------------------------------------------------------------------------------

int Graphics_D3D9_CreateShadowMapTextures(SHADOWMAP_RECORD* record, int async) {
  // The record must not be null here, unlike in the release function. The bit depth and float type
  // must already be in its back-end area, since both formats are derived from them.
  D3D9_SHADOWMAP_TEXTURE* t = Graphics_D3D9_ShadowMapObjects(record);
  Graphics_ShadowMapFormats(t->bitDepth, t->floatType, &t->textureFormat, &t->depthFormat);
  const D3DFORMAT format = Graphics_D3D9_TableFormat(t->textureFormat);
  if (format == D3DFMT_UNKNOWN) {
    Log_AddTextUtf16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const UINT w = static_cast<UINT>(record->width), h = static_cast<UINT>(record->height);
  // An existing depth surface is kept. It gets the texture's size and no multisampling, because
  // Direct3D 9 requires the two to match in sampling when bound together. On failure, objects made
  // earlier remain in the record for the release function.
  if (!t->depthSurface &&
      Graphics_D3D9_DeviceCreateDepthStencilSurfaceAsync(w, h, D3D9DeviceInfo.DepthFormats[t->depthFormat],
                                                         D3DMULTISAMPLE_NONE, 0, FALSE, &t->depthSurface, nullptr,
                                                         async) != D3D_OK) {
    t->depthSurface = nullptr;
    Log_AddTextUtf16(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
    return -1;
  }
  if (!t->texture) {
    // Direct3D 9 allows render-target textures only in the default pool, so this one does not
    // survive a device reset and must be released before it.
    if (Graphics_D3D9_DeviceCreateTextureAsync(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t->texture,
                                               nullptr, async) != D3D_OK) {
      t->texture = nullptr;
      Log_AddTextUtf16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
      return -1;
    }
    // The surface carries a reference of its own, which is why it is released separately from the
    // texture.
    if (Graphics_D3D9_TextureGetSurfaceLevelAsync(t->texture, 0, &t->surface, async) != D3D_OK) {
      t->surface = nullptr;
      Log_AddTextUtf16(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
      return -1;
    }
  }
  return 0;
}

int Graphics_D3D9_ReleaseShadowMapTextures(SHADOWMAP_RECORD* record) {
  D3D9_SHADOWMAP_TEXTURE* t = Graphics_D3D9_ShadowMapObjects(record);
  if (!t) return 0;
  if (t->depthSurface) Graphics_ReleaseComObject(t->depthSurface);
  if (t->surface) Graphics_ReleaseComObject(t->surface);
  if (t->texture) Graphics_ReleaseComObject(t->texture);
  // Creation skips objects whose pointers are set, so these must be null for a later call to build
  // them again.
  t->depthSurface = nullptr;
  t->surface = nullptr;
  t->texture = nullptr;
  return 0;
}

void Graphics_D3D9_ApplyShadowMapMatrices() {
  float registers[12][4];
  for (int k = 0; k < 3; ++k) {
    SHADOWMAP_RECORD* m = Graphics_GetShadowMapRecord(DrawState.shadowMapSlot[k], 0);
    for (int column = 0; column < 4; ++column)
      for (int row = 0; row < 4; ++row)
        registers[4 * k + column][row] = m ? m->lightViewProjection.m[row][column] : (row == 3 ? -1.0f : 0.0f);
  }
  // The count is in registers of four floats: three slots of four.
  Graphics_D3D9_SetVertexConstants(D3D9_VSF_SHADOW, &registers[0][0], 12);
}

void Graphics_D3D9_ApplyShadowMapConstants() {
  // Four registers hold three groups of five floats that run across register borders: slot 1
  // starts at block[5], the second component of the second register. The last float, block[15],
  // stays 0.
  float block[16] = {};
  for (int k = 0; k < 3; ++k) {
    SHADOWMAP_RECORD* m = Graphics_GetShadowMapRecord(DrawState.shadowMapSlot[k], 0);
    // An empty slot still gets defined values, 1 and 0, so nothing from a map used earlier remains
    // in the registers.
    block[5 * k] = m ? m->bias : 1.0f;
    block[5 * k + 1] = m ? m->bias2 : 0.0f;
    // The front's lights keep no choice of shadow maps: every enabled light takes every slot's.
    block[5 * k + 2] = block[5 * k + 3] = block[5 * k + 4] = 1.0f;
  }
  Graphics_D3D9_SetPixelConstants(D3D9_PSF_SHADOW, block, 4);
}

// Sends only the matrices; the bias values go out through the constants function.
void Graphics_D3D9_ApplyShadowMapTextures() { Graphics_D3D9_ApplyShadowMapMatrices(); }

}  // namespace VuZor
