// The main window's start-up and shutdown, COM, the system information and the module's state.
#include "VzWindow.h"

#include "RoVirozeruScreen.h"
#include "VzASyncLoad.h"
#include "VzChar.h"
#include "VzFile.h"
#include "VzInputString.h"
#include "VzLog.h"
#include "VzSystemWin.h"
#include "vzplat/Registry.h"
#include "vzplat/WinSysInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace VuZor {

namespace {

// Copies at most units - 1 characters and then writes the terminator, so units must be at least 1.
// With units 4, "ABCDE" becomes "ABC". A null src gives an empty string.
void CopyText(char16_t* dest, size_t units, const char16_t* src) {
  size_t i = 0;
  for (; src && src[i] && i + 1 < units; ++i) dest[i] = src[i];
  dest[i] = 0;
}

// Start-up clears the record except the settings made before it.
void ClearKeepingSettings() {
  // The copy is taken first because s refers to the global record itself, which the next
  // assignment resets. A field not copied back below falls to its WINDOW_STATE default, so a new
  // setting that may be made before start-up needs its own line here.
  WINDOW_STATE kept = WindowState;
  WINDOW_STATE& s = WindowState;
  s = WINDOW_STATE{};
  s.WindowModeFlag = kept.WindowModeFlag;
  std::memcpy(s.TitleText, kept.TitleText, sizeof(s.TitleText));
  s.TitleSet = kept.TitleSet;
  std::memcpy(s.ClassName, kept.ClassName, sizeof(s.ClassName));
  s.IconId = kept.IconId;
  s.StyleMode = kept.StyleMode;
  s.Resizable = kept.Resizable;
  s.SizingKeepsScale = kept.SizingKeepsScale;
  s.SizeScaleSet = kept.SizeScaleSet;
  s.SizeScaleX = kept.SizeScaleX;
  s.SizeScaleY = kept.SizeScaleY;
  s.PositionRequested = kept.PositionRequested;
  s.RequestedX = kept.RequestedX;
  s.RequestedY = kept.RequestedY;
  s.AlwaysRun = kept.AlwaysRun;
  s.UserWindowProc = kept.UserWindowProc;
  s.MouseVisible = kept.MouseVisible;
  // These three are results of Window_LogSystemInfo, and ComInitialised is the mark of
  // Window_InitCom, both of which may run before start-up. Without the mark Window_EndCom would
  // return -1 and leave COM open.
  std::memcpy(s.OsName, kept.OsName, sizeof(s.OsName));
  s.OsVersionCode = kept.OsVersionCode;
  s.ProcessorCount = kept.ProcessorCount;
  s.ComInitialised = kept.ComInitialised;
  s.DialogWindow = kept.DialogWindow;
  s.AcceleratorTable = kept.AcceleratorTable;
  s.NotOwnWindow = kept.NotOwnWindow;
  s.MenuOff = kept.MenuOff;
  s.ClipCursorSetting = kept.ClipCursorSetting;
  s.SwitchOnMaximize = kept.SwitchOnMaximize;
  s.ModeChangeCallback = kept.ModeChangeCallback;
  s.ModeChangeData = kept.ModeChangeData;
}

void RequestQuit() {
  WindowState.QuitRequested = 1;
  System_RequestQuit();
}

void LogMemory() {
  double total = 0, avail = 0;
  // Codes above 261 are those DecideNt gives from "2000" (262) upwards. The entry is looked up at
  // run time, so a system without it falls through to the older call below.
  if (WindowState.OsVersionCode > 261) {
    typedef BOOL(WINAPI * GLOBALMEMORYSTATUSEX)(MEMORYSTATUSEX*);
    auto statusEx = reinterpret_cast<GLOBALMEMORYSTATUSEX>(reinterpret_cast<void*>(
        vzplat::GetProcAddress(vzplat::LoadLibraryA("Kernel32.dll"), "GlobalMemoryStatusEx")));
    if (statusEx) {
      MEMORYSTATUSEX m{};
      // The call fails unless dwLength holds the size of the structure beforehand.
      m.dwLength = sizeof(m);
      if (statusEx(&m)) {
        total = static_cast<double>(m.ullTotalPhys);
        avail = static_cast<double>(m.ullAvailPhys);
        Log_AddFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", total / 1048576.0, avail / 1048576.0);
      }
    }
  }
  // total is still 0 when the newer call was skipped, not found or failed, so just one of the two
  // ways writes the memory line. 1048576 is the number of bytes in a megabyte.
  if (total == 0 && WinAPIData.GlobalMemoryStatus) {
    MEMORYSTATUS m{};
    m.dwLength = sizeof(m);
    WinAPIData.GlobalMemoryStatus(reinterpret_cast<struct _MEMORYSTATUS*>(&m));
    Log_AddFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", m.dwTotalPhys / 1048576.0, m.dwAvailPhys / 1048576.0);
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%.2fMB\n", m.dwAvailPhys / 1048576.0);
    if (WinAPIData.OutputDebugStringA) WinAPIData.OutputDebugStringA(buffer);
  }
}

// Picks the clock by a short race: both are read in a loop and the changes of each are counted.
// The loop stops at 60 changes of either clock, after about a second, or at the bound on reads.
void TimerSetUp() {
  LARGE_INTEGER frequency{};
  WinAPIData.QueryPerformanceFrequency(&frequency);
  WindowState.UsePerformanceCounter = frequency.QuadPart != 0;
  // Preset so that a missing timeGetDevCaps leaves a period of 1 ms.
  TIMECAPS caps{1, 1000000};
  if (WinAPIData.timeGetDevCaps) WinAPIData.timeGetDevCaps(&caps, sizeof(caps));
  // Remembered so that Window_EndAfterFailedStart can pass timeEndPeriod the same value that
  // timeBeginPeriod got here.
  WindowState.TimerPeriod = caps.wPeriodMin;
  if (WinAPIData.timeBeginPeriod) WinAPIData.timeBeginPeriod(caps.wPeriodMin);
  // With only one clock there is nothing to compare, and the flag set above stands.
  if (!WindowState.UsePerformanceCounter || !WinAPIData.timeGetTime) return;

  Log_AddTextUtf16(u"タイマーの精度を検査します\n");
  int mmCount = 0, pcCount = 0;
  DWORD start = WinAPIData.timeGetTime(), lastMm = start;
  LARGE_INTEGER lastPc{};
  WinAPIData.QueryPerformanceCounter(&lastPc);
  // A clock that never moves (a frozen test clock) must not hold start-up: the reads are bounded.
  for (long reads = 0; mmCount < 60 && pcCount < 60 && reads < 50000000; ++reads) {
    DWORD mm = WinAPIData.timeGetTime();
    LARGE_INTEGER pc{};
    WinAPIData.QueryPerformanceCounter(&pc);
    if (mm != lastMm) ++mmCount;
    if (pc.QuadPart != lastPc.QuadPart) ++pcCount;
    lastMm = mm;
    lastPc = pc;
    // The subtraction is unsigned, so it stays right when the millisecond count wraps: from
    // 0xFFFFFFF0 to 0x10 gives 32.
    if (mm - start > 999) break;
  }
  Log_AddFormatUtf16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", mmCount, pcCount);
  // The performance counter loses only when it changed less often than the multimedia timer; a tie
  // keeps it.
  if (pcCount < mmCount) {
    Log_AddFormatUtf16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", static_cast<int>(caps.wPeriodMin));
    WindowState.UsePerformanceCounter = 0;
  } else {
    Log_AddFormatUtf16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                       static_cast<double>(frequency.QuadPart) / 1000.0);
  }
}

