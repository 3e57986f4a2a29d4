// Runners and the dispatcher on a small game run frame by frame: control flow with and without
// the speed-up pass, waits, the per-frame command limit, child runners, event starts and the
// mended loop and branch searches.
#include <climits>
#include <csignal>

#include "BasicData.h"
#include "DebugWindow.h"
#include "FastCodes.h"
#include "map/MapDrawing.h"
#include "shell/GameInput.h"
#include "InterpTestUtil.h"
#include "vzplat/WinUser.h"

using namespace interptest;

namespace {

// Control flow gives the same variables with and without the speed-up pass.
class FlowTest : public GameTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FlowTest, Branches) {
  Load({Event({
      Let(0, V(0), 5),
      If(0, V(0), 0, 3),  // v0 > 3
      Case(0, 1), Let(1, V(1), 1),
      Else(0), Let(1, V(1), 2),
      EndBranch(0),
      If(0, V(0), 4, 3),  // v0 < 3, no else: execution goes on after the branch
      Case(0, 1), Let(1, V(2), 1),
      EndBranch(0),
      // Two conditions: v0 == 4, v0 >= 5.
      Cmd(0, {111, 2, V(0), 4, 2 | 0x10, V(0), 5, 1 | 0x10}),
      Case(0, 1), Let(1, V(3), 10),
      Case(0, 2), Let(1, V(3), 20),
      Else(0), Let(1, V(3), 30),
      EndBranch(0),
      If(0, V(0), 2, V(0), true),  // v0 == v0, both by ID
      Case(0, 1), Let(1, V(4), 99),
      EndBranch(0),
      If(0, V(0), 7, 3),  // 23: an operator without a meaning never holds
      Case(0, 1), Let(1, V(5), 1),
      Else(0), Let(1, V(5), 2),
      EndBranch(0),
      Wait(0, 100),
  })}, GetParam());
  Frames(1);
  EXPECT_EQ(Get(1), 1);
  EXPECT_EQ(Get(2), 0);
  EXPECT_EQ(Get(3), 20);
  EXPECT_EQ(Get(4), 99);
  EXPECT_EQ(Get(5), 2);
  if (GetParam()) {
    auto& list = CommonEvent_Table[0].commands;
    EXPECT_EQ(list[1].args[0], 111000);  // one condition, operator 0
    EXPECT_EQ(list[11].args[0], 111);     // two conditions keep their code, with targets
    EXPECT_EQ(list[11].jumpTargets.size(), 11u);
    EXPECT_EQ(list[23].args[0], 111);     // operator 7 has no fast code
    EXPECT_EQ(list[23].jumpTargets.size(), 11u);
    Interp_SpeedUpCommonEvents(Var_Running);  // and the next pass finds it again
    EXPECT_EQ(list[23].args[0], 111);
    EXPECT_EQ(list[23].jumpTargets.size(), 11u);
  }
}

TEST_P(FlowTest, NestedLoopsBreakContinueAndSkippedLoops) {
  Load({Event({
      Let(0, V(5), 1),
      Repeat(0, 3),
      Repeat(1, 4), SetVar(2, V(0), 1, 0, 1, 0), LoopEnd(1),
      SetVar(1, V(1), 1, 0, 1, 0),
      Loop(1),
      SetVar(2, V(2), 1, 0, 1, 0),
      If(2, V(2), 1, 5),
      Case(2, 1), Break(3),
      EndBranch(2),
      LoopEnd(1),
      LoopEnd(0),
      Repeat(0, 0), SetVar(1, V(3), 1, 0, 1, 0), LoopEnd(0),  // never runs
      Repeat(0, V(5)),  // a count of 1 from a variable
      SetVar(1, V(4), 1, 0, 1, 0),
      Continue(1),  // the counter has run out: leaves the loop
      SetVar(1, V(6), 1, 0, 1, 0),
      LoopEnd(0),
      Continue(0),  // outside any loop: nothing happens
      Cmd(0, {498}),  // a loop end without a loop: nothing happens
      Let(0, V(7), 1),
      Wait(0, 100),
  })}, GetParam());
  Frames(1);
  EXPECT_EQ(Get(0), 12);
  EXPECT_EQ(Get(1), 3);
  EXPECT_EQ(Get(2), 7);
  EXPECT_EQ(Get(3), 0);
  EXPECT_EQ(Get(4), 1);
  EXPECT_EQ(Get(6), 0);
  EXPECT_EQ(Get(7), 1);
  if (GetParam()) {
    EXPECT_EQ(CommonEvent_Table[0].commands[14].args[0], 179000);
  }
}

// Two conditions in a loop, each skipping its case on other turns, and loops of two depths: every
// case and loop end goes on at its own place.
TEST_P(FlowTest, CasesAndLoopEndsInOneRunGoOnAtTheirOwnPlaces) {
  Load({Event({
      Repeat(0, 6),
      SetVar(1, V(1), V(1), 1, 0, 0),  // v1 = v1 + 1
      If(1, V(1), 4, 3),               // v1 < 3
      Case(1, 1), SetVar(2, V(2), V(2), 1, 0, 0),
      EndBranch(1),
      If(1, V(1), 0, 4),               // v1 > 4
      Case(1, 1), SetVar(2, V(3), V(3), 1, 0, 0),
      EndBranch(1),
      Repeat(1, 2), SetVar(2, V(4), V(4), 1, 0, 0), LoopEnd(1),
      LoopEnd(0),
      Wait(0, 100),
  })}, GetParam());
  Frames(1);
  EXPECT_EQ(Get(1), 6);
  EXPECT_EQ(Get(2), 2);
  EXPECT_EQ(Get(3), 2);
  EXPECT_EQ(Get(4), 12);
}

