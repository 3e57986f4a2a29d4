// The mask on Direct3D 11: the mask screen mirrored into an R8 texture of its exact size, masked
// drawing redirected into a drawing texture that starts as a copy of the real target, and the end of
// a masked draw copying that texture back onto the real target through the mask-blend program.
#include "RoVirozeruD3D11Mask.h"

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "ZaDezoz.h"

#include <algorithm>

namespace VuZor {

D3D11_MASK_OBJECTS D3D11Mask;

namespace {

D3D11_MASK_DRAW_SURFACE& Drawing() { return D3D11MaskDrawSurface; }

template <class T>
void Drop(T** object, ULONG (*release)(T*)) {
  if (*object) release(*object);
  *object = nullptr;
}

void ReleaseSurface(D3D11_MASK_DRAW_SURFACE* s) {
  Drop(&s->targetView, Graphics_D3D11_ReleaseRenderTargetView);
  Drop(&s->view, Graphics_D3D11_ReleaseShaderResourceView);
  Drop(&s->texture, Graphics_D3D11_ReleaseTexture2D);
}

// Uploads a rectangle of the mask screen into the same rectangle of the image texture (kept inside
// both).
void Upload(int left, int top, int right, int bottom) {
  const MASK_STATE& m = MaskState;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min({right, D3D11Mask.width, m.maskWidth});
  bottom = std::min({bottom, D3D11Mask.height, m.maskHeight});
  if (!D3D11Mask.image || !m.maskPixels || right <= left || bottom <= top) return;
  const D3D11_BOX box{UINT(left), UINT(top), 0, UINT(right), UINT(bottom), 1};
  Graphics_D3D11_ContextUpdateSubresource(D3D11Mask.image, 0, &box,
                                          m.maskPixels + static_cast<size_t>(top) * m.maskPitch + left,
                                          UINT(m.maskPitch), 0);
}

RECT Rect(const RECT_I* r) { return RECT{r->left, r->top, r->right, r->bottom}; }

// The target the draw would go to without masking: the draw-target graph's texture at its surface,
// or for a screen the sub back buffer when there is one, else the window's back buffer.
void RealTarget(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view, ID3D11RenderTargetView** target) {
  const DRAW_STATE& s = DrawState;
  if (GRAPH_RECORD* g = Graphics_GetGraphRecord(s.renderTarget[0])) {
    const D3D11_ORIG_TEXTURE* t =
        g->Orig && g->Orig->TileCount > 0 ? Graphics_D3D11_TileTexture(&g->Orig->Tiles[0]) : nullptr;
    *texture = t ? t->texture : nullptr;
    *view = t ? t->view : nullptr;
    *target = Graphics_D3D11_GraphTargetView(g, s.renderTargetSurface[0], 0);
  } else if (D3D11SubBackBuffer.texture) {
    *texture = D3D11SubBackBuffer.texture;
    *view = D3D11SubBackBuffer.view;
    *target = D3D11SubBackBuffer.targetView;
  } else {
    const D3D11_OUTPUT_WINDOW& w = D3D11OutputWindows.slots[0];
    *texture = w.backBuffer;
    *view = w.view;
    *target = w.targetView;
  }
}

bool Masking() { return MaskState.inEffect && Drawing().texture; }

// A creation's result: true when made; else the slot cleared and the message logged.
template <class T>
bool Made(HRESULT result, T** object, const char16_t* message) {
  if (result == S_OK) return true;
  *object = nullptr;
  Log_AddTextUtf16(message);
  return false;
}

}  // namespace

int Mask_D3D11_CreateScreenStage1(int width, int height) {
  if (D3D11MaskFormats.color == DXGI_FORMAT_UNKNOWN) {
    Log_AddTextUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    return 0;
  }
  if (D3D11MaskFormats.alpha == DXGI_FORMAT_UNKNOWN) {
    Log_AddTextUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    return 0;
  }
  D3D11Mask.width = width;
  D3D11Mask.height = height;
  if (!D3D11Mask.image) {
    const D3D11_TEXTURE2D_DESC d = {UINT(width), UINT(height), 1, 1, D3D11MaskFormats.alpha, {1, 0},
                                    D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    if (!Made(Graphics_D3D11_DeviceCreateTexture2D(&d, nullptr, &D3D11Mask.image), &D3D11Mask.image,
              u"マスクイメージ用テクスチャの作成に失敗しました") ||
        !Made(Graphics_D3D11_DeviceCreateShaderResourceView(D3D11Mask.image, nullptr, &D3D11Mask.imageView),
              &D3D11Mask.imageView, u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました"))
      return 0;
    Upload(0, 0, MaskState.maskWidth, MaskState.maskHeight);
  }
  D3D11_MASK_DRAW_SURFACE& s = Drawing();
  if (s.texture) return 0;
  const D3D11_TEXTURE2D_DESC d = {UINT(width), UINT(height), 1, 1, D3D11MaskFormats.color, {1, 0},
                                  D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
  if (!Made(Graphics_D3D11_DeviceCreateTexture2D(&d, nullptr, &s.texture), &s.texture,
            u"マスク用スクリーンテクスチャの作成に失敗しました\n"))
    return -1;
  // A missing view leaves the drawing texture unused: masking without it does not redirect.
  if (Made(Graphics_D3D11_DeviceCreateShaderResourceView(s.texture, nullptr, &s.view), &s.view,
           u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました"))
    Made(Graphics_D3D11_DeviceCreateRenderTargetView(s.texture, nullptr, &s.targetView), &s.targetView,
         u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました");
  return 0;
}

int Mask_D3D11_CreateScreenStage2(int oldWidth, int oldHeight) {
  Upload(0, 0, oldWidth, oldHeight);
  D3D11_MASK_DRAW_SURFACE& saved = D3D11Mask.saved;
  D3D11_MASK_DRAW_SURFACE& s = Drawing();
  if (saved.texture && saved.view && s.texture && s.targetView) {
    const RECT r{0, 0, oldWidth, oldHeight};
    Graphics_D3D11_StretchCopy(saved.texture, saved.view, &r, s.texture, s.targetView, &r, 0, 0, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  }
  // Targets that still draw into the old texture draw into the new one.
  for (int i = 0; i < 8; ++i)
    if (saved.targetView && D3D11State.targetView[i] == saved.targetView)
      Graphics_D3D11_StateSetRenderTarget(s.texture, s.targetView, i);
  ReleaseSurface(&saved);
  return 0;
}

int Mask_D3D11_ReleaseScreenSurfaces() {
  ReleaseSurface(&D3D11Mask.saved);
  D3D11Mask.saved = Drawing();
  Drawing() = D3D11_MASK_DRAW_SURFACE{};
  Drop(&D3D11Mask.imageView, Graphics_D3D11_ReleaseShaderResourceView);
  Drop(&D3D11Mask.image, Graphics_D3D11_ReleaseTexture2D);
  return 0;
}

int Mask_D3D11_ReleaseAll() {
  // No target slot may keep naming a view about to go.
  for (int i = 0; i < 8; ++i)
    if (Drawing().targetView && D3D11State.targetView[i] == Drawing().targetView)
      Graphics_D3D11_StateSetRenderTarget(nullptr, nullptr, i);
  ReleaseSurface(&Drawing());
  ReleaseSurface(&D3D11Mask.saved);
  Drop(&D3D11Mask.imageView, Graphics_D3D11_ReleaseShaderResourceView);
  Drop(&D3D11Mask.image, Graphics_D3D11_ReleaseTexture2D);
  D3D11Mask.real = D3D11_MASK_DRAW_SURFACE{};
  return 0;
}

int Mask_D3D11_BeginMaskedDraw(const RECT_I* rect) {
  if (!Masking()) return 0;
  D3D11_MASK_DRAW_SURFACE& real = D3D11Mask.real;
  RealTarget(&real.texture, &real.view, &real.targetView);
  if (!real.texture || !real.view) return 0;
  const RECT r = Rect(rect);
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  Graphics_D3D11_StretchCopy(real.texture, real.view, &r, Drawing().texture, Drawing().targetView, &r, 0, 0, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  return 0;
}

int Mask_D3D11_DrawMaskedScreen(const RECT_I* rect) {
  if (!Masking()) return 0;
  const D3D11_MASK_DRAW_SURFACE& real = D3D11Mask.real;
  if (!real.texture || !real.targetView) return 0;
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  const RECT r = Rect(rect);
  // The drawing where the mask byte is 0, the target's own pixel elsewhere.
  Graphics_D3D11_StretchCopy(Drawing().texture, Drawing().view, &r, real.texture, real.targetView, &r, 0, 0, nullptr,
                             D3D11Shaders.mask, D3D11Mask.image, D3D11Mask.imageView, &r, nullptr, nullptr, nullptr,
                             0);
  return 0;
}

int Mask_D3D11_SelectDrawTarget() {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  if (!Graphics_D3D11_HasDevice()) return 0;
  // The draw target's binding chooses the mask drawing texture while masking is in effect.
  const int target = DrawState.renderTarget[0];
  Graphics_D3D11_SwitchDrawTarget(target, 0, 0, Graphics_GetGraphRecord(target), nullptr,
                                  Graphics_GetShadowMapRecord(target, 0), nullptr, nullptr, nullptr);
  const int* a = DrawState.drawArea;
  Graphics_D3D11_SetDrawArea(a[0], a[1], a[2], a[3]);
  return 0;
}

int Mask_D3D11_FillScreen(int) {
  Upload(0, 0, MaskState.maskWidth, MaskState.maskHeight);
  return 0;
}

int Mask_D3D11_UpdateTexture(const RECT_I* rect) {
  Upload(rect->left, rect->top, rect->right, rect->bottom);
  return 0;
}

}  // namespace VuZor
