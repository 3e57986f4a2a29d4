// Library start-up and end in their fixed orders, the message pump, the fatal-error exit and the
// library's clocks.
#include "VzSystemWin.h"

#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "RoZuzi2REdidod4.h"
#include "VzASyncLoad.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzChar.h"
#include "VzFile.h"
#include "VzInput.h"
#include "VzInputString.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSoundConv.h"
#include "VzWindow.h"
#include "ZaDezoz.h"
#include "ZuZovovuv.h"
#include "vzplat/Registry.h"
#include "vzplat/WinUser.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace VuZor {

namespace {

// Modules started by start-up, so that a start-up that fails half-way ends exactly those.
enum STARTED : uint32_t {
  // Bits are collected in g_system.Started as System_InitBody goes along and read back by
  // EndModules.
  STARTED_COM = 1u << 0,
  STARTED_WINDOW = 1u << 1,
  STARTED_INPUT = 1u << 2,
  STARTED_SOUND = 1u << 3,
  STARTED_BASEIMAGE = 1u << 4,
  STARTED_SOFTIMAGE = 1u << 5,
  STARTED_MOVIE = 1u << 6,
  STARTED_GRAPHICS = 1u << 7,
  STARTED_INPUTSTRING = 1u << 8,
  STARTED_SCREENLOG = 1u << 9,
  STARTED_MODEL = 1u << 10,
  STARTED_LIVE2D = 1u << 11,
  // Used by System_EndBody. It also covers modules whose bit was not set yet: when
  // Model_InitModule fails, the model and Live2D ends still run.
  STARTED_ALL = 0xFFFFFFFFu,
};

struct SYSTEM_STATE {
  // 1 while System_InitBody works; each of its exits after that point, failed or not, sets it back
  // to 0.
  int Starting;
  // Taken at start-up and handed to File_StreamChDir at the end, so the process goes back to the
  // folder it started in.
  char16_t StartFolder[1536];  // 3072 bytes
  // Separate from WindowState.QuitRequested, which is the one the pump tests. WM_QUIT sets both,
  // System_RequestQuit only this one.
  int QuitFlag;
  // While nonzero, System_ProcessMessagesUnlocked returns 0 before doing anything.
  int TextInputBusy;
  uint32_t Started;
};

SYSTEM_STATE g_system;

bool IsMainThread() { return WinAPIData.GetCurrentThreadId() == WindowState.MainThreadId; }

// True while the window is inactive or minimized, AlwaysRun is off, and neither a close nor a
// queued activation waits. The pump then keeps looping on the main thread instead of returning,
// which holds the caller's frames still.
bool Paused() {
  const WINDOW_STATE& w = WindowState;
  return w.ClosePosted == 0 && w.ActivationQueueCount == 0 && w.AlwaysRun == 0 && (w.ActiveFlag == 0 || w.Minimized == 1);
}

// The window part of Paused alone. It stays true when a close or activation is pending, so the
// pump still sleeps and runs its background services in that last pass.
bool InactiveWithoutAlwaysRun() {
  const WINDOW_STATE& w = WindowState;
  return (w.ActiveFlag == 0 || w.Minimized == 1) && w.AlwaysRun == 0;
}

// Stands in for the stream thread when ProcessorCount is 1 or less, the case in which
// SoundWin_StartStreamThread creates none. The pump must therefore be called regularly for streams
// to stay filled.
void SoundStreamServices() {
  Sound_ProcessStreams();
  Sound_RefillSoftSoundPlayers();
  Sound_ProcessBufferCallbacks();
  Sound_RemoveStoppedFromPlayList();
}

// The module part of the end order, for the modules in the mask.
void EndModules(uint32_t started) {
  if (started & STARTED_SOFTIMAGE) SoftImage_DeleteAll();
  if (started & STARTED_SCREENLOG) Log_EndScreenLog();
  // Has no bit, so it runs for any mask, even after a start-up that failed early.
  Network_Terminate();
  if (started & STARTED_LIVE2D) Live2D_Terminate();
  // Only the music stops here; the sound system itself goes down further below, after graphics and
  // input.
  if (started & STARTED_SOUND) Sound_StopSystemBgm();
  if (started & STARTED_MODEL) Model_Terminate();
  if (started & STARTED_GRAPHICS) Graphics_Shutdown();
  if (started & STARTED_BASEIMAGE) BaseImage_TermManager();
  if (started & STARTED_SOFTIMAGE) SoftImage_Terminate();
  if (started & STARTED_MOVIE) Movie_Terminate();
  if (started & STARTED_INPUT) Input_Terminate();
  if (started & STARTED_INPUTSTRING) InputString_TerminateCharBuffer();
  if (started & STARTED_SOUND) {
    Sound_Shutdown();
    SoundConv_TermPlatform();
  }
  // Window and COM were started first and so end last, after the modules that were built on them.
  if (started & STARTED_WINDOW) Window_Terminate();
  if (started & STARTED_COM) Window_EndCom();
}

// Start-up step 7: the display mode for full screen.
void SearchFullScreenMode() {
  // Looks for the configured mode in the display's list and, for 640x480 in 16 bit only, falls
  // back to 32 bit. A missing mode is logged but does not stop start-up. Example: 800x600 without
  // a match gives up after the first round and leaves the settings as they were.
  int width = 0, height = 0;
  int depth = Graphics_GetScreenBitDepth();
  Graphics_GetConfiguredScreenSize(&width, &height);
  Log_AddFormatUtf16(u"設定されている画面設定 %dx%d %dbit color", width, height, depth);
  GraphicsHw_SetupDisplayInfo();
  int display = Graphics_GetCurrentDisplayIndex();
  bool accept32 = false;
  for (int round = 0; round < 3; ++round) {
    // Read again each round, because the fallback below may have changed the mode to 640x480 in 32
    // bit.
    Graphics_GetConfiguredScreenSize(&width, &height);
    depth = Graphics_GetScreenBitDepth();
    int count = Graphics_GetDisplayModeCount(display);
    for (int i = 0; i < count; ++i) {
      DISPLAY_MODE mode{};
      Graphics_GetDisplayModeInfo(&mode, i, display);
      if (mode.Width == width && mode.Height == height && mode.ColorBitDepth == (accept32 ? 32 : depth)) return;
    }
    Log_AddTextUtf16(u"対応している画面モードなし");
    // Once accept32 is set or the depth has become 32, a second miss ends the search here.
    if (width != 640 || height != 480 || depth != 16 || accept32) return;
    // With 16-bit drawing allowed on 32-bit modes the setting stays at 16 and only the comparison
    // changes to 32; otherwise the setting itself is changed.
    if (Graphics_GetAllow16BitOn32BitModes()) accept32 = true;
    else Graphics_SetScreenMode(640, 480, 32, Graphics_GetConfiguredRefreshRate());
  }
}

// For failures before System_Initialized is set. System_EndBody would skip the module ends in that
// state, so they are run here from the recorded mask. The -1 is passed straight on by
// System_InitBody.
int FailStartup() {
  // Mended: end every module that start-up had started, in the end order.
  EndModules(g_system.Started);
  g_system.Started = 0;
  Window_EndAfterFailedStart();
  WindowState.MainWindow = nullptr;
  Log_Unindent();
  Log_AddFormatUtf16(u"ROvadodの初期化処理失敗");
  g_system.Starting = 0;
  return -1;
}

}  // namespace

