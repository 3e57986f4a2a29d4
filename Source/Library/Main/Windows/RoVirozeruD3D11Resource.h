// The Direct3D 11 back end's resources and life: start-up, the in-place rebuild and the end; the
// textures of graphs and their uploads; the output windows with their swap chains, the sub back
// buffer and the flip; draw targets, depth targets, user shaders and shadow maps; and the pixel
// operations, buffer handles and the maximum-brightness volume.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RoVirozeruD3D11Pipeline.h"

namespace VuZor {

struct BASEIMAGE;
struct BUFFER_HANDLE_RECORD;
struct COLOR_FORMAT;
struct GRAPH_ORIG_IMAGE;
struct GRAPH_RECORD;
struct GRAPH_TEXTURE_TILE;
struct RECT_I;
struct SHADER_CONSTANT_BUFFER_RECORD;
struct SHADER_RECORD;
struct SHADOWMAP_RECORD;

// One single-sampled level of a plain 2D texture.
inline D3D11_TEXTURE2D_DESC Graphics_D3D11_PlainTextureDesc(int width, int height, DXGI_FORMAT format,
                                                            D3D11_USAGE usage, UINT bind, UINT cpu = 0) {
  return D3D11_TEXTURE2D_DESC{static_cast<UINT>(width), static_cast<UINT>(height), 1, 1, format, {1, 0}, usage, bind,
                              cpu, 0};
}

// Views of level 0 of a plain 2D texture.
inline HRESULT Graphics_D3D11_CreatePlainTargetView(ID3D11Texture2D* texture, DXGI_FORMAT format,
                                                   ID3D11RenderTargetView** view, int async = 0) {
  D3D11_RENDER_TARGET_VIEW_DESC d{};
  d.Format = format;
  d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  return Graphics_D3D11_DeviceCreateRenderTargetViewAsync(texture, &d, view, async);
}
inline HRESULT Graphics_D3D11_CreatePlainShaderView(ID3D11Texture2D* texture, DXGI_FORMAT format,
                                                   ID3D11ShaderResourceView** view, int async = 0) {
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = format;
  d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  d.Texture2D.MostDetailedMip = 0;
  d.Texture2D.MipLevels = 1;
  return Graphics_D3D11_DeviceCreateShaderResourceViewAsync(texture, &d, view, async);
}

// ---- Start-up, rebuild and end ------------------------------------------------------------------

// The screen's default depth buffer; always 16 bits.
struct D3D11_DEPTH_BUFFER {
  ID3D11Texture2D* texture;
  ID3D11DepthStencilView* view;
  int width, height;
  int bitDepth;
};
extern D3D11_DEPTH_BUFFER D3D11DepthBuffer;

// The formats the mask's hardware path makes its surfaces in, chosen at device set-up.
struct D3D11_MASK_FORMATS {
  DXGI_FORMAT color;
  DXGI_FORMAT alpha;
};
extern D3D11_MASK_FORMATS D3D11MaskFormats;

// The mask's drawing surface while masking redirects drawing (made by the mask's hardware path).
struct D3D11_MASK_DRAW_SURFACE {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  ID3D11RenderTargetView* targetView;
};
extern D3D11_MASK_DRAW_SURFACE D3D11MaskDrawSurface;
// The render-target view of a graph's texture at a cube face (0 otherwise) and mip level; none when
// the graph is no render target or the face or level is out of its range.
ID3D11RenderTargetView* Graphics_D3D11_GraphTargetView(const GRAPH_RECORD* g, int slice, int level);

int Graphics_D3D11_Startup();
int Graphics_D3D11_CreateDeviceAndReport();
int Graphics_D3D11_MakeDepthStencil();
int Graphics_D3D11_ReleaseHandleResources();
int Graphics_D3D11_RestoreHandleResources();
int Graphics_D3D11_TerminateDeviceObjects();

// ---- Textures of graphs -------------------------------------------------------------------------

// The shared block that main-thread uploads convert into; it only grows.
struct D3D11_TRANSFER_BUFFER {
  void* data;
  size_t size;
};
extern D3D11_TRANSFER_BUFFER D3D11TransferBuffer;

D3D11_ORIG_TEXTURE* Graphics_D3D11_TileTexture(const GRAPH_TEXTURE_TILE* tile);
int Graphics_D3D11_Texture_SetupCommonBuffer(size_t size);
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GRAPH_ORIG_IMAGE* image, const RECT_I* srcRect,
                                                         const RECT_I* texRect, ID3D11Texture2D* texture,
                                                         int texWidth, int texHeight, int usedWidth, int usedHeight,
                                                         const BASEIMAGE* color, const BASEIMAGE* alpha,
                                                         const COLOR_FORMAT* destFormat, int conversion,
                                                         int transparent, int async);
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const GRAPH_ORIG_IMAGE* image, const RECT_I* srcRect,
                                                       const RECT_I* texRect, ID3D11Texture2D* texture, int texWidth,
                                                       int texHeight, const BASEIMAGE* color, const BASEIMAGE* alpha,
                                                       const COLOR_FORMAT* destFormat, int conversion,
                                                       int transparent, int async);
