// Windows, classes and the message queue of the layer over SDL (dummy video driver): frames and
// rectangles, message order and filters, quit, destruction, closes pending until the pump takes
// them, timers, the class lock of the double-start check, headless message boxes, desktop values
// and the version record.
#include "TempFolder.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinSysInfo.h"
#include "vzplat/WinBitmap.h"
#include "vzplat/WinUser.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vzplat;

namespace {

std::vector<UINT> g_seen;
LRESULT g_createResult = 0;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(message);
  if (message == WM_CREATE) return g_createResult;
  return DefWindowProcW(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test process gets its own lock folder, so parallel tests never see each other's windows.
    ASSERT_TRUE(lockDir_.Make("vz-window-test"));
    setenv("VZ_LOCK_DIR", lockDir_.path().c_str(), 1);
    g_seen.clear();
    g_createResult = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"TestClass";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override {
    UnregisterClassW(u"TestClass", nullptr);
    lockDir_.Remove();
  }
  HWND Make(DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME) {
    return CreateWindowExW(0, u"TestClass", u"Title", style, 100, 50, 656, 519, nullptr, nullptr, nullptr, nullptr);
  }
  vztest::TempFolder lockDir_;
};

TEST_F(WindowTest, ClassesRegisterOnceAndStayWhileWindowsExist) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = u"testclass";  // names match without regard to case
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(UnregisterClassW(u"TestClass", nullptr));
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
}

TEST_F(WindowTest, FramesFollowTheStyle) {
  struct Case {
    DWORD style;
    DWORD exStyle;
    RECT expected;  // AdjustWindowRectEx of {0, 0, 640, 480}
  } cases[] = {
      {WS_POPUP, 0, {0, 0, 640, 480}},
      {WS_POPUP | WS_SYSMENU, WS_EX_WINDOWEDGE, {0, 0, 640, 480}},
      {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_WINDOWEDGE, {-3, -26, 643, 483}},
      {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, {-8, -31, 648, 488}},
      {WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, {-3, -20, 643, 483}},
  };
  for (const Case& c : cases) {
    RECT r{0, 0, 640, 480};
    AdjustWindowRectEx(&r, c.style, FALSE, c.exStyle);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
  HWND w = Make();
  RECT client{}, window{};
  ASSERT_TRUE(GetClientRect(w, &client));
  GetWindowRect(w, &window);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  EXPECT_EQ(window.left, 100);
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  EXPECT_EQ(origin.x, 108);
  EXPECT_EQ(origin.y, 81);
  // A style change keeps the window rectangle; the client area follows the new frame.
  SetWindowLongW(w, GWL_STYLE, static_cast<LONG>(WS_POPUP));
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 656);
  DestroyWindow(w);
}

TEST_F(WindowTest, CreationSizeAndMoveMessages) {
  g_createResult = -1;
  EXPECT_EQ(Make(), nullptr);  // WM_CREATE refused it
  ASSERT_GE(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0], static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(g_seen[1], static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(Window_CountWindows(), 0);

  g_createResult = 0;
  HWND w = Make();
  g_seen.clear();
  SetWindowPos(w, nullptr, 100, 50, 656, 519, SWP_NOZORDER);  // nothing changes: no messages
  EXPECT_TRUE(g_seen.empty());
  MoveWindow(w, 10, 50, 700, 519, TRUE);
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_MOVE, WM_SIZE}));
  DestroyWindow(w);
}

TEST_F(WindowTest, MessagesInOrderWithFiltersThenQuit) {
  HWND w = Make();
  MSG m{};
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  PostMessageW(w, WM_USER + 1, 1, 0);
  PostMessageW(nullptr, WM_USER + 2, 2, 0);  // a thread message
  PostMessageW(w, WM_USER + 3, 3, 0);
  PostQuitMessage(7);
  ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  ASSERT_TRUE(PeekMessageW(&m, w, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 3u);
  std::vector<UINT> order;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_PAINT) {
      DispatchMessageW(&m);
      continue;
    }
    order.push_back(m.message);
    if (m.message == WM_QUIT) {
      EXPECT_EQ(m.wParam, 7u);
    }
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 3, WM_QUIT}));
  DestroyWindow(w);
}

TEST_F(WindowTest, CloseDestroysAndDropsQueuedMessages) {
  HWND w = Make();
  PostMessageW(w, WM_USER, 0, 0);
  g_seen.clear();
  SendMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);  // the default handling closes, closing destroys
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  MSG m{};
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_NE(m.hwnd, w);
  }
  EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
}