// Makes a repeated start-up return 0 at once and decides whether System_EndBody runs the full end
// or only lets the claim go.
int System_Initialized = 0;

// ---- Entry points --------------------------------------------------------------------------------------

namespace {
std::atomic<SYSTEM_TRACE_HOOK> g_traceHook{nullptr};
}  // namespace

void System_SetTraceHook(SYSTEM_TRACE_HOOK hook) { g_traceHook = hook; }

// With a hook set, the hook's return value replaces the result; without one the result passes
// through unchanged.
int System_Trace(const char* name, int result) {
  // Read once into a local, so a hook cleared by another thread between the test and the call
  // cannot lead to a call through null.
  SYSTEM_TRACE_HOOK hook = g_traceHook;
  return hook ? hook(name, result) : result;
}

// The lock is taken here and not in the body, so System_InitBody can call System_EndBody, and that
// the unlocked pump, under this one lock.
int System_Init() {
  Window_LockApi();
  int result = System_InitBody();
  Window_UnlockApi();
  return result;
}

int System_ProcessMessages() {
  Window_LockApi();
  int result = System_ProcessMessagesUnlocked();
  Window_UnlockApi();
  return result;
}

int System_End() {
  Window_LockApi();
  System_EndBody();
  Window_UnlockApi();
  // The lock must be released before it is freed, so this comes last.
  Window_FreeApiLock();
  return 0;
}

