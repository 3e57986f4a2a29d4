// The Direct3D 9 back end's textures of graphs: the texture and surfaces of each texture tile, the
// upload of image rectangles into them (locked in place, through a whole staging texture, or level by
// level through staging surfaces), the two caches of system-memory staging objects with their purge,
// and the resolve of a tile's multisample surface.
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruD3D9Resource.h"
#include "RoVirozeruPost.h"
#include "RoVirozeruTexture.h"
#include "VzASyncLoad.h"
#include "VzBaseImage.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSystemWin.h"
#include "VzThread.h"
#include "ZaDezoz.h"

namespace VuZor {

// Each tile's BackEnd memory is read as a D3D9_ORIG_TEXTURE, so the struct has to fit the fixed
// block. A member added to it that makes it too large stops the build here rather than overwriting
// what lies behind the block.
static_assert(sizeof(D3D9_ORIG_TEXTURE) <= GRAPH_BACKEND_BLOCK_SIZE, "a tile's back-end block");

// Both staging caches live here, each with its entry array, its count of entries in use and its
// flag for the one-time dump. Acquire calls hand out indices into these arrays, and the upload
// code reads the Direct3D object through the index.
D3D9_SYSMEM_CACHES D3D9SysMemCaches;

namespace {

const char kModule[] = "RoVirozeruD3D9Texture.cpp";
const char16_t kBlockMessage[] = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";
const char16_t kLockMessage[] = u"テクスチャのロックに失敗しました\n";

// 1 to 5 for the FourCC formats DXT1 to DXT5, else 0.
int FourCcBlock(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_DXT1: return 1;
    case D3DFMT_DXT2: return 2;
    case D3DFMT_DXT3: return 3;
    case D3DFMT_DXT4: return 4;
    case D3DFMT_DXT5: return 5;
    default: return 0;
  }
}

int Faces(const GRAPH_ORIG_IMAGE* image) { return image->Desc.CubeMap ? 6 : 1; }
// A level count of 0 or less is taken as a single level, so loops over levels and texture creation
// get at least 1.
int Mips(const GRAPH_ORIG_IMAGE* image) { return image->MipLevels > 0 ? image->MipLevels : 1; }
// Size of an edge at a mip level, held at 1 once the shift reaches zero: Half(20, 3) is 2 and
// Half(4, 3) is 1, which lets the shorter side of an oblong texture stay valid in the small
// levels.
int Half(int size, int level) { return size >> level > 0 ? size >> level : 1; }
// Rounds up to whole 4-texel blocks: 4 gives 1, 5 gives 2, and a 1-texel mip level still takes 1
// block.
int CeilBlocks(int size) { return (size + 3) / 4; }

// The format the tile textures are made in: the explicit one when the image names one.
D3DFORMAT CreationFormat(const GRAPH_ORIG_IMAGE* image) {
  const int e = image->Desc.DeviceFormat;
  // Entries 1 to 22 select an explicit format. With 0 or a number outside that range the image's
  // FormatCode decides. Staging objects are made through this same function, so their format
  // agrees with the tile's, as UpdateSurface and UpdateTexture require.
  if (e > 0 && e < 23) return D3D9_EXPLICIT_FORMAT_TABLE[e];
  return Graphics_D3D9_TableFormat(image->FormatCode);
}

// Two separate queues may hold geometry that has not been drawn yet, the vertex batch and the
// pending model draw, so both are emptied before texture contents change.
void FlushAll(int async) {
  GraphicsHw_FlushVertexBatch(async);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
}

template <class T>
void ReleaseAndForget(T*& object) {
  if (!object) return;
  Graphics_ReleaseComObject(object);
  object = nullptr;
}

// True when pixels of the two formats have the same bits in the same places, so that rows can be
// moved with memcpy. A difference in any one mask or size sends the caller to the converting path
// instead.
bool SameLayout(const COLOR_FORMAT& a, const COLOR_FORMAT& b) {
  return a.BlockFormat == b.BlockFormat && a.IsFloat == b.IsFloat && a.BytesPerPixel == b.BytesPerPixel &&
         a.BitDepth == b.BitDepth && a.ChannelCount == b.ChannelCount && a.ChannelBits == b.ChannelBits &&
         a.RedMask == b.RedMask && a.GreenMask == b.GreenMask && a.BlueMask == b.BlueMask &&
         a.AlphaMask == b.AlphaMask;
}

// Runs `acquire` until it gives an entry, pumping messages and sleeping 1 ms between tries; -1 when
// the program ends meanwhile.
template <class Acquire>
int WaitForEntry(Acquire acquire) {
  for (;;) {
    // Any negative result counts as "not yet", so a creation that failed inside the cache is tried
    // again in the same way as a key whose entries are all busy.
    const int index = acquire();
    if (index >= 0) return index;
    if (System_ProcessMessagesUnlocked() != 0) return -1;
    Thread_SleepMs(1);
  }
}

}  // namespace

// The device's table is indexed by format code, 0 to 50. Any other index yields D3DFMT_UNKNOWN,
// which the creation code treats as "no such format".
D3DFORMAT Graphics_D3D9_TableFormat(int index) {
  return index >= 0 && index <= 50 ? D3D9DeviceInfo.TextureFormats[index] : D3DFMT_UNKNOWN;
}

D3D9_ORIG_TEXTURE* Graphics_D3D9_TileTexture(const GRAPH_TEXTURE_TILE* tile) {
  return tile ? static_cast<D3D9_ORIG_TEXTURE*>(tile->BackEnd) : nullptr;
}

// Gives null for a missing graph, for an image kept in software and for an image without tiles, so
// callers have one test to make.
D3D9_ORIG_TEXTURE* Graphics_D3D9_FirstTile(const GRAPH_RECORD* graph) {
  if (!graph || !graph->Orig || !graph->Orig->Desc.IsHardware || graph->Orig->TileCount <= 0) return nullptr;
  return Graphics_D3D9_TileTexture(&graph->Orig->Tiles[0]);
}

// ---- Device objects of a graph image ------------------------------------------------------------

