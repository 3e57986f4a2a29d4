// Displays and monitors, system metrics, device contexts, the cursor, message boxes, DPI, the
// timer capabilities and the version record, over SDL2.
#include "vzplat/WinBase.h"
#include "vzplat/WinUser.h"

#include "Bitmaps.h"
#include "Utf.h"
#include "WindowInternal.h"

#include "SdlLoad.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The desktop bus library keeps a read buffer for the life of the process once SDL's video has
// talked to the session bus (even after SDL_Quit); it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace vzplat {

namespace {

// Guards the video variables below. Video_Init holds it through the whole start, so a second
// thread waits for the outcome. The mutex is not recursive: nothing called from inside
// Video_Init's locked part may call Video_Init or Video_IsVideoThread again.
std::mutex g_videoLock;
// Set before the attempt and not cleared, so a failed start is final: later calls get the stored
// g_videoOk without a second try.
bool g_videoTried = false;
bool g_videoOk = false;
std::string g_videoError;
// The thread that made the one start attempt. Calls that touch SDL windows or the cursor check it
// through Video_IsVideoThread.
std::thread::id g_videoThread;

// Guards message boxes, cursor state, window device contexts, fill colours and the DPI awareness.
// ShowCursor and SetCursor hold it while ApplyCursor takes g_videoLock, so the order is desk lock
// first, video lock second; taking them the other way round could deadlock.
std::mutex g_deskLock;
std::vector<MessageBoxRecord> g_boxes;
// The answer MessageBoxW gives when no dialog was answered; 0 stands for the first button of the
// box's set.
int g_boxAnswer = 0;
int g_testDepth = 0;
// Above 0 it overrides every other source of DPI, including the test displays' own.
int g_testDpi = 0;
// The cursor shows while this is 0 or more and g_cursor is not null.
int g_cursorCount = 0;
HCURSOR g_cursor = nullptr;
bool g_cursorKnown = false;
POINT g_cursorPos{0, 0};
// Context id to window. A null window marks a context from GetDC(nullptr), which GetDeviceCaps
// answers for display 0.
std::map<uintptr_t, HWND> g_dcs;
std::map<HWND, COLORREF> g_fillColors;
// One counter serves both g_dcs and g_displayDcs, so an id is found in one of the two maps at most
// and GetDeviceCaps can look in both.
uintptr_t g_nextDc = 1;
PROCESS_DPI_AWARENESS g_dpiAwareness = PROCESS_DPI_UNAWARE;
bool g_dpiAwarenessSet = false;

// What an HBRUSH or stock handle points to. The cursor and icon handles use the type too, but for
// them just the address counts.
struct StockObject {
  COLORREF color;  // of a brush
};
// The stock objects; the brushes' colours as GetStockObject's numbers give them.
StockObject g_stock[6] = {{0xFFFFFF}, {0xC0C0C0}, {0x808080}, {0x404040}, {0}, {0}};
// Stands for every loaded cursor: its address is the handle, and its colour is not read.
StockObject g_cursorArrow;
StockObject g_appIcon;

// The handle is the index plus one, so display 0 becomes 1 and is not mistaken for a null monitor.
HMONITOR MonitorOf(int index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1)); }
// The reverse of MonitorOf. A null handle gives -1, so callers check the range before using the
// index.
int IndexOf(HMONITOR m) { return static_cast<int>(reinterpret_cast<uintptr_t>(m)) - 1; }

// Displays the tests put in place of the driver's, and the modes ChangeDisplaySettings put on
// displays (with the driver's own record of each, null for test displays).
std::mutex g_displayLock;
// While this list is not empty it replaces the driver's displays entirely; the two are not mixed.
std::vector<TestDisplay> g_testDisplays;
// A mode in force on a display. hasSdl says whether sdl holds a driver's record; for a test
// display it is false and sdl stays zeroed.
struct ChangedMode {
  TestDisplayMode mode;
  bool hasSdl;
  SDL_DisplayMode sdl;
};
// Keyed by display index. A display without an entry shows its desktop mode.
std::map<int, ChangedMode> g_changedModes;
std::map<uintptr_t, int> g_displayDcs;  // device contexts of displays: id -> display

// Tells whether test displays are in force. The optional copy is taken under the same lock, so the
// caller can use it after the list has been replaced.
bool TestDisplays(std::vector<TestDisplay>* copy = nullptr) {
  std::lock_guard<std::mutex> lock(g_displayLock);
  if (copy) *copy = g_testDisplays;
  return !g_testDisplays.empty();
}

// Returns a copy and not a pointer, since Window_SetTestDisplays may replace the vector once the
// lock is released. False also means the index lies outside the list.
bool TestDisplayAt(int index, TestDisplay* d) {
  std::lock_guard<std::mutex> lock(g_displayLock);
  if (index < 0 || index >= static_cast<int>(g_testDisplays.size())) return false;
  *d = g_testDisplays[static_cast<size_t>(index)];
  return true;
}

// False means the display has no changed mode; *m is then left as it was.
bool ChangedModeOf(int index, ChangedMode* m) {
  std::lock_guard<std::mutex> lock(g_displayLock);
  auto it = g_changedModes.find(index);
  if (it == g_changedModes.end()) return false;
  *m = it->second;
  return true;
}

// SDL reports failure as a negative count, which becomes 0 here, so loops over displays do not
// run.
int DisplayCount() {
  std::vector<TestDisplay> test;
  if (TestDisplays(&test)) return static_cast<int>(test.size());
  return Video_Init() ? std::max(0, SDL_GetNumVideoDisplays()) : 0;
}

// A display whose mode was changed covers the mode's size from its old top-left corner.
bool Bounds(int index, RECT* r) {
  TestDisplay t;
  if (TestDisplayAt(index, &t)) {
    *r = t.bounds;
  } else {
    // TestDisplays is asked again because TestDisplayAt also fails for an index past the test
    // list; such an index must fail here and not reach a real display of the driver.
    SDL_Rect b;
    if (TestDisplays() || !Video_Init() || SDL_GetDisplayBounds(index, &b) != 0) return false;
    *r = RECT{b.x, b.y, b.x + b.w, b.y + b.h};
  }
  // For example, a display at left 1920 and top 0 changed to 1280x720 covers 1920..3200 by 0..720,
  // whatever its desktop size was.
  ChangedMode m;
  if (ChangedModeOf(index, &m)) *r = RECT{r->left, r->top, r->left + m.mode.width, r->top + m.mode.height};
  return true;
}

