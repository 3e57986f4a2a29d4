// A scripted keyboard, pad and mouse for the input poll: each test sets what the devices report
// before a poll, and reads what the poll asked of them.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "GameInput.h"
#include "Random.h"
#include "shell/App.h"
#include "presentation/SystemState.h"
#include "runtime/interpreter/ScratchFolder.h"
#include "shell/GameIni.h"
#include "shell/Save.h"
#include "shell/DebugLog.h"
#include "shell/FrameCounter.h"
#include "shell/FunctionKeys.h"
#include "shell/Download.h"
#include "presentation/SoundManager.h"
#include "presentation/ScreenEffects.h"
#include "presentation/GameMask.h"
#include "presentation/TextCodes.h"

namespace inputtest {

struct Raw {
  int active = 1;
  uint8_t keys[256] = {};
  uint32_t padBits = 0;
  bool padPresent = false;
  GameInput_PadDirect direct{};  // pov[0] set by the tests; -1 centred
  bool xinput = false;
  uint8_t leftTrigger = 0, rightTrigger = 0;
  int mouseX = 0, mouseY = 0;
  int buttons = 0;
  int wheel = 0;
  int cursorShown = 1;
  std::vector<std::string> calls;  // device calls that change something: dead zone, cursor
  int padReads = 0;

  void Press(std::initializer_list<int> indexes) {
    for (int i : indexes) keys[i] = 1;
  }
  void Release(std::initializer_list<int> indexes) {
    for (int i : indexes) keys[i] = 0;
  }
  void ReleaseAll() { std::memset(keys, 0, sizeof(keys)); }
};

inline Raw& Device() {
  static Raw raw;
  return raw;
}

inline const GameInput_Device& Scripted() {
  static const GameInput_Device device = {
      [] { return Device().active; },
      [](uint8_t keys[256]) { std::memcpy(keys, Device().keys, 256); },
      [] { return Device().padBits; },
      [](GameInput_PadDirect* d) {
        Raw& r = Device();
        ++r.padReads;
        if (!r.padPresent) {
          *d = GameInput_PadDirect{};
          for (int32_t& p : d->pov) p = -1;
          return -1;
        }
        *d = r.direct;
        return 0;
      },
      [](GameInput_PadXInput* x) {
        Raw& r = Device();
        *x = GameInput_PadXInput{};
        if (!r.xinput) return -1;
        x->leftTrigger = r.leftTrigger;
        x->rightTrigger = r.rightTrigger;
        return 0;
      },
      [](double zone) { Device().calls.push_back("deadZone(" + std::to_string(zone) + ")"); },
      [](int* x, int* y) {
        *x = Device().mouseX;
        *y = Device().mouseY;
      },
      [] { return Device().buttons; },
      [] {
        const int w = Device().wheel;
        Device().wheel = 0;
        return w;
      },
      [] { return Device().cursorShown; },
      [](int visible) {
        Device().cursorShown = visible;
        Device().calls.push_back("cursor(" + std::to_string(visible) + ")");
      },
  };
  return device;
}

// Fresh input, system state and replay for each test; 640 x 480 at scale 1, frame factor 1; a
// scratch folder as the current one, where reports write their log.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Enter("vz-input-test"));
    Device() = Raw();
    Device().direct.pov[0] = Device().direct.pov[1] = Device().direct.pov[2] = Device().direct.pov[3] = -1;
    GameInput_ResetForTests();
    GameInput_SetDevice(&Scripted());
    SystemState = Game_SystemState();
    App_ScreenWidth = 640;
    App_ScreenHeight = 480;
    App_ScreenScale = 1;
    App_FrameFactor = 1;
    Replay_Construct();
  }
  void TearDown() override {
    GameInput_SetDevice(nullptr);
    GameInput_ResetForTests();
    Replay_Destroy();
    App_ScreenScale = 1;
    App_FrameFactor = 1;
    App_TestPlay = 0;
    folder_.Leave();
  }
  static Raw& raw() { return Device(); }
  static const GameInput_StateRecord& Poll() {
    GameInput_Poll();
    return Game_InputState;
  }

  vztest::ScratchFolder folder_;
};

}  // namespace inputtest
