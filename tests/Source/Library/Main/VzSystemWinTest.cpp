// Library start-up and end headless: the orders through the modules' trace hook, a failure at each
// failing step (what started is ended again), the 24-bit desktop, the full-screen mode search, the
// pump (close, quit, activation, the paused loop), the waits and the 128-bit clock helpers.
#include "RoVirozeruScreen.h"
#include "TempFolder.h"
#include "VzBaseImage.h"
#include "VzInputString.h"
#include "VzLog.h"
#include "VzLogListener.h"
#include "VzSystemWin.h"
#include "VzWinAPI.h"
#include "VzWindow.h"
#include "vzplat/Registry.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinUser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace VuZor;

namespace {

std::mutex g_callsLock;
std::vector<std::string> g_calls;
std::map<std::string, int> g_results;  // modules made to fail

// The per-frame services the pump calls; the order tests leave them out.
const std::set<std::string> kServices = {
    "Sound_ProcessStreams", "Sound_RefillSoftSoundPlayers", "Sound_ProcessBufferCallbacks",
    "Sound_RemoveStoppedFromPlayList", "Sound_ReleaseFinishedOneShots", "GraphicsHw_PurgeSysMemCaches",
    "Sound_ProcessAllMusic", "Network_ProcessMessages", "Sound_RestartOutputOnDeviceChange",
    "Graphics_FlipAfterFlush", "GraphicsHw_RestoreIfDeviceLost"};

// The graphics module starts between the movie module and the models, and ends between them.
std::map<std::string, int> g_graphicsStartedAt;

int Record(const char* name, int neutral) {
  std::lock_guard<std::mutex> lock(g_callsLock);
  // Graphics back ends of the tests report as well; these tests follow the modules.
  if (std::string(name).rfind("Graphics_", 0) == 0) return neutral;
  g_calls.push_back(name);
  g_graphicsStartedAt[name] = Graphics_IsStarted();
  auto it = g_results.find(name);
  return it == g_results.end() ? neutral : it->second;
}

std::vector<std::string> Calls(bool withServices = false) {
  std::lock_guard<std::mutex> lock(g_callsLock);
  std::vector<std::string> r;
  for (auto& c : g_calls)
    if (withServices || !kServices.count(c)) r.push_back(c);
  return r;
}

int Count(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_callsLock);
  return static_cast<int>(std::count(g_calls.begin(), g_calls.end(), name));
}

void ClearCalls() {
  std::lock_guard<std::mutex> lock(g_callsLock);
  g_calls.clear();
}

const std::vector<std::string> kStartOrder = {"SoundConv_InitPlatform", "Movie_InitModule", "Model_InitModule",
                                             "Live2D_InitModule"};

const std::vector<std::string> kEndOrder = {"Network_Terminate", "Live2D_Terminate", "Model_Terminate",
                                           "Movie_Terminate", "SoundConv_TermPlatform"};

// Every test runs in its own folder with its own lock folder, so parallel tests never meet.
class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Make("vz-system-test") && dir_.Enter());
    setenv("VZ_LOCK_DIR", (dir_ / "locks").c_str(), 1);
    Window_ResetState();
    Window_ChangeWindowMode(1);
    Graphics_ResetModuleState();
    g_results.clear();
    ClearCalls();
    System_SetTraceHook(Record);
  }
  void TearDown() override {
    System_End();
    System_SetTraceHook(nullptr);
    vzplat::Window_SetTestDesktopDepth(0);
    vzplat::Window_SetTestDisplays({});
    GraphicsHw_FreeDisplayInfo();
    vzplat::Registry_ResetHidden();
    Window_ResetState();
    dir_.Remove();
  }
  static std::vector<std::string> Only(const std::vector<std::string>& calls, const std::vector<std::string>& names) {
    std::vector<std::string> r;
    for (auto& c : calls)
      if (std::find(names.begin(), names.end(), c) != names.end()) r.push_back(c);
    return r;
  }
  vztest::TempFolder dir_;
};