int System_InitBody() {
  if (System_Initialized) return 0;
  Log_AddFormatUtf16(u"ROvadodの初期化処理開始");
  Log_Indent();
  WinAPI_LoadOnFirstUse();

  g_system.Starting = 1;
  g_system.Started = 0;
  // Both quit flags may be left from an earlier run; a remaining QuitRequested would make the pump
  // report -1 from its first call.
  WindowState.QuitRequested = 0;
  System_ClearQuitRequest();
  // The platform's long work (copies, folder listings) stops at a close as the frame's loops do.
  vzplat::Process_SetEndCheck(System_IsQuitPending);

  Base_InitSinTable();
  Char_SetDefaultFormats();

  Archive_InitDirLayer();
  File_SetStreamFunctions(nullptr);
  File_StreamGetDir(g_system.StartFolder, sizeof(g_system.StartFolder));
  Log_OpenFile();

  if (WindowState.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0) SearchFullScreenMode();

  int desktopDepth = 0;
  if (HDC dc = WinAPIData.GetDC(nullptr)) {
    // Depth is bits per plane times planes: 32 bits in 1 plane give 32, 8 bits in 3 planes give
    // 24.
    desktopDepth = WinAPIData.GetDeviceCaps(dc, BITSPIXEL) * WinAPIData.GetDeviceCaps(dc, PLANES);
    WinAPIData.ReleaseDC(nullptr, dc);
  }
  // A 24-bit desktop matters only when its depth is kept, that is in a window or with full-screen
  // mode 0. A configured depth of 24 is refused in either case. No module has started yet, so this
  // exit needs no FailStartup.
  if ((desktopDepth == 24 && (WindowState.WindowModeFlag == 1 || Graphics_GetFullScreenModeInEffect() == 0)) ||
      Graphics_GetScreenBitDepth() == 24) {
    Log_AddTextUtf16(u"ROvadodは２４ビットカラーモードに対応していません\n");
    Log_Unindent();
    Log_AddFormatWithErrorCode(0x1010001, u"ROvadodの初期化処理失敗");
    g_system.Starting = 0;
    return -1;
  }

  System_SetupPerformanceCounter();
  Window_LogSystemInfo();
  Graphics_SetRestoreHook(nullptr);

  Window_InitCom();
  g_system.Started |= STARTED_COM;
  // Set before the call, unlike the input and graphics bits, so that a Window_Initialize that
  // fails is still followed by Window_Terminate.
  g_system.Started |= STARTED_WINDOW;
  if (Window_Initialize() == -1) return FailStartup();
  if (Input_Initialize() == -1) return FailStartup();
  g_system.Started |= STARTED_INPUT;
  SoundConv_InitPlatform();
  Sound_Startup();
  // One bit stands for both SoundConv_InitPlatform and Sound_Startup; EndModules undoes the two in
  // reverse order.
  g_system.Started |= STARTED_SOUND;
  BaseImage_InitManager();
  g_system.Started |= STARTED_BASEIMAGE;
  SoftImage_InitHandleType();
  g_system.Started |= STARTED_SOFTIMAGE;
  Movie_InitModule();
  g_system.Started |= STARTED_MOVIE;
  if (Graphics_Startup() < 0) return FailStartup();
  g_system.Started |= STARTED_GRAPHICS;
  InputString_InitCharBuffer();
  g_system.Started |= STARTED_INPUTSTRING;

  // Set before the model module starts: from here on a failure goes through System_EndBody instead
  // of FailStartup.
  System_Initialized = 1;
  if (WindowState.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0 && WindowState.NotOwnWindow == 0)
    Window_ForceForeground(WindowState.MainWindow, 1);
  Log_InitScreenLog();
  g_system.Started |= STARTED_SCREENLOG;
  Graphics_SetDrawTarget(-2);
  Graphics_SetDrawTarget(-4);
  if (Model_InitModule() < 0) {
    // The library counts as started here, so the whole end sequence runs.
    System_EndBody();
    Log_Unindent();
    Log_AddFormatUtf16(u"ROvadodの初期化処理失敗");
    g_system.Starting = 0;
    return -1;
  }
  g_system.Started |= STARTED_MODEL;
  Live2D_InitModule();
  g_system.Started |= STARTED_LIVE2D;

  // A size reset put off during start-up is done now that window and graphics are both up.
  if (WindowState.SizeResetDeferred) {
    WindowState.SizeResetDeferred = 0;
    Window_FitToScreen();
  }
  g_system.Starting = 0;
  Log_Unindent();
  Log_AddFormatUtf16(u"ROvadodの初期化処理終了");
  return 0;
}