TEST_P(FlowTest, WaitsCountFramesAndParallelEventsRestart) {
  Load({Event({SetVar(0, V(0), 1, 0, 1, 0), Wait(0, 2), SetVar(0, V(0), 1, 0, 1, 0), Wait(0, 0),
               SetVar(0, V(0), 1, 0, 1, 0)})},
       GetParam());
  std::vector<int32_t> seen;
  for (int i = 0; i < 5; ++i) {
    Frames(1);
    seen.push_back(Get(0));
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 1, 3, 4, 4}));
}

// Branches and loops whose jumps span more lines than a prepared command keeps inside itself run by
// their targets all the same.
TEST_P(FlowTest, JumpsAcrossLongRunsOfCommands) {
  constexpr int kRun = 40000;
  std::vector<Game_EventCommand> list = {Repeat(0, 3), If(1, V(0), 0, -1), Case(1, 1)};
  list.insert(list.end(), kRun, Comment(2));
  list.push_back(SetVar(2, V(1), 1, 0, 1, 0));
  list.push_back(EndBranch(1));
  list.push_back(If(1, V(0), 0, 5));  // false: its jump leaves the long case
  list.push_back(Case(1, 1));
  list.insert(list.end(), kRun, Comment(2));
  list.push_back(SetVar(2, V(2), 1, 0, 1, 0));
  list.push_back(EndBranch(1));
  list.push_back(SetVar(1, V(3), 1, 0, 1, 0));
  list.push_back(LoopEnd(0));
  list.push_back(Wait(0, 100));
  Load({Event(std::move(list))}, GetParam());
  Frames(1);
  EXPECT_EQ(Get(1), 3);
  EXPECT_EQ(Get(2), 0);
  EXPECT_EQ(Get(3), 3);
}

// Every variable form and comparison the pass prepares gives what plain arithmetic gives, on small
// values where saturation plays no part: a mix-up between the prepared forms shows here.
TEST_P(FlowTest, EveryPreparedFormAndComparisonComputesItsOwnOperation) {
  constexpr int32_t kA = -23, kStart = 40;
  const int32_t rights[] = {5, 0, -1};
  std::vector<Game_EventCommand> list = {Let(0, V(20), kA)};
  std::vector<int32_t> expected;
  int32_t dest = 30;
  for (int assign = 0; assign <= 4; ++assign)
    for (int calc = 0; calc <= 4; ++calc)
      for (const int32_t b : rights) {
        const int32_t x = calc == 0 ? kA + b : calc == 1 ? kA - b : calc == 2 ? kA * b
                        : calc == 3 ? kA / (b == 0 ? 1 : b) : b == -1 || b == 0 ? 0 : kA % b;
        const int32_t d = assign == 0 ? x : assign == 1 ? kStart + x : assign == 2 ? kStart - x
                        : assign == 3 ? kStart * x : x == 0 ? kStart : kStart / x;
        list.push_back(Let(0, V(dest), kStart));
        list.push_back(SetVar(0, V(dest), V(20), b, assign, calc));
        expected.push_back(d);
        ++dest;
      }
  const int32_t conditionBase = dest;
  for (int op = 0; op <= 6; ++op)
    for (const int32_t right : {kA, 5, -32}) {
      list.push_back(If(0, V(20), op, right));
      list.push_back(Case(0, 1));
      list.push_back(Let(1, V(dest), 1));
      list.push_back(EndBranch(0));
      const bool holds = op == 0 ? kA > right : op == 1 ? kA >= right : op == 2 ? kA == right
                       : op == 3 ? kA <= right : op == 4 ? kA < right : op == 5 ? kA != right
                       : (kA & right) == right;
      expected.push_back(holds ? 1 : 0);
      ++dest;
    }
  list.push_back(Wait(0, 100));
  WriteGame({Event(std::move(list))}, [](std::vector<Game_DbTypeData>& data, std::vector<Game_DbTypeDef>& defs) {
    data[14] = Numbers(1, 200);  // room for every result
    defs[14] = Def("Variables", 1, 200);
  });
  VzRun_Options options;
  options.speedUp = GetParam();
  std::string error;
  ASSERT_TRUE(VzRun_LoadGame(options, &error)) << error;
  Frames(1);
  for (int32_t n = 30; n < dest; ++n)
    EXPECT_EQ(Get(n), expected[static_cast<size_t>(n - 30)])
        << (n < conditionBase ? "variable form " : "condition ") << n - 30;
}

// A variable operation with a condition below it on its destination, in every form the two run
// together and against literals that make it hold and not: the operation's result and the branch
// taken are those of plain arithmetic, with Y from a variable or a literal (0 and -1 included).
TEST_P(FlowTest, OperationAndConditionOnItsDestinationGiveWhatTheTwoCommandsGive) {
  constexpr int32_t kA = 23, kStart = 40;
  const int forms[][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}, {2, 0}};
  std::vector<Game_EventCommand> list = {Let(0, V(20), kA), Let(0, V(21), 5)};
  std::vector<int32_t> expected;
  std::vector<size_t> operations;  // where each operation stands
  int32_t dest = 30, turn = 0;
  for (const auto& form : forms)
    for (const int32_t y : {V(21), 5, 0, -1})
      for (int op = 0; op <= 6; ++op, ++turn) {
        const int32_t b = y == V(21) ? 5 : y;
        const int calc = form[1];
        const int32_t x = calc == 0 ? kA + b : calc == 1 ? kA - b : calc == 2 ? kA * b
                        : calc == 3 ? kA / (b == 0 ? 1 : b) : b == -1 || b == 0 ? 0 : kA % b;
        const int32_t d = form[0] == 0 ? x : form[0] == 1 ? kStart + x : kStart - x;
        const int32_t right = op == 6 ? (turn % 2 ? d & 6 : 64) : d - 1 + turn % 3;
        const bool holds = op == 0 ? d > right : op == 1 ? d >= right : op == 2 ? d == right
                         : op == 3 ? d <= right : op == 4 ? d < right : op == 5 ? d != right
                         : (d & right) == right;
        list.push_back(Let(0, V(dest), kStart));
        operations.push_back(list.size());
        list.push_back(SetVar(0, V(dest), V(20), y, form[0], calc));
        list.push_back(If(0, V(dest), op, right));
        list.push_back(Case(0, 1));
        list.push_back(Let(1, V(dest + 1), 1));
        list.push_back(EndBranch(0));
        expected.push_back(d);
        expected.push_back(holds ? 1 : 0);
        dest += 2;
      }
  list.push_back(Wait(0, 100));
  WriteGame({Event(std::move(list))}, [](std::vector<Game_DbTypeData>& data, std::vector<Game_DbTypeDef>& defs) {
    data[14] = Numbers(1, 500);
    defs[14] = Def("Variables", 1, 500);
  });
  VzRun_Options options;
  options.speedUp = GetParam();
  std::string error;
  ASSERT_TRUE(VzRun_LoadGame(options, &error)) << error;
  if (GetParam()) {  // every pair here runs as one
    for (size_t at : operations) EXPECT_TRUE(Fast_IsFusedKind(CommonEvent_Table[0].commands[at].fastKind)) << at;
  }
  Frames(1);
  for (int32_t n = 30; n < dest; ++n)
    EXPECT_EQ(Get(n), expected[static_cast<size_t>(n - 30)])
        << (n % 2 ? "condition " : "result ") << (n - 30) / 2;
}

