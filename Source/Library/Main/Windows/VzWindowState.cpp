// The window module's state record and the small functions that only read or set it, apart from
// start-up so that modules using them do not pull the window's start-up into a program.
#include "RoVirozeruScreen.h"
#include "VzFile.h"
#include "VzWindow.h"

namespace VuZor {

// Holds the one window record that the window functions share, with accessors that mostly read or
// set a field. Window_GetSizeScale does more: it chooses the scale from the window mode, the
// maximised state and the stored values, and the sizing and coordinate code depends on it.
WINDOW_STATE WindowState;

void Window_ResetState() { WindowState = WINDOW_STATE{}; }

HWND Window_GetMainWindowHandle() { return WindowState.MainWindow; }
HWND Window_GetDrawWindowHandle() { return WindowState.MainWindow; }

int Window_FileTimeToLocalDate(const FILETIME* fileTime, FILE_DATE* date) {
  WinAPI_LoadOnFirstUse();
  if (!fileTime || !date) return -1;
  FILETIME local{};
  SYSTEMTIME st{};
  // File times are in UTC, so the shift to local time comes before the split into fields.
  WinAPIData.FileTimeToLocalFileTime(fileTime, &local);
  WinAPIData.FileTimeToSystemTime(&local, &st);
  date->Year = st.wYear;
  date->Mon = st.wMonth;
  date->Day = st.wDay;
  date->Hour = st.wHour;
  date->Min = st.wMinute;
  date->Sec = st.wSecond;
  return 0;
}

// Drops the fraction toward zero: 959.9 gives 959 and -0.5 gives 0. The value must fit an int.
int Window_DoubleToInt(double value) { return static_cast<int>(value); }

int Window_SetDialogHandle(HWND dialog) {
  WindowState.DialogWindow = dialog;
  return 0;
}

int Window_ApplyDragAcceptFiles() {
  WinAPI_LoadOnFirstUse();
  if (WinAPIData.DragAcceptFiles) WinAPIData.DragAcceptFiles(WindowState.MainWindow, FALSE);
  return 0;
}

int Window_GetActiveFlag() { return WindowState.ActiveFlag; }

int Window_SetAlwaysRunFlag(int flag) {
  WindowState.AlwaysRun = flag;
  return 0;
}

int Window_GetAlwaysRunFlag() { return WindowState.AlwaysRun; }

int Window_IsClosePosted() { return WindowState.ClosePosted; }

int Window_IsClosing(int) { return WindowState.CloseState == 4 ? 1 : 0; }

double Window_GetSizeScale(double* x, double* y) {
  WINDOW_STATE& s = WindowState;
  // Repairs the stored scale too, so callers can divide by the result.
  if (s.SizeScaleX <= 0) s.SizeScaleX = 1.0;
  if (s.SizeScaleY <= 0) s.SizeScaleY = 1.0;
  if (s.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0) {
    if (x) *x = 1.0;
    if (y) *y = 1.0;
    return 1.0;
  }
  if (s.Maximized != 1 || s.SizingKeepsScale == 1) {
    if (x) *x = s.SizeScaleX;
    if (y) *y = s.SizeScaleY;
    return s.SizeScaleX;
  }
  int sw = 0, sh = 0;
  Graphics_GetConfiguredScreenSize(&sw, &sh);
  // Each client length less one pixel is divided by the screen length, and the smaller ratio wins
  // so the whole screen fits. A 1920x1080 client with 640x480 gives 1919/640 = 2.998 and 1079/480
  // = 2.248, so 2.248 is used.
  double a = ((s.MaxClientRect.right - s.MaxClientRect.left) - 1) / static_cast<double>(sw);
  double b = ((s.MaxClientRect.bottom - s.MaxClientRect.top) - 1) / static_cast<double>(sh);
  double scale = a < b ? a : b;
  if (x) *x = scale;
  if (y) *y = scale;
  return scale;
}

}  // namespace VuZor
