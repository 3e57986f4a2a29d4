// The main window's procedure: the application hook first, then closing, destruction, size,
// activation, paint, characters, editing keys, the wheel and the cursor rule.
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzInput.h"
#include "VzInputString.h"
#include "VzInputStringWin.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSound.h"
#include "VzSystemWin.h"
#include "VzWindow.h"
#include "ZuZovovuvWin.h"
#include "vzplat/WinInput.h"

namespace VuZor {

namespace {

// Receives the main window's messages and turns them into state changes, stocked characters, touch
// samples and wheel totals. Window_Proc first offers each message to the installed user procedure
// and goes on only if UserProcHandled is still 0 afterwards. Cases that break then reach the
// default handler, while those that return keep the message from it. Activation changes mostly go
// through the queue, but entering a move, size or menu loop is reported directly. OnChar and
// OnEditKey share LastChar and LastCharTime, so each sees what the other stocked last.
struct EDIT_KEY {
  WPARAM Key;
  int Code;
};

// Apart from 0x10, these codes are ones OnChar filters out. Ctrl+Z, for example, arrives there as
// character 0x1A and is dropped, so it can't pass for Home.
const EDIT_KEY kEditKeys[9] = {
    {VK_DELETE, 0x10}, {VK_LEFT, 0x1D}, {VK_RIGHT, 0x1C}, {VK_UP, 0x1E}, {VK_DOWN, 0x1F},
    {VK_HOME, 0x1A},   {VK_END, 0x19},  {VK_PRIOR, 0x17}, {VK_NEXT, 0x15},
};

void CursorRule() {
  WINDOW_STATE& s = WindowState;
  if (!WinAPIData.ShowCursor) return;
  // In a window the cursor is hidden only over the client area, so it stays visible on the title
  // bar and borders.
  if (s.MouseShown == 0 && (s.WindowModeFlag == 0 || Window_IsCursorInClient() == 1)) {
    WinAPIData.SetCursor(nullptr);
    // ShowCursor returns a display counter, and the cursor is hidden once it is below 0: from 2,
    // three calls reach -1. The limit keeps the loop finite if the counter never gets there.
    for (int i = 0; i < 10000 && WinAPIData.ShowCursor(FALSE) >= 0; ++i) {
    }
  } else {
    for (int i = 0; i < 10000 && WinAPIData.ShowCursor(TRUE) < 0; ++i) {
    }
  }
}

void Wheel(int32_t& accum, WPARAM wParam) {
  int delta = GET_WHEEL_DELTA_WPARAM(wParam);
  // A change of direction discards the old total: 240 followed by -120 gives -120, not 120.
  if ((delta < 0 && accum > 0) || (delta > 0 && accum < 0)) accum = delta;
  else accum += delta;
}

void OnChar(WPARAM c) {
  WINDOW_STATE& s = WindowState;
  bool newer = s.OsVersionCode >= 268;
  // With the IME open but not composing, control characters below 32 still pass.
  if (newer && (InputString_IsComposing() || (InputString_IsImeOpen() && c >= 32))) return;
  int now = System_GetMillisecondCount();
  // A repeat of the last code within 40 ms is dropped without renewing the time. After a character
  // at 1000, the same one at 1030 is dropped and one at 1045 is kept.
  if (newer && static_cast<int>(c) == s.LastChar && now - s.LastCharTime < 40) return;
  s.LastChar = static_cast<int32_t>(c);
  s.LastCharTime = now;
  // Line feed is stocked as carriage return, so both give one code.
  if (c == 10) InputString_StockChar(13);
  else if (c >= 32 || c == 1 || c == 3 || c == 8 || c == 9 || c == 13 || c == 16 || c == 22 || c == 24 || c == 27)
    InputString_StockChar(static_cast<int>(c));
}

void OnEditKey(WPARAM key) {
  WINDOW_STATE& s = WindowState;
  bool newer = s.OsVersionCode >= 268;
  if (InputString_IsCharBufferFull() || (newer && InputString_IsComposing())) return;
  int code = 0;
  for (const EDIT_KEY& k : kEditKeys)
    if (k.Key == key) code = k.Code;
  // Keys outside the table leave here; those that make text come through WM_CHAR instead.
  if (!code) return;
  int now = System_GetMillisecondCount();
  if (newer && code == s.LastChar && now - s.LastCharTime <= 40) return;
  s.LastChar = code;
  s.LastCharTime = now;
  InputString_StockChar(code);
}

// A touch message becomes the current touch sample: at most 16 points, the lifted ones left out.
void OnTouch(WPARAM wParam, LPARAM lParam) {
  if (!WinAPIData.GetTouchInputInfo) return;
  HTOUCHINPUT input = reinterpret_cast<HTOUCHINPUT>(lParam);
  const UINT n = LOWORD(wParam);
  TOUCHINPUT stackRecords[INPUT_MAX_TOUCH_POINTS];
  TOUCHINPUT* records = stackRecords;
  // The buffer has to hold all n records because lifted points are filtered out afterwards: 18
  // records with 3 lifted still give 15 points.
  if (n > INPUT_MAX_TOUCH_POINTS) {
    records = static_cast<TOUCHINPUT*>(VZ_ALLOC("VzWindow", sizeof(TOUCHINPUT) * n));
    if (!records) return;
  }
  if (n > 0 && WinAPIData.GetTouchInputInfo(input, n, records, sizeof(TOUCHINPUT))) {
    TOUCH_SAMPLE sample{};
    // dwTime is in milliseconds. Widening before the multiplication matters, as 5,000,000 * 1000
    // no longer fits in 32 bits.
    sample.Time = static_cast<uint64_t>(records[0].dwTime) * 1000u;
    for (UINT i = 0; i < n && sample.Count < INPUT_MAX_TOUCH_POINTS; ++i) {
      if (records[i].dwFlags & TOUCHEVENTF_UP) continue;
      TOUCH_POINT& p = sample.Points[sample.Count++];
      p.Device = 0;
      p.Id = static_cast<int32_t>(records[i].dwID);
      // Touch positions are in hundredths of a screen pixel, so 64050 becomes 640 before the
      // conversion to drawing coordinates.
      Window_ScreenToDrawPos(records[i].x / 100, records[i].y / 100, &p.X, &p.Y);
    }
    // A sample with no points is still passed on when every contact has been lifted.
    Input_AddTouchSample(&sample);
  }
  if (WinAPIData.CloseTouchInputHandle) WinAPIData.CloseTouchInputHandle(input);
  if (records != stackRecords) Memory_Free(records);
}

}  // namespace

int Window_SetUserWindowProc(WNDPROC proc) {
  WindowState.UserWindowProc = proc;
  return 0;
}

namespace {
WINDOW_MESSAGE_HOOK g_messageHook = nullptr;
LRESULT CALLBACK MessageHookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return g_messageHook ? g_messageHook(window, message, wParam, lParam) : 0;
}
}  // namespace

