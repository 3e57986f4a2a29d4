// The input front: what the game reads every frame, whichever device delivers it.
#include "VzInput.h"

#include "RoVirozeruScreen.h"
#include "VzLog.h"
#include "VzSystemWin.h"
#include "VzWinAPI.h"
#include "VzWindow.h"

#include <algorithm>
#include <cstring>

namespace VuZor {

// Answers the game's questions about keys, pads, mouse and touch from the one shared InputState,
// which the InputWin back end refreshes on demand. A key or pad state query loads the Windows
// function table, waits out an inactive window, has the back end read the device and then hands
// out bits or a copied record. If input is not set up yet, the query starts it and returns that
// call's result in place of a reading. Pad numbers are 1-based for callers and 0-based in Pads.
// Touch samples are pushed in by Input_AddTouchSample.
INPUT_STATE InputState = [] {
  INPUT_STATE s{};
  s.UseDirectInput = 1;
  return s;
}();

namespace {

// DIK codes of pad 0's default keys: (bit, first, second).
struct DEFAULT_PAD_KEY {
  int Bit, First, Second;
};
const DEFAULT_PAD_KEY kPad0Keys[] = {
    {0, 0x50, 0xD0}, {1, 0x4B, 0xCB}, {2, 0x4D, 0xCD}, {3, 0x48, 0xC8}, {4, 0x2C, -1},  {5, 0x2D, -1}, {6, 0x2E, -1},
    {7, 0x1E, -1},   {8, 0x1F, -1},   {9, 0x20, -1},   {10, 0x10, -1}, {11, 0x11, -1}, {12, 0x01, -1}, {13, 0x39, -1},
};

// The flag is read after the wait, so a set-up or shutdown during the wait is seen. A result of 1
// makes the caller return Input_EnsureInitialized(), which gives 0 after a successful set-up, so
// that first query reports 0 and no reading.
int WaitAndEnsure() {
  WINDOW_STATE& w = WindowState;
  if (!w.ActiveFlag && !w.ActivationBusy) Window_WaitWhileInactive();
  return InputState.InputInitialised ? 0 : 1;
}

// The pad slot of a valid pad number (1-16, keyboard flag stripped), or null.
JOYPAD_SLOT* ValidPad(int pad) {
  // 0x1003 loses the keyboard flag and gives slot 2; pad 0 gives -1 and so null.
  int n = (pad & ~PAD_WITH_KEYBOARD) - 1;
  if (n < 0 || n >= InputState.PadCount || n >= INPUT_MAX_PADS) return nullptr;
  return &InputState.Pads[n];
}

void ClearDirect(JOYPAD_DIRECT_STATE* d) {
  std::memset(d, 0, sizeof(*d));
  // A zero POV means up, so the cleared record needs -1 to read as centred.
  for (int& p : d->POV) p = -1;
}

int RefreshKeyboard(int pumpFlag) {
  INPUT_STATE& s = InputState;
  // A nested call returns here and leaves the table to the refresh already running.
  if (s.KeyboardRefreshing == 1) return 0;
  s.KeyboardRefreshing = 1;
  int r = InputWin_RefreshKeyboard(pumpFlag);
  s.KeyboardRefreshing = 0;
  return r;
}

}  // namespace

void Input_ResetState() {
  InputState = INPUT_STATE{};
  InputState.UseDirectInput = 1;
}

int Input_SetUseDirectInput(int use) {
  InputState.UseDirectInput = use;
  InputState.DirectInputOff = use ? 0 : 1;
  return 0;
}

int Input_Initialize() {
  WinAPI_LoadOnFirstUse();
  INPUT_STATE& s = InputState;
  if (s.InputInitialised) return 0;
  // Set before the back end runs, so that a nested Input_Initialize during set-up returns at once;
  // a failure takes it back and a later query tries again.
  s.InputInitialised = 1;
  if (!s.DefaultDeadZoneSet) {
    s.DefaultDeadZoneSet = 1;
    s.DefaultDeadZone = INPUT_DEFAULT_DEAD_ZONE;
    s.DefaultDeadZoneValue = 0.35;
  }
  if (InputWin_Initialize() != 0) {
    s.InputInitialised = 0;
    return -1;
  }
  for (JOYPAD_SLOT& p : s.Pads)
    for (int& pov : p.Direct.POV) pov = -1;
  // Once per process, the keyboard's pad map: the first two codes of every entry none (-1),
  // pad 0 with its defaults.
  if (!s.PadKeyMapInitialised) {
    s.PadKeyMapInitialised = 1;
    // Entries 2 and 3 stay at 0 from the state's zeroing, and Input_GetPadState skips 0 just as it
    // skips -1.
    for (auto& pad : s.PadKeyMap)
      for (auto& entry : pad) entry[0] = entry[1] = -1;
    for (const DEFAULT_PAD_KEY& k : kPad0Keys) {
      s.PadKeyMap[0][k.Bit][0] = k.First;
      s.PadKeyMap[0][k.Bit][1] = k.Second;
    }
  }
  return 0;
}

int Input_Terminate() {
  INPUT_STATE& s = InputState;
  if (!s.InputInitialised) return 0;
  int r = InputWin_Terminate() != 0 ? -1 : 0;
  // Cleared even when the back end reports failure, so a later query sets input up again.
  s.InputInitialised = 0;
  return r;
}

int Input_EnsureInitialized() {
  if (InputState.InputInitialised) return 0;
  if (WindowState.QuitRequested == 1 || WindowState.ClosePosted == 1) return 0;
  return Input_Initialize();
}

int Input_RefreshKeyboardGuarded(int pumpFlag) { return RefreshKeyboard(pumpFlag); }

int Input_CheckKey(int keyCode) {
  WinAPI_LoadOnFirstUse();
  if (WaitAndEnsure()) return Input_EnsureInitialized();
  if (keyCode < 0 || keyCode > 255) return 0;
  RefreshKeyboard(1);
  return (InputState.KeyStateTable[keyCode] & 0x80) ? 1 : 0;
}

int Input_GetKeyStateAll(uint8_t* buffer) {
  WinAPI_LoadOnFirstUse();
  if (WaitAndEnsure()) return Input_EnsureInitialized();
  RefreshKeyboard(1);
  // A null buffer returns before the clearing below, so the recorded taps wait for the next real
  // read.
  if (!buffer) return 0;
  INPUT_STATE& s = InputState;
  for (int i = 0; i < 256; ++i) buffer[i] = (s.KeyStateTable[i] & 0x80) || s.KeyDownSinceRead[i] ? 1 : 0;
  std::memset(s.KeyDownSinceRead, 0, sizeof(s.KeyDownSinceRead));
  return 0;
}

// Bits 0 to 3 are down, left, right and up, and button b is bit b + 4, so 24 buttons end at bit
// 27. X = -300 with button 0 held gives 2 | 0x10 = 0x12.
int Input_PadBitsFromDirect(const JOYPAD_DIRECT_STATE& d) {
  int bits = 0;
  if (d.X < 0) bits |= 2;
  else if (d.X > 0) bits |= 4;
  if (d.Y < 0) bits |= 8;
  else if (d.Y > 0) bits |= 1;
  // Only the eight exact angles count; -1 or an angle in between adds no direction. 4500 is up and
  // right, 8 | 4 = 0xC.
  switch (d.POV[0]) {
    case 0: bits |= 8; break;
    case 4500: bits |= 0xC; break;
    case 9000: bits |= 4; break;
    case 13500: bits |= 5; break;
    case 18000: bits |= 1; break;
    case 22500: bits |= 3; break;
    case 27000: bits |= 2; break;
    case 31500: bits |= 0xA; break;
    default: break;
  }
  for (int b = 0; b < 24; ++b)
    if (d.Buttons[b] & 0x80) bits |= 1 << (b + 4);
  return bits;
}

int Input_GetPadState(int pad) {
  WinAPI_LoadOnFirstUse();
  if (WaitAndEnsure()) return Input_EnsureInitialized();
  INPUT_STATE& s = InputState;
  bool withKeyboard = (pad & PAD_WITH_KEYBOARD) != 0;
  // 0x1001 becomes 0, the first pad plus its key map. 0x1000 alone becomes -1, which reads no pad
  // but takes the keys of map row 0.
  int n = (pad & ~PAD_WITH_KEYBOARD) - 1;
  if (s.PadCount > 0 && !withKeyboard && (n < -1 || n >= s.PadCount)) return 0;
  int bits = 0;
  if (n >= 0 && n < s.PadCount && n < INPUT_MAX_PADS) {
    InputWin_ReadPad(n);
    bits = Input_PadBitsFromDirect(s.Pads[n].Direct);
  }
  if (withKeyboard) {
    // The key map has 16 pads: any other number reads no keys.
    int mapPad = std::max(n, 0);
    if (mapPad >= INPUT_MAX_PADS || n < -1) return 0;
    RefreshKeyboard(1);
    for (int i = 0; i < 32; ++i)
      for (int k = 0; k < 4; ++k) {
        int code = s.PadKeyMap[mapPad][i][k];
        // Keys set the same bits as Input_PadBitsFromDirect: with the defaults, code 0xCB sets bit
        // 1, left.
        if (code > 0 && code < 256 && (s.KeyStateTable[code] & 0x80)) bits |= 1 << i;
      }
  }
  return bits;
}

int Input_GetPadDirectState(int pad, JOYPAD_DIRECT_STATE* out) {
  WinAPI_LoadOnFirstUse();
  if (WaitAndEnsure()) return Input_EnsureInitialized();
  JOYPAD_SLOT* slot = ValidPad(pad);
  if (!slot) {
    if (out) ClearDirect(out);
    return -1;
  }
  InputWin_ReadPad(static_cast<int>(slot - InputState.Pads));
  if (out) *out = slot->Direct;
  return 0;
}

int Input_GetPadXInputState(int pad, JOYPAD_XINPUT_STATE* out) {
  WinAPI_LoadOnFirstUse();
  if (WaitAndEnsure()) return Input_EnsureInitialized();
  JOYPAD_SLOT* slot = ValidPad(pad);
  if (!slot || slot->XInputIndex < 0) {
    if (out) std::memset(out, 0, sizeof(*out));
    return -1;
  }
  InputWin_ReadPad(static_cast<int>(slot - InputState.Pads));
  if (out) *out = slot->XInput;
  return 0;
}

int Input_IsXInputPad(int pad) {
  WinAPI_LoadOnFirstUse();
  if (WaitAndEnsure()) return Input_EnsureInitialized();
  JOYPAD_SLOT* slot = ValidPad(pad);
  if (!slot) return -1;
  return slot->XInputIndex >= 0 ? 1 : 0;
}

int Input_SetPadDeadZone(int pad, double zone) {
  WinAPI_LoadOnFirstUse();
  if (WaitAndEnsure()) return Input_EnsureInitialized();
  zone = std::clamp(zone, 0.0, 1.0);
  JOYPAD_SLOT* slot = ValidPad(pad);
  if (!slot) return 0;
  slot->DeadZoneValue = zone;
  // 16.16 fixed point: 0.5 becomes 32768. The device is told only when this value changes, and as
  // that call carries just the slot index, the slot is updated first.
  int32_t fixed = static_cast<int32_t>(zone * 65536.0);
  if (fixed != slot->DeadZone) {
    slot->DeadZone = fixed;
    slot->DeadZoneChanged = 1;
    InputWin_SetDeviceDeadZone(static_cast<int>(slot - InputState.Pads));
  }
  return 0;
}

int Input_GetMouseButtons() {
  WinAPI_LoadOnFirstUse();
  return InputWin_GetMouseButtons();
}

int Input_GetMousePosition(int* x, int* y) {
  WinAPI_LoadOnFirstUse();
  POINT p{};
  if (WinAPIData.GetCursorPos) WinAPIData.GetCursorPos(&p);
  int dx = 0, dy = 0;
  Window_ScreenToDrawPos(p.x, p.y, &dx, &dy);
  if (x) *x = dx;
  if (y) *y = dy;
  return 0;
}

int Input_SetMousePosition(int x, int y) {
  WinAPI_LoadOnFirstUse();
  WINDOW_STATE& w = WindowState;
  if (!WinAPIData.SetCursorPos) return 0;
  if (w.WindowModeFlag == 1) {
    double sx = 1.0, sy = 1.0;
    Window_GetSizeScale(&sx, &sy);
    int screenW = 0, screenH = 0;
    Window_GetScreenClientSize(&screenW, &screenH);
    // Draw coordinates are scaled to window pixels and held inside the scaled screen: at scale 2,
    // x = 100 becomes 200.
    int px = std::clamp(static_cast<int>(x * sx), 0, static_cast<int>(screenW * sx));
    int py = std::clamp(static_cast<int>(y * sy), 0, static_cast<int>(screenH * sy));
    px += w.ClientRect.left;
    py += w.ClientRect.top;
    if (w.Maximized && w.SizingKeepsScale == 0) {
      // The picture sits centred in a maximized window, so half the spare width is added: (1920 -
      // 1440) / 2 = 240.
      px += ((w.MaxClientRect.right - w.MaxClientRect.left) - static_cast<int>(screenW * sx)) / 2;
      py += ((w.MaxClientRect.bottom - w.MaxClientRect.top) - static_cast<int>(screenH * sy)) / 2;
    }
    WinAPIData.SetCursorPos(px, py);
  } else {
    int px = x, py = y;
    if (Graphics_ClientToScreenPos(x, y, &px, &py) != 0) {
      // The failed conversion may have written px and py, so the unconverted position is put back.
      px = x;
      py = y;
    }
    WinAPIData.SetCursorPos(px, py);
  }
  return 0;
}

int Input_WheelNotches(int32_t* accumulator, int reset) {
  int32_t a = *accumulator;
  // Division and remainder both round toward zero: -250 gives -2 notches and, with reset, leaves
  // -10 for later. Without reset the next call counts the same notches again.
  int notches = a / 120;
  if (reset) *accumulator = a % 120;
  return notches;
}

int Input_GetMouseWheel(int reset) {
  WinAPI_LoadOnFirstUse();
  return InputWin_GetMouseWheel(reset);
}

int Input_GetTouchCount() { return InputState.Touch.Count; }

int Input_GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* fifth) {
  const TOUCH_SAMPLE& t = InputState.Touch;
  if (index < 0 || index >= t.Count) return -1;
  const TOUCH_POINT& p = t.Points[index];
  if (x) *x = p.X;
  if (y) *y = p.Y;
  if (id) *id = p.Id;
  if (device) *device = p.Device;
  if (fifth) *fifth = p.Fifth;
  return 0;
}