int System_EndBody() {
  if (!System_Initialized) {
    // A start refused before it got through (a 24-bit screen, a signal before the window) ends
    // here: a copy started next finds the class free and no lock file left behind.
    Window_LetClaimGo();
    return 0;
  }
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& w = WindowState;
  // Limits each pump call below to ten outer passes, so an inactive window cannot hold the end
  // sequence in the pause loop.
  w.CloseState = 1;
  EndModules(STARTED_ALL);
  g_system.Started = 0;
  // Cleared before pumping, so a message handler that calls for the end again only reaches the
  // short branch above.
  System_Initialized = 0;

  // Lets the window work off its remaining messages, at most 500 pump calls. The pump stands
  // before the flag tests, so it runs at least once even when quit was already requested.
  for (int i = 0; i < 500 && System_ProcessMessagesUnlocked() == 0 && w.QuitRequested != 1 && w.WindowDestroyed != 1;
       ++i) {
  }
  WinAPI_UnregisterClass(reinterpret_cast<LPCWSTR>(w.ClassName), w.InstanceHandle);
  bool destroyedHere = false;
  // Repeats until the class lookup no longer finds this very window; a window of another copy with
  // the same class name ends the loop too.
  while (w.MainWindow && WinAPI_FindWindow(reinterpret_cast<LPCWSTR>(w.ClassName), nullptr) == w.MainWindow) {
    WinAPIData.DestroyWindow(w.MainWindow);
    WinAPIData.Sleep(100);
    destroyedHere = true;
  }
  // The class cannot go while its window lives; a window destroyed only just now takes it along,
  // so that the next start-up can register it again.
  if (destroyedHere) WinAPI_UnregisterClass(reinterpret_cast<LPCWSTR>(w.ClassName), w.InstanceHandle);
  w.MainWindow = nullptr;

  // From here a quit that is still pending no longer cuts the platform's file work short.
  vzplat::Process_SetEndCheck(nullptr);
  File_StreamChDir(g_system.StartFolder);
  Archive_EndDirLayer();
  // Runs while the log is still open and before Memory_Terminate, so the allocation records still
  // exist and their output has somewhere to go.
  Memory_DumpAlloc();
  Log_CloseFile();
  Memory_Terminate();
  WinAPI_Unload();
  return 0;
}

// ---- Message pump ---------------------------------------------------------------------------------------

