// The mask on Direct3D 9: the mask screen mirrored into the alpha of a power-of-two texture, masked
// drawing redirected into a render-target texture that starts as a copy of the real target, and the
// end of a masked draw drawing that texture back onto the real target where the mask byte is 0.
#include "RoVirozeruD3D9Mask.h"

#include "RoVirozeru.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruD3D9Resource.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "ZaDezoz.h"

#include <algorithm>
#include <cstring>

namespace VuZor {

D3D9_MASK_OBJECTS D3D9Mask;

namespace {

template <class T>
void Drop(T** object) {
  if (*object) Graphics_ReleaseComObject(*object);
  *object = nullptr;
}

int Pow2(int size) {
  int p = 1;
  while (p < size && p < (1 << 30)) p <<= 1;
  return p;
}

// Bytes of one texel of an alpha format, and the byte of it that holds the mask: 0 for a format
// the mask cannot be written into.
int TexelBytes(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8: return 4;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return 2;
    default: return 0;
  }
}

bool Masking() { return MaskState.inEffect && D3D9Mask.drawing && D3D9Mask.drawingSurface; }

// Where the mask's bytes go in a locked rectangle of the image texture.
void WriteMask(const D3DLOCKED_RECT& locked, D3DFORMAT format, const uint8_t* mask, int pitch, int width, int height) {
  // The mask byte is the alpha: byte 3 of a 4-byte texel, the high byte of a 2-byte one. That high
  // byte's alpha bits are only its top one (A1R5G5B5) or four (A4R4G4B4), which a byte from 1 to 127
  // or to 15 leaves 0, opening the mask there: a byte that is not 0 sets them all.
  const int bytes = TexelBytes(format), at = bytes == 4 ? 3 : 1;
  const uint8_t closed = format == D3DFMT_A1R5G5B5 ? 0x80 : format == D3DFMT_A4R4G4B4 ? 0xF0 : 0;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch;
    const uint8_t* from = mask + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) row[x * bytes + at] = from[x] ? from[x] | closed : 0;
  }
}

// The quad's vertex: x, y, z, rhw, diffuse, specular, two coordinate pairs (40 bytes).
struct MASK_VERTEX {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(MASK_VERTEX) == 40, "the pre-transformed two-texture vertex is 40 bytes");

}  // namespace

D3DFORMAT Graphics_D3D9_MaskColorFormat() { return D3D9DeviceInfo.TextureFormats[49]; }
D3DFORMAT Graphics_D3D9_MaskAlphaFormat() { return D3D9DeviceInfo.TextureFormats[50]; }

IDirect3DSurface9* Graphics_D3D9_DrawTargetSurface() {
  const DRAW_STATE& s = DrawState;
  const int target = s.renderTarget[0];
  if (GRAPH_RECORD* g = Graphics_GetGraphRecord(target)) {
    // A multisampled graph draws into its multisample surface.
    const D3D9_ORIG_TEXTURE* tile = Graphics_D3D9_FirstTile(g);
    if (!tile) return nullptr;
    if (tile->multisampleSurface) return tile->multisampleSurface;
    return tile->surfaces[std::clamp(s.renderTargetSurface[0], 0, 5)];
  }
  if (SHADOWMAP_RECORD* m = Graphics_GetShadowMapRecord(target, 0)) {
    const D3D9_SHADOWMAP_TEXTURE* objects = Graphics_D3D9_ShadowMapObjects(m);
    return objects ? objects->surface : nullptr;
  }
  return D3D9DeviceInfo.SubBackBuffer ? D3D9DeviceInfo.SubBackBuffer : D3D9DeviceInfo.BackBuffer;
}

int Mask_D3D9_CreateScreenStage1(int width, int height) {
  const D3DFORMAT color = Graphics_D3D9_MaskColorFormat(), alpha = Graphics_D3D9_MaskAlphaFormat();
  if (color == D3DFMT_UNKNOWN) {
    Log_AddTextUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    return 0;
  }
  if (alpha == D3DFMT_UNKNOWN) {
    Log_AddTextUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    return 0;
  }
  D3D9_MASK_OBJECTS& m = D3D9Mask;
  m.textureWidth = Pow2(width);
  m.textureHeight = Pow2(height);
  if (!m.image) {
    if (Graphics_D3D9_DeviceCreateTexture(UINT(m.textureWidth), UINT(m.textureHeight), 1, D3DUSAGE_DYNAMIC, alpha,
                                          D3DPOOL_DEFAULT, &m.image, nullptr) != D3D_OK) {
      m.image = nullptr;
      Log_AddTextUtf16(u"マスク用イメージテクスチャの作成に失敗しました");
      return 0;
    }
    D3DLOCKED_RECT locked{};
    if (Graphics_D3D9_TextureLockRectAsync(m.image, 0, &locked, nullptr, 0, 0) == 0) {
      for (int y = 0; y < m.textureHeight; ++y)
        std::memset(static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch, 0,
                    size_t(m.textureWidth) * size_t(TexelBytes(alpha) ? TexelBytes(alpha) : 4));
      Graphics_D3D9_TextureUnlockRectAsync(m.image, 0, 0);
    }
  }
  if (m.drawing) return 0;
  if (Graphics_D3D9_DeviceCreateTexture(UINT(m.textureWidth), UINT(m.textureHeight), 1, D3DUSAGE_RENDERTARGET, color,
                                        D3DPOOL_DEFAULT, &m.drawing, nullptr) != D3D_OK) {
    m.drawing = nullptr;
    Log_AddTextUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました");
    return 0;
  }
  if (!m.drawingSurface && Graphics_D3D9_TextureGetSurfaceLevel(m.drawing, 0, &m.drawingSurface) != D3D_OK)
    m.drawingSurface = nullptr;
  return 0;
}

