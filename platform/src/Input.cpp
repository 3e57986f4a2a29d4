// Keyboard state, pads, touch and the input method over SDL2.
//
// The keyboard state and the mouse buttons are what the window's SDL events said last (so events
// that a test pushes count as much as the server's); a key pressed since the last read of the
// keyboard state reads as down in it once, even when it was released again, and so does a mouse
// button. Game controllers
// stand for XInput pads, other joysticks for the multimedia joysticks. Finger events become
// touch-input records held under a handle until the window procedure closes it. The input method's
// composition and candidate list, as SDL or the IBus client reports them, are kept for the Imm32
// functions.
#include "vzplat/WinBase.h"
#include "vzplat/WinInput.h"
#include "vzplat/WinUser.h"
#include "vzplat/TestHooks.h"

#include "InputInternal.h"
#include "Utf.h"
#include "WindowInternal.h"

#include "SdlLoad.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace vzplat {

namespace {

std::recursive_mutex g_inputLock;
bool g_keyDown[SDL_NUM_SCANCODES];
// Pressed since the keyboard state was last read: a key pressed and released between two reads
// reads as down once.
bool g_keyPressed[SDL_NUM_SCANCODES];
Uint32 g_mouseButtons;  // bit (SDL button - 1)
// Pressed since the keyboard state was last read, as the keys.
Uint32 g_mousePressed;

// ---- Pads --------------------------------------------------------------------------------------
constexpr int kXInputSlots = 4;
constexpr int kMaxJoysticks = 16;

struct ControllerSlot {
  SDL_GameController* controller = nullptr;
  SDL_JoystickID id = -1;
  DWORD packet = 0;
};
ControllerSlot g_controllers[kXInputSlots];
std::vector<std::pair<SDL_Joystick*, SDL_JoystickID>> g_joysticks;

// ---- Touch -------------------------------------------------------------------------------------
struct Finger {
  SDL_TouchID touch;
  SDL_FingerID finger;
  DWORD id;
  LONG x, y;  // hundredths of a screen pixel
};
std::vector<Finger> g_fingers;
std::map<uintptr_t, std::vector<TOUCHINPUT>> g_touchHandles;
uintptr_t g_nextTouchHandle = 1;
DWORD g_nextFingerId = 1;
constexpr size_t kMaxOpenTouchHandles = 256;

// ---- Input method --------------------------------------------------------------------------------
struct Composition {
  std::u16string text;
  std::u16string result;
  int cursor = 0;              // units
  std::vector<BYTE> attrs;     // one a unit
  std::vector<DWORD> clauses;  // unit offsets: 0, where each clause starts, the end
  bool composing = false;
};
Composition g_comp;
// The candidate list the input method shows, while it shows one.
struct Candidates {
  std::vector<std::u16string> list;
  int selection = 0;
  int pageSize = 1;
  bool open = false;
};
Candidates g_candidates;
bool g_imeDetached = false;
int g_contextMarker;  // the one input context's identity
HWND g_contextWindow;  // the window the context was last asked for
// A composition the program cancelled. The input method drops it at the next pump, unless the
// program sets the same text back first, as a re-activation does: then it is kept, in the input
// method as in the records (ours take no composition from the program).
struct CancelledComposition {
  Composition comp;
  Candidates candidates;
  bool wasComposing = false;
  bool pending = false;
};
CancelledComposition g_cancelled;
HIMC OneContext() { return reinterpret_cast<HIMC>(&g_contextMarker); }

// Scancode -> virtual key, the left and right forms of the modifiers.
int VirtualKey(int sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD0 + 1 + (sc - SDL_SCANCODE_KP_1);
  switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_NONUSHASH: return 0xDC;
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0xE2;
    case SDL_SCANCODE_INTERNATIONAL1: return 0xE2;  // the ro key of Japanese keyboards
    case SDL_SCANCODE_INTERNATIONAL3: return 0xDC;  // yen
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_APPLICATION: return 0x5D;
    case SDL_SCANCODE_LGUI: return 0x5B;
    case SDL_SCANCODE_RGUI: return 0x5C;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    case SDL_SCANCODE_INTERNATIONAL2: return 0xF2;  // katakana/hiragana
    case SDL_SCANCODE_INTERNATIONAL4: return 0x1C;  // henkan
    case SDL_SCANCODE_INTERNATIONAL5: return 0x1D;  // muhenkan
    case SDL_SCANCODE_LANG5: return 0xF4;           // hankaku/zenkaku
    default: return 0;
  }
}

