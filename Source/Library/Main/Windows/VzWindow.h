// The window module: the library API lock, the one main window (start-up and shutdown), its
// window procedure, window modes and styles, activation and the inactive wait, the system
// information, and window size, scale and coordinates. The functions in plain values are declared in
// VzWindowPublic.h.
#pragma once

#include "VzThread.h"
#include "VzWinAPI.h"
#include "VzWindowPublic.h"

#include "vzplat/WinUser.h"

#include <cstdint>

namespace VuZor {

struct FILE_DATE;

// ---- Library API lock -----------------------------------------------------------------------------

constexpr int LIBRARY_API_LOCK_QUEUE = 4096;

struct LIBRARY_API_LOCK_ENTRY {
  uint32_t ThreadId;
  HANDLE Event;  // manual-reset, unnamed; moves with its thread id inside the queue
};

struct LIBRARY_API_LOCK {
  int32_t Depth;
  int32_t Locked;
  uint32_t Owner;  // 0xFFFFFFFF after a release, 0 before first use
  LIBRARY_API_LOCK_ENTRY Queue[LIBRARY_API_LOCK_QUEUE];
  int32_t WaiterCount;
  int32_t SetupFlag;
  CRITSECT Guard;
};

// The window module's lock record, carried unchanged over window start-up.
extern LIBRARY_API_LOCK LibraryApiLock;

void Window_LockApi();
void Window_UnlockApi();
// Frees the events and the guard (the end of System_End); the next lock sets them up again.
void Window_FreeApiLock();

// ---- Window state ---------------------------------------------------------------------------------

constexpr int ACTIVATION_QUEUE_SIZE = 512;

struct ACTIVATION_ENTRY {
  uint32_t WParam;
  int32_t LParam;
  int32_t FromActivateApp;
};

typedef void (*WINDOW_MODE_CHANGE_CALLBACK)(void* data);

struct WINDOW_STATE {
  // Settings and values kept through window start-up.
  int32_t WindowModeFlag;  // 1 windowed, 0 full screen
  char16_t TitleText[256];
  int32_t TitleSet;
  char16_t ClassName[256];
  int32_t IconId;
  int32_t StyleMode;
  int32_t Resizable;
  int32_t SizingKeepsScale;
  int32_t SizeScaleSet;
  double SizeScaleX;
  double SizeScaleY;
  int32_t PositionRequested;
  int32_t RequestedX;
  int32_t RequestedY;
  int32_t AlwaysRun;
  WNDPROC UserWindowProc;
  int32_t MouseVisible;
  char16_t OsName[256];
  int32_t OsVersionCode;
  int32_t ProcessorCount;
  int32_t ComInitialised;
  HWND DialogWindow;
  HACCEL AcceleratorTable;
  int32_t NotOwnWindow;           // the library does not own its window: the pump skips its passes
  int32_t MenuOff;                // the pump skips the menu service
  int32_t ClipCursorSetting;      // keep the cursor inside the client area while active
  int32_t SwitchOnMaximize;       // maximising the window switches to full screen
  WINDOW_MODE_CHANGE_CALLBACK ModeChangeCallback;
  void* ModeChangeData;