// Works from the inside out: style, then scale, then client size, then the outer rectangle with
// its frame, and last the centred or requested position. Returns null if the window could not be
// created.
HWND CreateWindowed() {
  WINDOW_STATE& s = WindowState;
  Log_AddTextUtf16(u"ウインドウモード起動用のウインドウを作成します\n");
  s.MouseVisible = 1;
  // A StyleMode outside 0 to 11 uses preset 0. Window_Initialize repeats this test when it picks
  // the show command, so the two must change together.
  const WINDOW_STYLE_PRESET& preset = WindowStylePresets[s.StyleMode >= 0 && s.StyleMode < 12 ? s.StyleMode : 0];
  DWORD style = preset.Style | (s.Resizable == 1 ? WS_THICKFRAME : 0);
  DWORD exStyle = preset.ExStyle;

  int width = 0, height = 0, dpiX = 96, dpiY = 96;
  int monitorLeft = 0, monitorTop = 0, desktopWidth = 0, desktopHeight = 0;
  Window_GetDesktopInfo(&width, &height, nullptr, nullptr, &monitorLeft, &monitorTop, &desktopWidth, &desktopHeight,
                        &dpiX, &dpiY);
  // When no desktop size came back, the first pair from the same call is used for centring
  // instead.
  if (desktopWidth <= 0 || desktopHeight <= 0) {
    desktopWidth = width;
    desktopHeight = height;
  }
  // Follows the monitor's DPI only while no scale was set by the program. At 144 dpi a scale of
  // 1.0 becomes 1.5. It has to come before the scale fields are read for the client size.
  if (s.SizeScaleSet == 0 && (dpiX != 96 || dpiY != 96)) {
    double x = 0, y = 0;
    Window_GetSizeScale(&x, &y);
    Window_SetSizeScale(x * dpiX / 96.0, y * dpiY / 96.0);
  }
  int screenW = 0, screenH = 0;
  Window_GetScreenClientSize(&screenW, &screenH);
  // A scale that is zero or negative counts as 1.0, so it can't produce an empty window.
  double scaleX = s.SizeScaleX > 0 ? s.SizeScaleX : 1.0, scaleY = s.SizeScaleY > 0 ? s.SizeScaleY : 1.0;
  int clientW = Window_DoubleToInt(screenW * scaleX), clientH = Window_DoubleToInt(screenH * scaleY);

  RECT r{0, 0, clientW, clientH};
  // Grows the client rectangle by the frame, which makes left and top zero or negative. If 640x480
  // becomes (-8, -31)-(648, 488), the window is 656x519 and FrameTop is 31.
  WinAPIData.AdjustWindowRectEx(&r, style, FALSE, exStyle);
  s.FrameTop = -r.top;
  int windowW = r.right - r.left, windowH = r.bottom - r.top;
  // Centres the outer window on the desktop area, then shifts it by the frame's left and top
  // offsets. With a 1920x1080 desktop at 0,0 and the 656x519 window, x is 632 - 8 = 624 and y is
  // 280 - 31 = 249.
  int x = (desktopWidth - windowW) / 2 + monitorLeft + r.left;
  int y = (desktopHeight - windowH) / 2 + monitorTop + r.top;
  Log_AddFormatUtf16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", x, y, x + windowW, y + windowH);
  // A requested position replaces the centred one. Window_Initialize clears the flag once the
  // window stands, so a request serves one start.
  if (s.PositionRequested == 1) {
    x = s.RequestedX;
    y = s.RequestedY;
  }
  return WinAPI_CreateWindowEx(exStyle, reinterpret_cast<LPCWSTR>(s.ClassName), reinterpret_cast<LPCWSTR>(s.TitleText),
                               style, x, y, windowW, windowH, nullptr, nullptr, s.InstanceHandle, nullptr);
}

