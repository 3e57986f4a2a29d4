// Input: the conversions of the pads, wheel and POV; pads, keys, mouse, touch and text through
// SDL events under the dummy video driver; the character buffer's limits; text-input fields; the
// input method's composition and the candidate window's paging.
#include "TempFolder.h"
#include "VzBase.h"
#include "VzChar.h"
#include "VzInput.h"
#include "VzInputString.h"
#include "VzSystemWin.h"
#include "VzWindow.h"

#include "vzplat/WinInput.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace VuZor;

namespace {

// ---- Conversions -------------------------------------------------------------------------------------

TEST(InputConversions, ThumbsTriggersAxesAndCross) {
  const int32_t dz = INPUT_DEFAULT_DEAD_ZONE;
  struct {
    int16_t v;
    int expect;
  } thumbs[] = {{11468, 0}, {-11468, 0}, {32767, 1000}, {-32768, -1000}, {0, 0}, {22000, 494}, {-22000, -494}};
  for (auto& t : thumbs) EXPECT_EQ(InputWin_ThumbToAxis(t.v, dz), t.expect) << t.v;
  EXPECT_EQ(InputWin_TriggersToZ(255, 255, dz), 0);
  EXPECT_EQ(InputWin_TriggersToZ(255, 0, dz), 1000);
  EXPECT_EQ(InputWin_TriggersToZ(0, 255, dz), -1000);
  EXPECT_EQ(InputWin_TriggersToZ(89, 0, dz), 0);  // inside the dead zone (89 = 0.35 x 255)
  struct {
    uint32_t v;
    int expect;
  } axes[] = {{0, -1000}, {0x7FFF, 0}, {0xFFFF, 1000}, {0x8000, 0}, {0x4000, -230}, {0xC000, 230}};
  for (auto& a : axes) EXPECT_EQ(InputWin_JoystickAxis(a.v, dz), a.expect) << a.v;
  struct {
    uint16_t b;
    int pov;
  } cross[] = {{1, 0}, {1 | 8, 4500}, {8, 9000}, {2 | 8, 13500}, {2, 18000}, {2 | 4, 22500}, {4, 27000}, {1 | 4, 31500},
               {0, -1}, {1 | 2, 0}, {1 | 2 | 4 | 8, 4500}};
  for (auto& c : cross) EXPECT_EQ(InputWin_PadCrossToPov(c.b), c.pov) << c.b;
}

TEST(InputConversions, PadBitsWheelAndPov) {
  JOYPAD_DIRECT_STATE d{};
  for (int& p : d.POV) p = -1;
  d.POV[0] = 4500;
  d.X = 1000;
  EXPECT_EQ(Input_PadBitsFromDirect(d), 0xC);
  d = JOYPAD_DIRECT_STATE{};
  d.POV[0] = 22500;
  d.Y = 1;
  d.Buttons[0] = 0x80;
  d.Buttons[23] = 0x80;
  d.Buttons[24] = 0x80;  // beyond the 24 buttons the bits hold
  EXPECT_EQ(Input_PadBitsFromDirect(d), 3 | 1 | 0x10 | (1 << 27));

  int32_t acc = 250;
  EXPECT_EQ(Input_WheelNotches(&acc, 0), 2);
  EXPECT_EQ(acc, 250);
  EXPECT_EQ(Input_WheelNotches(&acc, 1), 2);
  EXPECT_EQ(acc, 10);
  acc = -250;
  EXPECT_EQ(Input_WheelNotches(&acc, 1), -2);
  EXPECT_EQ(acc, -10);
}

TEST(InputConversions, CandidatePaging) {
  CANDIDATE_PAGE p = InputString_CandidatePage(12, 7, 5, 16, 480);
  EXPECT_EQ(p.PageSize, 5);
  EXPECT_EQ(p.PageStart, 5);
  EXPECT_EQ(p.Shown, 5);
  EXPECT_STREQ(p.Counter, "8/12");
  p = InputString_CandidatePage(12, 11, 5, 16, 480);
  EXPECT_EQ(p.PageStart, 10);
  EXPECT_EQ(p.Shown, 2);
  // A clip area too low for six lines shrinks the page, never below one.
  p = InputString_CandidatePage(12, 7, 5, 16, 60);
  EXPECT_EQ(p.PageSize, 2);
  EXPECT_EQ(p.PageStart, 6);
  p = InputString_CandidatePage(12, 7, 5, 16, 10);
  EXPECT_EQ(p.PageSize, 1);
  EXPECT_EQ(p.PageStart, 7);
}

// ---- The character buffer -------------------------------------------------------------------------

TEST(InputCharBuffer, LimitsPairsAndPeeking) {
  InputStringState.Buffer = INPUT_CHAR_BUFFER{};
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(InputString_StockChar('a' + i % 26), 0) << i;
  EXPECT_EQ(InputString_IsCharBufferFull(), 1);
  EXPECT_EQ(InputString_StockChar('z'), -1);
  char16_t out[3] = {};
  EXPECT_EQ(InputString_GetChar(out, 1), 1);
  EXPECT_EQ(out[0], u'a');
  EXPECT_EQ(InputString_StockChar('z'), 0);  // room again, across the ring's end
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(InputString_GetChar(out, 1), 1);
  EXPECT_EQ(out[0], u'z');
  EXPECT_EQ(InputString_GetChar(out, 1), 0);

  // A pair put in two steps comes out only whole; peeking twice gives the same character.
  EXPECT_EQ(InputString_StockChar(0xD83D), 0);
  EXPECT_EQ(InputString_GetChar(out, 1), 0);
  EXPECT_EQ(InputString_GetChar(out, 1), 0);
  EXPECT_EQ(InputString_StockChar(0xDE00), 0);
  EXPECT_EQ(InputString_GetChar(out, 0), 2);
  EXPECT_EQ(InputString_GetChar(out, 0), 2);
  EXPECT_EQ(out[0], 0xD83D);
  EXPECT_EQ(out[1], 0xDE00);
  EXPECT_EQ(InputString_GetChar(out, 1), 2);
  EXPECT_EQ(InputString_GetChar(out, 1), 0);
  // An editing code is a character of its own, even in the high-surrogate range's neighbourhood.
  EXPECT_EQ(InputString_IsEditCode(0x1D), 1);
  EXPECT_EQ(InputString_IsEditCode(0x1B), 0);
  EXPECT_EQ(InputString_SurrogatePart(u"a\xD83D\xDE00" u"b", 1), 1);
  EXPECT_EQ(InputString_SurrogatePart(u"a\xD83D\xDE00" u"b", 2), 2);
  EXPECT_EQ(InputString_SurrogatePart(u"a\xD83D\xDE00" u"b", 3), 0);
  EXPECT_EQ(InputString_SurrogatePart(u"a\xD83D\xDE00" u"b", 4), -1);
  EXPECT_EQ(InputString_CountChars(u"a\xD83D\xDE00" u"b", 4), 3);
}

// ---- The library running with its window ---------------------------------------------------------------

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Make("vz-input-test") && dir_.Enter());
    setenv("VZ_LOCK_DIR", (dir_ / "locks").c_str(), 1);
    Window_ResetState();
    Input_ResetState();
    Window_ChangeWindowMode(1);
    Window_SetAlwaysRunFlag(1);  // the dummy driver gives no focus
    ASSERT_EQ(System_Init(), 0);
    window_ = SDL_GetWindowID(SDL_GetWindowFromID(1)) ? 1 : 0;
    for (Uint32 id = 1; id < 16; ++id)
      if (SDL_GetWindowFromID(id)) window_ = id;
  }
  void TearDown() override {
    System_End();
    Base_ResetFormats();
    dir_.Remove();
  }
  // Pumps a few passes, a millisecond apart, so the key table is read anew.
  void Pump() {
    for (int i = 0; i < 3; ++i) {
      System_ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void Key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
  }
  void Type(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_;
    std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    SDL_PushEvent(&e);
  }
  void Edit(const char* utf8, int start, int length) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = window_;
    std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
    e.edit.start = start;
    e.edit.length = length;
    SDL_PushEvent(&e);
  }
  // A key pressed and released; the same editing key twice within 40 ms counts once (the window
  // procedure's repeat filter), so taps are spaced.
  void Tap(SDL_Scancode sc) {
    Key(sc, true);
    Key(sc, false);
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(45));
  }
  std::u16string FieldText(int handle) {
    TEXT_INPUT_FIELD* f = InputString_GetField(handle);
    return f ? std::u16string(f->Text, static_cast<size_t>(f->Length)) : u"<bad>";
  }
  vztest::TempFolder dir_;
  Uint32 window_ = 0;
};

