// The input front: the key table, up to 16 pads as button bits or axis records, the mouse and the
// touch points, over the back end (VzInputWin) that reads the devices.
#pragma once

#include <cstdint>

namespace VuZor {

constexpr int INPUT_MAX_PADS = 16;
constexpr int INPUT_MAX_TOUCH_POINTS = 16;
constexpr int PAD_WITH_KEYBOARD = 0x1000;
constexpr int INPUT_DEFAULT_DEAD_ZONE = 22937;  // 0.35 in 16.16
constexpr int KEY_CODE_MAP_COUNT = 110;

struct JOYPAD_DIRECT_STATE {
  int32_t X, Y, Z, Rx, Ry, Rz, Slider0, Slider1;  // -1000..1000
  int32_t POV[4];                                 // hundredths of a degree from up; -1 centred
  uint8_t Buttons[32];                            // 0x80 down
};

struct JOYPAD_XINPUT_STATE {
  uint8_t Buttons[16];  // XInput button bits 0-15 as 0/1
  uint8_t LeftTrigger, RightTrigger;
  int16_t ThumbLX, ThumbLY, ThumbRX, ThumbRY;
};

struct PAD_MOTOR {
  int32_t On;
  int32_t Power;     // 0-10000
  int32_t Duration;  // ms, -1 endless
  int32_t Elapsed;
  int32_t LastTick;
  int32_t LastSendTime;
  int32_t LastOn;
  int32_t LastSentPower;
  void* Effect;  // a force-feedback effect (none on this platform)
};

struct JOYPAD_SLOT {
  PAD_MOTOR Motors[2];
  int32_t LastReadTime;
  int32_t DeadZone;  // 16.16
  double DeadZoneValue;
  int32_t DeadZoneChanged;
  int32_t ButtonCount;
  JOYPAD_DIRECT_STATE Direct;
  JOYPAD_XINPUT_STATE XInput;
  int32_t XInputIndex;  // 0-3, -1 for other pads
  void* Device;
  void* DeviceEvent;
  uint32_t Caps;  // JOYCAPS flags of a multimedia joystick
  uint8_t InstanceGuid[16];
  uint8_t ProductGuid[16];
  char16_t ProductName[260];
  char16_t InstanceName[260];
};

struct TOUCH_POINT {
  int32_t Device;
  int32_t Id;
  int32_t X, Y;  // draw-screen coordinates
  int32_t Fifth;
};

struct TOUCH_SAMPLE {
  uint64_t Time;  // system touch time in ms x 1000
  int32_t Count;
  TOUCH_POINT Points[INPUT_MAX_TOUCH_POINTS];
};

// The front's records and the back end's state beside them.
struct INPUT_STATE {
  uint8_t KeyStateTable[256];
  // 1 for a key that some refresh saw down since the last whole-table read: a key tapped between
  // two frames reads as down in the next frame's table.
  uint8_t KeyDownSinceRead[256];
  // The mouse buttons' bits (as Input_GetMouseButtons gives them) that some refresh saw go down
  // since the buttons were last read: a click between two frames reads as down in the next one,
  // though a later refresh saw it up again.
  int32_t MouseDownSinceRead;
  JOYPAD_SLOT Pads[INPUT_MAX_PADS];
  int32_t PadKeyMap[INPUT_MAX_PADS][32][4];
  int32_t PadKeyMapInitialised;
  TOUCH_SAMPLE Touch;
  int32_t InputInitialised;
  int32_t KeyboardRefreshing;
  int32_t DefaultDeadZoneSet;
  int32_t DefaultDeadZone;
  double DefaultDeadZoneValue;

  // Back end.
  void* XInputModule;
  void* XInputGetStateFn;  // the module's XInputGetState and XInputSetState
  void* XInputSetStateFn;
  int32_t UseDirectInput;
  int32_t DirectInputOff;
  void* DirectInput;  // null before set-up; INPUT_NO_DIRECTINPUT after a set-up without it
  int32_t XInputPadCount;
  int32_t PadCount;
  void* MouseDevice;
  void* KeyboardDevice;
  void* KeyboardEvent;
  int32_t KeyboardReadTime;
  int32_t MouseWheelSum;
  int32_t KeyMouseValid;
  uint8_t KeyMouseButtons[5];
  int32_t Initialising;
};

extern INPUT_STATE InputState;
extern void* const INPUT_NO_DIRECTINPUT;
// (virtual key, key code) pairs of the GetKeyboardState path.
extern const uint8_t KEY_CODE_MAP[KEY_CODE_MAP_COUNT][2];

// Puts the whole input state, settings included, back to its load-time state (tests).
void Input_ResetState();

int Input_Initialize();
int Input_Terminate();
int Input_EnsureInitialized();
int Input_CheckKey(int keyCode);
int Input_GetKeyStateAll(uint8_t* buffer);
int Input_GetPadState(int pad);
int Input_GetPadDirectState(int pad, JOYPAD_DIRECT_STATE* out);
int Input_GetPadXInputState(int pad, JOYPAD_XINPUT_STATE* out);
int Input_IsXInputPad(int pad);
int Input_SetPadDeadZone(int pad, double zone);
int Input_GetMouseButtons();
int Input_GetMousePosition(int* x, int* y);
int Input_SetMousePosition(int x, int y);
int Input_GetMouseWheel(int reset);
int Input_GetTouchCount();
int Input_GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* fifth);
int Input_AddTouchSample(const TOUCH_SAMPLE* sample);
int Input_UpdatePads();
int Input_RefreshKeyboardGuarded(int pumpFlag);
int Input_ResetupPads();
int Input_StopPadVibration(int pad, int motor);
int Input_RefreshVibration();
int Input_ReleasePads();
int Input_SetUseDirectInput(int use);

// Wheel accumulator arithmetic: notches (toward zero) and, with reset, the remainder kept.
int Input_WheelNotches(int32_t* accumulator, int reset);
// Pad button bits from an axis record (directions, POV 0 and buttons 0-23).
int Input_PadBitsFromDirect(const JOYPAD_DIRECT_STATE& direct);

// ---- Back end ------------------------------------------------------------------------------------
int InputWin_Initialize();
int InputWin_Terminate();
void InputWin_SetupPads();
void InputWin_ReadPad(int n);
int InputWin_RefreshKeyboard(int pumpFlag);
int InputWin_GetMouseButtons();
int InputWin_GetMouseWheel(int reset);
int InputWin_ReacquireDevices();
int InputWin_UpdateVibration();
int InputWin_SetDeviceDeadZone(int slot);
int InputWin_ReleasePads();

// The conversions of the back end, with the dead zone in 16.16.
int InputWin_ThumbToAxis(int16_t value, int32_t deadZone);
int InputWin_TriggersToZ(uint8_t left, uint8_t right, int32_t deadZone);
int InputWin_JoystickAxis(uint32_t value, int32_t deadZone);
int InputWin_PadCrossToPov(uint16_t buttons);

}  // namespace VuZor