HWND CreateFullScreen() {
  WINDOW_STATE& s = WindowState;
  Log_AddTextUtf16(u"フルスクリーンモード用のウインドウを作成します\n");
  GraphicsHw_SetupDisplayInfo();
  int width = 0, height = 0, monitorLeft = 0, monitorTop = 0, dpiX = 96, dpiY = 96;
  Window_GetDesktopInfo(&width, &height, nullptr, nullptr, &monitorLeft, &monitorTop, nullptr, nullptr, &dpiX, &dpiY);
  if (s.SizeScaleSet == 0 && (dpiX != 96 || dpiY != 96)) {
    double x = 0, y = 0;
    Window_GetSizeScale(&x, &y);
    Window_SetSizeScale(x * dpiX / 96.0, y * dpiY / 96.0);
  }
  // Only recorded here; Window_Initialize applies it through Window_SetMouseCursorVisible after
  // the window is shown.
  s.MouseVisible = 0;
  int screenW = 0, screenH = 0;
  Window_GetScreenClientSize(&screenW, &screenH);
  HWND window = WinAPI_CreateWindowEx(WS_EX_TOPMOST, reinterpret_cast<LPCWSTR>(s.ClassName),
                                      reinterpret_cast<LPCWSTR>(s.TitleText), WS_POPUP, monitorLeft, monitorTop, screenW,
                                      screenH, nullptr, nullptr, s.InstanceHandle, nullptr);
  int mode = Graphics_GetFullScreenModeInEffect();
  // The rectangle starts as the whole monitor area, in screen coordinates. For modes 2 and 3 it
  // shrinks or grows to the screen size: on a monitor at 1920,0 with a 1280x720 screen it ends at
  // 3200,720.
  s.ClientRect = RECT{monitorLeft, monitorTop, monitorLeft + width, monitorTop + height};
  if (mode == 2 || mode == 3) {
    s.ClientRect.right = monitorLeft + screenW;
    s.ClientRect.bottom = monitorTop + screenH;
  }
  return window;
}

}  // namespace

// ---- COM ------------------------------------------------------------------------------------------