// An operation run with its condition whose destination has lost its storage stores nothing, and
// the condition reads 0, as the two commands one by one do.
TEST_F(GameTest, OperationAndConditionOnADestinationWithoutStorage) {
  Load({Event({
      SetVar(0, V(15), V(1), 2, 0, 0),  // v15 = v1 + 2, v15 beyond the set once it shrinks
      If(0, V(15), 4, 1),               // v15 < 1: holds only when v15 reads 0
      Case(0, 1), Let(1, V(2), 7),
      EndBranch(0),
      Wait(0, 100),
  })});
  ASSERT_TRUE(Fast_IsFusedKind(CommonEvent_Table[0].commands[0].fastKind));
  Var_Running.variableSets[0].resize(10);
  Var_StorageMoved();
  Frames(1);
  EXPECT_EQ(Get(2), 7);
  EXPECT_EQ(Var_Running.variableSets[0].size(), 10u);
}

// The frame's command limit may fall after any command, prepared or plain, jump or not: the run
// goes on where it stopped, and the loop ends with the values of an uninterrupted one.
TEST_P(FlowTest, FrameLimitAfterAnyCommandResumesWhereItStopped) {
  Load({Event({
      Repeat(0, V(10)),
      Comment(1), Comment(1),
      SetVar(1, V(1), V(1), V(2), 0, 0),  // v1 = v1 + v2
      SetVar(1, V(3), V(1), 7, 0, 4),     // v3 = v1 % 7
      If(1, V(3), 0, 3),                  // v3 > 3
      Case(1, 1),
      SetVar(2, V(1), V(1), 1, 0, 1),     // v1 = v1 - 1
      EndBranch(1),
      LoopEnd(0),
      Cmd(0, {-1}),
  })}, GetParam());
  constexpr int32_t kLoops = 60;
  int32_t v1 = 0, v3 = 0;
  for (int i = 0; i < kLoops; ++i) {
    v1 += 3;
    v3 = v1 % 7;
    if (v3 > 3) --v1;
  }
  std::vector<int32_t>& v = Var_Running.variableSets[0];
  v[1] = 0;
  v[2] = 3;
  v[10] = kLoops;
  Game_CommandInterpreter r;
  r.commonEventId = 0;
  r.commands = &CommonEvent_Table[0].commands;
  r.line = 0;
  // Frames of one to seven commands, so that the limit falls after every command in turn.
  for (int call = 0; r.commands && call < 100000; ++call) {
    SystemInfo.commandCounter = Interp_FrameCommandLimit - (1 + call % 7);
    Interp_ExecuteCommand(r);
    ++r.line;
  }
  EXPECT_EQ(r.commands, nullptr);
  EXPECT_EQ(Get(1), v1);
  EXPECT_EQ(Get(3), v3);
}

