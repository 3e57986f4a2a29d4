// The headless harness of the interpreter tests: a small game written with the writers into a
// scratch folder (basic data, the three databases, the common events), loaded through the
// runtime's readers and run frame by frame as vzrun runs it; and builders of command lists.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonEvent.h"
#include "CommonEventWriter.h"
#include "DataReader.h"
#include "Database.h"
#include "DatabaseWriter.h"
#include "GameDatWriter.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "shell/FunctionKeys.h"
#include "SystemInfo.h"
#include "Variables.h"
#include "VzRunGame.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/ErrorReport.h"
#include "shell/GameInput.h"
#include "JapaneseLocale.h"
#include "runtime/interpreter/ScratchFolder.h"
#include "shell/GameIni.h"
#include "shell/Save.h"
#include "shell/DebugLog.h"
#include "shell/FrameCounter.h"
#include "shell/Download.h"
#include "presentation/SystemState.h"
#include "presentation/SoundManager.h"
#include "presentation/ScreenEffects.h"
#include "presentation/GameMask.h"
#include "presentation/TextCodes.h"

namespace interptest {

// ---- Commands ----------------------------------------------------------------------------------

// Long texts compared without printing them.
inline ::testing::AssertionResult SameText(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes, not " << want.size() << ", first difference at " << at;
}

inline Game_EventCommand Cmd(int indent, std::vector<int32_t> args,
                             std::vector<std::string> strings = {}) {
  Game_EventCommand c;
  c.args = std::move(args);
  c.indent = static_cast<uint8_t>(indent);
  c.strings = std::move(strings);
  return c;
}

// Normal variable n, and the flag word of a variable operation.
constexpr int32_t V(int32_t n) { return 2000000 + n; }
constexpr int32_t Ops(int assign, int calc, int bits = 0) { return bits | assign << 8 | calc << 12; }

inline Game_EventCommand SetVar(int indent, int32_t dest, int32_t a, int32_t b, int assign,
                                int calc, int bits = 0) {
  return Cmd(indent, {121, dest, a, b, Ops(assign, calc, bits)});
}
// dest = a (as an assignment of a + 0).
inline Game_EventCommand Let(int indent, int32_t dest, int32_t a) { return SetVar(indent, dest, a, 0, 0, 0); }
// One condition: left OP right, right a literal unless `rightIsId`.
inline Game_EventCommand If(int indent, int32_t left, int op, int32_t right, bool rightIsId = false) {
  return Cmd(indent, {111, 1, left, right, op | (rightIsId ? 0 : 0x10)});
}
inline Game_EventCommand Case(int indent, int32_t n) { return Cmd(indent, {401, n}); }
inline Game_EventCommand Else(int indent) { return Cmd(indent, {420, 0}); }
inline Game_EventCommand EndBranch(int indent) { return Cmd(indent, {499}); }
inline Game_EventCommand Loop(int indent) { return Cmd(indent, {170}); }
inline Game_EventCommand Repeat(int indent, int32_t count) { return Cmd(indent, {179, count}); }
inline Game_EventCommand LoopEnd(int indent) { return Cmd(indent, {498}); }
inline Game_EventCommand Break(int indent) { return Cmd(indent, {171}); }
inline Game_EventCommand Continue(int indent) { return Cmd(indent, {176}); }
inline Game_EventCommand Wait(int indent, int32_t frames) { return Cmd(indent, {180, frames}); }
inline Game_EventCommand Label(int indent, const std::string& name) { return Cmd(indent, {212}, {name}); }
inline Game_EventCommand Jump(int indent, const std::string& name) { return Cmd(indent, {213}, {name}); }
inline Game_EventCommand Comment(int indent) { return Cmd(indent, {103}, {"note"}); }

// A common event: `trigger` 3 runs in parallel, 1 starts by itself while the condition holds.
inline Game_CommonEvent Event(std::vector<Game_EventCommand> commands, uint8_t trigger = 0x03,
                              int32_t conditionVariable = 2000000, int32_t conditionValue = 0) {
  Game_CommonEvent e;
  e.trigger = trigger;
  e.conditionVariable = conditionVariable;
  e.conditionValue = conditionValue;
  commands.push_back(Cmd(0, {0}));  // the reader makes the last command the end of the list
  e.commands = std::move(commands);
  return e;
}

// A runner of its own over `commands`, the end of the list added, as an event's runner starts.
inline void StartOwnRunner(Game_CommandInterpreter& runner, std::vector<Game_EventCommand> commands) {
  Interp_Reset(runner);
  runner.ownCommands = std::move(commands);
  runner.ownCommands.push_back(Cmd(0, {0}));
  runner.commands = &runner.ownCommands;
  runner.line = 0;
}

// ---- The game ------------------------------------------------------------------------------------

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Game_DbTypeDef Def(const std::string& name, size_t items, size_t rows,
                          std::vector<int32_t> initial = {}) {
  return gdw::NumberTypeDef(name, items, rows, std::move(initial));
}

inline Game_DbTypeData Numbers(size_t items, size_t rows, int32_t value = 0) {
  return gdw::NumberTypeData(items, rows, value);
}

// Writes the game: 20 normal variables, spare set 1 of 5, a changeable database of one type
// with two number items and 5 rows (item 1 starts at 7), the common events.
// `editSystem` may change the system database's types before they are written.
inline void WriteGame(const std::vector<Game_CommonEvent>& events,
                      const std::function<void(std::vector<Game_DbTypeData>&, std::vector<Game_DbTypeDef>&)>&
                          editSystem = {}) {
  WriteBytes("Data/BasicData/Game.dat", gdw::MakeGameDat(gdw::DefaultGameDatContent()));
  std::vector<Game_DbTypeData> sys(24, Numbers(1, 1));
  std::vector<Game_DbTypeDef> sysDefs(24, Def("sys", 1, 1));
  sys[14] = Numbers(1, 20);
  sysDefs[14] = Def("Variables", 1, 20);
  sys[15] = Numbers(1, 5);
  sysDefs[15] = Def("Spare1", 1, 5);
  if (editSystem) editSystem(sys, sysDefs);
  WriteBytes("Data/BasicData/SysDataBase.dat", gdw::MakeDatabaseDat(sys));
  WriteBytes("Data/BasicData/SysDataBase.project", gdw::MakeDatabaseProject(sysDefs));
  WriteBytes("Data/BasicData/DataBase.dat", gdw::MakeDatabaseDat({Numbers(1, 3)}));
  WriteBytes("Data/BasicData/DataBase.project", gdw::MakeDatabaseProject({Def("Goods", 1, 3)}));
  WriteBytes("Data/BasicData/CDataBase.dat", gdw::MakeDatabaseDat({Numbers(2, 5)}));
  WriteBytes("Data/BasicData/CDataBase.project",
             gdw::MakeDatabaseProject({Def("Party", 2, 5, {0, 7})}));
  WriteBytes("Data/BasicData/CommonEvent.dat", gdw::MakeCommonEventFile(events));
}

// Each test runs in a fresh game folder with fresh runtime globals.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Enter("vz-interp-test"));
    Runtime_ConstructGlobals();
    Interp_ResetGlobals();
    RtSys_SetDisplayLanguage(0);
    Game_FolderPath = folder_.path().generic_string() + "/";
    Data_FolderPath = Game_FolderPath + Data_FolderName;
  }
  void TearDown() override {
    VzRun_End();
    Interp_SetClockSource(nullptr);
    App_TestPlay = 0;
    Runtime_DestroyGlobals();
    folder_.Leave();
  }

  // Writes and loads the game; the speed-up pass runs when `speedUp`.
  void Load(const std::vector<Game_CommonEvent>& events, bool speedUp = true) {
    WriteGame(events);
    VzRun_Options options;
    options.speedUp = speedUp;
    std::string error;
    ASSERT_TRUE(VzRun_LoadGame(options, &error)) << error;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) VzRun_Frame();
  }
  static int32_t Get(int32_t n) { return Var_Running.variableSets[0][static_cast<size_t>(n)]; }
  static std::vector<int32_t> Normals() { return Var_Running.variableSets[0]; }

  vztest::ScratchFolder folder_;
  // The games here do not ask for English: their messages speak the player's locale.
  vztest::JapaneseLocale locale_;
};

// Error reports recorded instead of shown; a report waiting for a key gets it at once.
inline std::vector<std::string>& RecordedReports() {
  static std::vector<std::string> r;
  return r;
}
inline const ErrorReport_Services& RecordingServices() {
  static ErrorReport_Services s = [] {
    ErrorReport_Services x{};
    x.updateDebugWindow = [] { RecordedReports().push_back(SystemInfo.lastErrorText); };
    x.pollInput = [] { Game_InputState.decidePressed = true; };
    return x;
  }();
  return s;
}

}  // namespace interptest
