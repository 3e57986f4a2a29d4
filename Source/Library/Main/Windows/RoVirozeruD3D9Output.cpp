// The Direct3D 9 back end's presentation: the DirectDraw 7 object kept only to wait for the vertical
// blank (its period measured after every device creation, the wait sleeping until shortly before
// the expected blank), the sub back buffer that drawing goes to, and the flip that copies it into
// the back buffer, presents and repaints the window's borders.
#include <cstdlib>

#include "RoVirozeru.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzSystemWin.h"
#include "VzWinAPI.h"
#include "VzWindow.h"
#include "VzWindowPublic.h"
#include "ZaDezoz.h"

namespace VuZor {

// Drawing goes to an off-screen surface, and a flip copies that surface into the back buffer
// before the swap chain presents it. ScreenFlip makes the surface when needed; ScreenFlipBase then
// sends pending drawing, closes the scene, copies and presents, with full-screen modes other than
// 2 going through the scaled blit. VBlankWait carries the DirectDraw object, the measured period
// and the last blank, so the object has to be created before measuring can give a period.
// D3D9DeviceInfo holds the surfaces, and D3D9State the cached device state that the blit changes
// and partly puts back.
VBLANK_WAIT_STATE VBlankWait;

namespace {

bool InWindow() { return WindowState.WindowModeFlag == 1; }
// False in a window and also in full screen with mode 0, so that mode gets the window's scaled
// destination rectangle.
bool FullScreenWithMode() { return !InWindow() && Graphics_GetFullScreenModeInEffect() != 0; }

// Returns at once while the entry point is not loaded; the wait loop below then spins on the
// counter.
void Sleep(DWORD ms) {
  if (WinAPIData.Sleep) WinAPIData.Sleep(ms);
}

}  // namespace

// ---- DirectDraw and the vertical blank ----------------------------------------------------------------

int Graphics_DirectDrawCreate() {
  WinAPI_LoadOnFirstUse();
  // An object from an earlier call is dropped first, so creating again does not leak a reference.
  Graphics_DirectDrawRelease();
  VBLANK_WAIT_STATE& v = VBlankWait;
  Log_AddTextUtf16(u"DirectDraw オブジェクトの取得を行います....  ");
  void* object = nullptr;
  if (WinAPI_CoCreateInstanceAsync(&CLSID_DirectDraw7, nullptr, CLSCTX_ALL, &IID_IDirectDraw7, &object, 0) != S_OK ||
      !object) {
    Log_AddTextWithErrorCode(16908289, u"オブジェクトの取得に失敗しました\n");
    return -1;
  }
  v.DirectDraw = static_cast<IDirectDraw7*>(object);
  Log_AddTextUtf16(u"成功\n");
  Log_AddTextUtf16(u"引き続き初期化処理... ");
  // An object made through COM instead of DirectDrawCreateEx has to be initialised before its
  // other methods work; null selects the active display driver.
  if (v.DirectDraw->Initialize(nullptr) != S_OK) {
    Log_AddTextWithErrorCode(16908290, u"DirectDrawオブジェクトの初期化に失敗しました\n");
    v.DirectDraw->Release();
    v.DirectDraw = nullptr;
    return -1;
  }
  Log_AddTextUtf16(u"初期化に成功しました\n");
  // The normal level leaves the display mode and exclusive access alone, which is enough for
  // waiting on the blank.
  v.DirectDraw->SetCooperativeLevel(WindowState.MainWindow, DDSCL_NORMAL);
  return 0;
}

void* Graphics_D3D9_GetDirectDrawObject() { return VBlankWait.DirectDraw; }

// Clearing the pointer is what turns the measuring and waiting off, and makes a second call do
// nothing. Period and LastBlank keep their values.
int Graphics_DirectDrawRelease() {
  VBLANK_WAIT_STATE& v = VBlankWait;
  if (v.DirectDraw) v.DirectDraw->Release();
  v.DirectDraw = nullptr;
  return 0;
}

// Period is in performance-counter ticks and stays -1 when there is no object or 60 tries bring no
// steady run. At 60 Hz with a 10 MHz counter an interval is about 166,667 ticks and the tolerance
// 10,000: the first interval differs from 0 by too much, the next ten count, so 11 tries are the
// least.
int Graphics_DirectDrawMeasureVBlank() {
  VBLANK_WAIT_STATE& v = VBlankWait;
  v.Period = -1;
  if (v.DirectDraw) {
    const uint64_t tolerance = static_cast<uint64_t>(System_MsToPerformanceCount(1));
    v.DirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    int64_t previous = System_GetPerformanceCount();
    int64_t last = 0;
    uint64_t sum = 0;
    int accepted = 0;
    // The first interval meets 0 and starts a run; ten in a row within 1 ms of the one before give
    // the period.
    for (int tries = 0; tries < 60 && accepted < 10; ++tries) {
      v.DirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
      const int64_t now = System_GetPerformanceCount();
      const int64_t interval = now - previous;
      // The smaller value is taken from the larger, as a negative result would wrap to a huge
      // unsigned number.
      const uint64_t difference = interval > last ? static_cast<uint64_t>(interval - last)
                                                  : static_cast<uint64_t>(last - interval);
      if (difference < tolerance) {
        sum += static_cast<uint64_t>(interval);
        ++accepted;
      } else {
        // One odd interval costs two tries, because it also becomes the value the next is compared
        // with: after 16.7, 33.3, 16.7, 16.7 ms only the last one counts, as the first of a new
        // run.
        sum = 0;
        accepted = 0;
      }
      previous = now;
      last = interval;
      if (accepted == 10) v.Period = static_cast<int64_t>(sum / static_cast<uint64_t>(accepted));
      // Gives up the processor between blanks; the interval is not distorted, since the time was
      // taken before the sleep.
      Sleep(5);
    }
  }
  // One more blank is waited for, which leaves a fresh LastBlank for the next wait.
  Graphics_DirectDrawWaitVBlank();
  return 0;
}

int Graphics_DirectDrawWaitVBlank() {
  VBLANK_WAIT_STATE& v = VBlankWait;
  if (!v.DirectDraw) return 0;
  WinAPI_LoadOnFirstUse();
  // The sleeping ends 3 ms before the expected blank, at about 13.7 ms for a 16.7 ms period; with
  // no period known it ends 4 ms after the last blank.
  const int64_t margin =
      v.Period != -1 ? v.Period - System_MsToPerformanceCount(3) : System_MsToPerformanceCount(4);
  // When the margin has already passed there is no time to sleep, so the blocking wait comes at
  // once.
  if (System_GetPerformanceCount() - v.LastBlank >= margin) {
    v.DirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    v.LastBlank = System_GetPerformanceCount();
    Sleep(0);
    return 0;
  }
  Sleep(0);
  while (System_GetPerformanceCount() - v.LastBlank < margin) Sleep(1);
  v.DirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
  // Taken again after the real blank, so errors in the period do not add up from wait to wait.
  v.LastBlank = System_GetPerformanceCount();
  return 0;
}

// ---- The sub back buffer ------------------------------------------------------------------------------

int Graphics_D3D9_CreateSubBackBuffer() {
  D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  // An existing buffer counts as success, which lets ScreenFlip call this on every flip.
  if (info.SubBackBuffer) return 0;
  if (!Graphics_D3D9_HasDevice()) return -1;
  // Queued drawing was meant for the old target, so it has to go out before the target changes.
  Graphics_D3D9_FlushBatchAndModel();
  Graphics_D3D9_EndSceneIfOpen();
  int screenW = 0, screenH = 0;
  Graphics_GetConfiguredScreenSize(&screenW, &screenH);
  int w = screenW, h = screenH;
  // Only the texture is rounded up: a 640 x 480 screen gets 1024 x 512. The flip divides by these
  // stored sizes to find its texture coordinates.
  if (GraphicsDeviceCaps.Pow2Required) {
    for (w = 1; w < screenW;) w <<= 1;
    for (h = 1; h < screenH;) h <<= 1;
  }
  const D3DFORMAT format = info.BackBufferFormat;
  info.SubBackBufferWidth = w;
  info.SubBackBufferHeight = h;
  info.SubBackBufferFormat = format;
  // A texture is tried first because the scaled blit can draw it as a filtered quad. If it cannot
  // be made, the plain render target below takes its place and the blit falls back to StretchRect.
  if (Graphics_D3D9_DeviceCreateTextureAsync(static_cast<UINT>(w), static_cast<UINT>(h), 1, D3DUSAGE_RENDERTARGET,
                                             format, D3DPOOL_DEFAULT, &info.SubBackBufferTexture, nullptr, 0) != 0) {
    info.SubBackBufferTexture = nullptr;
    Log_AddFormatUtf16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                       static_cast<int>(format), w, h);
  } else if (Graphics_D3D9_TextureGetSurfaceLevelAsync(info.SubBackBufferTexture, 0, &info.SubBackBuffer, 0) != 0) {
    info.SubBackBuffer = nullptr;
    Log_AddTextUtf16(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
    return -1;
  }
  if (!info.SubBackBuffer &&
      Graphics_D3D9_DeviceCreateRenderTarget(static_cast<UINT>(screenW), static_cast<UINT>(screenH), format,
                                             D3DMULTISAMPLE_NONE, 0, FALSE, &info.SubBackBuffer, nullptr) != D3D_OK) {
    info.SubBackBuffer = nullptr;
    Log_AddTextUtf16(u"サブバックバッファの作成に失敗しました\n");
    return -1;
  }
  // The picture drawn so far is carried over before the back buffer is cleared; the other order
  // would lose it.
  Graphics_D3D9_DeviceStretchRect(info.BackBuffer, nullptr, info.SubBackBuffer, nullptr, D3DTEXF_NONE);
  Graphics_D3D9_DeviceColorFill(info.BackBuffer, nullptr, 0);
  // Forcing sends the target to the device whatever the cache holds, and skips the flushes, which
  // were done above.
  const int force = D3D9State.force;
  D3D9State.force = 1;
  Graphics_D3D9_StateSetRenderTarget(info.SubBackBuffer, 0);
  D3D9State.force = force;
  return 0;
}

// ScreenFlip does not make the buffer in full-screen mode 2, so that mode relies on an earlier
// call such as this one. A failed creation is not reported.
int Graphics_D3D9_EnsureSubBackBuffer() {
  if (FullScreenWithMode()) Graphics_D3D9_CreateSubBackBuffer();
  return 0;
}

int Graphics_D3D9_ArmBackBufferTimer(int flag) {
  // Zero does not stop a timer that is already running. Arming again with the same window and id
  // replaces the old timer.
  if (!flag) return 0;
  WinAPI_LoadOnFirstUse();
  if (WinAPIData.SetTimer)
    WinAPIData.SetTimer(WindowState.MainWindow, GRAPHICS_PRESENT_TIMER_ID, GRAPHICS_PRESENT_TIMER_MS,
                        GraphicsHw_PresentTimerProc);
  return 0;
}

// ---- The flip -----------------------------------------------------------------------------------------

int Graphics_D3D9_ScreenFlip() {
  // A failed creation does not stop the flip: without a sub back buffer the copy is skipped and
  // the back buffer is presented as it is.
  if (!(FullScreenWithMode() && Graphics_GetFullScreenModeInEffect() == 2)) Graphics_D3D9_CreateSubBackBuffer();
  return Graphics_D3D9_ScreenFlipBase();
}

bool Graphics_D3D9_MaximisedFixedSize() {
  // Sizing that keeps the scale (the window's own size setting) leaves the screen at the origin; else a
  // maximised window shows it centred at the scale that fits (Window_GetSizeScale), as on Direct3D 11.
  return WindowState.Maximized == 1 && WindowState.SizingKeepsScale != 1;
}

// Gives the presented picture's place in the client area. For a 640 x 480 screen at scale 2.25 in
// a maximised 1920 x 1080 client area without a toolbar, the picture is 1440 x 1080 and spans 240
// to 1680 across.
RECT Graphics_D3D9_FlipDestRect(double sx, double sy) {
  const WINDOW_STATE& ws = WindowState;
  int cw = 0, ch = 0;
  Graphics_GetConfiguredScreenSize(&cw, &ch);
  if (FullScreenWithMode()) return RECT{0, 0, cw, ch};
  const LONG scaledW = static_cast<LONG>(cw * sx), scaledH = static_cast<LONG>(ch * sy);
  const bool centred = Graphics_D3D9_MaximisedFixedSize();
  RECT d{0, 0, scaledW, scaledH};
  if (centred) {
    const RECT& c = ws.MaxClientRect;
    d.left = (c.right - scaledW - c.left) / 2;
    d.top = (c.bottom - scaledH - c.top) / 2;
    d.right = scaledW + d.left;
    d.bottom = scaledH + d.top;
    // Truncation can leave an edge one pixel off the client area, so such an edge is moved onto
    // it. With a width of 1366 in 1367, left becomes 0 and right moves from 1366 to 1367.
    if (std::abs(d.left - c.left) < 2) d.left = c.left;
    if (std::abs(d.top - c.top) < 2) d.top = c.top;
    if (std::abs(c.right - d.right) < 2) d.right = c.right;
    if (std::abs(c.bottom - d.bottom) < 2) d.bottom = c.bottom;
  }
  const int toolbar = Window_QueryToolbarHeight();
  // A toolbar pushes an uncentred picture down by its height; a centred one keeps its horizontal
  // place but sits on the client area's bottom edge.
  if (toolbar > 0) {
    if (!centred) {
      d.top = toolbar;
      d.bottom = scaledH + d.top;
    } else {
      d.bottom = ws.ClientRect.bottom - ws.ClientRect.top;
      d.top = d.bottom - scaledH;
    }
  }
  return d;
}

namespace {

// Fills the strips of the client area that the presented rectangle leaves uncovered.
void RepaintBorders(const RECT& d) {
  HWND window = Window_GetDrawWindowHandle();
  RECT c{};
  if (!WinAPIData.GetClientRect || !WinAPIData.GetClientRect(window, &c)) return;
  if (c.left == d.left && c.top == d.top && c.right == d.right && c.bottom == d.bottom) return;
  HDC dc = WinAPIData.GetDC ? WinAPIData.GetDC(window) : nullptr;
  if (!dc) return;
  HBRUSH brush = nullptr;
  bool created = false;
  int r = 0, g = 0, b = 0;
  if (Graphics_GetBackgroundColor(&r, &g, &b) && WinAPIData.CreateSolidBrush) {
    // A COLORREF holds red in the lowest byte: 255, 128, 0 gives 0x0080FF.
    brush = WinAPIData.CreateSolidBrush(static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16)));
    created = brush != nullptr;
  }
  // The stock brush belongs to the system, so only a brush made here is deleted at the end.
  if (!brush) brush = static_cast<HBRUSH>(WinAPIData.GetStockObject(BLACK_BRUSH));
  auto fill = [&](LONG left, LONG top, LONG right, LONG bottom) {
    const RECT strip{left, top, right, bottom};
    WinAPIData.FillRect(dc, &strip, brush);
  };
  // The top and bottom strips take the full width and the side strips only the picture's height,
  // so no pixel is filled twice.
  if (c.top != d.top) fill(c.left, c.top, c.right, d.top);
  if (c.bottom != d.bottom) fill(c.left, d.bottom, c.right, c.bottom);
  if (c.left != d.left) fill(c.left, d.top, d.left, d.bottom);
  if (c.right != d.right) fill(d.right, d.top, c.right, d.bottom);
  if (created) WinAPIData.DeleteObject(brush);
  WinAPIData.ReleaseDC(window, dc);
}

}  // namespace

