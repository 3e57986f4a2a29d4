// The Windows side of the graphics module's start and screen: the back-end choice, the restore or
// change set-up, the software present through GDI, the front screen's present timer, the device-loss
// entry points, and the vertical-blank object of the software path.
#include "VzGraphicsHw.h"

#include "RoVirozeruLight.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzASyncLoad.h"
#include "VzBaseImage.h"
#include "VzHandle.h"
#include "VzLog.h"
#include "VzMovie.h"
#include "VzThread.h"
#include "VzWinAPI.h"
#include "VzSystemWin.h"
#include "VzWindow.h"

#include "vzplat/Present.h"
#include "vzplat/WinBitmap.h"

namespace VuZor {

namespace {

// The software path's vertical-blank object: it exists between create and release.
struct VBLANK_OBJECT {
  int created;
};
VBLANK_OBJECT g_vblank{};

int FullScreenWithMode() { return Graphics_IsFullScreenWithResMode(); }

// A DIB header followed by its three channel masks.
struct DIB_HEADER {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

}  // namespace

// ---- Vertical blank of the software path ----
// The software path keeps its own pacing: the renderer's vsync at the present that follows. The
// DirectDraw object and its period measurement (about twelve refresh periods) would cost every start
// that much; the Direct3D 9 back end uses them.

namespace {

int SoftVBlankCreate() {
  g_vblank.created = 1;
  return 0;
}

int SoftVBlankRelease() {
  g_vblank.created = 0;
  return 0;
}

int SoftVBlankWait() {
  if (!g_vblank.created) return -1;
  vzplat::Present_WaitForVerticalBlank();
  return 0;
}

}  // namespace

void* GraphicsHw_GetDirectDraw() {
  if (void* directDraw = Graphics_D3D9_GetDirectDrawObject()) return directDraw;
  return g_vblank.created ? &g_vblank : nullptr;
}

// ---- Back-end choice ----

namespace {

// Both back ends draw through the one adapter; DXGI's list is the one that tells a software one.
bool SoftwareAdapterRefused() {
  if (!GraphicsSystem.refuseSoftwareAdapter || !Graphics_D3D11_AdapterIsSoftware()) return false;
  Log_AddTextUtf16(u"描画に使うアダプタはソフトウェアアダプタです\n");
  return true;
}

}  // namespace

int GraphicsHw_Initialize() {
  GRAPHICS_SYSTEM_STATE& g = GraphicsSystem;
  // A start without hardware leaves no back end chosen, whatever the last start chose.
  GRAPHICS_API_TYPE = 0;
  if (!g.notUseHardware && !SoftwareAdapterRefused()) {
    if (!g.forbidDirect3D11) {
      GRAPHICS_API_TYPE = 2;
      if (Graphics_D3D11_InitEntry() == 0) return 0;
    }
    GRAPHICS_API_TYPE = 1;
    if (Graphics_D3D9_InitEntry() == 0) return 0;
    GRAPHICS_API_TYPE = 0;
  }
  // A back end names itself in the log once it is through; the software renderer is named here.
  Log_AddTextUtf16(u"描画には ソフトウェアレンダラー を使用します\n");
  SoftVBlankCreate();
  if (FullScreenWithMode() && GraphicsHw_ChangeDisplayMode() < 0) {
    SoftVBlankRelease();
    return -1;
  }
  return 0;
}

int GraphicsHw_AfterStartup() {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_AfterStartup();
    case 2: return Graphics_D3D11_AfterStartup();
    default: return 0;
  }
}

int GraphicsHw_Terminate() {
  int result = 0;
  if (GRAPHICS_API_TYPE == 2) result = Graphics_D3D11_Terminate();
  else if (GRAPHICS_API_TYPE == 1) Graphics_D3D9_Shutdown();
  SoftVBlankRelease();
  GraphicsHw_FreeDisplayInfo();
  return result;
}

// ---- Restore or change set-up ----

int GraphicsHw_RestoreOrChangeSetup(int mode, int width, int height, int colorBitDepth, int refreshRate) {
  while (ASyncLoad_GetDataCount() > 0) {
    ASyncLoad_ProcessMainRequests();
    Thread_SleepMs(WindowState.ProcessorCount > 1 ? 0 : 2);
  }
  if (GraphicsSystem.deviceReady) {
    if (GRAPHICS_API_TYPE == 1) return Graphics_D3D9_RestoreOrChangeSetup(mode, width, height, colorBitDepth, refreshRate);
    if (GRAPHICS_API_TYPE == 2) return Graphics_D3D11_RestoreOrChangeSetup(mode, width, height, colorBitDepth, refreshRate);
  }
  GRAPHICS_SCREEN_STATE& s = GraphicsScreen;
  SoftVBlankRelease();
  if (mode == 1) {
    Graphics_SetScreenSizeRaw(width, height);
    s.colorDepth = colorBitDepth;
    s.refreshRate = refreshRate;
  }
  s.fullScreenModeInEffect = s.requestedFullScreenMode;
  SoftVBlankCreate();
  if (FullScreenWithMode() && GraphicsHw_ChangeDisplayMode() < 0) {
    SoftVBlankRelease();
    return -1;
  }
  return 0;
}

// ---- The software present ----

int GraphicsHw_ScreenFlip() {
  if (GraphicsSystem.deviceReady) {
    if (GRAPHICS_API_TYPE == 1) return Graphics_D3D9_ScreenFlip();
    if (GRAPHICS_API_TYPE == 2) return Graphics_D3D11_ScreenFlip();
    return 0;
  }
  WinAPI_LoadOnFirstUse();
  const GRAPHICS_SCREEN_STATE& s = GraphicsScreen;
  const WINDOW_STATE& w = WindowState;
  int screenW = 0, screenH = 0;
  Graphics_GetConfiguredScreenSize(&screenW, &screenH);
  const bool windowed = w.WindowModeFlag == 1;
  const bool windowLike = windowed || s.fullScreenModeInEffect == 0;
  int destW = screenW, destH = screenH;
  if (windowLike) {
    double sx = 1, sy = 1;
    Window_GetSizeScale(&sx, &sy);
    destW = static_cast<int>(screenW * sx);
    destH = Window_QueryToolbarHeight() > 0 ? screenH : static_cast<int>(screenH * sy);
  }
  MEMIMG* screen = Graphics_GetSoftScreenImage();
  if (!MemImg_IsValid(screen) || !MemImg_IsValid(&GraphicsSoftScreens.aux)) return 0;
  if (GraphicsPresent.notWaitVsync == 0 && GraphicsPresent.startupPresents == 0) SoftVBlankWait();

  const MEMIMG_STORE* store = screen->store;
  const COLOR_FORMAT* format = store->format;
  DIB_HEADER dib{};
  dib.header.biSize = sizeof(BITMAPINFOHEADER);
  dib.header.biWidth = screenW;
  dib.header.biHeight = -screenH;
  dib.header.biPlanes = 1;
  dib.header.biBitCount = static_cast<WORD>(format->BitDepth);
  dib.header.biCompression = BI_BITFIELDS;
  dib.masks[0] = format->RedMask;
  dib.masks[1] = format->GreenMask;
  dib.masks[2] = format->BlueMask;
  // The rows as stored: the header's width is the image's row length in pixels.
  dib.header.biWidth = store->pitch / (format->BitDepth / 8);
  const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(&dib);
  const void* bits = screen->pixels;

  HWND window = Window_GetDrawWindowHandle();
  HDC dc = window && WinAPIData.GetDC ? WinAPIData.GetDC(window) : nullptr;
  if (!dc) return 0;
  if (windowLike && s.emulation320x240) {
    WinAPIData.StretchDIBits(dc, 0, 0, 640, 480, 0, 0, 320, 240, bits, info, DIB_RGB_COLORS, SRCCOPY);
  } else if (windowed) {
    if (destW == screenW && destH == screenH) {
      WinAPIData.SetDIBitsToDevice(dc, 0, 0, screenW, screenH, 0, 0, 0, screenH, bits, info, DIB_RGB_COLORS);
    } else {
      const int clientW = w.ClientRect.right - w.ClientRect.left, clientH = w.ClientRect.bottom - w.ClientRect.top;
      WinAPIData.StretchDIBits(dc, (clientW - destW) / 2, (clientH - destH) / 2, destW, destH, 0, 0, screenW, screenH,
                               bits, info, DIB_RGB_COLORS, SRCCOPY);
    }
  } else {
    GRAPHICS_PRESENT_STATE& p = GraphicsPresent;
    if (p.blackBorderCountdown > 0) {
      --p.blackBorderCountdown;
      Window_FitToScreen();
      HGDIOBJ old = WinAPIData.SelectObject(dc, WinAPIData.GetStockObject(BLACK_BRUSH));
      WinAPIData.Rectangle(dc, 0, 0, s.chosenDisplayMode.Width, s.chosenDisplayMode.Height);
      WinAPIData.SelectObject(dc, old);
    }
    const int mode = s.fullScreenModeInEffect;
    if (mode == 0 || mode == 1 || mode == 3) {
      Graphics_UpdateFullScreenScaling();
      const RECT_I& r = s.scalingRect;
      WinAPIData.StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, screenW, screenH, bits, info,
                               DIB_RGB_COLORS, SRCCOPY);
    } else if (mode == 2) {
      WinAPIData.SetDIBitsToDevice(dc, 0, 0, screenW, screenH, 0, 0, 0, screenH, bits, info, DIB_RGB_COLORS);
    }
  }
  WinAPIData.ReleaseDC(window, dc);
  return 0;
}

