// The variable operation (code 121) as the plain command runs it: operators, saturation and
// clamps as a table; random ranges; ranges of destinations; text destinations; its reports.
#include <chrono>
#include <climits>
#include <csignal>

#include "HangGuard.h"
#include "InterpTestUtil.h"
#include "Random.h"
#include "vzplat/WinUser.h"

using namespace interptest;

namespace {

class VariableTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load({Event({Wait(0, 100)}, 0)});
    runner_.commonEventId = 0;
  }
  // Runs one command in a common-event runner.
  void Run(std::vector<int32_t> args) {
    command_ = Cmd(0, std::move(args));
    runner_.current = &command_;
    EXPECT_TRUE(Interp_CmdVariable(runner_));
  }
  std::vector<int32_t>& vars() { return Var_Running.variableSets[0]; }

  Game_CommandInterpreter runner_;
  Game_EventCommand command_;
};

struct Row {
  const char* what;
  int32_t a, b;  // right sides; V(n) names v[n]
  int assign, calc, bits;
  int32_t current;  // the destination before
  int32_t expected;
};

TEST_F(VariableTest, OperatorsSaturationAndClampsTable) {
  const Row rows[] = {
      {"7 / 0 takes 1", 7, 0, 0, 3, 0, 0, 7},
      {"%= 0 gives 0", 0, 0, 5, 0, 0, 9, 0},
      {"sum saturates", V(10), V(11), 0, 0, 0, 0, 2000000000},
      {"sum saturates, clamped", V(10), V(11), 0, 0, 1, 0, 999999},
      {"product saturates low", V(10), -2, 0, 2, 0, 0, -2000000000},
      {"difference saturates low", V(12), 1, 0, 1, 0, 0, -2000000000},
      {"+= saturates", 5, 0, 1, 0, 0, 2000000000, 2000000000},
      {"-= saturates", 5, 0, 2, 0, 0, -2000000000, -2000000000},
      {"*= saturates", V(10), 0, 3, 0, 0, 2, 2000000000},
      {"clamp low", -1000000 + 1, -5, 0, 0, 1, 0, -999999},
      {"INT_MIN / -1", V(12), -1, 0, 3, 0, 0, 2000000000},
      {"INT_MIN mod -1", V(12), -1, 0, 4, 0, 0, 0},
      {"a quotient is exact", V(12), 1, 0, 3, 0, 0, INT_MIN},
      {"/= is exact", 1, 0, 4, 0, 0, INT_MIN, INT_MIN},
      {"abs is exact", V(13), -1, 8, 5, 0, 0, 2100000000},  // X = v13 AND -1
      {"INT_MIN /= -1", -1, 0, 4, 0, 0, INT_MIN, 2000000000},
      {"INT_MIN %= -1", -1, 0, 5, 0, 0, INT_MIN, 0},
      {"mod keeps the sign of A", -7, 3, 0, 4, 0, 0, -1},
      {"and", 12, 10, 0, 5, 0, 0, 8},
      {"max", 3, 0, 6, 0, 0, 5, 5},
      {"min", 3, 0, 7, 0, 0, 5, 3},
      {"abs", -5, 0, 8, 0, 0, 0, 5},
      {"abs of INT_MIN saturates", V(12), 0, 8, 0, 0, 0, 2000000000},
      {"angle 0,1", 0, 1, 9, 0, 0, 0, 900},
      {"angle -1,0", -1, 0, 9, 0, 0, 0, 1800},
      {"angle 0,-1", 0, -1, 9, 0, 0, 0, 2700},
      {"sin 900", 900, 0, 10, 0, 0, 0, 1000},
      {"cos 900", 900, 0, 11, 0, 0, 0, 0},
      {"assignment 12 stores nothing", 5, 0, 12, 0, 0, 77, 77},
      {"calculation 7 has no value: 0", 5, 6, 0, 7, 0, 77, 0},
      {"real: 2 x (7 / 2)", 7, 2, 3, 3, 2, 2, 7},
      {"real: product saturates", V(10), V(11), 0, 2, 2, 0, 2000000000},
      {"real: calculation 6 gives 0", 5, 6, 1, 6, 2, 4, 4},
      {"real: %= uses the integer part", 5, 0, 5, 0, 2, 17, 2},
  };
  for (const Row& row : rows) {
    vars()[10] = 1500000000;
    vars()[11] = 1000000000;
    vars()[12] = INT_MIN;
    vars()[13] = -2100000000;
    vars()[1] = row.current;
    Run({121, V(1), row.a, row.b, Ops(row.assign, row.calc, row.bits)});
    EXPECT_EQ(vars()[1], row.expected) << row.what;
  }
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

TEST_F(VariableTest, RandomStaysInItsRangeAlsoForTheWidestOne) {
  bool low = false, high = false;
  for (int i = 0; i < 400; ++i) {
    Run({121, V(1), 10, 3, Ops(0, 6)});
    ASSERT_GE(vars()[1], 3);
    ASSERT_LE(vars()[1], 10);
    low = low || vars()[1] == 3;
    high = high || vars()[1] == 10;
  }
  EXPECT_TRUE(low && high);
  // The whole int range: its width does not fit 32 bits.
  vars()[12] = INT_MIN;
  vars()[13] = INT_MAX;
  Util_NextRandomValue(2, 12345);
  const int32_t r = Util_NextRandomValue(0, 0);
  Util_NextRandomValue(2, 12345);
  Run({121, V(1), V(13), V(12), Ops(0, 6)});
  EXPECT_EQ(vars()[1], static_cast<int32_t>(int64_t{INT_MIN} + r));
}

TEST_F(VariableTest, RangeSkipsTextDestinations) {
  // Common self slots 3 - 7 of event 0; 5 - 7 hold texts.
  Run({121, 1600003, 5, 0, Ops(0, 0) | 0x10000, 4});
  const auto& slots = Var_Running.commonSelfInts[0];
  EXPECT_EQ(slots[3], 5);
  EXPECT_EQ(slots[4], 5);
  EXPECT_EQ(slots[5], 0);
  EXPECT_EQ(Var_Running.commonSelfStrings[0][0], "");
  EXPECT_TRUE(VzRun_TakeReports().empty());
  // Normal variables 0 - 19 exist; a range past them reports each missing one.
  Run({121, V(18), 1, 0, Ops(0, 0) | 0x10000, 2});
  EXPECT_EQ(vars()[18], 1);
  EXPECT_EQ(vars()[19], 1);
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
}

// A range of destinations as long as the ID space looks at a pending end: V0 is the 65,536th
// destination here (the IDs before it hold nothing), reached unless the end stops the range first.
TEST_F(VariableTest, RangeAsLongAsTheIdSpaceStopsOnceTheEndIsPending) {
  vztest::HangGuard guard("a range of destinations while the end is pending", std::chrono::seconds(60));
  const int32_t first = V(0) - 65535;
  Run({121, first, 7, 0, Ops(0, 0) | 0x10000, 65536});
  EXPECT_EQ(vars()[0], 7);
  EXPECT_EQ(vars()[1], 7);
  vars()[0] = vars()[1] = 0;
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  Run({121, first, 7, 0, Ops(0, 0) | 0x10000, INT_MAX});
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(vars()[0], 0);
  (void)VzRun_TakeReports();
}

TEST_F(VariableTest, TextDestinations) {
  Var_WriteString(3000001, nullptr, "ab");
  Var_WriteString(3000002, nullptr, "cd");
  Run({121, 3000000, 3000001, 3000002, Ops(0, 0)});
  EXPECT_EQ(Var_ReadString(3000000, nullptr), "abcd");
  Run({121, 3000000, 3000001, 0, Ops(1, 0)});  // append
  EXPECT_EQ(Var_ReadString(3000000, nullptr), "abcdab");
  Run({121, 3000000, 3000002, 3000001, Ops(0, 1)});  // B only joins with calculation 0
  EXPECT_EQ(Var_ReadString(3000000, nullptr), "cd");
  // A number into a text is refused and the text stays.
  Run({121, 3000000, V(0), 0, Ops(0, 0)});
  EXPECT_EQ(Var_ReadString(3000000, nullptr), "cd");
  auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
            "エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました");
  // A text on the right of a number gives its leading integer.
  Var_WriteString(3000003, nullptr, "  -42xyz");
  Run({121, V(2), 3000003, 1, Ops(0, 0)});
  EXPECT_EQ(vars()[2], -41);
}