// The hints that run two commands as one, and those that read a literal where it stands, take the
// same steps as the hints they stand for: with the frame's limit after every command in turn, the
// run stops at the same lines and ends with the same values.
TEST_F(GameTest, CombinedHintsStopWhereTheirReferenceHintsStop) {
  Load({Event({
      Repeat(0, V(10)),
      SetVar(1, V(1), V(1), V(2), 0, 0),  // v1 = v1 + v2
      SetVar(1, V(3), V(1), 7, 0, 4),     // v3 = v1 % 7, with the condition below it
      If(1, V(3), 0, 3),                  // v3 > 3
      Case(1, 1),
      SetVar(2, V(1), V(1), 1, 0, 1),     // v1 = v1 - 1
      EndBranch(1),                       // with the loop end below it
      SetVar(1, V(4), 1, 0, 1, 0),        // v4 += 1
      If(1, V(4), 1, 3),                  // v4 >= 3
      Case(1, 1),
      Let(2, V(4), 0),
      EndBranch(1),
      LoopEnd(0),
      Cmd(0, {-1}),
  })});
  std::vector<Game_EventCommand> prepared = CommonEvent_Table[0].commands;
  ASSERT_TRUE(Fast_IsFusedKind(prepared[2].fastKind));
  ASSERT_TRUE(Fast_IsFusedKind(prepared[7].fastKind));
  ASSERT_EQ(prepared[11].fastKind, FastKind_BranchEndLoopEnd);
  // The hints they stand for, from each command's code.
  std::vector<Game_EventCommand> reference = prepared;
  for (Game_EventCommand& c : reference) {
    const int32_t code = c.args[0];
    if (code >= Fast_Variable && code <= Fast_Variable + 44 && c.fastKind != FastKind_None)
      c.fastKind = static_cast<uint8_t>(Fast_VariableKind((code - Fast_Variable) / 10, code % 10));
    else if (code >= Fast_Condition && code <= Fast_Condition + 6 && c.fastKind != FastKind_None)
      c.fastKind = static_cast<uint8_t>(FastKind_Compare + (code - Fast_Condition));
    else if (c.fastKind == FastKind_BranchEndLoopEnd)
      c.fastKind = FastKind_BranchEnd;
  }
  struct Trace {
    std::vector<int32_t> lines;
    int32_t v1, v3, v4;
  };
  auto run = [](std::vector<Game_EventCommand>& list, int frameSize) {
    std::vector<int32_t>& v = Var_Running.variableSets[0];
    v[1] = v[3] = v[4] = 0;
    v[2] = 3;
    v[10] = 40;
    Game_CommandInterpreter r;
    r.ownCommands = list;
    r.commands = &r.ownCommands;
    r.line = 0;
    Trace t;
    for (int call = 0; r.commands && call < 100000; ++call) {
      SystemInfo.commandCounter = Interp_FrameCommandLimit - frameSize;
      Interp_ExecuteCommand(r);
      t.lines.push_back(r.commands ? r.line : -1);
      ++r.line;
    }
    t.v1 = v[1];
    t.v3 = v[3];
    t.v4 = v[4];
    return t;
  };
  for (int frameSize = 1; frameSize <= 9; ++frameSize) {
    const Trace a = run(prepared, frameSize), b = run(reference, frameSize);
    EXPECT_EQ(a.lines, b.lines) << frameSize;
    EXPECT_EQ(a.v1, b.v1) << frameSize;
    EXPECT_EQ(a.v3, b.v3) << frameSize;
    EXPECT_EQ(a.v4, b.v4) << frameSize;
  }
  const Trace once = run(prepared, 1000000);
  int32_t v1 = 0, v3 = 0;
  for (int i = 0; i < 40; ++i) {
    v1 += 3;
    v3 = v1 % 7;
    if (v3 > 3) --v1;
  }
  EXPECT_EQ(once.v1, v1);
  EXPECT_EQ(once.v3, v3);
  EXPECT_EQ(once.v4, 40 % 3);  // the second pair's branch, taken every third turn
}

