// The common-event speed-up pass: what it compiles and leaves, where the compiled forms differ
// from the plain ones, and that nothing compiled outlives the storage it names.
#include <climits>

#include "InterpTestUtil.h"

using namespace interptest;

namespace {

int32_t CodeAt(size_t event, size_t line) { return CommonEvent_Table[event].commands[line].args[0]; }

TEST_F(GameTest, PassCompilesTheFormsItMayAndLeavesTheOthers) {
  Load({Event({
      Comment(0), Comment(0), Comment(0),  // 0-2: one jump over the run
      Let(0, V(1), 9),
      SetVar(0, V(1), 0, 0, 4, 0),  // 4: divides by 0 + 0: stays 121
      SetVar(0, V(1), 2, 0, 4, 0),  // 5: divides by 2: 210040
      SetVar(0, V(1), 2, 0, 0, 0, 1),  // 6: clamped: stays as it is
      SetVar(0, V(2), 3000000, 0, 0, 0),  // 7: a string on the right: stays as it is
      SetVar(0, 9000000, 2, 3, 0, 0),  // 8: a system value has no storage: stays
      Cmd(0, {106}, {"shown only in test play"}),  // 9: becomes a comment
      Let(0, V(3), 1),
      Cmd(0, {106}, {"MessageBox:kept"}),  // 11
  })});
  EXPECT_EQ(CodeAt(0, 0), 103000);
  EXPECT_EQ(CommonEvent_Table[0].commands[0].jumpTargets, (std::vector<int32_t>{2}));
  EXPECT_EQ(CodeAt(0, 3), 210000);
  EXPECT_EQ(CodeAt(0, 4), 121);
  EXPECT_EQ(CommonEvent_Table[0].commands[4].jumpTargets, (std::vector<int32_t>{2, 4, 0}));
  EXPECT_EQ(CodeAt(0, 5), 210040);
  EXPECT_EQ(CodeAt(0, 6), 121);
  EXPECT_TRUE(CommonEvent_Table[0].commands[6].jumpTargets.empty());
  EXPECT_TRUE(CommonEvent_Table[0].commands[7].jumpTargets.empty());
  EXPECT_TRUE(CommonEvent_Table[0].commands[8].jumpTargets.empty());
  EXPECT_EQ(CodeAt(0, 9), 103);
  EXPECT_EQ(CodeAt(0, 11), 106);
  // A second pass over the prepared table gives the same table.
  const auto before = CommonEvent_Table[0].commands;
  Interp_SpeedUpCommonEvents(Var_Running);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(CommonEvent_Table[0].commands[i].args, before[i].args) << i;
    EXPECT_EQ(CommonEvent_Table[0].commands[i].jumpTargets, before[i].jumpTargets) << i;
  }
  Frames(1);
  EXPECT_EQ(Get(1), 2);  // 9 / 1 (0 + 0 taken as 1), / 2, = 2 clamped

  // Comments at the very end of a list (no end code after them) stay.
  CommonEvent_Table.push_back(Event({}, 0));
  CommonEvent_Table.back().commands = {Let(0, V(0), 1), Comment(0), Comment(0)};
  Interp_SpeedUpCommonEvents(Var_Running);
  EXPECT_EQ(CodeAt(1, 1), 103);
  EXPECT_EQ(CodeAt(1, 2), 103);
}

TEST_F(GameTest, ValWatchInTestPlayLeavesEveryEventAsLoaded) {
  App_TestPlay = 1;
  Load({Event({Let(0, V(0), 1), Comment(0), Comment(0), Let(0, V(0), 2)}),
        Event({Cmd(0, {106}, {"ValWatch:ON=2000000"})}, 0)});
  EXPECT_EQ(CodeAt(0, 0), 121);
  EXPECT_EQ(CodeAt(0, 1), 103);
  for (const Game_CommonEvent& e : CommonEvent_Table)
    for (const Game_EventCommand& c : e.commands) EXPECT_TRUE(c.jumpTargets.empty());
}

// Compiled arithmetic wraps in 32 bits; the plain command saturates.
class ArithmeticTest : public GameTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ArithmeticTest, CompiledFormsWrapWherePlainOnesSaturate) {
  Load({Event({
      SetVar(0, V(2), V(0), V(1), 0, 0),  // 1.5e9 + 1e9
      SetVar(0, V(3), V(0), V(1), 0, 2),  // 1.5e9 x 1e9
      SetVar(0, V(4), V(5), -1, 0, 3),    // INT_MIN / -1
      SetVar(0, V(6), V(5), -1, 0, 4),    // INT_MIN mod -1
      SetVar(0, V(8), 0, 0, 4, 0),        // 8 /= 0 + 0: unchanged
      SetVar(0, V(9), 0, 0, 5, 0),        // 9 %= 0: 0
      SetVar(0, V(10), -1, 0, 4, 0),      // INT_MIN /= -1
      SetVar(0, V(11), V(0), V(1), 0, 0, 1),  // clamped: never compiled
      Wait(0, 100),
  })}, GetParam());
  std::vector<int32_t>& v = Var_Running.variableSets[0];
  v[0] = 1500000000;
  v[1] = 1000000000;
  v[5] = INT_MIN;
  v[8] = 8;
  v[9] = 9;
  v[10] = INT_MIN;
  Frames(1);
  if (GetParam()) {
    EXPECT_EQ(v[2], static_cast<int32_t>(2500000000u));
    EXPECT_EQ(v[3], static_cast<int32_t>(static_cast<uint32_t>(1500000000ull * 1000000000ull)));
    EXPECT_EQ(v[4], INT_MIN);
    EXPECT_EQ(v[10], INT_MIN);
  } else {
    EXPECT_EQ(v[2], 2000000000);
    EXPECT_EQ(v[3], 2000000000);
    EXPECT_EQ(v[4], 2000000000);
    EXPECT_EQ(v[10], 2000000000);
  }
  EXPECT_EQ(v[6], 0);
  EXPECT_EQ(v[8], 8);
  EXPECT_EQ(v[9], 0);
  EXPECT_EQ(v[11], 999999);
}