TEST_F(InputTest, KeysReachTheKeyTableAndThePadMap) {
  ASSERT_NE(window_, 0u);
  Key(SDL_SCANCODE_Z, true);
  Pump();
  EXPECT_EQ(Input_CheckKey(0x2C), 1);  // DIK_Z
  EXPECT_EQ(Input_GetPadState(PAD_WITH_KEYBOARD), 0x10);
  Key(SDL_SCANCODE_Z, false);
  Key(SDL_SCANCODE_DOWN, true);
  Pump();
  EXPECT_EQ(Input_CheckKey(0x2C), 0);
  EXPECT_EQ(Input_GetPadState(PAD_WITH_KEYBOARD), 1);
  Key(SDL_SCANCODE_DOWN, false);
  uint8_t all[256] = {};
  EXPECT_EQ(Input_GetKeyStateAll(all), 0);  // takes the presses seen since the last whole read
  // Enter sets the main and the numeric-pad Enter codes.
  Key(SDL_SCANCODE_RETURN, true);
  Pump();
  EXPECT_EQ(Input_GetKeyStateAll(all), 0);
  EXPECT_EQ(all[0x1C], 1);
  EXPECT_EQ(all[0x9C], 1);
  EXPECT_EQ(all[0x2C], 0);
  // Out-of-range codes and pads read nothing.
  EXPECT_EQ(Input_CheckKey(256), 0);
  EXPECT_EQ(Input_CheckKey(-1), 0);
  InputState.PadKeyMap[15][0][0] = 0x1C;
  EXPECT_EQ(Input_GetPadState(PAD_WITH_KEYBOARD + 16), 1);
  EXPECT_EQ(Input_GetPadState(PAD_WITH_KEYBOARD + 17), 0);
  EXPECT_EQ(Input_GetPadState(PAD_WITH_KEYBOARD - 5), 0);
  Key(SDL_SCANCODE_RETURN, false);
  Pump();
}

