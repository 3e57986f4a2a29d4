/*
 * Turns keyboard, pad and mouse into the record Game_InputState, once per call of GameInput_Poll.
 * The poll reads the devices through g_device, masks the keys with the enable flags, adds
 * simulated input and derives directions, actions and repeats. PollMemory holds the values of the
 * poll before, from which new presses and releases are found. During a replay's playback the
 * directions and the four actions come from the recording instead, and in normal play the same
 * eight flags are recorded; both ways meet again before ResolveDirections. Simulated input lasts
 * for one poll and is cleared at its end.
 */
#include "GameInput.h"

#include <algorithm>
#include <cstring>

#include "Random.h"
#include "shell/App.h"
#include "VzInput.h"
#include "VzWindowPublic.h"
#include "presentation/SystemState.h"

// Besides the results of a poll it carries the latches, the held-frame counts and the previous
// mouse position, so each poll builds on the one before.
GameInput_StateRecord Game_InputState;

// The wrappers below copy the library's records byte by byte into the game's own. Only the sizes
// are checked here; the order of the fields has to be kept equal by hand.
static_assert(sizeof(GameInput_PadDirect) == 80 && sizeof(GameInput_PadDirect) == sizeof(VuZor::JOYPAD_DIRECT_STATE));
static_assert(sizeof(GameInput_PadXInput) == 26 && sizeof(GameInput_PadXInput) == sizeof(VuZor::JOYPAD_XINPUT_STATE));

