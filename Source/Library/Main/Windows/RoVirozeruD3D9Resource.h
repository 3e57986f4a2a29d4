// The Direct3D 9 back end's device objects of graphs, shadow maps, user shaders and buffers: the
// texture and surfaces of each texture tile, the two system-memory staging caches that uploads go
// through, the draw targets, and the pixel operations that read or overwrite what was drawn.
#pragma once

#include <cstdint>

#include "RoVirozeruD3D9.h"

namespace VuZor {

struct BASEIMAGE;
struct BUFFER_HANDLE_RECORD;
struct COLOR_FORMAT;
struct GRAPH_ORIG_IMAGE;
struct GRAPH_RECORD;
struct GRAPH_TEXTURE_TILE;
struct MOVIE_RECORD;
struct RECT_I;
struct SHADER_RECORD;
struct SHADOWMAP_RECORD;

// ---- Device objects of a texture tile -----------------------------------------------------------

struct D3D9_ORIG_TEXTURE {
  IDirect3DBaseTexture9* texture;  // IDirect3DTexture9, or IDirect3DCubeTexture9 for a cube map
  IDirect3DSurface9* surfaces[6];  // level 0, or the six cube faces in face order
  IDirect3DSurface9* multisampleSurface;
  IDirect3DSurface9* depthSurface;
};
D3D9_ORIG_TEXTURE* Graphics_D3D9_TileTexture(const GRAPH_TEXTURE_TILE* tile);
// The first tile's objects of a graph's image; null when it has none.
D3D9_ORIG_TEXTURE* Graphics_D3D9_FirstTile(const GRAPH_RECORD* graph);
// The Direct3D 9 format of a texture format index (D3DFMT_UNKNOWN when none is usable).
D3DFORMAT Graphics_D3D9_TableFormat(int index);

int Graphics_D3D9_CreateOrigImageTexture(GRAPH_ORIG_IMAGE* image, int async);
int Graphics_D3D9_ReleaseOrigImageTextures(GRAPH_ORIG_IMAGE* image);
int Graphics_D3D9_ResolveMsaaSurface(D3D9_ORIG_TEXTURE* tile, int surfaceIndex);
int Graphics_D3D9_CheckBlockFormatConversion(GRAPH_ORIG_IMAGE* image, int type1, int* convert1, int type2,
                                             int* convert2);

// ---- Uploads ------------------------------------------------------------------------------------

int Graphics_D3D9_BltImageToGraph(const RECT_I* srcRect, int destX, int destY, int graph, const BASEIMAGE* color,
                                  const BASEIMAGE* alpha, int conversion, int transparent, int wholeImage, int async);
// Single-level and mip-level writes of one tile; `staging` 1 writes through cache surfaces.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GRAPH_ORIG_IMAGE* image, const RECT_I* srcRect,
                                                        const RECT_I* texRect, int staging,
                                                        IDirect3DBaseTexture9* texture, int texWidth, int texHeight,
                                                        int usedWidth, int usedHeight, const BASEIMAGE* color,
                                                        const BASEIMAGE* alpha, const COLOR_FORMAT* texFormat,
                                                        int conversion, int transparent, int async);
int Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(const GRAPH_ORIG_IMAGE* image, const RECT_I* srcRect,
                                                      const RECT_I* texRect, int staging,
                                                      IDirect3DBaseTexture9* texture, int texWidth, int texHeight,
                                                      const BASEIMAGE* color, const BASEIMAGE* alpha,
                                                      const COLOR_FORMAT* texFormat, int conversion,
                                                      int transparent, int async);

// ---- The staging caches -------------------------------------------------------------------------

constexpr int D3D9_SYSMEM_CACHE_SIZE = 2048;
constexpr int D3D9_SYSMEM_KEY_LIMIT = 16;     // busy entries of one key
constexpr int D3D9_SYSMEM_IDLE_MS = 2000;     // an idle entry lives this long