// A frame reads the whole table once: a key pressed and released between two reads is down in
// the next read and up in the one after, whether a pump pass between them saw it down or not; a
// held key stays down, and a released one reads up at the next read.
TEST_F(InputTest, AKeyTappedBetweenTwoReadsIsDownInTheNextReadOnly) {
  ASSERT_NE(window_, 0u);
  // One whole read, as a frame makes it: the key's byte.
  auto read = [](int code) {
    uint8_t all[256] = {};
    EXPECT_EQ(Input_GetKeyStateAll(all), 0);
    return all[code];
  };
  read(0);
  Key(SDL_SCANCODE_X, true);
  Key(SDL_SCANCODE_X, false);
  Pump();
  EXPECT_EQ(Input_CheckKey(0x2D), 0);  // the live state: up
  EXPECT_EQ(read(0x2D), 1);
  Pump();
  EXPECT_EQ(read(0x2D), 0);
  // The read itself pumps: a tap that no pump pass saw before it counts too.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Key(SDL_SCANCODE_Z, true);
  Key(SDL_SCANCODE_Z, false);
  EXPECT_EQ(read(0x2C), 1);
  Pump();
  EXPECT_EQ(read(0x2C), 0);
  // Held over two reads, then released.
  Key(SDL_SCANCODE_C, true);
  Pump();
  EXPECT_EQ(read(0x2E), 1);
  Pump();
  EXPECT_EQ(read(0x2E), 1);
  Key(SDL_SCANCODE_C, false);
  Pump();
  EXPECT_EQ(read(0x2E), 0);
}