// The driver's usable area belongs to its own layout, so test displays and displays with a changed
// mode give their full bounds instead. A failed SDL query falls back the same way.
bool WorkArea(int index, RECT* r) {
  SDL_Rect b;
  ChangedMode m;
  if (TestDisplays() || ChangedModeOf(index, &m) || !Video_Init() || SDL_GetDisplayUsableBounds(index, &b) != 0)
    return Bounds(index, r);
  *r = RECT{b.x, b.y, b.x + b.w, b.y + b.h};
  return true;
}

// Counts the bytes a pixel occupies and not its colour bits: a format with 24 colour bits stored
// in 4 bytes gives 32. A format of 0 bytes counts as 32 too.
int BitsOf(const SDL_DisplayMode& m) {
  int bytes = static_cast<int>(SDL_BYTESPERPIXEL(m.format));
  return bytes > 0 ? bytes * 8 : 32;
}

// SDL gives a refresh rate of 0 when it does not know it; callers then see 60.
TestDisplayMode FromSdl(const SDL_DisplayMode& m) {
  return TestDisplayMode{m.w, m.h, BitsOf(m), m.refresh_rate > 0 ? m.refresh_rate : 60};
}

// The mode a display shows without a change.
bool DesktopMode(int index, TestDisplayMode* mode) {
  // A test display's desktop mode is built from its bounds and needs no entry in its mode list.
  TestDisplay t;
  SDL_DisplayMode sdl;
  if (TestDisplayAt(index, &t))
    *mode = TestDisplayMode{t.bounds.right - t.bounds.left, t.bounds.bottom - t.bounds.top, t.bitsPerPixel,
                            t.refreshRate};
  else if (!TestDisplays() && Video_Init() && SDL_GetDesktopDisplayMode(index, &sdl) == 0) *mode = FromSdl(sdl);
  else return false;
  return true;
}

// The mode a display shows now.
bool CurrentMode(int index, TestDisplayMode* mode) {
  // A changed mode wins; without one the desktop mode is the answer.
  ChangedMode m;
  if (!ChangedModeOf(index, &m)) return DesktopMode(index, mode);
  *mode = m.mode;
  return true;
}

// The n-th mode a display lists (with the driver's record of it).
bool ListedMode(int index, int n, TestDisplayMode* mode, SDL_DisplayMode* sdl) {
  // Returns false once n is past the last mode, which is what ends ChangeMode's search and a
  // caller's enumeration. For a test display *sdl is left untouched.
  TestDisplay t;
  if (TestDisplayAt(index, &t)) {
    if (n < 0 || n >= static_cast<int>(t.modes.size())) return false;
    *mode = t.modes[static_cast<size_t>(n)];
    return true;
  }
  SDL_DisplayMode m;
  if (TestDisplays() || !Video_Init() || SDL_GetDisplayMode(index, n, &m) != 0) return false;
  *mode = FromSdl(m);
  if (sdl) *sdl = m;
  return true;
}

// Windows' DPI is a desktop setting, not the panel's physical density: 96 unless the desktop
// asks for scaling (GDK_SCALE, or VZ_DPI naming the DPI itself).
int DesktopDpi() {
  // Order of precedence: the test value, then VZ_DPI, then GDK_SCALE, then 96. GDK_SCALE=2 gives
  // 192; text that atoi reads as 0 is passed over.
  if (g_testDpi > 0) return g_testDpi;
  const char* dpi = getenv("VZ_DPI");
  if (dpi && atoi(dpi) > 0) return atoi(dpi);
  const char* scale = getenv("GDK_SCALE");
  if (scale && atoi(scale) > 1) return 96 * atoi(scale);
  return 96;
}

int DisplayDpi(int index) {
  TestDisplay t;
  // A test display's own DPI counts only while Window_SetTestDpi has set none.
  if (g_testDpi <= 0 && TestDisplayAt(index, &t)) return t.dpi;
  return DesktopDpi();
}

// Names count from 1, so index 0 becomes \\.\DISPLAY1. The text is plain ASCII, which is why
// widening it char by char is enough.
std::u16string DeviceName(int index) {
  std::string n = "\\\\.\\DISPLAY" + std::to_string(index + 1);
  return std::u16string(n.begin(), n.end());
}

int DisplayOfDevice(LPCWSTR device) {
  // No device name means the primary display, index 0. An unknown name gives -1, which callers
  // must reject.
  if (!device) return 0;
  for (int i = 0; i < DisplayCount(); ++i)
    if (DeviceName(i) == device) return i;
  return -1;
}

// Cuts the text to units - 1 and always ends it with a zero. units must be at least 1, because
// units - 1 is unsigned and would wrap at 0.
void CopyW(WCHAR* dst, size_t units, const std::u16string& src) {
  size_t n = std::min(units - 1, src.size());
  std::copy(src.begin(), src.begin() + static_cast<long>(n), dst);
  dst[n] = 0;
}

