// The window module without start-up: the API lock's order under threads, sizing by the user, the
// size scale, coordinate conversion, style presets, the caption copy, the window procedure's
// wheel and character rules, the activation queue and the OS version decision.
#include "RoVirozeruScreen.h"
#include "VzInputString.h"
#include "VzSystemWin.h"
#include "VzWinAPI.h"
#include "VzWindow.h"
#include "vzplat/WinUser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace VuZor;

namespace {

std::vector<std::string> g_calls;
int RecordCall(const char* name, int neutral) {
  g_calls.push_back(name);
  return neutral;
}

void WaitForWaiters(int count) {
  // Generous: a loaded machine may take long to start a thread; the wait ends as soon as it queues.
  for (int i = 0; i < 60000; ++i) {
    {
      // The count is read under the lock's own guard, as the lock does.
      VZ_CRITSECT_ENTER(&LibraryApiLock.Guard, "test");
      int n = LibraryApiLock.WaiterCount;
      Thread_CritSectLeave(&LibraryApiLock.Guard);
      if (n >= count) return;
    }
    usleep(1000);
  }
  FAIL() << "waiters did not queue";
}

TEST(ApiLock, RecursiveForItsHolderAndFirstComeFirstServed) {
  WinAPI_LoadOnFirstUse();
  Window_LockApi();
  Window_LockApi();
  EXPECT_EQ(LibraryApiLock.Depth, 2);
  Window_UnlockApi();
  EXPECT_EQ(LibraryApiLock.Locked, 1);
  Window_UnlockApi();
  // Read while no other thread can take it: once waiters queue, the head may own it at once.
  EXPECT_EQ(LibraryApiLock.Locked, 0);
  EXPECT_EQ(LibraryApiLock.Depth, 0);
  EXPECT_EQ(LibraryApiLock.Owner, 0xFFFFFFFFu);
  Window_LockApi();

  std::mutex orderLock;
  std::vector<char> order;
  auto worker = [&](char name) {
    Window_LockApi();
    {
      std::lock_guard<std::mutex> g(orderLock);
      order.push_back(name);
    }
    usleep(2000);
    Window_UnlockApi();
  };
  std::thread b(worker, 'B');
  WaitForWaiters(1);
  std::thread c(worker, 'C');
  WaitForWaiters(2);
  std::thread d(worker, 'D');
  WaitForWaiters(3);
  // The holder lets go and asks again at once: it queues behind the three.
  Window_UnlockApi();
  worker('A');
  b.join();
  c.join();
  d.join();
  EXPECT_EQ(order, (std::vector<char>{'B', 'C', 'D', 'A'}));
  EXPECT_EQ(LibraryApiLock.WaiterCount, 0);
  EXPECT_EQ(LibraryApiLock.Locked, 0);

  // Freed at the end of the library, set up again by the next lock.
  Window_FreeApiLock();
  EXPECT_EQ(LibraryApiLock.SetupFlag, 0);
  EXPECT_EQ(LibraryApiLock.Queue[0].Event, nullptr);
  Window_LockApi();
  EXPECT_EQ(LibraryApiLock.SetupFlag, 1);
  EXPECT_NE(LibraryApiLock.Queue[4095].Event, nullptr);
  Window_UnlockApi();
  Window_FreeApiLock();
}

// A bare framed window as the main window, a 1920 x 1080 display and a 640 x 480 screen.
class WindowModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinAPI_LoadOnFirstUse();
    Window_ResetState();
    WindowState.WindowModeFlag = 1;
    vzplat::TestDisplay d;
    d.bounds = RECT{0, 0, 1920, 1080};
    vzplat::Window_SetTestDisplays({d});
    GraphicsHw_FreeDisplayInfo();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = vzplat::DefWindowProcW;
    wc.lpszClassName = u"WindowModuleTest";
    vzplat::RegisterClassExW(&wc);
    // Frame 16 x 39 around a 640 x 480 client area.
    window_ = vzplat::CreateWindowExW(0, u"WindowModuleTest", u"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                                      0, 0, 656, 519, nullptr, nullptr, nullptr, nullptr);
    WindowState.MainWindow = window_;
    g_calls.clear();
  }
  void TearDown() override {
    System_SetTraceHook(nullptr);
    vzplat::DestroyWindow(window_);
    vzplat::UnregisterClassW(u"WindowModuleTest", nullptr);
    Window_ResetState();
    Graphics_ResetModuleState();
    vzplat::Window_SetTestDisplays({});
    GraphicsHw_FreeDisplayInfo();
  }
  HWND window_ = nullptr;
};