TEST_P(FlowTest, LabelsJumpForwardBackwardAndRepairLoops) {
  Load({Event({
      Jump(0, "skip"),
      Let(0, V(1), 1),  // skipped
      Label(0, "skip"),
      Label(0, "top"),
      SetVar(0, V(0), 1, 0, 1, 0),
      If(0, V(0), 4, 3),
      Case(0, 1), Jump(1, "top"),  // back out of a branch: runs until v0 is 3
      EndBranch(0),
      Repeat(0, 5),
      SetVar(1, V(2), 1, 0, 1, 0),
      If(1, V(2), 1, 2),
      Case(1, 1), Jump(2, "out"),  // out of the loop: its stack entry goes
      EndBranch(1),
      LoopEnd(0),
      Let(0, V(3), 1),  // skipped
      Label(0, "out"),
      Wait(0, 100),
  })}, GetParam());
  Frames(1);
  EXPECT_EQ(Get(0), 3);
  EXPECT_EQ(Get(1), 0);
  EXPECT_EQ(Get(2), 2);
  EXPECT_EQ(Get(3), 0);
  const Game_CommandInterpreter& r = VzRun_CommonRunners().at(0).runners.at(0);
  EXPECT_TRUE(r.loopIndents.empty());
  EXPECT_TRUE(r.loopCounters.empty());
  if (GetParam()) {
    EXPECT_EQ(CommonEvent_Table[0].commands[0].jumpTargets.at(1), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(SpeedUp, FlowTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Compiled" : "Plain"; });

// ---- The per-frame command limit -----------------------------------------------------------------

int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

TEST_F(GameTest, EndlessLoopIsStoppedAtTheFrameLimitAndWaitsThreeFrames) {
  Interp_SetClockSource(FakeClock);
  g_now = 0;
  Load({Event({Loop(0), SetVar(1, V(0), 1, 0, 1, 0), LoopEnd(0)})});
  Frames(1);
  const int32_t first = Get(0);
  EXPECT_GT(first, 2000000);
  EXPECT_LT(first, 2500001);
  auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  // A quick frame: the frame-time line is empty.
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
            "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります");
  EXPECT_EQ(reports[0].substr(reports[0].find('\n'), 2), "\n\n");
  Frames(2);
  EXPECT_EQ(Get(0), first);  // waiting three frames (the reporting one included)
  Frames(1);
  EXPECT_GT(Get(0), first);
}

// Once the program is asked to end (a termination signal here, the window's close alike) no runner
// starts another command, so that the frame ends at once: not even an endless loop is reported as
// a frame past its limit, and the event goes on where it stopped were frames to come again.
TEST_F(GameTest, RunnersStartNoCommandOnceTheEndIsPending) {
  Load({Event({Let(0, V(0), 1), Wait(0, 1), Let(0, V(1), 1), Loop(0), SetVar(1, V(2), 1, 0, 1, 0), LoopEnd(0)})});
  Frames(1);
  EXPECT_EQ(Get(0), 1);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  Frames(3);
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(Get(1), 0);
  EXPECT_EQ(Get(2), 0);
  EXPECT_TRUE(VzRun_TakeReports().empty());
  Frames(2);
  EXPECT_EQ(Get(1), 1);
  EXPECT_GT(Get(2), 0);
  (void)VzRun_TakeReports();
}

TEST_F(GameTest, FrameLimitReportGivesTheFrameTimeOfASlowFrame) {
  Interp_SetClockSource(FakeClock);
  Load({Event({Loop(0), LoopEnd(0)})}, false);
  g_now = 1000000;
  VzRun_Frame();  // the frame starts at 1 s ...
  (void)VzRun_TakeReports();
  Interp_SetClockSource([]() -> int64_t { return Interp_FrameStartTime + 40000; });
  Frames(3);  // ... and each takes 40 ms
  auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("\n1フレームの処理時間が 40 msになっています、1フレームの処理はなるべく16ms以下にしてください\n"),
            std::string::npos)
      << reports[0];
}

TEST_F(GameTest, FrameLimitCountsEveryRunner) {
  // Each event runs about 3,000,000 commands; together they pass the limit in the second.
  Load({Event({Repeat(0, V(10)), SetVar(1, V(0), 1, 0, 1, 0), LoopEnd(0), Wait(0, 100)}),
        Event({Repeat(0, V(10)), SetVar(1, V(1), 1, 0, 1, 0), LoopEnd(0), Wait(0, 100)})});
  Var_Running.variableSets[0][10] = 1500000;
  Frames(1);
  EXPECT_EQ(Get(0), 1500000);
  EXPECT_LT(Get(1), 1500000);
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
}

TEST_F(GameTest, CheapCommandsRunInOneCallAndTheLastCountReturnsTrue) {
  Load({Event({Wait(0, 100)})});
  Game_CommandInterpreter r;
  r.ownCommands = {Comment(0), Comment(0), Cmd(0, {-1})};
  r.commands = &r.ownCommands;
  r.line = 0;
  SystemInfo.commandCounter = Interp_FrameCommandLimit - 1;
  EXPECT_TRUE(Interp_ExecuteCommand(r));
  EXPECT_EQ(r.line, 0);  // one comment ran; the runner advances past it
  EXPECT_EQ(SystemInfo.commandCounter, Interp_FrameCommandLimit);
  // Comments, debug texts and other cheap commands all run within one call, up to the end code.
  r.ownCommands = {Comment(0), Cmd(0, {106}, {"text"}), Cmd(0, {107}), Comment(0), Let(0, V(0), 1),
                   Cmd(0, {-1})};
  r.line = 0;
  SystemInfo.commandCounter = 0;
  EXPECT_TRUE(Interp_ExecuteCommand(r));
  EXPECT_EQ(r.commands, nullptr);
  EXPECT_EQ(Get(0), 1);
  EXPECT_EQ(SystemInfo.commandCounter, 5);
}

// A plain run marks what the resolution of its IDs marks: a variable operation clears the map
// override and asks the map to refresh its events; a condition clears the override only when it
// reads a variable.
TEST_F(GameTest, PlainRunsMarkTheStoreAsTheirOperandsTouchIt) {
  Load({Event({Wait(0, 100)})}, false);
  struct Run {
    std::vector<Game_EventCommand> commands;
    int32_t override;
    uint8_t refresh;
  };
  const Run runs[] = {
      {{Let(0, V(0), 7)}, -1, 1},
      {{If(0, V(0), 0, 3), Case(0, 1), EndBranch(0)}, -1, 0},
      {{If(0, 5, 0, 3), Case(0, 1), EndBranch(0)}, 12, 0},
      {{Comment(0), If(0, 5, 0, 3), Let(0, V(1), 2), Comment(0)}, -1, 1},
  };
  for (const Run& c : runs) {
    Game_CommandInterpreter r;
    r.ownCommands = c.commands;
    r.ownCommands.push_back(Cmd(0, {-1}));
    r.commands = &r.ownCommands;
    r.line = 0;
    Var_Running.mapOverride = 12;
    Interp_EventRefreshFlag = 0;
    SystemInfo.commandCounter = 0;
    Interp_ExecuteCommand(r);
    EXPECT_EQ(r.commands, nullptr);
    EXPECT_EQ(Var_Running.mapOverride, c.override) << c.commands.size() << " commands";
    EXPECT_EQ(Interp_EventRefreshFlag, c.refresh) << c.commands.size() << " commands";
  }
}

// A condition and the case below it are two commands, wherever the frame's limit falls; a case
// at another indent reads its own indent's state (here 0: not taken, on to its branch end).
TEST_F(GameTest, PlainConditionAndItsFirstCaseCountAndMatchOneByOne) {
  Load({Event({Wait(0, 100)})}, false);
  struct Run {
    std::vector<Game_EventCommand> commands;
    int allowed;  // commands the frame still allows
    int32_t line;  // where the run stopped
    int32_t v1, v2;
    int32_t v0 = 5;  // 5: "v0 > 3" holds; 1: it does not, and the case goes on after line 3
  };
  const std::vector<Game_EventCommand> sameIndent = {If(0, V(0), 0, 3), Case(0, 1), Let(1, V(1), 1),
                                                     EndBranch(0), Let(0, V(2), 1), Cmd(0, {-1})};
  const std::vector<Game_EventCommand> deeperCase = {If(0, V(0), 0, 3), Case(1, 1), Let(2, V(1), 1),
                                                     EndBranch(1), Let(0, V(2), 1), Cmd(0, {-1})};
  const Run runs[] = {
      {sameIndent, 1, 0, 0, 0}, {sameIndent, 2, 1, 0, 0}, {sameIndent, 3, 2, 1, 0}, {sameIndent, 5, 4, 1, 1},
      {deeperCase, 2, 2, 0, 0}, {deeperCase, 9, 6, 0, 1},  // the case goes on after line 2
      {sameIndent, 1, 0, 0, 0, 1}, {sameIndent, 2, 2, 0, 0, 1}, {sameIndent, 3, 3, 0, 0, 1},
      {sameIndent, 4, 4, 0, 1, 1}, {deeperCase, 2, 2, 0, 0, 1}, {deeperCase, 9, 6, 0, 1, 1},
  };
  for (const Run& run : runs) {
    std::vector<int32_t>& v = Var_Running.variableSets[0];
    v[0] = run.v0;
    v[1] = v[2] = 0;
    Game_CommandInterpreter r;
    r.ownCommands = run.commands;
    r.commands = &r.ownCommands;
    r.line = 0;
    SystemInfo.commandCounter = Interp_FrameCommandLimit - run.allowed;
    Interp_ExecuteCommand(r);
    const std::string which = std::to_string(run.allowed) + (&run.commands == &sameIndent ? " same" : " deeper") +
                              " v0 " + std::to_string(run.v0);
    if (run.line < static_cast<int32_t>(run.commands.size())) EXPECT_EQ(r.line, run.line) << which;
    else EXPECT_EQ(r.commands, nullptr) << which;
    EXPECT_EQ(Get(1), run.v1) << which;
    EXPECT_EQ(Get(2), run.v2) << which;
  }
}

// ---- Child runners ------------------------------------------------------------------------------

TEST_F(GameTest, DeepChainOfCalleesRunsDeepestFirstAndCallersGoOnInTheSameFrame) {
  Load({Event({Wait(0, 100)}, 0)});
  Var_Running.commonSelfInts[0][3] = 42;
  // 500 levels below the top: each level adds 1 to v1 when its callee has ended.
  Game_CommandInterpreter top;
  Game_CommandInterpreter* level = &top;
  for (int depth = 0; depth <= Interp_MaxCallDepth; ++depth) {
    level->depth = depth;
    level->commonEventId = 0;
    level->ownCommands = {SetVar(0, V(1), 1, 0, 1, 0), Cmd(0, {-1})};
    level->commands = &level->ownCommands;
    level->line = 0;
    if (depth == Interp_MaxCallDepth) break;
    level->children.emplace_back();  // the call moves nothing that the child needs
    level->children.front().parent = level;
    level = &level->children.front();
  }
  top.returnDest = V(2);
  top.returnSource = 15000000 + 0 * 100 + 3;
  Interp_Run(top);
  EXPECT_EQ(Get(1), Interp_MaxCallDepth + 1);
  EXPECT_EQ(Get(2), 42);  // the return value was stored before the caller went on
  EXPECT_TRUE(top.children.empty());
  EXPECT_EQ(top.commands, nullptr);
}

TEST_F(GameTest, CopiesOfARunnerRunTheirOwnListCopy) {
  Load({Event({Wait(0, 100)}, 0)});
  Game_CommandInterpreter a;
  a.ownCommands = {SetVar(0, V(0), 1, 0, 1, 0), Cmd(0, {-1})};
  a.commands = &a.ownCommands;
  a.children.emplace_back();
  std::vector<Game_CommandInterpreter> list;
  list.push_back(a);
  list.resize(20);  // moves the copy
  EXPECT_EQ(list[0].commands, &list[0].ownCommands);
  EXPECT_EQ(list[0].children.front().parent, &list[0]);
  list[0].children.clear();
  a.ownCommands.clear();  // the source's list is no longer used by the copy
  Interp_Run(list[0]);
  EXPECT_EQ(Get(0), 1);
}

// ---- Operands ---------------------------------------------------------------------------------------

TEST_F(GameTest, RelativeOperandsNameTheRunningEvent) {
  Load({Event({Wait(0, 100)}, 0), Event({Wait(0, 100)}, 0), Event({Wait(0, 100)}, 0)});
  Game_CommandInterpreter r;
  r.commonEventId = 2;
  Interp_StoreValue(r, 1600003, 9);
  EXPECT_EQ(Var_Running.commonSelfInts[2][3], 9);
  EXPECT_EQ(Interp_ResolveValue(r, 1600003), 9);
  // Without a map event the map self-variable form reads as the literal 999,993 ...
  EXPECT_EQ(Interp_ResolveValue(r, 1100003), 999993);
  // ... and cannot be stored into.
  Interp_StoreValue(r, 1100003, 5);
  auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
            "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100003");
  // A map-event runner's common self form lands below every common event: nothing is stored.
  Game_CommandInterpreter m;
  m.mapEventId = 4;
  Interp_StoreValue(m, 1600005, 9);
  EXPECT_EQ(Interp_ResolveValue(m, 1600005), 0);
}

TEST_F(GameTest, StoresIntoWatchedVariablesAreTracedInTheDebugText) {
  Load({Event({Wait(0, 100)}, 0)});
  Debug_Window.openFlag = 1;
  Debug_VariableWatchSet.insert(V(1));
  Game_CommandInterpreter r;
  r.commonEventId = 0;
  Interp_StoreValue(r, V(2), 4);  // not watched
  EXPECT_EQ(Debug_Text, "");
  Interp_StoreValue(r, V(1), 5);
  EXPECT_EQ(Debug_Text.rfind("# ValWatch=>  2000001 = 5\r\n     -->[", 0), 0u) << Debug_Text;
  EXPECT_EQ(Debug_Window.updatePendingFlag, 1);
  EXPECT_EQ(Get(1), 5);
}

// A plain variable operation run among other plain commands is traced as well.
TEST_F(GameTest, PlainRunsTraceStoresIntoWatchedVariables) {
  Load({Event({Wait(0, 100)}, 0)});
  Debug_Window.openFlag = 1;
  Debug_VariableWatchSet.insert(V(1));
  Game_CommandInterpreter r;
  r.ownCommands = {Comment(0), Let(0, V(2), 3), Let(0, V(1), 7), Comment(0), Cmd(0, {-1})};
  r.commands = &r.ownCommands;
  r.line = 0;
  Interp_ExecuteCommand(r);
  EXPECT_EQ(Get(1), 7);
  EXPECT_EQ(Get(2), 3);
  EXPECT_EQ(Debug_Text.rfind("# ValWatch=>  2000001 = 7\r\n", 0), 0u) << Debug_Text;
}

// Shake type 0 shakes vertically, 1 sideways (above), 2 stops both; amplitude and speed are
// powers of two from the flag's nibbles, frames one more than the value.
TEST_F(GameTest, ScreenShakeVerticalAndStop) {
  Load({Event({Wait(0, 100)}, 0)});
  Var_Running.variableSets[0][0] = 9;
  Game_CommandInterpreter r;
  r.ownCommands = {Cmd(0, {280, 0x0012, V(0)}), Cmd(0, {280, 0x0134, 19}), Cmd(0, {280, 0x0200, 0}), Cmd(0, {-1})};
  r.commands = &r.ownCommands;
  CurrentMap.shakeFramesX = 0;
  Interp_ExecuteCommand(r);
  EXPECT_EQ(CurrentMap.shakeAmplitudeY, 4);
  EXPECT_EQ(CurrentMap.shakeSpeedY, 2);
  EXPECT_EQ(CurrentMap.shakeDirectionY, 1);
  EXPECT_EQ(CurrentMap.shakeFramesY, 10);
  EXPECT_EQ(CurrentMap.shakeFramesX, 0);
  ++r.line;
  Interp_ExecuteCommand(r);
  EXPECT_EQ(CurrentMap.shakeAmplitudeX, 16);
  EXPECT_EQ(CurrentMap.shakeSpeedX, 8);
  EXPECT_EQ(CurrentMap.shakeFramesX, 20);
  EXPECT_EQ(CurrentMap.shakeFramesY, 10);
  ++r.line;
  Interp_ExecuteCommand(r);
  EXPECT_EQ(CurrentMap.shakeFramesX, 0);
  EXPECT_EQ(CurrentMap.shakeFramesY, 0);
  EXPECT_EQ(CurrentMap.shakeAmplitudeY, 4);  // only the frames are stopped
}

TEST_F(GameTest, InlineCommandsOfTheMapTheWindowsAndTheScene) {
  Load({Event({Wait(0, 100)}, 0)});
  CurrentMap.tileAttributes.assign(64, 0);
  CurrentMap.initialTileAttributes.assign(64, 5);
  BasicData.settingWords[15] = 229;
  Var_Running.variableSets[0][0] = 20;
  Game_CommandInterpreter r;
  r.ownCommands = {Cmd(0, {240, V(0), 77}), Cmd(0, {280, 0x0123, 29}), Cmd(0, {230}),
                   Cmd(0, {104}), Cmd(0, {105}), Cmd(0, {-1})};
  r.commands = &r.ownCommands;
  for (int i = 0; i < 5; ++i) {  // each of these ends the call: the runner advances
    EXPECT_TRUE(Interp_ExecuteCommand(r));
    ++r.line;
  }
  EXPECT_EQ(CurrentMap.tileAttributes[36], 77);  // chip 20 from a variable, version 229: + 16
  EXPECT_EQ(CurrentMap.shakeAmplitudeX, 8);
  EXPECT_EQ(CurrentMap.shakeSpeedX, 4);
  EXPECT_EQ(CurrentMap.shakeFramesX, 30);
  EXPECT_EQ(CurrentMap.shakeFramesY, 0);
  EXPECT_EQ(SystemState.eventsKeepMoving, 1);
  EXPECT_EQ(SystemInfo.forceClose, 1);
  EXPECT_EQ(SystemInfo.closeWhenFinished, 1);
  // The attribute table back from its copy.
  r.ownCommands = {Cmd(0, {240, -1000000, 0}), Cmd(0, {-1})};
  r.line = 0;
  Interp_ExecuteCommand(r);
  EXPECT_EQ(CurrentMap.tileAttributes[36], 5);
  // Choices wait while a message is pending, and run again next time.
  SystemInfo.messagePendingText = "hello";
  r.ownCommands = {Cmd(0, {102, 2}, {"yes", "no"}), Cmd(0, {-1})};
  r.line = 0;
  EXPECT_FALSE(Interp_ExecuteCommand(r));
  EXPECT_EQ(r.line, 0);
  SystemInfo.messagePendingText.clear();
  EXPECT_TRUE(Interp_ExecuteCommand(r));
  // Return to the title ends the event and the scene.
  r.ownCommands = {Cmd(0, {174}), Cmd(0, {-1})};
  r.line = 0;
  EXPECT_TRUE(Interp_ExecuteCommand(r));
  EXPECT_EQ(SystemInfo.sceneState, 0);
  EXPECT_EQ(r.commands, nullptr);
}

TEST_F(GameTest, PendingStringInputEndsAndStoresThePrefix) {
  Load({Event({Wait(0, 100)}, 0)});
  BasicData.settingWords[15] = 202;
  for (const bool escape : {true, false}) {
    Game_CommandInterpreter r;
    r.inputHandle = 3;
    r.inputNoCancel = 1;  // Escape still cancels under data version 202
    r.inputVariable = 3000002;
    r.inputPrefix = escape ? "esc:" : "done:";
    SystemInfo.stringInputActive = 1;
    Game_InputState.escapePressed = escape;
    Interp_Run(r);
    EXPECT_EQ(r.inputHandle, 0);
    EXPECT_EQ(SystemInfo.stringInputActive, 0);
    EXPECT_EQ(SystemState.stringInputState, escape ? -1 : 0);
    EXPECT_EQ(Var_ReadString(3000002, nullptr), escape ? "esc:" : "done:");
  }
  Game_InputState.escapePressed = false;
}

TEST_F(GameTest, ReadingADatabaseCellThatDoesNotExistIsReportedWithTheRunnersLine) {
  Load({Event({Wait(0, 1), Let(0, V(0), 1009000000), Wait(0, 100)})});
  Frames(3);
  auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 2u);  // the cell's own report, then the runner's
  // The runner looks once the dispatcher returns: at the wait after the reading command.
  EXPECT_EQ(reports[1], "Ev-1 Common0 Line2 DBの存在しない部分を読みに行こうとしました\n\n");
  EXPECT_EQ(Db_AccessErrorFlag, 0);
}

