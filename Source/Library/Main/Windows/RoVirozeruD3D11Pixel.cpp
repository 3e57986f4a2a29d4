// The Direct3D 11 back end's pixel operations: filling a render-target graph, copying a rectangle of
// the draw screen into a graph, reading one pixel, the draw screen's lock for CPU reading, the
// draw target's alpha flag, the device buffers of buffer handles and the maximum-brightness volume.
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "ZaDezoz.h"

namespace VuZor {

// Holds the volume made by Graphics_D3D11_CreateMaxBrightnessVolumeTexture. Both pointers start
// null, and a failed creation sets both back to null.
D3D11_MAX_BRIGHTNESS_TEXTURE D3D11MaxBrightness;

namespace {

const char kModule[] = "RoVirozeruD3D11Pixel.cpp";

// The staging texture of the draw screen's lock; null while unlocked.
ID3D11Texture2D* g_lockStaging = nullptr;

// Draws what is still queued on the CPU side, the vertex batch first and then the pending model
// draw. The operations below call it first, so that a clear, copy or read takes effect after the
// drawing requested before it.
void FlushAll() {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
}

// The screen's texture and views: the sub back buffer when there is one, else output window 0's
// back buffer.
void ScreenTexture(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view, ID3D11RenderTargetView** target) {
  // The pointers handed out are the globals' own and no reference is added, so callers must not
  // release them.
  D3D11_SUB_BACK_BUFFER& sub = D3D11SubBackBuffer;
  if (sub.texture) {
    if (sub.multisampleTexture)
      Graphics_D3D11_ContextResolveSubresource(sub.texture, 0, sub.multisampleTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    *texture = sub.texture;
    *view = sub.view;
    if (target) *target = sub.targetView;
    return;
  }
  const D3D11_OUTPUT_WINDOW& w = D3D11OutputWindows.slots[0];
  *texture = w.backBuffer;
  *view = w.view;
  if (target) *target = w.targetView;
}

// Maps 0..1 to 0..255 by truncation, so 0.5 gives 127. Values outside the range, which float
// targets can hold, go to 0 or 255.
int Clamp255(float c) {
  if (c <= 0.0f) return 0;
  if (c >= 1.0f) return 255;
  return static_cast<int>(c * 255.0f);
}

}  // namespace

// ---- Filling and copying ------------------------------------------------------------------------

int Graphics_D3D11_FillGraph(GRAPH_RECORD* graph, int red, int green, int blue, int alpha, int) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // 2 tells the caller that the graph cannot be filled this way, as opposed to -1 for a missing
  // device.
  if (!graph || !graph->Orig || !graph->Orig->Desc.RenderTarget) return 2;
  FlushAll();
  const FLOAT colour[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
  // The clear covers the whole texture behind each part, without regard to any drawing area. Parts
  // whose texture has no target view are passed over.
  for (int i = 0; i < graph->PartCount; ++i) {
    const D3D11_ORIG_TEXTURE* t = Graphics_D3D11_TileTexture(graph->Parts[i].Tile);
    if (t && t->targetViews && t->targetViews[0]) Graphics_D3D11_ContextClearRenderTargetView(t->targetViews[0], colour);
  }
  return 0;
}

int Graphics_D3D11_CopyScreenRectToGraph(GRAPH_RECORD* dest, GRAPH_RECORD* source, int sourceTarget, int surface,
                                         int mipLevel, int, int, int x1, int y1, int x2, int y2, int destX, int destY) {
  FlushAll();
  if (!dest || !dest->Orig) return -1;
  // A graph that is no render target cannot be drawn into, so its pixels go through the CPU: lock
  // the rectangle for reading, blit it into the graph, unlock.
  if (!dest->Orig->Desc.RenderTarget) {
    const RECT_I rect{x1, y1, x2, y2};
    BASEIMAGE view{};
    if (Graphics_LockDrawTargetRect(&rect, &view, sourceTarget, surface, mipLevel, 1, 0) < 0) return -1;
    const RECT_I whole{0, 0, view.Width, view.Height};
    Graphics_BltBaseImageToGraph(&whole, destX, destY, dest->Header.Handle, &view, nullptr, 0, 0, 0, nullptr);
    // The view points into the locked memory, so the unlock has to come after the blit.
    Graphics_UnlockDrawTarget();
    return 0;
  }
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  if (source) {
    // Only the first tile is used, for the source here and for the destination below.
    if (source->Orig && source->Orig->TileCount > 0)
      if (const D3D11_ORIG_TEXTURE* t = Graphics_D3D11_TileTexture(&source->Orig->Tiles[0])) {
        texture = t->texture;
        view = t->view;
      }
  } else {
    ScreenTexture(&texture, &view, nullptr);
  }
  const D3D11_ORIG_TEXTURE* to =
      dest->Orig->TileCount > 0 ? Graphics_D3D11_TileTexture(&dest->Orig->Tiles[0]) : nullptr;
  ID3D11RenderTargetView* target = to && to->targetViews ? to->targetViews[0] : nullptr;
  // A missing texture or view ends the call with 0 and nothing copied, unlike the -1 of a failed
  // lock above.
  if (!texture || !view || !to || !to->texture || !target) return 0;
  const RECT from{x1, y1, x2, y2};
  // The destination has the source's size, so the stretch copy does not scale: x1 = 10, x2 = 50
  // and destX = 100 give 100..140.
  const RECT into{destX, destY, destX + (x2 - x1), destY + (y2 - y1)};
  Graphics_D3D11_StretchCopy(texture, view, &from, to->texture, target, &into, 0, 0, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  return 0;
}

// ---- Reading pixels -----------------------------------------------------------------------------

uint32_t Graphics_D3D11_PixelColor(const COLOR_FORMAT& f, const void* pixel) {
  // Black is the starting value and stays the answer for integer formats that are neither 16 nor
  // 32 bits deep.
  int r = 0, g = 0, b = 0;
  const auto* bytes = static_cast<const uint8_t*>(pixel);
  if (f.IsFloat) {
    // Channels the format lacks read as full brightness: a one-channel float pixel of 0.5 gives
    // 0xFF7FFFFF.
    float c[3] = {1.0f, 1.0f, 1.0f};
    const int channels = f.ChannelCount < 3 ? f.ChannelCount : 3;
    if (f.ChannelBits == 16) {
      for (int i = 0; i < channels; ++i) {
        uint16_t h;
        std::memcpy(&h, bytes + 2 * i, 2);
        c[i] = BaseImage_HalfToFloat(h);
      }
    } else if (f.ChannelBits == 32) {
      for (int i = 0; i < channels; ++i) std::memcpy(&c[i], bytes + 4 * i, 4);
    } else {
      c[0] = c[1] = c[2] = 0.0f;
    }
    r = Clamp255(c[0]);
    g = Clamp255(c[1]);
    b = Clamp255(c[2]);
  } else if (f.BitDepth == 16 || f.BitDepth == 32) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, f.BitDepth / 8);
    // The unpacked alpha is dropped; the result is opaque whatever the pixel holds.
    int a = 0;
    BaseImage_UnpackColor(&f, value, &r, &g, &b, &a);
  }
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

int Graphics_D3D11_ReadPixel(int x, int y, uint32_t* color) {
  FlushAll();
  return Graphics_ReadDrawScreenPixel(x, y, color);
}

int Graphics_ReadDrawScreenPixel(int x, int y, uint32_t* color) {
  const RECT_I rect{x, y, x + 1, y + 1};
  BASEIMAGE view{};
  // When the lock fails, the caller's colour is left untouched.
  if (Graphics_LockDrawTargetRect(&rect, &view, -1, -1, -1, 1, 0) < 0) return -1;
  *color = Graphics_D3D11_PixelColor(view.Format, view.Pixels);
  Graphics_UnlockDrawTarget();
  return 0;
}

uint32_t Graphics_D3D11_GetPixel(int x, int y) {
  uint32_t color = 0;
  // The public value of a failed read stays -1, the value of a white pixel.
  return Graphics_D3D11_ReadPixel(x, y, &color) < 0 ? 0xFFFFFFFFu : color;
}

// Copies one subresource into a staging texture and maps it. On success the caller owns *holder,
// which is still mapped, and image->Pixels is valid only until that texture is released. On
// failure *holder is null.
int Graphics_D3D11_MapTextureForRead(ID3D11Texture2D* texture, ID3D11ShaderResourceView*, int slice, int level,
                                     const RECT_I* rect, BASEIMAGE* image, ID3D11Texture2D** holder) {
  FlushAll();
  D3D11_TEXTURE2D_DESC desc{};
  Graphics_D3D11_Texture2DGetDesc(texture, &desc);
  const COLOR_FORMAT* format = Graphics_D3D11_GetFormatColorData(desc.Format);
  int w = 0, h = 0;
  Graphics_CalcMipSize(static_cast<int>(desc.Width), static_cast<int>(desc.Height), level, &w, &h);
  const RECT_I whole{0, 0, w, h};
  // A null rect means the whole level. A given rect is used as it is, without clipping, so it must
  // lie inside the level.
  const RECT_I& r = rect ? *rect : whole;
  *holder = nullptr;

  ID3D11Texture2D* intermediate = nullptr;
  // Subresources are numbered slice by slice: with 3 levels, slice 2 and level 1 give 2 * 3 + 1 =
  // 7.
  const UINT subresource = static_cast<UINT>(slice) * desc.MipLevels + static_cast<UINT>(level);
  // The CopyResource below needs two textures of the same size, level count, array size and sample
  // count. Any source that is more than one plain level is therefore first reduced to a plain
  // texture of the wanted level's size.
  if (desc.SampleDesc.Count > 1 || desc.MipLevels > 1 || desc.ArraySize > 1) {
    const D3D11_TEXTURE2D_DESC d = Graphics_D3D11_PlainTextureDesc(w, h, desc.Format, D3D11_USAGE_DEFAULT, 0);
    if (Graphics_D3D11_DeviceCreateTexture2D(&d, nullptr, &intermediate) != S_OK) {
      Log_AddTextUtf16(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
      return -1;
    }
    // Only a multisampled source resolves; a single-sampled one gives its subresource by a copy.
    if (desc.SampleDesc.Count > 1)
      Graphics_D3D11_ContextResolveSubresource(intermediate, 0, texture, subresource, desc.Format);
    else
      Graphics_D3D11_ContextCopySubresourceRegion(intermediate, 0, 0, 0, 0, texture, subresource, nullptr);
  }
  ID3D11Texture2D* from = intermediate ? intermediate : texture;
  const D3D11_TEXTURE2D_DESC s =
      Graphics_D3D11_PlainTextureDesc(w, h, desc.Format, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
  // Shared clean-up of the error paths; it releases whatever exists so far, so it can be called at
  // either stage.
  auto fail = [&](const char16_t* text) {
    if (text) Log_AddTextUtf16(text);
    if (*holder) Graphics_D3D11_ReleaseTexture2D(*holder);
    *holder = nullptr;
    if (intermediate) Graphics_D3D11_ReleaseTexture2D(intermediate);
    return -1;
  };
  if (Graphics_D3D11_DeviceCreateTexture2D(&s, nullptr, holder) != S_OK) {
    *holder = nullptr;
    return fail(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
  }
  // The whole level is copied even for a small rect; the rect only moves the pixel pointer further
  // down.
  Graphics_D3D11_ContextCopyResource(*holder, from);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Mapping for reading waits until the GPU has finished the copy, which makes each call costly.
  if (Graphics_D3D11_ContextMap(*holder, 0, D3D11_MAP_READ, 0, &mapped) != S_OK)
    return fail(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
  if (intermediate) Graphics_D3D11_ReleaseTexture2D(intermediate);
  *image = BASEIMAGE{};
  if (format) image->Format = *format;
  image->Width = r.right - r.left;
  image->Height = r.bottom - r.top;
  image->Pitch = static_cast<int32_t>(mapped.RowPitch);
  // Rows are RowPitch bytes apart, which may be more than width times pixel size. With a pitch of
  // 1024 and 4-byte pixels, left 3 and top 2 start at 2 * 1024 + 3 * 4 = 2060. An unknown format
  // is taken as 4 bytes per pixel.
  image->Pixels = static_cast<uint8_t*>(mapped.pData) + static_cast<size_t>(mapped.RowPitch) * r.top +
                  static_cast<size_t>(format ? format->BytesPerPixel : 4) * r.left;
  image->MipLevelCount = 0;
  image->FaceCount = 0;
  return 0;
}

// With a graph it locks the given tile's texture, with null the screen. There is a single staging
// slot, which the mapping overwrites, so each successful lock must be followed by
// Graphics_D3D11_UnlockDrawScreen before the next one.
int Graphics_D3D11_LockDrawScreen(const RECT_I* rect, BASEIMAGE* view, int, GRAPH_RECORD* graph, int surface,
                                  int mipLevel, int, int tile) {
  FlushAll();
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* srv = nullptr;
  if (graph) {
    // A tile out of range leaves the texture null, which ends in the failure below.
    if (graph->Orig && tile >= 0 && tile < graph->Orig->TileCount)
      if (const D3D11_ORIG_TEXTURE* t = Graphics_D3D11_TileTexture(&graph->Orig->Tiles[tile])) {
        texture = t->texture;
        srv = t->view;
      }
  } else {
    ScreenTexture(&texture, &srv, nullptr);
  }
  if (!texture || Graphics_D3D11_MapTextureForRead(texture, srv, surface, mipLevel, rect, view, &g_lockStaging) < 0) {
    Log_AddTextUtf16(u"描画対象バッファのロックに失敗しました\n");
    return -1;
  }
  return 0;
}

int Graphics_D3D11_UnlockDrawScreen() {
  if (g_lockStaging) {
    // The release ends the mapping.
    Graphics_D3D11_ReleaseTexture2D(g_lockStaging);
    // The null marks the screen as unlocked, so a second unlock does nothing.
    g_lockStaging = nullptr;
  }
  return 0;
}

int Graphics_DrawScreenHasAlpha() {
  const DRAW_STATE& s = DrawState;
  // 0 means that the slot is unused; one extra target in slots 1 to 7 is enough to answer 0.
  for (int i = 1; i < 8; ++i)
    if (s.renderTarget[i] != 0) return 0;
  const int target = s.renderTarget[0];
  if (target == -2 || target == -3 || target == -4 || target == -16) return 0;
  const GRAPH_RECORD* g = Graphics_GetGraphRecord(target);
  return g && g->Orig && g->Orig->Desc.IsHardware && g->Orig->Desc.Alpha ? 1 : 0;
}

int Graphics_D3D11_UpdateDrawScreenFlag() {
  const int value = Graphics_DrawScreenHasAlpha();
  // The pipeline and device state are marked for renewal only when the flag really changes, so
  // calling this often costs little.
  if (value != D3D11Front.targetHasAlpha) {
    D3D11Front.targetHasAlpha = value;
    D3D11DrawSettings.pipelineDirty = 1;
    DrawState.deviceStateDirty = 1;
  }
  return 0;
}

// ---- Buffer handles -----------------------------------------------------------------------------

namespace {
// Returns a reference to the pointer stored in the record's back-end area, so that the release can
// null it in place.
ID3D11Buffer*& DeviceBuffer(BUFFER_HANDLE_RECORD* record) {
  return *static_cast<ID3D11Buffer**>(record->backendData);
}
}  // namespace

int Graphics_D3D11_WriteBufferHandle(BUFFER_HANDLE_RECORD* record, int first, const void* data, int count) {
  ID3D11Buffer* buffer = DeviceBuffer(record);
  if (!buffer) return 0;
  // For a buffer the box counts bytes along x and is one unit high and deep. With 16-byte
  // elements, first 3 and count 2 cover bytes 48 up to, but not including, 80.
  const D3D11_BOX box{static_cast<UINT>(first * record->elementSize), 0, 0,
                      static_cast<UINT>((first + count) * record->elementSize), 1, 1};
  Graphics_D3D11_ContextUpdateSubresource(buffer, 0, &box, data, 0, 0);
  return 0;
}

int Graphics_D3D11_ReleaseBufferHandle(BUFFER_HANDLE_RECORD* record) {
  ID3D11Buffer*& buffer = DeviceBuffer(record);
  if (buffer) Graphics_D3D11_ReleaseBuffer(buffer);
  buffer = nullptr;
  return 0;
}

// ---- The maximum-brightness volume --------------------------------------------------------------

void Graphics_FillMaxBrightnessTable(int r, int g, int b, uint8_t* outR, uint8_t* outG, uint8_t* outB) {
  // Black has no hue to keep, so it becomes white.
  if (r + g + b == 0) {
    *outR = *outG = *outB = 255;
    return;
  }
  if (r > 255) r = 255;
  if (g > 255) g = 255;
  if (b > 255) b = 255;
  int in[3] = {r, g, b};
  int big = 0, small = 0;
  // Finds the indexes of the largest and smallest component; on a tie the lower index stays.
  for (int i = 1; i < 3; ++i) {
    if (in[i] > in[big]) big = i;
    if (in[i] < in[small]) small = i;
  }
  const int M = in[big], m = in[small];
  // Grey becomes white too. The early return also protects what follows: with M equal to m the
  // division by M - m would fail, and big and small would be the same index, putting mid outside
  // the array.
  if (M == m) {
    *outR = *outG = *outB = 255;
    return;
  }
  // The three indexes add up to 3, so this is the remaining one.
  const int mid = 3 - big - small;
  const int d = in[mid];
  // The saturation on a scale of 0 to 255. M cannot be 0 here, because it is greater than m.
  const int S = (M - m) * 255 / M;
  int out[3];
  out[big] = 255;
  out[small] = 255 - S;
  // Keeps hue and saturation while the largest component rises to 255. For (200, 100, 50), S is
  // 191, the smallest becomes 64, and the middle is 255 - 191 * (-85 + 255) / 255 = 128, giving
  // (255, 128, 64).
  out[mid] = 255 - (S * ((m - d) * 255 / (M - m) + 255) / 255);
  *outR = static_cast<uint8_t>(out[0]);
  *outG = static_cast<uint8_t>(out[1]);
  *outB = static_cast<uint8_t>(out[2]);
}

int Graphics_D3D11_CreateMaxBrightnessVolumeTexture() {
  if (!Graphics_D3D11_HasDevice()) return -1;
  D3D11_MAX_BRIGHTNESS_TEXTURE& v = D3D11MaxBrightness;
  // Releases what was made so far and empties the global, so that a failed creation leaves no
  // half-built volume behind.
  auto fail = [&](const char16_t* text) {
    Log_AddTextUtf16(text);
    if (v.view) Graphics_D3D11_ReleaseShaderResourceView(v.view);
    if (v.texture) Graphics_D3D11_ReleaseTexture3D(v.texture);
    v = D3D11_MAX_BRIGHTNESS_TEXTURE{};
    return -1;
  };
  D3D11_TEXTURE3D_DESC d{};
  d.Width = d.Height = d.Depth = 128;
  d.MipLevels = 1;
  d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  if (Graphics_D3D11_DeviceCreateTexture3DAsync(&d, nullptr, &v.texture, 0) != S_OK) {
    v.texture = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
  vd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
  vd.Texture3D.MostDetailedMip = 0;
  vd.Texture3D.MipLevels = 1;
  if (Graphics_D3D11_DeviceCreateShaderResourceView(v.texture, &vd, &v.view) != S_OK) {
    v.view = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
  }
  // Four bytes for each of 128 * 128 * 128 texels, 8 MB in all, needed only until the upload.
  auto* texels = static_cast<uint8_t*>(Memory_Alloc(128 * 128 * 128 * 4, kModule, __LINE__));
  if (!texels) return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
  uint8_t* p = texels;
  for (int z = 0; z < 128; ++z)
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x, p += 4) {
        // The darkest corner, where each component is at most 14, is set to white instead of
        // taking a hue from such small values.
        if (x < 8 && y < 8 && z < 8) {
          p[0] = p[1] = p[2] = 255;
        } else {
          uint8_t r, g, b;
          // Each axis has 128 steps for 256 levels, so index 100 stands for 200. x carries red, y
          // green and z blue.
          Graphics_FillMaxBrightnessTable(2 * x, 2 * y, 2 * z, &r, &g, &b);
          // The result is stored with blue in the first byte and red in the third, so a shader
          // sampling this RGBA texture finds blue in its first channel.
          p[0] = b;
          p[1] = g;
          p[2] = r;
        }
        p[3] = 255;
      }
  const D3D11_BOX box{0, 0, 0, 128, 128, 128};
  // 512 is the bytes in a row (128 * 4) and 65536 those in a depth slice (512 * 128). The call
  // takes its own copy of the data, so the block can be freed straight after.
  Graphics_D3D11_ContextUpdateSubresource(v.texture, 0, &box, texels, 512, 65536);
  Memory_Free(texels);
  return 0;
}

}  // namespace VuZor