// The pads SDL knows are opened; those it lost are closed. Controllers take the first free user
// slot, in the order they appear.
void SyncPads() {
  if (!Video_Init() || !Video_IsVideoThread()) return;
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
    // Whether an inactive window reads its pads is the library's decision (it waits while inactive).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
  }
  SDL_GameControllerUpdate();
  for (ControllerSlot& s : g_controllers) {
    if (s.controller && !SDL_GameControllerGetAttached(s.controller)) {
      SDL_GameControllerClose(s.controller);
      s = ControllerSlot{};
    }
  }
  for (size_t i = 0; i < g_joysticks.size();) {
    if (!SDL_JoystickGetAttached(g_joysticks[i].first)) {
      SDL_JoystickClose(g_joysticks[i].first);
      g_joysticks.erase(g_joysticks.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id < 0) continue;
    if (SDL_IsGameController(i)) {
      bool known = false;
      for (const ControllerSlot& s : g_controllers) known = known || s.id == id;
      if (known) continue;
      for (ControllerSlot& s : g_controllers) {
        if (s.controller) continue;
        s.controller = SDL_GameControllerOpen(i);
        if (s.controller) s.id = id;
        break;
      }
    } else {
      bool known = false;
      for (auto& j : g_joysticks) known = known || j.second == id;
      if (known || g_joysticks.size() >= kMaxJoysticks) continue;
      SDL_Joystick* j = SDL_JoystickOpen(i);
      if (j) g_joysticks.emplace_back(j, id);
    }
  }
}

DWORD AxisTo16(Sint16 v) { return static_cast<DWORD>(static_cast<int>(v) + 32768); }

DWORD HatToPov(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return JOY_POVCENTERED;
  }
}

SHORT InvertAxis(Sint16 v) { return static_cast<SHORT>(std::clamp(-static_cast<int>(v), -32768, 32767)); }

BYTE Trigger(Sint16 v) { return static_cast<BYTE>(std::max(0, static_cast<int>(v)) * 255 / 32767); }

}  // namespace

// ---- Events from the window's translation ----------------------------------------------------------

void Input_NoteKey(int scancode, bool down) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return;
  g_keyDown[scancode] = down;
  if (down) g_keyPressed[scancode] = true;
}

void Input_NoteMouseButton(int button, bool down) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  if (button < 1 || button > 32) return;
  Uint32 bit = 1u << (button - 1);
  g_mouseButtons = down ? (g_mouseButtons | bit) : (g_mouseButtons & ~bit);
  if (down) g_mousePressed |= bit;
}

bool Input_IsKeyHeld(int scancode) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  return scancode > 0 && scancode < SDL_NUM_SCANCODES && g_keyDown[scancode];
}

void Input_ReleaseAllKeys() {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  std::memset(g_keyDown, 0, sizeof(g_keyDown));
  std::memset(g_keyPressed, 0, sizeof(g_keyPressed));
  g_mouseButtons = 0;
  g_mousePressed = 0;
}

int Input_VirtualKeyOfScancode(int scancode) { return VirtualKey(scancode); }

