// The game's input: one record (`Game_InputState`) that the poll refreshes once a frame from the
// keyboard, the first pad, the mouse and the wheel, or partly from a replay, and that windows,
// characters, pictures, commands, system values and the function keys read.
#pragma once

#include <cstdint>

// Key indexes (keyboard scan codes) that the poll and the function keys test by name.
enum GameInput_Key : uint8_t {
  GameInput_KeyEsc = 0x01,
  GameInput_KeyBackspace = 0x0E,
  GameInput_KeyEnter = 0x1C,
  GameInput_KeyLeftCtrl = 0x1D,
  GameInput_KeyLeftShift = 0x2A,
  GameInput_KeyRightShift = 0x36,
  GameInput_KeyLeftAlt = 0x38,
  GameInput_KeySpace = 0x39,
  GameInput_KeyCapsLock = 0x3A,
  GameInput_KeyF1 = 0x3B,
  GameInput_KeyF10 = 0x44,
  GameInput_KeyScrollLock = 0x46,
  GameInput_KeyNumpad8 = 0x48,
  GameInput_KeyNumpad4 = 0x4B,
  GameInput_KeyNumpad6 = 0x4D,
  GameInput_KeyNumpad2 = 0x50,
  GameInput_KeyNumpad0 = 0x52,
  GameInput_KeyF11 = 0x57,
  GameInput_KeyF12 = 0x58,
  GameInput_KeyKana = 0x70,
  GameInput_KeyKanji = 0x94,
  GameInput_KeyNumpadEnter = 0x9C,
  GameInput_KeyRightCtrl = 0x9D,
  GameInput_KeyPrintScreen = 0xB7,
  GameInput_KeyRightAlt = 0xB8,
  GameInput_KeyPause = 0xC5,
  GameInput_KeyUp = 0xC8,
  GameInput_KeyLeft = 0xCB,
  GameInput_KeyRight = 0xCD,
  GameInput_KeyDown = 0xD0,
  GameInput_KeyInsert = 0xD2,
  GameInput_KeyLeftWindows = 0xDB,
  GameInput_KeyRightWindows = 0xDC,
};

// The seven basic items of the enable flags and the simulated inputs, in the record's order.
enum GameInput_Item { GameInput_Decide, GameInput_Cancel, GameInput_Sub, GameInput_Up, GameInput_Down,
                      GameInput_Left, GameInput_Right, GameInput_ItemCount };

// Pad 1's full state as the library gives it (80 bytes): axes -1000..1000, four hat angles in
// hundredths of a degree (-1 centred), 32 button bytes.
struct GameInput_PadDirect {
  int32_t x, y, z, rx, ry, rz, slider0, slider1;
  int32_t pov[4];
  uint8_t buttons[32];
};

// An XInput pad's state (26 bytes): 16 button bytes, the triggers 0-255, four thumb axes.
struct GameInput_PadXInput {
  uint8_t buttons[16];
  uint8_t leftTrigger, rightTrigger;
  int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};