TEST_F(WindowModuleTest, SizingKeepsTheScreensAspect) {
  struct Case {
    int edge;
    RECT proposed;
    int clientW, clientH;
    double scale;
  } cases[] = {
      // Dragging the right edge to a 1296-pixel-wide window.
      {WMSZ_RIGHT, {0, 0, 1296, 519}, 1280, 960, 2.0},
      // The top-left corner to a 700 x 600 client: height drives.
      {WMSZ_TOPLEFT, {1000, 1000, 1000 + 716, 1000 + 639}, 800, 600, 1.25},
      // Too small: the height becomes 16, the width follows the aspect.
      {WMSZ_BOTTOMRIGHT, {0, 0, 16 + 10, 39 + 8}, 21, 16, 21.0 / 640},
      // Wider than the desktop: limited to it.
      {WMSZ_RIGHT, {0, 0, 4000, 519}, 1904, 1428, 1904.0 / 640},
  };
  for (const Case& c : cases) {
    RECT r = c.proposed;
    Window_OnSizing(c.edge, &r);
    EXPECT_EQ(r.right - r.left - 16, c.clientW) << c.edge;
    EXPECT_EQ(r.bottom - r.top - 39, c.clientH) << c.edge;
    EXPECT_DOUBLE_EQ(WindowState.SizeScaleX, c.scale);
    EXPECT_DOUBLE_EQ(WindowState.SizeScaleY, c.scale);
  }
  // The corner that was dragged moves; the opposite one stays.
  RECT r{1000, 1000, 1716, 1639};
  Window_OnSizing(WMSZ_TOPLEFT, &r);
  EXPECT_EQ(r.right, 1716);
  EXPECT_EQ(r.bottom, 1639);

  // Keeping the scale: the client stays between 16 and the scaled screen size.
  WindowState.SizingKeepsScale = 1;
  WindowState.SizeScaleX = WindowState.SizeScaleY = 1.0;
  RECT big{0, 0, 2000, 2000};
  Window_OnSizing(WMSZ_BOTTOMRIGHT, &big);
  EXPECT_EQ(big.right - 16, 640);
  EXPECT_EQ(big.bottom - 39, 480);
  RECT small{100, 100, 105, 105};
  Window_OnSizing(WMSZ_TOPLEFT, &small);
  EXPECT_EQ(small.right - small.left - 16, 16);
  EXPECT_EQ(small.right, 105);
  EXPECT_DOUBLE_EQ(WindowState.SizeScaleX, 1.0);
}

TEST_F(WindowModuleTest, ScaleAndDrawPositions) {
  Window_SetSizeScale(2, 0);
  double x = 0, y = 0;
  EXPECT_EQ(Window_GetSizeScale(&x, &y), 2.0);
  EXPECT_EQ(y, 2.0);
  EXPECT_EQ(WindowState.SizeScaleSet, 1);
  RECT c{};
  vzplat::GetClientRect(window_, &c);
  EXPECT_EQ(c.right, 1280);  // the style was applied with the new scale
  EXPECT_EQ(c.bottom, 960);
  Window_SetSizeScale(-1, -3);
  EXPECT_EQ(Window_GetSizeScale(nullptr, nullptr), 1.0);

  struct Case {
    int maximized, keeps;
    double sx, sy;
    RECT client;
    POINT in, out;
  } cases[] = {
      {0, 0, 1.0, 1.0, {100, 50, 740, 530}, {420, 290}, {320, 240}},
      {0, 0, 2.0, 1.5, {0, 0, 1280, 720}, {641, 301}, {320, 200}},
      // Maximised on a 1920 x 1040 client: scale min(1919 / 640, 1039 / 480), letterboxed.
      {1, 0, 1.0, 1.0, {0, 0, 1920, 1040}, {960, 520}, {320, 240}},
      {1, 1, 2.0, 2.0, {0, 0, 1920, 1040}, {960, 520}, {480, 260}},
  };
  for (const Case& k : cases) {
    WindowState.Maximized = k.maximized;
    WindowState.SizingKeepsScale = k.keeps;
    WindowState.SizeScaleX = k.sx;
    WindowState.SizeScaleY = k.sy;
    WindowState.ClientRect = k.client;
    WindowState.MaxClientRect = RECT{0, 0, k.client.right - k.client.left, k.client.bottom - k.client.top};
    int ox = 0, oy = 0;
    Window_ScreenToDrawPos(k.in.x, k.in.y, &ox, &oy);
    EXPECT_EQ(ox, k.out.x);
    EXPECT_EQ(oy, k.out.y);
  }
  WindowState.Maximized = 1;
  WindowState.SizingKeepsScale = 0;
  EXPECT_NEAR(Window_GetSizeScale(nullptr, nullptr), 1039.0 / 480, 1e-12);
  // Full screen with a display-mode change counts 1.
  WindowState.WindowModeFlag = 0;
  GraphicsScreen.fullScreenModeInEffect = 1;
  EXPECT_EQ(Window_GetSizeScale(&x, &y), 1.0);
}