bool Input_FingerToTouch(const SDL_TouchFingerEvent& e, const RECT& client, WPARAM* wParam, LPARAM* lParam) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  LONG x = static_cast<LONG>((client.left + e.x * (client.right - client.left)) * 100.0f);
  LONG y = static_cast<LONG>((client.top + e.y * (client.bottom - client.top)) * 100.0f);
  auto it = std::find_if(g_fingers.begin(), g_fingers.end(),
                         [&](const Finger& f) { return f.touch == e.touchId && f.finger == e.fingerId; });
  DWORD flags = TOUCHEVENTF_MOVE;
  Finger lifted{};
  bool up = e.type == SDL_FINGERUP;
  if (it == g_fingers.end()) {
    if (up) return false;
    g_fingers.push_back(Finger{e.touchId, e.fingerId, g_nextFingerId++, x, y});
    it = g_fingers.end() - 1;
    flags = TOUCHEVENTF_DOWN;
  } else {
    it->x = x;
    it->y = y;
  }
  if (up) {
    lifted = *it;
    g_fingers.erase(it);
  }
  // One record per finger still down, the changed one flagged; a lifted finger's record comes last.
  std::vector<TOUCHINPUT> records;
  for (const Finger& f : g_fingers) {
    TOUCHINPUT r{};
    r.x = f.x;
    r.y = f.y;
    r.dwID = f.id;
    r.dwTime = e.timestamp;
    r.dwFlags = TOUCHEVENTF_INRANGE | ((f.touch == e.touchId && f.finger == e.fingerId) ? flags : TOUCHEVENTF_MOVE);
    if (&f == &g_fingers.front()) r.dwFlags |= TOUCHEVENTF_PRIMARY;
    records.push_back(r);
  }
  if (up) {
    TOUCHINPUT r{};
    r.x = lifted.x;
    r.y = lifted.y;
    r.dwID = lifted.id;
    r.dwTime = e.timestamp;
    r.dwFlags = TOUCHEVENTF_UP;
    records.push_back(r);
  }
  if (g_touchHandles.size() >= kMaxOpenTouchHandles) g_touchHandles.erase(g_touchHandles.begin());
  uintptr_t handle = g_nextTouchHandle++;
  *wParam = static_cast<WPARAM>(records.size() & 0xFFFF);
  *lParam = static_cast<LPARAM>(handle);
  g_touchHandles[handle] = std::move(records);
  return true;
}

// The messages a composition sends: it starts, changes or ends (an empty text).
std::vector<MSG> Input_CompositionMessages(const std::u16string& text, int cursor, std::vector<BYTE> attrs,
                                           std::vector<DWORD> clauses) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  std::vector<MSG> out;
  if (g_imeDetached) return out;
  const LPARAM change = GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE | GCS_CURSORPOS;
  if (text.empty()) {
    if (!g_comp.composing) return out;
    g_comp = Composition{};
    out.push_back(MSG{nullptr, WM_IME_COMPOSITION, 0, change, 0, {}});
    out.push_back(MSG{nullptr, WM_IME_ENDCOMPOSITION, 0, 0, 0, {}});
    out.push_back(MSG{nullptr, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0, 0, {}});
    return out;
  }
  bool starts = !g_comp.composing;
  if (starts) {
    g_comp.composing = true;
    out.push_back(MSG{nullptr, WM_IME_STARTCOMPOSITION, 0, 0, 0, {}});
  }
  attrs.resize(text.size(), ATTR_INPUT);
  g_comp.text = text;
  g_comp.result.clear();
  g_comp.cursor = std::clamp(cursor, 0, static_cast<int>(text.size()));
  g_comp.attrs = std::move(attrs);
  g_comp.clauses = std::move(clauses);
  out.push_back(MSG{nullptr, WM_IME_COMPOSITION, 0, change, 0, {}});
  // The open status last: its handler pumps, and events it takes must find the composition whole.
  if (starts) out.push_back(MSG{nullptr, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0, 0, {}});
  return out;
}

// The messages an editing event sends: its selection is the clause being converted.
std::vector<MSG> Input_EditingMessages(const char* textUtf8, int start, int length) {
  std::u16string text = Utf8ToUtf16(textUtf8 ? textUtf8 : "");
  // SDL counts the cursor and the selection in characters; the records count UTF-16 units.
  auto unitsOf = [&](int chars) {
    int units = 0;
    for (int c = 0; c < chars && units < static_cast<int>(text.size()); ++c)
      units += (text[units] >= 0xD800 && text[units] <= 0xDBFF && units + 1 < static_cast<int>(text.size())) ? 2 : 1;
    return units;
  };
  const int cursor = unitsOf(std::max(0, start));
  const int end = length > 0 ? unitsOf(start + length) : cursor;
  std::vector<BYTE> attrs(text.size(), ATTR_INPUT);
  for (int i = cursor; i < end; ++i) attrs[static_cast<size_t>(i)] = ATTR_TARGET_CONVERTED;
  std::vector<DWORD> clauses{0};
  if (end > cursor) {
    if (cursor > 0) clauses.push_back(static_cast<DWORD>(cursor));
    if (end < static_cast<int>(text.size())) clauses.push_back(static_cast<DWORD>(end));
  }
  clauses.push_back(static_cast<DWORD>(text.size()));
  return Input_CompositionMessages(text, cursor, std::move(attrs), std::move(clauses));
}