int Window_SetUserMessageHook(WINDOW_MESSAGE_HOOK hook) {
  g_messageHook = hook;
  return Window_SetUserWindowProc(hook ? MessageHookProc : nullptr);
}

// Meant to be called from inside the user procedure: Window_Proc clears the flag before each call,
// so the setting counts for one message.
int Window_SetUserProcHandled(int flag) {
  WindowState.UserProcHandled = flag;
  return 0;
}

int Window_OnPaint(HDC dc, const RECT* paintRect, int force) {
  WINDOW_STATE& s = WindowState;
  if (!System_IsInitialized() || force) {
    int r = 0, g = 0, b = 0;
    HBRUSH brush = nullptr;
    bool created = false;
    if (Graphics_GetBackgroundColor(&r, &g, &b) && WinAPIData.CreateSolidBrush) {
      // COLORREF keeps red in the lowest byte: r 255, g 128, b 0 gives 0x0080FF.
      brush = WinAPIData.CreateSolidBrush(static_cast<COLORREF>(r | (g << 8) | (b << 16)));
      created = brush != nullptr;
    }
    if (!brush && WinAPIData.GetStockObject) brush = static_cast<HBRUSH>(WinAPIData.GetStockObject(BLACK_BRUSH));
    if (brush && paintRect) WinAPIData.FillRect(dc, paintRect, brush);
    // Only a brush created here is deleted; the stock brush belongs to the system.
    if (created) WinAPIData.DeleteObject(brush);
  }
  if (System_IsInitialized() && Graphics_GetDrawTarget() == -2) {
    // Waiting for vertical sync is off during the flip, so painting isn't held up by the refresh;
    // the caller's setting is put back below.
    int vsync = Graphics_IsWaitForVsync();
    Graphics_SetVsyncWait(0);
    RECT client{};
    if (WinAPIData.GetClientRect) WinAPIData.GetClientRect(Window_GetDrawWindowHandle(), &client);
    bool whole = paintRect && paintRect->left == client.left && paintRect->top == client.top &&
                 paintRect->right == client.right && paintRect->bottom == client.bottom;
    int now = System_GetMillisecondCount();
    // A repaint of the whole client area flips at once. Partial ones are limited: the first only
    // stores the time, say 1000, one at 1050 does nothing and one at 1065 flips.
    if (whole) {
      Graphics_FlipAfterFlush();
    } else if (!s.PaintThrottleArmed) {
      s.PaintThrottleArmed = 1;
      s.LastPaintTime = now;
    } else if (now - s.LastPaintTime > 64) {
      Graphics_FlipAfterFlush();
      s.LastPaintTime = now;
    }
    Graphics_SetVsyncWait(vsync);
  }
  return 0;
}