::testing::AssertionResult SameRect(const RECT& a, const RECT& b) {
  if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "{" << a.left << ", " << a.top << ", " << a.right << ", " << a.bottom << "}";
}

// Maximising records the window's rectangle (moved by how far the last maximised one moved) and
// its client area, unless at least three of its four edges match the recorded one; the fit then
// puts the window on the recorded rectangle and remembers it as the last one.
TEST_F(WindowModuleTest, MaximisingRecordsItsRectanglesAndTheFitUsesThem) {
  WindowState.StyleApplied = 1;  // the style's own placement stays out of this
  WindowState.MaxWindowRect = RECT{100, 50, 300, 250};
  WindowState.LastMaxWindowRect = RECT{90, 40, 290, 240};  // moved by (10, 10) since
  RECT client{}, w{};
  vzplat::MoveWindow(window_, 0, 0, 656, 519, FALSE);
  vzplat::GetClientRect(window_, &client);
  Window_OnSize(SIZE_MAXIMIZED);
  EXPECT_EQ(WindowState.Maximized, 1);
  EXPECT_TRUE(SameRect(WindowState.MaxWindowRect, RECT{10, 10, 666, 529}));
  EXPECT_TRUE(SameRect(WindowState.MaxClientRect, client));
  vzplat::GetWindowRect(window_, &w);
  EXPECT_TRUE(SameRect(w, RECT{10, 10, 666, 529}));  // the fit's maximised branch
  EXPECT_TRUE(SameRect(WindowState.LastMaxWindowRect, RECT{10, 10, 666, 529}));

  // Three edges where the recorded rectangle has them: nothing is recorded.
  Window_OnSize(SIZE_RESTORED);
  EXPECT_EQ(WindowState.Maximized, 0);
  vzplat::MoveWindow(window_, 10, 10, 656, 619, FALSE);
  Window_OnSize(SIZE_MAXIMIZED);
  EXPECT_TRUE(SameRect(WindowState.MaxWindowRect, RECT{10, 10, 666, 529}));
  EXPECT_TRUE(SameRect(WindowState.MaxClientRect, client));
  // Two: the new rectangles are recorded.
  Window_OnSize(SIZE_RESTORED);
  vzplat::MoveWindow(window_, 10, 10, 756, 619, FALSE);
  vzplat::GetClientRect(window_, &client);
  Window_OnSize(SIZE_MAXIMIZED);
  EXPECT_TRUE(SameRect(WindowState.MaxWindowRect, RECT{10, 10, 766, 629}));
  EXPECT_TRUE(SameRect(WindowState.MaxClientRect, client));
  EXPECT_EQ(client.right, 740);
  // A second maximised message while maximised records nothing.
  vzplat::MoveWindow(window_, 0, 0, 400, 300, FALSE);
  Window_OnSize(SIZE_MAXIMIZED);
  EXPECT_TRUE(SameRect(WindowState.MaxWindowRect, RECT{10, 10, 766, 629}));
  vzplat::GetWindowRect(window_, &w);
  EXPECT_TRUE(SameRect(w, RECT{10, 10, 766, 629}));
  // A requested position wins over the maximised rectangle.
  WindowState.PositionRequested = 1;
  WindowState.RequestedX = 5;
  WindowState.RequestedY = 6;
  Window_FitToScreen();
  vzplat::GetWindowRect(window_, &w);
  EXPECT_EQ(w.left, 5);
  EXPECT_EQ(w.top, 6);
}

