// The input back end: XInput pads, multimedia joysticks, the keyboard state and the mouse buttons
// into the front's records; vibration and re-acquiring on activation. DirectInput 8 is tried and,
// where the system has none, everything is read through the paths made for its absence.
#include "VzInput.h"

#include "VzLog.h"
#include "VzSystemWin.h"
#include "VzWinAPI.h"
#include "VzWindow.h"

#include "vzplat/Registry.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinInput.h"

#include <cstring>

namespace VuZor {

// Turns what Windows reports about pads, joysticks, keys and mouse buttons into the records of the
// shared InputState. InputWin_Initialize loads XInput, settles on reading without DirectInput and
// fills Pads through InputWin_SetupPads; InputWin_ReadPad then picks the XInput or the joystick
// reader from the slot. Keys go from GetKeyboardState through KEY_CODE_MAP into KeyStateTable, and
// new mouse presses are latched in MouseDownSinceRead until InputWin_GetMouseButtons takes them. A
// non-null DirectInput marks the module as initialised, and InputWin_Terminate does nothing
// without it.
void* const INPUT_NO_DIRECTINPUT = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

// InputWin_RefreshKeyboard uses the first byte of a pair as an index into GetKeyboardState's array
// and the second as an index into KeyStateTable. A source may stand in two pairs, as 0x0D does,
// and then fills both targets. A target listed twice would keep just the later pair's state,
// because the table is written by plain assignment.
const uint8_t KEY_CODE_MAP[KEY_CODE_MAP_COUNT][2] = {
    {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23},
    {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31}, {0x4F, 0x18}, {0x50, 0x19},
    {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16}, {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D},
    {0x59, 0x15}, {0x5A, 0x2C}, {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06},
    {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0},
    {0xBB, 0x27}, {0xBA, 0x92}, {0xDB, 0x1A}, {0xDD, 0x1B}, {0xC0, 0x91}, {0xE2, 0x2B}, {0xBC, 0x33}, {0xDE, 0x90},
    {0xDF, 0x29}, {0xBD, 0x0C}, {0xDC, 0x7D}, {0xBE, 0x34}, {0xBF, 0x35}, {0x2E, 0xD3}, {0x1B, 0x01}, {0x20, 0x39},
    {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x90, 0x45}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51},
    {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E},
    {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0xB5}, {0x0D, 0x9C}, {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x9D},
    {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x2D, 0xD2}, {0xA4, 0x38}, {0xA5, 0xB8}, {0x91, 0x46},
    {0x5D, 0xDD}, {0x14, 0x3A}, {0x2C, 0xB7}, {0x13, 0xC5}, {0x5B, 0xDB}, {0x5C, 0xDC}, {0xF4, 0x94}, {0x1C, 0x79},
    {0x1D, 0x7B}, {0xF2, 0x70}, {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40},
    {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},
};