int Graphics_D3D11_ResolveOrigTexture(const GRAPH_TEXTURE_TILE* tile, int subresource, DXGI_FORMAT format);
int Graphics_D3D11_UnbindAndReleaseView(ID3D11ShaderResourceView* view);
// The extra column and row a tile upload repeats beside the used area: pixels of `bytes` bytes in a
// buffer of rows x pitch, the last converted column and row being usedW - 1 and usedH - 1.
void Graphics_D3D11_RepeatEdges(uint8_t* buffer, size_t pitch, int bytes, int usedW, int usedH, int column, int row);

// ---- Output windows and presentation ------------------------------------------------------------

constexpr int D3D11_MAX_OUTPUT_WINDOWS = 256;

struct D3D11_OUTPUT_WINDOW {
  int used;
  HWND window;
  int mainTarget;
  int fullScreen;
  IDXGISwapChain* swapChain;
  DXGI_SWAP_CHAIN_DESC desc;
  IDXGIOutput* output;
  IDXGIOutput1* output1;
  ID3D11Texture2D* backBuffer;
  D3D11_TEXTURE2D_DESC backBufferDesc;
  ID3D11ShaderResourceView* view;
  ID3D11RenderTargetView* targetView;
};
struct D3D11_OUTPUT_WINDOWS {
  D3D11_OUTPUT_WINDOW slots[D3D11_MAX_OUTPUT_WINDOWS];
  int usedCount;
  int mainIndex;
  int fullScreenState;
};
extern D3D11_OUTPUT_WINDOWS D3D11OutputWindows;

// The back end's screen: drawing to the screen goes here, and the flip stretches it into the back
// buffer of output window 0.
struct D3D11_SUB_BACK_BUFFER {
  int width, height;
  ID3D11Texture2D* texture;
  ID3D11Texture2D* multisampleTexture;  // never made: the screen is single-sampled
  ID3D11RenderTargetView* targetView;
  ID3D11ShaderResourceView* view;
  DXGI_FORMAT format;
};
extern D3D11_SUB_BACK_BUFFER D3D11SubBackBuffer;

int Graphics_D3D11_AddOutputWindow(HWND window, int mainTarget);
int Graphics_D3D11_CreateOutputWindow(int slot);
int Graphics_D3D11_SetupOutputWindowBuffers(int slot);
int Graphics_D3D11_ReleaseOutputWindowBuffers(int slot);
int Graphics_D3D11_ResizeOutputWindowBuffers(int slot, int width, int height);
int Graphics_D3D11_RecreateOutputWindow(int slot);
int Graphics_D3D11_ReleaseOutputWindow(HWND window, int slot);
int Graphics_D3D11_CreateSubBackBuffer();
int Graphics_D3D11_ReleaseSubBackBuffer();