// A mouse button clicked between two reads of the buttons is down in the next read and up in the
// one after, also when keyboard reads between them refreshed the state twice.
TEST_F(InputTest, AClickBetweenTwoReadsIsDownInTheNextReadOnly) {
  ASSERT_NE(window_, 0u);
  auto button = [&](Uint8 which, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window_;
    e.button.button = which;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  };
  Input_GetMouseButtons();
  button(SDL_BUTTON_LEFT, true);
  button(SDL_BUTTON_LEFT, false);
  Pump();
  EXPECT_EQ(Input_GetMouseButtons(), 1);
  Pump();
  EXPECT_EQ(Input_GetMouseButtons(), 0);
  // Two refreshes of the keyboard at other moments before the buttons are read.
  button(SDL_BUTTON_RIGHT, true);
  button(SDL_BUTTON_RIGHT, false);
  Pump();
  uint8_t all[256];
  EXPECT_EQ(Input_GetKeyStateAll(all), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  Input_CheckKey(0x2D);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  EXPECT_EQ(Input_GetMouseButtons(), 2);
  Pump();
  EXPECT_EQ(Input_GetMouseButtons(), 0);
  // Held over two reads, then released.
  button(SDL_BUTTON_LEFT, true);
  Pump();
  EXPECT_EQ(Input_GetMouseButtons(), 1);
  Pump();
  EXPECT_EQ(Input_GetMouseButtons(), 1);
  button(SDL_BUTTON_LEFT, false);
  Pump();
  EXPECT_EQ(Input_GetMouseButtons(), 0);
}

TEST_F(InputTest, MouseButtonsWheelAndTouch) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = window_;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.state = SDL_PRESSED;
  SDL_PushEvent(&e);
  Pump();
  EXPECT_EQ(Input_GetMouseButtons(), 2);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  SDL_PushEvent(&e);
  Pump();
  EXPECT_EQ(Input_GetMouseButtons(), 0);

  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  w.wheel.windowID = window_;
  w.wheel.y = 1;
  for (int i = 0; i < 3; ++i) SDL_PushEvent(&w);
  Pump();
  EXPECT_EQ(Input_GetMouseWheel(1), 3);
  EXPECT_EQ(Input_GetMouseWheel(1), 0);

  // Twenty fingers down: the sample keeps sixteen; lifting them all clears it.
  for (int i = 0; i < 20; ++i) {
    SDL_Event f{};
    f.type = SDL_FINGERDOWN;
    f.tfinger.windowID = window_;
    f.tfinger.touchId = 1;
    f.tfinger.fingerId = 100 + i;
    f.tfinger.x = 0.5f;
    f.tfinger.y = 0.25f;
    SDL_PushEvent(&f);
  }
  Pump();
  EXPECT_EQ(Input_GetTouchCount(), 16);
  int x = -1, y = -1, id = -1, device = -1, fifth = -1;
  EXPECT_EQ(Input_GetTouchPoint(0, &x, &y, &id, &device, &fifth), 0);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 120);
  EXPECT_EQ(device, 0);
  EXPECT_EQ(fifth, 0);
  EXPECT_EQ(Input_GetTouchPoint(16, &x, nullptr, nullptr, nullptr, nullptr), -1);
  for (int i = 0; i < 20; ++i) {
    SDL_Event f{};
    f.type = SDL_FINGERUP;
    f.tfinger.windowID = window_;
    f.tfinger.touchId = 1;
    f.tfinger.fingerId = 100 + i;
    SDL_PushEvent(&f);
  }
  Pump();
  EXPECT_EQ(Input_GetTouchCount(), 0);
}