int Graphics_D3D9_CreateOrigImageTexture(GRAPH_ORIG_IMAGE* image, int async) {
  if (!Graphics_D3D9_HasDevice()) return -1;
  // An image in software has no device objects, so there is nothing to do and that is a success.
  if (!image->Desc.IsHardware) return 0;
  const D3DFORMAT table = Graphics_D3D9_TableFormat(image->FormatCode);
  // The table format is required even when the image names an explicit format, because the
  // multisample check below is made with the table format.
  if (table == D3DFMT_UNKNOWN) {
    Log_AddTextUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const D3DFORMAT format = CreationFormat(image);
  const bool cube = image->Desc.CubeMap != 0, target = image->Desc.RenderTarget != 0;
  const int mips = Mips(image);
  for (int i = 0; i < image->TileCount; ++i) {
    const GRAPH_TEXTURE_TILE& tile = image->Tiles[i];
    D3D9_ORIG_TEXTURE* t = Graphics_D3D9_TileTexture(&tile);
    const UINT w = static_cast<UINT>(tile.TexWidth), h = static_cast<UINT>(tile.TexHeight);
    // Direct3D 9Ex devices do not accept the managed pool. Clearing the flag moves the texture to
    // the default pool, and Graphics_D3D9_BltImageToGraph, which reads the same flag, then goes
    // through staging objects instead of locking the texture.
    if (Graphics_D3D9_HasDirect3DEx()) image->Desc.Managed = 0;
    if (target && !cube) {
      auto count = static_cast<D3DMULTISAMPLE_TYPE>(image->Desc.MultiSampleCount);
      DWORD quality = image->Desc.MultiSampleQuality;
      // Count and quality are passed by pointer and may come back changed, which is why the count
      // is compared with D3DMULTISAMPLE_NONE again below rather than remembered from before the
      // call.
      if (count != D3DMULTISAMPLE_NONE) Graphics_D3D9_CheckMultisampleAsync(table, &count, &quality, 0, async);
      if (count != D3DMULTISAMPLE_NONE && !t->multisampleSurface &&
          Graphics_D3D9_DeviceCreateRenderTargetAsync(w, h, format, count, quality, FALSE, &t->multisampleSurface,
                                                      nullptr, async) != D3D_OK) {
        t->multisampleSurface = nullptr;
        Log_AddTextUtf16(u"書き込み専用サーフェスの作成に失敗しました\n");
        return -1;
      }
      // The screen has no full-scene multisampling here, so a multisampled tile cannot share its
      // depth buffer.
      if (count != D3DMULTISAMPLE_NONE || image->DepthBuffer) {
        // The old depth surface goes first, since its size, format or sample count may no longer
        // match the values used for the new one.
        ReleaseAndForget(t->depthSurface);
        // A depth format outside 0 to 2 falls back to row 0 of the device's depth format table.
        const int row = image->DepthFormat >= 0 && image->DepthFormat <= 2 ? image->DepthFormat : 0;
        // The depth surface takes the same count and quality as the multisample surface, because
        // Direct3D 9 needs the two to agree when they are bound together.
        if (Graphics_D3D9_DeviceCreateDepthStencilSurfaceAsync(w, h, D3D9DeviceInfo.DepthFormats[row], count, quality,
                                                               FALSE, &t->depthSurface, nullptr, async) != D3D_OK) {
          t->depthSurface = nullptr;
          Log_AddTextUtf16(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
          return -1;
        }
      } else {
        // Without multisampling and without a depth buffer of its own the tile keeps no depth
        // surface, so one left from an earlier setting is dropped.
        ReleaseAndForget(t->depthSurface);
      }
    }
    if (!t->texture) {
      const DWORD usage = target ? D3DUSAGE_RENDERTARGET : 0;
      // Direct3D 9 allows render targets in the default pool alone, so the managed wish is ignored
      // for them.
      const D3DPOOL pool = image->Desc.Managed && !target ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
      if (cube) {
        IDirect3DCubeTexture9* texture = nullptr;
        // Cube faces are square, so the width serves as the edge length and the height is not
        // used.
        if (Graphics_D3D9_DeviceCreateCubeTextureAsync(w, static_cast<UINT>(mips), usage, format, pool, &texture,
                                                       nullptr, async) != D3D_OK) {
          Log_AddTextUtf16(u"キューブマップテクスチャの作成に失敗しました\n");
          return -1;
        }
        t->texture = texture;
      } else {
        IDirect3DTexture9* texture = nullptr;
        if (Graphics_D3D9_DeviceCreateTextureAsync(w, h, static_cast<UINT>(mips), usage, format, pool, &texture,
                                                   nullptr, async) != D3D_OK) {
          Log_AddTextUtf16(u"テクスチャの作成に失敗しました\n");
          return -1;
        }
        t->texture = texture;
      }
    }
    // Level 0 surfaces are fetched once and kept on the tile, one for each of the six faces or
    // just surfaces[0] for a flat texture. Each holds a reference that has to be released along
    // with the texture.
    if (cube) {
      auto* texture = static_cast<IDirect3DCubeTexture9*>(t->texture);
      for (int face = 0; face < 6; ++face) {
        if (t->surfaces[face]) continue;
        if (Graphics_D3D9_CubeTextureGetCubeMapSurfaceAsync(texture, static_cast<D3DCUBEMAP_FACES>(face), 0,
                                                            &t->surfaces[face], async) != D3D_OK) {
          t->surfaces[face] = nullptr;
          Log_AddTextUtf16(u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
          return -1;
        }
      }
    } else if (!t->surfaces[0] && Graphics_D3D9_TextureGetSurfaceLevelAsync(static_cast<IDirect3DTexture9*>(t->texture),
                                                                            0, &t->surfaces[0], async) != D3D_OK) {
      t->surfaces[0] = nullptr;
      Log_AddTextUtf16(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
      return -1;
    }
    // New render targets have undefined contents, so each surface is filled with colour 0. The
    // fill also runs over targets that were already there, so calling this again for a
    // render-target image wipes what was drawn in it.
    if (target)
      for (IDirect3DSurface9* surface : t->surfaces)
        if (surface) Graphics_D3D9_DeviceColorFillAsync(surface, nullptr, 0, async);
  }
  return 0;
}

// Leaves each pointer null, which is what lets Graphics_D3D9_CreateOrigImageTexture build
// everything again from the same image record. The tiles themselves stay, and a null or software
// image is accepted as nothing to do.
int Graphics_D3D9_ReleaseOrigImageTextures(GRAPH_ORIG_IMAGE* image) {
  if (!image || !image->Desc.IsHardware) return 0;
  for (int i = 0; i < image->TileCount; ++i) {
    D3D9_ORIG_TEXTURE* t = Graphics_D3D9_TileTexture(&image->Tiles[i]);
    if (!t) continue;
    for (IDirect3DSurface9*& surface : t->surfaces) ReleaseAndForget(surface);
    ReleaseAndForget(t->multisampleSurface);
    ReleaseAndForget(t->depthSurface);
    ReleaseAndForget(t->texture);
  }
  return 0;
}

// Copies the whole multisample surface to the chosen face with StretchRect, which averages the
// samples on the way. Without a multisample surface, with an index outside 0 to 5 or without a
// target surface it does nothing, and the result is 0 in each case, so a caller cannot tell from
// it whether a copy took place.
int Graphics_D3D9_ResolveMsaaSurface(D3D9_ORIG_TEXTURE* tile, int surfaceIndex) {
  if (tile && tile->multisampleSurface && surfaceIndex >= 0 && surfaceIndex < 6 && tile->surfaces[surfaceIndex])
    Graphics_D3D9_DeviceStretchRect(tile->multisampleSurface, nullptr, tile->surfaces[surfaceIndex], nullptr,
                                    D3DTEXF_NONE);
  return 0;
}

// Answers, for a colour and an alpha image of the given block types, whether each has to be
// decoded before the upload. With a DXT1 texture, type 1 gives 0 and type 3 gives 1. Both output
// pointers may be null.
int Graphics_D3D9_CheckBlockFormatConversion(GRAPH_ORIG_IMAGE* image, int type1, int* convert1, int type2,
                                             int* convert2) {
  auto needs = [image](int type) -> int {
    // Types outside 1 to 7 are not block types, so there is nothing to decode.
    if (type < 1 || type > 7) return 0;
    // Software images hold no blocks, and types 6 and 7 have no FourCC counterpart in FourCcBlock,
    // so both cases need decoding whatever the texture's format.
    if (!image->Desc.IsHardware || type > 5) return 1;
    return FourCcBlock(Graphics_D3D9_TableFormat(image->FormatCode)) != type;
  };
  if (convert1) *convert1 = needs(type1);
  // A negative second type stands for "no second image" and needs no conversion.
  if (convert2) *convert2 = type2 < 0 ? 0 : needs(type2);
  return 0;
}

// ---- The staging caches -------------------------------------------------------------------------

namespace {

// What differs between the two caches: the key, the object and its creation and dump.
struct TextureCache {
  using Entry = D3D9_SYSMEM_TEXTURE_ENTRY;
  static Entry* Entries() { return D3D9SysMemCaches.textures; }
  static int& Count() { return D3D9SysMemCaches.textureCount; }
  // All five values take part because UpdateTexture needs a source that matches its destination in
  // kind, size, level count and format; a near match could not be used for the transfer.
  static bool SameKey(const Entry& a, const Entry& b) {
    return a.cubeMap == b.cubeMap && a.width == b.width && a.height == b.height && a.mipCount == b.mipCount &&
           a.format == b.format;
  }
  static int Create(Entry* e) { return Graphics_D3D9_CreateMemTexture(e); }
  static void Release(Entry* e) { ReleaseAndForget(e->texture); }
};

struct SurfaceCache {
  using Entry = D3D9_SYSMEM_SURFACE_ENTRY;
  static Entry* Entries() { return D3D9SysMemCaches.surfaces; }
  static int& Count() { return D3D9SysMemCaches.surfaceCount; }
  static bool SameKey(const Entry& a, const Entry& b) {
    return a.width == b.width && a.height == b.height && a.format == b.format;
  }
  static int Create(Entry* e) { return Graphics_D3D9_CreateMemSurface(e); }
  static void Release(Entry* e) { ReleaseAndForget(e->surface); }
};

template <class Cache>
void ForgetEntry(typename Cache::Entry* e) {
  Cache::Release(e);
  *e = typename Cache::Entry{};
  --Cache::Count();
}

template <class Cache>
int ClearCache(int keepBusy) {
  typename Cache::Entry* entries = Cache::Entries();
  for (int i = 0; i < D3D9_SYSMEM_CACHE_SIZE; ++i)
    if (entries[i].inUse && !(keepBusy == 1 && entries[i].busy)) ForgetEntry<Cache>(&entries[i]);
  return 0;
}

template <class Cache>
int AcquireEntry(const typename Cache::Entry& key) {
  typename Cache::Entry* entries = Cache::Entries();
  // A reference, not a copy: ForgetEntry and ClearCache below change the count, and the increment
  // at the end has to build on the changed value.
  int& count = Cache::Count();
  int firstFree = -1, scanned = 0, busy = 0, i = 0;
  // The scan ends once as many used entries were seen as exist, so a sparse array is not walked to
  // its end. With slots 0 and 2 used, firstFree becomes 1 and the loop stops with i at 3. With
  // slots 0 and 1 used, no gap is met and i stops at 2, the next free slot.
  for (; i < D3D9_SYSMEM_CACHE_SIZE && scanned < count; ++i) {
    typename Cache::Entry& e = entries[i];
    if (!e.inUse) {
      if (firstFree < 0) firstFree = i;
      continue;
    }
    ++scanned;
    if (!Cache::SameKey(e, key)) continue;
    if (!e.busy) {
      ++e.useCount;
      e.busy = 1;
      return i;
    }
    // Limits how many objects of one key may be busy at a time. At the limit the caller gets -1
    // and has to wait for a release, instead of the cache filling up with copies of one size.
    if (++busy >= D3D9_SYSMEM_KEY_LIMIT) return -1;
  }
  // If the scan passed no gap, i itself is the first slot behind the used ones. In a full cache i
  // lies past the end, but then the branch below picks the slot anew.
  int slot = firstFree >= 0 ? firstFree : i;
  if (count >= D3D9_SYSMEM_CACHE_SIZE) {
    slot = -1;
    // Picks the idle entry that was used least. The <= lets later slots win a tie: with use counts
    // 5, 2 and 2, all idle, the third one goes. When all are busy there is nothing to evict and
    // the result is -1.
    for (int j = 0; j < D3D9_SYSMEM_CACHE_SIZE; ++j)
      if (entries[j].inUse && !entries[j].busy && (slot < 0 || entries[j].useCount <= entries[slot].useCount))
        slot = j;
    if (slot < 0) return -1;
    ForgetEntry<Cache>(&entries[slot]);
  }
  typename Cache::Entry& e = entries[slot];
  // Taking over the key also clears busy and inUse, so until the creation has succeeded the slot
  // still counts as free.
  e = key;
  e.useCount = 1;
  if (Cache::Create(&e) < 0) {
    // Memory may be short because of idle staging objects, so they are all dropped before one more
    // try. The slot being filled is left alone by that, as its inUse is still 0.
    ClearCache<Cache>(1);
    if (Cache::Create(&e) < 0) {
      e = typename Cache::Entry{};
      return -1;
    }
  }
  // The entry is marked and counted only now that its object exists, so the failure path above can
  // simply blank it without touching the count.
  e.inUse = 1;
  e.busy = 1;
  ++count;
  return slot;
}

template <class Cache>
int ReleaseEntry(int index) {
  if (index < 0 || index >= D3D9_SYSMEM_CACHE_SIZE) return 0;
  typename Cache::Entry& e = Cache::Entries()[index];
  if (e.inUse && e.busy) {
    e.busy = 0;
    e.releaseTime = static_cast<uint32_t>(System_GetMillisecondCount());
  }
  return 0;
}

template <class Cache>
int PurgeCache() {
  if (!ASyncLoad_IsMainThread()) return -1;
  const uint32_t now = static_cast<uint32_t>(System_GetMillisecondCount());
  typename Cache::Entry* entries = Cache::Entries();
  for (int i = 0; i < D3D9_SYSMEM_CACHE_SIZE; ++i) {
    typename Cache::Entry& e = entries[i];
    // Subtracting as unsigned and reading the difference as signed survives the wrap of the 32-bit
    // millisecond counter: a release at 0xFFFFFF00 seen at 0x00000100 gives 0x200, or 512 ms.
    if (e.inUse && !e.busy && static_cast<int32_t>(now - e.releaseTime) >= D3D9_SYSMEM_IDLE_MS)
      ForgetEntry<Cache>(&e);
  }
  return 0;
}

void LogAllocationFailure(const char16_t* format, HRESULT hr, int width, int height, D3DFORMAT f) {
  // The total is divided into kilobytes while it is still 64 bits wide; the narrowing to int is
  // for the %d fields of the format.
  const int64_t total = Memory_GetAllocTotal();
  Graphics_D3D11_LogFormatNoBreak(format, static_cast<unsigned>(hr), width, height, static_cast<int>(f),
                                  Memory_GetAllocCount(), static_cast<int>(total), static_cast<int>(total / 1024));
}

}  // namespace

// Makes the object described by the key fields of the entry and stores it there, or stores null
// and returns -1. It leaves inUse, busy and the count to the caller, so AcquireEntry can use it
// for a new entry and Graphics_D3D9_RecreateSysMemCacheObjects for an existing one.
int Graphics_D3D9_CreateMemTexture(D3D9_SYSMEM_TEXTURE_ENTRY* e) {
  HRESULT hr;
  if (e->cubeMap) {
    IDirect3DCubeTexture9* texture = nullptr;
    hr = Graphics_D3D9_DeviceCreateCubeTexture(static_cast<UINT>(e->width), e->mipCount, D3DUSAGE_DYNAMIC, e->format,
                                               D3DPOOL_SYSTEMMEM, &texture, nullptr);
    e->texture = hr == D3D_OK ? texture : nullptr;
  } else {
    IDirect3DTexture9* texture = nullptr;
    hr = Graphics_D3D9_DeviceCreateTexture(static_cast<UINT>(e->width), static_cast<UINT>(e->height), e->mipCount,
                                           D3DUSAGE_DYNAMIC, e->format, D3DPOOL_SYSTEMMEM, &texture, nullptr);
    e->texture = hr == D3D_OK ? texture : nullptr;
  }
  if (hr == D3D_OK) return 0;
  const char16_t* line =
      e->cubeMap ? u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                   u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)"
                 : u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d "
                   u"総確保メモリサイズ:%dByte(%dKByte)";
  LogAllocationFailure(line, hr, e->width, e->height, e->format);
  D3D9_SYSMEM_CACHES& c = D3D9SysMemCaches;
  // The list of the whole cache is written once per run of the flag, at the first failure of a
  // flat texture; later failures and those of cube maps add just the one line. During an acquire
  // the list shows the cache before its idle entries are cleared for the second try.
  if (!e->cubeMap && !c.textureDumped) {
    c.textureDumped = 1;
    LogAllocationFailure(line, hr, e->width, e->height, e->format);
    Graphics_D3D11_LogFormatNoBreak(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", c.textureCount);
    for (int i = 0; i < D3D9_SYSMEM_CACHE_SIZE; ++i) {
      const D3D9_SYSMEM_TEXTURE_ENTRY& x = c.textures[i];
      if (x.inUse)
        Graphics_D3D11_LogFormatNoBreak(
            u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d\n", i, x.busy,
            static_cast<int>(x.useCount), x.cubeMap, x.width, x.height, x.mipCount, static_cast<int>(x.format));
    }
  }
  return -1;
}

// The counterpart of Graphics_D3D9_CreateMemTexture for plain surfaces, with the same split of
// duties: the object is its concern, the bookkeeping the caller's.
int Graphics_D3D9_CreateMemSurface(D3D9_SYSMEM_SURFACE_ENTRY* e) {
  IDirect3DSurface9* surface = nullptr;
  const HRESULT hr = Graphics_D3D9_DeviceCreateOffscreenPlainSurface(
      static_cast<UINT>(e->width), static_cast<UINT>(e->height), e->format, D3DPOOL_SYSTEMMEM, &surface, nullptr);
  e->surface = hr == D3D_OK ? surface : nullptr;
  if (hr == D3D_OK) return 0;
  static const char16_t kLine[] =
      u"メモリサーフェスの作成に失敗しました PosNo.%d  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d "
      u"総確保メモリサイズ:%dByte(%dKByte)";
  const int64_t total = Memory_GetAllocTotal();
  auto line = [&](int position) {
    Graphics_D3D11_LogFormatNoBreak(kLine, position, static_cast<unsigned>(hr), e->width, e->height,
                                    static_cast<int>(e->format), Memory_GetAllocCount(), static_cast<int>(total),
                                    static_cast<int>(total / 1024));
  };
  // The position number tells the two uses of the line apart: 1 is written at each failure, 2
  // heads the one-time list of the cache.
  line(1);
  D3D9_SYSMEM_CACHES& c = D3D9SysMemCaches;
  if (!c.surfaceDumped) {
    c.surfaceDumped = 1;
    line(2);
    Graphics_D3D11_LogFormatNoBreak(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", c.surfaceCount);
    for (int i = 0; i < D3D9_SYSMEM_CACHE_SIZE; ++i) {
      const D3D9_SYSMEM_SURFACE_ENTRY& x = c.surfaces[i];
      if (x.inUse)
        Graphics_D3D11_LogFormatNoBreak(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d\n", i, x.busy,
                                        static_cast<int>(x.useCount), x.width, x.height, static_cast<int>(x.format));
    }
  }
  return -1;
}

int Graphics_D3D9_AcquireSysMemTexture(int cubeMap, int width, int height, int mipCount, D3DFORMAT format, int async) {
  // With async set, the work is handed to Graphics_RunOrPost, and the inner call passes async 0 so
  // that it does the work itself instead of posting again. The lambda captures by value, so it
  // does not depend on this call's parameters.
  if (async) return Graphics_RunOrPost(async, [=] {
    return Graphics_D3D9_AcquireSysMemTexture(cubeMap, width, height, mipCount, format, 0);
  });
  D3D9_SYSMEM_TEXTURE_ENTRY key{};
  // The key holds the narrow types of the entry, so width and height have to fit 16 signed bits
  // and the level count 8 bits. The flag is brought to 0 or 1 because SameKey compares the stored
  // values.
  key.cubeMap = static_cast<uint8_t>(cubeMap ? 1 : 0);
  key.width = static_cast<int16_t>(width);
  key.height = static_cast<int16_t>(height);
  key.mipCount = static_cast<uint8_t>(mipCount);
  key.format = format;
  return AcquireEntry<TextureCache>(key);
}

int Graphics_D3D9_AcquireSysMemTextureForTile(const GRAPH_ORIG_IMAGE* image, const GRAPH_TEXTURE_TILE* tile,
                                              int async) {
  // Takes the format and level count from the same helpers as the tile's own texture, so the
  // staging texture can be the source of an UpdateTexture to it.
  return Graphics_D3D9_AcquireSysMemTexture(image->Desc.CubeMap, tile->TexWidth, tile->TexHeight, Mips(image),
                                            CreationFormat(image), async);
}

int Graphics_D3D9_ReleaseSysMemTexture(int index, int async) {
  if (async) return Graphics_RunOrPost(async, [=] { return Graphics_D3D9_ReleaseSysMemTexture(index, 0); });
  return ReleaseEntry<TextureCache>(index);
}

// The result is an index into D3D9SysMemCaches.surfaces, or -1 when no entry is to be had at the
// moment; Graphics_D3D9_WaitSysMemSurface is the variant that waits.
int Graphics_D3D9_AcquireSysMemSurface(int width, int height, D3DFORMAT format, int async) {
  if (async)
    return Graphics_RunOrPost(async, [=] { return Graphics_D3D9_AcquireSysMemSurface(width, height, format, 0); });
  D3D9_SYSMEM_SURFACE_ENTRY key{};
  key.width = static_cast<int16_t>(width);
  key.height = static_cast<int16_t>(height);
  key.format = format;
  return AcquireEntry<SurfaceCache>(key);
}

int Graphics_D3D9_ReleaseSysMemSurface(int index, int async) {
  if (async) return Graphics_RunOrPost(async, [=] { return Graphics_D3D9_ReleaseSysMemSurface(index, 0); });
  return ReleaseEntry<SurfaceCache>(index);
}

int Graphics_D3D9_WaitSysMemSurface(int width, int height, D3DFORMAT format, int async) {
  return WaitForEntry([&] { return Graphics_D3D9_AcquireSysMemSurface(width, height, format, async); });
}

int Graphics_D3D9_ClearSysMemTextureCache(int keepBusy) { return ClearCache<TextureCache>(keepBusy); }
int Graphics_D3D9_ClearSysMemSurfaceCache(int keepBusy) { return ClearCache<SurfaceCache>(keepBusy); }
int Graphics_D3D9_PurgeSysMemTextureCache() { return PurgeCache<TextureCache>(); }
int Graphics_D3D9_PurgeSysMemSurfaceCache() { return PurgeCache<SurfaceCache>(); }

// Releases the Direct3D objects but keeps the entries, with their keys, busy marks and counts.
// Graphics_D3D9_RecreateSysMemCacheObjects later rebuilds from those keys, and indices already
// handed out still mean the same slots.
int Graphics_D3D9_ReleaseSysMemCacheObjects() {
  for (D3D9_SYSMEM_TEXTURE_ENTRY& e : D3D9SysMemCaches.textures)
    if (e.inUse) TextureCache::Release(&e);
  for (D3D9_SYSMEM_SURFACE_ENTRY& e : D3D9SysMemCaches.surfaces)
    if (e.inUse) SurfaceCache::Release(&e);
  return 0;
}

// Second half of the pair: an entry in use whose object pointer is null gets a new object of the
// same key. One that cannot be made is forgotten and turns the result to -1, but the loop goes on
// with the rest. The pixels of the old objects are not brought back.
int Graphics_D3D9_RecreateSysMemCacheObjects() {
  int result = 0;
  for (D3D9_SYSMEM_TEXTURE_ENTRY& e : D3D9SysMemCaches.textures)
    if (e.inUse && !e.texture && Graphics_D3D9_CreateMemTexture(&e) < 0) {
      ForgetEntry<TextureCache>(&e);
      result = -1;
    }
  for (D3D9_SYSMEM_SURFACE_ENTRY& e : D3D9SysMemCaches.surfaces)
    if (e.inUse && !e.surface && Graphics_D3D9_CreateMemSurface(&e) < 0) {
      ForgetEntry<SurfaceCache>(&e);
      result = -1;
    }
  return result;
}

int Graphics_D3D9_ReleaseBufferPools() {
  // Passing 0 empties the caches completely, busy entries included, so no upload may be under way.
  Graphics_D3D9_ClearSysMemTextureCache(0);
  Graphics_D3D9_ClearSysMemSurfaceCache(0);
  return 0;
}

// ---- Uploads ------------------------------------------------------------------------------------

namespace {

// One level of one face of a texture, opened for writing: the texture itself locked in place, or a
// staging surface of the level's size whose rectangle then goes to the texture by UpdateSurface.
struct LEVEL_WRITE {
  IDirect3DBaseTexture9* texture;
  int cube, face, level, staging, async;
  RECT rect;  // the locked rectangle in the level
  int entry = -1;
  IDirect3DSurface9* surface = nullptr;  // the staging surface
  D3DLOCKED_RECT locked{};
};

// 0; -1 when the lock failed; -2 when no staging surface came before the program ended.
int OpenLevel(LEVEL_WRITE& w, int levelWidth, int levelHeight, D3DFORMAT format) {
  HRESULT hr;
  if (w.staging) {
    // The surface has the size of the whole level, not of the rectangle, so the same rectangle can
    // be used for the lock, as the source of the copy and as its destination.
    w.entry = Graphics_D3D9_WaitSysMemSurface(levelWidth, levelHeight, format, w.async);
    if (w.entry < 0) return -2;
    w.surface = D3D9SysMemCaches.surfaces[w.entry].surface;
    hr = Graphics_D3D9_SurfaceLockRectAsync(w.surface, &w.locked, &w.rect, D3DLOCK_NOSYSLOCK, w.async);
    if (hr != D3D_OK) {
      // CloseLevel is not called after a failed open, so the entry has to go back here or it would
      // stay busy for good.
      Graphics_D3D9_ReleaseSysMemSurface(w.entry, w.async);
      w.entry = -1;
    }
  } else if (w.cube) {
    hr = Graphics_D3D9_CubeTextureLockRectAsync(static_cast<IDirect3DCubeTexture9*>(w.texture),
                                                static_cast<D3DCUBEMAP_FACES>(w.face), static_cast<UINT>(w.level),
                                                &w.locked, &w.rect, 0, w.async);
  } else {
    hr = Graphics_D3D9_TextureLockRectAsync(static_cast<IDirect3DTexture9*>(w.texture), static_cast<UINT>(w.level),
                                            &w.locked, &w.rect, 0, w.async);
  }
  return hr == D3D_OK ? 0 : -1;
}

// Unlocks and, through a staging surface, sends the rectangle on; 0 or -1.
int CloseLevel(LEVEL_WRITE& w) {
  // A texture locked in place needs just the unlock. That covers managed textures as well as a
  // whole staging texture, which the caller sends on by itself once all its levels are written.
  if (!w.staging) {
    if (w.cube)
      Graphics_D3D9_CubeTextureUnlockRectAsync(static_cast<IDirect3DCubeTexture9*>(w.texture),
                                               static_cast<D3DCUBEMAP_FACES>(w.face), static_cast<UINT>(w.level),
                                               w.async);
    else
      Graphics_D3D9_TextureUnlockRectAsync(static_cast<IDirect3DTexture9*>(w.texture), static_cast<UINT>(w.level),
                                           w.async);
    return 0;
  }
  // The unlock has to come first, since Direct3D does not copy from a surface that is still
  // locked.
  Graphics_D3D9_SurfaceUnlockRectAsync(w.surface, w.async);
  IDirect3DSurface9* level = nullptr;
  const int got =
      w.cube ? Graphics_D3D9_CubeTextureGetCubeMapSurfaceAsync(static_cast<IDirect3DCubeTexture9*>(w.texture),
                                                               static_cast<D3DCUBEMAP_FACES>(w.face),
                                                               static_cast<UINT>(w.level), &level, w.async)
             : Graphics_D3D9_TextureGetSurfaceLevelAsync(static_cast<IDirect3DTexture9*>(w.texture),
                                                         static_cast<UINT>(w.level), &level, w.async);
  int result = -1;
  if (got == D3D_OK && level) {
    const POINT at{w.rect.left, w.rect.top};
    result = Graphics_D3D9_DeviceUpdateSurfaceAsync(w.surface, &w.rect, level, &at, w.async) == D3D_OK ? 0 : -1;
    // Fetching the level's surface added a reference, which is given back whether or not the copy
    // succeeded.
    Graphics_D3D9_ReleaseObjectAsync(level, w.async);
  }
  // Reached on failure too, so a copy that went wrong does not keep the staging entry busy.
  Graphics_D3D9_ReleaseSysMemSurface(w.entry, w.async);
  w.entry = -1;
  return result;
}

// Rows of `rowBytes` from a source of `srcPitch` into the locked area.
void CopyRows(const D3DLOCKED_RECT& locked, const uint8_t* from, size_t srcPitch, size_t rowBytes, int rows) {
  for (int y = 0; y < rows; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(locked.Pitch) * static_cast<size_t>(y),
                from + srcPitch * static_cast<size_t>(y), rowBytes);
}

// Bytes of one block of a block type (DXT1: 8, DXT2-DXT5: 16).
int BlockBytes(const COLOR_FORMAT& f) { return f.BlockFormat == 1 ? 8 : 16; }

}  // namespace

// Doubles the last column, the last row and their corner one texel outwards, so a filter that
// reads just past the used part meets the edge colour. With width 3, height 2, 4 bytes and pitch
// 16, the row goes from offset 16 to 32, the columns from 8 to 12 and 24 to 28, and the corner
// from 24 to 44. The area must have room for the extra texels, and width and height must be at
// least 1.
void Graphics_D3D9_RepeatEdges(uint8_t* area, int pitch, int bytes, int width, int height, int column, int row) {
  const size_t p = static_cast<size_t>(pitch), b = static_cast<size_t>(bytes);
  if (row) std::memcpy(area + p * static_cast<size_t>(height), area + p * static_cast<size_t>(height - 1),
                       b * static_cast<size_t>(width));
  if (column)
    for (int y = 0; y < height; ++y) {
      uint8_t* line = area + p * static_cast<size_t>(y);
      std::memcpy(line + b * static_cast<size_t>(width), line + b * static_cast<size_t>(width - 1), b);
    }
  if (row && column)
    std::memcpy(area + p * static_cast<size_t>(height) + b * static_cast<size_t>(width),
                area + p * static_cast<size_t>(height - 1) + b * static_cast<size_t>(width - 1), b);
}

// Writes the single level of each face: open the rectangle, fill it with copied blocks or
// converted pixels, close it again. The texture passed in is either the tile's own or a staging
// texture; with staging set, the pixels travel through cached surfaces instead.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GRAPH_ORIG_IMAGE* image, const RECT_I* srcRect,
                                                        const RECT_I* texRect, int staging,
                                                        IDirect3DBaseTexture9* texture, int texWidth, int texHeight,
                                                        int usedWidth, int usedHeight, const BASEIMAGE* color,
                                                        const BASEIMAGE* alpha, const COLOR_FORMAT* texFormat,
                                                        int conversion, int transparent, int async) {
  const D3DFORMAT format = CreationFormat(image);
  // An extra column is written when the tile has unused texels to the right and the rectangle
  // reaches the used edge. In a 256-wide tile with 200 used, a rectangle ending at 200 gets one
  // and the lock reaches to 201; one ending at 120 does not. The row below works the same way.
  const int column = usedWidth < texWidth && usedWidth == texRect->right ? 1 : 0;
  const int row = usedHeight < texHeight && usedHeight == texRect->bottom ? 1 : 0;
  // Raw blocks are copied only for a rectangle that covers the complete tile, unused part
  // included, since that copy writes complete rows of blocks for the full texture size.
  const bool whole = texRect->left == 0 && texRect->top == 0 && texRect->right == texWidth && texRect->bottom == texHeight;
  const int block = FourCcBlock(format);
  const int width = texRect->right - texRect->left, height = texRect->bottom - texRect->top;
  for (int face = 0; face < Faces(image); ++face) {
    LEVEL_WRITE w{texture, image->Desc.CubeMap, face, 0, staging, async,
                  RECT{texRect->left, texRect->top, texRect->right + column, texRect->bottom + row}};
    const int opened = OpenLevel(w, texWidth, texHeight, format);
    if (opened == -1) Log_AddTextUtf16(kLockMessage);
    if (opened < 0) return -1;
    if (whole && block != 0 && color->Format.BlockFormat == block) {
      // The blocks go as they are, row by row, and only from where the image has them.
      const int blockBytes = BlockBytes(color->Format);
      const size_t imagePitch = static_cast<size_t>(CeilBlocks(color->Width)) * static_cast<size_t>(blockBytes);
      // Blocks cannot be cut, so the source corner must lie on a multiple of 4 and the full tile
      // must fit into the blocks the image has. An image 250 texels wide has 63 blocks across, so
      // up to 252 texels can be taken.
      if (srcRect->left >= 0 && srcRect->top >= 0 && srcRect->left % 4 == 0 && srcRect->top % 4 == 0 &&
          srcRect->left + texWidth <= CeilBlocks(color->Width) * 4 &&
          srcRect->top + texHeight <= CeilBlocks(color->Height) * 4) {
        const size_t faceBytes = imagePitch * static_cast<size_t>(CeilBlocks(color->Height));
        // Inside a face the start moves by rows of blocks and then by blocks. For a DXT1 image 256
        // wide the pitch is 64 * 8 = 512, so a source corner at left 8, top 4 starts at 512 * 1 +
        // 2 * 8 = 528.
        const uint8_t* from = static_cast<const uint8_t*>(color->Pixels) + faceBytes * static_cast<size_t>(face) +
                              imagePitch * static_cast<size_t>(srcRect->top / 4) +
                              static_cast<size_t>(srcRect->left / 4) * static_cast<size_t>(blockBytes);
        CopyRows(w.locked, from, imagePitch, static_cast<size_t>(CeilBlocks(texWidth)) * static_cast<size_t>(blockBytes),
                 CeilBlocks(texHeight));
      }
    } else if (block != 0 || !texFormat) {
      Log_AddTextUtf16(kBlockMessage);
    } else {
      // The lock was made with the rectangle, so pBits already points to its corner and no offset
      // for texRect is added.
      Graphics_ConvertTextureFace(w.locked.pBits, w.locked.Pitch, texFormat, image, color, alpha, face, srcRect, conversion,
                  transparent);
      Graphics_D3D9_RepeatEdges(static_cast<uint8_t*>(w.locked.pBits), w.locked.Pitch, texFormat->BytesPerPixel,
                                width, height, column, row);
    }
    // All branches above come here, because the level is open in each of them and would otherwise
    // stay locked.
    if (CloseLevel(w) < 0) return -1;
  }
  return 0;
}

// Writes all mip levels of each face. When the image brings enough levels of a usable format they
// are taken from it; otherwise an uncompressed texture gets levels computed from the source
// rectangle, and a block texture gets only the logged message.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(const GRAPH_ORIG_IMAGE* image, const RECT_I* srcRect,
                                                      const RECT_I* texRect, int staging,
                                                      IDirect3DBaseTexture9* texture, int texWidth, int texHeight,
                                                      const BASEIMAGE* color, const BASEIMAGE* alpha,
                                                      const COLOR_FORMAT* texFormat, int conversion, int transparent,
                                                      int async) {
  const D3DFORMAT format = CreationFormat(image);
  const int faces = Faces(image), mips = Mips(image), block = FourCcBlock(format);
  const bool whole = texRect->left == 0 && texRect->top == 0 && texRect->right == texWidth && texRect->bottom == texHeight;
  const int imageLevels = color->MipLevelCount > 0 ? color->MipLevelCount : 1;
  const char16_t* lockFailure = image->Desc.CubeMap ? u"キューブマップミップマップテクスチャのロックに失敗しました\n"
                                                    : u"ミップマップテクスチャのロックに失敗しました\n";
  // Wraps OpenLevel to log the reason of a failure: -1 stands for the lock, -2 for a staging
  // surface that never came.
  auto open = [&](LEVEL_WRITE& w, int levelWidth, int levelHeight) {
    const int opened = OpenLevel(w, levelWidth, levelHeight, format);
    if (opened == -1) Log_AddTextUtf16(lockFailure);
    if (opened == -2) Log_AddTextUtf16(u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n");
    return opened;
  };

  // The image holds every level: each goes whole, as it is when the layouts agree, else converted.
  // The image's levels are walked by the image's own sizes, so nothing past its data is read.
  const bool sameBlock = block != 0 && color->Format.BlockFormat == block;
  // An image with fewer levels than the texture does not qualify, as the remaining ones would stay
  // unwritten; then all are computed further down.
  if (whole && imageLevels >= mips && (sameBlock || (block == 0 && texFormat))) {
    const auto* data = static_cast<const uint8_t*>(color->Pixels);
    for (int face = 0; face < faces; ++face)
      for (int level = 0; level < imageLevels; ++level) {
        const int iw = Half(color->Width, level), ih = Half(color->Height, level);
        size_t pitch, rows;
        if (sameBlock) {
          // For a 256 by 256 DXT1 image, level 0 has a pitch of 64 * 8 = 512 and 64 rows, 32768
          // bytes in all, and the 1 by 1 level still takes one block of 8 bytes.
          pitch = static_cast<size_t>(CeilBlocks(iw)) * static_cast<size_t>(BlockBytes(color->Format));
          rows = static_cast<size_t>(CeilBlocks(ih));
        } else {
          // Uncompressed levels are read as packed rows without padding, so the pitch follows from
          // width and pixel size alone.
          pitch = static_cast<size_t>(iw) * static_cast<size_t>(color->Format.BytesPerPixel);
          rows = static_cast<size_t>(ih);
        }
        if (level < mips) {
          const int lw = Half(texWidth, level), lh = Half(texHeight, level);
          LEVEL_WRITE w{texture, image->Desc.CubeMap, face, level, staging, async, RECT{0, 0, lw, lh}};
          if (open(w, lw, lh) < 0) return -1;
          if (sameBlock) {
            // Copies the smaller of the two widths, so neither the image row nor the locked row is
            // overrun. An image 100 wide in a 128-wide tile sends 25 blocks at level 0 out of the
            // 32 the row has room for.
            const size_t rowBytes = static_cast<size_t>(CeilBlocks(lw < iw ? lw : iw)) *
                                    static_cast<size_t>(BlockBytes(color->Format));
            CopyRows(w.locked, data, pitch, rowBytes, CeilBlocks(lh < ih ? lh : ih));
          } else if (SameLayout(color->Format, *texFormat)) {
            CopyRows(w.locked, data, pitch, static_cast<size_t>(lw < iw ? lw : iw) * texFormat->BytesPerPixel,
                     lh < ih ? lh : ih);
          } else {
            const BASEIMAGE_RECT rect{0, 0, lw < iw ? lw : iw, lh < ih ? lh : ih};
            BaseImage_ConvertBlt(w.locked.pBits, w.locked.Pitch, texFormat, data, static_cast<int>(pitch),
                                 &color->Format, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, image->TransColor,
                                 BaseImage_Settings().DitherMode, 0, conversion, 0, 0);
          }
          if (CloseLevel(w) < 0) return -1;
        }
        data += pitch * rows;
      }
    return 0;
  }
  if (block != 0 || !texFormat) {
    Log_AddTextUtf16(kBlockMessage);
    return 0;
  }

  // The levels are made here: level 0 converted, each further one halved from the one before.
  auto* planes = static_cast<uint8_t*>(Memory_Alloc(2 * Graphics_MipPlaneBytes(texRect, texFormat), kModule, __LINE__));
  if (!planes) {
    Log_AddTextUtf16(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  const int result = Graphics_MakeMipLevels(
      planes, image, srcRect, texRect, faces, mips, color, alpha, texFormat, conversion, transparent,
      [&](int face, const GRAPH_MIP_LEVEL& m) {
        const RECT r{m.rect.left, m.rect.top, m.rect.right, m.rect.bottom};
        LEVEL_WRITE lw{texture, image->Desc.CubeMap, face, m.level, staging, async, r};
        if (open(lw, Half(texWidth, m.level), Half(texHeight, m.level)) < 0) return -1;
        const int rw = static_cast<int>(r.right - r.left), rh = static_cast<int>(r.bottom - r.top);
        // The rectangle in the texture and the computed plane may differ by rounding at small
        // levels, so the copy is held to the smaller size in both directions.
        const BASEIMAGE_RECT from{0, 0, rw < m.width ? rw : m.width, rh < m.height ? rh : m.height};
        BaseImage_ConvertBlt(lw.locked.pBits, lw.locked.Pitch, texFormat, m.pixels, m.pitch, texFormat, nullptr, 0,
                             nullptr, 0, 0, &from, 0, 0, 0, 0, 0, 0, 0, 0);
        return CloseLevel(lw) < 0 ? -1 : 0;
      });
  // Freed before the result is handed back, so a failure inside the levels takes the same way out.
  Memory_Free(planes);
  return result;
}

namespace {

// The render-target path: render-target textures cannot be locked, so the rectangle is converted into
// system-memory surfaces (one per image of a cube) from its corner, and each touched tile receives
// its part by UpdateSurface, the tile rectangles offset by that corner.
int UploadToRenderTarget(GRAPH_RECORD* g, const RECT_I* srcRect, int destX, int destY, const BASEIMAGE* color,
                         const BASEIMAGE* alpha, const COLOR_FORMAT* texFormat, int conversion, int transparent,
                         int wholeImage, int async, int images) {
  const GRAPH_ORIG_IMAGE* image = g->Orig;
  const D3DFORMAT format = CreationFormat(image);
  const int width = srcRect->right - srcRect->left, height = srcRect->bottom - srcRect->top;
  // Origin of the staging surfaces in image coordinates. The conversion starts at it, and the tile
  // rectangles are made relative to it before they are sent.
  const RECT_I corner{srcRect->left, srcRect->top, srcRect->right, srcRect->bottom};
  IDirect3DSurface9* surfaces[6] = {};
  IDirect3DTexture9* fallback = nullptr;
  int made = 0;
  // Stops at the first surface that cannot be made, so made equal to images means that all are
  // there. Those made before a failure stay in the array and are released at the end.
  for (; made < images; ++made) {
    if (Graphics_D3D9_DeviceCreateOffscreenPlainSurfaceAsync(static_cast<UINT>(width), static_cast<UINT>(height),
                                                             format, D3DPOOL_SYSTEMMEM, &surfaces[made], nullptr,
                                                             async) != D3D_OK) {
      surfaces[made] = nullptr;
      break;
    }
    D3DLOCKED_RECT locked{};
    if (Graphics_D3D9_SurfaceLockRectAsync(surfaces[made], &locked, nullptr, D3DLOCK_NOSYSLOCK, async) == D3D_OK) {
      if (texFormat)
        Graphics_ConvertTextureFace(locked.pBits, locked.Pitch, texFormat, image, color, alpha, made, &corner, conversion, transparent);
      Graphics_D3D9_SurfaceUnlockRectAsync(surfaces[made], async);
    }
  }
  int result = 0;
  // Sends one tile's part of each image. In the checked form the first failure is logged and
  // returned; in the unchecked form results are ignored and the first image also goes to the
  // multisample surface, if there is one.
  auto sendTile = [&](D3D9_ORIG_TEXTURE* t, const RECT_I& texRect, const RECT_I& source, bool checked) {
    // For a source rectangle starting at (100, 50), a tile whose part is (228, 50) to (300, 250)
    // reads (128, 0) to (200, 200) of the staging surface.
    const RECT from{source.left - corner.left, source.top - corner.top, source.right - corner.left,
                    source.bottom - corner.top};
    const POINT at{texRect.left, texRect.top};
    for (int j = 0; j < images; ++j) {
      const int hr = Graphics_D3D9_DeviceUpdateSurfaceAsync(surfaces[j], &from, t->surfaces[j], &at, async);
      if (checked && hr != D3D_OK) {
        Log_AddTextUtf16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
        return -1;
      }
      if (!checked && j == 0 && t->multisampleSurface)
        Graphics_D3D9_DeviceUpdateSurfaceAsync(surfaces[0], &from, t->multisampleSurface, &at, async);
    }
    return 0;
  };
  const int block = color->Format.BlockFormat >= 1 && color->Format.BlockFormat <= 5 ? 1 : 0;
  if (made == images) {
    if (wholeImage == 1) {
      for (int i = 0; i < image->TileCount; ++i) {
        RECT_I texRect{}, source{};
        if (Graphics_ClipTileRectB(&image->Tiles[i], srcRect, width, height, destX, destY, &texRect, &source, block) < 0)
          continue;
        if (D3D9_ORIG_TEXTURE* t = Graphics_D3D9_TileTexture(&image->Tiles[i])) sendTile(t, texRect, source, false);
      }
    } else {
      // Goes by the parts of this graph rather than by all tiles of the image. Parts without a
      // tile or outside the rectangle are skipped, and the first failure ends the loop through the
      // condition on result.
      for (int i = 0; i < g->PartCount && result == 0; ++i) {
        const GRAPH_DRAW_PART& part = g->Parts[i];
        RECT_I texRect{}, source{};
        if (!part.Tile ||
            Graphics_ClipTileRectA(&part, srcRect, width, height, destX, destY, &texRect, &source, block) < 0)
          continue;
        D3D9_ORIG_TEXTURE* t = Graphics_D3D9_TileTexture(part.Tile);
        result = t ? sendTile(t, texRect, source, true) : -1;
      }
    }
  } else if (images > 1 || image->TileCount > 1) {
    Log_AddTextUtf16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
    result = -1;
  } else {
    // The graph's first part names the tile unless the whole image is meant or the graph has no
    // usable part; then tile 0 is taken. The clipping function has to match that choice, as one
    // works from a part and the other from a tile.
    const bool own = wholeImage != 1 && g->PartCount > 0 && g->Parts[0].Tile;
    const GRAPH_TEXTURE_TILE* tile = own ? g->Parts[0].Tile : &image->Tiles[0];
    D3D9_ORIG_TEXTURE* t = Graphics_D3D9_TileTexture(tile);
    RECT_I texRect{}, source{};
    const int clipped =
        own ? Graphics_ClipTileRectA(&g->Parts[0], srcRect, width, height, destX, destY, &texRect, &source, block)
            : Graphics_ClipTileRectB(tile, srcRect, width, height, destX, destY, &texRect, &source, block);
    D3DLOCKED_RECT locked{};
    if (clipped < 0) {
      // Nothing of the rectangle falls into the tile, so there is nothing to send and that is a
      // success.
      result = 0;
    } else if (!t || Graphics_D3D9_DeviceCreateTextureAsync(static_cast<UINT>(tile->TexWidth),
                                                            static_cast<UINT>(tile->TexHeight), 1, 0, format,
                                                            D3DPOOL_SYSTEMMEM, &fallback, nullptr, async) != D3D_OK) {
      fallback = nullptr;
      Log_AddTextUtf16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
      result = -1;
    } else if (Graphics_D3D9_TextureLockRectAsync(fallback, 0, &locked, nullptr, D3DLOCK_NOSYSLOCK, async) == D3D_OK) {
      // The clipped part goes where the clip puts it in the tile.
      if (texFormat) {
        // Here the whole texture was locked, unlike in OpenLevel, so the offset of the clipped
        // corner has to be added by hand: rows by the pitch, columns by the pixel size.
        uint8_t* at = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(locked.Pitch) * texRect.top +
                      static_cast<size_t>(texFormat->BytesPerPixel) * texRect.left;
        Graphics_ConvertTextureFace(at, locked.Pitch, texFormat, image, color, alpha, 0, &source, conversion, transparent);
      }
      Graphics_D3D9_TextureUnlockRectAsync(fallback, 0, async);
      result = Graphics_D3D9_DeviceUpdateTextureAsync(fallback, t->texture, async) == D3D_OK ? 0 : -1;
    }
  }
  // Every way through the function ends here, so the staging objects are released after success
  // and failure alike.
  for (IDirect3DSurface9* s : surfaces)
    if (s) Graphics_D3D9_ReleaseObjectAsync(s, async);
  if (fallback) Graphics_D3D9_ReleaseObjectAsync(fallback, async);
  return result;
}

}  // namespace

// Entry point of the uploads: it splits the source rectangle over the tiles it touches and picks a
// way for each. Managed textures are locked in place, complete tiles go through a cached staging
// texture, partial ones through staging surfaces, and render targets take their own function. It
// stops with -1 at the first tile that fails, and tiles already written keep their new pixels.
int Graphics_D3D9_BltImageToGraph(const RECT_I* srcRect, int destX, int destY, int graph, const BASEIMAGE* color,
                                  const BASEIMAGE* alpha, int conversion, int transparent, int wholeImage, int async) {
  if (!Graphics_D3D9_HasDevice()) return -1;
  // Geometry queued earlier was meant to show the old pixels, so it has to be drawn before the
  // texture changes.
  FlushAll(async);
  const int block = color->Format.BlockFormat >= 1 && color->Format.BlockFormat <= 5 ? 1 : 0;
  const int width = srcRect->right - srcRect->left, height = srcRect->bottom - srcRect->top;
  // An empty or inverted rectangle asks for nothing and counts as success.
  if (width < 1 || height < 1) return 0;
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, async ? 1 : 0);
  if (!g || !g->Orig) return -1;
  GRAPH_ORIG_IMAGE* image = g->Orig;
  const int images = color->FaceCount == 6 ? 6 : 1;
  const COLOR_FORMAT* texFormat = Graphics_D3D9_GetFormatColorData(CreationFormat(image));
  // Per-pixel conversion cannot write into blocks. The null format tells the functions below that
  // only a raw copy of blocks is possible.
  if (FourCcBlock(CreationFormat(image)) != 0) texFormat = nullptr;
  if (image->Desc.RenderTarget)
    return UploadToRenderTarget(g, srcRect, destX, destY, color, alpha, texFormat, conversion, transparent,
                                wholeImage, async, images);

  // Uploads to one tile, given the rectangle in the tile and the matching one in the source image.
  auto upload = [&](const GRAPH_TEXTURE_TILE& tile, const RECT_I& texRect, const RECT_I& source) {
    D3D9_ORIG_TEXTURE* t = Graphics_D3D9_TileTexture(&tile);
    if (!t || !t->texture) return -1;
    const bool whole = texRect.right - texRect.left == tile.TexWidth && texRect.bottom - texRect.top == tile.TexHeight;
    IDirect3DBaseTexture9* target = t->texture;
    int staging = 0, entry = -1;
    // Default-pool textures without dynamic usage cannot be locked, so their pixels have to pass
    // through system memory.
    if (!image->Desc.Managed) {
      // UpdateTexture transfers the texture as a whole, so it suits only an upload that covers the
      // complete tile. A smaller one would also send staging texels that were not written, and
      // goes by rectangles instead.
      if (whole) {
        entry = WaitForEntry([&] { return Graphics_D3D9_AcquireSysMemTextureForTile(image, &tile, async); });
        if (entry < 0) return -1;
        // The staging texture takes the place of the tile's own as the target and staging stays 0,
        // so the functions below lock it in place just as they would a managed texture.
        target = D3D9SysMemCaches.textures[entry].texture;
      } else {
        staging = 1;
      }
    }
    int result;
    if (Mips(image) < 2)
      result = Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(image, &source, &texRect, staging, target,
                                                                  tile.TexWidth, tile.TexHeight, tile.UsedWidth,
                                                                  tile.UsedHeight, color, alpha, texFormat, conversion,
                                                                  transparent, async);
    else
      result = Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(image, &source, &texRect, staging, target,
                                                                tile.TexWidth, tile.TexHeight, color, alpha, texFormat,
                                                                conversion, transparent, async);
    if (entry >= 0) {
      // One transfer carries all faces and levels. It is left out when the writing failed, so a
      // half-filled staging texture does not reach the tile.
      if (result == 0 && Graphics_D3D9_DeviceUpdateTextureAsync(target, t->texture, async) != D3D_OK) result = -1;
      // Given back after failure too; an entry left busy would count against the limit of its key
      // from then on.
      Graphics_D3D9_ReleaseSysMemTexture(entry, async);
    }
    return result;
  };
  // With wholeImage 1 the destination refers to the complete image and all its tiles are visited.
  // Otherwise the parts of this graph are used, which may cover just a section of a shared image.
  if (wholeImage == 1) {
    for (int i = 0; i < image->TileCount; ++i) {
      RECT_I texRect{}, source{};
      // A negative result means that the tile is not touched by the rectangle, so it is passed
      // over and is not an error.
      if (Graphics_ClipTileRectB(&image->Tiles[i], srcRect, width, height, destX, destY, &texRect, &source, block) < 0)
        continue;
      if (upload(image->Tiles[i], texRect, source) < 0) return -1;
    }
    return 0;
  }
  for (int i = 0; i < g->PartCount; ++i) {
    const GRAPH_DRAW_PART& part = g->Parts[i];
    RECT_I texRect{}, source{};
    if (!part.Tile ||
        Graphics_ClipTileRectA(&part, srcRect, width, height, destX, destY, &texRect, &source, block) < 0)
      continue;
    if (upload(*part.Tile, texRect, source) < 0) return -1;
  }
  return 0;
}

}  // namespace VuZor