// A close the window system reports is pending (Window_ClosePending) from the moment SDL reads it
// until the message pump takes it, as a termination signal is; a close that SDL could not queue,
// its queue full after a long frame, still reaches its window.
TEST_F(WindowTest, ACloseIsPendingUntilThePumpTakesItAndReachesItsWindowPastAFullQueue) {
  ASSERT_TRUE(Video_Start()) << Video_StartError();
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  Uint32 id = 0;  // its SDL window's, the newest
  for (Uint32 i = 1; i < 4096; ++i)
    if (SDL_GetWindowFromID(i)) id = i;
  ASSERT_NE(id, 0u);
  auto close = [id] {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = id;
    return SDL_PushEvent(&e);
  };
  auto closesTaken = [w] {
    int n = 0;
    MSG m{};
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.hwnd == w && m.message == WM_SYSCOMMAND && m.wParam == SC_CLOSE) ++n;
    return n;
  };
  EXPECT_EQ(closesTaken(), 0);
  EXPECT_FALSE(Window_ClosePending(w));
  EXPECT_EQ(close(), 1);
  EXPECT_TRUE(Window_ClosePending(w));
  EXPECT_EQ(closesTaken(), 1);
  EXPECT_FALSE(Window_ClosePending(w));
  SDL_Event user{};
  user.type = SDL_USEREVENT;
  for (int i = 0; i < 1000000 && SDL_PushEvent(&user) == 1; ++i) {
  }
  EXPECT_NE(close(), 1) << "the queue took it";
  EXPECT_TRUE(Window_ClosePending(w));
  EXPECT_EQ(closesTaken(), 1);
  EXPECT_FALSE(Window_ClosePending(w));
  Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_TRUE(Window_ClosePending(w));
  EXPECT_TRUE(Window_ClosePending(nullptr));
  Process_SetTerminationSignalForTest(0);
  EXPECT_FALSE(Window_ClosePending(w));
  DestroyWindow(w);
}

TEST_F(WindowTest, TimersFireAfterTheirPeriodUntilKilled) {
  HWND w = Make();
  ASSERT_EQ(SetTimer(w, 5, 10, nullptr), 5u);
  MSG m{};
  bool fired = false;
  for (int i = 0; i < 2000 && !fired; ++i) {
    while (PeekMessageW(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE)) fired = m.wParam == 5;
    if (!fired) usleep(1000);
  }
  EXPECT_TRUE(fired);
  EXPECT_TRUE(KillTimer(w, 5));
  EXPECT_FALSE(KillTimer(w, 5));
  DestroyWindow(w);
}

// Without a display no window marks its class for other processes, nor does another process's
// mark count: headless runs make no double-start check (the display test checks the marks).
TEST_F(WindowTest, HeadlessWindowsMarkNoClassForOtherProcesses) {
  EXPECT_EQ(FindWindowW(u"TestClass", nullptr), nullptr);
  HWND w = Make();
  EXPECT_EQ(FindWindowW(u"TESTCLASS", nullptr), w);
  EXPECT_FALSE(std::filesystem::exists(Window_ClassLockPath(u"TestClass")));
  DestroyWindow(w);
  EXPECT_EQ(FindWindowW(u"TestClass", nullptr), nullptr);
  std::string path = Window_ClassLockPath(u"Other/Class");
  EXPECT_EQ(path.find('/', lockDir_.string().size() + 1), std::string::npos);  // the name is escaped
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(FindWindowW(u"Other/Class", nullptr), nullptr);
  close(fd);
}

// Start-up asks whether it runs headless before its window exists, while the video library loads
// on a thread of its own: a driver named "dummy" answers without video started, and the library
// arrives in the process by itself. That is a fresh process's state (the other tests here start
// video), so a process of its own answers.
TEST_F(WindowTest, TheVideoLibraryLoadsInTheBackgroundAndAHeadlessDriverNeedsNoVideo) {
  ASSERT_STREQ(getenv("SDL_VIDEODRIVER"), "dummy");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto fail = [](const char* what) {
          std::fprintf(stderr, "%s\n", what);
          std::exit(1);
        };
        Video_LoadInBackground();
        if (!Window_IsHeadless()) fail("not headless");
        void* library = nullptr;
        for (int i = 0; i < 1000 && !library; ++i) {
          library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
          if (!library) usleep(10000);
        }
        if (!library) fail("the library never loaded");
        auto wasInit = reinterpret_cast<uint32_t (*)(uint32_t)>(dlsym(library, "SDL_WasInit"));
        if (!wasInit) fail("no SDL_WasInit");
        if (wasInit(0x20u) != 0) fail("video was started");  // SDL_INIT_VIDEO
        dlclose(library);
        Video_LoadInBackground();  // once only
        HWND w = Make();
        if (!w) fail("no window");
        DestroyWindow(w);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowTest, HeadlessMessageBoxesGoToTheSink) {
  ASSERT_TRUE(Window_IsHeadless());
  Window_TakeMessageBoxes();
  EXPECT_EQ(MessageBoxW(nullptr, u"本文", u"題", MB_YESNO), IDYES);
  Window_SetMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"second", nullptr, MB_YESNO), IDNO);
  Window_SetMessageBoxAnswer(0);
  auto boxes = Window_TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"本文");
  EXPECT_EQ(boxes[0].caption, u"題");
  EXPECT_EQ(boxes[1].type, static_cast<UINT>(MB_YESNO));
  // Each box is one line on standard error after the program's name: its caption, then its text;
  // a box without a caption has none there.
  testing::internal::CaptureStderr();
  MessageBoxW(nullptr, u"two\r\nlines", u"題", MB_OK);
  MessageBoxW(nullptr, u"plain", u"", MB_OK);
  const std::string lines = testing::internal::GetCapturedStderr();
  const std::string program = program_invocation_short_name;
  EXPECT_EQ(lines, program + ": 題: two lines\n" + program + ": plain\n");
  Window_TakeMessageBoxes();
}