int Input_AddTouchSample(const TOUCH_SAMPLE* sample) {
  if (!sample) return 0;
  TOUCH_SAMPLE& t = InputState.Touch;
  t.Time = sample->Time;
  // Input_GetTouchPoint checks its index against Count alone, so Count must not exceed the array.
  t.Count = std::clamp(sample->Count, 0, INPUT_MAX_TOUCH_POINTS);
  std::memcpy(t.Points, sample->Points, sizeof(t.Points));
  return 0;
}

int Input_UpdatePads() {
  INPUT_STATE& s = InputState;
  if (!s.InputInitialised) return 0;
  int now = System_GetMillisecondCount();
  for (int p = 0; p < s.PadCount && p < INPUT_MAX_PADS; ++p) {
    for (int m = 0; m < 2; ++m) {
      PAD_MOTOR& motor = s.Pads[p].Motors[m];
      if (!motor.On || motor.Duration < 0) continue;
      int passed = now - motor.LastTick;
      motor.LastTick = now;
      // Time is summed from call to call, and a clock that steps back adds nothing. At 16 ms a
      // call, a 500 ms run ends on the 32nd call, at 512.
      if (passed > 0) motor.Elapsed += passed;
      if (motor.Elapsed >= motor.Duration) Input_StopPadVibration(p + 1, m);
    }
  }
  InputWin_UpdateVibration();
  return 0;
}

int Input_StopPadVibration(int pad, int motor) {
  WinAPI_LoadOnFirstUse();
  if (WaitAndEnsure()) return Input_EnsureInitialized();
  JOYPAD_SLOT* slot = ValidPad(pad);
  if (!slot) return 0;
  for (int m = 0; m < 2; ++m) {
    if (motor != -1 && motor != m) continue;
    PAD_MOTOR& mo = slot->Motors[m];
    if (!mo.On) continue;
    mo.On = 0;
    mo.Power = 10000;
    Input_RefreshVibration();
  }
  return 0;
}

int Input_RefreshVibration() {
  if (InputState.InputInitialised) InputWin_UpdateVibration();
  return 0;
}

int Input_ResetupPads() {
  // Unlike the queries, this does not start input; it fails with -1 until set-up has been done.
  if (!InputState.InputInitialised) return -1;
  InputWin_SetupPads();
  Log_AddTextUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
  return 0;
}

int Input_ReleasePads() {
  if (!InputState.InputInitialised) return -1;
  InputWin_ReleasePads();
  return 0;
}

}  // namespace VuZor