TEST_F(SystemTest, StartsAndEndsInOrderManyTimes) {
  for (int round = 0; round < 3; ++round) {
    ClearCalls();
    ASSERT_EQ(System_Init(), 0) << round;
    EXPECT_EQ(Calls(), kStartOrder);
    EXPECT_EQ(g_graphicsStartedAt["Movie_InitModule"], 0);
    EXPECT_EQ(g_graphicsStartedAt["Model_InitModule"], 1);
    EXPECT_EQ(Graphics_IsStarted(), 1);
    EXPECT_EQ(System_IsInitialized(), 1);
    HWND window = Window_GetMainWindowHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::u16string(WindowState.ClassName), u"Z123987U");
    EXPECT_EQ(std::u16string(WindowState.TitleText), u"VuZor");
    EXPECT_EQ(WindowState.ActiveFlag, 1);
    RECT c{};
    vzplat::GetClientRect(window, &c);
    EXPECT_EQ(c.right, 640);
    EXPECT_EQ(c.bottom, 480);

    // A second start-up does nothing.
    ClearCalls();
    EXPECT_EQ(System_Init(), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(System_ProcessMessages(), 0);

    // The image module and soft images run between start and end.
    EXPECT_NE(SoftImage_Create(2, 2), -1);
    EXPECT_EQ(BaseImage_InitManager(), -1);

    ClearCalls();
    EXPECT_EQ(System_End(), 0);
    EXPECT_EQ(Calls(), kEndOrder);
    EXPECT_EQ(g_graphicsStartedAt["Model_Terminate"], 1);
    EXPECT_EQ(g_graphicsStartedAt["Movie_Terminate"], 0);
    EXPECT_EQ(Graphics_IsStarted(), 0);
    EXPECT_EQ(SoftImage_Create(2, 2), -1);
    EXPECT_EQ(BaseImage_TermManager(), -1);
    EXPECT_EQ(System_IsInitialized(), 0);
    EXPECT_EQ(Window_GetMainWindowHandle(), nullptr);
    EXPECT_EQ(vzplat::Window_CountWindows(), 0);
    EXPECT_EQ(vzplat::FindWindowW(u"Z123987U", nullptr), nullptr);
    EXPECT_EQ(LibraryApiLock.SetupFlag, 0);
    EXPECT_EQ(System_End(), 0);  // ending again is harmless
  }
}

TEST_F(SystemTest, DpiScalesTheWindowAndARequestedPositionHolds) {
  vzplat::Window_SetTestDpi(144);
  Window_SetPosition(20, 30);
  ASSERT_EQ(System_Init(), 0);
  vzplat::Window_SetTestDpi(0);
  double x = 0, y = 0;
  Window_GetSizeScale(&x, &y);
  EXPECT_DOUBLE_EQ(x, 1.5);
  EXPECT_DOUBLE_EQ(y, 1.5);
  RECT c{}, w{};
  vzplat::GetClientRect(Window_GetMainWindowHandle(), &c);
  vzplat::GetWindowRect(Window_GetMainWindowHandle(), &w);
  EXPECT_EQ(c.right, 960);
  EXPECT_EQ(c.bottom, 720);
  EXPECT_EQ(w.left, 20);
  EXPECT_EQ(w.top, 30);
  EXPECT_EQ(WindowState.PositionRequested, 0);
}

LRESULT CALLBACK KeepOpen(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) Window_SetUserProcHandled(1);
  return 0;
}

TEST_F(SystemTest, EndsEvenWhenAHookKeepsTheWindowOpen) {
  Window_SetUserWindowProc(KeepOpen);
  ASSERT_EQ(System_Init(), 0);
  HWND window = Window_GetMainWindowHandle();
  vzplat::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(System_ProcessMessages(), 0);
  EXPECT_TRUE(vzplat::IsWindow(window));
  EXPECT_EQ(System_End(), 0);
  EXPECT_FALSE(vzplat::IsWindow(window));
  EXPECT_EQ(vzplat::Window_CountWindows(), 0);
  Window_SetUserWindowProc(nullptr);
}