int Window_InitCom() {
  WinAPI_LoadOnFirstUse();
  // Each successful CoInitializeEx needs one CoUninitialize, so a second call stops here with -1
  // rather than opening COM twice.
  if (WindowState.ComInitialised == 1) return -1;
  Log_AddTextUtf16(u"ＣＯＭの初期化... ");
  // A missing entry point is treated like a failed call. Failure also returns 0, and only
  // ComInitialised tells the two outcomes apart.
  HRESULT hr = WinAPIData.CoInitializeEx ? WinAPIData.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
  if (FAILED(hr)) {
    Log_AddTextUtf16(u"失敗\n");
    return 0;
  }
  Log_AddTextUtf16(u"成功\n");
  WindowState.ComInitialised = 1;
  return 0;
}

// Counterpart of Window_InitCom. It returns -1 and does nothing when COM was not opened through
// it, which keeps the calls balanced.
int Window_EndCom() {
  WinAPI_LoadOnFirstUse();
  if (WindowState.ComInitialised == 0) return -1;
  if (WinAPIData.CoUninitialize) WinAPIData.CoUninitialize();
  Log_AddTextUtf16(u"ＣＯＭを終了... 完了\n");
  WindowState.ComInitialised = 0;
  return 0;
}

// ---- System information -----------------------------------------------------------------------------

namespace {

// Text is appended to "Windows". Code rises with newer NT releases, which lets LogMemory compare
// it with a single threshold; 0 stands for a version that was not recognised.
struct OS_DECISION {
  const char16_t* Text;
  int Code;
};

// Maps a version number to its name and code. 6.1 gives "7" and 265, and 6.4 falls to the default,
// "10" and 268. Anything past 10.0, or a major of 7 to 9, gives an empty name and 0.
OS_DECISION DecideNt(DWORD major, DWORD minor, DWORD build) {
  if (major <= 3) return {u"NT 3.51", 260};
  if (major == 4) return {u"4.0", 261};
  if (major == 5) return minor == 0 ? OS_DECISION{u"2000", 262} : OS_DECISION{u"XP", 263};
  if (major == 6) {
    switch (minor) {
      case 0: return {u"Vista", 264};
      case 1: return {u"7", 265};
      case 2: return {u"8", 266};
      case 3: return {u"8.1", 267};
      default: return {u"10", 268};
    }
  }
  // Windows 11 still reports version 10.0, so only the build separates them: 19045 gives "10" and
  // 22631 gives "11".
  if (major == 10 && minor == 0) return build >= 22000 ? OS_DECISION{u"11", 269} : OS_DECISION{u"10", 268};
  return {u"", 0};
}

}  // namespace