// Returns -1 at the first failed copy or present. A missing swap chain or a minimised window still
// gives 0, though nothing is presented.
int Graphics_D3D9_ScreenFlipBase() {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& ws = WindowState;
  D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  int screenW = 0, screenH = 0;
  Graphics_GetConfiguredScreenSize(&screenW, &screenH);
  RECT source{0, 0, screenW, screenH};
  double sx = 1.0, sy = 1.0;
  Window_GetSizeScale(&sx, &sy);
  RECT dest = Graphics_D3D9_FlipDestRect(sx, sy);
  // Queued vertices and the deferred model mesh must reach the sub back buffer before it is
  // copied, and Present has to be called outside a scene.
  GraphicsHw_FlushVertexBatch(0);
  Model_FlushPendingDraw();
  Graphics_D3D9_EndSceneIfOpen();
  const int mode = Graphics_GetFullScreenModeInEffect();
  // The emulated screen uses only the top left 320 x 240, shown at twice its size times the window
  // scale. This replaces the centred or toolbar-shifted rectangle.
  if ((InWindow() || mode == 0) && GraphicsScreen.emulation320x240) {
    dest = RECT{0, 0, static_cast<LONG>(sx * 640), static_cast<LONG>(sy * 480)};
    source = RECT{0, 0, 320, 240};
  }
  if (info.SubBackBuffer) {
    const RECT copy{0, 0, screenW, screenH};
    if (InWindow()) {
      const HRESULT hr = Graphics_D3D9_DeviceStretchRect(info.SubBackBuffer, &copy, info.BackBuffer, nullptr, D3DTEXF_NONE);
      if (hr != D3D_OK) {
        Log_AddFormatUtf16(u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x", static_cast<unsigned>(hr));
        return -1;
      }
    } else if (mode == 2) {
      const HRESULT hr = Graphics_D3D9_DeviceStretchRect(info.SubBackBuffer, &copy, info.BackBuffer, nullptr, D3DTEXF_NONE);
      if (hr != D3D_OK) {
        Log_AddFormatUtf16(u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x", static_cast<unsigned>(hr));
        return -1;
      }
    } else if (Graphics_D3D9_BltSubBackBufferScaled(&copy) < 0) {
      Log_AddTextUtf16(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
      return -1;
    }
  }
  IDirect3DSwapChain9* chain = D3D9Platform.SwapChain;
  if (!chain) return 0;
  if (!ws.Minimized) {
    HWND window = Window_GetDrawWindowHandle();
    // In full screen the copy above has already placed the picture, so the whole back buffer is
    // presented; in a window Present does the scaling.
    if (!InWindow()) {
      if (chain->Present(nullptr, nullptr, window, nullptr, 0) != D3D_OK) return -1;
    } else {
      if (chain->Present(&source, &dest, window, nullptr, 0) != D3D_OK) return -1;
      if (Window_QueryToolbarHeight() <= 0 && Graphics_D3D9_MaximisedFixedSize()) {
        // A repaint of the window starts a count of three flips that fill the borders again; after
        // that they are left alone.
        if (ws.Painted) {
          ws.Painted = 0;
          info.BorderRepaintCountdown = 3;
        }
        if (info.BorderRepaintCountdown > 0) {
          --info.BorderRepaintCountdown;
          RepaintBorders(dest);
        }
      }
    }
  }
  // A minimised window gets no Present to pace the loop, so the DirectDraw wait takes over when
  // the program keeps running with vertical sync on.
  if (Window_GetAlwaysRunFlag() && Graphics_IsWaitForVsync() && ws.Minimized) Graphics_DirectDrawWaitVBlank();
  return 0;
}

int Graphics_D3D9_BltSubBackBufferScaled(const RECT* source) {
  D3D9_DEVICE_INFO& info = D3D9DeviceInfo;
  Graphics_UpdateFullScreenScaling();
  const RECT_I& s = GraphicsScreen.scalingRect;
  const RECT r{s.left, s.top, s.right, s.bottom};
  const bool point = GraphicsScreen.fullScreenFilterMode == 1;
  // Without a texture there is nothing to sample, so the device stretches the surface itself,
  // linearly only if it reports that it can.
  if (!info.SubBackBufferTexture) {
    const D3DTEXTUREFILTERTYPE filter =
        point ? D3DTEXF_POINT
              : (info.Caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    const HRESULT hr = Graphics_D3D9_DeviceStretchRect(info.SubBackBuffer, source, info.BackBuffer, &r, filter);
    if (hr != D3D_OK) {
      Log_AddFormatUtf16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", static_cast<unsigned>(hr));
      return -1;
    }
    return 0;
  }
  D3D9_DEVICE_STATE& st = D3D9State;
  // Targets, filters, depth test and viewport are saved here and restored at the end. Shaders,
  // buffers and blend stages are not, but their changes go through the cached setters, so later
  // setters see them.
  IDirect3DSurface9* targets[8];
  for (int i = 0; i < 8; ++i) targets[i] = st.renderTargets[i];
  const int magFilter = st.magFilter[0], minFilter = st.minFilter[0], zEnable = st.zEnable;
  const D3DVIEWPORT9 viewport = st.viewport;

  Graphics_D3D9_StateSetRenderTarget(info.BackBuffer, 0);
  for (int i = 1; i < 8; ++i) Graphics_D3D9_StateSetRenderTarget(nullptr, i);
  Graphics_D3D9_BeginSceneIfNeeded();
  const DWORD filter = point ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  // Sent past the cache, whose filter fields keep their old values; the restore must therefore
  // also go straight to the device.
  Graphics_D3D9_DeviceSetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  Graphics_D3D9_DeviceSetSamplerState(0, D3DSAMP_MINFILTER, filter);
  Graphics_D3D9_StateSetDepthEnable(0);
  Graphics_D3D9_StateSetVertexShader(nullptr, 0);
  Graphics_D3D9_StateSetPixelShader(nullptr, 0);
  // DrawPrimitiveUP leaves stream 0 unbound, so clearing the cached buffer first keeps cache and
  // device in agreement.
  Graphics_D3D9_StateSetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateSetIndexBuffer(nullptr);
  D3D9_STAGE_SETUP blend{};
  blend.alphaTestEnable = FALSE;
  blend.alphaBlendEnable = FALSE;
  blend.alphaRef = D3D9State.alphaRef;
  blend.alphaFunc = D3D9State.alphaFunc;
  blend.separateAlphaBlendEnable = FALSE;
  blend.textureFactor = -1;
  blend.srcBlend = blend.destBlend = blend.blendOp = -1;
  blend.srcBlendAlpha = blend.destBlendAlpha = blend.blendOpAlpha = -1;
  blend.stageCount = 2;
  D3D9_STAGE_SETUP_STAGE& s0 = blend.stages[0];
  s0.texture = info.SubBackBufferTexture;
  s0.texCoordIndex = 0;
  s0.resultTemp = 0;
  s0.colorArg1 = D3DTA_TEXTURE;
  s0.colorArg2 = D3DTA_CURRENT;
  s0.colorOp = D3DTOP_SELECTARG1;
  // In stage 0 the current value is the vertex diffuse, so the alpha written is 255 whatever the
  // texture's alpha holds.
  s0.alphaArg1 = D3DTA_CURRENT;
  s0.alphaArg2 = D3DTA_CURRENT;
  s0.alphaOp = D3DTOP_SELECTARG1;
  D3D9_STAGE_SETUP_STAGE& s1 = blend.stages[1];
  s1.texture = nullptr;
  s1.texCoordIndex = 1;
  s1.resultTemp = 0;
  s1.colorArg1 = s1.colorArg2 = s1.alphaArg1 = s1.alphaArg2 = D3DTA_CURRENT;
  s1.colorOp = D3DTOP_DISABLE;
  s1.alphaOp = D3DTOP_DISABLE;
  Graphics_D3D9_StateSetUserBlendStages(&blend, 0, 0, 0);

  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
  };
  static_assert(sizeof(Vertex) == 28);
  const float tw = static_cast<float>(info.SubBackBufferWidth), th = static_cast<float>(info.SubBackBufferHeight);
  // Direct3D 9 has pixel centres at whole coordinates but texel centres at halves; without the
  // half-pixel shift, linear filtering would blur even an unscaled picture.
  const float l = static_cast<float>(r.left) - 0.5f, t = static_cast<float>(r.top) - 0.5f;
  const float rr = static_cast<float>(r.right) - 0.5f, b = static_cast<float>(r.bottom) - 0.5f;
  // Only the screen's part of the texture is sampled: 640 x 480 in 1024 x 512 ends at 0.625 and
  // 0.9375.
  const float u0 = static_cast<float>(source->left) / tw, v0 = static_cast<float>(source->top) / th;
  const float u1 = static_cast<float>(source->right) / tw, v1 = static_cast<float>(source->bottom) / th;
  const Vertex quad[4] = {{l, t, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0},
                          {rr, t, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0},
                          {l, b, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1},
                          {rr, b, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1}};
  Graphics_D3D9_StateSetFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  Graphics_D3D9_DeviceDrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  Graphics_D3D9_EndSceneIfOpen();

  for (int i = 0; i < 8; ++i) Graphics_D3D9_StateSetRenderTarget(targets[i], i);
  Graphics_D3D9_DeviceSetSamplerState(0, D3DSAMP_MAGFILTER, static_cast<DWORD>(magFilter));
  Graphics_D3D9_DeviceSetSamplerState(0, D3DSAMP_MINFILTER, static_cast<DWORD>(minFilter));
  Graphics_D3D9_StateSetDepthEnable(zEnable);
  // Setting render target 0 resets the device's viewport to the whole surface, so the saved one
  // comes after the targets and is forced, as the cache may already hold the same values.
  const int force = st.force;
  st.force = 1;
  Graphics_D3D9_StateSetViewport(&viewport);
  st.force = force;
  return 0;
}

}  // namespace VuZor