struct D3D9_SYSMEM_TEXTURE_ENTRY {
  uint8_t inUse, busy, cubeMap, mipCount;
  int16_t width, height;
  D3DFORMAT format;
  uint32_t useCount;
  uint32_t releaseTime;
  IDirect3DBaseTexture9* texture;
};
struct D3D9_SYSMEM_SURFACE_ENTRY {
  uint8_t inUse, busy;
  int16_t width, height;
  D3DFORMAT format;
  uint32_t useCount;
  uint32_t releaseTime;
  IDirect3DSurface9* surface;
};
struct D3D9_SYSMEM_CACHES {
  D3D9_SYSMEM_TEXTURE_ENTRY textures[D3D9_SYSMEM_CACHE_SIZE];
  int textureCount;
  D3D9_SYSMEM_SURFACE_ENTRY surfaces[D3D9_SYSMEM_CACHE_SIZE];
  int surfaceCount;
  int textureDumped, surfaceDumped;  // the first creation failure of the process dumps its cache
};
extern D3D9_SYSMEM_CACHES D3D9SysMemCaches;

int Graphics_D3D9_AcquireSysMemTexture(int cubeMap, int width, int height, int mipCount, D3DFORMAT format, int async);
int Graphics_D3D9_AcquireSysMemTextureForTile(const GRAPH_ORIG_IMAGE* image, const GRAPH_TEXTURE_TILE* tile,
                                              int async);
int Graphics_D3D9_ReleaseSysMemTexture(int index, int async);
int Graphics_D3D9_AcquireSysMemSurface(int width, int height, D3DFORMAT format, int async);
int Graphics_D3D9_ReleaseSysMemSurface(int index, int async);
int Graphics_D3D9_ClearSysMemTextureCache(int keepBusy);
int Graphics_D3D9_ClearSysMemSurfaceCache(int keepBusy);
int Graphics_D3D9_PurgeSysMemTextureCache();
int Graphics_D3D9_PurgeSysMemSurfaceCache();
int Graphics_D3D9_CreateMemSurface(D3D9_SYSMEM_SURFACE_ENTRY* entry);
int Graphics_D3D9_CreateMemTexture(D3D9_SYSMEM_TEXTURE_ENTRY* entry);
// The body of GraphicsHw_ReleaseSysMemCaches: both caches emptied, busy entries too.
int Graphics_D3D9_ReleaseBufferPools();
// Around a device restore: the objects of every entry in use released (the entries stay), and made
// again with the new device; texture cache first. The re-creation gives 0, or -1 when one failed
// (that entry is cleared).
int Graphics_D3D9_ReleaseSysMemCacheObjects();
int Graphics_D3D9_RecreateSysMemCacheObjects();
// A cache surface of a size and format, waiting (pumping messages, 1 ms sleeps) while none is free;
// -1 when the program ends meanwhile.
int Graphics_D3D9_WaitSysMemSurface(int width, int height, D3DFORMAT format, int async);

// ---- Draw targets, user shaders and shadow maps -------------------------------------------------

struct D3D9_SHADOWMAP_TEXTURE {
  IDirect3DTexture9* texture;  // first: the stage set-up reads it from the record's back-end area
  IDirect3DSurface9* surface;
  IDirect3DSurface9* depthSurface;
  int bitDepth;   // 16 or 32 (0: not given, taken as 32)
  int floatType;
  int textureFormat, depthFormat;  // TEXTURE_FORMAT_INDEX and depth-format index
};
D3D9_SHADOWMAP_TEXTURE* Graphics_D3D9_ShadowMapObjects(SHADOWMAP_RECORD* record);

struct D3D9_USER_SHADER {
  IUnknown* shader;  // IDirect3DVertexShader9 or IDirect3DPixelShader9
  int constantCount;
  const uint8_t* constants;  // entries of the code's constant table, inside the record's copy
};
D3D9_USER_SHADER* Graphics_D3D9_UserShader(SHADER_RECORD* record);
// The constant count and the offset of the entries the code's constant table describes: 0 and 0
// unless a comment block follows the version token and the code holds its 40-byte header and every
// 20-byte entry.
int Graphics_D3D9_ParseConstantTable(const uint8_t* code, int size, int* entryOffset);

