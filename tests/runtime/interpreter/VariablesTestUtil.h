// The world the variable tests run in: a temporary folder (the error log lands there), the
// runtime's globals with a small game (databases, common events, a map with two events), the
// report and stand-in calls recorded, and fake library services.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonEvent.h"
#include "Database.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "map/MapDrawing.h"
#include "presentation/SoundManager.h"
#include "presentation/SystemState.h"
#include "shell/App.h"
#include "shell/Download.h"
#include "shell/GameIni.h"
#include "shell/GameInput.h"
#include "SystemInfo.h"
#include "Variables.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/ErrorReport.h"
#include "runtime/interpreter/ScratchFolder.h"
#include "runtime/interpreter/SmallGame.h"
#include "shell/Save.h"
#include "shell/DebugLog.h"
#include "shell/FrameCounter.h"
#include "shell/FunctionKeys.h"
#include "presentation/ScreenEffects.h"
#include "presentation/GameMask.h"
#include "presentation/TextCodes.h"

namespace vartest {

using vztest::BuildSmallGame;
using vztest::NumberAndText;
using vztest::SmallGame;

// Every library call in order.
inline std::vector<std::string> g_calls;

inline void Record(const std::string& call) { g_calls.push_back(call); }

// The fake library.
struct FakeLibrary {
  double sizeScale = 1.0;
  int active = 1;
  int windowX = 10, windowY = 20;
  int fullWidth = 1920, fullHeight = 1040;
  int hardware = 1;
  int milliseconds = 0;
  int64_t calendarTime = 0;
  bool midiHook = false;
};
inline FakeLibrary g_lib;

inline std::string Num(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

inline const SysValue_Services& FakeServices() {
  static const SysValue_Services services = {
      [](double* x, double* y) {
        if (x) *x = g_lib.sizeScale;
        if (y) *y = g_lib.sizeScale;
        return g_lib.sizeScale;
      },
      [](double x, double y) { Record("setSizeScale(" + Num(x) + "," + Num(y) + ")"); },
      [](int p) { Record("setStyleMode(" + std::to_string(p) + ")"); },
      [](int w) { Record("changeWindowMode(" + std::to_string(w) + ")"); },
      [](int f) { Record("setMouseCursorVisible(" + std::to_string(f) + ")"); },
      []() { return g_lib.active; },
      [](int* x, int* y) {
        *x = g_lib.windowX;
        *y = g_lib.windowY;
      },
      [](int x, int y) { Record("setWindowPosition(" + std::to_string(x) + "," + std::to_string(y) + ")"); },
      [](unsigned c) {
        char buf[32];
        snprintf(buf, sizeof buf, "sysCommand(%X)", c);
        Record(buf);
      },
      [](int* w, int* h) {
        *w = g_lib.fullWidth;
        *h = g_lib.fullHeight;
      },
      [](int x, int y) { Record("setMousePosition(" + std::to_string(x) + "," + std::to_string(y) + ")"); },
      [](int t) { Record("setDrawTarget(" + std::to_string(t) + ")"); },
      []() { return g_lib.hardware; },
      [](int f, int h) { Record("setSoundFrequency(" + std::to_string(f) + "," + std::to_string(h) + ")"); },
      [](double f) { Record("setMidiTempo(" + Num(f) + ")"); },
      []() { return g_lib.milliseconds; },
      []() { return g_lib.calendarTime; },
  };
  return services;
}

class VariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Enter("vz-variables-test"));
    Runtime_ConstructGlobals();
    Interp_ResetLocation();
    RtSys_SetDisplayLanguage(0);
    SystemInfo.sceneState = 1;
    g_calls.clear();
    g_lib = FakeLibrary();
    SysValue_Services services = FakeServices();
    if (!withMidiHook_) services.setMidiTempo = nullptr;
    SysValue_SetServices(&services);

    // Normal variables and spare set 1 of 20 each, the other spare sets empty; map 3 with
    // events 5 and 7.
    BuildSmallGame(SmallGame());
  }

  void TearDown() override {
    SysValue_SetServices(nullptr);
    Runtime_DestroyGlobals();
    Interp_ResetLocation();
    App_TestPlay = 0;
    App_ScreenScale = 1;
    App_TileSize = 32;
    WindowModeFlag = 1;
    Game_InputState = GameInput_StateRecord();
    folder_.Leave();
  }

  // How many reports `op` raised, and the three lines of the last one joined by "\n". Each
  // report appends its location tag " -->[" to the debug text.
  struct ReportLog {
    size_t count = 0;
    std::string last;
  };
  template <typename F>
  static ReportLog Reports(F op) {
    SystemInfo.lastErrorText.clear();
    const size_t before = Debug_Text.size();
    op();
    ReportLog log;
    const std::string added = Debug_Text.substr(before);
    for (size_t at = added.find(" -->["); at != std::string::npos; at = added.find(" -->[", at + 1))
      ++log.count;
    log.last = SystemInfo.lastErrorText;
    return log;
  }

  static Game_Event& Event(int32_t id) {
    for (Game_Event& e : CurrentMap.events)
      if (e.id == id) return e;
    return CurrentMap.events.front();
  }

  bool withMidiHook_ = true;
  vztest::ScratchFolder folder_;
};

}  // namespace vartest
