// The Direct3D 11 back end's output windows: one swap chain per window with its back buffer and
// views, the sub back buffer that is the back end's screen, the switch into and out of full-screen
// state, and the flip that stretches the sub back buffer into the back buffer and presents.
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzGraphicsHw.h"
#include "VzLog.h"
#include "VzWinAPI.h"
#include "VzWindow.h"
#include "VzWindowPublic.h"
#include "ZaDezoz.h"

namespace VuZor {

// Gives a window a slot in a shared table, builds a swap chain for it, and shows frames by
// stretching an off-screen copy of the screen into the chain's back buffer. Adding a window runs
// in a fixed order: the swap chain and its output first, then the back buffer and its views, with
// a failure undone by releasing the slot's objects. Resizing and recreating first unbind and
// release the old back buffer, then bind the new one at the render-target index the old one had.
// Slot 0 is special: its back buffer is published in D3D11Front, and it alone is switched by the
// full-screen call and seeds the sub back buffer.
D3D11_OUTPUT_WINDOWS D3D11OutputWindows;
D3D11_SUB_BACK_BUFFER D3D11SubBackBuffer;

namespace {

// Takes the pointer by reference so that the slot itself becomes null. A second release of the
// same slot then does nothing, which lets the failure paths run over half-built slots.
template <class T, class Release>
void ReleaseAndForget(T*& object, Release release) {
  if (!object) return;
  release(object);
  object = nullptr;
}

void ReleaseCom(IUnknown* object) { Graphics_ReleaseComObject(object); }

void ScreenSize(int* width, int* height) { Graphics_GetConfiguredScreenSize(width, height); }

// Full screen with mode 0 in effect counts as false here, so such a window gets a windowed swap
// chain of the configured screen size.
bool FullScreenWithMode() {
  return WindowState.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0;
}

// Everything a slot holds, released: views, back buffer, outputs, swap chain.
void ReleaseSlotObjects(D3D11_OUTPUT_WINDOW& w) {
  // The slot number is recovered from the address, so w must be an element of
  // D3D11OutputWindows.slots; a copy of the record would give a meaningless index. The views and
  // the back buffer go before the swap chain that owns the buffer.
  Graphics_D3D11_ReleaseOutputWindowBuffers(static_cast<int>(&w - D3D11OutputWindows.slots));
  if (w.output1) {
    ReleaseCom(w.output1);
    w.output1 = nullptr;
  }
  if (w.output) {
    ReleaseCom(w.output);
    w.output = nullptr;
  }
  if (w.swapChain) {
    ReleaseCom(w.swapChain);
    w.swapChain = nullptr;
  }
}

// The render-target index of the cache that holds the slot's back buffer, or -1 (it is unbound).
int UnbindBackBuffer(const D3D11_OUTPUT_WINDOW& w) {
  // Without this test a slot with no back buffer would match the first unused target, whose cached
  // texture is null too, and report it as bound.
  if (!w.backBuffer) return -1;
  for (int i = 0; i < 8; ++i)
    if (D3D11State.targetTexture[i] == w.backBuffer) {
      Graphics_D3D11_StateSetRenderTarget(nullptr, nullptr, i);
      return i;
    }
  return -1;
}

// The main target's back buffer is render target 0 at the start values.
void NoteMainTarget(int slot) {
  // Called after both setup and release. After a release the slot's pointers are already null, so
  // the front's copies become null as well and do not outlive the objects. The copies are plain
  // pointers and hold no reference of their own.
  if (slot != 0) return;
  D3D11Front.mainTarget = D3D11OutputWindows.slots[0].backBuffer;
  D3D11Front.mainTargetView = D3D11OutputWindows.slots[0].targetView;
}

// Queued vertices and model draws belong to the target that was current when they were queued, so
// they must be submitted before that target is copied, replaced or presented.
void FlushAll() {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
}

}  // namespace

// ---- Output windows -----------------------------------------------------------------------------

int Graphics_D3D11_AddOutputWindow(HWND window, int mainTarget) {
  WinAPI_LoadOnFirstUse();
  D3D11_OUTPUT_WINDOWS& o = D3D11OutputWindows;
  int seen = 0, free = -1;
  // Stops as soon as the used slots have been counted, so free may still be -1 afterwards. With
  // slots 0 and 2 used the loop passes 1 and leaves free = 1; with 0 and 1 used it ends before
  // reaching 2, and the second scan below finds it. A window already in the table gets its
  // existing index back and mainTarget is ignored.
  for (int i = 0; seen < o.usedCount && i <= 255; ++i) {
    if (o.slots[i].used) {
      ++seen;
      if (o.slots[i].desc.OutputWindow == window) return i;
    } else {
      free = i;
    }
  }
  if (o.usedCount >= D3D11_MAX_OUTPUT_WINDOWS) return -1;
  if (free < 0)
    for (int i = 0; i < D3D11_MAX_OUTPUT_WINDOWS; ++i)
      if (!o.slots[i].used) {
        free = i;
        break;
      }
  D3D11_OUTPUT_WINDOW& w = o.slots[free];
  w.window = window;
  w.mainTarget = mainTarget;
  // The window handle must be in the slot before this, because the creation reads it from there.
  // The slot counts as used only once both steps succeed, so a failed attempt leaves usedCount
  // untouched and the slot free.
  if (Graphics_D3D11_CreateOutputWindow(free) == 0 && Graphics_D3D11_SetupOutputWindowBuffers(free) == 0) {
    w.used = 1;
    ++o.usedCount;
    return free;
  }
  ReleaseSlotObjects(w);
  return -1;
}

// Chooses full-screen or windowed from the current window state, not from a parameter, so calling
// it again after a mode change gives a chain of the new kind. Success needs both the swap chain
// and its containing output; if either is missing, what was made is released and -1 returned. It
// overwrites the slot's pointers, so the slot must be empty on entry.
int Graphics_D3D11_CreateOutputWindow(int slot) {
  D3D11_OUTPUT_WINDOWS& o = D3D11OutputWindows;
  D3D11_OUTPUT_WINDOW& w = o.slots[slot];
  D3D11_PLATFORM_OBJECTS& p = D3D11Platform;
  w.fullScreen = FullScreenWithMode() ? 1 : 0;
  int width = 0, height = 0;
  BOOL windowed = TRUE;
  if (w.fullScreen) {
    Graphics_ChooseFullScreenMode();
    width = GraphicsScreen.chosenDisplayMode.Width;
    height = GraphicsScreen.chosenDisplayMode.Height;
    windowed = FALSE;
    o.fullScreenState = 1;
    Graphics_D3D11_LogFormatNoBreak(u"[フルスクリーンモード %dx%d]", width, height);
  } else {
    ScreenSize(&width, &height);
    o.fullScreenState = 0;
    const RECT& c = WindowState.ClientRect;
    Graphics_D3D11_LogFormatNoBreak(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", width, height,
                                    static_cast<int>(c.left), static_cast<int>(c.top), static_cast<int>(c.right),
                                    static_cast<int>(c.bottom));
  }
  // The rate is a fraction over 1, so a setting of 75 asks for 75/1 Hz. A setting of 0 falls back
  // to 60.
  const UINT refresh = GraphicsScreen.refreshRate ? static_cast<UINT>(GraphicsScreen.refreshRate) : 60;
  HRESULT hr = E_FAIL;
  // Both branches ask for the same chain: two RGBA8 buffers, no multisampling, discard on present.
  // The newer call takes the window as an argument and the full-screen values in a separate
  // description. The buffers carry shader-input usage because the back buffer also gets a shader
  // view and is copied from when the sub back buffer is made.
  if (p.Factory2) {
    Log_AddTextUtf16(u"IDXGISwapChain2 を作成します.... ");
    DXGI_SWAP_CHAIN_DESC1 d{};
    d.Width = static_cast<UINT>(width);
    d.Height = static_cast<UINT>(height);
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    d.BufferCount = 2;
    d.Scaling = DXGI_SCALING_STRETCH;
    d.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    d.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC f{};
    f.RefreshRate = {refresh, 1};
    f.Windowed = windowed;
    IDXGISwapChain1* chain = nullptr;
    hr = Graphics_D3D11_Factory2CreateSwapChainForHwnd(p.Device, w.window, &d, &f, nullptr, &chain);
    w.swapChain = chain;
    if (w.swapChain) {
      // Keeps DXGI from reacting to Alt+Enter and window changes by itself; such a switch would
      // leave fullScreenState out of step with the real state.
      Graphics_D3D11_FactoryMakeWindowAssociation(w.window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
      Log_AddTextUtf16(u"成功\n");
      Log_AddFormatUtf16(u"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x", static_cast<unsigned>(hr));
    }
  } else {
    Log_AddTextUtf16(u"IDXGISwapChain を作成します.... ");
    DXGI_SWAP_CHAIN_DESC d{};
    d.BufferDesc.Width = static_cast<UINT>(width);
    d.BufferDesc.Height = static_cast<UINT>(height);
    d.BufferDesc.RefreshRate = {refresh, 1};
    d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    d.BufferCount = 2;
    d.OutputWindow = w.window;
    d.Windowed = windowed;
    d.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    d.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    hr = Graphics_D3D11_FactoryCreateSwapChain(&d, &w.swapChain);
    if (w.swapChain) {
      Graphics_D3D11_FactoryMakeWindowAssociation(w.window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
      Log_AddTextUtf16(u"成功\n");
      Log_AddFormatUtf16(u"IDXGIFactory->CreateSwapChain の戻り値：0x%08x", static_cast<unsigned>(hr));
    }
  }
  if (w.swapChain) {
    // desc.OutputWindow, filled in here, is what adding and releasing a window compare against to
    // find its slot.
    Graphics_D3D11_SwapChainGetDesc(w.swapChain, &w.desc);
    Log_AddTextUtf16(u"IDXGIOutput を取得します.... ");
    // The output is kept as the monitor to go full screen on and as the source of the
    // vertical-blank wait in the flip.
    hr = Graphics_D3D11_SwapChainGetContainingOutput(w.swapChain, &w.output);
    if (hr == S_OK) {
      IDXGIOutput1* one = nullptr;
      // IDXGIOutput1 is optional: where it is not supported the pointer stays null and the
      // creation still succeeds.
      if (FAILED(w.output->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&one)))) one = nullptr;
      w.output1 = one;
      Log_AddTextUtf16(u"成功\n");
      return 0;
    }
    w.output = nullptr;
  }
  Graphics_D3D11_LogFormatNoBreak(u"失敗 エラーコード：0x%08x", static_cast<unsigned>(hr));
  ReleaseSlotObjects(w);
  return -1;
}

// Overwrites the slot's pointers without releasing them, so the old buffers must be gone first. If
// a later step fails, the objects made before it stay in the slot, where
// Graphics_D3D11_ReleaseOutputWindowBuffers can free them. The description read here is the size
// the flip compares with the client area.
int Graphics_D3D11_SetupOutputWindowBuffers(int slot) {
  if (slot < 0 || slot > 255) return -1;
  D3D11_OUTPUT_WINDOW& w = D3D11OutputWindows.slots[slot];
  if (!w.swapChain || Graphics_D3D11_SwapChainGetBuffer(w.swapChain, 0, IID_ID3D11Texture2D,
                                                        reinterpret_cast<void**>(&w.backBuffer)) != S_OK) {
    w.backBuffer = nullptr;
    Log_AddTextUtf16(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
    return -1;
  }
  Graphics_D3D11_Texture2DGetDesc(w.backBuffer, &w.backBufferDesc);
  if (Graphics_D3D11_DeviceCreateShaderResourceView(w.backBuffer, nullptr, &w.view) != S_OK) {
    w.view = nullptr;
    Log_AddTextUtf16(u"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
    return -1;
  }
  if (Graphics_D3D11_DeviceCreateRenderTargetView(w.backBuffer, nullptr, &w.targetView) != S_OK) {
    w.targetView = nullptr;
    Log_AddTextUtf16(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
    return -1;
  }
  NoteMainTarget(slot);
  return 0;
}

int Graphics_D3D11_ReleaseOutputWindowBuffers(int slot) {
  if (slot < 0 || slot > 255) return -1;
  D3D11_OUTPUT_WINDOW& w = D3D11OutputWindows.slots[slot];
  ReleaseAndForget(w.view, Graphics_D3D11_ReleaseShaderResourceView);
  ReleaseAndForget(w.targetView, Graphics_D3D11_ReleaseRenderTargetView);
  ReleaseAndForget(w.backBuffer, Graphics_D3D11_ReleaseTexture2D);
  NoteMainTarget(slot);
  return 0;
}

// The order matters: DXGI refuses to resize while references to the back buffer remain, so it is
// unbound from the state cache and released with its views first. Zero sizes are rejected because
// DXGI would read them as "use the client area". The contents of the old back buffer are lost.
int Graphics_D3D11_ResizeOutputWindowBuffers(int slot, int width, int height) {
  if (width == 0 || height == 0 || slot < 0 || slot > 255) return -1;
  D3D11_OUTPUT_WINDOW& w = D3D11OutputWindows.slots[slot];
  const int bound = UnbindBackBuffer(w);
  Graphics_D3D11_ReleaseOutputWindowBuffers(slot);
  if (!w.swapChain || Graphics_D3D11_SwapChainResizeBuffers(w.swapChain, 2, static_cast<UINT>(width),
                                                            static_cast<UINT>(height), DXGI_FORMAT_R8G8B8A8_UNORM,
                                                            0) != S_OK) {
    Log_AddTextUtf16(u"バックバッファのサイズ変更に失敗しました\n");
    return -1;
  }
  if (Graphics_D3D11_SetupOutputWindowBuffers(slot) < 0) return -1;
  if (bound >= 0) Graphics_D3D11_StateSetRenderTarget(w.backBuffer, w.targetView, bound);
  return 0;
}

int Graphics_D3D11_RecreateOutputWindow(int slot) {
  if (slot < 0 || slot > 255) return -1;
  D3D11_OUTPUT_WINDOW& w = D3D11OutputWindows.slots[slot];
  const int bound = UnbindBackBuffer(w);
  // DXGI does not allow a swap chain to be released while it is in full-screen state, so it is
  // returned to windowed state first.
  if (w.fullScreen && w.swapChain) Graphics_D3D11_SwapChainSetFullscreenState(w.swapChain, FALSE, nullptr);
  ReleaseSlotObjects(w);
  if (Graphics_D3D11_CreateOutputWindow(slot) < 0) {
    ReleaseSlotObjects(w);
    return -1;
  }
  if (Graphics_D3D11_SetupOutputWindowBuffers(slot) < 0) return -1;
  if (bound >= 0) Graphics_D3D11_StateSetRenderTarget(w.backBuffer, w.targetView, bound);
  return 0;
}

// A non-null window decides the slot by lookup and the slot argument is ignored; with a null
// window the argument must name a used slot. A window that is not in the table gives -1.
int Graphics_D3D11_ReleaseOutputWindow(HWND window, int slot) {
  D3D11_OUTPUT_WINDOWS& o = D3D11OutputWindows;
  if (!window) {
    if (slot < 0 || slot > 255 || !o.slots[slot].used) return -1;
  } else {
    slot = -1;
    for (int i = 0; i < D3D11_MAX_OUTPUT_WINDOWS; ++i)
      if (o.slots[i].used && o.slots[i].desc.OutputWindow == window) {
        slot = i;
        break;
      }
    if (slot < 0) return -1;
  }
  D3D11_OUTPUT_WINDOW& w = o.slots[slot];
  ReleaseSlotObjects(w);
  if (w.used) {
    w.used = 0;
    --o.usedCount;
  }
  return 0;
}

// Does nothing when the requested value equals the recorded one, so repeated calls cause no mode
// change. Leaving full screen passes no output, since DXGI accepts a target only when entering.
int Graphics_D3D11_SetFullscreenState(int fullScreen) {
  D3D11_OUTPUT_WINDOWS& o = D3D11OutputWindows;
  D3D11_OUTPUT_WINDOW& w = o.slots[0];
  if (!w.swapChain || fullScreen == o.fullScreenState) return 0;
  if (fullScreen)
    Graphics_D3D11_SwapChainSetFullscreenState(w.swapChain, TRUE, w.output);
  else
    Graphics_D3D11_SwapChainSetFullscreenState(w.swapChain, FALSE, nullptr);
  o.fullScreenState = fullScreen;
  return 0;
}

// ---- The sub back buffer ------------------------------------------------------------------------

int Graphics_D3D11_CreateSubBackBuffer() {
  D3D11_SUB_BACK_BUFFER& s = D3D11SubBackBuffer;
  // An existing texture ends the call at once, so the flip can ask for the buffer every frame at
  // little cost.
  if (s.texture) return 0;
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Pending draws are still meant for the window's back buffer and must land there before its
  // picture is copied below.
  FlushAll();
  ScreenSize(&s.width, &s.height);
  s.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  auto failed = [&](const char16_t* text) {
    Graphics_D3D11_LogFormatNoBreak(text, static_cast<int>(s.format), s.width, s.height);
    return -1;
  };
  const D3D11_TEXTURE2D_DESC d = Graphics_D3D11_PlainTextureDesc(s.width, s.height, s.format, D3D11_USAGE_DEFAULT,
                                                                  D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  if (Graphics_D3D11_DeviceCreateTexture2D(&d, nullptr, &s.texture) != S_OK) {
    s.texture = nullptr;
    return failed(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  if (Graphics_D3D11_CreatePlainTargetView(s.texture, s.format, &s.targetView) != S_OK) {
    s.targetView = nullptr;
    return failed(u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  if (Graphics_D3D11_CreatePlainShaderView(s.texture, s.format, &s.view) != S_OK) {
    s.view = nullptr;
    return failed(u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
  }
  const D3D11_OUTPUT_WINDOW& w = D3D11OutputWindows.slots[0];
  // Carries over what was already drawn straight into the window, so the switch to the sub back
  // buffer loses nothing. The same rectangle serves as source and destination, so nothing is
  // scaled; it is the smaller of both sizes. A back buffer of 800x600 and a screen of 640x480 copy
  // 640x480.
  if (w.backBuffer && w.view) {
    const LONG cw = static_cast<LONG>(w.backBufferDesc.Width) < s.width ? static_cast<LONG>(w.backBufferDesc.Width)
                                                                          : s.width;
    const LONG ch = static_cast<LONG>(w.backBufferDesc.Height) < s.height ? static_cast<LONG>(w.backBufferDesc.Height)
                                                                            : s.height;
    const RECT r{0, 0, cw, ch};
    Graphics_D3D11_StretchCopy(w.backBuffer, w.view, &r, s.texture, s.targetView, &r, 0, 0, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  }
  if (w.targetView) {
    static const FLOAT kClear[4] = {0, 0, 0, 0};
    Graphics_D3D11_ContextClearRenderTargetView(w.targetView, kClear);
  }
  // The flag is raised round this one call and its earlier value put back, so a caller that had
  // already raised it keeps it raised.
  const int force = D3D11State.force;
  D3D11State.force = 1;
  Graphics_D3D11_StateSetRenderTarget(s.multisampleTexture ? s.multisampleTexture : s.texture, s.targetView, 0);
  D3D11State.force = force;
  return 0;
}

// Outside a full-screen mode the first flip creates the buffer. Mode 2 needs this call, because
// the flip leaves out its up-front creation for that mode.
int Graphics_D3D11_EnsureSubBackBuffer() {
  if (FullScreenWithMode()) Graphics_D3D11_CreateSubBackBuffer();
  return 0;
}

// Once the texture is null, the next creation call builds a new buffer, and masked drawing to the
// screen takes the window's back buffer as its real target.
int Graphics_D3D11_ReleaseSubBackBuffer() {
  D3D11_SUB_BACK_BUFFER& s = D3D11SubBackBuffer;
  ReleaseAndForget(s.view, Graphics_D3D11_ReleaseShaderResourceView);
  ReleaseAndForget(s.targetView, Graphics_D3D11_ReleaseRenderTargetView);
  ReleaseAndForget(s.multisampleTexture, Graphics_D3D11_ReleaseTexture2D);
  ReleaseAndForget(s.texture, Graphics_D3D11_ReleaseTexture2D);
  return 0;
}

// ---- The flip -----------------------------------------------------------------------------------

void Graphics_D3D11_ClipFlipRects(RECT* source, RECT* dest, int backBufferWidth, int backBufferHeight) {
  // The part of the destination beyond the back buffer is cut off the source in proportion,
  // measured from the destination's own left and top edges.
  if (dest->right > backBufferWidth && dest->right > dest->left) {
    // The source is cut before dest->right changes, because the share depends on the old width. A
    // destination from 100 to 900 on an 800 wide back buffer overhangs by 100 of 800, so a 640
    // wide source loses 100 * 640 / 800 = 80 and ends at 560. The test above also keeps the
    // divisor from being zero.
    source->right -= static_cast<LONG>(static_cast<unsigned>(dest->right - backBufferWidth) *
                                       static_cast<unsigned>(source->right - source->left) /
                                       static_cast<unsigned>(dest->right - dest->left));
    dest->right = backBufferWidth;
  }
  if (dest->bottom > backBufferHeight && dest->bottom > dest->top) {
    source->bottom -= static_cast<LONG>(static_cast<unsigned>(dest->bottom - backBufferHeight) *
                                        static_cast<unsigned>(source->bottom - source->top) /
                                        static_cast<unsigned>(dest->bottom - dest->top));
    dest->bottom = backBufferHeight;
  }
}

D3D11_FLIP_RECTS Graphics_D3D11_FlipRects(int backBufferWidth, int backBufferHeight) {
  const WINDOW_STATE& ws = WindowState;
  const GRAPHICS_SCREEN_STATE& gs = GraphicsScreen;
  int screenW = 0, screenH = 0;
  ScreenSize(&screenW, &screenH);
  D3D11_FLIP_RECTS r{};
  r.source = RECT{0, 0, screenW, screenH};
  if (ws.WindowModeFlag == 1) {
    double sx = 1.0, sy = 1.0;
    Window_GetSizeScale(&sx, &sy);
    // The picture is the top-left 320x240 of the screen, shown at a base size of 640x480: a scale
    // of 1.5 gives 960x720. Centring and the toolbar offset are not applied in this case.
    if (gs.emulation320x240) {
      r.source = RECT{0, 0, 320, 240};
      r.dest = RECT{0, 0, static_cast<LONG>(640 * sx), static_cast<LONG>(480 * sy)};
    } else {
      const LONG scaledW = static_cast<LONG>(screenW * sx), scaledH = static_cast<LONG>(screenH * sy);
      LONG left = 0, top = 0;
      // A maximised window whose scale fits the screen into the maximised area shows it centred.
      const bool fitted = ws.Maximized == 1 && ws.SizingKeepsScale != 1;
      if (fitted) {
        // Half of the spare room goes to each side. A 640x480 screen at scale 2 is 1280x960, so in
        // a 1920x1080 area it starts at 320, 60.
        left = (ws.MaxClientRect.right - ws.MaxClientRect.left - scaledW) / 2;
        top = (ws.MaxClientRect.bottom - ws.MaxClientRect.top - scaledH) / 2;
      }
      r.dest = RECT{left, top, left + scaledW, top + scaledH};
      const int toolbar = Window_QueryToolbarHeight();
      // The picture must not lie under the toolbar. A fitted one is set against the bottom of the
      // client area, giving up its vertical centring; otherwise it moves down by the toolbar
      // height, so 480 lines under a toolbar of 30 span 30 to 510.
      if (toolbar > 0) {
        if (fitted) {
          r.dest.bottom = ws.ClientRect.bottom - ws.ClientRect.top;
          r.dest.top = r.dest.bottom - scaledH;
        } else {
          r.dest.top = toolbar;
          r.dest.bottom = toolbar + scaledH;
        }
      }
    }
  } else if (gs.fullScreenModeInEffect == 2) {
    r.dest = RECT{0, 0, screenW, screenH};
  } else {
    // Refreshes the scaling state before scalingRect is read from it.
    Graphics_UpdateFullScreenScaling();
    const RECT_I& s = GraphicsScreen.scalingRect;
    r.dest = RECT{s.left, s.top, s.right, s.bottom};
  }
  Graphics_D3D11_ClipFlipRects(&r.source, &r.dest, backBufferWidth, backBufferHeight);
  return r;
}

int Graphics_D3D11_ScreenFlip() {
  WinAPI_LoadOnFirstUse();
  if (!Graphics_D3D11_HasDevice()) return -1;
  // (The front keeps no inactive-window picture, so an inactive window presents as an active one.)
  if (!(WindowState.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() == 2))
    Graphics_D3D11_CreateSubBackBuffer();
  FlushAll();
  D3D11_OUTPUT_WINDOWS& o = D3D11OutputWindows;
  D3D11_OUTPUT_WINDOW& w = o.slots[o.mainIndex];
  // A window that no longer exists is not an error: the flip returns 0 without presenting. The
  // function pointer is tested first because it may not have been loaded.
  if (WinAPIData.IsWindow && !WinAPIData.IsWindow(w.window)) return 0;

  const RECT& client = WindowState.ClientRect;
  const int clientW = client.right - client.left, clientH = client.bottom - client.top;
  // A client area with a zero side, as when minimised, keeps the old buffers.
  if (clientW != 0 && clientH != 0 &&
      (static_cast<UINT>(clientW) != w.backBufferDesc.Width || static_cast<UINT>(clientH) != w.backBufferDesc.Height)) {
    // Must come before the resize, which discards the back buffer: creating the sub back buffer
    // copies the picture out first. In full-screen mode 2 it may not exist until this point.
    Graphics_D3D11_CreateSubBackBuffer();
    Graphics_D3D11_ResizeOutputWindowBuffers(o.mainIndex, clientW, clientH);
  }

  D3D11_SUB_BACK_BUFFER& sub = D3D11SubBackBuffer;
  // Without a sub back buffer the drawing already went straight into the back buffer, and only the
  // present remains.
  if (sub.texture && w.backBuffer) {
    D3D11_FLIP_RECTS r = Graphics_D3D11_FlipRects(static_cast<int>(w.backBufferDesc.Width),
                                                  static_cast<int>(w.backBufferDesc.Height));
    // With different sizes the picture may not cover the whole back buffer, so the margins are
    // filled with the background colour, its 0 to 255 components scaled to 0 to 1.
    if (w.backBufferDesc.Width != static_cast<UINT>(sub.width) ||
        w.backBufferDesc.Height != static_cast<UINT>(sub.height)) {
      const int* bg = DrawState.backgroundColor;
      const FLOAT colour[4] = {bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, bg[3] / 255.0f};
      Graphics_D3D11_ContextClearRenderTargetView(w.targetView, colour);
    }
    Graphics_D3D11_StretchCopy(sub.texture, sub.view, &r.source, w.backBuffer, w.targetView, &r.dest,
                               GraphicsScreen.fullScreenFilterMode == 0 ? 1 : 0, 0, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  }

  // (The front has no layered or per-pixel-transparent windows: every flip presents.)
  if (w.swapChain) {
    const int vsync = Graphics_IsWaitForVsync();
    // An interval of 1 waits for the next vertical blank and 0 presents at once. Only negative
    // results count as failure, so a status such as "occluded" passes.
    if (Graphics_D3D11_SwapChainPresent(w.swapChain, vsync ? 1 : 0, 0) < 0) return -1;
    // Presenting a minimised window may return without waiting, so a program that keeps running in
    // the background would lose its frame pacing; the explicit wait restores it.
    if (Window_GetAlwaysRunFlag() && vsync && WindowState.Minimized && w.output)
      Graphics_D3D11_OutputWaitForVBlank(w.output);
  }
  GraphicsHw_ReapplyUserBlendState();
  return 0;
}

}  // namespace VuZor