TEST_F(WindowModuleTest, StylesCentreTheWindowAndPresetsAreChecked) {
  EXPECT_EQ(Window_SetStyleMode(12), -1);
  EXPECT_EQ(WindowState.StyleMode, 0);
  WindowState.StyleApplied = 1;
  ASSERT_EQ(Window_SetStyleMode(7), 0);
  RECT w{}, c{};
  vzplat::GetWindowRect(window_, &w);
  EXPECT_EQ(vzplat::GetWindowLongW(window_, GWL_STYLE) & static_cast<LONG>(~WS_VISIBLE), static_cast<LONG>(0x80CB0000u));
  // At the automatic scale the window keeps its outer size, centred on the 1920 x 1080 desktop
  // (no taskbar here).
  EXPECT_EQ(w.right - w.left, 656);
  EXPECT_EQ(w.bottom - w.top, 519);
  EXPECT_EQ(w.left, (1920 - 656) / 2);
  EXPECT_EQ(w.top, (1080 - 519) / 2);
  EXPECT_EQ(WindowState.ClientRect.left, w.left + 3);
  EXPECT_EQ(WindowState.ClientRect.top, w.top + 26);
  EXPECT_EQ(WindowState.FrameTop, 26);
  // Resizable adds the sizing frame: the same outer size now holds the 640 x 480 client.
  Window_SetSizeChangeEnable(1, 1);
  vzplat::GetClientRect(window_, &c);
  EXPECT_EQ(c.right, 640);
  EXPECT_EQ(c.bottom, 480);
  EXPECT_NE(vzplat::GetWindowLongW(window_, GWL_STYLE) & static_cast<LONG>(WS_THICKFRAME), 0);
  // A scale change sizes the client from the scale; a requested position wins over centring.
  Window_SetSizeScale(1.5, 1.5);
  vzplat::GetClientRect(window_, &c);
  EXPECT_EQ(c.right, 960);
  EXPECT_EQ(c.bottom, 720);
  Window_SetPosition(12, 34);
  vzplat::GetWindowRect(window_, &w);
  EXPECT_EQ(w.left, 12);
  EXPECT_EQ(w.top, 34);
  EXPECT_EQ(WindowState.PositionRequested, 0);
}

TEST_F(WindowModuleTest, CaptionKeepsAtMost255UnitsAndItsTerminator) {
  WindowState.MainWindow = nullptr;
  std::string longTitle(300, 'a');
  ASSERT_EQ(Window_SetTitleText(longTitle.c_str()), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(WindowState.TitleText)), std::u16string(255, u'a'));
  EXPECT_EQ(WindowState.TitleSet, 1);
  ASSERT_EQ(Window_SetTitleText("Demo"), 0);
  EXPECT_EQ(std::u16string(WindowState.TitleText), u"Demo");
}

