// The Direct3D 9 back end's pixel operations: filling a render-target graph, copying a rectangle of
// the draw screen into a graph, reading one pixel, the draw screen's lock for CPU access, the draw
// target's alpha flag, the movie refresh, the device buffers of buffer handles and the
// maximum-brightness volume texture.
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruD3D9Resource.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "ZaDezoz.h"

namespace VuZor {

namespace {

// What the draw-screen lock holds until the unlock.
struct D3D9_SCREEN_LOCK {
  // At most one of the two surface pointers is set while a lock is held, and which one tells the
  // unlock what to undo. Both are null when nothing is locked.
  IDirect3DSurface9* direct;
  IDirect3DSurface9* cached;
  // Index of the staging cache entry that owns the cached surface, needed to hand it back; -1 when
  // the lock is direct or absent.
  int entry = -1;
};
// There is one record for the whole back end, so only one draw-screen lock can be held at a time.
// A second lock would overwrite what the first unlock needs.
D3D9_SCREEN_LOCK g_lock;

// Brings queued drawing to the device before pixels are read or overwritten; without it an
// operation would see, or be painted over by, draws requested earlier. The scene is closed last
// because the two flushes before it may still draw.
void FlushAll() {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  Graphics_D3D9_EndSceneIfOpen();
}

// True for a surface of a managed texture, with its description.
bool IsManaged(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc) {
  *desc = {};
  // The description is cleared first and a null surface stops the test early, so the caller gets
  // zeroes rather than stale fields when there is no surface.
  return surface && Graphics_D3D9_SurfaceGetDesc(surface, desc) == D3D_OK && desc->Pool == D3DPOOL_MANAGED;
}

IDirect3DSurface9* ScreenSurface() {
  return D3D9DeviceInfo.SubBackBuffer ? D3D9DeviceInfo.SubBackBuffer : D3D9DeviceInfo.BackBuffer;
}

}  // namespace

// ---- Filling and copying ------------------------------------------------------------------------

int Graphics_D3D9_FillGraph(GRAPH_RECORD* graph, int red, int green, int blue, int alpha, int async) {
  if (!Graphics_D3D9_HasDevice()) return -1;
  // A graph that is not a render target gives 2, distinct from the -1 of a missing device, and is
  // left untouched.
  if (!graph || !graph->Orig || !graph->Orig->Desc.RenderTarget) return 2;
  FlushAll();
  // Packs the components as 0xAARRGGBB, keeping only the low eight bits of each. For example,
  // alpha 255, red 255, green 128, blue 0 gives 0xFFFF8000, while a component of 256 wraps to 0.
  const D3DCOLOR color = static_cast<D3DCOLOR>(alpha & 255) << 24 | static_cast<D3DCOLOR>(red & 255) << 16 |
                         static_cast<D3DCOLOR>(green & 255) << 8 | static_cast<D3DCOLOR>(blue & 255);
  // Fills the texture area of each part and not the whole texture, so a graph covering only some
  // of an image leaves the rest alone. Parts whose tile has no surface are skipped.
  for (int i = 0; i < graph->PartCount; ++i) {
    const GRAPH_DRAW_PART& part = graph->Parts[i];
    const D3D9_ORIG_TEXTURE* t = Graphics_D3D9_TileTexture(part.Tile);
    if (!t || !t->surfaces[0]) continue;
    const RECT rect{part.TexX, part.TexY, part.TexX + part.Width, part.TexY + part.Height};
    Graphics_D3D9_DeviceColorFillAsync(t->surfaces[0], &rect, color, async);
  }
  return 0;
}

// Copies on the device when the destination is a render target and the source surface is not
// managed; otherwise the pixels go through a CPU lock. Coordinates are exclusive at the right and
// bottom, and only the first tile of each graph takes part in the device copy.
int Graphics_D3D9_CopyScreenRectToGraph(GRAPH_RECORD* dest, GRAPH_RECORD* source, int sourceTarget, int surface,
                                        int mipLevel, int, int, int x1, int y1, int x2, int y2, int destX, int destY) {
  FlushAll();
  if (!dest || !dest->Orig) return -1;
  IDirect3DSurface9* from = nullptr;
  if (source) {
    // A multisampled graph is read from its multisample surface whatever face was asked for.
    // Otherwise the face number must be 0 to 5, or there is no source.
    if (const D3D9_ORIG_TEXTURE* t = Graphics_D3D9_FirstTile(source))
      from = t->multisampleSurface ? t->multisampleSurface : surface >= 0 && surface < 6 ? t->surfaces[surface] : nullptr;
  } else {
    from = ScreenSurface();
  }
  // A managed texture cannot be the source of a StretchRect: it is read through the lock.
  D3DSURFACE_DESC desc;
  if (dest->Orig->Desc.RenderTarget && !IsManaged(from, &desc)) {
    const D3D9_ORIG_TEXTURE* to = Graphics_D3D9_FirstTile(dest);
    if (from && to && to->surfaces[0]) {
      const RECT a{x1, y1, x2, y2};
      // The destination has the size of the source rectangle, so nothing is scaled: x1 = 10, x2 =
      // 50 and destX = 100 give the columns 100 to 140.
      const RECT b{destX, destY, destX + (x2 - x1), destY + (y2 - y1)};
      Graphics_D3D9_DeviceStretchRect(from, &a, to->surfaces[0], &b, D3DTEXF_NONE);
    }
    return 0;
  }
  const RECT_I rect{x1, y1, x2, y2};
  BASEIMAGE view{};
  if (Graphics_LockDrawTargetRect(&rect, &view, sourceTarget, surface, mipLevel, 1, 0) < 0) return -1;
  // The locked view begins at the rectangle's own corner, so the blit starts at 0, 0 and not at
  // x1, y1. The view's pixels are valid only until the unlock below, which must therefore follow
  // the blit.
  const RECT_I whole{0, 0, view.Width, view.Height};
  Graphics_BltBaseImageToGraph(&whole, destX, destY, dest->Header.Handle, &view, nullptr, 0, 0, 0, nullptr);
  Graphics_UnlockDrawTarget();
  return 0;
}

// ---- Reading pixels -----------------------------------------------------------------------------

int Graphics_D3D9_ReadPixel(int x, int y, uint32_t* color) {
  FlushAll();
  return Graphics_ReadDrawScreenPixel(x, y, color);
}

uint32_t Graphics_D3D9_GetPixel(int x, int y) {
  uint32_t color = 0;
  // The failure stays inside the back end; the public value of a failed read is the Direct3D 11
  // back end's, -1.
  return Graphics_D3D9_ReadPixel(x, y, &color) < 0 ? 0xFFFFFFFFu : color;
}

// Gives a CPU view of a rectangle, either by locking the surface itself or through a system-memory
// copy. A graph is read from the one tile given, a null graph means the draw screen. On success
// the view stays valid until Graphics_D3D9_UnlockDrawScreen, which must be called to free the
// lock.
int Graphics_D3D9_LockDrawScreen(const RECT_I* rect, BASEIMAGE* view, int, GRAPH_RECORD* graph, int surface, int,
                                 int readOnly, int tile) {
  FlushAll();
  const int width = rect->right - rect->left, height = rect->bottom - rect->top;
  IDirect3DSurface9* from = nullptr;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  bool direct = false;
  if (graph) {
    if (graph->Orig && tile >= 0 && tile < graph->Orig->TileCount)
      if (const D3D9_ORIG_TEXTURE* t = Graphics_D3D9_TileTexture(&graph->Orig->Tiles[tile]))
        from = t->multisampleSurface ? t->multisampleSurface : surface >= 0 && surface < 6 ? t->surfaces[surface] : nullptr;
    if (graph->Orig) format = Graphics_D3D9_TableFormat(graph->Orig->FormatCode);
    // A managed texture cannot be the source of a StretchRect, but the device keeps its pixels in
    // memory: its surface is locked as it is, in its own format.
    D3DSURFACE_DESC desc;
    if (IsManaged(from, &desc)) {
      direct = true;
      format = desc.Format;
    }
  } else {
    from = ScreenSurface();
    // The format must be that of the surface ScreenSurface picked, because it sizes the staging
    // copy and describes the view's pixels. The back buffer's format serves when the sub back
    // buffer is absent or its format is unknown.
    format = D3D9DeviceInfo.SubBackBuffer && D3D9DeviceInfo.SubBackBufferFormat != D3DFMT_UNKNOWN
                 ? D3D9DeviceInfo.SubBackBufferFormat
                 : D3D9DeviceInfo.BackBufferFormat;
    direct = D3D9DeviceInfo.BackBufferLockPreferred == 1;
  }
  if (!from) return -1;
  const DWORD flags = readOnly ? D3DLOCK_READONLY : 0;
  const RECT r{rect->left, rect->top, rect->right, rect->bottom};
  D3DLOCKED_RECT locked{};
  // Cleared before anything can fail, so after a -1 from here on an unlock finds nothing to undo.
  g_lock = D3D9_SCREEN_LOCK{};
  // A refused direct lock is not an error: control falls through to the copying path below.
  if (direct && Graphics_D3D9_SurfaceLockRect(from, &locked, &r, flags) == D3D_OK) {
    g_lock.direct = from;
  } else {
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a source that is a render target without multisampling and of the
    // same size and format as its destination. This temporary target meets that: the stretch cuts
    // out the rectangle and resolves any multisampling on the way.
    if (Graphics_D3D9_DeviceCreateRenderTarget(static_cast<UINT>(width), static_cast<UINT>(height), format,
                                               D3DMULTISAMPLE_NONE, 0, FALSE, &copy, nullptr) != D3D_OK) {
      Log_AddTextUtf16(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
      return -1;
    }
    // Waits until an entry is free, so a negative result means the program is ending. The
    // temporary target has to be released here as well.
    const int entry = Graphics_D3D9_WaitSysMemSurface(width, height, format, 0);
    if (entry < 0) {
      Log_AddTextUtf16(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
      Graphics_ReleaseComObject(copy);
      return -1;
    }
    IDirect3DSurface9* cached = D3D9SysMemCaches.surfaces[entry].surface;
    // The three steps depend on each other, and the first failure skips the rest. Both the
    // temporary target and the cache entry are then given back, as nothing is recorded for the
    // unlock to release.
    if (Graphics_D3D9_DeviceStretchRect(from, &r, copy, nullptr, D3DTEXF_NONE) != D3D_OK ||
        Graphics_D3D9_DeviceGetRenderTargetData(copy, cached) != D3D_OK ||
        Graphics_D3D9_SurfaceLockRect(cached, &locked, nullptr, flags) != D3D_OK) {
      Graphics_ReleaseComObject(copy);
      Graphics_D3D9_ReleaseSysMemSurface(entry, 0);
      return -1;
    }
    g_lock.cached = cached;
    g_lock.entry = entry;
    // The pixels are in system memory by now, so the temporary target can go while the lock is
    // still held.
    Graphics_ReleaseComObject(copy);
  }
  *view = BASEIMAGE{};
  if (const COLOR_FORMAT* f = Graphics_D3D9_GetFormatColorData(format)) view->Format = *f;
  view->Width = width;
  view->Height = height;
  // The pitch comes from the device and may exceed the width times the pixel size, so rows must be
  // stepped by it. On both paths the pixel pointer addresses the rectangle's top left corner.
  view->Pitch = locked.Pitch;
  view->Pixels = locked.pBits;
  return 0;
}

// The cached surface is unlocked before its entry returns to the cache, where another caller may
// take it. With no lock held this does nothing, so a repeated call is harmless.
int Graphics_D3D9_UnlockDrawScreen() {
  if (g_lock.cached) {
    Graphics_D3D9_SurfaceUnlockRect(g_lock.cached);
    Graphics_D3D9_ReleaseSysMemSurface(g_lock.entry, 0);
  } else if (g_lock.direct) {
    Graphics_D3D9_SurfaceUnlockRect(g_lock.direct);
  }
  g_lock = D3D9_SCREEN_LOCK{};
  return 0;
}

int Graphics_D3D9_UpdateDrawScreenFlag() {
  const int value = Graphics_DrawScreenHasAlpha();
  // Only a change of the flag marks the device state and the shader program for renewal, so calls
  // with the same target cost nothing further.
  if (value != D3D9Front.targetHasAlpha) {
    D3D9Front.targetHasAlpha = value;
    DrawState.deviceStateDirty = 1;
    D3D9DrawSettings.programNeeded = 1;
  }
  return 0;
}

int Graphics_D3D9_UpdateGraphFromMovieSurface(MOVIE_RECORD*, GRAPH_RECORD*) {
  if (!Graphics_D3D9_HasDevice()) return -1;
  // Movies here never decode into a Direct3D 9 surface: there is no frame surface to copy from.
  return 0;
}

// ---- Buffer handles -----------------------------------------------------------------------------

namespace {

// Shared by vertex and index buffers, which differ only in interface type and failure text.
// Offsets are counted in elements: with an element size of 32, first 10 and count 4 lock 128 bytes
// from byte 320. A record without a device buffer gives 0 and writes nothing; the range is not
// checked here against the buffer's size.
template <class Buffer>
int WriteBuffer(BUFFER_HANDLE_RECORD* record, int first, const void* data, int count, const char16_t* failure) {
  Buffer* buffer = nullptr;
  // The record keeps the interface pointer as raw bytes in its back-end area; copying it out
  // avoids any demand on the area's type or alignment.
  std::memcpy(&buffer, record->backendArea, sizeof buffer);
  if (!buffer) return 0;
  const UINT size = static_cast<UINT>(record->elementSize) * static_cast<UINT>(count);
  void* into = nullptr;
  if (Graphics_D3D9_BufferLock(buffer, static_cast<UINT>(record->elementSize) * static_cast<UINT>(first), size, &into,
                               0) != D3D_OK) {
    Log_AddTextUtf16(failure);
    return -1;
  }
  std::memcpy(into, data, size);
  Graphics_D3D9_BufferUnlock(buffer);
  return 0;
}

}  // namespace

int Graphics_D3D9_WriteVertexBuffer(BUFFER_HANDLE_RECORD* record, int first, const void* data, int count) {
  return WriteBuffer<IDirect3DVertexBuffer9>(record, first, data, count, u"頂点バッファのロックに失敗しました\n");
}

int Graphics_D3D9_WriteIndexBuffer(BUFFER_HANDLE_RECORD* record, int first, const void* data, int count) {
  return WriteBuffer<IDirect3DIndexBuffer9>(record, first, data, count, u"インデックスバッファのロックに失敗しました\n");
}

int Graphics_D3D9_ReleaseBufferHandle(BUFFER_HANDLE_RECORD* record) {
  IUnknown* buffer = nullptr;
  std::memcpy(&buffer, record->backendArea, sizeof buffer);
  if (buffer) Graphics_ReleaseComObject(buffer);
  // Zeroing the stored pointer makes a second release do nothing and a later write return 0
  // instead of reaching a freed buffer.
  std::memset(record->backendArea, 0, sizeof buffer);
  return 0;
}

// ---- The maximum-brightness volume --------------------------------------------------------------

void Graphics_D3D9_FillMaxBrightnessVolume(uint8_t* bits, int rowPitch, int slicePitch) {
  // The axes x, y and z stand for red, green and blue in steps of 2, so texel 100, 50, 0 holds the
  // result for the colour 200, 100, 0. The white corner covers components up to 14.
  for (int z = 0; z < 128; ++z)
    for (int y = 0; y < 128; ++y) {
      uint8_t* p = bits + static_cast<size_t>(slicePitch) * z + static_cast<size_t>(rowPitch) * y;
      for (int x = 0; x < 128; ++x, p += 4) {
        uint8_t r = 255, g = 255, b = 255;
        if (x >= 8 || y >= 8 || z >= 8) Graphics_FillMaxBrightnessTable(2 * x, 2 * y, 2 * z, &r, &g, &b);
        // X8R8G8B8 is stored in memory as blue, green, red and an unused byte.
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 255;
      }
    }
}

// A default-pool volume cannot be locked, so the texels are written to a system-memory twin and
// transferred by the device. The twin is dropped afterwards; the default-pool volume stays in
// D3D9DeviceInfo.
int Graphics_D3D9_CreateMaxBrightnessVolumeTexture() {
  if (!Graphics_D3D9_HasDevice()) return -1;
  // A reference to the device record's field, so creating, releasing and clearing act on the
  // stored pointer directly.
  IDirect3DVolumeTexture9*& kept = D3D9DeviceInfo.BrightnessVolume;
  IDirect3DVolumeTexture9* source = nullptr;
  // Releases whatever exists so far and leaves the stored pointer null, so no half-prepared volume
  // remains after a failure.
  auto fail = [&](const char16_t* text) {
    Log_AddTextUtf16(text);
    if (source) Graphics_ReleaseComObject(source);
    if (kept) Graphics_ReleaseComObject(kept);
    kept = nullptr;
    return -1;
  };
  if (Graphics_D3D9_DeviceCreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &kept, nullptr) !=
      D3D_OK) {
    // Nulled first so that the shared clean-up does not release a pointer the failed creation left
    // behind.
    kept = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  if (Graphics_D3D9_DeviceCreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source,
                                              nullptr) != D3D_OK) {
    source = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
  }
  // No box: the whole level, 0 to 128 on every axis.
  D3DLOCKED_BOX box{};
  if (source->LockBox(0, &box, nullptr, 0) != D3D_OK)
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
  Graphics_D3D9_FillMaxBrightnessVolume(static_cast<uint8_t*>(box.pBits), box.RowPitch, box.SlicePitch);
  // The level must be unlocked before the transfer, since the device cannot update from a locked
  // texture.
  source->UnlockBox(0);
  Graphics_D3D9_DeviceUpdateTexture(source, kept);
  Graphics_ReleaseComObject(source);
  return 0;
}

}  // namespace VuZor