// The messages the input method's candidate list sends as it opens, changes or closes (not
// shown, or no candidates).
std::vector<MSG> Input_CandidateMessages(std::vector<std::u16string> list, int selection, int pageSize, bool shown) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  std::vector<MSG> out;
  const bool open = shown && !list.empty() && !g_imeDetached;
  if (open) {
    const bool opens = !g_candidates.open;
    g_candidates.list = std::move(list);
    g_candidates.selection = std::clamp(selection, 0, static_cast<int>(g_candidates.list.size()) - 1);
    g_candidates.pageSize = std::max(1, pageSize);
    g_candidates.open = true;
    out.push_back(MSG{nullptr, WM_IME_NOTIFY, static_cast<WPARAM>(opens ? IMN_OPENCANDIDATE : IMN_CHANGECANDIDATE), 1, 0, {}});
  } else if (g_candidates.open) {
    g_candidates = Candidates{};
    out.push_back(MSG{nullptr, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1, 0, {}});
  }
  return out;
}

// A committed text: the result of a running composition (the messages that deliver it), or plain
// typing (no messages: the caller posts characters).
std::vector<MSG> Input_CommitMessages(const char* textUtf8) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  std::vector<MSG> out;
  if (!g_comp.composing) return out;
  g_comp = Composition{};
  g_comp.result = Utf8ToUtf16(textUtf8 ? textUtf8 : "");
  g_candidates = Candidates{};
  out.push_back(MSG{nullptr, WM_IME_COMPOSITION, 0, GCS_RESULTSTR | GCS_COMPSTR | GCS_CURSORPOS, 0, {}});
  out.push_back(MSG{nullptr, WM_IME_ENDCOMPOSITION, 0, 0, 0, {}});
  out.push_back(MSG{nullptr, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0, 0, {}});
  return out;
}

// ---- user32 ---------------------------------------------------------------------------------------

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  std::memset(state, 0, 256);
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
    const bool down = g_keyDown[sc] || g_keyPressed[sc];
    g_keyPressed[sc] = false;
    if (!down) continue;
    int vk = VirtualKey(sc);
    if (!vk) continue;
    state[vk] |= 0x80;
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) state[VK_SHIFT] |= 0x80;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) state[VK_CONTROL] |= 0x80;
    if (vk == VK_LMENU || vk == VK_RMENU) state[VK_MENU] |= 0x80;
  }
  static const int kButtons[5] = {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON, VK_XBUTTON1, VK_XBUTTON2};
  for (int b = 0; b < 5; ++b)
    if ((g_mouseButtons | g_mousePressed) & (1u << b)) state[kButtons[b]] |= 0x80;
  g_mousePressed = 0;
  return TRUE;
}