void GraphicsHw_PresentTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  WinAPI_LoadOnFirstUse();
  HWND window = WindowState.MainWindow;
  WinAPIData.KillTimer(window, GRAPHICS_PRESENT_TIMER_ID);
  const DRAW_STATE& d = DrawState;
  if (d.renderTarget[0] != -4 || d.renderTargetSurface[0] != 0) return;
  if (Window_GetActiveFlag() == 1) Graphics_FlipAfterFlush();
  WinAPIData.SetTimer(window, GRAPHICS_PRESENT_TIMER_ID, GRAPHICS_PRESENT_TIMER_MS, GraphicsHw_PresentTimerProc);
}

// ---- Device loss ----

int GraphicsHw_RestoreIfDeviceLost() { return GRAPHICS_API_TYPE == 1 ? Graphics_D3D9_RestoreIfDeviceLost() : 0; }

int GraphicsHw_ReleaseGraphAndShadowMapObjects() {
  Handle_ForEachRecord<GRAPH_RECORD>(HANDLE_TYPE_GRAPH, [](GRAPH_RECORD* g) {
    Handle_WaitASyncLoad(g->Header.Handle);
    if (!g->Orig) return;
    GraphicsHw_ReleaseOrigImageTextures(g->Orig);
    if (g->Orig->Movie != -1) Movie_FlagTheoraDeviceRelease(g->Orig->Movie);
  });
  Handle_ForEachRecord<SHADOWMAP_RECORD>(HANDLE_TYPE_SHADOWMAP, [](SHADOWMAP_RECORD* s) {
    Handle_WaitASyncLoad(s->header.Handle);
    GraphicsHw_ReleaseShadowMapTextures(s);
  });
  return 0;
}

int GraphicsHw_ReleaseDeviceObjects() {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_ReleaseDeviceObjects();
    case 2: return Graphics_D3D11_ReleaseDeviceObjects();
    default: return 0;
  }
}

int GraphicsHw_PurgeSysMemCaches() {
  if (GRAPHICS_API_TYPE == 1) {
    Graphics_D3D9_PurgeSysMemTextureCache();
    Graphics_D3D9_PurgeSysMemSurfaceCache();
  }
  return 0;
}

int GraphicsHw_SetDialogBoxMode(int flag) { return Graphics_D3D9_SetDialogBoxMode(flag); }

int GraphicsHw_ReapplyUserBlendState() {
  switch (GRAPHICS_API_TYPE) {
    case 1: return Graphics_D3D9_ReapplyUserBlendState();
    case 2: return Graphics_D3D11_ReapplyUserBlendState();
    default: return 0;
  }
}

}  // namespace VuZor
