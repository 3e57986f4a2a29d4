// A game controller plays the game: SDL's virtual controller, read by the library's pad layer on
// the library started headless, reaches the game input's directions and its decide key.
#include <SDL.h>

#include <chrono>
#include <thread>

#include "ShellDebugFixture.h"
#include "VzSystemWin.h"

using namespace shelltest;

namespace {

void Pump() {
  for (int i = 0; i < 3; ++i) {
    VuZor::System_ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST_F(ShellDebug, AVirtualControllerWalksAndDecides) {
  GameInput_SetDevice(nullptr);
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  Pump();  // the device event sets the pads up again
  SDL_Joystick* j = nullptr;
  for (int i = 0; i < SDL_NumJoysticks() && !j; ++i)
    if (SDL_JoystickIsVirtual(i)) j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
  ASSERT_NE(j, nullptr);
  struct Step {
    const char* what;
    SDL_GameControllerButton button;
    int16_t leftX;
    int32_t eightWay;
    uint8_t decide;
  } steps[] = {
      {"the pad's up", SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 8, 0},
      {"A: decide", SDL_CONTROLLER_BUTTON_A, 0, 0, 1},
      {"the left stick to the right", SDL_CONTROLLER_BUTTON_INVALID, 32767, 6, 0},
      {"nothing held", SDL_CONTROLLER_BUTTON_INVALID, 0, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(j, b, b == s.button ? 1 : 0);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, s.leftX);
    Pump();
    GameInput_Poll();
    EXPECT_EQ(Game_InputState.eightWay, s.eightWay);
    EXPECT_EQ(Game_InputState.decideHeld, s.decide);
  }
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
  Pump();
  GameInput_SetDevice(nullptr);
}

}  // namespace