// Brings SDL's cursor in line with g_cursorCount and g_cursor. Off the video thread nothing is
// shown or hidden; the stored state takes effect at the next call made on that thread. Callers
// hold g_deskLock.
void ApplyCursor() {
  if (!Video_Init() || !Video_IsVideoThread()) return;
  SDL_ShowCursor(g_cursorCount >= 0 && g_cursor ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace

// ---- Video ---------------------------------------------------------------------------------------

bool Video_Init() {
  // The first caller's thread becomes the video thread for good, so the first call belongs on the
  // thread that will own the windows. The hints are set before SDL_InitSubSystem because the start
  // reads them.
  std::lock_guard<std::mutex> lock(g_videoLock);
  if (g_videoTried) return g_videoOk;
  g_videoTried = true;
  if (!vzplat::Sdl_Library(true)) {  // no SDL: headless, as without a display
    // g_videoOk is still false here, so every later call reports the same failure and
    // Video_StartError gives the loader's text.
    g_videoError = Sdl_LoadError();
    return false;
  }
  // Keeps a full-screen window up when it loses the focus instead of minimizing it.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Without a runtime folder no Wayland compositor can be reached, and its client library would
  // say so on standard error: the drivers that could show something are tried without it.
  const char* named = getenv("SDL_VIDEODRIVER");
  // An SDL_VIDEODRIVER that is set but empty counts as not named, here and in the check after the
  // start.
  if ((!named || !*named) && !getenv("XDG_RUNTIME_DIR") && !getenv("WAYLAND_DISPLAY"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
  // A window's close box reaches its own window procedure; the last one closed (a message box's,
  // before the game's window exists) is no request to quit the program.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Signals the program handles itself are not SDL's to turn into its quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, Process_HandlesTerminationSignals() ? "1" : "0");
  // A window's surface (the software present's, a message box's) is the window's shared-memory
  // framebuffer: SDL would otherwise make it a GL renderer's texture, which makes the box's window
  // again and takes the thread's GL binding from the hardware device. SDL_FRAMEBUFFER_ACCELERATION
  // still chooses.
  VZ_SDL(SDL_SetHintWithPriority)(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  g_videoOk = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  // The caller says it in the player's language; the system's own words are kept for it.
  if (!g_videoOk) g_videoError = SDL_GetError();
  // Without a display SDL falls back to drawing nowhere: a window nobody sees is no window, unless
  // that driver was asked for by name (tests, tools).
  const char* asked = getenv("SDL_VIDEODRIVER");
  // Asked only after a successful start. If SDL chose "dummy" or "offscreen" by itself, the
  // subsystem is shut down again and the start counts as failed.
  const char* driver = g_videoOk ? SDL_GetCurrentVideoDriver() : nullptr;
  if (driver && (!asked || !*asked) && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_videoOk = false;
    g_videoError = std::string("only the \"") + driver + "\" video driver, which shows nothing";
  }
  // Recorded after a failed start too, but Video_IsVideoThread also requires g_videoOk, so no
  // thread is the video thread then.
  g_videoThread = std::this_thread::get_id();
  if (g_videoOk) {
    // Still under g_videoLock: these hooks are installed once, before any other thread can see
    // video as started.
    WindowLost_Watch();
    Window_WatchCloses();
    g_cursor = reinterpret_cast<HCURSOR>(&g_cursorArrow);
    SDL_StartTextInput();
  }
  return g_videoOk;
}

// Only loads the library. It leaves Video_Init alone, because the thread that calls that first
// becomes the video thread, and this one ends at once.
void Video_LoadInBackground() {
  static std::once_flag started;
  std::call_once(started, [] {
    // The exception is caught inside the call_once body, so the attempt counts as made; an
    // exception leaving it would let a later call try again.
    try {
      std::thread([] { vzplat::Sdl_Library(true); }).detach();
    } catch (const std::system_error&) {
      // No thread: the first window loads it.
    }
  });
}

// Has the same effect as Video_Init, including the choice of the video thread.
bool Video_Start() { return Video_Init(); }

// Returned by value under the lock, since Video_Init may be writing the text on another thread.
std::string Video_StartError() {
  std::lock_guard<std::mutex> lock(g_videoLock);
  return g_videoError;
}

// False before the start and after a failed one. It waits while another thread is inside
// Video_Init.
bool Video_IsVideoThread() {
  std::lock_guard<std::mutex> lock(g_videoLock);
  return g_videoOk && g_videoThread == std::this_thread::get_id();
}

bool Window_IsHeadless() {
  // A driver that shows nothing asked for by name needs no video started to say so (start-up
  // asks before its window exists, while the video library may still be loading).
  const char* asked = getenv("SDL_VIDEODRIVER");
  if (asked && (strcmp(asked, "dummy") == 0 || strcmp(asked, "offscreen") == 0)) return true;
  // If video has not been tried yet, this question starts it and makes the calling thread the
  // video thread.
  if (!Video_Init()) return true;
  const char* d = SDL_GetCurrentVideoDriver();
  return !d || strcmp(d, "dummy") == 0 || strcmp(d, "offscreen") == 0;
}

// ---- Monitors and metrics ------------------------------------------------------------------------

BOOL EnumDisplayMonitors(HDC, LPCRECT, MONITORENUMPROC proc, LPARAM data) {
  // The callback runs with none of the locks here held, so it may call the other monitor
  // functions. Its rectangle is a local of the loop and ends with the call.
  if (!proc) return FALSE;
  for (int i = 0; i < DisplayCount(); ++i) {
    RECT r;
    if (!Bounds(i, &r)) continue;
    if (!proc(MonitorOf(i), nullptr, &r, data)) break;
  }
  return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  // A null handle becomes -1 and fails the range check below.
  int i = IndexOf(monitor);
  if (!info || i < 0 || i >= DisplayCount()) return FALSE;
  if (!Bounds(i, &info->rcMonitor)) return FALSE;
  // The result can be ignored: WorkArea falls back to Bounds, which has just succeeded for this
  // display.
  WorkArea(i, &info->rcWork);
  info->dwFlags = i == 0 ? MONITORINFOF_PRIMARY : 0;
  // cbSize is how the caller says which structure it passed. The name is written only when the
  // larger one was announced; otherwise it would land behind the caller's memory.
  if (info->cbSize >= sizeof(MONITORINFOEXW))
    CopyW(reinterpret_cast<MONITORINFOEXW*>(info)->szDevice, 32, DeviceName(i));
  return TRUE;
}

// Returns the display holding the point at once. Otherwise it keeps the nearest by horizontal plus
// vertical distance, for use if the flags ask for it; on a tie the lower index stays.
HMONITOR MonitorFromPoint(POINT p, DWORD flags) {
  int n = DisplayCount();
  long best = -1;
  int bestIndex = -1;
  for (int i = 0; i < n; ++i) {
    RECT r;
    if (!Bounds(i, &r)) continue;
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return MonitorOf(i);
    // Right and bottom edges are exclusive, hence the + 1: with right at 1920, x = 1919 is inside
    // and x = 1920 is at distance 1.
    long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    if (best < 0 || dx + dy < best) {
      best = dx + dy;
      bestIndex = i;
    }
  }
  if (flags == MONITOR_DEFAULTTONULL || n == 0) return nullptr;
  if (flags == MONITOR_DEFAULTTONEAREST && bestIndex >= 0) return MonitorOf(bestIndex);
  // Reached for the primary flag, and for the nearest flag when no display gave its bounds.
  return MonitorOf(0);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
  RECT r;
  // Without a window rectangle the point (0, 0) stands in, unless the caller wants null for no
  // match.
  if (!GetWindowRect(window, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromPoint(POINT{0, 0}, flags);
  // The window's centre decides, so a window across two displays belongs to the one that holds its
  // middle.
  POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  return MonitorFromPoint(centre, flags);
}

// Sizes of displays are worked out at each call, so they follow a changed mode; sizes of window
// parts are constants. An unknown index gives 0, as does a screen size without a display.
int GetSystemMetrics(int index) {
  RECT r{0, 0, 0, 0};
  switch (index) {
    case SM_CXSCREEN: return Bounds(0, &r) ? r.right - r.left : 0;
    case SM_CYSCREEN: return Bounds(0, &r) ? r.bottom - r.top : 0;
    case SM_CXFULLSCREEN: return WorkArea(0, &r) ? r.right - r.left : 0;
    // The 23 taken off is the caption height returned for SM_CYCAPTION: a work area 1040 high
    // gives 1017.
    case SM_CYFULLSCREEN: return WorkArea(0, &r) ? r.bottom - r.top - 23 : 0;
    case SM_CXMAXIMIZED: return WorkArea(0, &r) ? r.right - r.left + 16 : 0;
    case SM_CYMAXIMIZED: return WorkArea(0, &r) ? r.bottom - r.top + 16 : 0;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CYVIRTUALSCREEN: {
      int n = DisplayCount();
      RECT u{0, 0, 0, 0};
      for (int i = 0; i < n; ++i) {
        RECT b;
        if (!Bounds(i, &b)) continue;
        // The union starts from the first display and not from the zero rectangle, which would
        // pull the point (0, 0) into it. Displays at 0..1920 and -1280..0 give a left edge of
        // -1280 and a width of 3200.
        if (i == 0) u = b;
        u.left = std::min(u.left, b.left);
        u.top = std::min(u.top, b.top);
        u.right = std::max(u.right, b.right);
        u.bottom = std::max(u.bottom, b.bottom);
      }
      if (index == SM_XVIRTUALSCREEN) return u.left;
      if (index == SM_YVIRTUALSCREEN) return u.top;
      if (index == SM_CXVIRTUALSCREEN) return u.right - u.left;
      return u.bottom - u.top;
    }
    case SM_CMONITORS: return DisplayCount();
    case SM_CYCAPTION: return 23;
    case SM_CYSMCAPTION: return 17;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return 3;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME: return 4;
    case SM_CXPADDEDBORDER: return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 20;
    case SM_CXSIZE:
    case SM_CYSIZE: return 22;
    case SM_CXMIN: return 136;
    case SM_CYMIN: return 39;
    case SM_CXVSCROLL: return 17;
    case SM_MOUSEPRESENT: return 1;
    default: return 0;
  }
}

// ENUM_CURRENT_SETTINGS asks for the mode shown now, changed or not; other numbers index the
// display's list. FALSE past the end tells a caller counting up from 0 to stop.
BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD modeNum, DEVMODEW* mode) {
  int d = DisplayOfDevice(device);
  if (!mode || d < 0 || d >= DisplayCount()) return FALSE;
  TestDisplayMode m{};
  bool found = modeNum == ENUM_CURRENT_SETTINGS ? CurrentMode(d, &m)
                                                : ListedMode(d, static_cast<int>(modeNum), &m, nullptr);
  if (!found) return FALSE;
  // Read before the structure is cleared, so the caller's own size survives. A size of 0 is
  // replaced by the full one.
  WORD size = mode->dmSize ? mode->dmSize : static_cast<WORD>(sizeof(DEVMODEW));
  *mode = DEVMODEW{};
  mode->dmSize = size;
  CopyW(mode->dmDeviceName, 32, DeviceName(d));
  mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode->dmBitsPerPel = static_cast<DWORD>(m.bitsPerPixel);
  mode->dmPelsWidth = static_cast<DWORD>(m.width);
  mode->dmPelsHeight = static_cast<DWORD>(m.height);
  mode->dmDisplayFrequency = static_cast<DWORD>(m.refreshRate);
  // The position comes from the layout and not from the mode; it stays (0, 0) if the bounds cannot
  // be had.
  RECT b;
  if (Bounds(d, &b)) mode->dmPosition = POINT{b.left, b.top};
  mode->dmLogPixels = static_cast<WORD>(DisplayDpi(d));
  return TRUE;
}

namespace {

// A mode change of the primary display: the first listed mode with the asked size (and bits and
// frequency where the fields name them). The full-screen windows on it show that mode; a null
// mode gives every display its desktop mode back.
LONG ChangeMode(bool restore, DWORD fields, DWORD bits, DWORD width, DWORD height, DWORD frequency) {
  if (!TestDisplays() && !Video_Init()) return DISP_CHANGE_FAILED;
  if (restore) {
    {
      // The lock is held just for the clearing. The window calls that follow may ask for display
      // bounds or modes, which take the same lock.
      std::lock_guard<std::mutex> lock(g_displayLock);
      g_changedModes.clear();
    }
    if (Video_Init() && Video_IsVideoThread())
      Window_ForEachSdlWindow([](SDL_Window* w, const RECT&) {
        // SDL's desktop full-screen flag contains this bit as well, so both kinds of full-screen
        // window are taken back to windowed.
        if ((SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) == SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(w, 0);
      });
    Window_SyncAllToDisplays();
    return DISP_CHANGE_SUCCESSFUL;
  }
  // A width or height the fields do not name keeps its present value. Bits and frequency left
  // unnamed are not compared at all, so the first mode of the right size wins.
  TestDisplayMode current{};
  if (!CurrentMode(0, &current)) return DISP_CHANGE_FAILED;
  if (!(fields & DM_PELSWIDTH)) width = static_cast<DWORD>(current.width);
  if (!(fields & DM_PELSHEIGHT)) height = static_cast<DWORD>(current.height);
  auto fits = [&](const TestDisplayMode& m) {
    if (static_cast<DWORD>(m.width) != width || static_cast<DWORD>(m.height) != height) return false;
    if ((fields & DM_BITSPERPEL) && static_cast<DWORD>(m.bitsPerPixel) != bits) return false;
    return !(fields & DM_DISPLAYFREQUENCY) || static_cast<DWORD>(m.refreshRate) == frequency;
  };
  TestDisplayMode m{};
  SDL_DisplayMode sdl{};
  bool found = false;
  // found is tested before ListedMode is called; the other way round, the next mode would
  // overwrite the m and sdl that matched.
  for (int n = 0; !found && ListedMode(0, n, &m, &sdl); ++n) found = fits(m);
  // The desktop's own mode is always there to go back to.
  TestDisplayMode desktop{};
  bool isDesktop = false;
  if (!found && DesktopMode(0, &desktop) && fits(desktop)) found = isDesktop = true;
  if (!found) return DISP_CHANGE_BADMODE;
  {
    std::lock_guard<std::mutex> lock(g_displayLock);
    // Going to the desktop mode means having no entry, so the record is erased and not stored.
    // Otherwise hasSdl is true only when the mode came from the driver.
    if (isDesktop) g_changedModes.erase(0);
    else g_changedModes[0] = ChangedMode{m, g_testDisplays.empty(), sdl};
  }
  Window_SyncAllToDisplays();
  return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace

LONG ChangeDisplaySettingsW(DEVMODEW* mode, DWORD) {
  // A null mode is the request to restore; the zeros are not looked at.
  if (!mode) return ChangeMode(true, 0, 0, 0, 0, 0);
  return ChangeMode(false, mode->dmFields, mode->dmBitsPerPel, mode->dmPelsWidth, mode->dmPelsHeight,
                    mode->dmDisplayFrequency);
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
  if (!mode) return ChangeMode(true, 0, 0, 0, 0, 0);
  return ChangeMode(false, mode->dmFields, mode->dmBitsPerPel, mode->dmPelsWidth, mode->dmPelsHeight,
                    mode->dmDisplayFrequency);
}

bool Desktop_DisplayBounds(int display, RECT* r) { return Bounds(display, r); }

// Drops the records alone. Unlike a restore through ChangeDisplaySettings, it neither takes
// windows out of full screen nor syncs them to the displays.
void Desktop_ForgetChangedModes() {
  std::lock_guard<std::mutex> lock(g_displayLock);
  g_changedModes.clear();
}

// Gives the driver's own numbers, with the refresh rate as SDL reported it and not the 60 that
// FromSdl puts for 0. False for test displays and unchanged ones, with the outputs untouched.
bool Desktop_ChangedSdlMode(int display, int* width, int* height, int* refreshRate, unsigned* format) {
  ChangedMode m;
  if (!ChangedModeOf(display, &m) || !m.hasSdl) return false;
  *width = m.sdl.w;
  *height = m.sdl.h;
  *refreshRate = m.sdl.refresh_rate;
  *format = m.sdl.format;
  return true;
}

// One display device per display, named as the monitors name theirs.
BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* displayDevice, DWORD) {
  if (device || !displayDevice || static_cast<int>(index) >= DisplayCount()) return FALSE;
  // Saved across the clearing, so the caller finds its structure size unchanged.
  DWORD cb = displayDevice->cb;
  *displayDevice = DISPLAY_DEVICEW{};
  displayDevice->cb = cb;
  CopyW(displayDevice->DeviceName, 32, DeviceName(static_cast<int>(index)));
  CopyW(displayDevice->DeviceString, 128, u"Display adapter");
  displayDevice->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (index == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
  return TRUE;
}

// ---- Device contexts -------------------------------------------------------------------------------

HDC GetDC(HWND window) {
  // A null window is allowed and stands for the desktop; a handle that is no window gets no
  // context.
  if (window && !IsWindow(window)) return nullptr;
  std::lock_guard<std::mutex> lock(g_deskLock);
  uintptr_t id = g_nextDc++;
  g_dcs[id] = window;
  // The id sits above the low four bits: id 1 becomes 0x14, and every lookup gets it back with >>
  // 4. Ids start at 1, so no handle is null.
  return reinterpret_cast<HDC>(id << 4 | 0x4);
}

int ReleaseDC(HWND, HDC dc) {
  // Called before g_deskLock is taken, so it does not run under that lock.
  Present_ForgetDc(dc);
  std::lock_guard<std::mutex> lock(g_deskLock);
  // Gives 1 only for a context GetDC handed out and that is still open; a second release gives 0.
  return g_dcs.erase(reinterpret_cast<uintptr_t>(dc) >> 4) ? 1 : 0;
}

// True with a null *window means a context of the desktop; false means the handle is not an open
// GetDC context.
bool Desktop_WindowOfDc(HDC dc, HWND* window) {
  std::lock_guard<std::mutex> lock(g_deskLock);
  auto it = g_dcs.find(reinterpret_cast<uintptr_t>(dc) >> 4);
  if (it == g_dcs.end()) return false;
  *window = it->second;
  return true;
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW*) {
  // The device name wins where both are given, so the pair "DISPLAY" and \\.\DISPLAY2 opens the
  // second display.
  LPCWSTR name = device ? device : driver;
  if (!name) return nullptr;
  std::u16string n = name;
  int d = n == u"DISPLAY" || n == u"display" ? 0 : DisplayOfDevice(name);
  if (d < 0 || d >= DisplayCount()) return nullptr;
  uintptr_t id = 0;
  {
    // The two locks are taken one after the other and not nested, which leaves no lock order
    // between them to keep.
    std::lock_guard<std::mutex> lock(g_deskLock);
    id = g_nextDc++;
  }
  std::lock_guard<std::mutex> lock(g_displayLock);
  g_displayDcs[id] = d;
  return reinterpret_cast<HDC>(id << 4 | 0x4);
}

// False for a handle not in g_displayDcs, such as one from GetDC; nothing is removed then.
bool Desktop_DeleteDisplayDc(HDC dc) {
  std::lock_guard<std::mutex> lock(g_displayLock);
  return g_displayDcs.erase(reinterpret_cast<uintptr_t>(dc) >> 4) > 0;
}

// Finds the display behind the context first: directly for one from CreateDCW, through the
// window's monitor for one from GetDC. An unknown handle gives 0 for every index.
int GetDeviceCaps(HDC dc, int index) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(dc) >> 4;
  int d = -1;
  {
    std::lock_guard<std::mutex> lock(g_displayLock);
    auto it = g_displayDcs.find(id);
    if (it != g_displayDcs.end()) d = it->second;
  }
  if (d < 0) {
    HWND window = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_deskLock);
      auto it = g_dcs.find(id);
      if (it == g_dcs.end()) return 0;
      window = it->second;
    }
    // With no displays MonitorFromWindow gives null and IndexOf gives -1, which max turns into 0.
    // The defaults below then answer.
    d = window ? std::max(0, IndexOf(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY))) : 0;
  }
  // Neither call's result is checked: on failure the size stays 0x0 and the mode stays 32 bits at
  // 60 Hz.
  RECT b{0, 0, 0, 0};
  Bounds(d, &b);
  TestDisplayMode mode{0, 0, 32, 60};
  CurrentMode(d, &mode);
  switch (index) {
    // The test depth changes this answer alone; the modes EnumDisplaySettingsW reports keep their
    // own depth.
    case BITSPIXEL: return g_testDepth > 0 ? g_testDepth : mode.bitsPerPixel;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return DisplayDpi(d);
    case HORZRES:
    case DESKTOPHORZRES: return b.right - b.left;
    case VERTRES:
    case DESKTOPVERTRES: return b.bottom - b.top;
    case VREFRESH: return mode.refreshRate;
    default: return 0;
  }
}

// The handle is the address of a static entry. Callers do not own it, and DeleteObject leaves it
// alone.
HGDIOBJ GetStockObject(int object) {
  if (object < 0 || object >= 6) return nullptr;
  return &g_stock[object];
}

// Allocates the brush, which the caller owns until DeleteObject. The mask keeps the three colour
// bytes and drops the top one.
HBRUSH CreateSolidBrush(DWORD color) { return reinterpret_cast<HBRUSH>(new StockObject{color & 0xFFFFFF}); }

// The order matters: bitmaps are offered first, then the static stock objects are recognised, and
// whatever is left is deleted as a StockObject. So any other handle must come from
// CreateSolidBrush and be passed in once.
BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  BOOL deleted = FALSE;
  if (Bitmap_DeleteObject(object, &deleted)) return deleted;
  for (auto& s : g_stock)
    if (object == &s) return TRUE;
  delete static_cast<StockObject*>(object);
  return TRUE;
}

// Presentation goes through the graphics layer: a fill of a window is kept as the colour that a
// present to a part of the window shows around it.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!dc || !rect || !brush) return 0;
  // The null brush paints nothing, so it must not replace the colour kept for the window.
  if (brush == reinterpret_cast<HBRUSH>(&g_stock[NULL_BRUSH])) return 1;
  std::lock_guard<std::mutex> lock(g_deskLock);
  auto it = g_dcs.find(reinterpret_cast<uintptr_t>(dc) >> 4);
  // The rectangle's size plays no part: the last brush colour counts for the whole window. A
  // context without a window succeeds and records nothing.
  if (it != g_dcs.end() && it->second) g_fillColors[it->second] = reinterpret_cast<const StockObject*>(brush)->color;
  return 1;
}

// A window that was never filled gives 0, which is black.
COLORREF Window_LastFillColor(HWND window) {
  std::lock_guard<std::mutex> lock(g_deskLock);
  auto it = g_fillColors.find(window);
  return it == g_fillColors.end() ? 0 : it->second;
}

// ---- Cursor ----------------------------------------------------------------------------------------

int ShowCursor(BOOL show) {
  std::lock_guard<std::mutex> lock(g_deskLock);
  // Calls add up: two hides from 0 give -2, and the cursor shows again only after two shows.
  g_cursorCount += show ? 1 : -1;
  ApplyCursor();
  return g_cursorCount;
}

// A null cursor hides it whatever the count is. The previous handle is returned so that the caller
// can put it back.
HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> lock(g_deskLock);
  HCURSOR old = g_cursor;
  g_cursor = cursor;
  ApplyCursor();
  return old;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR) { return reinterpret_cast<HCURSOR>(&g_cursorArrow); }

HICON LoadIconW(HINSTANCE, LPCWSTR) { return reinterpret_cast<HICON>(&g_appIcon); }

// client is the window's client area in screen coordinates and x, y lie within it, so the sum is
// the screen position GetCursorPos falls back on.
void Window_NoteCursorInWindow(const RECT& client, int x, int y) {
  std::lock_guard<std::mutex> lock(g_deskLock);
  g_cursorKnown = true;
  g_cursorPos = POINT{client.left + x, client.top + y};
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  // SDL is asked only on the video thread with a real display. Elsewhere the last position noted
  // or set is the answer.
  if (!Window_IsHeadless() && Video_IsVideoThread()) {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    *point = POINT{x, y};
    return TRUE;
  }
  std::lock_guard<std::mutex> lock(g_deskLock);
  *point = g_cursorPos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  {
    // Stored before the pointer is moved, and also where it cannot be moved, so that a headless
    // run or another thread reads back what was set.
    std::lock_guard<std::mutex> lock(g_deskLock);
    g_cursorPos = POINT{x, y};
    g_cursorKnown = true;
  }
  if (!Window_IsHeadless() && Video_IsVideoThread()) SDL_WarpMouseGlobal(x, y);
  return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
  if (!Video_Init() || !Video_IsVideoThread()) return TRUE;
  // The lambda below captures nothing, so the rectangle and the flag reach it through statics.
  // They need no lock, because the check above lets only the video thread come this far.
  static RECT clip;
  clip = rect ? *rect : RECT{0, 0, 0, 0};
  static bool on;
  on = rect != nullptr;
  Window_ForEachSdlWindow([](SDL_Window* w, const RECT& client) {
    if (!on) {
      SDL_SetWindowMouseRect(w, nullptr);
      return;
    }
    // SDL wants the rectangle relative to each window: a clip from x = 500 with the client area at
    // 300 starts at 200.
    SDL_Rect r{clip.left - client.left, clip.top - client.top, clip.right - clip.left, clip.bottom - clip.top};
    SDL_SetWindowMouseRect(w, &r);
  });
  return TRUE;
}

// ---- Message boxes ---------------------------------------------------------------------------------

namespace {

// The box as one line of standard error, after the program's name as other programs' lines
// begin: its line breaks and the blanks around them become one space, so that a terminal or a
// log shows each box on a line of its own. A box without a caption has none in its line.
std::string OneLine(const std::string& caption, const std::string& text) {
  std::string line = std::string(program_invocation_short_name) + ": " + (caption.empty() ? "" : caption + ": ");
  bool blank = false;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
      blank = true;
      continue;
    }
    // A run of blanks is written only when a visible character follows, so trailing ones vanish.
    // Leading ones vanish too, since the prefix already ends in a space: caption "Error" and text
    // "A\r\n\r\nB" give "Error: A B" after the program's name.
    if (blank && line.back() != ' ') line += ' ';
    blank = false;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

// Writes the box to standard error, then tries a real dialog. If none can be shown or it returns
// 0, the box is recorded for Window_TakeMessageBoxes and the preset answer or the first button is
// returned.
int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::u16string t = text ? text : u"";
  // A missing caption becomes "Error", while an empty one stays empty.
  std::u16string c = caption ? caption : u"Error";
  // Indexed directly by the type bits, so the rows must stay in the order of the MB_ values, 0 to
  // 5. A 0 in ids ends a row with fewer than three buttons.
  static const struct {
    UINT type;
    int ids[3];
    const char* names[3];
    const char* japanese[3];
  } kSets[] = {
      {MB_OK, {IDOK, 0, 0}, {"OK", nullptr, nullptr}, {"OK", nullptr, nullptr}},
      {MB_OKCANCEL, {IDOK, IDCANCEL, 0}, {"OK", "Cancel", nullptr}, {"OK", "キャンセル", nullptr}},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}, {"中止", "再試行", "無視"}},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}, {"はい", "いいえ", "キャンセル"}},
      {MB_YESNO, {IDYES, IDNO, 0}, {"Yes", "No", nullptr}, {"はい", "いいえ", nullptr}},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL, 0}, {"Retry", "Cancel", nullptr}, {"再試行", "キャンセル", nullptr}},
  };
  UINT set = type & MB_TYPEMASK;
  // Type values past the table become a plain OK box, which also keeps the index inside it.
  if (set > MB_RETRYCANCEL) set = MB_OK;
  const auto& s = kSets[set];
  std::string text8 = Utf16ToUtf8(t.c_str()), caption8 = Utf16ToUtf8(c.c_str());
  // Standard error keeps every box's text, shown or not: a player started from a terminal reads
  // why a game ended there too.
  fprintf(stderr, "%s\n", OneLine(caption8, text8).c_str());
  fflush(stderr);
  if (!Window_IsHeadless() && Video_IsVideoThread()) {
    const bool japanese = Dialog_JapaneseLocale();
    std::vector<DialogButton> buttons;
    // Stays 0 for sets with neither Cancel nor a lone OK, such as Yes/No.
    int escape = 0;
    for (int i = 0; i < 3 && s.ids[i]; ++i) {
      buttons.push_back(DialogButton{s.ids[i], japanese ? s.japanese[i] : s.names[i]});
      if (s.ids[i] == IDCANCEL) escape = IDCANCEL;
    }
    // Escape and the close box answer Cancel; a box with OK alone, OK.
    if (set == MB_OK) escape = IDOK;
    const int pressed = Dialog_MessageBox(t, c, buttons, escape);
    if (pressed != 0) return pressed;
  }
  std::lock_guard<std::mutex> lock(g_deskLock);
  g_boxes.push_back(MessageBoxRecord{t, c, type});
  return g_boxAnswer ? g_boxAnswer : s.ids[0];
}