namespace {

typedef DWORD (*XINPUT_GET_STATE_FN)(DWORD index, XINPUT_STATE* state);
typedef DWORD (*XINPUT_SET_STATE_FN)(DWORD index, XINPUT_VIBRATION* vibration);
// The entry points are kept as void* in InputState and may be null, so callers test the stored
// pointer before calling through these casts.
XINPUT_GET_STATE_FN GetStateFn() { return reinterpret_cast<XINPUT_GET_STATE_FN>(InputState.XInputGetStateFn); }
XINPUT_SET_STATE_FN SetStateFn() { return reinterpret_cast<XINPUT_SET_STATE_FN>(InputState.XInputSetStateFn); }

const GUID kClsidDirectInput8 = {0x25E609E4, 0xB259, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID kIidDirectInput8W = {0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const char16_t kXInputPadName[] = u"Controller (XBOX 360 For Windows)";

DWORD Now() { return WinAPIData.timeGetTime ? WinAPIData.timeGetTime() : static_cast<DWORD>(System_GetMillisecondCount()); }

// A POV of 0 means up, so zeroing the record is not enough: the hats need -1 to read as centred.
void ClearDirectAndPovs(JOYPAD_SLOT& p) {
  std::memset(&p.Direct, 0, sizeof(p.Direct));
  for (int& pov : p.Direct.POV) pov = -1;
}

// Appends joysticks behind the pads already registered. Stopping at the first id that fails keeps
// the ids consecutive from 0, which InputWin_ReadPad relies on when it derives the id from the
// slot number.
void RegisterJoysticks() {
  INPUT_STATE& s = InputState;
  if (!WinAPIData.joyGetDevCapsW) return;
  for (UINT id = 0; id < 16 && s.PadCount < INPUT_MAX_PADS; ++id) {
    JOYCAPSW caps{};
    if (WinAPIData.joyGetDevCapsW(id, &caps, sizeof(caps)) != JOYERR_NOERROR) break;
    JOYPAD_SLOT& p = s.Pads[s.PadCount];
    p = JOYPAD_SLOT{};
    p.XInputIndex = -1;
    p.DeadZone = s.DefaultDeadZone;
    p.DeadZoneValue = s.DefaultDeadZoneValue;
    p.Caps = caps.wCaps;
    p.ButtonCount = static_cast<int32_t>(caps.wNumButtons);
    for (int i = 0; i < 31 && caps.szPname[i]; ++i) p.ProductName[i] = p.InstanceName[i] = caps.szPname[i];
    ClearDirectAndPovs(p);
    ++s.PadCount;
  }
}

// Fills two views of one reading: XInput with the raw values, Direct with the same pad in
// DirectInput's layout. A missing function or an unplugged pad zeroes the raw view and centres the
// hats.
void ReadXInputPad(JOYPAD_SLOT& p) {
  XINPUT_STATE st{};
  if (!InputState.XInputGetStateFn ||
      GetStateFn()(static_cast<DWORD>(p.XInputIndex), &st) != ERROR_SUCCESS) {
    std::memset(&p.XInput, 0, sizeof(p.XInput));
    for (int& pov : p.Direct.POV) pov = -1;
    return;
  }
  const XINPUT_GAMEPAD& g = st.Gamepad;
  for (int b = 0; b < 16; ++b) p.XInput.Buttons[b] = (g.wButtons >> b) & 1;
  p.XInput.LeftTrigger = g.bLeftTrigger;
  p.XInput.RightTrigger = g.bRightTrigger;
  p.XInput.ThumbLX = g.sThumbLX;
  p.XInput.ThumbLY = g.sThumbLY;
  p.XInput.ThumbRX = g.sThumbRX;
  p.XInput.ThumbRY = g.sThumbRY;

  JOYPAD_DIRECT_STATE& d = p.Direct;
  d.X = InputWin_ThumbToAxis(g.sThumbLX, p.DeadZone);
  d.Rx = InputWin_ThumbToAxis(g.sThumbRX, p.DeadZone);
  // XInput counts up as positive while the Direct record counts down as positive, hence the sign
  // change. Negating the scaled value cannot overflow, as it lies within -1000 to 1000; negating a
  // raw -32768 would not fit 16 bits.
  d.Y = -InputWin_ThumbToAxis(g.sThumbLY, p.DeadZone);
  d.Ry = -InputWin_ThumbToAxis(g.sThumbRY, p.DeadZone);
  static const WORD kButtons[10] = {XINPUT_GAMEPAD_A,           XINPUT_GAMEPAD_B,         XINPUT_GAMEPAD_X,
                                    XINPUT_GAMEPAD_Y,           XINPUT_GAMEPAD_LEFT_SHOULDER,
                                    XINPUT_GAMEPAD_RIGHT_SHOULDER, XINPUT_GAMEPAD_BACK,   XINPUT_GAMEPAD_START,
                                    XINPUT_GAMEPAD_LEFT_THUMB,  XINPUT_GAMEPAD_RIGHT_THUMB};
  // The position in kButtons is the button number in Direct, so reordering the table renumbers the
  // buttons. A pressed button is 0x80, the high bit DirectInput uses.
  for (int b = 0; b < 10; ++b) d.Buttons[b] = (g.wButtons & kButtons[b]) ? 0x80 : 0;
  d.POV[0] = InputWin_PadCrossToPov(g.wButtons);
  d.POV[1] = d.POV[2] = d.POV[3] = -1;
  d.Z = InputWin_TriggersToZ(g.bLeftTrigger, g.bRightTrigger, p.DeadZone);
}

void ReadJoystick(JOYPAD_SLOT& p, UINT id) {
  JOYINFOEX info{};
  info.dwSize = sizeof(info);
  // dwSize has to be set before the call, since joyGetPosEx uses it to recognise the structure,
  // and JOY_RETURNALL asks for the axes, hat and buttons together.
  info.dwFlags = JOY_RETURNALL;
  if (!WinAPIData.joyGetPosEx || WinAPIData.joyGetPosEx(id, &info) != JOYERR_NOERROR) {
    ClearDirectAndPovs(p);
    return;
  }
  JOYPAD_DIRECT_STATE& d = p.Direct;
  int32_t dz = p.DeadZone;
  d.X = InputWin_JoystickAxis(info.dwXpos, dz);
  d.Y = InputWin_JoystickAxis(info.dwYpos, dz);
  // An axis the capabilities do not list is held at 0, because a raw 0 passed through
  // InputWin_JoystickAxis would come out as -1000, a stick pushed to its end.
  d.Z = (p.Caps & JOYCAPS_HASZ) ? InputWin_JoystickAxis(info.dwZpos, dz) : 0;
  d.Rz = (p.Caps & JOYCAPS_HASR) ? InputWin_JoystickAxis(info.dwRpos, dz) : 0;
  d.Rx = (p.Caps & JOYCAPS_HASU) ? InputWin_JoystickAxis(info.dwUpos, dz) : 0;
  d.Ry = (p.Caps & JOYCAPS_HASV) ? InputWin_JoystickAxis(info.dwVpos, dz) : 0;
  for (int b = 0; b < 24; ++b) d.Buttons[b] = (info.dwButtons & (1u << b)) ? 0x80 : 0;
  d.POV[0] = (p.Caps & JOYCAPS_HASPOV) ? (info.dwPOV == 0xFFFF ? -1 : static_cast<int32_t>(info.dwPOV)) : -1;
  d.POV[1] = d.POV[2] = d.POV[3] = -1;
}

// Packs the buttons as left 1, right 2, middle 4, then 8 and 0x10 for the two X buttons. Once a
// refresh has stored a snapshot that one is used; before that the keyboard state is read directly.
int MouseBitsFromKeys() {
  INPUT_STATE& s = InputState;
  const int os = WindowState.OsVersionCode;
  uint8_t buttons[5];
  if (s.KeyMouseValid) {
    std::memcpy(buttons, s.KeyMouseButtons, 5);
  } else {
    BYTE keys[256] = {};
    if (WinAPIData.GetKeyboardState) WinAPIData.GetKeyboardState(keys);
    buttons[0] = keys[VK_LBUTTON];
    buttons[1] = keys[VK_RBUTTON];
    buttons[2] = keys[VK_MBUTTON];
    buttons[3] = keys[VK_XBUTTON1];
    buttons[4] = keys[VK_XBUTTON2];
  }
  int bits = 0;
  if (buttons[0] & 0x80) bits |= 1;
  if (buttons[1] & 0x80) bits |= 2;
  if (buttons[2] & 0x80) bits |= 4;
  if (os >= 264 && (buttons[3] & 0x80)) bits |= 8;
  if (os >= 264 && (buttons[4] & 0x80)) bits |= 0x10;
  return bits;
}

}  // namespace

// Scales a thumb stick to -1000..1000, with deadZone as a fraction of 65536. The range outside the
// dead zone is stretched so that output starts at 0 on its edge: with deadZone 16384, dz is 8191
// and v = 20000 gives 11809 * 1000 / 24576 = 480.
int InputWin_ThumbToAxis(int16_t v, int32_t deadZone) {
  const int dz = static_cast<int16_t>((static_cast<int64_t>(deadZone) * 0x7FFF) >> 16);
  // The two ends are answered before any division. With deadZone 65536, dz is 0x7FFF and the
  // divisor would be 0, but no other value lies beyond dz then.
  if (v == -32768) return -1000;
  if (v == 32767) return 1000;
  if (v < -dz) return (v + dz) * 1000 / (0x7FFF - dz);
  if (v > dz) return (v - dz) * 1000 / (0x7FFF - dz);
  return 0;
}

// Both triggers share one axis, left positive and right negative, so equal pulls cancel out. With
// deadZone 16384, dt is 63, and left = 159 alone gives 96 * 1000 / 192 = 500.
int InputWin_TriggersToZ(uint8_t left, uint8_t right, int32_t deadZone) {
  const int dt = static_cast<int>((static_cast<int64_t>(deadZone) * 0xFF) >> 16);
  if (dt >= 0xFF) return 0;
  int z = 0;
  if (left > dt) z += (left - dt) * 1000 / (0xFF - dt);
  if (right > dt) z -= (right - dt) * 1000 / (0xFF - dt);
  return z;
}

// Maps a raw 0..0xFFFF position, centred at 0x8000, to -1000..1000. The dead zone is halved
// because it spreads to both sides of the centre: deadZone 0x4000 gives d = 0x2000, and v = 0xC000
// gives 8192 * 1000 / 24576 = 333.
int InputWin_JoystickAxis(uint32_t v, int32_t deadZone) {
  const int64_t d = (static_cast<int64_t>(deadZone) & 0x1FFFF) >> 1;
  const int64_t value = v;
  if (value == 0) return -1000;
  if (value == 0x7FFF) return 0;
  if (value == 0xFFFF) return 1000;
  // A dead zone that covers the whole half range leaves nothing to scale and would make the
  // divisors below zero or negative. The exact ends were answered above and still give full
  // deflection.
  if (0x8000 - d <= 0) return 0;
  if (value < 0x8000 - d) return static_cast<int>(-((0x8000 - d - value) * 1000 / (0x8000 - d)));
  if (value > 0x8000 + d) return static_cast<int>((value - 0x8000 - d) * 1000 / (0x8000 - d));
  return 0;
}

// Gives the hat angle in hundredths of a degree, clockwise from up, or -1 when nothing is pressed.
// The order of the tests settles opposite presses: up with down gives 0, and left with right gives
// 9000.
int InputWin_PadCrossToPov(uint16_t b) {
  const bool u = b & XINPUT_GAMEPAD_DPAD_UP, d = b & XINPUT_GAMEPAD_DPAD_DOWN;
  const bool l = b & XINPUT_GAMEPAD_DPAD_LEFT, r = b & XINPUT_GAMEPAD_DPAD_RIGHT;
  if (u && !l && !r) return 0;
  if (u && r) return 4500;
  if (r && !u && !d) return 9000;
  if (d && r) return 13500;
  if (d && !l && !r) return 18000;
  if (d && l) return 22500;
  if (l && !u && !d) return 27000;
  if (u && l) return 31500;
  return -1;
}

int InputWin_Initialize() {
  INPUT_STATE& s = InputState;
  // A second call after success does nothing. Initialising covers the time before DirectInput is
  // set, when the message pump below could lead back into this function.
  if (s.DirectInput || s.Initialising == 1) return 0;
  s.Initialising = 1;
  {
    // Everything but the settings starts cleared.
    INPUT_STATE keep = s;
    std::memset(s.Pads, 0, sizeof(s.Pads));
    std::memset(s.KeyStateTable, 0, sizeof(s.KeyStateTable));
    std::memset(s.KeyDownSinceRead, 0, sizeof(s.KeyDownSinceRead));
    s.MouseDownSinceRead = 0;
    s.Touch = TOUCH_SAMPLE{};
    s.KeyboardRefreshing = 0;
    s.XInputModule = nullptr;
    s.XInputGetStateFn = nullptr;
    s.XInputSetStateFn = nullptr;
    s.XInputPadCount = s.PadCount = 0;
    s.MouseDevice = s.KeyboardDevice = s.KeyboardEvent = nullptr;
    s.KeyboardReadTime = 0;
    s.MouseWheelSum = 0;
    s.KeyMouseValid = 0;
    std::memset(s.KeyMouseButtons, 0, sizeof(s.KeyMouseButtons));
    s.UseDirectInput = keep.UseDirectInput;
    s.DirectInputOff = keep.DirectInputOff;
  }

  Log_AddTextUtf16(u"XInput DLL の読み込み中... ");
  static const char16_t* const kXInputNames[] = {u"xinput1_4.dll", u"xinput1_3.dll", u"xinput9_1_0.dll"};
  // The first library that loads wins, so the order of the names is the order of preference.
  for (const char16_t* name : kXInputNames) {
    HMODULE m = vzplat::LoadLibraryW(reinterpret_cast<LPCWSTR>(name));
    if (m) {
      s.XInputModule = m;
      break;
    }
  }
  if (s.XInputModule) {
    Log_AddTextUtf16(u"成功\n");
    HMODULE m = static_cast<HMODULE>(s.XInputModule);
    s.XInputGetStateFn = reinterpret_cast<void*>(vzplat::GetProcAddress(m, "XInputGetState"));
    s.XInputSetStateFn = reinterpret_cast<void*>(vzplat::GetProcAddress(m, "XInputSetState"));
  } else {
    Log_AddTextUtf16(u"失敗、XInputは使用しません\n");
  }

  if (!s.DirectInputOff) {
    Log_AddTextUtf16(u"DirectInput関係初期化処理\n");
    Log_Indent();
    Log_AddTextUtf16(u"DirectInput8 の取得を試みます...");
    void* object = nullptr;
    HRESULT hr = WinAPIData.CoCreateInstance
                     ? WinAPIData.CoCreateInstance(kClsidDirectInput8, nullptr, 1 /* CLSCTX_INPROC_SERVER */,
                                                   kIidDirectInput8W, &object)
                     : E_FAIL;
    if (FAILED(hr) || !object) {
      Log_AddTextUtf16(u"取得に失敗。");
    } else {
      // This system has no DirectInput 8: an object that answers is not one the back end can drive.
      Log_AddTextUtf16(u"成功\n");
      Log_Indent();
      Log_AddTextUtf16(u"引き続き初期化処理... ");
      Log_AddTextUtf16(u"初期化に失敗。");
      Log_Unindent();
    }
    Log_AddTextUtf16(u"DirectInput を使用しません。\n");
    Log_Unindent();
    // Set whether or not an object was obtained, so InputWin_SetupPads goes on to register the
    // multimedia joysticks.
    s.DirectInputOff = 1;
  }

  // Without DirectInput: XInput pads, then the multimedia joysticks.
  Log_Indent();
  System_ProcessMessagesUnlocked();
  s.DirectInput = nullptr;
  InputWin_SetupPads();
  Log_AddFormatUtf16(u"パッドの数は %d 個です\n", s.PadCount);
  Log_Unindent();
  // The marker is not an object and must not be dereferenced or released. It makes later
  // InputWin_Initialize calls return early and lets InputWin_Terminate run.
  s.DirectInput = INPUT_NO_DIRECTINPUT;
  Log_AddTextUtf16(u"入力関連の初期化をしました\n");
  s.Initialising = 0;
  return 0;
}

// Rebuilds the pad list from nothing, XInput pads first. Slot numbers are packed: with XInput
// users 0 and 2 connected, they take slots 0 and 1, and XInputIndex remembers the user number.
void InputWin_SetupPads() {
  INPUT_STATE& s = InputState;
  InputWin_ReleasePads();
  Log_AddTextUtf16(u"ジョイパッドの初期化... \n");
  Log_Indent();
  s.PadCount = 0;
  s.XInputPadCount = 0;
  Log_AddTextUtf16(u"XInput 対応コントローラーのチェックを開始します");
  Log_Indent();
  if (s.XInputGetStateFn) {
    for (int index = 0; index < 4; ++index) {
      Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d をチェック", index);
      XINPUT_STATE st{};
      if (GetStateFn()(static_cast<DWORD>(index), &st) == ERROR_SUCCESS) {
        Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d の接続を確認しました", index);
        JOYPAD_SLOT& p = s.Pads[s.PadCount];
        p = JOYPAD_SLOT{};
        p.XInputIndex = index;
        p.DeadZone = s.DefaultDeadZone;
        p.DeadZoneValue = s.DefaultDeadZoneValue;
        p.ButtonCount = 16;
        for (int i = 0; kXInputPadName[i]; ++i) p.ProductName[i] = p.InstanceName[i] = kXInputPadName[i];
        for (int& pov : p.Direct.POV) pov = -1;
        Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", index, s.PadCount);
        ++s.PadCount;
      } else {
        Log_AddFormatUtf16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", index);
      }
    }
  }
  // This count is the border between the two kinds of pad, so it has to be taken before the
  // joysticks are added.
  s.XInputPadCount = s.PadCount;
  Log_Unindent();
  Log_AddTextUtf16(u"XInput 対応コントローラーのチェック完了");
  // Without DirectInput the other pads are the multimedia joysticks; they are registered again
  // with the XInput pads, so a pad plugged in later is found too.
  if (s.DirectInputOff) RegisterJoysticks();
  Log_Unindent();
}

// Calls within the same millisecond share one reading. For a joystick the id is the slot number
// less the XInput pads: with two of those, slot 3 is joystick 1.
void InputWin_ReadPad(int n) {
  INPUT_STATE& s = InputState;
  if (n < 0 || n >= s.PadCount || n >= INPUT_MAX_PADS) return;
  JOYPAD_SLOT& p = s.Pads[n];
  int32_t now = static_cast<int32_t>(Now());
  if (p.LastReadTime == now) return;
  p.LastReadTime = now;
  if (p.XInputIndex >= 0) ReadXInputPad(p);
  else ReadJoystick(p, static_cast<UINT>(n - s.XInputPadCount));
}

// Returns 1 when a new snapshot was taken, otherwise 0. GetKeyboardState reports the calling
// thread's own state, which advances as that thread takes messages from its queue; hence the
// main-thread test and the pumping before the read.
int InputWin_RefreshKeyboard(int pumpFlag) {
  INPUT_STATE& s = InputState;
  const WINDOW_STATE& w = WindowState;
  DWORD thread = WinAPIData.GetCurrentThreadId ? WinAPIData.GetCurrentThreadId() : 0;
  if (w.MainThreadId != 0 && thread != w.MainThreadId) return 0;
  int32_t now = static_cast<int32_t>(Now());
  if (now == s.KeyboardReadTime) return 0;
  // Stored before pumping, so a nested refresh in the same millisecond returns at once.
  s.KeyboardReadTime = now;
  if (pumpFlag && System_ProcessMessagesUnlocked() != 0) return 0;
  BYTE keys[256] = {};
  if (WinAPIData.GetKeyboardState) WinAPIData.GetKeyboardState(keys);
  // Has to be taken before KeyMouseButtons is overwritten below. On the first refresh there is no
  // earlier snapshot, so buttons already held count as new presses.
  const int mouseBefore = s.KeyMouseValid ? MouseBitsFromKeys() : 0;
  std::memset(s.KeyStateTable, 0, sizeof(s.KeyStateTable));
  for (const auto& pair : KEY_CODE_MAP) s.KeyStateTable[pair[1]] = keys[pair[0]];
  for (int i = 0; i < 256; ++i)
    if (s.KeyStateTable[i] & 0x80) s.KeyDownSinceRead[i] = 1;
  s.KeyMouseButtons[0] = keys[VK_LBUTTON];
  s.KeyMouseButtons[1] = keys[VK_RBUTTON];
  s.KeyMouseButtons[2] = keys[VK_MBUTTON];
  if (w.OsVersionCode > 263) {
    s.KeyMouseButtons[3] = keys[VK_XBUTTON1];
    s.KeyMouseButtons[4] = keys[VK_XBUTTON2];
  }
  s.KeyMouseValid = 1;
  // Keeps just the buttons that went down since the last snapshot: 1 before and 3 now adds 2.
  s.MouseDownSinceRead |= MouseBitsFromKeys() & ~mouseBefore;
  return 1;
}

// Refreshing pumps messages, which may call back into here; KeyboardRefreshing makes such a nested
// call use the snapshot it finds.
int InputWin_GetMouseButtons() {
  INPUT_STATE& s = InputState;
  if (s.KeyboardRefreshing != 1) {
    s.KeyboardRefreshing = 1;
    InputWin_RefreshKeyboard(1);
    s.KeyboardRefreshing = 0;
  }
  // The latched presses are added to the current state and then cleared, so a click already
  // released is still reported once.
  const int bits = MouseBitsFromKeys() | s.MouseDownSinceRead;
  s.MouseDownSinceRead = 0;
  return bits;
}

int InputWin_GetMouseWheel(int reset) { return Input_WheelNotches(&WindowState.WheelAccum, reset); }

int InputWin_ReacquireDevices() { return 0; }  // no DirectInput devices to re-acquire

// Sends motor power when it changed, when the last send is over a second old, or on each call
// under AlwaysRun. While the program is inactive the motors get 0, but On and Power stay, so
// vibration resumes on activation.
int InputWin_UpdateVibration() {
  INPUT_STATE& s = InputState;
  const WINDOW_STATE& w = WindowState;
  int now = System_GetMillisecondCount();
  bool running = w.ActiveFlag == 1 || w.AlwaysRun == 1;
  for (int n = 0; n < s.PadCount && n < INPUT_MAX_PADS; ++n) {
    JOYPAD_SLOT& p = s.Pads[n];
    if (p.XInputIndex < 0 || !s.XInputSetStateFn) continue;  // joysticks have no motors here
    PAD_MOTOR* m = p.Motors;
    int want0 = m[0].On ? m[0].Power : 0, want1 = m[1].On ? m[1].Power : 0;
    bool stale = now - m[0].LastSendTime > 1000;
    XINPUT_VIBRATION v{};
    if (running) {
      if (want0 == m[0].LastSentPower && want1 == m[1].LastSentPower && !stale && w.AlwaysRun != 1) continue;
      // Power runs to 10000 and the motor speed to 0xFFFF: 5000 gives 32767.
      v.wLeftMotorSpeed = static_cast<WORD>(static_cast<int64_t>(want0) * 0xFFFF / 10000);
      v.wRightMotorSpeed = static_cast<WORD>(static_cast<int64_t>(want1) * 0xFFFF / 10000);
    } else {
      if (m[0].LastSentPower == 0 && m[1].LastSentPower == 0 && !stale) continue;
      want0 = want1 = 0;
    }
    SetStateFn()(static_cast<DWORD>(p.XInputIndex), &v);
    // Recording the zeros sent while inactive makes the wanted power differ on return, which
    // triggers a send at once. One call drives both motors, so the first one's time serves for
    // both.
    m[0].LastSentPower = want0;
    m[1].LastSentPower = want1;
    m[0].LastOn = want0 > 0;
    m[1].LastOn = want1 > 0;
    m[0].LastSendTime = now;
  }
  return 0;
}

int InputWin_SetDeviceDeadZone(int) { return 0; }  // XInput pads and joysticks apply it while reading

int InputWin_ReleasePads() {
  INPUT_STATE& s = InputState;
  for (int n = 0; n < s.PadCount && n < INPUT_MAX_PADS; ++n) s.Pads[n] = JOYPAD_SLOT{};
  s.PadCount = 0;
  return 0;
}

// Clearing the function pointers matters because they point into the library just freed. With
// DirectInput null again, InputWin_Initialize can start over.
int InputWin_Terminate() {
  INPUT_STATE& s = InputState;
  if (!s.DirectInput) return 0;
  Log_AddTextUtf16(u"入力関連の終了処理... 完了\n");
  InputWin_ReleasePads();
  if (s.XInputModule) vzplat::FreeLibrary(static_cast<HMODULE>(s.XInputModule));
  s.XInputModule = nullptr;
  s.XInputGetStateFn = nullptr;
  s.XInputSetStateFn = nullptr;
  s.DirectInput = nullptr;
  vzplat::Input_ClosePads();
  return 0;
}

}  // namespace VuZor