namespace {

// ---- The library as the device ----------------------------------------------------------------

void LibKeyTable(uint8_t keys[256]) { VuZor::Input_GetKeyStateAll(keys); }
uint32_t LibPadBits() { return static_cast<uint32_t>(VuZor::Input_GetPadState(1)); }
int LibPadDirect(GameInput_PadDirect* out) {
  VuZor::JOYPAD_DIRECT_STATE d{};
  const int r = VuZor::Input_GetPadDirectState(1, &d);
  // Copied even when the read failed; the record started as zeros, so the caller's old values do
  // not survive.
  std::memcpy(out, &d, sizeof(d));
  return r;
}
int LibPadXInput(GameInput_PadXInput* out) {
  VuZor::JOYPAD_XINPUT_STATE x{};
  const int r = VuZor::Input_GetPadXInputState(1, &x);
  std::memcpy(out, &x, sizeof(x));
  return r;
}
void LibSetDeadZone(double zone) { VuZor::Input_SetPadDeadZone(1, zone); }
void LibMousePosition(int* x, int* y) { VuZor::Input_GetMousePosition(x, y); }
int LibMouseButtons() { return VuZor::Input_GetMouseButtons(); }
int LibMouseWheel() { return VuZor::Input_GetMouseWheel(1); }
int LibCursorShown() { return VuZor::Window_GetMouseDispFlag(); }
void LibSetCursorVisible(int visible) { VuZor::Window_SetMouseCursorVisible(visible); }

// The entries are matched by position, so their order must follow the members of GameInput_Device.
const GameInput_Device kLibrary = {VuZor::Window_GetActiveFlag, LibKeyTable, LibPadBits, LibPadDirect,
                                   LibPadXInput, LibSetDeadZone, LibMousePosition, LibMouseButtons,
                                   LibMouseWheel, LibCursorShown, LibSetCursorVisible};
// Not null at any time: GameInput_SetDevice puts the library back when it is given null.
const GameInput_Device* g_device = &kLibrary;

// ---- What the poll keeps across calls ------------------------------------------------------------

struct PollMemory {
  bool firstPoll = true;
  bool activeBefore1 = false, activeBefore2 = false;  // the window in the last two polls
  uint8_t up = 0, down = 0, left = 0, right = 0;
  // Kept here because the poll sets the record's eightWay to 0 before it works out the new one.
  int32_t eightWay = 0;
  int32_t holdCounter = 0;
  uint8_t ctrl = 0, shift = 0, print = 0, enter = 0, windowsKey = 0, escape = 0;
  // The real devices' actions, kept apart from `replayable`, whose values come from the recording
  // during playback; with one shared memory, each would disturb the other's presses.
  uint8_t live[4] = {0, 0, 0, 0};
  uint8_t replayable[4] = {0, 0, 0, 0};
  uint8_t functionKeys[11] = {};  // F2 ... F12
};
PollMemory g_memory;

inline uint8_t Edge(uint8_t now, uint8_t before) { return now && !before ? 1 : 0; }

// A configured keyboard code as a key index; a code outside 100-355 (a save can hold one) is
// no key at all.
bool ConfiguredKeyDown(const uint8_t keys[256], int32_t code) {
  // Code 100 is key index 0 and 355 is index 255, the last of the table; 144 reads index 44.
  return code >= 100 && code <= 355 && keys[code - 100] != 0;
}

// A count ticks when it equals `first` or exceeds it by a multiple of `step`.
bool Ticks(int32_t count, int32_t first, int32_t step) {
  // With first 20 and step 5 it ticks at 20, 25, 30 and so on. A step of 0 would divide by zero,
  // so callers pass at least 1.
  return count == first || (count > first && (count - first) % step == 0);
}

// Both ends belong to the range, so the diagonal 4500 counts as up and as right at once.
bool HatIn(int32_t angle, int32_t from, int32_t to) { return angle >= from && angle <= to; }

void ReadPad(GameInput_StateRecord& s, bool active) {
  const GameInput_Device& d = *g_device;
  s.padBits = 0;
  if (active && s.padEnabled) {
    s.padBits = d.padBits();
    d.padDirect(&s.padDirect);
    if (d.padXInput(&s.padXInput) == 0) {
      // A trigger pulled to 10 or more becomes a bit among the buttons, so the configured action
      // masks can match it; 9 is still at rest.
      if (s.padXInput.leftTrigger >= 10) s.padBits |= 0x4000;
      if (s.padXInput.rightTrigger >= 10) s.padBits |= 0x8000;
    }
    d.padDirect(&s.padDirect);
    // One centred reading is enough to trust the hat again after GameInput_CheckHatAtLoopStart
    // turned it off.
    if (s.padDirect.pov[0] == -1) s.povUsable = 1;
  } else {
    std::memset(&s.padDirect, 0, sizeof(s.padDirect));
    // A zeroed hat would mean angle 0, which is up; -1 is the centred position.
    s.padDirect.pov[0] = -1;
  }
}

void ReadKeysAndAxes(GameInput_StateRecord& s, bool active) {
  const GameInput_Device& d = *g_device;
  // s.keys still holds the last poll's final state, with disabled keys taken out and simulated
  // ones added.
  std::memcpy(s.previousKeys, s.keys, sizeof(s.keys));
  std::memset(s.keys, 0, sizeof(s.keys));
  // Read even when the window is not active, since the Windows key is taken from the raw table;
  // s.keys stays empty in that case.
  d.keyTable(s.rawKeys);
  for (uint8_t& k : s.rawKeys) k = k ? 1 : 0;
  if (active) std::memcpy(s.keys, s.rawKeys, sizeof(s.keys));
  if (active && s.padEnabled) {
    d.padDirect(&s.padDirect);
    s.padX = s.padDirect.x;
    s.padY = s.padDirect.y;
    s.padZ = s.padDirect.z;
    s.padRx = s.padDirect.rx;
    s.padRy = s.padDirect.ry;
    const bool xinput = d.padXInput(&s.padXInput) == 0;
    // -1 tells "no XInput pad" from 0, a trigger that is not pulled.
    s.leftTrigger = xinput ? s.padXInput.leftTrigger : -1;
    s.rightTrigger = xinput ? s.padXInput.rightTrigger : -1;
  } else {
    s.padX = s.padY = s.padZ = s.padRx = s.padRy = 0;
    s.leftTrigger = s.rightTrigger = -1;
  }
}

void ReadHat(GameInput_StateRecord& s, bool active) {
  if (!active || !s.padEnabled) {
    s.padDirect.pov[0] = -1;
    s.hatRaw = s.hatLastCardinal = s.hatFourWay = -1;
    return;
  }
  const int32_t a = s.padDirect.pov[0];
  s.hatRaw = a;
  // Angles are hundredths of a degree, clockwise from up: 0 up, 9000 right, 18000 down, 27000
  // left.
  if (a >= 0 && a < 36000 && a % 9000 == 0) {
    s.hatLastCardinal = s.hatFourWay = a;
    return;
  }
  // A diagonal takes the component that is not the last cardinal, or up / down when neither is.
  int32_t first, second;
  switch (a) {
    case 4500: first = 0, second = 9000; break;
    case 13500: first = 9000, second = 18000; break;
    case 22500: first = 18000, second = 27000; break;
    case 31500: first = 27000, second = 0; break;
    // Any other angle, -1 included, leaves the last cardinal and the four-way value standing;
    // hatRaw alone shows that the hat is centred.
    default: return;
  }
  // Rolling from up (0) to 4500 gives 9000, right, so the newer direction wins. At 13500 with up
  // as the last cardinal neither part matches, and the result is 18000, down.
  if (s.hatLastCardinal == first) s.hatFourWay = second;
  else if (s.hatLastCardinal == second) s.hatFourWay = first;
  else s.hatFourWay = a == 4500 || a == 31500 ? 0 : 18000;
}

void ReadDirections(GameInput_StateRecord& s, bool active) {
  const Game_SystemState& sys = SystemState;
  const bool hat = s.povUsable && sys.padHatDirections;
  const bool stick = sys.leftStickDirections != 0;
  // -1 stands both for a centred hat and for one that is switched off, so the tests for h >= 0
  // below cover both.
  const int32_t h = hat ? s.hatRaw : -1;
  const uint8_t* k = s.keys;
  const uint8_t* en = s.enabled;
  const uint8_t* sim = s.simulated;
  // A simulated direction counts whatever the window's state and the enable flags; keys and stick
  // need both. Up needs two hat ranges because it spans the point where the angle wraps to 0.
  s.up = sim[GameInput_Up] || (active && en[GameInput_Up] &&
                                ((stick && s.padY <= -50) || k[GameInput_KeyUp] || k[GameInput_KeyNumpad8])) ||
         (h >= 0 && (HatIn(h, 0, 4500) || HatIn(h, 31500, 36000)));
  s.down = sim[GameInput_Down] || (active && en[GameInput_Down] &&
                                    ((stick && s.padY >= 50) || k[GameInput_KeyDown] || k[GameInput_KeyNumpad2])) ||
           (h >= 0 && HatIn(h, 13500, 22500));
  s.left = sim[GameInput_Left] || (active && en[GameInput_Left] &&
                                    ((stick && s.padX <= -50) || k[GameInput_KeyLeft] || k[GameInput_KeyNumpad4])) ||
           (h >= 0 && HatIn(h, 22500, 31500));
  s.right = sim[GameInput_Right] || (active && en[GameInput_Right] &&
                                      ((stick && s.padX >= 50) || k[GameInput_KeyRight] || k[GameInput_KeyNumpad6])) ||
            (h >= 0 && HatIn(h, 4500, 13500));
}

void ReadMouse(GameInput_StateRecord& s, bool active, bool activeTwiceBefore) {
  const GameInput_Device& d = *g_device;
  s.mouseLeftPoll = s.mouseRightPoll = s.mouseMiddlePoll = 0;
  s.mouseLeftPressed = s.mouseRightPressed = s.mouseMiddlePressed = 0;
  const bool mouse = active && s.mouseEnabled;
  // Starts from the last raw position, so the mouse stays where it was while it is not read.
  int x = s.mouseRawX, y = s.mouseRawY;
  if (mouse) d.mousePosition(&x, &y);
  // -1000 means no simulated value; each axis is replaced on its own.
  if (s.simulatedMouseX != -1000) x = s.simulatedMouseX;
  if (s.simulatedMouseY != -1000) y = s.simulatedMouseY;
  const int32_t w = App_ScreenWidth, h = App_ScreenHeight;
  const bool inside = x >= 0 && x <= w && y >= 0 && y <= h;

  const int buttons = mouse ? d.mouseButtons() : 0;
  auto button = [&](int bit, uint8_t simulated, uint8_t heldBefore, uint8_t& poll, uint8_t& pressed) {
    // A press has to be inside the screen to begin, but a button already held stays held when the
    // pointer leaves, so a drag is not broken at the edge.
    poll = simulated || (mouse && (buttons & bit) && (inside || heldBefore)) ? 1 : 0;
    pressed = Edge(poll, heldBefore);
  };
  button(1, s.simulatedMouseLeft, s.mouseLeftHeld, s.mouseLeftPoll, s.mouseLeftPressed);
  button(2, s.simulatedMouseRight, s.mouseRightHeld, s.mouseRightPoll, s.mouseRightPressed);
  button(4, s.simulatedMouseMiddle, s.mouseMiddleHeld, s.mouseMiddlePoll, s.mouseMiddlePressed);
  // Updated only after all three calls above, which read these fields as the state of the poll
  // before.
  s.mouseLeftHeld = s.mouseLeftPoll;
  s.mouseRightHeld = s.mouseRightPoll;
  s.mouseMiddleHeld = s.mouseMiddlePoll;

  if (s.simulatedWheelOn) {
    s.wheel = s.simulatedWheel;
  } else if (mouse) {
    const int notches = d.mouseWheel();
    // Notches count only when the window was active in both polls before this one, so wheel turns
    // made around its return are dropped.
    s.wheel = activeTwiceBefore ? notches : 0;
  } else {
    s.wheel = 0;  // no notches in a poll that reads no wheel
  }

  // Stored before the clamping below, so a pointer outside the screen is still known to be
  // outside.
  s.mouseRawX = x;
  s.mouseRawY = y;
  if (!SystemState.mousePointer) {
    if (!active) {
      d.setCursorVisible(1);
    } else {
      const int shown = d.cursorShown();
      // Hidden over the game and shown again above its top edge. At y = -1 nothing changes, which
      // keeps the cursor from flickering on the border.
      if (y >= 0 && shown) d.setCursorVisible(0);
      else if (y <= -2 && !shown) d.setCursorVisible(1);
    }
  }

  // std::max keeps the upper bound from falling below 0, which std::clamp does not allow.
  x = std::clamp(x, 0, std::max(w, 0));
  y = std::clamp(y, 0, std::max(h, 0));
  // From here in game pixels: a raw x of 700 in a window 640 wide is clamped to 640 and becomes
  // 320 at scale 2.
  if (App_ScreenScale >= 2) {
    x /= App_ScreenScale;
    y /= App_ScreenScale;
  }
  s.mouseX = x;
  s.mouseY = y;
  // Measured after clamping and scaling, so movement that stays beyond an edge gives 0.
  s.mouseDX = x - s.mousePreviousX;
  s.mouseDY = y - s.mousePreviousY;
  s.mousePreviousX = x;
  s.mousePreviousY = y;
}

// The three configured actions from the keys and the pad; `plain` leaves out the enable and
// simulated flags and the extra keys that playback does not read.
void ReadActions(GameInput_StateRecord& s, bool active, bool plain) {
  const Game_SystemState& sys = SystemState;
  const uint8_t* k = s.keys;
  const uint32_t bits = s.padBits;
  // A configured mask of 0 matches no pad button, which leaves the action to the keys.
  const bool decide = (bits & static_cast<uint32_t>(sys.inputWordA)) || ConfiguredKeyDown(k, sys.keyDecide) ||
                      k[GameInput_KeyEnter] || k[GameInput_KeySpace] || (!plain && k[GameInput_KeyNumpadEnter]);
  const bool cancel = (bits & static_cast<uint32_t>(sys.inputWordB)) || ConfiguredKeyDown(k, sys.keyCancel) ||
                      k[GameInput_KeyNumpad0] || k[GameInput_KeyInsert] || (plain && k[GameInput_KeyKanji]) ||
                      k[GameInput_KeyEsc] || k[GameInput_KeyBackspace];
  const bool sub = (bits & static_cast<uint32_t>(sys.padSubMask)) || k[GameInput_KeyLeftShift] ||
                   k[GameInput_KeyRightShift] || ConfiguredKeyDown(k, sys.keySub);
  // In playback only the live fields are filled; they show what the player really presses while
  // the held fields follow the recording.
  if (plain) {
    s.decideLive = decide;
    s.cancelLive = cancel;
    s.subLive = sub;
    s.triggerLive = 0;
  } else {
    s.decideLive = s.simulated[GameInput_Decide] || (s.enabled[GameInput_Decide] && decide);
    s.cancelLive = s.simulated[GameInput_Cancel] || (s.enabled[GameInput_Cancel] && cancel);
    s.subLive = s.simulated[GameInput_Sub] || (s.enabled[GameInput_Sub] && sub);
    s.triggerLive = active && (bits & 0x4000) ? 1 : 0;
  }
  PollMemory& m = g_memory;
  // The order decide, cancel, sub, trigger is shared by both tables and by PollMemory::live; an
  // entry out of place would compare one action with another.
  uint8_t* live[4] = {&s.decideLive, &s.cancelLive, &s.subLive, &s.triggerLive};
  uint8_t* pressed[4] = {&s.decideLivePressed, &s.cancelLivePressed, &s.subLivePressed, &s.triggerLivePressed};
  for (int i = 0; i < 4; ++i) {
    *pressed[i] = Edge(*live[i], m.live[i]);
    m.live[i] = *live[i];
  }
}

// Latches, resolved directions, repeats and the hold counter.
void ResolveDirections(GameInput_StateRecord& s) {
  PollMemory& m = g_memory;
  const uint8_t now[4] = {s.up, s.down, s.left, s.right};
  const uint8_t before[4] = {m.up, m.down, m.left, m.right};
  bool pressed[4], released[4];
  for (int i = 0; i < 4; ++i) {
    pressed[i] = now[i] && !before[i];
    released[i] = !now[i] && before[i];
  }
  s.upPressed = pressed[0];
  s.downPressed = pressed[1];
  s.leftPressed = pressed[2];
  s.rightPressed = pressed[3];

  // Two-way latches: the second of each pair is processed after the first.
  auto pair = [&](int a, int b, uint8_t& latchA, uint8_t& latchB) {
    // The newer of two opposite directions wins, and on its release the other takes over if still
    // held: hold up, add down, and down is latched; let go of down, and up is back. When both go
    // down in the same poll, the second of the pair wins.
    if (pressed[a]) latchA = 1, latchB = 0;
    if (released[a]) {
      latchA = 0;
      if (now[b]) latchB = 1;
    }
    if (pressed[b]) latchB = 1, latchA = 0;
    if (released[b]) {
      latchB = 0;
      if (now[a]) latchA = 1;
    }
  };
  pair(0, 1, s.latchUp, s.latchDown);
  pair(2, 3, s.latchLeft, s.latchRight);

  // Directions are numbered as on a numeric keypad: 8 up, 2 down, 4 left, 6 right, the corners 7,
  // 9, 1 and 3, and 0 for none.
  if (s.latchUp) s.eightWay = s.latchLeft ? 7 : s.latchRight ? 9 : 8;
  else if (s.latchDown) s.eightWay = s.latchLeft ? 1 : s.latchRight ? 3 : 2;
  else s.eightWay = s.latchLeft ? 4 : s.latchRight ? 6 : 0;

  static const int32_t kCodes[4] = {8, 2, 4, 6};
  s.newDirection = 0;
  // The last match stays, so up and left pressed in the same poll give 4.
  for (int i = 0; i < 4; ++i)
    if (pressed[i]) s.newDirection = kCodes[i];

  uint8_t* latch4[4] = {&s.latch4Up, &s.latch4Down, &s.latch4Left, &s.latch4Right};
  // Which held direction follows a released one: the opposite first, then the other axis. Letting
  // go of up tries down, left, right.
  static const int kHandOver[4][3] = {{1, 2, 3}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    if (pressed[i]) {
      for (int j = 0; j < 4; ++j) *latch4[j] = j == i ? 1 : 0;
    } else if (released[i]) {
      *latch4[i] = 0;
      // Letting go of a direction that was not the latched one changes nothing. With right held
      // and up pressed later, releasing up finds no latch left and hands over to right.
      if (!(*latch4[0] || *latch4[1] || *latch4[2] || *latch4[3])) {
        for (int j : kHandOver[i])
          if (now[j]) {
            *latch4[j] = 1;
            break;
          }
      }
    }
  }
  s.fourWay = 0;
  for (int i = 0; i < 4; ++i)
    if (*latch4[i]) s.fourWay = kCodes[i];

  s.vertical = s.latchUp ? 8 : s.latchDown ? 2 : 0;
  s.horizontal = s.latchLeft ? 4 : s.latchRight ? 6 : 0;
  // Set only when the latched direction itself went down in this poll; a direction that takes over
  // after a release is not a new press.
  s.verticalPressed = (s.vertical == 8 && pressed[0]) || (s.vertical == 2 && pressed[1]) ? s.vertical : 0;
  s.horizontalPressed = (s.horizontal == 4 && pressed[2]) || (s.horizontal == 6 && pressed[3]) ? s.horizontal : 0;

  // 0 both when nothing changed and when the last direction was let go.
  s.eightWayChange = s.eightWay != m.eightWay ? s.eightWay : 0;
  s.fourWayRepeat = s.newDirection;
  s.eightWayRepeat = s.eightWayChange;
  s.verticalRepeat = s.verticalPressed;
  s.horizontalRepeat = s.horizontalPressed;

  // 0 in the first poll of a direction and again after each change, so turning from 8 to 9 starts
  // the wait for repeats anew.
  m.holdCounter = s.eightWay == 0 || s.eightWay != m.eightWay ? 0 : m.holdCounter + 1;

  const int32_t factor = std::max(App_FrameFactor, 1);
  // The settings are divided by the frame factor: 20 with a factor of 2 becomes 10 polls. The
  // lower bound of 1 keeps Ticks from dividing by zero and keeps a count of 0, nothing held, from
  // ticking.
  const int32_t first = std::max(SystemState.keyRepeatFirst / factor, 1);
  const int32_t step = std::max(SystemState.keyRepeatNext / factor, 1);
  // The repeat fields already carry the new press from above; on a tick they carry the held
  // direction instead.
  if (Ticks(m.holdCounter, first, step)) {
    s.fourWayRepeat = s.fourWay;
    s.eightWayRepeat = s.eightWay;
    s.verticalRepeat = s.vertical;
    s.horizontalRepeat = s.horizontal;
  }
  // These counts are 1 in the first poll of a press, where the direction counter is 0: with first
  // 20, an action repeats in its 20th poll and a direction in its 21st.
  s.decideRepeatTick = Ticks(s.decideHeldFrames, first, step) ? 1 : 0;
  s.cancelRepeatTick = Ticks(s.cancelHeldFrames, first, step) ? 1 : 0;
}

void ReadFunctionKeys(GameInput_StateRecord& s, bool active) {
  // The three tables run in step from F2 to F12, as PollMemory::functionKeys does, so an entry has
  // to be added at the same place in all of them.
  static const uint8_t kKeys[11] = {0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
  uint8_t* held[11] = {&s.f2Held, &s.f3Held, &s.f4Held, &s.f5Held, &s.f6Held, &s.f7Held,
                       &s.f8Held, &s.f9Held, &s.f10Held, &s.f11Held, &s.f12Held};
  uint8_t* pressed[11] = {&s.f2Pressed, &s.f3Pressed, &s.f4Pressed, &s.f5Pressed, &s.f6Pressed, &s.f7Pressed,
                          &s.f8Pressed, &s.f9Pressed, &s.f10Pressed, &s.f11Pressed, &s.f12Pressed};
  uint8_t* before = g_memory.functionKeys;
  for (int i = 0; i < 11; ++i) {
    *held[i] = active && s.keys[kKeys[i]] ? 1 : 0;
    *pressed[i] = Edge(*held[i], before[i]);
  }
  // Index 8 is F10. It has to be worked out before the old states are overwritten below, and it
  // also fires when the window loses its active state while F10 is down.
  s.f10Released = before[8] && !s.f10Held ? 1 : 0;
  for (int i = 0; i < 11; ++i) before[i] = *held[i];
}

void ClearSimulated(GameInput_StateRecord& s) {
  std::memset(s.simulated, 0, sizeof(s.simulated));
  std::memset(s.simulatedKeys, 0, sizeof(s.simulatedKeys));
  s.simulatedMouseLeft = s.simulatedMouseMiddle = s.simulatedMouseRight = s.simulatedWheelOn = 0;
  // -1000 marks "no value", since 0 is a real position.
  s.simulatedMouseX = s.simulatedMouseY = s.simulatedWheel = -1000;
}

}  // namespace

const GameInput_Device& GameInput_LibraryDevice() { return kLibrary; }

// Only the pointer is kept, so the device must stay alive until another one is set.
void GameInput_SetDevice(const GameInput_Device* device) { g_device = device ? device : &kLibrary; }

// The installed device stays as it is.
void GameInput_ResetForTests() {
  Game_InputState = GameInput_StateRecord();
  g_memory = PollMemory();
}

void GameInput_Poll() {
  GameInput_StateRecord& s = Game_InputState;
  PollMemory& m = g_memory;
  // Once the recording has run out, the record keeps the values of the last poll and the devices
  // are not read.
  if (Replay_PlaybackOn && Replay_Ended) return;
  const GameInput_Device& d = *g_device;
  const bool active = d.activeFlag() != 0;
  // Taken before the two flags move on, so it speaks of the two earlier polls and not of this one.
  const bool activeTwiceBefore = m.activeBefore1 && m.activeBefore2;
  m.activeBefore2 = m.activeBefore1;
  m.activeBefore1 = active;

  s.up = s.down = s.left = s.right = 0;
  s.ctrlHeld = s.shiftHeld = s.escapeHeld = 0;
  if (m.firstPoll) {
    m.firstPoll = false;
    d.setPadDeadZone(0.15);
  }
  // The order matters: the pad read comes first because ReadHat uses the angle it fetched, and
  // ReadDirections needs povUsable and the finished key table.
  ReadPad(s, active);
  ReadKeysAndAxes(s, active);
  ReadHat(s, active);
  // A disabled key is taken out, but a simulated one goes in even when that key is disabled.
  for (int i = 0; i < 256; ++i) s.keys[i] = (s.keys[i] && s.keyEnabled[i]) || s.simulatedKeys[i] ? 1 : 0;
  // Comes from a simulated Enter only; the real key does not set it.
  s.textInputEnd = s.simulatedKeys[GameInput_KeyEnter];
  s.eightWay = s.fourWay = 0;

  if (!Replay_PlaybackOn) {
    ReadDirections(s, active);
    ReadMouse(s, active, activeTwiceBefore);
    const uint8_t* k = s.keys;
    s.ctrlHeld = active && (k[GameInput_KeyLeftCtrl] || k[GameInput_KeyRightCtrl]);
    s.shiftHeld = active && (k[GameInput_KeyLeftShift] || k[GameInput_KeyRightShift]);
    s.printHeld = active && (k[GameInput_KeyPrintScreen] || k[GameInput_KeyScrollLock] || k[GameInput_KeyPause]);
    s.altHeld = active && (k[GameInput_KeyLeftAlt] || k[GameInput_KeyRightAlt]);
    s.ctrlPressed = Edge(s.ctrlHeld, m.ctrl);
    s.shiftPressed = Edge(s.shiftHeld, m.shift);
    s.printPressed = Edge(s.printHeld, m.print);
    m.ctrl = s.ctrlHeld, m.shift = s.shiftHeld, m.print = s.printHeld;
    s.enterHeld = k[GameInput_KeyEnter];
    s.enterPressed = Edge(s.enterHeld, m.enter);
    m.enter = s.enterHeld;
    // From the raw table, so it is seen when the window is not active or the key is disabled.
    s.windowsKeyHeld = s.rawKeys[GameInput_KeyLeftWindows] || s.rawKeys[GameInput_KeyRightWindows];
    s.windowsKeyPressed = Edge(s.windowsKeyHeld, m.windowsKey);
    m.windowsKey = s.windowsKeyHeld;
    ReadActions(s, active, false);
    s.escapeHeld = k[GameInput_KeyEsc];
    s.escapePressed = Edge(s.escapeHeld, m.escape);
    m.escape = s.escapeHeld;
    s.decideHeld = s.decideLive;
    s.cancelHeld = s.cancelLive;
    s.subHeld = s.subLive;
    s.triggerHeld = s.triggerLive;
    const bool flags[8] = {s.up != 0,         s.down != 0,       s.left != 0,    s.right != 0,
                           s.decideHeld != 0, s.cancelHeld != 0, s.subHeld != 0, s.triggerHeld != 0};
    // The flags must be recorded in the order in which the playback branch below hands them out.
    Replay_RecordFrame(Replay_Live, flags);
  } else {
    ReadActions(s, active, true);
    bool flags[8];
    Replay_NextInput(flags);
    s.up = flags[0], s.down = flags[1], s.left = flags[2], s.right = flags[3];
    s.decideHeld = flags[4], s.cancelHeld = flags[5], s.subHeld = flags[6], s.triggerHeld = flags[7];
  }

  uint8_t* replayable[4] = {&s.decideHeld, &s.cancelHeld, &s.subHeld, &s.triggerHeld};
  uint8_t* replayablePressed[4] = {&s.decidePressed, &s.cancelPressed, &s.subPressed, &s.triggerPressed};
  for (int i = 0; i < 4; ++i) {
    *replayablePressed[i] = Edge(*replayable[i], m.replayable[i]);
    m.replayable[i] = *replayable[i];
  }
  // Counted before ResolveDirections, which derives the repeat ticks from these two counts.
  s.decideHeldFrames = s.decideHeld ? s.decideHeldFrames + 1 : 0;
  s.cancelHeldFrames = s.cancelHeld ? s.cancelHeldFrames + 1 : 0;

  ResolveDirections(s);
  // Stored only after ResolveDirections has compared them with the new state; done earlier, no
  // press or release would be found.
  m.up = s.up, m.down = s.down, m.left = s.left, m.right = s.right;
  m.eightWay = s.eightWay;

  ReadFunctionKeys(s, active);
  ClearSimulated(s);
}

// PollMemory is left alone, so a button held across the reset does not count as pressed anew.
void App_ResetGlobals() {
  GameInput_StateRecord& s = Game_InputState;
  s.wheel = s.mouseDX = s.mouseDY = 0;
  s.mousePreviousX = s.mousePreviousY = 0;
  s.decideRepeatTick = s.cancelRepeatTick = s.decideHeldFrames = s.cancelHeldFrames = 0;
  s.latchUp = s.latchDown = s.latchLeft = s.latchRight = 0;
  s.printHeld = s.printPressed = 0;
  s.padBits = 0;
  s.escapeHeld = s.escapePressed = 0;
  std::memset(s.keys, 0, sizeof(s.keys));
  std::memset(s.previousKeys, 0, sizeof(s.previousKeys));
  ClearSimulated(s);
  std::memset(s.keyEnabled, 1, sizeof(s.keyEnabled));
  std::memset(s.enabled, 1, sizeof(s.enabled));
  std::memset(s.walkEnabled, 1, sizeof(s.walkEnabled));
  s.mouseEnabled = s.padEnabled = 1;
  s.povUsable = 1;
  s.hatRaw = s.hatLastCardinal = s.hatFourWay = -1;
  s.padX = s.padY = s.padZ = s.padRx = s.padRy = 0;
  s.leftTrigger = 0;
}

void GameInput_CheckHatAtLoopStart() {
  GameInput_PadDirect direct{};
  g_device->padDirect(&direct);
  // A hat that is not centred at the start may be one that cannot report the centre, and angle 0
  // would hold up down for good. It stays out of use until ReadPad sees -1.
  if (direct.pov[0] != -1) Game_InputState.povUsable = 0;
}