TEST_F(VariableTest, IndirectOperandsBelowTheVariableRangeAreReported) {
  vars()[5] = 500;
  vars()[6] = V(7);
  vars()[7] = 3;
  Run({121, V(5), 1, 0, Ops(0, 0, 0x10)});
  Run({121, V(6), 9, 0, Ops(0, 0, 0x10)});  // v6 names v7: v7 = 9
  Run({121, V(8), V(5), 0, Ops(0, 0, 0x20)});
  Run({121, V(8), 0, V(5), Ops(0, 0, 0x40)});
  Run({121, V(9), V(6), 0, Ops(0, 0, 0x20)});  // A is read through v6: 9
  EXPECT_EQ(vars()[5], 500);
  EXPECT_EQ(vars()[7], 9);
  EXPECT_EQ(vars()[8], 0);
  EXPECT_EQ(vars()[9], 9);
  auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
            "変数操作エラーD：999999以下の場所に格納しようとしました > 500");
  EXPECT_EQ(reports[1].substr(0, reports[1].find('\n')),
            "変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > 500");
  EXPECT_EQ(reports[2].substr(0, reports[2].find('\n')),
            "変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > 500");
}

TEST_F(VariableTest, ChangeableDatabaseDestinationFromTypeDataAndItemOperands) {
  vars()[4] = 2;
  Run({121, 1100000000, 31, 0, Ops(0, 0), 0, V(4), 1});  // cell (type 0, data v4, item 1) = 31
  EXPECT_EQ(Db_ChangeableDb.typeData[0].rows[2].ints[1], 31);
}

}  // namespace