// Hands each recorded box out once: the swap leaves the list empty for the next call.
std::vector<MessageBoxRecord> Window_TakeMessageBoxes() {
  std::lock_guard<std::mutex> lock(g_deskLock);
  std::vector<MessageBoxRecord> r;
  r.swap(g_boxes);
  return r;
}

void Window_SetMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(g_deskLock);
  g_boxAnswer = answer;
}

// 0 or less switches the override off.
void Window_SetTestDesktopDepth(int bitsPerPixel) { g_testDepth = bitsPerPixel; }
void Window_SetTestDpi(int dpi) { g_testDpi = dpi; }

void Window_SetTestDisplays(const std::vector<TestDisplay>& displays) {
  std::lock_guard<std::mutex> lock(g_displayLock);
  // An empty list brings the driver's displays back. Changed modes go with the old list, as they
  // are keyed by index and would land on different displays.
  g_testDisplays = displays;
  g_changedModes.clear();
}

bool Window_GetChangedDisplayMode(int display, TestDisplayMode* mode) {
  ChangedMode m;
  if (!mode || !ChangedModeOf(display, &m)) return false;
  *mode = m.mode;
  return true;
}

// ---- DPI, composition, timer capabilities ---------------------------------------------------------

HRESULT SetProcessDpiAwareness(int value) {
  // Checked before the flag, so a value out of range does not use up the one change a process
  // gets; a second valid call is refused.
  if (value < PROCESS_DPI_UNAWARE || value > PROCESS_PER_MONITOR_DPI_AWARE) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_deskLock);
  if (g_dpiAwarenessSet) return E_ACCESSDENIED;
  g_dpiAwareness = static_cast<PROCESS_DPI_AWARENESS>(value);
  g_dpiAwarenessSet = true;
  return S_OK;
}