int Window_LogSystemInfo() {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  Log_AddTextUtf16(u"システムの情報を出力します\n");
  Log_Indent();

  SYSTEM_INFO info{};
  if (WinAPIData.GetSystemInfo) WinAPIData.GetSystemInfo(reinterpret_cast<struct _SYSTEM_INFO*>(&info));
  s.ProcessorCount = static_cast<int32_t>(info.dwNumberOfProcessors);
  Log_AddFormatUtf16(u"論理プロセッサの数 : %d", s.ProcessorCount);

  Log_AddTextUtf16(u"ＯＳ  ");
  std::u16string text = u"Windows";
  OSVERSIONINFOW v{};
  // The size must be filled in before the call, or GetVersionExW fails and the record stays zero.
  v.dwOSVersionInfoSize = sizeof(v);
  if (WinAPIData.GetVersionExW) WinAPIData.GetVersionExW(&v);
  DWORD build = v.dwBuildNumber;
  std::u16string servicePack = reinterpret_cast<const char16_t*>(v.szCSDVersion);
  int code = 0;
  bool decided = false;
  bool hasVerify = WinAPIData.VerifyVersionInfoW && WinAPIData.VerSetConditionMask;
  // GetVersionExW can report 6.2 on newer systems to a program whose manifest doesn't declare
  // them, so from 6.2 up a second source is asked. A report of 6.1 or 10.0 has a minor of at most
  // 1 and goes to the plain decision below.
  if (v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion > 5 && v.dwMinorVersion > 1 &&
      (WinAPIData.RtlGetVersion || hasVerify)) {
    decided = true;
    if (WinAPIData.RtlGetVersion) {
      OSVERSIONINFOW r{};
      r.dwOSVersionInfoSize = sizeof(r);
      WinAPIData.RtlGetVersion(&r);
      build = r.dwBuildNumber;
      servicePack = reinterpret_cast<const char16_t*>(r.szCSDVersion);
      if (r.dwMajorVersion == 6 || r.dwMajorVersion == 10) {
        OS_DECISION d = DecideNt(r.dwMajorVersion, r.dwMinorVersion, r.dwBuildNumber);
        // Lets through every 6.x and exactly 10.0. For other versions the text stays "Windows" and
        // the code 0.
        if (r.dwMajorVersion == 6 || r.dwMinorVersion == 0) {
          text += d.Text;
          code = d.Code;
        }
      }
    } else {
      // Asks the system whether its version meets the given comparison with major.minor, since
      // this call answers yes or no and never hands out the number. The mask must carry the
      // condition for both fields.
      auto atLeast = [](DWORD major, DWORD minor, BYTE condition) {
        OSVERSIONINFOEXW q{};
        q.dwOSVersionInfoSize = sizeof(q);
        q.dwMajorVersion = major;
        q.dwMinorVersion = minor;
        ULONGLONG mask = WinAPIData.VerSetConditionMask(0, VER_MAJORVERSION, condition);
        mask = WinAPIData.VerSetConditionMask(mask, VER_MINORVERSION, condition);
        return WinAPIData.VerifyVersionInfoW(&q, VER_MAJORVERSION | VER_MINORVERSION, mask) != 0;
      };
      // This path learns no exact build, so the one reported earlier is dropped; a build of 0 also
      // leaves the whole Build part out of the name.
      build = 0;
      servicePack.clear();
      // Tested from newest to oldest, and the first match wins. A 6.3 system fails the 10.0 and
      // 6.4 tests and stops at "8.1"; reversing the order would give every newer system the oldest
      // name.
      if (atLeast(10, 0, VER_GREATER)) {
        text += u"10 After";
        code = 268;
      } else if (atLeast(10, 0, VER_GREATER_EQUAL) || atLeast(6, 4, VER_GREATER_EQUAL)) {
        text += u"10";
        code = 268;
      } else if (atLeast(6, 3, VER_GREATER_EQUAL)) {
        text += u"8.1";
        code = 267;
      } else {
        text += u"8";
        code = 266;
      }
    }
  }
  if (!decided) {
    if (v.dwPlatformId == VER_PLATFORM_WIN32s) {
      text += u"3.1";
      code = 0;
    } else if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
      if (v.dwMinorVersion == 0) {
        text += u"95";
        if (!servicePack.empty() && servicePack[0] == u'C') text += u"OSR2";
        code = 1;
      } else if (v.dwMinorVersion == 10) {
        text += u"98";
        if (!servicePack.empty() && servicePack[0] == u'A') text += u"SE";
        code = 2;
      } else {
        text += u"Me";
        code = 3;
      }
    } else {
      OS_DECISION d = DecideNt(v.dwMajorVersion, v.dwMinorVersion, 0);  // 10.0 is "10" whatever the build
      text += d.Text;
      code = d.Code;
    }
  }
  s.OsVersionCode = code;
  std::u16string name = text;
  // For build 19045 without a service pack the name becomes "Windows10 ( Build 19045  )". The
  // digits are plain ASCII, so widening them unit by unit is exact.
  if (build != 0) {
    std::string b = std::to_string(build);
    name = text + u" ( Build " + std::u16string(b.begin(), b.end()) + u" " + servicePack + u" )";
  }
  // A system that is no Windows names itself and the services the library's calls stand on.
  using HostDescribe = int (*)(int, LPWSTR, int);
  const auto describe = reinterpret_cast<HostDescribe>(WinAPI_GetNtdllFunction("HostDescribeW"));
  char16_t host[256];
  // Returns false when the function wasn't found or gave no text. host is uninitialised until a
  // call succeeds, so it is read only after described returned true.
  auto described = [&](int what) { return describe && describe(what, reinterpret_cast<LPWSTR>(host), 256) > 0; };
  CopyText(s.OsName, 256, name.c_str());
  // The host's own description changes only the log line; s.OsName keeps the name worked out
  // above.
  Log_AddFormatUtf16(u"%s", described(0) ? host : s.OsName);
  if (described(1)) Log_AddFormatUtf16(u"ビデオ  %s", host);
  if (described(2)) Log_AddFormatUtf16(u"入力  %s", host);

  TIMECAPS caps{1, 1000000};
  if (WinAPIData.timeGetDevCaps) WinAPIData.timeGetDevCaps(&caps, sizeof(caps));
  if (WinAPIData.timeBeginPeriod) WinAPIData.timeBeginPeriod(caps.wPeriodMin);
  Log_Unindent();
  return 0;
}