int System_ProcessMessagesUnlocked() {
  if (g_system.TextInputBusy) return 0;
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& w = WindowState;
  // Kept and put back on the way out, so a nested pump does not clear the mark of the outer one.
  int wasInPump = w.PumpBusy;
  w.PumpBusy = 1;

  if (w.ClipCursorSetting && w.ActiveFlag == 1 && w.Minimized != 1 && Window_IsWindowedOrDesktopMode() &&
      w.CursorClipped == 0) {
    POINT p{};
    WinAPIData.GetCursorPos(&p);
    // The cursor is confined only once it has come inside by itself. Left and top edges are
    // excluded, right and bottom included: with left 100 and right 740, x = 100 does not count and
    // x = 740 does.
    if (w.ClientRect.left < p.x && p.x <= w.ClientRect.right && w.ClientRect.top < p.y && p.y <= w.ClientRect.bottom) {
      w.CursorClipped = 1;
      WinAPIData.ClipCursor(&w.ClientRect);
    }
  }

  // Without a window the services at the end are skipped as well, and PumpBusy has to be restored
  // here.
  if (!w.MainWindow) {
    w.PumpBusy = wasInPump;
    return w.QuitRequested == 1 ? -1 : 0;
  }
  bool mainThread = IsMainThread();
  if (w.NotOwnWindow == 0) {
    // Another thread leaves the flag set, so the switch waits for the main thread's next pump.
    if (w.FullScreenSwitchPending && mainThread) {
      w.FullScreenSwitchPending = 0;
      Window_ChangeWindowMode(w.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0 ? 1 : 0);
      if (w.ModeChangeCallback) w.ModeChangeCallback(w.ModeChangeData);
    }

    int passes = 0, closingPasses = 0;
    bool handledBefore = true;
    for (;;) {
      // An unpaused pump returns after the first pass that found no message. Example: with
      // messages waiting, pass one drains them, pass two finds none, and the third turn breaks
      // here. While paused neither test applies and the loop goes on.
      if (!Paused()) {
        if (w.QuitRequested == 1) break;
        if (passes > 0 && !handledBefore) break;
      }
      if (InactiveWithoutAlwaysRun()) {
        WinAPIData.Sleep(1);
        int now = System_GetMillisecondCount();
        // Repaints of an inactive window are limited to one flip in more than 64 ms; a request
        // that comes sooner stays set for a later pass.
        if (w.PaintRequested && now - w.LastPaintFlipTime > 64) {
          Graphics_FlipAfterFlush();
          w.LastPaintFlipTime = now;
          w.PaintRequested = 0;
        }
      }
      bool handled = false, endNow = false;
      for (;;) {
        MSG msg{};
        bool got = false;
        // Looks first without removing. The window value -1 asks for messages posted to the thread
        // rather than to a window, and the last try asks for the main window alone.
        if (WinAPI_PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) got = WinAPI_PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        else if (WinAPI_PeekMessage(&msg, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, PM_REMOVE)) got = true;
        else if (WinAPI_PeekMessage(&msg, w.MainWindow, 0, 0, PM_REMOVE)) got = true;
        if (got) {
          handled = true;
          // Messages the dialog has handled must not be translated or dispatched a second time.
          if (!(w.DialogWindow && WinAPI_IsDialogMessage(w.DialogWindow, &msg))) {
            if (msg.message == WM_ACTIVATEAPP && Window_IsWindowedOrDesktopMode()) {
              w.ActiveFlag = LOWORD(msg.wParam) != 0 ? 1 : 0;
              // With quit already requested, this message is dropped undispatched and both loops
              // end.
              if (w.QuitRequested == 1) endNow = true;
            }
            if (!endNow) {
              if (msg.message == WM_QUIT) {
                w.QuitRequested = 1;
                System_RequestQuit();
              }
              if (!(w.AcceleratorTable && WinAPI_TranslateAccelerator(w.MainWindow, w.AcceleratorTable, &msg))) {
                WinAPIData.TranslateMessage(&msg);
                WinAPI_DispatchMessage(&msg);
              }
            }
          }
        }
        if (w.DialogWindow) {
          MSG dialogMsg{};
          if (WinAPI_PeekMessage(&dialogMsg, w.DialogWindow, 0, 0, PM_REMOVE))
            WinAPI_IsDialogMessage(w.DialogWindow, &dialogMsg);
        }
        if (!got || endNow) break;
      }
      if (endNow) break;
      // While the loop holds the caller, the services at the end of the pump are not reached, so
      // the needed ones run in each background pass.
      if (InactiveWithoutAlwaysRun()) {
        Memory_Process();
        Network_ProcessMessages(1);
        if (w.ProcessorCount <= 1) SoundStreamServices();
        Sound_ReleaseFinishedOneShots();
        GraphicsHw_PurgeSysMemCaches();
        ASyncLoad_ProcessMainRequests();
        WinAPIData.Sleep(1);
      }
      // Threads other than the main one make a single pass, even when the window is inactive.
      if (w.QuitRequested == 1 || !mainThread) break;
      if (w.CloseState == 1 && ++closingPasses >= 10) break;
      ++passes;
      handledBefore = handled;
    }
    if (mainThread && w.MenuOff == 0) Window_ProcessMenu();
  }

  if (w.ClosePosted == 0) {
    while (w.ActivationQueueCount > 0) {
      ACTIVATION_ENTRY e = w.ActivationQueue[w.ActivationQueueRead];
      // The entry is copied and taken off the ring before the handler runs, so a pump nested in
      // the handler cannot deliver it twice. The index wraps from the last slot to 0.
      w.ActivationQueueRead = (w.ActivationQueueRead + 1) % ACTIVATION_QUEUE_SIZE;
      --w.ActivationQueueCount;
      Window_OnActivateChange(e.WParam, e.LParam, e.FromActivateApp);
      if (w.ClosePosted) break;
    }
  }

  if (w.ProcessorCount <= 1) SoundStreamServices();
  Sound_ReleaseFinishedOneShots();
  GraphicsHw_PurgeSysMemCaches();
  if (w.QuitRequested != 1) ASyncLoad_ProcessMainRequests();
  Sound_ProcessAllMusic();
  Input_RefreshKeyboardGuarded(0);
  Input_UpdatePads();
  Network_ProcessMessages(1);
  Memory_Process();
  Sound_RestartOutputOnDeviceChange();
  // Marked busy while the text-input service runs, so a pump it calls returns at once.
  g_system.TextInputBusy = 1;
  InputString_Process();
  g_system.TextInputBusy = 0;

  w.PumpBusy = wasInPump;
  return w.QuitRequested == 1 ? -1 : 0;
}