// The process handle is not looked at: the answer is this process's value, unaware until it is
// set.
HRESULT GetProcessDpiAwareness(HANDLE, int* value) {
  if (!value) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_deskLock);
  *value = g_dpiAwareness;
  return S_OK;
}

// Both axes get the same number, and the kind of DPI asked for makes no difference.
HRESULT GetDpiForMonitor(HMONITOR monitor, int, UINT* dpiX, UINT* dpiY) {
  if (!dpiX || !dpiY || IndexOf(monitor) < 0 || IndexOf(monitor) >= DisplayCount()) return E_INVALIDARG;
  *dpiX = *dpiY = static_cast<UINT>(DisplayDpi(IndexOf(monitor)));
  return S_OK;
}

HRESULT DwmEnableComposition(UINT) { return S_OK; }

UINT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  // The size check keeps the two writes inside what the caller announced.
  if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

// ---- Version record: a fixed Windows 10 --------------------------------------------------------------

namespace {
// The single source for the version calls and for VerifyVersionInfoW, so what a program reads and
// what it compares against agree.
constexpr DWORD kMajor = 10, kMinor = 0, kBuild = 19045;

// The size field decides how much is written: the extended fields are filled only if the caller
// announced the larger structure. The basic fields are written in any case, so info must be at
// least that large.
void FillVersion(OSVERSIONINFOW* info) {
  DWORD size = info->dwOSVersionInfoSize;
  info->dwMajorVersion = kMajor;
  info->dwMinorVersion = kMinor;
  info->dwBuildNumber = kBuild;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = 0;
  if (size >= sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0x100;
    ex->wProductType = 1;
  }
}
}  // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) return FALSE;
  FillVersion(info);
  return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return FALSE;
  OSVERSIONINFOW w{};
  // The basic size keeps FillVersion from writing the extended fields, for which w has no room.
  w.dwOSVersionInfoSize = sizeof w;
  FillVersion(&w);
  info->dwMajorVersion = w.dwMajorVersion;
  info->dwMinorVersion = w.dwMinorVersion;
  info->dwBuildNumber = w.dwBuildNumber;
  info->dwPlatformId = w.dwPlatformId;
  info->szCSDVersion[0] = 0;
  return TRUE;
}