TEST_F(InputTest, VirtualControllerAttachPressMoveDetach) {
  EXPECT_EQ(Input_IsXInputPad(1), -1);
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  ASSERT_TRUE(SDL_IsGameController(index));
  Pump();  // the device event sets the pads up again
  ASSERT_EQ(Input_IsXInputPad(1), 1);
  SDL_Joystick* j = nullptr;
  for (int i = 0; i < SDL_NumJoysticks() && !j; ++i)
    if (SDL_JoystickIsVirtual(i)) j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
  ASSERT_NE(j, nullptr);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // up
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  Pump();
  EXPECT_EQ(Input_GetPadState(1), 8 | 0x10);
  JOYPAD_DIRECT_STATE d{};
  EXPECT_EQ(Input_GetPadDirectState(1, &d), 0);
  EXPECT_EQ(d.Y, -1000);
  EXPECT_EQ(d.Z, 0);
  EXPECT_EQ(d.POV[0], -1);
  JOYPAD_XINPUT_STATE x{};
  EXPECT_EQ(Input_GetPadXInputState(1, &x), 0);
  EXPECT_EQ(x.Buttons[12], 1);  // A
  EXPECT_EQ(x.ThumbLY, 32767);
  EXPECT_EQ(x.LeftTrigger, 255);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, 0);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  Pump();
  EXPECT_EQ(Input_GetPadState(1), 0xC);
  EXPECT_EQ(Input_SetPadDeadZone(1, 1.7), 0);
  EXPECT_EQ(InputState.Pads[0].DeadZone, 65536);
  EXPECT_DOUBLE_EQ(InputState.Pads[0].DeadZoneValue, 1.0);
  EXPECT_EQ(Input_GetPadState(2), 0);  // no second pad
  JOYPAD_DIRECT_STATE bad{};
  bad.X = 5;
  EXPECT_EQ(Input_GetPadDirectState(2, &bad), -1);
  EXPECT_EQ(bad.X, 0);
  EXPECT_EQ(bad.POV[0], -1);

  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
  Pump();
  EXPECT_EQ(Input_IsXInputPad(1), -1);
  EXPECT_EQ(InputState.PadCount, 0);
}

// A joystick that is no game controller reads as a multimedia joystick: axes, the hat as POV 0
// and its buttons.
TEST_F(InputTest, VirtualJoystickReadsAsAMultimediaJoystick) {
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 8, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  if (SDL_IsGameController(index)) GTEST_SKIP() << "SDL maps this virtual joystick as a controller";
  Pump();
  ASSERT_EQ(InputState.PadCount, 1);
  EXPECT_EQ(Input_IsXInputPad(1), 0);
  EXPECT_NE(InputState.Pads[0].Caps & JOYCAPS_HASPOV, 0u);
  SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(j, nullptr);
  SDL_JoystickSetVirtualAxis(j, 0, 32767);
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHTUP);
  SDL_JoystickSetVirtualButton(j, 2, 1);
  Pump();
  EXPECT_EQ(Input_GetPadState(1), 0xC | (1 << 6));  // right twice over, up, button 2
  JOYPAD_DIRECT_STATE d{};
  EXPECT_EQ(Input_GetPadDirectState(1, &d), 0);
  EXPECT_EQ(d.X, 1000);
  EXPECT_EQ(d.POV[0], 4500);
  EXPECT_EQ(d.POV[1], -1);
  JOYPAD_XINPUT_STATE x{};
  x.ThumbLX = 7;
  EXPECT_EQ(Input_GetPadXInputState(1, &x), -1);
  EXPECT_EQ(x.ThumbLX, 0);
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
  Pump();
  EXPECT_EQ(InputState.PadCount, 0);
}