int Mask_D3D9_CreateScreenStage2(int oldWidth, int oldHeight) {
  D3D9_MASK_OBJECTS& m = D3D9Mask;
  const RECT_I all{0, 0, oldWidth, oldHeight};
  Mask_D3D9_UpdateTexture(&all);
  Drop(&m.savedImage);
  if (m.savedSurface && m.drawingSurface) {
    const RECT r{0, 0, oldWidth, oldHeight};
    Graphics_D3D9_DeviceStretchRect(m.savedSurface, &r, m.drawingSurface, &r, D3DTEXF_NONE);
  }
  // Targets that still draw into the old surface draw into the new one.
  for (int i = 0; i < 8; ++i)
    if (m.savedSurface && D3D9State.renderTargets[i] == m.savedSurface)
      Graphics_D3D9_StateSetRenderTarget(m.drawingSurface, i);
  Drop(&m.savedSurface);
  Drop(&m.savedDrawing);
  return 0;
}

int Mask_D3D9_ReleaseScreenSurfaces() {
  D3D9_MASK_OBJECTS& m = D3D9Mask;
  Drop(&m.savedImage);
  Drop(&m.savedSurface);
  Drop(&m.savedDrawing);
  m.savedImage = m.image;
  m.savedDrawing = m.drawing;
  m.savedSurface = m.drawingSurface;
  m.image = nullptr;
  m.drawing = nullptr;
  m.drawingSurface = nullptr;
  return 0;
}

int Mask_D3D9_ReleaseAll() {
  D3D9_MASK_OBJECTS& m = D3D9Mask;
  // No target slot may keep naming a surface about to go.
  for (int i = 0; i < 8; ++i)
    if (D3D9State.renderTargets[i] &&
        (D3D9State.renderTargets[i] == m.drawingSurface || D3D9State.renderTargets[i] == m.savedSurface))
      Graphics_D3D9_StateSetRenderTarget(i == 0 ? Graphics_D3D9_DrawTargetSurface() : nullptr, i);
  Drop(&m.image);
  Drop(&m.drawingSurface);
  Drop(&m.drawing);
  Drop(&m.savedImage);
  Drop(&m.savedSurface);
  Drop(&m.savedDrawing);
  m.realSurface = m.realDrawingSurface = nullptr;
  return 0;
}

int Mask_D3D9_BeginMaskedDraw(const RECT_I* rect) {
  if (!Masking()) return 0;
  D3D9_MASK_OBJECTS& m = D3D9Mask;
  m.realSurface = Graphics_D3D9_DrawTargetSurface();
  m.realDrawingSurface = m.drawingSurface;
  if (!m.realSurface) return 0;
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  const RECT r{rect->left, rect->top, rect->right, rect->bottom};
  Graphics_D3D9_DeviceStretchRect(m.realSurface, &r, m.drawingSurface, &r, D3DTEXF_NONE);
  return 0;
}