// Writes at most units - 1 characters and a closing zero, and returns the count without the zero.
// A value of what other than 0, 1 or 2 gives an empty text.
int HostDescribeW(int what, LPWSTR out, int units) {
  if (!out || units <= 0) return 0;
  std::string text;
  if (what == 0) {
    // The kernel and, where the system names itself, its distribution.
    struct utsname u {};
    if (uname(&u) == 0) text = std::string(u.sysname) + " " + u.release;
    if (FILE* f = fopen("/etc/os-release", "r")) {
      char line[512];
      while (fgets(line, sizeof line, f)) {
        // 12 is the length of "PRETTY_NAME=". The value usually stands in quotes, so the line
        // break and closing quote are cut from the end and the opening quote from the front.
        if (strncmp(line, "PRETTY_NAME=", 12) != 0) continue;
        std::string name = line + 12;
        while (!name.empty() && (name.back() == '\n' || name.back() == '"')) name.pop_back();
        if (!name.empty() && name[0] == '"') name.erase(0, 1);
        if (!name.empty()) text += " ( " + name + " )";
        break;
      }
      fclose(f);
    }
  } else if (what == 1) {
    // Asking for this text can start video, and with it choose the video thread. If the start
    // failed, the text is empty.
    if (Video_Init()) {
      SDL_version v{};
      SDL_GetVersion(&v);
      const char* driver = SDL_GetCurrentVideoDriver();
      char buf[96];
      snprintf(buf, sizeof buf, "SDL %d.%d.%d %s", v.major, v.minor, v.patch, driver ? driver : "");
      text = buf;
    }
  } else if (what == 2) {
    text = "SDL keyboard, mouse, game controllers";
  }
  const std::u16string wide = Utf8ToUtf16(text.c_str());
  const int n = static_cast<int>(std::min<size_t>(wide.size(), static_cast<size_t>(units - 1)));
  std::copy(wide.begin(), wide.begin() + n, out);
  out[n] = 0;
  return n;
}