int Graphics_D3D9_SetDrawScreen(int target, int oldSurface, int oldMip, GRAPH_RECORD* newGraph,
                                GRAPH_RECORD* oldGraph, SHADOWMAP_RECORD* newShadowMap,
                                SHADOWMAP_RECORD* oldShadowMap);
int Graphics_D3D9_AfterSetDrawScreen(int target);
int Graphics_D3D9_ArmBackBufferTimer(int flag);
int Graphics_D3D9_ClearDrawScreen(const RECT_I* rect);
int Graphics_D3D9_ApplyDepthBuffer();
int Graphics_D3D9_CheckRenderTargetGraph(int target, GRAPH_RECORD* graph);
int Graphics_D3D9_SetDrawArea(int x1, int y1, int x2, int y2);
int Graphics_D3D9_SetShaderRenderTarget(int slot, int graph, int surface, int mipLevel);
int Graphics_D3D9_CreateUserShader(int handle, int kind, void* code, int size, int freeCode, int async);
int Graphics_D3D9_ReleaseUserShader(SHADER_RECORD* record);
int Graphics_D3D9_CreateShadowMapTextures(SHADOWMAP_RECORD* record, int async);
int Graphics_D3D9_ReleaseShadowMapTextures(SHADOWMAP_RECORD* record);
void Graphics_D3D9_ApplyShadowMapConstants();
void Graphics_D3D9_ApplyShadowMapMatrices();
void Graphics_D3D9_ApplyShadowMapTextures();
int Graphics_D3D9_RefreshShaders();
int Graphics_D3D9_InvalidateShaderState(int, int);

// Shader constant registers of the draw targets and shadow maps.
constexpr int D3D9_VSF_PROJECTION = 2;   // 2 to 5
constexpr int D3D9_VSF_SHADOW = 44;      // 44 to 55
constexpr int D3D9_PSF_SHADOW = 23;      // 23 to 26 (18 to 20 hold light 3)

// ---- Pixel operations, buffers and the brightness volume ----------------------------------------

int Graphics_D3D9_FillGraph(GRAPH_RECORD* graph, int red, int green, int blue, int alpha, int async);
int Graphics_D3D9_CopyScreenRectToGraph(GRAPH_RECORD* dest, GRAPH_RECORD* source, int sourceTarget, int surface,
                                        int mipLevel, int, int, int x1, int y1, int x2, int y2, int destX, int destY);
// The colour 0xFFRRGGBB of a pixel of the draw screen in *color; -1 when it cannot be read.
int Graphics_D3D9_ReadPixel(int x, int y, uint32_t* color);
uint32_t Graphics_D3D9_GetPixel(int x, int y);
int Graphics_D3D9_LockDrawScreen(const RECT_I* rect, BASEIMAGE* view, int target, GRAPH_RECORD* graph, int surface,
                                 int mipLevel, int readOnly, int tile);
int Graphics_D3D9_UnlockDrawScreen();
int Graphics_D3D9_UpdateDrawScreenFlag();
int Graphics_D3D9_UpdateGraphFromMovieSurface(MOVIE_RECORD* movie, GRAPH_RECORD* graph);
int Graphics_D3D9_WriteVertexBuffer(BUFFER_HANDLE_RECORD* buffer, int first, const void* data, int count);
int Graphics_D3D9_WriteIndexBuffer(BUFFER_HANDLE_RECORD* buffer, int first, const void* data, int count);
int Graphics_D3D9_ReleaseBufferHandle(BUFFER_HANDLE_RECORD* buffer);
int Graphics_D3D9_CreateMaxBrightnessVolumeTexture();
// The 128 x 128 x 128 texels (blue, green, red, 255) of the volume: white below 8 on every axis.
void Graphics_D3D9_FillMaxBrightnessVolume(uint8_t* bits, int rowPitch, int slicePitch);

}  // namespace VuZor