LRESULT CALLBACK Window_Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& s = WindowState;
  if (s.UserWindowProc) {
    s.UserProcHandled = 0;
    LRESULT result = s.UserWindowProc(window, message, wParam, lParam);
    if (s.UserProcHandled) return result;
  }
  bool windowedOrMode0 = Window_IsWindowedOrDesktopMode() != 0;
  switch (message) {
    case WM_DESTROY:
      Log_AddTextUtf16(u"ウインドウが破棄されようとしています\n");
      s.WindowDestroyed = 1;
      WinAPIData.PostQuitMessage(0);
      s.QuitRequested = 1;
      System_RequestQuit();
      Log_AddTextUtf16(u"ソフトを終了する準備が整いました\n");
      break;
    case WM_MOVE:
      if (windowedOrMode0 && !s.ModeChanging) Window_OnMove(lParam);
      break;
    case WM_SIZE:
      Window_OnSize(wParam);
      break;
    case WM_ACTIVATE:
      Window_QueueActivateChange(static_cast<uint32_t>(wParam), static_cast<int32_t>(lParam), 0);
      break;
    case WM_PAINT: {
      s.Painted = 1;
      PAINTSTRUCT ps{};
      // BeginPaint and EndPaint run even when nothing is drawn, because they validate the region;
      // otherwise WM_PAINT would keep coming.
      HDC dc = WinAPIData.BeginPaint(window, &ps);
      if (dc && windowedOrMode0) {
        // While this is set, Window_ShouldWaitWhileInactive returns 0, so painting can't enter the
        // inactive wait.
        s.PaintInProgress = 1;
        Window_OnPaint(dc, &ps.rcPaint, 0);
        s.PaintInProgress = 0;
      }
      WinAPIData.EndPaint(window, &ps);
      break;
    }
    case WM_CLOSE:
      Log_AddTextUtf16(u"ウインドウを閉じようとしています\n");
      // DestroyWindow sends WM_DESTROY to this procedure before it returns. The return 0 below
      // keeps the default handler from destroying the window again.
      WinAPIData.DestroyWindow(s.MainWindow);
      if (s.CloseState == 0) s.CloseState = 4;
      return 0;
    case WM_ACTIVATEAPP:
      // Only the loss is taken from this message; the gain comes with WM_ACTIVATE.
      if (wParam == 0) Window_QueueActivateChange(0, static_cast<int32_t>(lParam), 1);
      break;
    case WM_SETCURSOR:
      // Also ends the inactive state for starts that have no exit message, such as
      // WM_NCRBUTTONDOWN.
      if (s.InModalLoop == 1) {
        s.InModalLoop = 0;
        Window_QueueActivateChange(1, 0, 0);
      }
      CursorRule();
      break;
    case WM_DISPLAYCHANGE: {
      int w = 0, h = 0, depth = 0;
      Graphics_QueryScreenState(&w, &h, &depth);
      // wParam is the new colour depth, so a change of resolution alone does nothing here.
      if (windowedOrMode0 && !s.ModeChanging && static_cast<int>(wParam) != depth) {
        if (!Graphics_HasScreenRestoreHook() || wParam == 24 || wParam == 8) {
          Log_AddTextUtf16(
              u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
          if (s.ClosePosted != 1) {
            s.ClosePosted = 1;
            WinAPI_PostMessage(s.MainWindow, WM_CLOSE, 0, 0);
          }
        } else {
          Movie_ResumeAll();
        }
      }
      break;
    }
    case WM_NCHITTEST:
      if (Graphics_UsesHardware() && s.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0 &&
          HIWORD(lParam) < 8)
        return HTMENU;
      break;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      if (windowedOrMode0 && s.InModalLoop == 0) {
        s.InModalLoop = 1;
        // Called directly because the default handler may run its own message loop until the drag
        // or menu ends; a queued change would wait for the pump until then.
        Window_OnActivateChange(0, 0, 0);
      }
      break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
      if (s.InModalLoop == 1) {
        s.InModalLoop = 0;
        Window_QueueActivateChange(1, 0, 0);
      }
      break;
    case WM_KEYDOWN:
      OnEditKey(wParam);
      break;
    case WM_CHAR:
      OnChar(wParam);
      break;
    // Skipping the default handler avoids the beep for Alt with a key that matches no menu.
    case WM_SYSCHAR:
      return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST:
      return InputString_OnImeMessage(window, message, wParam, lParam);
    case WM_SYSCOMMAND: {
      // Windows uses the low four bits itself: 0xF012 from a title-bar drag becomes 0xF010,
      // SC_MOVE.
      WPARAM command = wParam & 0xFFF0;
      if (command == SC_MOVE && s.InModalLoop == 0) {
        s.InModalLoop = 1;
        Window_OnActivateChange(0, 0, 0);
      }
      // Returning without the default handler keeps the monitor from powering down and the screen
      // saver from starting.
      if (command == SC_MONITORPOWER || command == SC_SCREENSAVE) return 1;
      break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      CursorRule();
      break;
    case WM_MOUSEWHEEL:
      Wheel(s.WheelAccum, wParam);
      break;
    case WM_MOUSEHWHEEL:
      Wheel(s.HWheelAccum, wParam);
      break;
    case WM_SIZING:
      Window_OnSizing(wParam, reinterpret_cast<RECT*>(lParam));
      break;
    case WM_MOVING:
      // Overwriting the proposed rectangle with the current one holds the window in place.
      if (s.WindowModeFlag == 0 && Graphics_GetFullScreenModeInEffect() != 0 && lParam)
        WinAPIData.GetWindowRect(window, reinterpret_cast<RECT*>(lParam));
      break;
    case WM_TOUCH:
      OnTouch(wParam, lParam);
      break;
    case WM_DEVICECHANGE:
      if (wParam == DBT_DEVNODES_CHANGED) Input_ResetupPads();
      break;
    case MM_MCINOTIFY:
      SoundWin_MidiNotify();
      break;
    case 0x505:
      return Network_ReportCommError(window, message, wParam, lParam);
    default:
      break;
  }
  return WinAPI_DefWindowProc(window, message, wParam, lParam);
}

}  // namespace VuZor