LONG RtlGetVersion(RTL_OSVERSIONINFOW* info) {
  if (!info) return static_cast<LONG>(0xC000000D);  // STATUS_INVALID_PARAMETER
  FillVersion(info);
  return STATUS_SUCCESS;
}

// Each of the eight type bits owns three bits of the mask: VER_MAJORVERSION is bit 1, so
// VER_GREATER_EQUAL (3) is stored as 3 << 3 = 0x18. Values are ORed in, so a type should be given
// its condition once per mask.
ULONGLONG VerSetConditionMask(ULONGLONG mask, DWORD typeMask, BYTE condition) {
  for (int bit = 0; bit < 8; ++bit)
    if (typeMask & (1u << bit)) mask |= static_cast<ULONGLONG>(condition & 7) << (bit * 3);
  return mask;
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG mask) {
  if (!info) return FALSE;
  // have is the fixed version's value and want the caller's, so VER_GREATER_EQUAL reads as "this
  // system is at least that". A condition outside the list fails.
  auto test = [](DWORD have, DWORD want, int cond) {
    switch (cond) {
      case VER_EQUAL: return have == want;
      case VER_GREATER: return have > want;
      case VER_GREATER_EQUAL: return have >= want;
      case VER_LESS: return have < want;
      case VER_LESS_EQUAL: return have <= want;
      default: return false;
    }
  };
  // Major, minor and service pack compare as one version number, as Windows does.
  if (typeMask & (VER_MAJORVERSION | VER_MINORVERSION)) {
    // When both parts are asked for, the major version's condition governs the pair; the minor's
    // own bits count only when it is asked for alone.
    int cond = static_cast<int>((mask >> ((typeMask & VER_MAJORVERSION) ? 3 : 0)) & 7);
    // Major sits in the upper 32 bits, so it outweighs minor: asking for at least 6.1 compares
    // 10.0 with it and succeeds, although 0 is less than 1.
    uint64_t have = static_cast<uint64_t>(kMajor) << 32 | kMinor;
    uint64_t want = static_cast<uint64_t>((typeMask & VER_MAJORVERSION) ? info->dwMajorVersion : kMajor) << 32 |
                    ((typeMask & VER_MINORVERSION) ? info->dwMinorVersion : 0);
    // With no minor asked for, the lower half is 0 on both sides, so VER_EQUAL depends on the
    // major version alone.
    if (!(typeMask & VER_MINORVERSION)) have &= ~0xFFFFFFFFull;
    bool ok = false;
    switch (cond) {
      case VER_EQUAL: ok = have == want; break;
      case VER_GREATER: ok = have > want; break;
      case VER_GREATER_EQUAL: ok = have >= want; break;
      case VER_LESS: ok = have < want; break;
      case VER_LESS_EQUAL: ok = have <= want; break;
      default: ok = false;
    }
    if (!ok) return FALSE;
  }
  // The shifts follow VerSetConditionMask's layout: the build number is type bit 2, so 2 * 3 = 6,
  // and the platform is bit 3, so 9.
  if ((typeMask & VER_BUILDNUMBER) && !test(kBuild, info->dwBuildNumber, static_cast<int>((mask >> 6) & 7))) return FALSE;
  if ((typeMask & VER_PLATFORMID) && !test(VER_PLATFORM_WIN32_NT, info->dwPlatformId, static_cast<int>((mask >> 9) & 7)))
    return FALSE;
  return TRUE;
}