// ---- Event starts ----------------------------------------------------------------------------------

TEST_F(GameTest, QueuedCommonEventStartsBeforeAnAutoStartOne) {
  Load({Event({Cmd(0, {211, 500001}), Let(0, V(7), 1), Wait(0, 100)}),
        Event({SetVar(0, V(5), V(6), 1, 0, 0)}, 0),
        Event({SetVar(0, V(6), V(5), 1, 0, 0), Let(0, V(7), 2)}, 0x21, V(7), 1)});
  Frames(1);
  EXPECT_EQ(Get(7), 1);
  Frames(1);
  EXPECT_EQ(Get(5), 1);
  EXPECT_EQ(Get(6), 2);
}

TEST_F(GameTest, QueuedCommonEventStartsBeforeAFlaggedMapEventAndAnAutoStartEventStartsAgain) {
  Load({Event({Let(0, V(5), 1)}, 0)});
  CurrentMap.mapId = 1;
  Game_Event e;
  e.id = 4;
  e.trigger = 1;  // auto-start: the start flag stays while the page is active
  e.startFlag = 1;
  e.commands = {SetVar(0, V(6), V(5), 10, 0, 0), SetVar(0, V(7), 1, 0, 1, 0), Wait(0, 2),
                Cmd(0, {-1})};
  // Its one page is the active one, so a refresh of the map's events keeps it.
  e.storedEvent.pages[0].trigger = 1;
  e.storedEvent.pages[0].commands = e.commands;
  e.pageIndex = 0;
  CurrentMap.events.push_back(e);
  SystemInfo.windowState[10] = 0;  // common event 0 queued in the same frame
  Frames(1);
  EXPECT_EQ(Get(6), 11);  // the queued event ran first
  EXPECT_EQ(Get(7), 1);
  Frames(2);
  EXPECT_EQ(Get(7), 2);
  EXPECT_EQ(CurrentMap.events[0].startFlag, 1);
}