// A display-mode change puts a listed mode of the primary display in effect: its rectangle, current
// settings and device contexts report the mode until a null mode gives the desktop back.
TEST_F(WindowTest, DisplayModeChangesOfTheTestDisplays) {
  TestDisplay d;
  d.bounds = RECT{0, 0, 1920, 1080};
  d.modes = {{640, 480, 32, 60}, {800, 600, 16, 60}, {800, 600, 32, 75}};
  Window_SetTestDisplays({d});
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode.dmBitsPerPel = 32;
  mode.dmPelsWidth = 800;
  mode.dmPelsHeight = 600;
  mode.dmDisplayFrequency = 60;
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);  // no 800 x 600 x 32 at 60 Hz
  TestDisplayMode changed{};
  EXPECT_FALSE(Window_GetChangedDisplayMode(0, &changed));
  mode.dmFields &= ~DM_DISPLAYFREQUENCY;
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_SUCCESSFUL);
  ASSERT_TRUE(Window_GetChangedDisplayMode(0, &changed));
  EXPECT_EQ(changed.refreshRate, 75);

  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), reinterpret_cast<MONITORINFO*>(&info)));
  EXPECT_EQ(info.rcMonitor.right, 800);
  EXPECT_EQ(info.rcMonitor.bottom, 600);
  DEVMODEW current{};
  current.dmSize = sizeof current;
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &current));
  EXPECT_EQ(current.dmPelsWidth, 800u);
  EXPECT_EQ(current.dmDisplayFrequency, 75u);
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 800);
  EXPECT_EQ(GetDeviceCaps(dc, VREFRESH), 75);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));

  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_FALSE(Window_GetChangedDisplayMode(0, &changed));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  DISPLAY_DEVICEW device{};
  device.cb = sizeof device;
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &device, 0));
  EXPECT_EQ(std::u16string(device.DeviceName), u"\\\\.\\DISPLAY1");
  EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 1, &device, 0));
  EXPECT_EQ(CreateDCW(u"\\\\.\\DISPLAY2", nullptr, nullptr, nullptr), nullptr);
  Window_SetTestDisplays({});
}

TEST_F(WindowTest, DesktopDepthDpiAndVersion) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES), 32);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  Window_SetTestDesktopDepth(24);
  Window_SetTestDpi(144);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
  UINT x = 0, y = 0;
  EXPECT_EQ(GetDpiForMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), 0, &x, &y), S_OK);
  EXPECT_EQ(x, 144u);
  Window_SetTestDesktopDepth(0);
  Window_SetTestDpi(0);
  ReleaseDC(nullptr, dc);
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);

  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(v.dwMajorVersion, 10u);
  EXPECT_EQ(v.dwMinorVersion, 0u);
  EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  auto check = [](DWORD major, DWORD minor, BYTE condition) {
    OSVERSIONINFOEXW q{};
    q.dwOSVersionInfoSize = sizeof(q);
    q.dwMajorVersion = major;
    q.dwMinorVersion = minor;
    ULONGLONG mask = VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, condition), VER_MINORVERSION, condition);
    return VerifyVersionInfoW(&q, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
  };
  EXPECT_TRUE(check(6, 3, VER_GREATER_EQUAL));
  EXPECT_TRUE(check(10, 0, VER_GREATER_EQUAL));
  EXPECT_FALSE(check(10, 0, VER_GREATER));
  EXPECT_FALSE(check(10, 1, VER_GREATER_EQUAL));

  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  MEMORYSTATUSEX m{};
  m.dwLength = sizeof(m);
  ASSERT_TRUE(GlobalMemoryStatusEx(&m));
  EXPECT_GT(m.ullTotalPhys, 0u);
}

}  // namespace
