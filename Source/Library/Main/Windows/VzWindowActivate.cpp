// Activation changes and the inactive wait. Activation messages that arrive while the pump
// dispatches are queued and handled by the pump afterwards, so the heavy work never runs inside a
// nested window-procedure call.
#include "RoVirozeruScreen.h"
#include "VzGraphicsHw.h"
#include "VzInput.h"
#include "VzInputString.h"
#include "VzLog.h"
#include "VzSound.h"
#include "VzSystemWin.h"
#include "VzWindow.h"

namespace VuZor {

namespace {

// Turns a change of activation into work on media, input devices, the display mode and the
// graphics device. Window_QueueActivateChange stores a change while the pump is busy and otherwise
// hands it to Window_OnActivateChange, which compares it with ActiveFlag. What the losing side
// pauses, releases or lowers, the gaining side resumes, restores or raises, so an edit to one
// branch usually needs its counterpart in the other. Window_WaitWhileInactive keeps its caller in
// the message pump until ActiveFlag and Minimized show the window in use again.
bool DisplayChangingFullScreen() {
  return WindowState.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0;
}

void ResumeMedia() {
  Movie_ResumeAll();
  Sound_PauseResumeAll(0);
  Sound_PauseResumeSoftPlayers(0);
}

void PauseMedia() {
  Movie_PauseAll();
  Sound_PauseResumeAll(1);
  Sound_PauseResumeSoftPlayers(1);
}

constexpr UINT kNoChange = SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_NOACTIVATE;

}  // namespace

int Window_QueueActivateChange(uint32_t wParam, int32_t lParam, int32_t fromActivateApp) {
  WINDOW_STATE& s = WindowState;
  // With a full ring the change is handled directly instead of being dropped.
  if (s.PumpBusy != 1 || s.CreatingWindow == 1 || s.ActivationQueueCount >= ACTIVATION_QUEUE_SIZE)
    return Window_OnActivateChange(wParam, lParam, fromActivateApp), 0;
  s.ActivationQueue[s.ActivationQueueWrite] = ACTIVATION_ENTRY{wParam, lParam, fromActivateApp};
  // The index wraps from 511 to 0. Read and write positions are equal both when the ring is empty
  // and when it is full, so the separate count decides.
  s.ActivationQueueWrite = (s.ActivationQueueWrite + 1) % ACTIVATION_QUEUE_SIZE;
  ++s.ActivationQueueCount;
  return 0;
}

int Window_OnActivateChange(uint32_t wParam, int32_t, int32_t) {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  // Each return below has to clear this flag again.
  s.ActivationBusy = 1;
  if (s.CreatingWindow == 1) {
    s.ActiveFlag = LOWORD(wParam) != 0;
    s.ActivationBusy = 0;
    return 0;
  }
  // The high word of the WM_ACTIVATE wParam is nonzero for a minimised window: 0x00000001 gives 1,
  // while 0x00010001 gives 0.
  int active = LOWORD(wParam) != 0 && HIWORD(wParam) == 0 ? 1 : 0;
  // WM_ACTIVATE and WM_ACTIVATEAPP can both report one loss; the second stops here, so nothing is
  // paused twice.
  if (active == s.ActiveFlag) {
    s.ActivationBusy = 0;
    return 0;
  }
  s.ActiveFlag = active;
  if (active) {
    if (InputString_IsImeEnabled() && InputString_IsImeOpen()) InputString_RequestImeRestore();
    if (Window_IsWindowedOrDesktopMode()) GraphicsHw_RestoreIfDeviceLost();
    if (DisplayChangingFullScreen() && System_IsInitialized()) {
      if (Graphics_GetApiType() == 2) Graphics_D3D11_SetFullscreenState(1);
      else Graphics_RestoreDevice();
      ResumeMedia();
      InputWin_ReacquireDevices();
    } else {
      // Media was paused on this path only with AlwaysRun 0, so only then is it resumed.
      if (s.AlwaysRun == 0) ResumeMedia();
      if (s.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() == 0 && s.MainWindow)
        WinAPIData.SetWindowPos(s.MainWindow, HWND_TOPMOST, 0, 0, 0, 0, kNoChange);
      InputWin_ReacquireDevices();
    }
  } else {
    if (DisplayChangingFullScreen()) {
      if (Graphics_GetApiType() == 2) Graphics_D3D11_SetFullscreenState(0);
      else GraphicsHw_ReleaseDeviceObjects();
      if (s.OsVersionCode > 263 || Graphics_GetApiType() == 0) {
        // A null mode with flags 0 brings back the desktop mode stored in the registry.
        if (WinAPIData.ChangeDisplaySettingsW) WinAPIData.ChangeDisplaySettingsW(nullptr, 0);
        if (s.MainWindow) WinAPIData.ShowWindow(s.MainWindow, SW_MINIMIZE);
      }
      if (GraphicsHw_GetDirectDraw()) Window_SetAeroEnable(1);
      // Without a way to restore the screen on return the program ends; otherwise everything
      // pauses until activation comes back (and resumes it), on every back-end.
      if (!Graphics_HasScreenRestoreHook()) {
        Log_AddTextUtf16(u"復元関数が登録されていないため終了します\n");
        // ClosePosted is shared with the WM_DISPLAYCHANGE case of Window_Proc, so the two post one
        // WM_CLOSE between them.
        if (s.ClosePosted == 0) {
          s.ClosePosted = 1;
          if (s.MainWindow) WinAPI_PostMessage(s.MainWindow, WM_CLOSE, 0, 0);
        }
        s.ActivationBusy = 0;
        return -1;
      }
      PauseMedia();
    } else {
      if (s.AlwaysRun == 0) PauseMedia();
      InputWin_ReacquireDevices();
    }
    if (s.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() == 0 && s.MainWindow)
      WinAPIData.SetWindowPos(s.MainWindow, HWND_NOTOPMOST, 0, 0, 0, 0, kNoChange);
  }
  Input_RefreshVibration();
  s.ActivationBusy = 0;
  return 0;
}

int Window_ShouldWaitWhileInactive() {
  const WINDOW_STATE& s = WindowState;
  if (Graphics_IsPresenting() || s.PaintInProgress) return 0;
  if (s.ActiveFlag == 1 && s.Minimized != 1) return 0;
  if (s.AlwaysRun == 1) return 0;
  return 1;
}

int Window_WaitWhileInactive() {
  WINDOW_STATE& s = WindowState;
  int should = Window_ShouldWaitWhileInactive();
  if (should != 1 || s.QuitRequested == 1 || !s.MainWindow) return 0;
  int result = 0;
  // The flags change inside the pump call, so they are tested after it. A nonzero pump result ends
  // the wait and goes to the caller.
  do {
    result = System_ProcessMessagesUnlocked();
  } while (result == 0 && (s.ActiveFlag == 0 || s.Minimized == 1));
  return result;
}

void Window_ForceForeground(HWND window, int topmost) {
  WinAPI_LoadOnFirstUse();
  if (!window) return;
  HWND foreground = WinAPIData.GetForegroundWindow();
  DWORD mine = WinAPIData.GetWindowThreadProcessId(window, nullptr);
  DWORD theirs = WinAPIData.GetWindowThreadProcessId(foreground, nullptr);
  // Sharing input state with the foreground thread helps SetForegroundWindow get past the system's
  // foreground lock; the lock timeout is also 0 for the moment of the call.
  WinAPIData.AttachThreadInput(mine, theirs, TRUE);
  DWORD timeout = 0;
  WinAPI_SystemParametersInfo(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  WinAPI_SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  WinAPIData.SetForegroundWindow(window);
  // This setting takes its value in the pointer argument itself, not through an address.
  WinAPI_SystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(static_cast<uintptr_t>(timeout)), 0);
  WinAPIData.AttachThreadInput(mine, theirs, FALSE);
  if (topmost == 1 && WindowState.MainWindow)
    WinAPIData.SetWindowPos(WindowState.MainWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
}

}  // namespace VuZor
