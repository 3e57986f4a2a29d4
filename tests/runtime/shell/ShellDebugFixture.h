// The shell's debug tools on the media library started headless: the window calls, the message
// pump, the input poll and the clocks they use are recorded fakes, so a test presses keys by
// setting the input record and reads back what the tools asked of the window.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BasicData.h"
#include "DebugWindow.h"
#include "FrameCounter.h"
#include "FunctionKeys.h"
#include "GameIni.h"
#include "GameInput.h"
#include "Random.h"
#include "TestPlay.h"
#include "interpreter/Variables.h"
#include "presentation/SystemState.h"
#include "runtime/presentation/DrawGameFixture.h"

namespace shelltest {

// The one record behind all the fakes: they read their answers from it and log into it, so a test
// can change a field between two calls and the next call sees the new value.
struct FakeWindow {
  std::vector<std::string> calls;
  double scale = 1.0;
  int x = 100, y = 50;
  int fullWidth = 1920, fullHeight = 1040;
  int active = 1;
  int now = 100000;       // milliseconds
  // All six values differ, so two fields taken in the wrong order show up in any text made from
  // them.
  int localTime[6] = {2026, 12, 3, 4, 5, 6};
  // Negative means the window never closes. With 3, the first two passes return 0, and the third
  // and every later one return -1, since the count only goes back to zero with the whole record.
  int pumpsUntilClose = -1;  // the pump reports the window closing after this many passes
  int pumps = 0;
  // Each input poll: the test's script sets the record as the next frame would find it.
  std::function<void(int)> poll;
  int polls = 0;
  std::vector<std::string> titles;
};

// The fakes are lambdas that capture nothing, so they reach their state through this function.
// Being inline, it gives every source file that includes the header the same object.
inline FakeWindow& Fake() {
  static FakeWindow w;
  return w;
}

inline void Record(const std::string& call) { Fake().calls.push_back(call); }

// %g drops trailing zeros and keeps six significant digits: 1.0 is logged as "1" and 1.5 as "1.5",
// which is the form expected strings must use.
inline std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

inline const SysValue_Services& FakeWindowServices() {
  static const SysValue_Services s = [] {
    SysValue_Services f{};
    // Only the return value carries the scale; the two pointers are left unwritten.
    f.getSizeScale = [](double*, double*) { return Fake().scale; };
    f.setSizeScale = [](double x, double) {
      Fake().scale = x;
      Record("scale " + Num(x));
    };
    f.setStyleMode = [](int preset) { Record("style " + std::to_string(preset)); };
    f.changeWindowMode = [](int windowed) { Record("window mode " + std::to_string(windowed)); };
    f.setMouseCursorVisible = [](int flag) { Record("cursor " + std::to_string(flag)); };
    f.getActiveFlag = [] { return Fake().active; };
    f.getWindowPosition = [](int* x, int* y) { *x = Fake().x, *y = Fake().y; };
    f.setWindowPosition = [](int x, int y) {
      Fake().x = x, Fake().y = y;
      Record("move " + std::to_string(x) + "," + std::to_string(y));
    };
    f.sysCommand = [](unsigned command) {
      Record(command == 0xF120 ? "restore" : command == 0xF030 ? "maximise" : "command " + std::to_string(command));
      // Any command other than maximise clears the flag, not just restore.
      Debug_Window.virtualFullScreenFlag = command == 0xF030 ? 1 : 0;
    };
    f.fullScreenClientSize = [](int* w, int* h) { *w = Fake().fullWidth, *h = Fake().fullHeight; };
    f.setMousePosition = [](int, int) {};
    f.setDrawTarget = [](int) {};
    f.usesHardware = [] { return 0; };
    f.setSoundFrequency = [](int, int) {};
    // This clock stands still until a fake wait or the test itself moves it.
    f.milliseconds = [] { return Fake().now; };
    f.calendarTime = [] { return int64_t{0}; };
    return f;
  }();
  return s;
}

inline const Debug_Services& FakeDebugServices() {
  static const Debug_Services s = [] {
    Debug_Services f{};
    // Titles are kept apart from the call log, so they do not appear in what Press returns.
    f.setTitle = [](const char* text) { Fake().titles.push_back(text); };
    f.setIcon = [](int id) { Record("icon " + std::to_string(id)); };
    f.processMessages = [] {
      FakeWindow& w = Fake();
      ++w.pumps;
      return w.pumpsUntilClose >= 0 && w.pumps >= w.pumpsUntilClose ? -1 : 0;
    };
    f.pollInput = [] {
      FakeWindow& w = Fake();
      ++w.polls;
      // The record is emptied before the script runs, so a key held over several polls must be set
      // at each one. The script is given the poll's number, counted from 1.
      Game_InputState = GameInput_StateRecord();
      if (w.poll) w.poll(w.polls);
    };
    // Waiting moves the fake clock instead of sleeping: from 100000, a wait of 16 leaves 100016
    // and returns at once.
    f.waitMilliseconds = [](int ms) { Fake().now += ms; };
    f.present = [] { Record("present"); };
    f.printScreenDown = [] { return 0; };
    f.localTime = [](int t[6]) {
      for (int i = 0; i < 6; ++i) t[i] = Fake().localTime[i];
    };
    f.openTextWindow = [] { Record("open text window"); };
    f.closeTextWindow = [] { Record("close text window"); };
    f.showPictureList = [] { Record("picture list"); };
    f.showVariableList = [](bool reset) { Record(reset ? "variable list reset" : "variable list"); };
    f.reloadAllGraphics = [] { Record("reload graphics"); };
    f.copyPointedText = [] { Record("copy text"); };
    f.reloadGameData = [] { Record("reload data"); };
    return f;
  }();
  return s;
}

class ShellDebug : public drawtest::DrawGame {
 protected:
  void SetUp() override {
    DrawGame::SetUp();
    StartLibrary(640, 480);
    // Replacing the whole record also drops the script, counters and clock left by the test
    // before.
    Fake() = FakeWindow();
    SysValue_SetServices(&FakeWindowServices());
    Debug_SetServices(&FakeDebugServices());
    Config_ResetOptions();
    Debug_ResetFunctionKeys();
    Debug_ResetFrameCounter();
    Debug_ResetListScreens();
    GameInput_ResetForTests();
    Game_InputState = GameInput_StateRecord();
    App_TestPlay = 0;
    App_ScreenWidth = 640;
    App_ScreenHeight = 480;
    App_ScreenScale = 1;
    App_TileSize = 32;
    App_WriteFolderPath = Game_FolderPath;
  }
  void TearDown() override {
    // The services are process-wide, so they are detached here, before the base fixture takes the
    // rest down.
    SysValue_SetServices(nullptr);
    Debug_SetServices(nullptr);
    Game_InputState = GameInput_StateRecord();
    App_TestPlay = 0;
    App_WriteFolderPath.clear();
    DrawGame::TearDown();
  }
  // The keys run with the record as the test set it; the record is empty again afterwards.
  std::vector<std::string> Press(const std::function<void(GameInput_StateRecord&)>& keys) {
    // Only the call log starts afresh; titles, poll and pump counts and the clock carry on from
    // one press to the next.
    Fake().calls.clear();
    Game_InputState = GameInput_StateRecord();
    keys(Game_InputState);
    // If a tool polls the input while it runs, the fake poll wipes these keys, and from then on
    // only the script supplies them.
    Debug_HandleFunctionKeys();
    Game_InputState = GameInput_StateRecord();
    return Fake().calls;
  }
};

}  // namespace shelltest