// ---- Start-up and shutdown ----------------------------------------------------------------------------

int Window_GetScreenClientSize(int* width, int* height) {
  if (WindowState.WindowModeFlag == 1) {
    Graphics_GetConfiguredScreenSize(width, height);
    return 0;
  }
  // Must run before chosenDisplayMode is read, as it makes the choice. If that leaves no usable
  // size, the configured one is returned instead.
  Graphics_ChooseFullScreenMode();
  const DISPLAY_MODE& mode = GraphicsScreen.chosenDisplayMode;
  if (mode.Width <= 0 || mode.Height <= 0) {
    Graphics_GetConfiguredScreenSize(width, height);
    return 0;
  }
  if (width) *width = mode.Width;
  if (height) *height = mode.Height;
  return 0;
}

namespace {

// The class start-up registers: the one set, else the caption set before start-up, else the
// library's default.
const char16_t* StartupClassName() {
  // Window_ClaimClass and Window_Initialize both take the name from here, so they look for the
  // same class as long as name and caption don't change in between. The result may point into
  // WindowState, so it is valid only while that text stands.
  const WINDOW_STATE& s = WindowState;
  if (s.ClassName[0]) return s.ClassName;
  return s.TitleSet ? s.TitleText : u"Z123987U";
}

}  // namespace

int Window_SetClassName(const char* text) {
  if (!text) return -1;
  char16_t wide[256];
  // The buffer size is passed in bytes. On null or failed conversion the function returns -1
  // before ClassName is touched, so an earlier name survives.
  if (Char_ConvertString(text, -1, CHAR_CODE_FORMAT_UTF8, wide, sizeof(wide), CHAR_CODE_FORMAT_UTF16LE) <= 0)
    return -1;
  CopyText(WindowState.ClassName, 256, wide);
  return 0;
}

namespace {

// The class this program claimed, marked until the window side ends.
std::u16string g_claimedClass;

void LetClaimGo() {
  // An empty name means nothing is claimed, so repeated calls do nothing. The name is cleared only
  // after the release, which needs it.
  if (g_claimedClass.empty()) return;
  vzplat::Window_UnclaimClass(reinterpret_cast<LPCWSTR>(g_claimedClass.c_str()));
  g_claimedClass.clear();
}

}  // namespace

int Window_ClaimClass() {
  WinAPI_LoadOnFirstUse();
  const char16_t* cls = StartupClassName();
  // A repeated call for the class already held succeeds without trying to mark it again. Otherwise
  // 0 means go on and 1 means another copy has the class.
  if (g_claimedClass == cls) return 0;
  if (WinAPI_FindWindow(reinterpret_cast<LPCWSTR>(cls), nullptr)) return 1;
  // Held from here, not from the window's creation: two copies started together never both pass,
  // and one without a display marks its class too.
  const vzplat::ClassMark mark = vzplat::Window_ClaimClass(reinterpret_cast<LPCWSTR>(cls));
  if (mark == vzplat::ClassMark::HeldElsewhere) return 1;
  if (mark == vzplat::ClassMark::Unmarked) {
    // No other copy was found, so this one runs; a copy started beside it will not find it either.
    const std::string line = "二重起動検査の印 " + vzplat::Window_ClassLockPath(reinterpret_cast<LPCWSTR>(cls)) +
                             " を付けられないまま起動します（" + std::strerror(errno) + "）\n";
    std::u16string wide(line.size() + 1, u'\0');  // no more units than the bytes
    if (Char_ConvertString(line.c_str(), -1, CHAR_CODE_FORMAT_UTF8, wide.data(),
                           wide.size() * sizeof(char16_t), CHAR_CODE_FORMAT_UTF16LE) > 0)
      Log_AddTextUtf16(wide.c_str());
  }
  // The earlier claim is dropped only now, so a refusal above leaves it in force. The new name is
  // recorded even when it could not be marked.
  LetClaimGo();
  g_claimedClass = cls;
  return 0;
}

void Window_LoadVideoInBackground() { vzplat::Video_LoadInBackground(); }

// Returns 0 when the window system started, else -1 with the reason cut to fit. With size 8, "no
// display" becomes "no disp" plus the terminator. A null reason or a size of 0 skips the text.
int Window_StartWindowSystem(char* reason, int size) {
  if (vzplat::Video_Start()) return 0;
  if (reason && size > 0) {
    const std::string why = vzplat::Video_StartError();
    const size_t n = std::min(why.size(), static_cast<size_t>(size - 1));
    why.copy(reason, n);
    reason[n] = 0;
  }
  return -1;
}