TEST_F(GameTest, QueueByOffsetIsClampedToTheLastCommonEvent) {
  Load({Event({Cmd(0, {211, 650000}), Wait(0, 100)}), Event({Wait(0, 1)}, 0)});
  Frames(1);
  EXPECT_EQ(SystemInfo.windowState[10], 1);
}

// A started common event runs from the table's list; when the table is read again (or an event
// file replaces it) while the event runs, the runner goes on with the list it started.
TEST_F(GameTest, ARunningCommonEventKeepsItsListWhenTheTableIsReadAgain) {
  Load({Event({Let(0, V(1), 1), Wait(0, 2), Let(0, V(2), 2), Let(0, V(0), -5)}, 0x01, V(0), -1)});
  Frames(1);
  ASSERT_EQ(SystemState.mainRunner.commands, &CommonEvent_Table[0].commands) << "no copy at the start";
  EXPECT_EQ(Get(1), 1);
  WriteGame({Event({Let(0, V(3), 3)}, 0)});
  ASSERT_EQ(CommonEvent_LoadFile("BasicData/CommonEvent.dat"), 1);
  Frames(3);
  EXPECT_EQ(Get(2), 2) << "the rest of the list it started";
  EXPECT_EQ(Get(3), 0);
  EXPECT_EQ(Get(0), -5);

  // An event file read over the running event.
  Var_Running.variableSets[0][0] = 0;
  Var_Running.variableSets[0][2] = 0;
  CommonEvent_Table[0] = Event({Let(0, V(1), 1), Wait(0, 2), Let(0, V(2), 2), Let(0, V(0), -5)}, 0x01, V(0), -1);
  Interp_SetupMainRunner();
  Frames(1);
  const std::vector<uint8_t> file = gdw::MakeCommonFile({Event({Let(0, V(4), 4)}, 0)});
  ASSERT_EQ(CommonEvent_ReadCommonBytes(file.data(), file.size(), 0), 1);
  Frames(3);
  EXPECT_EQ(Get(2), 2);
  EXPECT_EQ(Get(4), 0);
}

