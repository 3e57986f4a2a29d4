// Window modes and styles: the twelve windowed presets, applying a style and centring the window,
// the caption and icon, the cursor rule, desktop composition and the desktop's information.
#include "RoVirozeruScreen.h"
#include "VzChar.h"
#include "VzInput.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSystemWin.h"
#include "VzWindow.h"

#include <cmath>

namespace VuZor {

// Turns the mode, style and scale held in WindowState into the real look and place of the window.
// Most setters store their value first and touch the window only if it exists, so they can be
// called before it is made. Mode, preset and scale changes meet in Window_ApplyStyle, which picks
// a row of this table by StyleMode, sizes and centres the window, and refreshes the client
// rectangle. Window_GetDesktopInfo supplies the monitor figures for that, and the cursor rule runs
// at its end.
const WINDOW_STYLE_PRESET WindowStylePresets[12] = {
    {0x80CA0000u, WS_EX_WINDOWEDGE, SW_SHOW},           // 0
    {0x80080000u, WS_EX_WINDOWEDGE, SW_SHOW},           // 1
    {0x80080000u, 0, SW_SHOW},                          // 2
    {0x80CA0000u, WS_EX_TOOLWINDOW, SW_SHOW},           // 3
    {0x80080000u, WS_EX_TOOLWINDOW, SW_SHOW},           // 4
    {0x80C80000u, WS_EX_WINDOWEDGE, SW_SHOW},           // 5
    {0x80CA0000u, WS_EX_WINDOWEDGE, SW_SHOW},           // 6
    {0x80CB0000u, WS_EX_WINDOWEDGE, SW_SHOW},           // 7
    {0x81CB0000u, WS_EX_WINDOWEDGE, SW_SHOWMAXIMIZED},  // 8
    {0x80CA0000u, WS_EX_WINDOWEDGE, SW_SHOW},           // 9
    {0x80CB0000u, WS_EX_WINDOWEDGE, SW_SHOW},           // 10
    {0x80C00000u, WS_EX_WINDOWEDGE, SW_SHOW},           // 11
};

namespace {

// A StyleMode outside 0 to 11 falls back to row 0, so the table is never read out of bounds.
const WINDOW_STYLE_PRESET& Preset() {
  int mode = WindowState.StyleMode;
  return WindowStylePresets[mode >= 0 && mode < 12 ? mode : 0];
}

int RectW(const RECT& r) { return r.right - r.left; }
int RectH(const RECT& r) { return r.bottom - r.top; }

}  // namespace

int Window_IsWindowedOrDesktopMode() {
  // Either condition is enough: full screen with mode 0 in effect is handled like a window.
  return WindowState.WindowModeFlag == 1 || Graphics_GetFullScreenModeInEffect() == 0;
}

int Window_GetWindowModeFlag() { return WindowState.WindowModeFlag; }

int Window_SetWindowModeFlag(int windowed) {
  WindowState.WindowModeFlag = windowed;
  Log_AddTextUtf16(windowed ? u"ウインドウモードフラグが立てられました\n" : u"ウインドウモードフラグが倒されました\n");
  return 0;
}

int Window_ChangeWindowMode(int windowed) {
  WinAPI_LoadOnFirstUse();
  Log_AddTextUtf16(u"ChangeWindowMode実行 \n");
  if (windowed == WindowState.WindowModeFlag) return 0;
  // Makes the coming Window_ApplyStyle add WS_VISIBLE, and is set even when there is no window
  // yet.
  WindowState.StyleApplied = 1;
  Window_SetWindowModeFlag(windowed);
  if (!WindowState.MainWindow) return 0;
  // Stays set across both calls, so any Window_ApplyStyle run in between computes a fresh outer
  // size rather than keeping the one from the old mode.
  WindowState.ModeChanging = 1;
  Window_ApplyStyle();
  int result = Graphics_ChangeScreenMode(-1, -1, -1, 1, -1, -1);
  WindowState.ModeChanging = 0;
  return result;
}

int Window_SetStyleMode(uint32_t preset) {
  WinAPI_LoadOnFirstUse();
  // The parameter is unsigned, so a negative number passed in becomes a large one and is refused
  // here too.
  if (preset > 11) return -1;
  WindowState.StyleMode = static_cast<int32_t>(preset);
  if (Window_IsWindowedOrDesktopMode()) Window_ApplyStyle();
  if (WindowState.MainWindow) {
    // Windows caches frame data, so a changed style shows fully only after SWP_FRAMECHANGED. The
    // zeros for place and size are ignored through the NOMOVE and NOSIZE flags.
    WinAPIData.SetWindowPos(WindowState.MainWindow, nullptr, 0, 0, 0, 0,
                            SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    WinAPIData.UpdateWindow(WindowState.MainWindow);
  }
  return 0;
}

int Window_ApplyStyle() {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  HWND window = s.MainWindow;
  if (!window) return 0;
  RECT wr{}, cr{};
  WinAPIData.GetWindowRect(window, &wr);
  WinAPIData.GetClientRect(window, &cr);
  int screenW = 0, screenH = 0;
  Window_GetScreenClientSize(&screenW, &screenH);

  int resW = 0, resH = 0, mx = 0, my = 0, dw = 0, dh = 0, dpiX = 96, dpiY = 96;
  Window_GetDesktopInfo(&resW, &resH, nullptr, nullptr, &mx, &my, &dw, &dh, &dpiX, &dpiY);
  // Without the display list Window_GetDesktopInfo leaves these at 0, and centring then uses the
  // plain screen size.
  if (dw <= 0 || dh <= 0) {
    dw = resW;
    dh = resH;
  }

  if (s.WindowModeFlag == 1) {
    Log_AddTextUtf16(u"ウインドウスタイルをウインドウモード用に変更します... ");
    const WINDOW_STYLE_PRESET& preset = Preset();
    DWORD style = preset.Style | (s.Resizable == 1 ? WS_THICKFRAME : 0) | (s.StyleApplied == 1 ? WS_VISIBLE : 0);
    // Both styles are set before any size is worked out, since the frame size depends on them.
    WinAPI_SetWindowLong(window, GWL_EXSTYLE, static_cast<LONG>(preset.ExStyle));
    WinAPI_SetWindowLong(window, GWL_STYLE, static_cast<LONG>(style));

    double sx = 1, sy = 1;
    Window_GetSizeScale(&sx, &sy);
    // The scale counts as automatic when it is 1, or when it equals the monitor's DPI scale, such
    // as 1.5 at 144 DPI. The small tolerance absorbs rounding in the doubles.
    bool automatic = (std::fabs(sx - 1) < 1e-7 && std::fabs(sy - 1) < 1e-7) ||
                     ((dpiX != 96 || dpiY != 96) && std::fabs(sx - dpiX / 96.0) < 1e-7 && std::fabs(sy - dpiY / 96.0) < 1e-7);
    int cw = 0, ch = 0;
    if (s.SizingKeepsScale == 1) {
      cw = RectW(cr);
      ch = RectH(cr);
    } else {
      cw = Window_DoubleToInt(screenW * sx);
      ch = Window_DoubleToInt(screenH * sy);
    }
    RECT adj{0, 0, cw, ch};
    // Grows a client rectangle at 0,0 to its outer one, so left and top come out as negative frame
    // widths. A top of -31 stores a FrameTop of 31.
    WinAPIData.AdjustWindowRectEx(&adj, style, FALSE, preset.ExStyle);
    s.FrameTop = -adj.top;
    int ww = 0, wh = 0;
    // With an automatic scale and no scale or mode change under way, the window keeps its present
    // outer size, so a mere style change does not resize it.
    bool keptOuter = !s.ScaleChanging && !s.ModeChanging && automatic;
    if (keptOuter) {
      ww = RectW(wr);
      wh = RectH(wr);
      if (Graphics_IsScreenChanging()) {
        int prevW = 0, prevH = 0;
        Graphics_GetPreviousScreenSize(&prevW, &prevH);
        // The frame is taken as old outer size less old screen size and added to the new client.
        // An 816 wide window for an 800 wide screen, going to 1024, becomes 1024 + 816 - 800 =
        // 1040.
        ww = cw + RectW(wr) - prevW;
        wh = ch + RectH(wr) - prevH;
      }
    } else {
      ww = RectW(adj);
      wh = RectH(adj);
    }

    // Centre on the monitor, out of the taskbar's way.
    int x = 0, y = 0;
    HWND tray = WinAPI_FindWindow(u"Shell_TrayWnd", nullptr);
    RECT t{};
    if (tray) WinAPIData.GetWindowRect(tray, &t);
    int tw = RectW(t), th = RectH(t);
    if (!tray) {
      // Centres on the whole desktop: 1920 wide with an 816 wide window gives 552 from the
      // monitor's left.
      x = mx + (dw - ww) / 2;
      y = my + (dh - wh) / 2;
    } else if (t.left <= 0 && t.top <= 0 && t.right >= dw) {
      x = mx + (dw - ww) / 2;
      // A bar along the top pushes the window down and shrinks the room. With a height of 40, a
      // desktop of 1080 and a window of 600, y is 40 + (1080 - 40 - 600) / 2 = 260.
      y = my + th + (dh - th - wh) / 2;
    } else if (t.left > 0 && t.top <= 0 && t.right >= dw && t.bottom >= dh) {
      // The bar is on the right, so the room is narrower but still starts at the monitor's left.
      x = mx + (dw - tw - ww) / 2;
      y = my + (dh - wh) / 2;
    } else if (t.left <= 0 && t.top > 0 && t.right >= dw && t.bottom >= dh) {
      x = mx + (dw - ww) / 2;
      // The bar is at the bottom, so only the height of the room shrinks.
      y = my + (dh - th - wh) / 2;
    } else if (t.left <= 0 && t.top <= 0 && t.bottom >= dh && t.right < dw) {
      // The bar is on the left, so the room starts after it and is narrower by the same amount.
      x = mx + tw + (dw - tw - ww) / 2;
      y = my + (dh - wh) / 2;
    } else if (keptOuter) {
      // The bar matches none of the four sides, so a window that keeps its size also keeps its
      // place.
      x = wr.left;
      y = wr.top;
    } else {
      // The negative frame offsets put the client corner, not the outer one, at the screen origin.
      x = adj.left;
      y = adj.top;
    }
    // An explicit request beats centring. It is only read here; Window_FitToScreen clears it.
    if (s.PositionRequested == 1) {
      x = s.RequestedX;
      y = s.RequestedY;
    }
    // The first call drops the topmost state that full screen sets, and the second raises the
    // window among the ordinary ones. HWND_TOP alone would leave a topmost window topmost.
    WinAPIData.SetWindowPos(window, HWND_NOTOPMOST, x, y, ww, wh, 0);
    WinAPIData.SetWindowPos(window, HWND_TOP, x, y, ww, wh, 0);

    RECT c{};
    WinAPIData.GetClientRect(window, &c);
    POINT tl{0, 0};
    WinAPIData.ClientToScreen(window, &tl);
    s.ClientRect = RECT{tl.x, tl.y, tl.x + RectW(c), tl.y + RectH(c)};
    if (s.PositionRequested != 1 && (s.ClientRect.left < mx || s.ClientRect.top < my)) {
      if (s.ClientRect.left < mx) x -= s.ClientRect.left;
      if (s.ClientRect.top < my) y -= s.ClientRect.top;
      WinAPIData.SetWindowPos(window, HWND_TOP, x, y, ww, wh, 0);
      WinAPIData.GetClientRect(window, &c);
      // ClientToScreen overwrote the point with screen coordinates, so it must be the client
      // origin again before the second conversion.
      tl = POINT{0, 0};
      WinAPIData.ClientToScreen(window, &tl);
      s.ClientRect = RECT{tl.x, tl.y, tl.x + RectW(c), tl.y + RectH(c)};
    }
    Window_SetMouseCursorVisible(s.MouseVisible);
  } else {
    Log_AddTextUtf16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
    WinAPI_SetWindowLong(window, GWL_EXSTYLE, WS_EX_TOPMOST);
    WinAPI_SetWindowLong(window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
    int mode = Graphics_GetFullScreenModeInEffect();
    s.ClientRect = RECT{mx, my, mx + resW, my + resH};
    // Modes 2 and 3 cover the size from Window_GetScreenClientSize; the others use the monitor's
    // resolution.
    if (mode == 2 || mode == 3) s.ClientRect = RECT{mx, my, mx + screenW, my + screenH};
    WinAPIData.ShowWindow(window, SW_SHOW);
    WinAPIData.UpdateWindow(window);
    WinAPIData.SetWindowPos(window, HWND_TOPMOST, s.ClientRect.left, s.ClientRect.top, screenW, screenH, SWP_NOREDRAW);
    Window_SetMouseCursorVisible(0);
  }
  Log_AddTextUtf16(u"完了\n");
  WinAPIData.SetActiveWindow(window);
  if (WinAPIData.DragAcceptFiles) WinAPIData.DragAcceptFiles(window, FALSE);
  WinAPI_PostMessage(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), 0);
  return 0;
}

int Window_SetTitleText(const char* text) {
  WinAPI_LoadOnFirstUse();
  if (!text) return -1;
  WINDOW_STATE& s = WindowState;
  int format = Char_GetCurrentCharFormat();
  constexpr int kUtf16 = 1200;
  if (format == kUtf16) {
    // Mended: at most 255 units and always the terminator (the stored caption has 256).
    const char16_t* t = reinterpret_cast<const char16_t*>(text);
    int i = 0;
    for (; t[i] && i < 255; ++i) s.TitleText[i] = t[i];
    s.TitleText[i] = 0;
  } else {
    int length = Char_StrLen(format, text);
    char16_t stackBuffer[256];
    char16_t* buffer = stackBuffer;
    size_t bytes = sizeof(stackBuffer);
    // From a length of 241 up the text goes to the heap, with two bytes per counted unit and 32
    // spare. A length of 300 allocates 632 bytes.
    if (length + 16 > 512 / 2) {
      bytes = static_cast<size_t>(length) * 2 + 32;
      buffer = static_cast<char16_t*>(Memory_Alloc(bytes, "VzWindow", __LINE__));
      if (!buffer) return -1;
    }
    // A failed conversion leaves an empty caption rather than stale stack contents.
    if (Char_ConvertString(text, -1, format, buffer, bytes, kUtf16) <= 0) buffer[0] = 0;
    int i = 0;
    for (; buffer[i] && i < 255; ++i) s.TitleText[i] = buffer[i];
    s.TitleText[i] = 0;
    // Only the heap buffer is freed; the text has already been copied into the window record.
    if (buffer != stackBuffer) Memory_Free(buffer);
  }
  // The caption is stored and marked even without a window.
  s.TitleSet = 1;
  if (s.MainWindow) WinAPI_SetWindowText(s.MainWindow, reinterpret_cast<LPCWSTR>(s.TitleText));
  return 0;
}

int Window_SetTitleTextAlias(const char* text) { return Window_SetTitleText(text); }

int Window_SetIconId(int id) {
  WinAPI_LoadOnFirstUse();
  WindowState.IconId = id;
  if (WindowState.MainWindow) {
    HICON icon = WinAPI_LoadIcon(WindowState.InstanceHandle, id ? MAKEINTRESOURCEW(id) : IDI_APPLICATION);
    WinAPI_SetClassLong(WindowState.MainWindow, GCL_HICON, static_cast<LONG>(reinterpret_cast<intptr_t>(icon)));
  }
  return 0;
}

int Window_SetMouseCursorVisible(int flag) {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  // A flag of -1 applies the stored wish again and skips the early return below. This is needed
  // when the cursor has crossed the client edge and the wish itself has not changed.
  bool reapply = flag == -1;
  if (reapply) flag = s.MouseVisible;
  else s.MouseVisible = flag;
  int show = flag == 1;
  if (!reapply && show == s.MouseShown) return 0;
  if (WinAPIData.ShowCursor) {
    // Hiding takes effect only in full screen or with the cursor over the client area. Elsewhere
    // the cursor is shown even when hiding is wished, so it does not vanish over other windows.
    bool inside = Window_IsCursorInClient() == 1;
    // The display count moves one step per call; the bound only guards a count that never moves.
    if (!show && ((s.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0) || inside)) {
      // Windows shows the cursor while its count is 0 or more, so this stops at the first negative
      // count. From 2 it takes three calls.
      for (int i = 0; i < 10000 && WinAPIData.ShowCursor(FALSE) >= 0; ++i) {
      }
    } else {
      for (int i = 0; i < 10000 && WinAPIData.ShowCursor(TRUE) < 0; ++i) {
      }
    }
  }
  if (s.MainWindow) WinAPI_PostMessage(s.MainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(s.MainWindow), 0);
  // Records the wish, not what is on screen: outside the client area this is 0 while the cursor is
  // visible.
  s.MouseShown = show;
  return 0;
}

int Window_GetMouseDispFlag() { return WindowState.MouseVisible; }

int Window_SetAeroEnable(int enable) {
  WinAPI_LoadOnFirstUse();
  int disabled = enable ? 0 : 1;
  if (WindowState.AeroDisabled == disabled) return 0;
  if (WinAPIData.DwmEnableComposition) WinAPIData.DwmEnableComposition(enable ? 1u : 0u);
  // The new state is recorded even when the composition call is not available.
  WindowState.AeroDisabled = disabled;
  return 0;
}

int Window_GetDesktopInfo(int* width, int* height, int* bitsPerPixel, int* refreshRate, int* monitorLeft,
                          int* monitorTop, int* desktopWidth, int* desktopHeight, int* dpiX, int* dpiY) {
  WinAPI_LoadOnFirstUse();
  DISPLAY_INFO entry{};
  // Both calls must succeed; otherwise the values come from the fallback below. Null pointers are
  // skipped on either path.
  if (GraphicsHw_SetupDisplayInfo() != -1 && Graphics_GetDisplayInfo(Graphics_GetCurrentDisplayIndex(), &entry) == 0) {
    if (width) *width = entry.Width;
    if (height) *height = entry.Height;
    if (bitsPerPixel) *bitsPerPixel = entry.ColorBits;
    if (refreshRate) *refreshRate = entry.RefreshRate;
    if (monitorLeft) *monitorLeft = entry.DesktopRect.left;
    if (monitorTop) *monitorTop = entry.DesktopRect.top;
    if (desktopWidth) *desktopWidth = entry.DesktopWidth;
    if (desktopHeight) *desktopHeight = entry.DesktopHeight;
    if (dpiX) *dpiX = entry.DpiX;
    if (dpiY) *dpiY = entry.DpiY;
    return 0;
  }
  // Without the display list: the screen metrics and the screen's device context. The monitor
  // origin and the desktop resolution stay as the caller set them.
  if (width) *width = WinAPIData.GetSystemMetrics(SM_CXSCREEN);
  if (height) *height = WinAPIData.GetSystemMetrics(SM_CYSCREEN);
  HDC dc = WinAPIData.GetDC(nullptr);
  if (dc && WinAPIData.GetDeviceCaps) {
    // Colour depth is bits per plane times planes, so 32 bits on 1 plane gives 32.
    if (bitsPerPixel) *bitsPerPixel = WinAPIData.GetDeviceCaps(dc, BITSPIXEL) * WinAPIData.GetDeviceCaps(dc, PLANES);
    if (refreshRate) *refreshRate = WinAPIData.GetDeviceCaps(dc, VREFRESH);
    if (dpiX) *dpiX = WinAPIData.GetDeviceCaps(dc, LOGPIXELSX);
    if (dpiY) *dpiY = WinAPIData.GetDeviceCaps(dc, LOGPIXELSY);
  }
  // A context from GetDC has to be released even when GetDeviceCaps was missing and nothing was
  // read.
  if (dc) WinAPIData.ReleaseDC(nullptr, dc);
  return 0;
}

int Window_GetMonitorDpi(int* dpiX, int* dpiY, int monitorIndex) {
  WinAPI_LoadOnFirstUse();
  DISPLAY_INFO entry{};
  if (GraphicsHw_SetupDisplayInfo() != -1) {
    int index = monitorIndex == -1 ? Graphics_GetCurrentDisplayIndex() : monitorIndex;
    if (Graphics_GetDisplayInfo(index, &entry) != 0) return -1;
    if (dpiX) *dpiX = entry.DpiX;
    if (dpiY) *dpiY = entry.DpiY;
    return 0;
  }
  // Without the display list there is only one set of DPI values, so an index above 0 cannot be
  // answered.
  if (monitorIndex > 0) return -1;
  Window_GetDesktopInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, dpiX, dpiY);
  return 0;
}

int Window_ProcessMenu() {
  if (Window_IsWindowedOrDesktopMode()) return 0;
  int x = 0, y = 0;
  Input_GetMousePosition(&x, &y);
  if (Graphics_UsesHardware()) {
    if (y > 60) Window_SetMouseCursorVisible(-1);
  } else {
    GraphicsHw_SetUseGdi(GraphicsHw_GetUseGdi());
    Window_SetMouseCursorVisible(-1);
  }
  return 0;
}

}  // namespace VuZor