// ---- Quit flag and state ----------------------------------------------------------------------------------

int System_RequestQuit() {
  g_system.QuitFlag = 1;
  return 0;
}

int System_IsQuitRequested() { return g_system.QuitFlag; }

int System_ClearQuitRequest() {
  g_system.QuitFlag = 0;
  return 0;
}

int System_IsStarting() { return g_system.Starting; }
int System_IsTextInputBusy() { return g_system.TextInputBusy; }

int System_SetTextInputBusy(int busy) {
  g_system.TextInputBusy = busy;
  return 0;
}


// ---- Fatal errors ------------------------------------------------------------------------------------------

void System_ErrorExit(const char16_t* text) {
  // Logged first, because System_EndBody closes the log file. Null counts as empty text.
  Log_AddTextWide(text ? text : u"");
  Log_AddTextWide(u"\n");
  System_EndBody();
  Window_FreeApiLock();
  // System_EndBody may have unloaded the function table, which the next line needs.
  WinAPI_LoadOnFirstUse();
  WinAPIData.ExitProcess(static_cast<UINT>(-1));
  // Reached only if ExitProcess returns; ends the process without running destructors or exit
  // handlers.
  std::_Exit(-1);
}

int System_ErrorExitUtf16(const char16_t* text) {
  constexpr int kUtf16 = CHAR_CODE_FORMAT_UTF16LE;
  int wide = Char_GetCurrentWideFormat();
  // System_ErrorExit does not return, so text that needs no conversion, or null, goes no further
  // than this line.
  if (wide == kUtf16 || !text) System_ErrorExit(text);
  char local[512];
  void* buffer = local;
  // A first call without a buffer asks for the size in bytes. Up to 512 fit the local buffer; 600,
  // for instance, would be taken from the heap.
  int needed = Char_ConvertString(text, -1, kUtf16, nullptr, 0, wide);
  if (needed > static_cast<int>(sizeof(local))) {
    buffer = Memory_Alloc(static_cast<size_t>(needed), "VzSystemWin", __LINE__);
    if (!buffer) return -1;
  }
  Char_ConvertString(text, -1, kUtf16, buffer, needed > 0 ? static_cast<size_t>(needed) : sizeof(local), wide);
  System_ErrorExit(static_cast<const char16_t*>(buffer));
}

