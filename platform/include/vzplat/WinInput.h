// Keyboard, pad, touch and input-method declarations of the layer: the records and constants the
// library's input code is written against, and the functions (namespace vzplat) that the module
// tables hand out under their Windows names. Keys, mouse buttons, pads, fingers and the desktop's
// input method come from SDL.
#pragma once

#include "vzplat/WinTypes.h"

#include <cstdint>

// ---- Touch ----------------------------------------------------------------------------------------
typedef struct tagTOUCHINPUT {
  LONG x;  // hundredths of a screen pixel
  LONG y;
  HANDLE hSource;
  DWORD dwID;
  DWORD dwFlags;
  DWORD dwMask;
  DWORD dwTime;  // milliseconds
  ULONG_PTR dwExtraInfo;
  DWORD cxContact;
  DWORD cyContact;
} TOUCHINPUT, *PTOUCHINPUT;

#define TOUCHEVENTF_MOVE 0x0001
#define TOUCHEVENTF_DOWN 0x0002
#define TOUCHEVENTF_UP 0x0004
#define TOUCHEVENTF_INRANGE 0x0008
#define TOUCHEVENTF_PRIMARY 0x0010

// ---- Multimedia joysticks -------------------------------------------------------------------------
typedef struct tagJOYCAPSW {
  WORD wMid;
  WORD wPid;
  WCHAR szPname[32];
  UINT wXmin, wXmax, wYmin, wYmax, wZmin, wZmax;
  UINT wNumButtons;
  UINT wPeriodMin, wPeriodMax;
  UINT wRmin, wRmax, wUmin, wUmax, wVmin, wVmax;
  UINT wCaps;
  UINT wMaxAxes;
  UINT wNumAxes;
  UINT wMaxButtons;
  WCHAR szRegKey[32];
  WCHAR szOEMVxD[260];
} JOYCAPSW, *LPJOYCAPSW;

typedef struct joyinfoex_tag {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos;
  DWORD dwButtons;
  DWORD dwButtonNumber;
  DWORD dwPOV;
  DWORD dwReserved1;
  DWORD dwReserved2;
} JOYINFOEX, *LPJOYINFOEX;

#define JOYERR_NOERROR 0
#define JOYERR_PARMS 165
#define JOYERR_UNPLUGGED 167
#define JOY_RETURNALL 0x000000FFL
#define JOY_POVCENTERED 0xFFFF
#define JOYCAPS_HASZ 0x0001
#define JOYCAPS_HASR 0x0002
#define JOYCAPS_HASU 0x0004
#define JOYCAPS_HASV 0x0008
#define JOYCAPS_HASPOV 0x0010
#define JOYCAPS_POV4DIR 0x0020
#define JOYCAPS_POVCTS 0x0040

// ---- XInput ---------------------------------------------------------------------------------------
typedef struct _XINPUT_GAMEPAD {
  WORD wButtons;
  BYTE bLeftTrigger;
  BYTE bRightTrigger;
  SHORT sThumbLX;
  SHORT sThumbLY;
  SHORT sThumbRX;
  SHORT sThumbRY;
} XINPUT_GAMEPAD;

typedef struct _XINPUT_STATE {
  DWORD dwPacketNumber;
  XINPUT_GAMEPAD Gamepad;
} XINPUT_STATE;

typedef struct _XINPUT_VIBRATION {
  WORD wLeftMotorSpeed;
  WORD wRightMotorSpeed;
} XINPUT_VIBRATION;

#define XINPUT_GAMEPAD_DPAD_UP 0x0001
#define XINPUT_GAMEPAD_DPAD_DOWN 0x0002
#define XINPUT_GAMEPAD_DPAD_LEFT 0x0004
#define XINPUT_GAMEPAD_DPAD_RIGHT 0x0008
#define XINPUT_GAMEPAD_START 0x0010
#define XINPUT_GAMEPAD_BACK 0x0020
#define XINPUT_GAMEPAD_LEFT_THUMB 0x0040
#define XINPUT_GAMEPAD_RIGHT_THUMB 0x0080
#define XINPUT_GAMEPAD_LEFT_SHOULDER 0x0100
#define XINPUT_GAMEPAD_RIGHT_SHOULDER 0x0200
#define XINPUT_GAMEPAD_A 0x1000
#define XINPUT_GAMEPAD_B 0x2000
#define XINPUT_GAMEPAD_X 0x4000
#define XINPUT_GAMEPAD_Y 0x8000
#define ERROR_DEVICE_NOT_CONNECTED 1167L