  // Run-time state, 0 after start-up unless start-up sets it.
  HINSTANCE InstanceHandle;
  HWND MainWindow;
  uint32_t MainThreadId;
  RECT ClientRect;
  int32_t FrameTop;
  int32_t ActiveFlag;
  int32_t Minimized;
  int32_t Maximized;
  int32_t QuitRequested;
  int32_t ClosePosted;
  int32_t WindowDestroyed;
  int32_t CloseState;
  int32_t CreatingWindow;
  int32_t StyleApplied;
  int32_t MouseShown;
  int32_t UsePerformanceCounter;
  uint32_t TimerPeriod;  // the period given to timeBeginPeriod
  int32_t ModeChanging;
  int32_t ScaleChanging;
  int32_t AeroDisabled;
  RECT MaxClientRect;
  RECT MaxWindowRect;
  RECT LastMaxWindowRect;
  int32_t UserProcHandled;
  int32_t LastCharTime;
  int32_t LastChar;
  int32_t WheelAccum;
  int32_t HWheelAccum;
  int32_t InModalLoop;
  int32_t Painted;
  int32_t PaintInProgress;
  int32_t PaintThrottleArmed;
  int32_t LastPaintTime;
  int32_t ActivationBusy;
  int32_t PumpBusy;
  ACTIVATION_ENTRY ActivationQueue[ACTIVATION_QUEUE_SIZE];
  int32_t ActivationQueueCount;
  int32_t ActivationQueueRead;
  int32_t ActivationQueueWrite;
  int32_t FullScreenSwitchPending;
  int32_t PaintRequested;
  int32_t LastPaintFlipTime;
  int32_t CursorClipped;
  int32_t SizeResetDeferred;  // a window-size fit asked for while System_Init runs
  // The graphics API in use, its device and (Direct3D 9) its driver, in the library's character
  // format; the back ends write them.
  char GraphicsApiName[512];
  char GraphicsDeviceName[512];
  char GraphicsDriverName[512];
};

extern WINDOW_STATE WindowState;

// Puts the whole record, settings included, back to its load-time state (tests).
void Window_ResetState();

// ---- Start-up and shutdown --------------------------------------------------------------------------

int Window_Initialize();
int Window_Terminate();
// After a start-up that failed in or after Window_Initialize: gives back what it took even when
// no window was made (class, loader threads, file handles, timer period).
int Window_EndAfterFailedStart();
// The end of a program whose start never got through: the class it claimed is let go.
void Window_LetClaimGo();
int Window_InitCom();
int Window_EndCom();
HWND Window_GetDrawWindowHandle();
int Window_FileTimeToLocalDate(const FILETIME* fileTime, FILE_DATE* date);
int Window_DoubleToInt(double value);
int Window_ApplyDragAcceptFiles();
// The client size at scale 1: the configured screen size windowed, the chosen display size in full
// screen.
int Window_GetScreenClientSize(int* width, int* height);
int Window_LogSystemInfo();

// ---- Window procedure -------------------------------------------------------------------------------

LRESULT CALLBACK Window_Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int Window_SetUserWindowProc(WNDPROC proc);
int Window_SetUserProcHandled(int flag);
int Window_OnPaint(HDC dc, const RECT* paintRect, int force);

// ---- Modes and styles -------------------------------------------------------------------------------

struct WINDOW_STYLE_PRESET {
  uint32_t Style;
  uint32_t ExStyle;
  int ShowCommand;
};
extern const WINDOW_STYLE_PRESET WindowStylePresets[12];

int Window_SetWindowModeFlag(int windowed);
int Window_GetWindowModeFlag();
int Window_ApplyStyle();
int Window_SetTitleText(const char* text);
int Window_SetAeroEnable(int enable);
int Window_GetDesktopInfo(int* width, int* height, int* bitsPerPixel, int* refreshRate, int* monitorLeft,
                          int* monitorTop, int* desktopWidth, int* desktopHeight, int* dpiX, int* dpiY);
int Window_GetMonitorDpi(int* dpiX, int* dpiY, int monitorIndex);
int Window_ProcessMenu();
// 1 windowed or in full-screen resolution mode 0 (the window shows the desktop's own mode).
int Window_IsWindowedOrDesktopMode();

// ---- Activation ---------------------------------------------------------------------------------------

int Window_OnActivateChange(uint32_t wParam, int32_t lParam, int32_t fromActivateApp);
int Window_QueueActivateChange(uint32_t wParam, int32_t lParam, int32_t fromActivateApp);
int Window_WaitWhileInactive();
int Window_ShouldWaitWhileInactive();
void Window_ForceForeground(HWND window, int topmost);

// ---- Size, scale and coordinates --------------------------------------------------------------------

int Window_FitToScreen();
int Window_OnMove(LPARAM lParam);
int Window_OnSize(WPARAM sizeType);
int Window_OnSizing(WPARAM edge, RECT* rect);
int Window_ScreenToDrawPos(int x, int y, int* xOut, int* yOut);
int Window_QueryToolbarHeight();
int Window_IsCursorInClient();

}  // namespace VuZor
