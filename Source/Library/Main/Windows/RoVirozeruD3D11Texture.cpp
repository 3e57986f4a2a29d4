// The Direct3D 11 back end's textures of graphs: the device objects of each texture tile of a graph
// image, the upload of image rectangles into them with and without mip levels, the shared transfer
// buffer, the resolve of a tile's multisample texture and the release of a view that may be bound.
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruState.h"
#include "RoVirozeruTexture.h"
#include "VzBaseImage.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "ZaDezoz.h"

namespace VuZor {

// Creates, fills and releases the Direct3D 11 objects behind the tiles of a graph image.
// Graphics_D3D11_CreateOrigImageTexture must run first, because uploads and resolves work on the
// textures it stores in each tile's record. An upload enters through
// Graphics_D3D11_BltImageToGraph, which flushes queued draws, clips the source rectangle tile by
// tile and hands each piece to the path with or without mip levels. Both paths turn pixels into
// the tile's format in a scratch buffer, or send block-compressed data as it is stored. This
// shared buffer serves the main thread only; a loader allocates its own.
D3D11_TRANSFER_BUFFER D3D11TransferBuffer;

namespace {

const char kModule[] = "RoVirozeruD3D11Texture.cpp";
const char16_t kBlockMessage[] = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

// The index comes from an image's FormatCode. Anything outside 0 to 50 becomes DXGI_FORMAT_UNKNOWN
// instead of reading past the table, and texture creation treats that as a failure.
DXGI_FORMAT TableFormat(int index) {
  return index >= 0 && index <= 50 ? static_cast<DXGI_FORMAT>(D3D11_TEXTURE_FORMAT_TABLE[index]) : DXGI_FORMAT_UNKNOWN;
}

bool IsBlock(const COLOR_FORMAT& f) { return f.BlockFormat >= 1 && f.BlockFormat <= 7; }

// Draws still queued refer to textures by their present contents and bindings, so they have to go
// out before a texture is changed or a view is released.
void FlushAll(int async) {
  GraphicsHw_FlushVertexBatch(async);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
}

// Takes the pointer by reference so that it is null afterwards. A second release then does
// nothing, and the creation code sees the object as missing and makes it again.
template <class T, class Release>
void ReleaseAndForget(T*& object, Release release) {
  if (!object) return;
  release(object);
  object = nullptr;
}

int Faces(const GRAPH_ORIG_IMAGE* image) { return image->Desc.CubeMap ? 6 : 1; }
// A MipLevels of 0 counts as one level. Creation, upload and release all take their count from
// here, so view arrays are sized and walked alike; changing MipLevels while views exist would
// break that.
int Mips(const GRAPH_ORIG_IMAGE* image) { return image->MipLevels > 0 ? image->MipLevels : 1; }

// The level count must be the one the view array was allocated with, since the array does not
// store its own length. Null entries, left by a creation that failed halfway, are skipped.
void ReleaseDepthObjects(D3D11_ORIG_TEXTURE* t, int mips) {
  if (t->depthViews) {
    for (int i = 0; i < mips; ++i) ReleaseAndForget(t->depthViews[i], Graphics_D3D11_ReleaseDepthStencilView);
    Memory_Free(t->depthViews);
    t->depthViews = nullptr;
  }
  if (t->depthView) {
    // The shader view of the depth texture may sit in a pixel shader slot, so it is unbound first,
    // unlike the depth-stencil views above.
    Graphics_D3D11_UnbindAndReleaseView(t->depthView);
    t->depthView = nullptr;
  }
  ReleaseAndForget(t->depthTexture, Graphics_D3D11_ReleaseTexture2D);
}

}  // namespace

D3D11_ORIG_TEXTURE* Graphics_D3D11_TileTexture(const GRAPH_TEXTURE_TILE* tile) {
  return tile ? static_cast<D3D11_ORIG_TEXTURE*>(tile->BackEnd) : nullptr;
}

// Copies the last used column and row one texel outward, so that filtering at the edge of the used
// area blends with the same colour and not with leftover texels. The buffer must have room for the
// extra column and row. With 4 bytes per pixel, usedW 3 and column 1, bytes 8 to 11 of each line
// are copied to bytes 12 to 15.
void Graphics_D3D11_RepeatEdges(uint8_t* buffer, size_t pitch, int bytes, int usedW, int usedH, int column, int row) {
  if (usedW <= 0 || usedH <= 0) return;
  const size_t b = static_cast<size_t>(bytes);
  if (column)
    for (int y = 0; y < usedH; ++y) {
      uint8_t* line = buffer + pitch * static_cast<size_t>(y);
      std::memcpy(line + b * static_cast<size_t>(usedW), line + b * static_cast<size_t>(usedW - 1), b);
    }
  if (row) {
    uint8_t* last = buffer + pitch * static_cast<size_t>(usedH - 1);
    // The corner, when both were added, is the last row's copy of its diagonal neighbour.
    std::memcpy(last + pitch, last, b * static_cast<size_t>(usedW + (column ? 1 : 0)));
  }
}

// ---- Device objects of a graph image ------------------------------------------------------------

int Graphics_D3D11_CreateOrigImageTexture(GRAPH_ORIG_IMAGE* image, int async) {
  // Makes the objects a tile lacks and keeps those it has, except for a depth buffer of its own,
  // which is rebuilt on each call. A failure returns -1 and leaves what was already made in the
  // tile records, where Graphics_D3D11_ReleaseOrigImageTextures finds it. An image that is not in
  // hardware needs nothing and gives 0, but only once a device exists.
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (!image->Desc.IsHardware) return 0;
  const DXGI_FORMAT format = TableFormat(image->FormatCode);
  if (format == DXGI_FORMAT_UNKNOWN) {
    Log_AddTextUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  int samples = 1, quality = 0;
  // Cube maps stay at one sample. The check receives count and quality by pointer, so everything
  // below must use these locals and not the values in Desc.
  if (image->Desc.MultiSampleCount != 0 && !image->Desc.CubeMap) {
    samples = image->Desc.MultiSampleCount;
    quality = image->Desc.MultiSampleQuality;
    Graphics_D3D11_CheckMultisampleAsync(format, &samples, &quality, 0, async);
  }
  const bool cube = image->Desc.CubeMap != 0, target = image->Desc.RenderTarget != 0;
  const int faces = Faces(image), mips = Mips(image);
  // One table row holds three formats for the same depth data: the texture's own, the one shaders
  // read it through and the one of the depth-stencil view. A DepthFormat outside 0 to 2 falls back
  // to row 0.
  const int depthRow = image->DepthFormat >= 0 && image->DepthFormat <= 2 ? image->DepthFormat : 0;
  const DXGI_FORMAT depthFormat = static_cast<DXGI_FORMAT>(D3D11_DEPTH_FORMAT_TABLE[depthRow][0]);
  const DXGI_FORMAT depthViewFormat = static_cast<DXGI_FORMAT>(D3D11_DEPTH_FORMAT_TABLE[depthRow][1]);
  const DXGI_FORMAT depthStencilFormat = static_cast<DXGI_FORMAT>(D3D11_DEPTH_FORMAT_TABLE[depthRow][2]);
  image->Desc.Managed = 0;

  for (int i = 0; i < image->TileCount; ++i) {
    const GRAPH_TEXTURE_TILE& tile = image->Tiles[i];
    // The record must already hang on the tile's BackEnd, because it is used here without a null
    // test.
    D3D11_ORIG_TEXTURE* t = Graphics_D3D11_TileTexture(&tile);
    D3D11_TEXTURE2D_DESC d{};
    d.Width = static_cast<UINT>(tile.TexWidth);
    d.Height = static_cast<UINT>(tile.TexHeight);
    d.MipLevels = static_cast<UINT>(mips);
    d.ArraySize = cube ? 6 : 1;
    d.Format = format;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = target ? D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET : D3D11_BIND_SHADER_RESOURCE;
    d.MiscFlags = cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    // A multisampled tile gets two textures: this one is drawn into, and the single-sampled one
    // below is what shaders read and uploads write. Graphics_D3D11_ResolveOrigTexture carries the
    // drawing from the first to the second.
    if (!t->multisampleTexture && samples > 1) {
      d.SampleDesc = {static_cast<UINT>(samples), static_cast<UINT>(quality)};
      if (Graphics_D3D11_DeviceCreateTexture2DAsync(&d, nullptr, &t->multisampleTexture, async) != S_OK) {
        t->multisampleTexture = nullptr;
        Log_AddTextUtf16(u"マルチサンプルテクスチャの作成に失敗しました\n");
        return -1;
      }
    }
    if (!t->texture) {
      d.SampleDesc = {1, 0};
      if (Graphics_D3D11_DeviceCreateTexture2DAsync(&d, nullptr, &t->texture, async) != S_OK) {
        t->texture = nullptr;
        Log_AddTextUtf16(u"テクスチャの作成に失敗しました\n");
        return -1;
      }
    }

    if (target) {
      // One view per face and level, stored at face * mips + level. In a cube with 3 levels, face
      // 2 level 1 is entry 7. The release walks the same faces * mips entries.
      const int views = faces * mips;
      if (!t->targetViews) {
        t->targetViews = static_cast<ID3D11RenderTargetView**>(
            Memory_Alloc(sizeof(ID3D11RenderTargetView*) * static_cast<size_t>(views), kModule, __LINE__));
        if (!t->targetViews) {
          Log_AddTextUtf16(
              u"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
          return -1;
        }
        // The entries must start as null: the loop below makes only null ones, and after a failure
        // the release can tell made views from unmade ones.
        std::memset(t->targetViews, 0, sizeof(ID3D11RenderTargetView*) * static_cast<size_t>(views));
      }
      for (int face = 0; face < faces; ++face)
        for (int level = 0; level < mips; ++level) {
          ID3D11RenderTargetView*& view = t->targetViews[face * mips + level];
          if (view) continue;
          D3D11_RENDER_TARGET_VIEW_DESC v{};
          v.Format = format;
          if (cube) {
            v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
            v.Texture2DArray.MipSlice = static_cast<UINT>(level);
            v.Texture2DArray.FirstArraySlice = static_cast<UINT>(face);
            v.Texture2DArray.ArraySize = 1;
          } else if (samples > 1) {
            v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
          } else {
            v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
            v.Texture2D.MipSlice = static_cast<UINT>(level);
          }
          // Drawing goes to the multisample texture when there is one, so the shader view, which
          // is on the plain texture, shows it only after a resolve.
          ID3D11Texture2D* on = t->multisampleTexture ? t->multisampleTexture : t->texture;
          if (Graphics_D3D11_DeviceCreateRenderTargetViewAsync(on, &v, &view, async) != S_OK) {
            view = nullptr;
            Graphics_D3D11_LogFormatNoBreak(
                u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                static_cast<int>(format), tile.TexWidth, tile.TexHeight);
            return -1;
          }
        }

      // The screen is single-sampled: a multisampled tile cannot use the screen's depth buffer.
      const bool ownDepth = image->DepthBuffer || samples > 1;
      if (ownDepth) {
        // The old depth objects go first, since the new pointers are written over the same fields.
        ReleaseDepthObjects(t, mips);
        D3D11_TEXTURE2D_DESC z{};
        z.Width = static_cast<UINT>(tile.TexWidth);
        z.Height = static_cast<UINT>(tile.TexHeight);
        z.MipLevels = static_cast<UINT>(mips);
        z.ArraySize = 1;
        z.Format = depthFormat;
        // Direct3D 11 requires a depth buffer to have the same sample count and quality as the
        // render target it is bound with.
        z.SampleDesc = {static_cast<UINT>(samples), static_cast<UINT>(quality)};
        z.Usage = D3D11_USAGE_DEFAULT;
        // D16_UNORM is a fully typed depth format, which cannot also be bound as a shader
        // resource, so that flag is left out for it.
        z.BindFlags = depthFormat == DXGI_FORMAT_D16_UNORM ? D3D11_BIND_DEPTH_STENCIL
                                                          : D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
        if (Graphics_D3D11_DeviceCreateTexture2DAsync(&z, nullptr, &t->depthTexture, async) != S_OK) {
          t->depthTexture = nullptr;
          // Second attempt without shader access: the depth buffer still works for drawing, but
          // shaders cannot read it. Only a failure of this attempt is an error.
          z.BindFlags = D3D11_BIND_DEPTH_STENCIL;
          if (Graphics_D3D11_DeviceCreateTexture2DAsync(&z, nullptr, &t->depthTexture, async) != S_OK) {
            t->depthTexture = nullptr;
            Log_AddTextUtf16(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
            return -1;
          }
        }
        t->depthViews = static_cast<ID3D11DepthStencilView**>(
            Memory_Alloc(sizeof(ID3D11DepthStencilView*) * static_cast<size_t>(mips), kModule, __LINE__));
        if (!t->depthViews) {
          Log_AddTextUtf16(u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
          return -1;
        }
        std::memset(t->depthViews, 0, sizeof(ID3D11DepthStencilView*) * static_cast<size_t>(mips));
        for (int level = 0; level < mips; ++level) {
          D3D11_DEPTH_STENCIL_VIEW_DESC v{};
          v.Format = depthStencilFormat;
          if (samples > 1) {
            v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
          } else {
            v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
            v.Texture2D.MipSlice = static_cast<UINT>(level);
          }
          if (Graphics_D3D11_DeviceCreateDepthStencilViewAsync(t->depthTexture, &v, &t->depthViews[level], async) !=
              S_OK) {
            t->depthViews[level] = nullptr;
            Log_AddTextUtf16(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
            return -1;
          }
        }
      }
    }

    if (!t->view) {
      D3D11_SHADER_RESOURCE_VIEW_DESC v{};
      v.Format = format;
      if (cube) {
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
        v.TextureCube.MostDetailedMip = 0;
        v.TextureCube.MipLevels = static_cast<UINT>(mips);
      } else {
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        v.Texture2D.MostDetailedMip = 0;
        v.Texture2D.MipLevels = static_cast<UINT>(mips);
      }
      if (Graphics_D3D11_DeviceCreateShaderResourceViewAsync(t->texture, &v, &t->view, async) != S_OK) {
        t->view = nullptr;
        Graphics_D3D11_LogFormatNoBreak(
            u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
            static_cast<int>(format), tile.TexWidth, tile.TexHeight);
        return -1;
      }
    }
    // Reading depth in a shader is optional, so a failure here leaves depthView null and creation
    // goes on. This is the expected result for a depth texture made by the second attempt above,
    // which lacks the shader-resource flag.
    if (t->depthTexture && !t->depthView && depthFormat != DXGI_FORMAT_D16_UNORM) {
      D3D11_SHADER_RESOURCE_VIEW_DESC v{};
      v.Format = depthViewFormat;
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      v.Texture2D.MipLevels = static_cast<UINT>(mips);
      if (Graphics_D3D11_DeviceCreateShaderResourceViewAsync(t->depthTexture, &v, &t->depthView, async) != S_OK)
        t->depthView = nullptr;
    }
    if (target) {
      static const FLOAT kClear[4] = {0, 0, 0, 0};
      // New textures have undefined contents, so targets start as transparent black and depth at
      // 1.0, the far end. The clear also runs for views that already existed, so calling this
      // again on a live render target wipes what was drawn.
      for (int k = 0; k < faces * mips; ++k)
        if (t->targetViews[k]) Graphics_D3D11_ContextClearRenderTargetViewAsync(t->targetViews[k], kClear, async);
      if (t->depthViews)
        for (int level = 0; level < mips; ++level)
          if (t->depthViews[level])
            Graphics_D3D11_ContextClearDepthStencilViewAsync(t->depthViews[level], D3D11_CLEAR_DEPTH, 1.0f, 0, async);
    }
  }
  return 0;
}

// Empties the tile records but does not free them, so Graphics_D3D11_CreateOrigImageTexture can
// fill them again later. CubeMap and MipLevels must still be what they were at creation, because
// they give the length of the view arrays.
int Graphics_D3D11_ReleaseOrigImageTextures(GRAPH_ORIG_IMAGE* image) {
  if (!image || !image->Desc.IsHardware) return 0;
  const int faces = Faces(image), mips = Mips(image);
  for (int i = 0; i < image->TileCount; ++i) {
    D3D11_ORIG_TEXTURE* t = Graphics_D3D11_TileTexture(&image->Tiles[i]);
    if (!t) continue;
    if (t->targetViews) {
      for (int k = 0; k < faces * mips; ++k) ReleaseAndForget(t->targetViews[k], Graphics_D3D11_ReleaseRenderTargetView);
      Memory_Free(t->targetViews);
      t->targetViews = nullptr;
    }
    if (t->view) {
      Graphics_D3D11_UnbindAndReleaseView(t->view);
      t->view = nullptr;
    }
    ReleaseAndForget(t->multisampleTexture, Graphics_D3D11_ReleaseTexture2D);
    ReleaseAndForget(t->texture, Graphics_D3D11_ReleaseTexture2D);
    ReleaseDepthObjects(t, mips);
  }
  return 0;
}

// Does nothing for a tile without a multisample texture, so callers need not test for one. Both
// textures are made with the same levels, so one subresource index fits both.
int Graphics_D3D11_ResolveOrigTexture(const GRAPH_TEXTURE_TILE* tile, int subresource, DXGI_FORMAT format) {
  const D3D11_ORIG_TEXTURE* t = Graphics_D3D11_TileTexture(tile);
  if (t && t->multisampleTexture && t->texture)
    Graphics_D3D11_ContextResolveSubresource(t->texture, static_cast<UINT>(subresource), t->multisampleTexture,
                                             static_cast<UINT>(subresource), format);
  return 0;
}

int Graphics_D3D11_UnbindAndReleaseView(ID3D11ShaderResourceView* view) {
  bool held = false;
  // Looks through all 128 pixel shader resource slots, as one view can be bound in several at
  // once.
  for (int i = 0; i < 128; ++i) {
    if (D3D11State.psViews[i] != view) continue;
    // Queued draws may still sample this view. They are flushed once, before the first slot is
    // emptied.
    if (!held) FlushAll(0);
    held = true;
    ID3D11ShaderResourceView* none = nullptr;
    Graphics_D3D11_StateSetPSResources(i, 1, &none);
  }
  // The draw settings remember a current texture separately from the slots. If the view was bound,
  // they forget it and are marked dirty, so the next draw sets its texture up afresh and does not
  // rely on a released view.
  if (held && Graphics_D3D11_HasDevice()) {
    D3D11_DRAW_SETTINGS& d = D3D11DrawSettings;
    if (!D3D11State.force && d.texture) FlushAll(0);
    if (d.texture || D3D11State.force) {
      d.pipelineDirty = 1;
      d.pipelineDirty2 = 1;
      d.texture = nullptr;
      d.textureView = nullptr;
      D3D11State.changed = 1;
    }
  }
  Graphics_D3D11_ReleaseShaderResourceView(view);
  return 0;
}

// ---- Uploads ------------------------------------------------------------------------------------

int Graphics_D3D11_Texture_SetupCommonBuffer(size_t size) {
  D3D11_TRANSFER_BUFFER& b = D3D11TransferBuffer;
  if (size <= b.size) return 0;
  Memory_Free(b.data);
  b.data = Memory_Alloc(size, kModule, __LINE__);
  if (!b.data) {
    // The old block is already gone, so a size of 0 makes the next request allocate again and not
    // trust a null pointer.
    b.size = 0;
    Log_AddTextUtf16(
        u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
    return -1;
  }
  b.size = size;
  return 0;
}

namespace {

// The buffer an upload converts into: the shared one on the main thread, a private one for a loader.
uint8_t* UploadBuffer(size_t size, int async, const char16_t* asyncFailure) {
  if (!async) return Graphics_D3D11_Texture_SetupCommonBuffer(size) < 0 ? nullptr
                                                                          : static_cast<uint8_t*>(D3D11TransferBuffer.data);
  // A private block belongs to the caller, which frees it after the upload when async is set. The
  // shared block must not be freed there.
  auto* buffer = static_cast<uint8_t*>(Memory_Alloc(size, kModule, __LINE__));
  if (!buffer) Log_AddTextUtf16(asyncFailure);
  return buffer;
}

}  // namespace

// Block-compressed pixels go straight to the texture, while others are converted face by face into
// a scratch buffer and sent as a box. With a single level, the subresource index is simply the
// face number.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GRAPH_ORIG_IMAGE* image, const RECT_I* srcRect,
                                                         const RECT_I* texRect, ID3D11Texture2D* texture,
                                                         int texWidth, int texHeight, int usedWidth, int usedHeight,
                                                         const BASEIMAGE* color, const BASEIMAGE* alpha,
                                                         const COLOR_FORMAT* destFormat, int conversion,
                                                         int transparent, int async) {
  const int faces = Faces(image);
  if (IsBlock(color->Format)) {
    const int bits = color->Format.BitDepth;
    for (int face = 0; face < faces; ++face) {
      // Compressed data is sent only for a whole tile. A partial rectangle is logged and skipped,
      // yet the result stays 0, so the caller goes on with its other tiles.
      if (texRect->left != 0 || texRect->top != 0 || texRect->right != texWidth || texRect->bottom != texHeight) {
        Log_AddTextUtf16(kBlockMessage);
        continue;
      }
      const D3D11_BOX box{0, 0, 0, static_cast<UINT>(texWidth), static_cast<UINT>(texHeight), 1};
      const auto* data = static_cast<const uint8_t*>(color->Pixels) +
                         static_cast<size_t>(face) * static_cast<size_t>(image->Width) *
                             static_cast<size_t>(image->Height) * static_cast<size_t>(bits) / 8;
      // The pitch covers one row of 4x4 blocks, that is four pixel rows: width * bits * 4 / 8. For
      // 256 pixels at 4 bits this is 512 bytes, or 64 blocks of 8 bytes.
      Graphics_D3D11_ContextUpdateSubresourceAsync(texture, static_cast<UINT>(face), &box, data,
                                                   static_cast<UINT>(texWidth * bits / 2), 0, async);
    }
    return 0;
  }
  if (!destFormat) {
    Log_AddTextUtf16(kBlockMessage);
    return 0;
  }
  // An extra column or row is added only if the texture is larger than its used area and the
  // rectangle reaches the edge of that area. With usedWidth 100, texWidth 128 and a rectangle from
  // 40 to 100, column is 1 and the box runs from 40 to 101.
  const int column = usedWidth < texWidth && texRect->right == usedWidth ? 1 : 0;
  const int row = usedHeight < texHeight && texRect->bottom == usedHeight ? 1 : 0;
  const int bytes = destFormat->BytesPerPixel;
  // The pitch is sized for the full used width, so a narrower rectangle leaves the ends of the
  // lines unused. Its pixels start at the beginning of the buffer, not at texRect's position.
  const size_t pitch = static_cast<size_t>(usedWidth + column) * static_cast<size_t>(bytes);
  const size_t size = pitch * static_cast<size_t>(usedHeight + row);
  uint8_t* buffer = UploadBuffer(
      size, async,
      u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n");
  if (!buffer) return -1;
  const int w = texRect->right - texRect->left, h = texRect->bottom - texRect->top;
  for (int face = 0; face < faces; ++face) {
    Graphics_ConvertTextureFace(buffer, static_cast<int>(pitch), destFormat, image, color, alpha, face, srcRect, conversion,
                transparent);
    Graphics_D3D11_RepeatEdges(buffer, pitch, bytes, w, h, column, row);
    const D3D11_BOX box{static_cast<UINT>(texRect->left), static_cast<UINT>(texRect->top), 0,
                        static_cast<UINT>(texRect->right + column), static_cast<UINT>(texRect->bottom + row), 1};
    Graphics_D3D11_ContextUpdateSubresourceAsync(texture, static_cast<UINT>(face), &box, buffer,
                                                 static_cast<UINT>(pitch), 0, async);
  }
  // Each face reuses the buffer and it is freed here, so the upload call must have finished
  // reading it by the time it returns, even when another thread makes the call.
  if (async) Memory_Free(buffer);
  return 0;
}

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const GRAPH_ORIG_IMAGE* image, const RECT_I* srcRect,
                                                       const RECT_I* texRect, ID3D11Texture2D* texture, int texWidth,
                                                       int texHeight, const BASEIMAGE* color, const BASEIMAGE* alpha,
                                                       const COLOR_FORMAT* destFormat, int conversion,
                                                       int transparent, int async) {
  const int faces = Faces(image), mips = Mips(image);
  const bool whole =
      texRect->left == 0 && texRect->top == 0 && texRect->right == texWidth && texRect->bottom == texHeight;
  const int imageLevels = color->MipLevelCount > 0 ? color->MipLevelCount : 1;
  const bool block = IsBlock(color->Format);
  // If the source brings enough levels and covers the whole tile, its levels are sent as stored.
  // No conversion, alpha image or transparent colour is applied on this route.
  if (whole && imageLevels >= mips) {
    const auto* data = static_cast<const uint8_t*>(color->Pixels);
    const int bits = color->Format.BitDepth, bytes = color->Format.BytesPerPixel;
    for (int face = 0; face < faces; ++face) {
      // Each face begins again at full size while data keeps advancing: the source holds all
      // levels of face 0, then all of face 1, with no padding between rows or levels.
      int w = texWidth, h = texHeight;
      for (int level = 0; level < mips; ++level) {
        const UINT subresource = static_cast<UINT>(face * mips + level);
        if (block) {
          // Sizes round up to whole blocks, and the box must be a multiple of 4 as well. A level
          // 10 pixels wide takes 3 blocks and a box 12 wide; a 2x2 level still takes one full
          // block.
          const int bw = (w + 3) / 4, bh = (h + 3) / 4, blockBytes = 2 * bits;
          const D3D11_BOX box{0, 0, 0, static_cast<UINT>(bw * 4), static_cast<UINT>(bh * 4), 1};
          Graphics_D3D11_ContextUpdateSubresourceAsync(texture, subresource, &box, data,
                                                       static_cast<UINT>(bw * blockBytes), 0, async);
          data += static_cast<size_t>(bw) * static_cast<size_t>(bh) * static_cast<size_t>(blockBytes);
        } else {
          const D3D11_BOX box{0, 0, 0, static_cast<UINT>(w), static_cast<UINT>(h), 1};
          Graphics_D3D11_ContextUpdateSubresourceAsync(texture, subresource, &box, data, static_cast<UINT>(w * bytes),
                                                       0, async);
          data += static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bytes);
        }
        // Each level halves, rounding down but never below 1, as Direct3D sizes its levels: 8x2 is
        // followed by 4x1, 2x1 and 1x1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
    }
    return 0;
  }
  // Smaller levels cannot be computed from compressed blocks here, so a compressed source that
  // missed the direct route is logged and left out, with result 0.
  if (block) {
    Log_AddTextUtf16(kBlockMessage);
    return 0;
  }
  if (!destFormat) {
    Log_AddTextUtf16(kBlockMessage);
    return 0;
  }
  uint8_t* planes = UploadBuffer(2 * Graphics_MipPlaneBytes(texRect, destFormat), async,
                                 u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
  if (!planes) return -1;
  // The lambda receives each finished level and sends it to subresource face * mips + level. The
  // rectangle is already in that level's own texels. The pixels lie in the scratch planes, so they
  // must be consumed before the lambda returns.
  Graphics_MakeMipLevels(planes, image, srcRect, texRect, faces, mips, color, alpha, destFormat, conversion, transparent,
                         [&](int face, const GRAPH_MIP_LEVEL& m) {
                           const D3D11_BOX box{static_cast<UINT>(m.rect.left), static_cast<UINT>(m.rect.top), 0,
                                               static_cast<UINT>(m.rect.right), static_cast<UINT>(m.rect.bottom), 1};
                           Graphics_D3D11_ContextUpdateSubresourceAsync(texture,
                                                                        static_cast<UINT>(face * mips + m.level), &box,
                                                                        m.pixels, static_cast<UINT>(m.pitch), 0, async);
                           return 0;
                         });
  if (async) Memory_Free(planes);
  return 0;
}

int Graphics_D3D11_BltImageToGraph(const RECT_I* srcRect, int destX, int destY, int graph, const BASEIMAGE* color,
                                   const BASEIMAGE* alpha, int conversion, int transparent, int wholeImage,
                                   int async) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Draws queued earlier must show the old pixels, so they are sent before any tile is
  // overwritten.
  FlushAll(async);
  const bool block = IsBlock(color->Format);
  const int width = srcRect->right - srcRect->left, height = srcRect->bottom - srcRect->top;
  if (width <= 0 || height <= 0) return 0;
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, async ? 1 : 0);
  if (!g || !g->Orig) return -1;
  const GRAPH_ORIG_IMAGE* image = g->Orig;
  const COLOR_FORMAT* destFormat = Graphics_D3D11_GetFormatColorData(TableFormat(image->FormatCode));
  // Uploads one clipped piece to the single-sampled texture of a tile and returns -1 if that
  // texture was never made. Images with two or more levels take the mip path, so that smaller
  // levels stay in step with level 0.
  auto upload = [&](const GRAPH_TEXTURE_TILE& tile, const RECT_I& texRect, const RECT_I& source) {
    const D3D11_ORIG_TEXTURE* t = Graphics_D3D11_TileTexture(&tile);
    if (!t || !t->texture) return -1;
    if (image->MipLevels >= 2)
      return Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(image, &source, &texRect, t->texture, tile.TexWidth,
                                                               tile.TexHeight, color, alpha, destFormat, conversion,
                                                               transparent, async);
    return Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(image, &source, &texRect, t->texture, tile.TexWidth,
                                                               tile.TexHeight, tile.UsedWidth, tile.UsedHeight, color,
                                                               alpha, destFormat, conversion, transparent, async);
  };
  // With wholeImage 1 the tiles of the underlying image are visited directly; otherwise only the
  // parts this graph draws with, each placed by its own record. In both loops a negative clip
  // result skips the piece, while a failed upload stops at once and leaves earlier tiles already
  // changed.
  if (wholeImage == 1) {
    for (int i = 0; i < image->TileCount; ++i) {
      RECT_I texRect{}, source{};
      if (Graphics_ClipTileRectB(&image->Tiles[i], srcRect, width, height, destX, destY, &texRect, &source,
                                 block ? 1 : 0) < 0)
        continue;
      if (upload(image->Tiles[i], texRect, source) < 0) return -1;
    }
    return 0;
  }
  for (int i = 0; i < g->PartCount; ++i) {
    const GRAPH_DRAW_PART& part = g->Parts[i];
    RECT_I texRect{}, source{};
    if (!part.Tile || Graphics_ClipTileRectA(&part, srcRect, width, height, destX, destY, &texRect, &source,
                                             block ? 1 : 0) < 0)
      continue;
    if (upload(*part.Tile, texRect, source) < 0) return -1;
  }
  return 0;
}

int Graphics_D3D11_CheckBlockFormatConversion(GRAPH_ORIG_IMAGE* image, int type1, int* convert1, int type2,
                                              int* convert2) {
  // Answers 1 when compressed data of the given type has to be converted before it can be
  // uploaded. Types outside 1 to 7 are not compressed and give 0; an image not in hardware always
  // needs conversion. Type 5 gives 0 for a BC3 texture and 1 for a BC1 texture.
  auto needs = [image](int type) -> int {
    if (type < 1 || type > 7) return 0;
    if (!image->Desc.IsHardware) return 1;
    const DXGI_FORMAT f = TableFormat(image->FormatCode);
    switch (type) {
      case 1: return f != DXGI_FORMAT_BC1_UNORM;
      case 3: return f != DXGI_FORMAT_BC2_UNORM;
      case 5: return f != DXGI_FORMAT_BC3_UNORM;
      case 6: return f != DXGI_FORMAT_BC7_UNORM;
      case 7: return f != DXGI_FORMAT_BC7_UNORM_SRGB;
      default: return 1;  // DXT2 and DXT4 are never native
    }
  };
  if (convert1) *convert1 = needs(type1);
  if (convert2) *convert2 = type2 == -1 ? 0 : needs(type2);
  return 0;
}

}  // namespace VuZor
