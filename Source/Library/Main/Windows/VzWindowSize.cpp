// Window size, size scale and coordinates: the client area follows the screen size times the scale,
// user sizing keeps the screen's aspect, a maximised window letterboxes the screen.
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzSystemWin.h"
#include "VzWindow.h"

namespace VuZor {

namespace {

// Keeps the window's size, place and scale in step with the configured screen size, all through
// the shared WindowState. Setters record a wish and then call Window_ApplyStyle or
// Window_FitToScreen, which work out the outer rectangle and move the window. The move, size and
// sizing handlers feed what the user did back into the same record. Window_ScreenToDrawPos and
// Window_IsCursorInClient then rely on the client rectangle kept there, so it has to be current
// before they are called.
int RectW(const RECT& r) { return r.right - r.left; }
int RectH(const RECT& r) { return r.bottom - r.top; }

void ScreenSize(int* w, int* h) { Graphics_GetConfiguredScreenSize(w, h); }

}  // namespace

int Window_SetSizeScale(double x, double y) {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  // A y of zero or less copies x, so (1.5, 0) scales both axes by 1.5. If x is not positive
  // either, both end as 1.0.
  if (y <= 0) y = x;
  if (x == s.SizeScaleX && y == s.SizeScaleY) return 0;
  s.SizeScaleSet = 1;
  s.SizeScaleX = x <= 0 ? 1.0 : x;
  s.SizeScaleY = y <= 0 ? 1.0 : y;
  if (Window_IsWindowedOrDesktopMode()) {
    // While this is set Window_ApplyStyle sizes the window from the new scale. Without it a new
    // scale of 1.0 would count as automatic and the old outer size would stay.
    s.ScaleChanging = 1;
    Window_ApplyStyle();
    s.ScaleChanging = 0;
  }
  return 0;
}

int Window_SetSizeChangeEnable(int resizable, int scaleFlag) {
  WINDOW_STATE& s = WindowState;
  // Only a scaleFlag of 1 lets user sizing change the scale; other values keep it.
  int keeps = scaleFlag != 1 ? 1 : 0;
  if (s.Resizable == resizable && s.SizingKeepsScale == keeps) return 0;
  s.Resizable = resizable;
  s.SizingKeepsScale = keeps;
  if (Window_IsWindowedOrDesktopMode()) Window_ApplyStyle();
  return 0;
}

int Window_SetPosition(int x, int y) {
  WindowState.RequestedX = x;
  WindowState.RequestedY = y;
  // Window_FitToScreen clears the request once start-up and screen changes are over. Until then
  // the position is applied again at each fit.
  WindowState.PositionRequested = 1;
  Window_FitToScreen();
  return 0;
}

int Window_GetPosition(int* x, int* y) {
  WinAPI_LoadOnFirstUse();
  RECT r{};
  if (WindowState.MainWindow) WinAPIData.GetWindowRect(WindowState.MainWindow, &r);
  if (x) *x = r.left;
  if (y) *y = r.top;
  return 0;
}

int Window_FitToScreen() {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  HWND window = s.MainWindow;
  if (s.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0) return 0;
  int tw = 0, th = 0;
  if (s.WindowModeFlag == 1) {
    int sw = 0, sh = 0;
    ScreenSize(&sw, &sh);
    double sx = 1, sy = 1;
    Window_GetSizeScale(&sx, &sy);
    // A 640x480 screen at scale 1.5 asks for a client area of 960x720.
    tw = Window_DoubleToInt(sw * sx);
    th = Window_DoubleToInt(sh * sy);
  } else {
    Window_GetDesktopInfo(&tw, &th, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  RECT w{}, c{};
  if (!window || !WinAPIData.GetClientRect(window, &c)) return 0;
  WinAPIData.GetWindowRect(window, &w);
  s.ClientRect.right = s.ClientRect.left + RectW(c);
  s.ClientRect.bottom = s.ClientRect.top + RectH(c);
  // Borders and caption are what the outer size has beyond the client: 816x639 around 800x600
  // gives 16 and 39.
  int frameW = RectW(w) - RectW(c), frameH = RectH(w) - RectH(c);
  // With the scale kept, the client size is the user's own, so the present size is the target and
  // the screen size is ignored.
  if (s.SizingKeepsScale == 1) {
    tw = RectW(c);
    th = RectH(c);
  }
  RECT r{w.left, w.top, w.left + frameW + tw, w.top + frameH + th};
  if (s.PositionRequested == 1) {
    int width = RectW(r), height = RectH(r);
    r = RECT{s.RequestedX, s.RequestedY, s.RequestedX + width, s.RequestedY + height};
    // Start-up and screen changes may fit the window several times, so the request must survive
    // them.
    if (!System_IsStarting() && !Graphics_IsScreenChanging()) s.PositionRequested = 0;
  } else if (s.Maximized == 1) {
    r = s.MaxWindowRect;
    // Window_OnSize measures the next shift of the maximised rectangle against this copy.
    s.LastMaxWindowRect = s.MaxWindowRect;
  }
  WinAPIData.MoveWindow(window, r.left, r.top, RectW(r), RectH(r), TRUE);
  if (Window_IsWindowedOrDesktopMode() && s.StyleApplied == 0) {
    // Set before the call because Window_ApplyStyle adds WS_VISIBLE only when this is 1.
    s.StyleApplied = 1;
    Window_ApplyStyle();
  }
  return 0;
}

int Window_OnMove(LPARAM lParam) {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  RECT c{};
  if (!s.MainWindow || !WinAPIData.GetClientRect(s.MainWindow, &c)) return 0;
  // The message packs the client corner as two signed 16-bit values. These macros keep the sign,
  // which monitors left of or above the primary one need.
  s.ClientRect.left = GET_X_LPARAM(lParam);
  s.ClientRect.top = GET_Y_LPARAM(lParam);
  s.ClientRect.right = s.ClientRect.left + RectW(c);
  s.ClientRect.bottom = s.ClientRect.top + RectH(c);
  if (Graphics_GetDrawTarget() == -4) {
    int mask = Mask_IsEnabled();
    Mask_SetEnabled(0);
    Mask_SetEnabled(mask);
  }
  return 0;
}

int Window_OnSize(WPARAM sizeType) {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  if (sizeType != SIZE_MAXIMIZED) s.Maximized = 0;
  if (sizeType == SIZE_MAXIMIZED && s.Maximized == 0) {
    // Going from minimised straight to maximised keeps the rectangles recorded earlier. This reads
    // the old Minimized value, so that flag may only be updated after this block.
    if (s.Minimized == 0 && s.MainWindow) {
      RECT client{}, window{};
      WinAPIData.GetClientRect(s.MainWindow, &client);
      WinAPIData.GetWindowRect(s.MainWindow, &window);
      int dx = s.MaxWindowRect.left - s.LastMaxWindowRect.left, dy = s.MaxWindowRect.top - s.LastMaxWindowRect.top;
      RECT moved{window.left + dx, window.top + dy, window.right + dx, window.bottom + dy};
      int same = (moved.left == s.MaxWindowRect.left) + (moved.top == s.MaxWindowRect.top) +
                 (moved.right == s.MaxWindowRect.right) + (moved.bottom == s.MaxWindowRect.bottom);
      // The stored rectangles are replaced only when at least two edges differ. If just the bottom
      // edge changed, same is 3 and the old ones stay.
      if (same < 3) {
        s.MaxClientRect = client;
        s.MaxWindowRect = moved;
      }
    }
    s.Maximized = 1;
    // The pump makes the switch to full screen, outside the window procedure.
    if (s.SwitchOnMaximize) s.FullScreenSwitchPending = 1;
  }
  s.Minimized = sizeType == SIZE_MINIMIZED ? 1 : 0;
  // Must come last, since the fit reads the Maximized flag and MaxWindowRect set above.
  Window_FitToScreen();
  return 0;
}

int Window_OnSizing(WPARAM edge, RECT* r) {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  if (!r || !Window_IsWindowedOrDesktopMode() || !s.MainWindow) return 0;
  int dw = 0, dh = 0, sw = 0, sh = 0;
  Window_GetDesktopInfo(&dw, &dh, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ScreenSize(&sw, &sh);
  RECT w{}, c{};
  WinAPIData.GetWindowRect(s.MainWindow, &w);
  WinAPIData.GetClientRect(s.MainWindow, &c);
  int frameW = RectW(w) - RectW(c), frameH = RectH(w) - RectH(c);
  // The proposed rectangle is the outer one, so the frame comes off before comparing with the
  // screen size.
  int cw = RectW(*r) - frameW, ch = RectH(*r) - frameH;
  if (cw > dw - frameW) cw = dw - frameW;
  if (ch > dh - frameH) ch = dh - frameH;

  if (s.SizingKeepsScale == 0) {
    bool heightDrives = false;
    // Edges 3, 6 and 9 follow the height, 1 and 2 the width. The others follow the axis with the
    // larger ratio: 800x720 for a 640x480 screen compares 1.25 with 1.5, so the height drives and
    // the width becomes 960.
    if (edge == 3 || edge == 6 || edge == 9) heightDrives = true;
    else if (edge == 1 || edge == 2) heightDrives = false;
    else heightDrives = static_cast<double>(cw) / sw <= static_cast<double>(ch) / sh;
    int cw2 = 0, ch2 = 0;
    double scale = 1;
    if (!heightDrives) {
      cw2 = cw + frameW <= dw ? cw : dw - frameW;
      // Multiplying before dividing keeps the integer result close: 800 * 480 / 640 is 600, while
      // 480 / 640 alone would be 0.
      ch2 = cw2 * sh / sw;
      scale = static_cast<double>(cw2) / sw;
    } else {
      ch2 = ch + frameH <= dh ? ch : dh - frameH;
      cw2 = ch2 * sw / sh;
      scale = static_cast<double>(ch2) / sh;
    }
    if (cw2 < 16 || ch2 < 16) {
      // The shorter side is set to 16 and the other follows the aspect: a 640x480 screen ends at
      // 21x16.
      if (sh < sw) {
        ch2 = 16;
        cw2 = sw * 16 / sh;
      } else {
        cw2 = 16;
        ch2 = sh * 16 / sw;
      }
      scale = static_cast<double>(cw2) / sw;
    }
    // The sides opposite the dragged edge stay put, so the window does not slide under the cursor.
    switch (edge) {
      case 1:
      case 7:
        r->left = r->right - cw2 - frameW;
        r->bottom = r->top + ch2 + frameH;
        break;
      case 2:
      case 6:
      case 8:
        r->right = r->left + cw2 + frameW;
        r->bottom = r->top + ch2 + frameH;
        break;
      case 3:
      case 5:
      case 9:
        r->right = r->left + cw2 + frameW;
        r->top = r->bottom - ch2 - frameH;
        break;
      case 4:
        r->left = r->right - cw2 - frameW;
        r->top = r->bottom - ch2 - frameH;
        break;
      default:
        break;
    }
    // Later fits compute the client from this scale, so storing it stops them from undoing the
    // drag.
    s.SizeScaleX = scale;
    s.SizeScaleY = scale;
  } else {
    double sx = 1, sy = 1;
    Window_GetSizeScale(&sx, &sy);
    // Here the axes are independent, each held between 16 and the full scaled screen length.
    int maxW = Window_DoubleToInt(sw * sx), maxH = Window_DoubleToInt(sh * sy);
    int cw2 = cw < 16 ? 16 : cw > maxW ? maxW : cw;
    int ch2 = ch < 16 ? 16 : ch > maxH ? maxH : ch;
    if (edge == 2 || edge == 5 || edge == 8) r->right = r->left + cw2 + frameW;
    else r->left = r->right - cw2 - frameW;
    if (edge == 6 || edge == 7 || edge == 8) r->bottom = r->top + ch2 + frameH;
    else r->top = r->bottom - ch2 - frameH;
  }
  return 0;
}

int Window_ScreenToDrawPos(int x, int y, int* xOut, int* yOut) {
  WINDOW_STATE& s = WindowState;
  if (s.WindowModeFlag == 0) {
    int cx = x, cy = y;
    if (Graphics_ScreenToClientPos(x, y, &cx, &cy) != 0) {
      cx = x;
      cy = y;
    }
    if (xOut) *xOut = cx;
    if (yOut) *yOut = cy;
    return 0;
  }
  double dx = x - s.ClientRect.left, dy = y - s.ClientRect.top;
  double sx = 1, sy = 1;
  Window_GetSizeScale(&sx, &sy);
  if (s.Maximized == 1 && s.SizingKeepsScale == 0) {
    int sw = 0, sh = 0;
    ScreenSize(&sw, &sh);
    // A maximised window centres the picture, so the bar beside it comes off first. A 1920x1080
    // client with a 640x480 screen shows 1438 pixels of width, leaving (1920 - 1438) / 2 = 241 on
    // the left. Points inside the bar give negative results.
    dx -= (RectW(s.MaxClientRect) - Window_DoubleToInt(sw * sx)) / 2;
    dy -= (RectH(s.MaxClientRect) - Window_DoubleToInt(sh * sy)) / 2;
  }
  if (xOut) *xOut = Window_DoubleToInt(dx / sx);
  if (yOut) *yOut = Window_DoubleToInt(dy / sy);
  return 0;
}

int Window_QueryToolbarHeight() { return 0; }

int Window_IsCursorInClient() {
  WinAPI_LoadOnFirstUse();
  POINT p{};
  if (!WinAPIData.GetCursorPos || !WinAPIData.GetCursorPos(&p)) return 0;
  const RECT& c = WindowState.ClientRect;
  // Right and bottom are exclusive, so neighbouring areas never both claim a pixel.
  return p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom ? 1 : 0;
}

}  // namespace VuZor