// ---- Keys -----------------------------------------------------------------------------------------

int Window_VirtualKeyFromSdl(int keycode, int scancode) {
  // The keycode, which follows the keyboard layout, is tried first: on a French layout the key
  // that types "a" gives 'A' wherever it sits.
  if (keycode >= SDLK_a && keycode <= SDLK_z) return 'A' + (keycode - SDLK_a);
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return '0' + (keycode - SDLK_0);
  // Reached when the layout's character is no Latin letter or digit, as on a Cyrillic layout. The
  // key's position then names the letter, so letter shortcuts keep working.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
  if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return VK_F1 + (keycode - SDLK_F1);
  // SDL numbers keypad 1 to 9 in a row with 0 after the 9, so the sum works for these (keypad 5
  // gives VK_NUMPAD0 + 5) and 0 has its own case below.
  if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) return VK_NUMPAD0 + 1 + (keycode - SDLK_KP_1);
  switch (keycode) {
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    // Left and right modifiers give one common code; which side was pressed is lost here.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    // Windows' codes for the punctuation keys, written as numbers.
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    // 0 means the key has no virtual key here.
    default: return 0;
  }
}

// ---- Opening a file with the desktop's program -------------------------------------------------

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, INT) {
  // Windows' convention: a value above 32 is success, 2 is a file not found and 31 is no program
  // to open it.
  auto result = [](uintptr_t code) { return reinterpret_cast<HINSTANCE>(code); };
  // A null or empty verb counts as "open"; other verbs are refused.
  if (!file || (verb && *verb && std::strcmp(verb, "open") != 0)) return result(31);
  std::string path = file;
  for (char& c : path)
    if (c == '\\') c = '/';
  // The path must exist on disk, so a web address ends here with 2.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return result(2);
  // A display of the desktop is needed; the dummy video of tests and headless runs has none.
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (!display || (driver && std::strcmp(driver, "dummy") == 0)) return result(31);
  // posix_spawnp takes writable strings, hence the array and path.data(). No shell is involved, so
  // blanks and quotes in the path reach the program unchanged.
  char program[] = "xdg-open";
  char* argv[] = {program, path.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, nullptr, argv, ::environ) != 0) return result(31);
  // Reaped on a thread of its own, so the game does not wait for the desktop.
  std::thread([child] {
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
  // Says that the opener was started, not that it managed to open the file; its exit status is
  // collected and dropped.
  return result(42);
}

}  // namespace vzplat
