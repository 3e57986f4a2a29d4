// Window services in plain values for callers beyond the Windows side: rectangles on the screen,
// the cursor clip, system commands to the main window, the full-screen client size.
#include "VzWindow.h"

namespace VuZor {

// Gives callers without Windows types a few window calls in plain ints. Each function has
// WinAPI_LoadOnFirstUse run first, checks the WinAPIData entry it needs, and answers 0 or -1. Null
// out pointers are skipped.
int Window_GetScreenRect(WINDOW_HANDLE window, int* left, int* top, int* right, int* bottom) {
  RECT r = {0, 0, 0, 0};
  WinAPI_LoadOnFirstUse();
  bool ok = window && WinAPIData.GetWindowRect && WinAPIData.GetWindowRect(window, &r);
  // A call that fails midway still yields four zeros, not a partial rectangle.
  if (!ok) r = RECT{0, 0, 0, 0};
  if (left) *left = r.left;
  if (top) *top = r.top;
  if (right) *right = r.right;
  if (bottom) *bottom = r.bottom;
  return ok ? 0 : -1;
}

int Window_GetClientOrigin(WINDOW_HANDLE window, int* x, int* y) {
  POINT p = {0, 0};
  WinAPI_LoadOnFirstUse();
  bool ok = window && WinAPIData.ClientToScreen && WinAPIData.ClientToScreen(window, &p);
  if (!ok) p = POINT{0, 0};
  if (x) *x = p.x;
  if (y) *y = p.y;
  return ok ? 0 : -1;
}

int Window_ClipCursorTo(const int* rect) {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.ClipCursor) return -1;
  RECT r = {0, 0, 0, 0};
  // The four ints are left, top, right, bottom. A null rect reaches ClipCursor as nullptr, which
  // frees the cursor.
  if (rect) r = RECT{rect[0], rect[1], rect[2], rect[3]};
  return WinAPIData.ClipCursor(rect ? &r : nullptr) ? 0 : -1;
}

int Window_SendSysCommand(uint32_t command) {
  WinAPI_LoadOnFirstUse();
  HWND window = Window_GetMainWindowHandle();
  if (!window || !WinAPIData.SendMessageW) return -1;
  // SendMessageW waits for the window procedure, and its answer is dropped: 0 means only that the
  // command was sent.
  WinAPIData.SendMessageW(window, WM_SYSCOMMAND, command, 0);
  return 0;
}

int Window_GetFullScreenClientSize(int* width, int* height) {
  WinAPI_LoadOnFirstUse();
  const auto metrics = WinAPIData.GetSystemMetrics;
  if (width) *width = metrics ? metrics(SM_CXFULLSCREEN) : 0;
  if (height) *height = metrics ? metrics(SM_CYFULLSCREEN) : 0;
  return metrics ? 0 : -1;
}

}  // namespace VuZor