// "New" flags are set in the poll where their input went down; byte flags hold 0 or 1. The
// "replayable" actions (decideHeld ... triggerPressed) are what game logic reads: a replay
// overrides them. Directions are numeric-keypad codes (8 up, 2 down, 4 left, 6 right, 7 9 1 3
// diagonals, 0 none).
struct GameInput_StateRecord {
  uint8_t mouseLeftHeld{}, mouseRightHeld{}, mouseMiddleHeld{};
  uint8_t up{}, down{}, left{}, right{};
  uint8_t ctrlHeld{}, shiftHeld{}, ctrlPressed{}, shiftPressed{}, altHeld{};
  uint8_t upPressed{}, downPressed{}, leftPressed{}, rightPressed{};
  // Which of two opposite directions wins, and the one of all four that wins.
  uint8_t latchUp{}, latchDown{}, latchLeft{}, latchRight{};
  uint8_t latch4Up{}, latch4Down{}, latch4Left{}, latch4Right{};
  // Working flags of the mouse step, then the buttons' edges.
  uint8_t mouseLeftPoll{}, mouseRightPoll{}, mouseMiddlePoll{};
  uint8_t mouseLeftPressed{}, mouseRightPressed{}, mouseMiddlePressed{};
  int32_t mouseX{}, mouseY{};  // game pixels, clamped to the screen
  int32_t eightWay{};        // from the two latches
  int32_t fourWay{};         // from the four-way latch
  int32_t newDirection{};    // 8, 2, 4 or 6 newly pressed in this poll
  int32_t fourWayRepeat{};   // the new direction, and the four-way direction on each repeat tick
  int32_t eightWayChange{};  // the eight-way direction when it changed in this poll
  int32_t eightWayRepeat{};  // eight-way on change, and the eight-way direction on each repeat tick
  int32_t wheel{};           // notches of this poll
  int32_t mouseDX{}, mouseDY{};
  int32_t vertical{}, verticalPressed{}, verticalRepeat{};
  int32_t horizontal{}, horizontalPressed{}, horizontalRepeat{};
  // The four actions from the keys and the pad.
  uint8_t decideLive{}, cancelLive{}, subLive{}, triggerLive{};
  uint8_t decideLivePressed{}, cancelLivePressed{}, subLivePressed{}, triggerLivePressed{};
  uint8_t decideHeld{}, cancelHeld{}, subHeld{}, triggerHeld{};
  uint8_t decidePressed{}, cancelPressed{}, subPressed{}, triggerPressed{};
  uint8_t f2Held{}, f2Pressed{}, f3Held{}, f3Pressed{}, f4Held{}, f4Pressed{}, f5Held{}, f5Pressed{};
  uint8_t f6Held{}, f6Pressed{}, f7Held{}, f7Pressed{};
  uint8_t f9Held{}, f9Pressed{}, f8Held{}, f8Pressed{};
  uint8_t f10Held{}, f10Pressed{}, f10Released{};
  uint8_t f11Held{}, f11Pressed{}, f12Held{}, f12Pressed{};
  uint8_t printHeld{}, printPressed{};  // Print Screen, Scroll Lock or Pause
  int32_t mousePreviousX{}, mousePreviousY{};
  int32_t mouseRawX{}, mouseRawY{};  // screen pixels before clamping and scaling
  uint8_t keys[256]{};             // 1 = down, after enable and simulation
  uint8_t rawKeys[256]{};          // the library's table, read even while inactive
  uint8_t previousKeys[256]{};
  int32_t decideRepeatTick{}, cancelRepeatTick{};
  int32_t decideHeldFrames{}, cancelHeldFrames{};
  uint8_t enterHeld{}, enterPressed{};
  uint32_t padBits{};  // pad 1's button bits, 0x4000 / 0x8000 for the left / right trigger
  uint8_t simulated[GameInput_ItemCount]{};
  uint8_t simulatedKeys[256]{};
  uint8_t simulatedMouseLeft{}, simulatedMouseMiddle{}, simulatedMouseRight{}, simulatedWheelOn{};
  int32_t simulatedMouseX{-1000}, simulatedMouseY{-1000}, simulatedWheel{-1000};  // -1000 = none
  uint8_t keyEnabled[256]{};
  uint8_t enabled[GameInput_ItemCount]{1, 1, 1, 1, 1, 1, 1};
  // Set by the same command; the player's walking and action start consult these.
  uint8_t walkEnabled[GameInput_ItemCount]{1, 1, 1, 1, 1, 1, 1};
  uint8_t mouseEnabled{1}, padEnabled{1};
  uint8_t escapeHeld{}, escapePressed{};
  uint8_t povUsable{1};  // 0 while the hat has not been seen centred
  uint8_t windowsKeyHeld{}, windowsKeyPressed{};
  GameInput_PadDirect padDirect{};
  GameInput_PadXInput padXInput{};
  uint8_t textInputEnd{};  // the simulated Enter of this poll, kept for the text input
  int32_t hatRaw{-1}, hatLastCardinal{-1}, hatFourWay{-1};
  int32_t padX{}, padY{};
  int32_t padRx{}, padRy{};
  int32_t leftTrigger{}, rightTrigger{};  // -1 when pad 1 is not an XInput pad
  int32_t padZ{};
  // Flags of the input-lock command: set there, never cleared by it.
  uint8_t basicLock[GameInput_ItemCount]{};
  uint8_t keyLock[256]{};
  uint8_t otherLock[3]{};
  int32_t otherLockValues[2]{};
  uint8_t otherLockFlag{};
  int32_t otherLockFlagValue{};
  uint8_t lockPending{};

  // The start-up state: every enable flag set, no simulated input, hats centred.
  GameInput_StateRecord() {
    for (uint8_t& k : keyEnabled) k = 1;
  }
};

extern GameInput_StateRecord Game_InputState;

// Refreshes the record (once per frame; waiting loops call it after each message pump).
void GameInput_Poll();
// The title-reset block's reset of the record (at start-up and every return to the title).
void App_ResetGlobals();
// The frame loop's check when it starts: a hat that is not centred is not used until it has
// been seen centred.
void GameInput_CheckHatAtLoopStart();

// Where the poll reads the devices: the media library unless a test or tool replaces it.
struct GameInput_Device {
  int (*activeFlag)();
  void (*keyTable)(uint8_t keys[256]);
  uint32_t (*padBits)();                    // pad 1
  int (*padDirect)(GameInput_PadDirect*);   // 0, or -1 (cleared, hats -1) without the pad
  int (*padXInput)(GameInput_PadXInput*);   // 0, or -1 (cleared) for no XInput pad
  void (*setPadDeadZone)(double zone);
  void (*mousePosition)(int* x, int* y);    // screen pixels
  int (*mouseButtons)();                    // 1 left, 2 right, 4 middle
  int (*mouseWheel)();                      // whole notches; the library keeps the rest
  int (*cursorShown)();
  void (*setCursorVisible)(int visible);
};
const GameInput_Device& GameInput_LibraryDevice();
void GameInput_SetDevice(const GameInput_Device* device);  // null: the library
// Back to the state of a fresh process: record zero, the poll's own memory forgotten (tests).
void GameInput_ResetForTests();