// ---- Mended searches ------------------------------------------------------------------------------

// Runs a bare list (no end code) in a runner of its own.
int32_t RunList(std::vector<Game_EventCommand> list, Game_CommandInterpreter* out = nullptr) {
  Game_CommandInterpreter r;
  r.ownCommands = std::move(list);
  r.commands = &r.ownCommands;
  r.line = 0;
  Interp_Run(r);
  if (out) *out = r;
  return r.line;
}

TEST_F(GameTest, SearchesThatFindNothingEndTheEventInsteadOfLeavingTheList) {
  Load({Event({Wait(0, 100)}, 0)});
  Game_CommandInterpreter r;
  // A loop end whose loop start has another indent: the backward search ends the event.
  RunList({Loop(1), LoopEnd(0), Let(0, V(0), 3)}, &r);
  EXPECT_EQ(r.commands, nullptr);
  EXPECT_EQ(Get(0), 0);
  // A branch case with no later command at its indent.
  RunList({If(0, V(0), 2, 1), Case(0, 1), Let(1, V(1), 1)}, &r);
  EXPECT_EQ(r.commands, nullptr);
  EXPECT_EQ(Get(1), 0);
  // A list without its end code ends at its last command.
  RunList({Let(0, V(2), 2)}, &r);
  EXPECT_EQ(r.commands, nullptr);
  EXPECT_EQ(Get(2), 2);
  // A break without a loop end stays where it is.
  RunList({Loop(0), Break(1), Let(1, V(3), 3)}, &r);
  EXPECT_EQ(Get(3), 3);
}

}  // namespace