// ---- Input method -----------------------------------------------------------------------------------
typedef struct tagCANDIDATELIST {
  DWORD dwSize;
  DWORD dwStyle;
  DWORD dwCount;
  DWORD dwSelection;
  DWORD dwPageStart;
  DWORD dwPageSize;
  DWORD dwOffset[1];
} CANDIDATELIST, *LPCANDIDATELIST;

typedef struct tagRECONVERTSTRING {
  DWORD dwSize;
  DWORD dwVersion;
  DWORD dwStrLen;
  DWORD dwStrOffset;
  DWORD dwCompStrLen;
  DWORD dwCompStrOffset;
  DWORD dwTargetStrLen;
  DWORD dwTargetStrOffset;
} RECONVERTSTRING;

#define GCS_COMPSTR 0x0008
#define GCS_COMPATTR 0x0010
#define GCS_COMPCLAUSE 0x0020
#define GCS_CURSORPOS 0x0080
#define GCS_RESULTSTR 0x0800
#define ATTR_INPUT 0x00
#define ATTR_TARGET_CONVERTED 0x01
#define IMN_CHANGECANDIDATE 0x0003
#define IMN_CLOSECANDIDATE 0x0004
#define IMN_OPENCANDIDATE 0x0005
#define IMN_SETOPENSTATUS 0x0008
#define IMN_SETCANDIDATEPOS 0x0009
#define IMR_RECONVERTSTRING 0x0004
#define IME_CAND_READ 0x0001
#define NI_COMPOSITIONSTR 0x0015
#define NI_SETCANDIDATE_PAGESTART 0x0016
#define NI_SETCANDIDATE_PAGESIZE 0x0017
#define CPS_CANCEL 0x0004
#define SCS_SETSTR 0x0009
#define SCS_SETRECONVERTSTRING 0x00010000
#define SCS_QUERYRECONVERTSTRING 0x00020000

// Virtual keys of the keyboard state beyond those of vzplat/WinUser.h.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_XBUTTON1 0x05
#define VK_XBUTTON2 0x06

namespace vzplat {

// user32.dll. A key or mouse button pressed since the previous GetKeyboardState reads as down in
// this one, even when it was released again, so a tap between two reads is not lost.
BOOL GetKeyboardState(BYTE* state);
BOOL GetTouchInputInfo(HTOUCHINPUT input, UINT count, PTOUCHINPUT records, int recordSize);
BOOL CloseTouchInputHandle(HTOUCHINPUT input);

// winmm.dll: joysticks that are not game controllers, in the order they were attached.
MMRESULT joyGetDevCapsW(UINT_PTR id, LPJOYCAPSW caps, UINT size);
MMRESULT joyGetPosEx(UINT id, LPJOYINFOEX info);

// xinput1_4.dll: game controllers, in user slots 0-3 taken in the order they were attached.
DWORD XInputGetState(DWORD index, XINPUT_STATE* state);
DWORD XInputSetState(DWORD index, XINPUT_VIBRATION* vibration);

// Imm32.dll: the desktop's input method as SDL reports it (composition text, cursor and the
// selected range). It draws its own candidate window, so no candidate list is ever offered.
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
HIMC ImmAssociateContext(HWND window, HIMC context);
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes);
BOOL ImmSetCompositionStringW(HIMC context, DWORD index, LPVOID comp, DWORD compBytes, LPVOID read, DWORD readBytes);
DWORD ImmGetCandidateListW(HIMC context, DWORD index, LPCANDIDATELIST list, DWORD bufferBytes);
DWORD ImmGetCandidateListCountW(HIMC context, LPDWORD listCount);
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);
BOOL ImmGetOpenStatus(HIMC context);
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
BOOL ImmGetConversionStatus(HIMC context, LPDWORD conversion, LPDWORD sentence);

// Test hooks and queries of the layer (no Windows counterpart).
// The virtual key of an SDL scancode (0 for none); the left and right forms of the modifiers.
int Input_VirtualKeyOfScancode(int scancode);
// Forgets every key and mouse button held (as after the process lost the keyboard).
void Input_ReleaseAllKeys();
// Where the input method should place its own window, in client coordinates of the window.
void Input_SetTextInputRect(HWND window, int x, int y, int width, int height);
// Closes every pad the layer opened (the end of the input module).
void Input_ClosePads();

}  // namespace vzplat