INSTANTIATE_TEST_SUITE_P(SpeedUp, ArithmeticTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Compiled" : "Plain"; });

// ---- Nothing compiled points into storage that moves ----------------------------------------------

constexpr int32_t Cdb(int32_t type, int32_t data, int32_t item) {
  return 1100000000 + type * 1000000 + data * 100 + item;
}
// Database command on the changeable database: operator 0, write (0) or read (1).
Game_EventCommand Db(int32_t type, int32_t data, int32_t item, bool read, int32_t variable) {
  return Cmd(0, {250, type, data, item, 1 << 8 | (read ? 1 : 0) << 12, variable});
}

// A type given by name becomes its number from the index of the command's database: user (kind 0),
// changeable (1) and system (2) each look in their own index.
TEST_F(GameTest, DatabaseTypeNamesAreLookedUpInTheirOwnDatabase) {
  Load({Event({Wait(0, 1)}, 0)});
  Db_TypeNameIndex[0]["Named"] = 10;  // changeable
  Db_TypeNameIndex[1]["Named"] = 11;  // system
  Db_TypeNameIndex[2]["Named"] = 12;  // user
  std::vector<Game_EventCommand> named;
  for (int32_t kind : {0, 1, 2})
    named.push_back(Cmd(0, {250, -1, 0, 0, kind << 8 | 1 << 12 | 0x10000, V(0)}, {"", "Named"}));
  CommonEvent_Table.push_back(Event(named, 0));
  Interp_SpeedUpCommonEvents(Var_Running);
  const auto& commands = CommonEvent_Table.back().commands;
  const int32_t expected[3] = {12, 10, 11};
  for (size_t kind = 0; kind < 3; ++kind) {
    EXPECT_EQ(commands[kind].args[1], expected[kind]) << kind;
    EXPECT_EQ(commands[kind].args[4] & 0x10000, 0) << kind;
  }
}

TEST_F(GameTest, DatabaseFastCodesFindTheirRowAtEveryExecution) {
  Load({Event({
      Db(0, 7, 1, true, V(0)),   // row 7 of 5: the item's initial value
      Db(0, 3, 0, false, V(1)),  // cell (3, 0) = v1
      Db(0, 3, 0, true, V(2)),
      SetVar(0, Cdb(0, 4, 0), V(3), 0, 0, 0),  // cell (4, 0) = v3 through a prepared operand
      Db(0, 4, 0, true, V(4)),
      Wait(0, 1),
  })});
  ASSERT_EQ(CodeAt(0, 0), 250101);
  ASSERT_EQ(CodeAt(0, 1), 250100);
  ASSERT_EQ(CodeAt(0, 3), 210000);
  Var_Running.variableSets[0][1] = 11;
  Var_Running.variableSets[0][3] = 44;
  Frames(1);
  EXPECT_EQ(Get(0), 7);
  EXPECT_EQ(Get(2), 11);
  EXPECT_EQ(Get(4), 44);

  // The rows go away and the store is replaced, without a new pass.
  Db_EnsureDataCount(Db_ChangeableDb, 0, 1);
  Var_Construct();
  Var_Running.variableSets[0][1] = 12;
  Var_Running.variableSets[0][3] = 55;
  Frames(2);
  EXPECT_EQ(Get(0), 7);
  EXPECT_EQ(Get(2), 12);  // the write grew the type again
  EXPECT_EQ(Get(4), 0);   // row 4 is gone: nothing was stored there, its reading is the default
  EXPECT_EQ(Db_GetDataCount(Db_ChangeableDb, 0), 4);
  EXPECT_EQ(Db_ChangeableDb.typeData[0].rows[3].ints[0], 12);
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

TEST_F(GameTest, DatabaseFastCodeRefusesANegativeDataNumber) {
  Load({Event({Db(0, V(5), 0, false, V(1)), Wait(0, 100)})});
  ASSERT_EQ(CodeAt(0, 0), 250100);
  Var_Running.variableSets[0][5] = -1;
  Frames(1);
  auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')), "DB操作：データ番号がマイナスです！ => データ -1");
  EXPECT_EQ(Db_GetDataCount(Db_ChangeableDb, 0), 5);
}

TEST_F(GameTest, DatabaseFastCodeNeverGrowsATypeBeyondTheDataNumbersOfACellId) {
  Load({Event({Db(0, V(5), 0, false, V(1)), Wait(0, 100)})});
  ASSERT_EQ(CodeAt(0, 0), 250100);
  Var_Running.variableSets[0][5] = 1000000000;
  Frames(1);
  EXPECT_EQ(Db_GetDataCount(Db_ChangeableDb, 0), 5);
}

TEST_F(GameTest, PreparedCommonSelfSlotsFollowTheReplacedStore) {
  Load({Event({SetVar(0, 1600003, 1, 0, 1, 0), Wait(0, 1)})});
  ASSERT_EQ(CodeAt(0, 0), 210010);
  Frames(1);
  EXPECT_EQ(Var_Running.commonSelfInts[0][3], 1);
  Var_Construct();
  Frames(2);
  EXPECT_EQ(Var_Running.commonSelfInts[0][3], 1);
}

}  // namespace