BOOL GetTouchInputInfo(HTOUCHINPUT input, UINT count, PTOUCHINPUT records, int recordSize) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  auto it = g_touchHandles.find(reinterpret_cast<uintptr_t>(input));
  if (it == g_touchHandles.end() || !records || recordSize != static_cast<int>(sizeof(TOUCHINPUT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UINT n = std::min<UINT>(count, static_cast<UINT>(it->second.size()));
  std::copy(it->second.begin(), it->second.begin() + n, records);
  return TRUE;
}

BOOL CloseTouchInputHandle(HTOUCHINPUT input) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  return g_touchHandles.erase(reinterpret_cast<uintptr_t>(input)) ? TRUE : FALSE;
}

// ---- winmm ----------------------------------------------------------------------------------------

MMRESULT joyGetDevCapsW(UINT_PTR id, LPJOYCAPSW caps, UINT size) {
  if (!caps || size < sizeof(JOYCAPSW)) return JOYERR_PARMS;
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  SyncPads();
  if (id >= g_joysticks.size()) return JOYERR_UNPLUGGED;
  SDL_Joystick* j = g_joysticks[id].first;
  std::memset(caps, 0, sizeof(JOYCAPSW));
  std::u16string name = Utf8ToUtf16(SDL_JoystickName(j) ? SDL_JoystickName(j) : "");
  for (size_t i = 0; i < name.size() && i < 31; ++i) caps->szPname[i] = name[i];
  int axes = std::min(SDL_JoystickNumAxes(j), 6);
  caps->wMid = SDL_JoystickGetVendor(j);
  caps->wPid = SDL_JoystickGetProduct(j);
  caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = 0xFFFF;
  caps->wNumButtons = static_cast<UINT>(std::min(SDL_JoystickNumButtons(j), 32));
  caps->wMaxButtons = 32;
  caps->wMaxAxes = 6;
  caps->wNumAxes = static_cast<UINT>(std::max(axes, 0));
  if (axes >= 3) caps->wCaps |= JOYCAPS_HASZ;
  if (axes >= 4) caps->wCaps |= JOYCAPS_HASR;
  if (axes >= 5) caps->wCaps |= JOYCAPS_HASU;
  if (axes >= 6) caps->wCaps |= JOYCAPS_HASV;
  if (SDL_JoystickNumHats(j) > 0) caps->wCaps |= JOYCAPS_HASPOV | JOYCAPS_POVCTS;
  return JOYERR_NOERROR;
}

MMRESULT joyGetPosEx(UINT id, LPJOYINFOEX info) {
  if (!info) return JOYERR_PARMS;
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  SyncPads();
  if (id >= g_joysticks.size()) return JOYERR_UNPLUGGED;
  SDL_Joystick* j = g_joysticks[id].first;
  DWORD size = info->dwSize, flags = info->dwFlags;
  std::memset(info, 0, sizeof(JOYINFOEX));
  info->dwSize = size;
  info->dwFlags = flags;
  int axes = SDL_JoystickNumAxes(j);
  DWORD* out[6] = {&info->dwXpos, &info->dwYpos, &info->dwZpos, &info->dwRpos, &info->dwUpos, &info->dwVpos};
  for (int a = 0; a < 6; ++a) *out[a] = a < axes ? AxisTo16(SDL_JoystickGetAxis(j, a)) : 0x7FFF;
  int buttons = std::min(SDL_JoystickNumButtons(j), 32);
  for (int b = 0; b < buttons; ++b)
    if (SDL_JoystickGetButton(j, b)) {
      info->dwButtons |= 1u << b;
      ++info->dwButtonNumber;
    }
  info->dwPOV = SDL_JoystickNumHats(j) > 0 ? HatToPov(SDL_JoystickGetHat(j, 0)) : JOY_POVCENTERED;
  return JOYERR_NOERROR;
}

// ---- xinput ---------------------------------------------------------------------------------------

DWORD XInputGetState(DWORD index, XINPUT_STATE* state) {
  if (index >= kXInputSlots || !state) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  SyncPads();
  ControllerSlot& s = g_controllers[index];
  if (!s.controller) return ERROR_DEVICE_NOT_CONNECTED;
  SDL_GameController* c = s.controller;
  static const struct {
    SDL_GameControllerButton button;
    WORD bit;
  } kButtons[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
      {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
      {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
      {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
      {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
      {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
      {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
  };
  XINPUT_GAMEPAD g{};
  for (const auto& b : kButtons)
    if (SDL_GameControllerGetButton(c, b.button)) g.wButtons |= b.bit;
  g.bLeftTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  g.bRightTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  g.sThumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  g.sThumbLY = InvertAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
  g.sThumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  g.sThumbRY = InvertAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
  if (std::memcmp(&g, &state->Gamepad, sizeof(g)) != 0) ++s.packet;
  state->Gamepad = g;
  state->dwPacketNumber = s.packet;
  return ERROR_SUCCESS;
}

DWORD XInputSetState(DWORD index, XINPUT_VIBRATION* vibration) {
  if (index >= kXInputSlots || !vibration) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  SyncPads();
  ControllerSlot& s = g_controllers[index];
  if (!s.controller) return ERROR_DEVICE_NOT_CONNECTED;
  // The library sends again at least once a second while a motor runs; a motor nobody renews
  // stops by itself.
  SDL_GameControllerRumble(s.controller, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed, 2000);
  return ERROR_SUCCESS;
}

void Input_ClosePads() {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  for (ControllerSlot& s : g_controllers) {
    if (s.controller) SDL_GameControllerClose(s.controller);
    s = ControllerSlot{};
  }
  for (auto& j : g_joysticks) SDL_JoystickClose(j.first);
  g_joysticks.clear();
}

// ---- Imm32 ----------------------------------------------------------------------------------------

HIMC ImmGetContext(HWND window) {
  if (!window || !IsWindow(window)) return nullptr;  // the window's lock first, as below
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  if (g_imeDetached) return nullptr;
  g_contextWindow = window;
  return OneContext();
}

BOOL ImmReleaseContext(HWND, HIMC) { return TRUE; }

HIMC ImmAssociateContext(HWND window, HIMC context) {
  // The window's lock is taken before the input's, never under it: the event translation holds
  // the window's while it notes keys.
  if (!window || !IsWindow(window)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  HIMC previous = g_imeDetached ? nullptr : OneContext();
  // Without a context the desktop's composition is not taken (plain typing still arrives: SDL
  // offers no text input without the input method).
  g_imeDetached = context == nullptr;
  if (g_imeDetached) {
    g_comp = Composition{};
    g_candidates = Candidates{};
  }
  // The IBus client starts when the input method is first wanted and a daemon answers; SDL's own
  // text input then stays off.
  if (!g_imeDetached && !Ibus_Active() && Video_IsVideoThread() && Ibus_Start()) SDL_StopTextInput();
  Ibus_SetAttached(window, !g_imeDetached);
  return previous;
}

LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  if (context != OneContext()) return -1;  // IMM_ERROR_GENERAL
  auto give = [&](const void* data, size_t bytes) -> LONG {
    if (!buffer || bufferBytes == 0) return static_cast<LONG>(bytes);
    size_t n = std::min<size_t>(bytes, bufferBytes);
    if (n) std::memcpy(buffer, data, n);
    return static_cast<LONG>(n);
  };
  const std::u16string& t = g_comp.text;
  switch (index) {
    case GCS_COMPSTR: return give(t.data(), t.size() * 2);
    case GCS_RESULTSTR: return give(g_comp.result.data(), g_comp.result.size() * 2);
    case GCS_CURSORPOS: return g_comp.cursor;
    case GCS_COMPATTR: return t.empty() ? 0 : give(g_comp.attrs.data(), g_comp.attrs.size());
    case GCS_COMPCLAUSE: return t.empty() ? 0 : give(g_comp.clauses.data(), g_comp.clauses.size() * sizeof(DWORD));
    default:
      return 0;
  }
}

BOOL ImmSetCompositionStringW(HIMC context, DWORD index, LPVOID comp, DWORD compBytes, LPVOID, DWORD) {
  HWND window;
  {
    std::lock_guard<std::recursive_mutex> lock(g_inputLock);
    if (context != OneContext() || index != SCS_SETSTR || !comp || !g_cancelled.pending) return FALSE;
    const std::u16string text(static_cast<const char16_t*>(comp), compBytes / 2);
    if (text.empty() || text != g_cancelled.comp.text) return FALSE;
    g_comp = g_cancelled.comp;
    g_candidates = g_cancelled.candidates;
    g_cancelled = CancelledComposition{};
    window = g_contextWindow;
  }
  // The program never saw the composition end: it is told only that its text is there again.
  if (window && IsWindow(window))
    SendMessageW(window, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE | GCS_CURSORPOS);
  return TRUE;
}

void Ime_DropCancelledComposition() {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  if (!g_cancelled.pending) return;
  const bool was = g_cancelled.wasComposing;
  g_cancelled = CancelledComposition{};
  if (Ibus_Reset()) return;
  // Restarting text input is SDL's way of making the input method drop its composition.
  if (was && Video_IsVideoThread() && SDL_IsTextInputActive()) {
    SDL_StopTextInput();
    SDL_StartTextInput();
  }
}

namespace {

// The bytes of the candidate list's record: the head, the offset table at byte 24 and the
// zero-terminated candidates after it.
DWORD CandidateListBytes() {
  size_t bytes = offsetof(CANDIDATELIST, dwOffset) + 4 * g_candidates.list.size();
  for (const std::u16string& c : g_candidates.list) bytes += (c.size() + 1) * 2;
  return static_cast<DWORD>(bytes);
}

}  // namespace

DWORD ImmGetCandidateListW(HIMC context, DWORD index, LPCANDIDATELIST list, DWORD bufferBytes) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  if (context != OneContext() || index != 0 || !g_candidates.open) return 0;
  const DWORD bytes = CandidateListBytes();
  if (!list || bufferBytes == 0) return bytes;
  if (bufferBytes < bytes) return 0;
  auto* out = reinterpret_cast<uint8_t*>(list);
  std::memset(out, 0, bytes);
  const DWORD count = static_cast<DWORD>(g_candidates.list.size()), page = static_cast<DWORD>(g_candidates.pageSize);
  list->dwSize = bytes;
  list->dwStyle = IME_CAND_READ;
  list->dwCount = count;
  list->dwSelection = static_cast<DWORD>(g_candidates.selection);
  list->dwPageStart = list->dwSelection - list->dwSelection % page;
  list->dwPageSize = page;
  DWORD at = static_cast<DWORD>(offsetof(CANDIDATELIST, dwOffset) + 4 * count);
  for (DWORD i = 0; i < count; ++i) {
    const std::u16string& c = g_candidates.list[i];
    std::memcpy(out + offsetof(CANDIDATELIST, dwOffset) + 4 * i, &at, 4);
    std::memcpy(out + at, c.data(), c.size() * 2);
    at += static_cast<DWORD>((c.size() + 1) * 2);
  }
  return bytes;
}

DWORD ImmGetCandidateListCountW(HIMC context, LPDWORD listCount) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  const bool open = context == OneContext() && g_candidates.open;
  if (listCount) *listCount = open ? 1 : 0;
  return open ? CandidateListBytes() : 0;
}

BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  if (context != OneContext()) return FALSE;
  if (action == NI_COMPOSITIONSTR && index == CPS_CANCEL) {
    if (!g_cancelled.pending) {
      g_cancelled.comp = g_comp;
      g_cancelled.candidates = g_candidates;
      g_cancelled.wasComposing = g_comp.composing;
      g_cancelled.pending = true;
    }
    g_comp = Composition{};
    g_candidates = Candidates{};
    return TRUE;
  }
  return FALSE;
}

BOOL ImmGetOpenStatus(HIMC context) {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  return context == OneContext() && (g_comp.composing || g_candidates.open) ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL) { return context == OneContext() ? TRUE : FALSE; }

BOOL ImmGetConversionStatus(HIMC, LPDWORD conversion, LPDWORD sentence) {
  if (conversion) *conversion = 0;
  if (sentence) *sentence = 0;
  return FALSE;
}

void Ime_StopClient() {
  std::lock_guard<std::recursive_mutex> lock(g_inputLock);
  if (!Ibus_Active()) return;
  Ibus_Stop();
  g_comp = Composition{};
  g_candidates = Candidates{};
  if (Video_IsVideoThread()) SDL_StartTextInput();
}

void Input_SetTextInputRect(HWND window, int x, int y, int width, int height) {
  if (!Video_IsVideoThread()) return;
  SDL_Window* w = Window_SdlWindowOf(window);
  if (!w) return;
  SDL_Rect r{x, y, std::max(width, 1), std::max(height, 1)};
  SDL_SetTextInputRect(&r);
  Ibus_SetCursorRect(window, r.x, r.y, r.w, r.h);
}

}  // namespace vzplat