TEST_F(WindowModuleTest, WheelCharactersAndEditingKeys) {
  System_SetTraceHook(RecordCall);
  for (int i = 0; i < 3; ++i) Window_Proc(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(WindowState.WheelAccum, 360);
  Window_Proc(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_EQ(WindowState.WheelAccum, -120);

  // On Windows 10 the same key twice within 40 ms gives one character; on older systems both.
  InputStringState.Buffer = INPUT_CHAR_BUFFER{};
  WindowState.OsVersionCode = 268;
  Window_Proc(window_, WM_CHAR, 'x', 0);
  Window_Proc(window_, WM_CHAR, 'x', 0);
  Window_Proc(window_, WM_CHAR, 10, 0);  // a line feed arrives as 13
  Window_Proc(window_, WM_CHAR, 2, 0);   // other control characters put nothing
  WindowState.OsVersionCode = 263;
  Window_Proc(window_, WM_CHAR, 'y', 0);
  Window_Proc(window_, WM_CHAR, 'y', 0);
  Window_Proc(window_, WM_KEYDOWN, VK_LEFT, 0);
  Window_Proc(window_, WM_KEYDOWN, 'A', 0);  // not an editing key
  std::u16string chars;
  char16_t c[3] = {};
  while (InputString_GetChar(c, 1) > 0) chars += c[0];
  EXPECT_EQ(chars, (std::u16string{u'x', 13, u'y', u'y', 29}));
  EXPECT_EQ(Window_Proc(window_, WM_SYSCHAR, 'f', 0), 0);
  EXPECT_EQ(Window_Proc(window_, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
}

LRESULT g_hookResult = 0;
LRESULT CALLBACK SwallowClose(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) Window_SetUserProcHandled(1);
  return g_hookResult;
}

TEST_F(WindowModuleTest, HookThatHandlesCloseKeepsTheWindow) {
  Window_SetUserWindowProc(SwallowClose);
  g_hookResult = 77;
  EXPECT_EQ(Window_Proc(window_, WM_CLOSE, 0, 0), 77);
  EXPECT_TRUE(vzplat::IsWindow(window_));
  EXPECT_EQ(WindowState.CloseState, 0);
  Window_SetUserWindowProc(nullptr);
}

TEST_F(WindowModuleTest, ActivationQueuedWhileDispatchingInArrivalOrder) {
  System_SetTraceHook(RecordCall);
  WindowState.ActiveFlag = 1;
  WindowState.PumpBusy = 1;
  Window_Proc(window_, WM_ACTIVATE, WA_INACTIVE, 0);
  Window_Proc(window_, WM_ACTIVATE, WA_ACTIVE, 0);
  ASSERT_EQ(WindowState.ActivationQueueCount, 2);
  EXPECT_EQ(WindowState.ActivationQueue[0].WParam, static_cast<uint32_t>(WA_INACTIVE));
  EXPECT_EQ(WindowState.ActiveFlag, 1);
  WindowState.PumpBusy = 0;
  // Handled at once outside dispatching; minimised counts as inactive whatever the low word says.
  Window_OnActivateChange(MAKEWPARAM(WA_ACTIVE, 1), 0, 0);
  EXPECT_EQ(WindowState.ActiveFlag, 0);
  EXPECT_EQ(Window_ShouldWaitWhileInactive(), 1);
  Window_OnActivateChange(WA_ACTIVE, 0, 0);
  EXPECT_EQ(WindowState.ActiveFlag, 1);
  EXPECT_EQ(Window_ShouldWaitWhileInactive(), 0);
  // Movies (and sounds, beside them) pause and resume with activation unless the game keeps running.
  std::vector<std::string> expected{"Movie_PauseAll", "Movie_ResumeAll"};
  std::vector<std::string> media;
  for (auto& call : g_calls)
    if (call.rfind("Movie_", 0) == 0) media.push_back(call);
  EXPECT_EQ(media, expected);
  g_calls.clear();
  WindowState.AlwaysRun = 1;
  Window_OnActivateChange(WA_INACTIVE, 0, 0);
  EXPECT_EQ(Window_ShouldWaitWhileInactive(), 0);
  for (auto& call : g_calls) EXPECT_EQ(call.rfind("Movie_", 0), std::string::npos) << call;
}

// Display-changing full screen: losing activation gives up the screen and pauses sound and movies
// on every back-end, and ends the program once when nothing can restore the screen.
TEST_F(WindowModuleTest, FullScreenDeactivationPausesOrEndsWithoutARestoreRoutine) {
  System_SetTraceHook(RecordCall);
  WindowState.WindowModeFlag = 0;
  GraphicsScreen.fullScreenModeInEffect = 1;
  Graphics_SetRestoreHook(nullptr);
  WindowState.ActiveFlag = 1;
  EXPECT_EQ(Window_OnActivateChange(WA_INACTIVE, 0, 0), 0);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "Movie_PauseAll"), 1);
  EXPECT_EQ(WindowState.ClosePosted, 0);

  g_calls.clear();
  GraphicsPresent.restoreHook = nullptr;
  WindowState.ActiveFlag = 1;
  EXPECT_EQ(Window_OnActivateChange(WA_INACTIVE, 0, 0), -1);
  EXPECT_EQ(WindowState.ClosePosted, 1);
  EXPECT_EQ(WindowState.ActivationBusy, 0);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "Movie_PauseAll"), 0);
  MSG msg{};
  EXPECT_TRUE(vzplat::PeekMessageW(&msg, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  WindowState.ActiveFlag = 1;
  EXPECT_EQ(Window_OnActivateChange(WA_INACTIVE, 0, 0), -1);
  EXPECT_FALSE(vzplat::PeekMessageW(&msg, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE));  // posted once
}

// The OS decision through replaced version functions of the table.
struct FakeVersion {
  OSVERSIONINFOW reported;
  bool hasRtl;
  OSVERSIONINFOW rtl;
  int verifyMajorAbove;  // VerifyVersionInfo answers "greater than 10.0" with this
};
FakeVersion g_fake;

BOOL WINAPI FakeGetVersionEx(struct _OSVERSIONINFOW* info) {
  *reinterpret_cast<OSVERSIONINFOW*>(info) = g_fake.reported;
  return TRUE;
}
LONG WINAPI FakeRtlGetVersion(struct _OSVERSIONINFOW* info) {
  *reinterpret_cast<OSVERSIONINFOW*>(info) = g_fake.rtl;
  return 0;
}
BOOL WINAPI FakeVerify(struct _OSVERSIONINFOEXW*, DWORD, DWORDLONG mask) {
  return (mask & 7) == VER_GREATER ? g_fake.verifyMajorAbove : TRUE;
}

OSVERSIONINFOW Version(DWORD platform, DWORD major, DWORD minor, DWORD build, const char16_t* sp) {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  v.dwPlatformId = platform;
  v.dwMajorVersion = major;
  v.dwMinorVersion = minor;
  v.dwBuildNumber = build;
  for (int i = 0; sp[i]; ++i) v.szCSDVersion[i] = sp[i];
  return v;
}

TEST(SystemInfo, OsVersionCodeAndName) {
  WinAPI_LoadOnFirstUse();
  WINAPI_DATA saved = WinAPIData;
  struct Case {
    FakeVersion fake;
    int code;
    std::u16string name;
  } cases[] = {
      {{Version(2, 6, 2, 9200, u""), true, Version(2, 10, 0, 22631, u""), 0}, 269, u"Windows11 ( Build 22631  )"},
      {{Version(2, 6, 2, 9200, u""), true, Version(2, 10, 0, 19045, u""), 0}, 268, u"Windows10 ( Build 19045  )"},
      {{Version(2, 6, 2, 9200, u""), false, {}, 1}, 268, u"Windows10 After"},
      {{Version(2, 10, 0, 22631, u""), false, {}, 0}, 268, u"Windows10 ( Build 22631  )"},
      {{Version(2, 5, 1, 2600, u"Service Pack 3"), false, {}, 0}, 263, u"WindowsXP ( Build 2600 Service Pack 3 )"},
      {{Version(1, 4, 10, 0, u"A"), false, {}, 0}, 2, u"Windows98SE"},
      {{Version(0, 3, 10, 0, u""), false, {}, 0}, 0, u"Windows3.1"},
  };
  for (const Case& c : cases) {
    g_fake = c.fake;
    WinAPIData.GetVersionExW = FakeGetVersionEx;
    WinAPIData.RtlGetVersion = c.fake.hasRtl ? FakeRtlGetVersion : nullptr;
    WinAPIData.VerifyVersionInfoW = FakeVerify;
    Window_LogSystemInfo();
    EXPECT_EQ(WindowState.OsVersionCode, c.code);
    EXPECT_EQ(std::u16string(WindowState.OsName), c.name);
  }
  WinAPIData = saved;
  Window_LogSystemInfo();
  EXPECT_EQ(WindowState.OsVersionCode, 268);  // the layer's own record: Windows 10
  EXPECT_GE(WindowState.ProcessorCount, 1);
  Window_ResetState();
}

}  // namespace