// Order matters here: the record is cleared before anything is stored in it, the class name is
// fixed before the search for another copy, and the loading threads start last. Failures return -1
// after requesting a quit and leave the cleaning up to the two end functions below.
int Window_Initialize() {
  WinAPI_LoadOnFirstUse();
  ClearKeepingSettings();
  WINDOW_STATE& s = WindowState;

  s.InstanceHandle = WinAPI_GetModuleHandle(nullptr);
  // A nonzero id also tells Window_EndAfterFailedStart that start-up got far enough to have
  // something to undo.
  s.MainThreadId = WinAPIData.GetCurrentThreadId();
  ASyncLoad_Initialize(s.MainThreadId);
  File_InitFileAccess();

  // From here on the search, the registration, the creation and the later unregistering all use
  // this one stored name.
  if (s.ClassName[0] == 0) CopyText(s.ClassName, 256, StartupClassName());
  LogMemory();
  int screenW = 0, screenH = 0;
  Window_GetScreenClientSize(&screenW, &screenH);
  TimerSetUp();
  WinAPI_SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);

  Log_AddTextUtf16(u"ソフトの二重起動検査... ");
  if (WinAPI_FindWindow(reinterpret_cast<LPCWSTR>(s.ClassName), nullptr)) {
    Log_AddTextWithErrorCode(0x01010002, u"二重起動されています、ソフトを終了します\n");
    RequestQuit();
    return -1;
  }
  Log_AddTextUtf16(u"二重起動はされていませんでした\n");

  // A quit message left in the queue by an earlier run of the library in this process (its window
  // destroyed after the last pump) would end this run at its first pump.
  MSG stale{};
  // The handle -1 restricts the search to messages that belong to no window, which is how a quit
  // message arrives. Messages for windows stay in the queue.
  while (WinAPI_PeekMessage(&stale, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }

  // Stays 1 through registration, creation and the first showing, during which Window_Proc is
  // already called. A new early return between here and the reset must clear it, as the failure
  // path does.
  s.CreatingWindow = 1;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = Window_Proc;
  wc.hInstance = s.InstanceHandle;
  wc.hIcon = WinAPI_LoadIcon(s.InstanceHandle, s.IconId ? MAKEINTRESOURCEW(s.IconId) : IDI_APPLICATION);
  wc.hCursor = WinAPI_LoadCursor(nullptr, IDC_ARROW);
  // With a null brush the system doesn't paint the background, so drawn content isn't erased
  // before a repaint.
  wc.hbrBackground = static_cast<HBRUSH>(WinAPIData.GetStockObject ? WinAPIData.GetStockObject(NULL_BRUSH) : nullptr);
  wc.lpszClassName = reinterpret_cast<LPCWSTR>(s.ClassName);
  Log_AddTextUtf16(u"ウインドウクラスを登録します... ");
  if (WinAPI_RegisterClassEx(&wc)) Log_AddTextUtf16(u"登録に成功しました\n");
  else RequestQuit();

  if (!s.TitleSet) CopyText(s.TitleText, 256, u"VuZor");

  HWND window = s.WindowModeFlag == 1 ? CreateWindowed() : CreateFullScreen();
  if (!window) {
    RequestQuit();
    Log_AddTextWithErrorCode(0x01010003, u"ウインドウの作成に失敗しました\n");
    s.CreatingWindow = 0;
    return -1;
  }
  // Set only once creation succeeded. It decides which end applies: Window_Terminate does its full
  // work only with a window, Window_EndAfterFailedStart only without one.
  s.MainWindow = window;
  Log_AddTextUtf16(u"ウインドウの作成に成功しました\n");
  Log_AddTextUtf16(u"ウインドウを表示します\n");
  WinAPIData.ShowWindow(window, WindowStylePresets[s.StyleMode >= 0 && s.StyleMode < 12 ? s.StyleMode : 0].ShowCommand);
  WinAPIData.UpdateWindow(window);
  if (WinAPIData.RegisterTouchWindow) WinAPIData.RegisterTouchWindow(window, 0);

  s.ClosePosted = 0;
  s.WindowDestroyed = 0;
  s.ActiveFlag = 1;
  if (s.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0) {
    Log_AddTextUtf16(u"カーソルを不可視にしました\n");
    WinAPIData.SetCursor(nullptr);
  }
  Log_AddTextUtf16(u"ＩＭＥを無効にしました\n");
  if (WinAPIData.WINNLSEnableIME) WinAPIData.WINNLSEnableIME(window, InputString_GetImeUseSetting() ? TRUE : FALSE);
  if (Window_IsWindowedOrDesktopMode()) {
    RECT c{};
    WinAPIData.GetClientRect(window, &c);
    // Both corners are converted from client to screen coordinates. A 640x480 client area whose
    // corner lies at 632,280 gives 632,280-1272,760. CreateFullScreen has already filled
    // ClientRect for the other modes.
    POINT tl{c.left, c.top}, br{c.right, c.bottom};
    WinAPIData.ClientToScreen(window, &tl);
    WinAPIData.ClientToScreen(window, &br);
    s.ClientRect = RECT{tl.x, tl.y, br.x, br.y};
  }
  Window_SetMouseCursorVisible(s.MouseVisible);
  s.CloseState = 0;
  WinAPIData.BringWindowToTop(window);
  Window_FitToScreen();
  s.CreatingWindow = 0;
  s.PositionRequested = 0;
  if (WinAPIData.DragAcceptFiles) WinAPIData.DragAcceptFiles(window, FALSE);

  // The window exists by now, so after a failure here it is Window_Terminate that has to clean up.
  if (ASyncLoad_SetupThreads(s.ProcessorCount) != 0) {
    Log_AddTextWithErrorCode(0x01010004, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
    RequestQuit();
    return -1;
  }
  return 0;
}

int Window_Terminate() {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  // Without a window only the class claim is released; the rest of a broken start belongs to
  // Window_EndAfterFailedStart.
  if (!s.MainWindow) {
    LetClaimGo();
    return 0;
  }
  Log_AddTextUtf16(u"ウィンドウ関連の終了処理... ");
  WinAPI_SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
  // This and the cursor are restored before the close is posted, while the window handle is still
  // valid.
  if (WinAPIData.WINNLSEnableIME) WinAPIData.WINNLSEnableIME(s.MainWindow, TRUE);
  Window_SetMouseCursorVisible(1);
  // Posts WM_CLOSE once at most; if a close is already under way, the loop below just waits for
  // it.
  if (s.ClosePosted == 0) {
    s.ClosePosted = 1;
    WinAPI_PostMessage(s.MainWindow, WM_CLOSE, 0, 0);
  }
  // Bounded: an application hook may keep the window from closing; the end destroys it then.
  for (int i = 0; i < 500 && System_ProcessMessagesUnlocked() == 0 && s.WindowDestroyed != 1; ++i) {
  }
  // Comes after the message loop because a class can't be unregistered while a window of it
  // exists.
  WinAPI_UnregisterClass(reinterpret_cast<LPCWSTR>(s.ClassName), s.InstanceHandle);
  InputString_DeleteAllFields();
  // Threads are closed first, then the read handles, then the rest of the loading system.
  // Window_EndAfterFailedStart keeps the same order.
  ASyncLoad_CloseThreads();
  File_TerminateReadHandles();
  ASyncLoad_Terminate();
  TIMECAPS caps{1, 1000000};
  if (WinAPIData.timeGetDevCaps) WinAPIData.timeGetDevCaps(&caps, sizeof(caps));
  // timeEndPeriod must get the same period that timeBeginPeriod was given, which is again the
  // device's minimum, or 1 when it can't be asked.
  if (WinAPIData.timeEndPeriod) WinAPIData.timeEndPeriod(caps.wPeriodMin);
  // After the window went: a copy started next (the game's own restart) finds the class free.
  LetClaimGo();
  Log_AddTextUtf16(u"完了\n");
  return 0;
}

void Window_LetClaimGo() { LetClaimGo(); }

int Window_EndAfterFailedStart() {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  // A class claimed without any start-up isn't released on this early return; Window_LetClaimGo
  // does that.
  if (s.MainWindow || s.MainThreadId == 0) return 0;  // nothing taken, or Window_Terminate ran
  WinAPI_UnregisterClass(reinterpret_cast<LPCWSTR>(s.ClassName), s.InstanceHandle);
  ASyncLoad_CloseThreads();
  File_TerminateReadHandles();
  ASyncLoad_Terminate();
  if (WinAPIData.timeEndPeriod && s.TimerPeriod) WinAPIData.timeEndPeriod(s.TimerPeriod);
  // Makes a second call return at the check above, so the timer period isn't ended twice.
  s.MainThreadId = 0;
  LetClaimGo();
  return 0;
}

}  // namespace VuZor