TEST_F(SystemTest, FullScreenAndBackAndTheCursorRule) {
  ASSERT_EQ(System_Init(), 0);
  HWND window = Window_GetMainWindowHandle();
  RECT before{};
  vzplat::GetWindowRect(window, &before);

  // Full screen at the desktop's own mode: a topmost popup over the whole monitor.
  Window_ChangeWindowMode(0);
  RECT r{};
  vzplat::GetWindowRect(window, &r);
  EXPECT_EQ(static_cast<DWORD>(vzplat::GetWindowLongW(window, GWL_STYLE)) & ~static_cast<DWORD>(WS_VISIBLE), WS_POPUP);
  EXPECT_NE(vzplat::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, vzplat::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(WindowState.ClientRect.right, vzplat::GetSystemMetrics(SM_CXSCREEN));

  // Back to a framed, visible window, centred as before.
  Window_ChangeWindowMode(1);
  vzplat::GetWindowRect(window, &r);
  EXPECT_NE(vzplat::GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE, 0);
  EXPECT_NE(vzplat::GetWindowLongW(window, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_EQ(r.left, before.left);
  EXPECT_EQ(r.top, before.top);
  EXPECT_EQ(r.right, before.right);

  // Full screen stored the hidden cursor as the setting; showing it is the game's call.
  EXPECT_EQ(Window_GetMouseDispFlag(), 0);
  Window_SetMouseCursorVisible(1);
  // Hiding the cursor over the client area moves the display count once; -1 applies it again.
  vzplat::SetCursorPos(WindowState.ClientRect.left + 5, WindowState.ClientRect.top + 5);
  int count = vzplat::ShowCursor(TRUE) - 1;
  vzplat::ShowCursor(FALSE);
  ASSERT_GE(count, 0);
  Window_SetMouseCursorVisible(0);
  int hidden = vzplat::ShowCursor(TRUE) - 1;
  vzplat::ShowCursor(FALSE);
  EXPECT_LT(hidden, 0);
  Window_SetMouseCursorVisible(0);
  EXPECT_EQ(vzplat::ShowCursor(TRUE) - 1, hidden);
  vzplat::ShowCursor(FALSE);
  Window_SetMouseCursorVisible(1);
  EXPECT_GE(vzplat::ShowCursor(TRUE) - 1, 0);
  vzplat::ShowCursor(FALSE);
}

TEST_F(SystemTest, CaptionBecomesClassAndTitle) {
  Window_SetTitleText("Demo Game");
  ASSERT_EQ(System_Init(), 0);
  EXPECT_EQ(std::u16string(WindowState.ClassName), u"Demo Game");
  EXPECT_NE(vzplat::FindWindowW(u"Demo Game", nullptr), nullptr);
}

// One display listing these modes.
void UseDisplayModes(std::vector<vzplat::TestDisplayMode> modes) {
  vzplat::TestDisplay d;
  d.bounds = RECT{0, 0, 1024, 768};
  d.modes = std::move(modes);
  vzplat::Window_SetTestDisplays({d});
  GraphicsHw_FreeDisplayInfo();
}

// A failure at each failing step returns -1 and ends exactly what had started; the next start-up
// then succeeds.
TEST_F(SystemTest, FailureAtEachStepEndsWhatStarted) {
  struct Case {
    const char* last;  // the last call before the failure
    bool fails;        // that call fails; else the graphics module after it
    std::vector<std::string> ended;
    bool fullScreen;
  } cases[] = {
      // The graphics module fails when the display has no mode for the full screen.
      {"Movie_InitModule", false, {"Network_Terminate", "Movie_Terminate", "SoundConv_TermPlatform"}, true},
      // The library counts as started here, so the whole end sequence runs.
      {"Model_InitModule", true, kEndOrder, false},
  };
  for (const Case& c : cases) {
    g_results.clear();
    Graphics_ResetModuleState();
    WindowState.WindowModeFlag = c.fullScreen ? 0 : 1;
    GraphicsScreen.requestedFullScreenMode = GraphicsScreen.fullScreenModeInEffect = c.fullScreen ? 3 : 0;
    if (c.fails) g_results[c.last] = -1;
    UseDisplayModes(c.fullScreen ? std::vector<vzplat::TestDisplayMode>{} : std::vector<vzplat::TestDisplayMode>{{640, 480, 32, 60}});
    ClearCalls();
    EXPECT_EQ(System_Init(), -1) << c.last;
    std::vector<std::string> calls = Calls();
    auto failed = std::find(calls.begin(), calls.end(), c.last);
    ASSERT_NE(failed, calls.end());
    EXPECT_EQ(std::vector<std::string>(failed + 1, calls.end()), c.ended) << c.last;
    EXPECT_EQ(System_IsInitialized(), 0);
    EXPECT_EQ(vzplat::Window_CountWindows(), 0) << c.last;
    EXPECT_EQ(WindowState.ComInitialised, 0) << c.last;
    EXPECT_EQ(Graphics_IsStarted(), 0) << c.last;
    g_results.clear();
    UseDisplayModes({{640, 480, 32, 60}});
    ASSERT_EQ(System_Init(), 0) << "after " << c.last;
    System_End();
  }
}

LRESULT CALLBACK RefuseCreate(HWND, UINT message, WPARAM, LPARAM) {
  if (message != WM_CREATE) return 0;
  Window_SetUserProcHandled(1);
  return -1;
}

TEST_F(SystemTest, WindowFailuresEndComAndLeaveNoWindow) {
  // No window can be made: the application hook refuses its creation.
  Window_SetUserWindowProc(RefuseCreate);
  EXPECT_EQ(System_Init(), -1);
  EXPECT_EQ(WindowState.QuitRequested, 1);
  EXPECT_EQ(System_IsQuitRequested(), 1);
  EXPECT_EQ(Count("SoundConv_InitPlatform"), 0);
  EXPECT_EQ(WindowState.ComInitialised, 0);
  EXPECT_EQ(vzplat::Window_CountWindows(), 0);
  Window_SetUserWindowProc(nullptr);
  ASSERT_EQ(System_Init(), 0);
  System_End();

  // Another process holding the class's mark stops no start-up without a display (tools run
  // beside a game), but a program that claims the class is told that a copy runs.
  std::string path = vzplat::Window_ClassLockPath(u"Z123987U");
  std::string folder = path.substr(0, path.rfind('/'));
  mkdir(folder.c_str(), 0700);
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Window_ClaimClass(), 1);
  EXPECT_EQ(System_Init(), 0);
  System_End();
  close(fd);

  // Claimed without a display, the class is marked for others until the end lets it go, so that
  // a copy started next (the game's own restart) finds it free.
  const auto markedElsewhere = [&] {
    const int other = open(path.c_str(), O_RDONLY);
    if (other < 0) return false;
    const bool held = flock(other, LOCK_EX | LOCK_NB) != 0;
    close(other);
    return held;
  };
  EXPECT_EQ(Window_ClaimClass(), 0);
  EXPECT_TRUE(markedElsewhere());
  EXPECT_EQ(Window_ClaimClass(), 0) << "its own claim is no other copy";
  ASSERT_EQ(System_Init(), 0);
  EXPECT_TRUE(markedElsewhere());
  System_End();
  EXPECT_FALSE(markedElsewhere());
}

// A lock folder that cannot be made (a stale runtime folder after su, a read-only temporary folder)
// is no sign of another copy: the start goes on without the mark and says so in the log.
TEST_F(SystemTest, ALockFolderThatCannotBeMadeLeavesTheStartUnmarkedNotRefused) {
  { std::ofstream(dir_ / "file") << "a file, not a folder"; }  // a path under it fails for root too
  std::u16string logged;
  Log_SetListener([](const char16_t* text, void* user) { *static_cast<std::u16string*>(user) += text; }, &logged);
  EXPECT_EQ(Window_ClaimClass(), 0);
  EXPECT_EQ(logged.find(u"二重起動検査の印"), std::u16string::npos) << "a mark that was made";
  System_End();
  const std::string locks = (dir_ / "file" / "locks").string();
  setenv("VZ_LOCK_DIR", locks.c_str(), 1);
  EXPECT_EQ(Window_ClaimClass(), 0);
  Log_SetListener(nullptr, nullptr);
  EXPECT_EQ(Window_ClaimClass(), 0) << "its own claim is no other copy";
  ASSERT_EQ(System_Init(), 0);
  System_End();
  const std::u16string lockPath(locks.begin(), locks.end());  // ASCII
  EXPECT_NE(logged.find(u"二重起動検査の印 " + lockPath + u"/"), std::u16string::npos);
  EXPECT_NE(logged.find(u"を付けられないまま起動します（Not a directory）"), std::u16string::npos);
}

TEST_F(SystemTest, TwentyFourBitDesktopFailsBeforeAnyModule) {
  vzplat::Window_SetTestDesktopDepth(24);
  EXPECT_EQ(System_Init(), -1);
  EXPECT_TRUE(Calls(true).empty());
  EXPECT_EQ(vzplat::Window_CountWindows(), 0);
  EXPECT_EQ(System_IsStarting(), 0);
  // Full screen with a display-mode change does not care about the desktop's depth.
  WindowState.WindowModeFlag = 0;
  GraphicsScreen.requestedFullScreenMode = GraphicsScreen.fullScreenModeInEffect = 3;
  UseDisplayModes({{640, 480, 16, 60}});
  EXPECT_EQ(System_Init(), 0);
  System_End();
  // A configured 24-bit screen always fails.
  vzplat::Window_SetTestDesktopDepth(0);
  GraphicsScreen.colorDepth = 24;
  EXPECT_EQ(System_Init(), -1);
  // A program that claimed its class and ends after such a start leaves no lock file behind.
  const std::string lock = vzplat::Window_ClassLockPath(u"Z123987U");
  EXPECT_EQ(Window_ClaimClass(), 0);
  EXPECT_TRUE(std::filesystem::exists(lock));
  EXPECT_EQ(System_Init(), -1);
  System_End();
  EXPECT_FALSE(std::filesystem::exists(lock));
  EXPECT_EQ(Window_ClaimClass(), 0) << "the class is free again";
  System_End();
  EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST_F(SystemTest, FullScreen640x480x16FallsBackTo32Bits) {
  WindowState.WindowModeFlag = 0;
  GRAPHICS_SCREEN_STATE& screen = GraphicsScreen;
  screen.requestedFullScreenMode = screen.fullScreenModeInEffect = 1;
  UseDisplayModes({{800, 600, 32, 60}, {640, 480, 32, 60}});
  ASSERT_EQ(System_Init(), 0);
  EXPECT_EQ(screen.colorDepth, 32);
  EXPECT_EQ(screen.screenWidth, 640);
  System_End();
  // With 16-bit screens allowed on 32-bit modes the configuration stays.
  screen.colorDepth = 16;
  screen.allow16BitOn32BitModes = 1;
  ASSERT_EQ(System_Init(), 0);
  EXPECT_EQ(screen.colorDepth, 16);
  System_End();
  // Other configurations are left alone.
  Graphics_ResetModuleState();
  screen.requestedFullScreenMode = screen.fullScreenModeInEffect = 1;
  ASSERT_EQ(Graphics_SetScreenMode(800, 600, 16, 0), 0);
  UseDisplayModes({{1024, 768, 32, 60}});
  ASSERT_EQ(System_Init(), 0);
  EXPECT_EQ(screen.colorDepth, 16);
}

TEST_F(SystemTest, PumpReportsCloseAndQuitOnEveryLaterCall) {
  ASSERT_EQ(System_Init(), 0);
  HWND window = Window_GetMainWindowHandle();
  vzplat::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);  // the close box
  EXPECT_EQ(System_ProcessMessages(), -1);
  EXPECT_EQ(WindowState.WindowDestroyed, 1);
  EXPECT_EQ(WindowState.CloseState, 4);
  EXPECT_EQ(System_IsQuitRequested(), 1);
  EXPECT_EQ(System_ProcessMessages(), -1);
  EXPECT_EQ(System_ProcessMessages(), -1);
  // The end does not post a second close to the destroyed window.
  EXPECT_EQ(System_End(), 0);

  ASSERT_EQ(System_Init(), 0);
  EXPECT_EQ(System_IsQuitRequested(), 0);  // start-up clears it
  WinAPIData.PostQuitMessage(3);
  EXPECT_EQ(System_ProcessMessages(), -1);
  EXPECT_EQ(WindowState.QuitRequested, 1);
}

// Activation reaches the window procedure as sent messages; a posted WM_APP asks the hook below to
// send them on the pump's thread.
LRESULT CALLBACK ActivateOnRequest(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_APP) {
    vzplat::SendMessageW(window, WM_ACTIVATEAPP, TRUE, 0);
    vzplat::SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
  }
  return 0;
}

TEST_F(SystemTest, InactiveWindowPausesTheCallUntilActiveAgain) {
  ASSERT_EQ(System_Init(), 0);
  HWND window = Window_GetMainWindowHandle();
  // With always-run set a deactivated window neither pauses sound nor holds the pump.
  WindowState.AlwaysRun = 1;
  ClearCalls();
  vzplat::SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
  vzplat::SendMessageW(window, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(WindowState.ActiveFlag, 0);
  EXPECT_EQ(System_ProcessMessages(), 0);
  EXPECT_EQ(Count("Movie_PauseAll"), 0);
  vzplat::SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(WindowState.ActiveFlag, 1);

  // Without it sound pauses and the call keeps looping, servicing sound, memory and the loader,
  // until the window is active again.
  WindowState.AlwaysRun = 0;
  Window_SetUserWindowProc(ActivateOnRequest);
  vzplat::SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
  vzplat::SendMessageW(window, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(Count("Movie_PauseAll"), 1);
  EXPECT_EQ(Window_ShouldWaitWhileInactive(), 1);
  ClearCalls();
  std::atomic<bool> returned{false};
  std::thread activator([&] {
    // Generous for a loaded machine: the wait ends as soon as the pump has looped 20 times.
    for (int i = 0; i < 60000 && Count("Network_ProcessMessages") < 20; ++i) usleep(1000);
    EXPECT_FALSE(returned.load());
    vzplat::PostMessageW(window, WM_APP, 0, 0);
  });
  EXPECT_EQ(System_ProcessMessages(), 0);
  returned = true;
  activator.join();
  Window_SetUserWindowProc(nullptr);
  EXPECT_EQ(WindowState.ActiveFlag, 1);
  EXPECT_GE(Count("Network_ProcessMessages"), 20);
  EXPECT_EQ(Count("Movie_ResumeAll"), 1);
}

// The text-input service runs once per pump call, marked busy: the pump that reading Shift for a
// cursor key runs inside it returns at once.
TEST_F(SystemTest, PumpRunsTheTextInputServiceMarkedBusy) {
  ASSERT_EQ(System_Init(), 0);
  int field = InputString_CreateField(10, 0, 0, 0, 0, 0);
  ASSERT_EQ(InputString_SetActive(field), 0);
  InputString_SetTextWide(u"ab", field);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the key table is read anew
  InputString_StockChar(0x1D);  // left: reads Shift
  ClearCalls();
  EXPECT_EQ(System_ProcessMessages(), 0);
  EXPECT_EQ(InputString_GetField(field)->Cursor, 1);
  EXPECT_EQ(Count("Network_ProcessMessages"), 1);  // the nested pump did nothing
  EXPECT_EQ(System_IsTextInputBusy(), 0);
}

TEST_F(SystemTest, WaitsPumpOnlyWhenLongerThanFourMilliseconds) {
  ASSERT_EQ(System_Init(), 0);
  struct Case {
    int ms;
    bool pumps;
  // 100 ms leaves the pumping part room even when the thread is held up before its first look.
  } cases[] = {{3, false}, {100, true}, {-1, false}};  // a negative wait returns at once
  for (const Case& c : cases) {
    ClearCalls();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(System_WaitMilliseconds(c.ms), 0);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(took.count(), c.ms * 1000);
    EXPECT_EQ(Count("Network_ProcessMessages") > 0, c.pumps) << c.ms;
  }
  // A wait ends at once when the pump reports the end.
  vzplat::PostMessageW(Window_GetMainWindowHandle(), WM_CLOSE, 0, 0);
  auto start = std::chrono::steady_clock::now();
  System_WaitMilliseconds(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// The pacing's wait sleeps to its deadline in one go (little processor time, where spinning
// would burn it all), pumps once after it, and a deadline already past returns at once.
TEST_F(SystemTest, WaitUntilAMicrosecondSleepsToItAndPumpsAfter) {
  ASSERT_EQ(System_Init(), 0);
  ClearCalls();
  EXPECT_EQ(System_WaitUntilMicrosecond(System_GetMicrosecondCount() - 5), 0);
  EXPECT_EQ(Count("Network_ProcessMessages"), 0);
  const int64_t deadline = System_GetMicrosecondCount() + 40000;
  // Counted in voluntary switches, not processor time: a loaded VM charges its pauses to the
  // running thread, so a sleeping wait can show as much time as a spinning one.
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  EXPECT_EQ(System_WaitUntilMicrosecond(deadline), 0);
  getrusage(RUSAGE_THREAD, &after);
  EXPECT_GE(System_GetMicrosecondCount(), deadline);
  EXPECT_EQ(Count("Network_ProcessMessages"), 1);
  const long blocked = after.ru_nvcsw - before.ru_nvcsw;
  EXPECT_GE(blocked, 1) << "the wait spun";
  EXPECT_LE(blocked, 10) << "the wait slept in short steps";
}

TEST(SystemClock, ScalingIsExactInBothWidths) {
  System_SetupPerformanceCounter();
  const uint64_t f = static_cast<uint64_t>(System_GetPerformanceFrequency());
  ASSERT_GT(f, 0u);
  const int64_t counts[] = {0, 1, 0xFFFFFFFFll, 0xFFFFFFFFFFll, 1ll << 40, (1ll << 40) + 12345, 1ll << 62};
  for (int64_t count : counts) {
    unsigned __int128 c = static_cast<uint64_t>(count);
    EXPECT_EQ(static_cast<uint64_t>(System_PerformanceCountToUs(count)), static_cast<uint64_t>(c * 1000000u / f)) << count;
    EXPECT_EQ(static_cast<uint64_t>(System_PerformanceCountToNs(count)), static_cast<uint64_t>(c * 1000000000u / f)) << count;
  }
  const int64_t ms[] = {0, 1, 1000, 1ll << 33, 1ll << 50};
  for (int64_t m : ms) {
    unsigned __int128 expected = static_cast<unsigned __int128>(f) * static_cast<uint64_t>(m) / 1000u;
    EXPECT_EQ(static_cast<uint64_t>(System_MsToPerformanceCount(m)), static_cast<uint64_t>(expected)) << m;
  }
  int before = System_GetMillisecondCount();
  EXPECT_GE(before, 0);
  int64_t us = System_GetMicrosecondCount();
  EXPECT_GE(System_GetMicrosecondCount(), us);
  DATE_TIME now{};
  EXPECT_EQ(System_GetDateTime(&now), 0);
  EXPECT_GE(now.Year, 2000);
  EXPECT_GE(now.Month, 1);
  // Without winmm the millisecond clock reports -1.
  WinAPI_Unload();
  vzplat::Registry_HideModule("winmm.dll", true);
  WinAPI_Load();
  EXPECT_EQ(System_GetMillisecondCount(), -1);
  WinAPI_Unload();
  vzplat::Registry_ResetHidden();
  WinAPI_Load();
  EXPECT_GE(System_GetMillisecondCount(), 0);
}

class SystemDeathTest : public SystemTest {};

TEST_F(SystemDeathTest, ErrorExitEndsTheLibraryAndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        System_SetTraceHook(nullptr);
        System_Init();
        System_ErrorExit(u"fatal");
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