// The flip's rectangles: the source rectangle of the sub back buffer and where it goes in the back
// buffer, clipped to the back buffer's size.
struct D3D11_FLIP_RECTS {
  RECT source;
  RECT dest;
};
D3D11_FLIP_RECTS Graphics_D3D11_FlipRects(int backBufferWidth, int backBufferHeight);
// The clip of the flip's destination to the back buffer, keeping the source in proportion.
void Graphics_D3D11_ClipFlipRects(RECT* source, RECT* dest, int backBufferWidth, int backBufferHeight);

// ---- Draw targets, user shaders and shadow maps -------------------------------------------------

// The device objects of a shadow map and the formats chosen for it, in its record's back-end area.
struct D3D11_SHADOWMAP_TEXTURE {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  ID3D11RenderTargetView* targetView;
  ID3D11Texture2D* depthTexture;
  ID3D11DepthStencilView* depthView;
  int bitDepth;   // 16 or 32 (0: not given, taken as 32)
  int floatType;
  int textureFormat;  // the texture-format number chosen
  int depthFormat;    // the depth row chosen
};
D3D11_SHADOWMAP_TEXTURE* Graphics_D3D11_ShadowMapTexture(SHADOWMAP_RECORD* record);

int Graphics_D3D11_ClearDrawScreen(const RECT_I* rect);
int Graphics_D3D11_RefreshProjectionMatrix();
int Graphics_D3D11_SwitchDrawTarget(int target, int oldSurface, int oldMip, GRAPH_RECORD* newGraph,
                                    GRAPH_RECORD* oldGraph, SHADOWMAP_RECORD* newShadowMap,
                                    SHADOWMAP_RECORD* oldShadowMap, ID3D11RenderTargetView* outsideView,
                                    ID3D11DepthStencilView* outsideDepth);
int Graphics_D3D11_BindDepthBuffer(ID3D11DepthStencilView* outsideDepth);
// Which depth target goes with a graph target: 0 its own, 1 the default depth buffer, 2 none.
int Graphics_D3D11_ChooseDepthTarget(int targetHasOwnDepth, int targetWidth, int targetHeight);
int Graphics_D3D11_CreateShadowMapTextures(SHADOWMAP_RECORD* record, int async);
int Graphics_D3D11_ApplyShadowMapMatrices();

// ---- Pixel operations and the brightness volume -------------------------------------------------

struct D3D11_MAX_BRIGHTNESS_TEXTURE {
  ID3D11Texture3D* texture;
  ID3D11ShaderResourceView* view;
};
extern D3D11_MAX_BRIGHTNESS_TEXTURE D3D11MaxBrightness;

int Graphics_D3D11_MapTextureForRead(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int slice, int level,
                                     const RECT_I* rect, BASEIMAGE* image, ID3D11Texture2D** holder);
// The pixel at (x, y) of the draw target: 0 and the colour, or -1 when it cannot be read (the
// public read answers -1 then, which is also white).
int Graphics_D3D11_ReadPixel(int x, int y, uint32_t* color);
// The colour of one locked pixel as 0xFFRRGGBB.
uint32_t Graphics_D3D11_PixelColor(const COLOR_FORMAT& format, const void* pixel);
// One pixel of the draw screen through the front's lock, after the back end's flush; -1 when the
// lock fails.
int Graphics_ReadDrawScreenPixel(int x, int y, uint32_t* color);
int Graphics_D3D11_CreateMaxBrightnessVolumeTexture();
void Graphics_FillMaxBrightnessTable(int r, int g, int b, uint8_t* outR, uint8_t* outG, uint8_t* outB);
// Both back ends' draw-target alpha flag: 1 when no extra target is set and the draw screen is a
// hardware graph with an alpha channel.
int Graphics_DrawScreenHasAlpha();
// Both back ends' shadow-map formats: the texture format index and the depth-format row.
void Graphics_ShadowMapFormats(int bitDepth, int floatType, int* textureFormat, int* depthFormat);

}  // namespace VuZor