TEST_F(InputTest, TypedTextAndEditingKeysReachAField) {
  int h = InputString_CreateField(20, 1, 0, 0, 0, 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(InputString_SetActive(h), 0);
  Type("abc");
  Pump();
  EXPECT_EQ(FieldText(h), u"abc");
  // Shift+Left twice, then Ctrl+C: the two characters before the cursor on the clipboard.
  Key(SDL_SCANCODE_LSHIFT, true);
  Tap(SDL_SCANCODE_LEFT);
  Tap(SDL_SCANCODE_LEFT);
  Key(SDL_SCANCODE_LSHIFT, false);
  Key(SDL_SCANCODE_LCTRL, true);
  Tap(SDL_SCANCODE_C);
  Key(SDL_SCANCODE_LCTRL, false);
  Pump();
  char16_t clip[16] = {};
  ASSERT_GT(Base_GetClipboardText(nullptr), 0);
  Base_GetClipboardText(clip);
  EXPECT_EQ(std::u16string(clip), u"bc");
  // Typing replaces the selection; Enter finishes the field.
  Type("Z");
  Tap(SDL_SCANCODE_RETURN);
  EXPECT_EQ(FieldText(h), u"aZ");
  EXPECT_EQ(InputString_GetKeyInputState(h), 1);
  char text[8] = {};
  EXPECT_EQ(InputString_GetText(text, 2, h), -1);  // too small
  EXPECT_EQ(InputString_GetText(text, sizeof(text), h), 0);
  EXPECT_STREQ(text, "aZ");
  // Escape cancels a cancellable field.
  ASSERT_EQ(InputString_SetActive(h), 0);
  Tap(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(InputString_GetKeyInputState(h), 2);
  EXPECT_EQ(InputString_SetActive(0), -1);
  EXPECT_EQ(InputString_DeleteInputHandle(h), 0);
  EXPECT_EQ(InputString_GetKeyInputState(h), -1);
}

TEST_F(InputTest, CompositionFromTheInputMethod) {
  int h = InputString_CreateField(20, 0, 0, 0, 0, 0);
  ASSERT_EQ(InputString_SetActive(h), 0);
  EXPECT_EQ(InputString_IsImeEnabled(), 1);
  Edit("かなx", 1, 1);
  Pump();
  const IME_STATE& ime = InputStringState.Ime;
  EXPECT_EQ(ime.Composing, 1);
  EXPECT_EQ(ime.ImeOpen, 1);
  EXPECT_EQ(std::u16string(ime.CompString), u"かなx");
  EXPECT_EQ(ime.CompCursor, 1);
  ASSERT_EQ(ime.AttributeCount, 3);
  EXPECT_EQ(ime.Attributes[0], 0);
  EXPECT_EQ(ime.Attributes[1], 1);
  EXPECT_EQ(ime.Attributes[2], 0);
  EXPECT_EQ(ime.ClauseCount, 4);  // 0, 1, 2, 3
  // Plain characters typed while composing do not reach the field; the result does.
  Type("仮名");
  Pump();
  EXPECT_EQ(ime.Composing, 0);
  EXPECT_EQ(ime.ImeOpen, 0);
  EXPECT_EQ(ime.CompString[0], 0);
  EXPECT_EQ(FieldText(h), u"仮名");
  // A composition and its result in the same pass: the start is whole before the open status's
  // own pump passes take the result.
  Edit("ka", 2, 0);
  Type("か");
  Pump();
  EXPECT_EQ(ime.Composing, 0);
  EXPECT_EQ(ime.ImeOpen, 0);
  EXPECT_EQ(FieldText(h), u"仮名か");
  Type("b");  // plain typing again
  Pump();
  EXPECT_EQ(FieldText(h), u"仮名かb");
  // A single-byte field turns the input method off; its composition is not taken.
  InputString_DeleteInputHandle(h);
  EXPECT_EQ(InputString_IsImeEnabled(), 0);
  Edit("か", 1, 0);
  Pump();
  EXPECT_EQ(ime.Composing, 0);
}

// ---- Field rules, fed through the character buffer ---------------------------------------------------

class FieldTest : public InputTest {
 protected:
  std::u16string Feed(int h, const std::u16string& units) {
    for (char16_t u : units) InputString_StockChar(u);
    System_ProcessMessages();  // the pump runs the field service
    return FieldText(h);
  }
};

TEST_F(FieldTest, Filters) {
  int n = InputString_CreateField(10, 0, 0, 1, 0, 0);
  InputString_SetActive(n);
  EXPECT_EQ(Feed(n, u"-12.5.-x3"), u"-12.53");
  InputString_DeleteInputHandle(n);
  Base_SetCharFormat(CHAR_CODE_FORMAT_SHIFTJIS);
  int single = InputString_CreateField(10, 0, 1, 0, 0, 0);
  InputString_SetActive(single);
  EXPECT_EQ(Feed(single, u"aあbｱ"), u"abｱ");  // half-width kana is one byte in Shift-JIS
  int dbl = InputString_CreateField(10, 0, 0, 0, 1, 0);
  InputString_SetActive(dbl);
  EXPECT_EQ(Feed(dbl, u"aあbい"), u"あい");
}

TEST_F(FieldTest, Utf8BudgetAndBadMaximums) {
  Base_SetCharFormat(CHAR_CODE_FORMAT_UTF8);
  int h = InputString_CreateField(6, 0, 0, 0, 0, 0);
  InputString_SetActive(h);
  EXPECT_EQ(Feed(h, u"漢字"), u"漢字");
  EXPECT_EQ(Feed(h, u"仮"), u"漢仮");  // the last one pushed out
  EXPECT_EQ(InputString_SetTextWide(u"一二三四五六", h), 0);
  EXPECT_EQ(FieldText(h), u"一二");
  EXPECT_EQ(InputString_SetTextWide(u"abcdefgh", h), 0);
  EXPECT_EQ(FieldText(h), u"abcdef");
  // A character wider than the whole field is dropped.
  int one = InputString_CreateField(2, 0, 0, 0, 0, 0);
  InputString_SetActive(one);
  EXPECT_EQ(Feed(one, u"漢"), u"");
  EXPECT_EQ(InputString_CreateField(0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(InputString_CreateField(-5, 0, 0, 0, 0, 0), -1);
  int huge = InputString_CreateField(0x7FFFFFFF, 0, 0, 0, 0, 0);
  ASSERT_GE(huge, 0);
  EXPECT_LE(InputString_GetField(huge)->MaxLength, 1 << 20);
}

TEST_F(FieldTest, LinesSelectionClipboard) {
  int h = InputString_CreateField(100, 0, 0, 0, 0, 1);
  InputString_SetActive(h);
  EXPECT_EQ(Feed(h, u"abc\rdefgh"), u"abc\ndefgh");  // Enter in a multi-line field is a line feed
  TEXT_INPUT_FIELD* f = InputString_GetField(h);
  EXPECT_EQ(f->Cursor, 9);
  Feed(h, u"\x1E");  // up from column 5 onto a 3-character line: its end
  EXPECT_EQ(f->Cursor, 3);
  Feed(h, u"\x1E");  // up on the first line: no move
  EXPECT_EQ(f->Cursor, 3);
  Feed(h, u"\x1F\x1F");  // down twice: the last line stays
  EXPECT_EQ(f->Cursor, 7);
  Feed(h, u"\x1A");  // home
  EXPECT_EQ(f->Cursor, 4);
  Feed(h, u"\x1D\x1D");  // left over the line feed
  EXPECT_EQ(f->Cursor, 2);
  Feed(h, u"\x08");
  EXPECT_EQ(FieldText(h), u"ac\ndefgh");

  int single = InputString_CreateField(100, 0, 0, 0, 0, 0);
  InputString_SetActive(single);
  Base_SetClipboardText(u"12\r\n34");
  EXPECT_EQ(Feed(single, u"\x16"), u"1234");
  // Delete without a selection removes the character at the cursor, with nothing to delete nothing.
  InputString_SetTextWide(u"xy", single);
  EXPECT_EQ(Feed(single, u"\x10"), u"xy");
  EXPECT_EQ(Feed(single, u"\x1D\x10"), u"x");
}

}  // namespace
