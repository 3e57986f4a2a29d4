/*
 * Builds a list of the monitors and their modes, answers display queries from it and switches the
 * screen mode. The list is made on first need: one monitor enumeration counts, a second fills the
 * zeroed records, then the display devices are matched by name to add their modes. GraphicsDisplay
 * holds the list and the chosen monitor, and two file-level counters link the set-up to its
 * callback. Nothing here takes a lock, so set-up, queries and release must not overlap. System
 * functions are reached through WinAPIData.
 */
#include "VzGraphicsHwDisplay.h"

#include "RoVirozeruScreen.h"
#include "VzLog.h"
#include "VzWinAPI.h"
#include "VzWindowPublic.h"

#include "vzplat/WinBase.h"
#include "vzplat/WinUser.h"

#include <cstring>

namespace VuZor {

// EnumDisplayMonitors' callback: counts the monitors, or fills their records.
BOOL CALLBACK GraphicsHw_MonitorEnumProc(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM user);

GRAPHICS_DISPLAY_STATE GraphicsDisplay{};

namespace {

// The monitor callback's pass: it counts while there is no list, else fills up to what was allocated.
int g_enumCount = 0;
// It is 0 outside the filling pass, so a callback arriving then cannot write to a record.
int g_enumCapacity = 0;

void CopyName(char16_t* out, size_t units, const char16_t* name) {
  size_t n = 0;
  // A name that is too long is cut to leave room for the terminator, and a null name gives an
  // empty string. `units` must be at least 1, as the terminator is written in every case.
  for (; name && name[n] && n + 1 < units; ++n) out[n] = name[n];
  out[n] = 0;
}

bool SameName(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

// The zeroing matters: a record that is never filled keeps a null Modes and a ModeCount of 0,
// which the set-up and the queries rely on.
void* HeapAllocZero(size_t size) {
  if (!WinAPIData.HeapAlloc || !WinAPIData.GetProcessHeap) return nullptr;
  return WinAPIData.HeapAlloc(WinAPIData.GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void HeapRelease(void* block) {
  if (block && WinAPIData.HeapFree && WinAPIData.GetProcessHeap) WinAPIData.HeapFree(WinAPIData.GetProcessHeap(), 0, block);
}

int Caps(HDC dc, int index) { return WinAPIData.GetDeviceCaps ? WinAPIData.GetDeviceCaps(dc, index) : 0; }

// The size, depth and rate a device context reports, the desktop size falling back to the size.
void FillFromDc(DISPLAY_INFO* d, HDC dc) {
  d->Width = Caps(dc, HORZRES);
  d->Height = Caps(dc, VERTRES);
  d->DesktopWidth = Caps(dc, DESKTOPHORZRES);
  d->DesktopHeight = Caps(dc, DESKTOPVERTRES);
  if (d->DesktopWidth < 1 || d->DesktopHeight < 1) {
    d->DesktopWidth = d->Width;
    d->DesktopHeight = d->Height;
  }
  // Depth is bits per plane times planes, so 32 bits on 1 plane give 32.
  d->ColorBits = Caps(dc, BITSPIXEL) * Caps(dc, PLANES);
  d->RefreshRate = Caps(dc, VREFRESH);
}

bool EnumSettings(const char16_t* device, DWORD index, DEVMODEW* mode) {
  *mode = DEVMODEW{};
  // Windows reads the structure's size from this field, so it must be set again after each
  // clearing and before the call.
  mode->dmSize = sizeof(DEVMODEW);
  return WinAPIData.EnumDisplaySettingsW && WinAPIData.EnumDisplaySettingsW(device, index, mode);
}

bool EnumDevice(DWORD index, DISPLAY_DEVICEW* device) {
  *device = DISPLAY_DEVICEW{};
  device->cb = sizeof(DISPLAY_DEVICEW);
  return WinAPIData.EnumDisplayDevicesW && WinAPIData.EnumDisplayDevicesW(nullptr, index, device, 0);
}

// The modes of 16 colour bits or more a display device lists, each once, in the system's order.
int SetupModes(DISPLAY_INFO* d, const char16_t* device) {
  DEVMODEW m;
  DWORD indices = 0;
  int wanted = 0;
  for (; EnumSettings(device, indices, &m); ++indices)
    if (m.dmBitsPerPel >= 16) ++wanted;
  // The count includes duplicates, so the array may end up with spare entries. At least one entry
  // is allocated even without a usable mode, because a non-null Modes also marks the device as
  // done.
  d->Modes = static_cast<DISPLAY_MODE*>(HeapAllocZero(sizeof(DISPLAY_MODE) * static_cast<size_t>(wanted > 0 ? wanted : 1)));
  if (!d->Modes) return -1;
  d->ModeCount = 0;
  for (DWORD i = 0; i < indices && d->ModeCount < wanted; ++i) {
    // A mode that can no longer be read becomes all zeros and is dropped by the depth test that
    // follows.
    if (!EnumSettings(device, i, &m)) m = DEVMODEW{};
    if (m.dmBitsPerPel < 16) continue;
    const DISPLAY_MODE mode{static_cast<int>(m.dmPelsWidth), static_cast<int>(m.dmPelsHeight),
                            static_cast<int>(m.dmBitsPerPel), static_cast<int>(m.dmDisplayFrequency)};
    bool listed = false;
    // Whole records are compared, so 1920x1080 at 32 bits is kept twice if it is offered at both
    // 59 and 60 Hz.
    for (int k = 0; k < d->ModeCount && !listed; ++k) listed = std::memcmp(&d->Modes[k], &mode, sizeof mode) == 0;
    if (!listed) d->Modes[d->ModeCount++] = mode;
  }
  return 0;
}

bool EnsureList() { return GraphicsDisplay.displays || GraphicsHw_SetupDisplayInfo() == 0; }

void FillNoMode(DISPLAY_MODE* out) { *out = DISPLAY_MODE{-1, -1, -1, -1}; }

}  // namespace

// Whether the list exists decides the pass: without it the callback only counts, with it each call
// fills the record at g_enumCount. It returns TRUE even when a monitor's details cannot be read,
// so that the enumeration goes on.
BOOL CALLBACK GraphicsHw_MonitorEnumProc(HMONITOR monitor, HDC, LPRECT, LPARAM) {
  GRAPHICS_DISPLAY_STATE& s = GraphicsDisplay;
  if (s.displays) {
    // A monitor that came after the counting pass has no record.
    if (g_enumCount >= g_enumCapacity) return TRUE;
    DISPLAY_INFO* d = &s.displays[g_enumCount];
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (WinAPIData.GetMonitorInfoW && WinAPIData.GetMonitorInfoW(monitor, reinterpret_cast<MONITORINFO*>(&info))) {
      d->IsPrimary = (info.dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0;
      if (d->IsPrimary) s.primaryIndex = g_enumCount;
      d->DesktopRect = RECT_I{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
      CopyName(d->DeviceName, 128, info.szDevice);
    }
    HDC dc = WinAPI_CreateDC(d->DeviceName, nullptr, nullptr, nullptr);
    if (dc) {
      FillFromDc(d, dc);
      WinAPIData.DeleteDC(dc);
    }
    d->Monitor = monitor;
    UINT dpiX = 0, dpiY = 0;
    // Older Windows versions lack this function; the record then keeps the DPI of 0 from its
    // zeroed memory and the log line leaves it out.
    if (WinAPIData.GetDpiForMonitor) {
      WinAPIData.GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY);
      d->DpiX = static_cast<int>(dpiX);
      d->DpiY = static_cast<int>(dpiY);
      Log_AddFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", g_enumCount, d->DeviceName,
                         d->DesktopWidth, d->DesktopHeight, d->ColorBits, d->RefreshRate, d->DpiX, d->DpiY);
    } else {
      Log_AddFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", g_enumCount, d->DeviceName, d->DesktopWidth,
                         d->DesktopHeight, d->ColorBits, d->RefreshRate);
    }
  }
  ++g_enumCount;
  return TRUE;
}

int GraphicsHw_SetupDisplayInfo() {
  GRAPHICS_DISPLAY_STATE& s = GraphicsDisplay;
  if (s.displays) return 0;
  WinAPI_LoadOnFirstUse();
  Log_AddTextUtf16(u"ディスプレイ情報のセットアップ開始");
  Log_Indent();

  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  // A failed version query leaves zeros, which do not match the NT platform and so lead to the
  // single-display path.
  if (!WinAPIData.GetVersionExA || !WinAPIData.GetVersionExA(&version)) version = OSVERSIONINFOA{};
  const bool single = version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 5;
  int count = 1, devices = 1;
  if (!single) {
    // Counting must happen before s.displays is allocated, since the callback would otherwise try
    // to fill records.
    g_enumCount = 0;
    if (WinAPIData.EnumDisplayMonitors) WinAPIData.EnumDisplayMonitors(nullptr, nullptr, GraphicsHw_MonitorEnumProc, 0);
    count = g_enumCount;
    DISPLAY_DEVICEW device;
    devices = 0;
    while (EnumDevice(static_cast<DWORD>(devices), &device)) ++devices;
  }
  Log_AddFormatUtf16(u"モニターの数：%d  ディスプレイデバイスの数：%d", count, devices);

  s.displays = static_cast<DISPLAY_INFO*>(HeapAllocZero(sizeof(DISPLAY_INFO) * static_cast<size_t>(count > 0 ? count : 1)));
  if (!s.displays) {
    Log_AddTextUtf16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました");
    Log_Unindent();
    return -1;
  }
  s.displayCount = 0;
  s.primaryIndex = 0;
  if (single) {
    DISPLAY_INFO* d = &s.displays[0];
    HDC dc = WinAPIData.GetDC ? WinAPIData.GetDC(nullptr) : nullptr;
    d->IsPrimary = 1;
    if (dc) {
      FillFromDc(d, dc);
      WinAPIData.ReleaseDC(nullptr, dc);
    }
    d->DesktopWidth = d->Width;
    d->DesktopHeight = d->Height;
    d->DesktopRect = RECT_I{0, 0, d->Width, d->Height};
    CopyName(d->DeviceName, 128, u"DISPLAY");
    s.displayCount = 1;
    Log_AddFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", 0, d->DeviceName, d->DesktopWidth, d->DesktopHeight,
                       d->ColorBits, d->RefreshRate);
    // A null device name makes Windows list the modes of the display the calling thread runs on.
    if (SetupModes(d, nullptr) < 0) {
      Log_Unindent();
      return -1;
    }
  } else {
    g_enumCount = 0;
    g_enumCapacity = count;
    if (WinAPIData.EnumDisplayMonitors) WinAPIData.EnumDisplayMonitors(nullptr, nullptr, GraphicsHw_MonitorEnumProc, 0);
    // If a monitor disappeared between the two passes, the smaller count hides the records that
    // were not filled.
    s.displayCount = g_enumCount < count ? g_enumCount : count;
    g_enumCapacity = 0;
    DISPLAY_DEVICEW device;
    for (DWORD i = 0; EnumDevice(i, &device); ++i) {
      DISPLAY_INFO* d = nullptr;
      for (int k = 0; k < s.displayCount && !d; ++k)
        if (SameName(s.displays[k].DeviceName, device.DeviceName)) d = &s.displays[k];
      // A device without a monitor in the list is skipped. A record that already has modes is
      // skipped too, as a second SetupModes would overwrite the pointer and lose the first block.
      if (!d || d->Modes) continue;
      if (SetupModes(d, device.DeviceName) < 0) {
        Log_Unindent();
        return -1;
      }
    }
  }
  Log_Unindent();
  Log_AddTextUtf16(u"ディスプレイ情報のセットアップ完了");
  return 0;
}

int GraphicsHw_FreeDisplayInfo() {
  GRAPHICS_DISPLAY_STATE& s = GraphicsDisplay;
  if (s.displays) {
    // The mode arrays go first, because their pointers live in the block released after them.
    // Clearing `displays` afterwards lets the next query build a fresh list, while the chosen
    // index is left alone.
    for (int i = 0; i < s.displayCount; ++i) HeapRelease(s.displays[i].Modes);
    HeapRelease(s.displays);
  }
  s.displays = nullptr;
  s.displayCount = 0;
  s.primaryIndex = 0;
  return 0;
}

int Graphics_GetDisplayCount() { return EnsureList() ? GraphicsDisplay.displayCount : -1; }

int Graphics_GetDisplayModeCount(int display) {
  if (!EnsureList() || display < 0 || display >= GraphicsDisplay.displayCount) return -1;
  return GraphicsDisplay.displays[display].ModeCount;
}

DISPLAY_MODE* Graphics_GetDisplayModeInfo(DISPLAY_MODE* out, int mode, int display) {
  if (!out) return out;
  // The reference is taken before EnsureList but still sees the new list, as it refers to the
  // global itself.
  const GRAPHICS_DISPLAY_STATE& s = GraphicsDisplay;
  if (!EnsureList() || display < 0 || display >= s.displayCount || mode < 0 || mode >= s.displays[display].ModeCount) {
    FillNoMode(out);
    return out;
  }
  *out = s.displays[display].Modes[mode];
  return out;
}

int Graphics_SetDisplayIndex(int index) {
  GRAPHICS_DISPLAY_STATE& s = GraphicsDisplay;
  if (!EnsureList()) return -1;
  // A negative index means the monitor under the cursor. Right and bottom edges are exclusive, so
  // with two 1920-wide monitors side by side, x = 1920 belongs to the second. On failure the
  // earlier choice stays.
  if (index < 0) {
    POINT cursor{0, 0};
    if (!WinAPIData.GetCursorPos || !WinAPIData.GetCursorPos(&cursor)) return -1;
    index = -1;
    for (int i = 0; i < s.displayCount && index < 0; ++i) {
      const RECT_I& r = s.displays[i].DesktopRect;
      if (cursor.x >= r.left && cursor.x < r.right && cursor.y >= r.top && cursor.y < r.bottom) index = i;
    }
    if (index < 0) return -1;
  }
  if (index >= s.displayCount) return -1;
  s.chosenIndex = index;
  s.chosenSet = 1;
  return 0;
}

int Graphics_QueryRefreshRate() {
  WinAPI_LoadOnFirstUse();
  if (!WinAPIData.GetDC) return -1;
  HWND window = static_cast<HWND>(Window_GetMainWindowHandle());
  HDC dc = WinAPIData.GetDC(window);
  if (!dc) return -1;
  const int rate = Caps(dc, VREFRESH);
  WinAPIData.ReleaseDC(window, dc);
  // Windows reports 0 or 1 for a hardware default rate, so such low values count as unknown.
  return rate < 20 ? -1 : rate;
}

// The copy is shallow: its Modes pointer still refers to the list's own array, so it must not be
// freed by the caller or used after GraphicsHw_FreeDisplayInfo.
int Graphics_GetDisplayInfo(int index, DISPLAY_INFO* out) {
  if (!out || !EnsureList() || index < 0 || index >= GraphicsDisplay.displayCount) return -1;
  *out = GraphicsDisplay.displays[index];
  return 0;
}

int Graphics_GetCurrentDisplayIndex() {
  // The outcome is ignored because this function has no error value; an explicit choice wins over
  // the primary monitor.
  EnsureList();
  return GraphicsDisplay.chosenSet ? GraphicsDisplay.chosenIndex : GraphicsDisplay.primaryIndex;
}

int GraphicsHw_ChangeDisplayMode() {
  GRAPHICS_SCREEN_STATE& g = GraphicsScreen;
  Log_AddFormatUtf16(u"画面モードの変更処理を開始します %u x %u  %u bit ", g.screenWidth, g.screenHeight, g.colorDepth);
  Log_Indent();
  Graphics_ChooseFullScreenMode();
  const DISPLAY_MODE chosen = g.chosenDisplayMode;
  if (chosen.ColorBitDepth != 16 && chosen.ColorBitDepth != 32) {
    Log_AddTextUtf16(u"失敗しました\n");
    Log_AddTextWithErrorCode(0x1020003, u"ROvadodが対応していない画面カラーモードが指定されました\n");
    Log_Unindent();
    return -1;
  }
  Log_AddTextUtf16(u"画面解像度を変更します... ");
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  mode.dmBitsPerPel = static_cast<DWORD>(g.colorDepth);
  mode.dmPelsWidth = static_cast<DWORD>(chosen.Width);
  mode.dmPelsHeight = static_cast<DWORD>(chosen.Height);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  // A rate of 0 means no wish, so the field is not flagged and Windows picks the rate.
  if (g.refreshRate != 0) {
    mode.dmDisplayFrequency = static_cast<DWORD>(g.refreshRate);
    mode.dmFields |= DM_DISPLAYFREQUENCY;
  }
  // `mode` is captured by reference, so the changes made between attempts take effect in the next
  // one.
  auto change = [&mode](DWORD flags) {
    return WinAPIData.ChangeDisplaySettingsA && WinAPIData.ChangeDisplaySettingsA(&mode, flags) == DISP_CHANGE_SUCCESSFUL;
  };
  bool changed = change(CDS_FULLSCREEN);
  if (!changed) {
    // The display may refuse the wished rate: any rate then.
    mode.dmFields &= ~static_cast<DWORD>(DM_DISPLAYFREQUENCY);
    // The wish is dropped from the shared screen state as well, so it no longer names a rate that
    // was not applied.
    g.refreshRate = 0;
    changed = change(0);
  }
  // The software renderer draws whatever the display's depth: a 32-bit mode serves a 16-bit screen.
  if (!changed && (GraphicsSystem.notUseHardware || !Graphics_HardwarePath())) {
    mode.dmBitsPerPel = 32;
    changed = change(0);
  }
  if (!changed) {
    Log_AddTextWithErrorCode(0x1020004, u"画面モードの変更に失敗しました\n");
    Log_Unindent();
    return -1;
  }
  // The flag is set only once a change has succeeded; the failing exits leave it untouched.
  GraphicsDisplay.displayModeChanged = 1;
  Log_AddTextUtf16(u"成功しました\n");
  GraphicsPresent.blackBorderCountdown = 10;
  Log_Unindent();
  return 0;
}

}  // namespace VuZor