int Mask_D3D9_DrawMaskedScreen(const RECT_I* rect) {
  if (!Masking()) return 0;
  D3D9_MASK_OBJECTS& m = D3D9Mask;
  if (!m.realSurface) return 0;
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  const int* area = DrawState.drawArea;

  Graphics_D3D9_StateSetRenderTarget(m.realSurface, 0);
  Graphics_D3D9_BeginSceneIfNeeded();
  const int depth = D3D9State.zEnable;
  Graphics_D3D9_StateSetDepthEnable(0);
  Graphics_D3D9_StateClearVertexShader(0);
  Graphics_D3D9_StateClearPixelShader(0);
  Graphics_D3D9_StateSetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateSetIndexBuffer(nullptr);
  Graphics_D3D9_StateSetViewportRect(area[0], area[1], area[2], area[3]);

  // Stage 0 gives the drawing's colour, stage 1 the mask byte as alpha; the alpha test lets through
  // only texels whose mask byte is 0, so the target keeps its pixel everywhere else, and the target's
  // alpha stays (the stages cannot carry the drawing's alpha past the test). With programmable
  // shaders the mask program does the same and writes the drawing's alpha too.
  const bool program = D3D9Front.shadersAvailable && D3D9Shaders.maskChannel[0];
  D3D9_STAGE_SETUP setup{};
  setup.alphaTestEnable = program ? 0 : 1;
  setup.alphaRef = 0;
  setup.alphaFunc = D3DCMP_EQUAL;
  setup.alphaBlendEnable = program ? 0 : 1;
  setup.separateAlphaBlendEnable = program ? 0 : 1;
  setup.textureFactor = -1;
  setup.srcBlend = D3DBLEND_ONE;
  setup.destBlend = D3DBLEND_ZERO;
  setup.blendOp = D3DBLENDOP_ADD;
  setup.srcBlendAlpha = D3DBLEND_ZERO;
  setup.destBlendAlpha = D3DBLEND_ONE;
  setup.blendOpAlpha = D3DBLENDOP_ADD;
  setup.stageCount = 2;
  auto stage = [](D3D9_STAGE_SETUP_STAGE& s, void* texture, int index, int16_t colorArg) {
    s.texture = texture;
    s.texCoordIndex = index;
    s.resultTemp = 0;
    s.colorOp = D3DTOP_SELECTARG1;
    s.colorArg1 = colorArg;
    s.colorArg2 = -1;
    s.alphaOp = D3DTOP_SELECTARG1;
    s.alphaArg1 = D3DTA_TEXTURE;
    s.alphaArg2 = -1;
  };
  stage(setup.stages[0], m.drawing, 0, D3DTA_TEXTURE);
  stage(setup.stages[1], m.image, 1, D3DTA_CURRENT);
  // The record after the last stage switches the cascade off.
  setup.stages[2] = {nullptr, -1, -1, -1, -1, D3DTOP_DISABLE, -1, -1, D3DTOP_DISABLE, 0};
  Graphics_D3D9_StateSetUserBlendStages(&setup, 0, 0, 0);
  if (program) Graphics_D3D9_StateSetPixelShader(D3D9Shaders.maskChannel[0], 1);

  const float tw = float(m.textureWidth), th = float(m.textureHeight);
  MASK_VERTEX v[4];
  for (int i = 0; i < 4; ++i) {
    const float x = float(i & 1 ? rect->right : rect->left), y = float(i & 2 ? rect->bottom : rect->top);
    v[i] = {x - 0.5f, y - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0, x / tw, y / th, x / tw, y / th};
  }
  Graphics_D3D9_StateSetFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
  Graphics_D3D9_DeviceDrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(MASK_VERTEX));
  ++D3D9Front.drawCalls;

  Graphics_D3D9_EndSceneIfOpen();
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_StateSetDepthEnable(depth);
  Graphics_D3D9_StateSetRenderTarget(m.realDrawingSurface, 0);
  Graphics_D3D9_StateSetViewportRect(area[0], area[1], area[2], area[3]);
  return 0;
}

int Mask_D3D9_SelectDrawTarget() {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  if (!Graphics_D3D9_HasDevice()) return 0;
  IDirect3DSurface9* target = Masking() ? D3D9Mask.drawingSurface : Graphics_D3D9_DrawTargetSurface();
  if (target) Graphics_D3D9_StateSetRenderTarget(target, 0);
  Graphics_ApplyDepthBuffer();
  const int* a = DrawState.drawArea;
  Graphics_D3D9_StateSetViewportRect(a[0], a[1], a[2], a[3]);
  return 0;
}

int Mask_D3D9_FillScreen(int flag) {
  D3D9_MASK_OBJECTS& m = D3D9Mask;
  if (!m.image) return 0;
  const int bytes = TexelBytes(Graphics_D3D9_MaskAlphaFormat());
  D3DLOCKED_RECT locked{};
  if (Graphics_D3D9_TextureLockRectAsync(m.image, 0, &locked, nullptr, 0, 0) != 0) return 0;
  const int width = std::min(MaskState.maskWidth, m.textureWidth);
  const int height = std::min(MaskState.maskHeight, m.textureHeight);
  for (int y = 0; y < height && bytes; ++y)
    std::memset(static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch, flag ? 0xFF : 0,
                size_t(width) * size_t(bytes));
  Graphics_D3D9_TextureUnlockRectAsync(m.image, 0, 0);
  return 0;
}

int Mask_D3D9_UpdateTexture(const RECT_I* rect) {
  D3D9_MASK_OBJECTS& m = D3D9Mask;
  const MASK_STATE& s = MaskState;
  const int* a = DrawState.drawArea;
  // Kept inside the draw area, the mask screen and the texture.
  const int left = std::max({rect->left, a[0], 0}), top = std::max({rect->top, a[1], 0});
  const int right = std::min({rect->right, a[2], s.maskWidth, m.textureWidth});
  const int bottom = std::min({rect->bottom, a[3], s.maskHeight, m.textureHeight});
  if (right <= left || bottom <= top) return 0;
  if (!m.image || !s.maskPixels) return 0;
  const D3DFORMAT format = Graphics_D3D9_MaskAlphaFormat();
  const RECT r{left, top, right, bottom};
  D3DLOCKED_RECT locked{};
  if (Graphics_D3D9_TextureLockRectAsync(m.image, 0, &locked, &r, 0, 0) != 0) return -1;
  if (TexelBytes(format))
    WriteMask(locked, format, s.maskPixels + static_cast<ptrdiff_t>(top) * s.maskPitch + left, s.maskPitch,
              right - left, bottom - top);
  Graphics_D3D9_TextureUnlockRectAsync(m.image, 0, 0);
  return 0;
}

}  // namespace VuZor