int System_ErrorExitFormatUtf16(const char16_t* format, ...) {
  char16_t text[1024];
  va_list args;
  va_start(args, format);
  int wide = Char_GetCurrentWideFormat();
  // A format that fails becomes an empty text, so the exit still takes place.
  if (Char_VFormat(CHAR_CODE_FORMAT_UTF16LE, 1, Char_GetCurrentCharFormat(), wide, text, 1024, format, args) < 0)
    text[0] = 0;
  va_end(args);
  return System_ErrorExitUtf16(text);
}

// ---- Waiting and clocks ---------------------------------------------------------------------------------------

int System_WaitMilliseconds(int milliseconds) {
  // A negative wait would become an endless one in the unsigned comparisons below.
  if (milliseconds < 0) milliseconds = 0;
  // Elapsed time is an unsigned difference from this start count, compared with the wait converted
  // to counts.
  uint64_t start = static_cast<uint64_t>(System_GetPerformanceCount());
  uint64_t total = static_cast<uint64_t>(System_MsToPerformanceCount(milliseconds));
  // All but the last 4 ms are spent pumping with 1 ms sleeps, the rest spinning for accuracy: a
  // wait of 20 pumps for 16 ms. Waits of 4 ms or less only spin and handle no messages.
  if (milliseconds > 4) {
    uint64_t pumped = static_cast<uint64_t>(System_MsToPerformanceCount(milliseconds - 4));
    while (static_cast<uint64_t>(System_GetPerformanceCount()) - start < pumped) {
      // A quit ends the wait early, still with 0; callers learn of it from their next pump.
      if (System_ProcessMessagesUnlocked() != 0) return 0;
      WinAPIData.Sleep(1);
    }
  }
  while (static_cast<uint64_t>(System_GetPerformanceCount()) - start < total) {
  }
  return 0;
}

// The deadline is on the scale of System_GetMicrosecondCount. One already passed returns at once,
// without a pump pass.
int System_WaitUntilMicrosecond(int64_t deadline) {
  if (deadline - System_GetMicrosecondCount() <= 0) return 0;
  // One sleep to the absolute deadline: no clock reads while waiting, and a late wake-up is not
  // carried into the next wait. The frame's messages were pumped just before; one more pass after
  // the sleep hands the frame fresh input.
  typedef BOOL(WINAPI * SleepUntilFunction)(LONGLONG);
  const auto sleepUntil = reinterpret_cast<SleepUntilFunction>(reinterpret_cast<void*>(
      WinAPIData.Kernel32Module ? vzplat::GetProcAddress(WinAPIData.Kernel32Module, "VzSleepUntilPerformanceCount")
                                : nullptr));
  const int64_t frequency = System_GetPerformanceFrequency();
  if (sleepUntil && frequency > 0) {
    // The first count that reads as the deadline or later.
    const __int128 scaled = static_cast<__int128>(deadline) * frequency;
    // Rounded up so the wake-up is not before the deadline: at 3579545 counts per second, 1000001
    // microseconds give 3579548.58 and so 3579549. The product can exceed 64 bits, hence the wider
    // type. A zero return falls through to the loop below.
    if (sleepUntil(static_cast<LONGLONG>((scaled + 999999) / 1000000))) {
      System_ProcessMessagesUnlocked();
      return 0;
    }
  }
  // Without it: whole milliseconds with the pump running, the clock read only for the last one.
  for (;;) {
    const int64_t left = deadline - System_GetMicrosecondCount();
    if (left <= 0) return 0;
    if (left <= 1100) break;
    if (System_ProcessMessagesUnlocked() != 0) return 0;
    // Sleeps leave about 1.1 ms in hand for a late wake-up: with 5000 left it sleeps 3 ms, with
    // 2000 left 1 ms. At 1100 or less the loop is left and the rest is spun.
    WinAPIData.Sleep(static_cast<DWORD>(left > 2100 ? (left - 1100) / 1000 : 1));
  }
  while (System_GetMicrosecondCount() < deadline) {
  }
  return 0;
}

}  // namespace VuZor
