// The variable operation plus (code 124): characters, map positions, other values and pictures
// read into variables through the operators, with the refresh flag and the out-of-map warning.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "BasicData.h"
#include "InterpTestUtil.h"
#include "map/MapDrawing.h"
#include "interpreter/CommandHandlers.h"

using namespace interptest;

namespace {

constexpr int32_t Flags(int kind, int op = 0, int bits = 0) { return bits | op << 8 | kind << 12; }

class VariablePlusTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load({Event({Wait(0, 100)}, 0)});
    Interp_ResetOutOfMapWarning();
    CurrentMap.mapId = 3;
    CurrentMap.width = 20;
    CurrentMap.height = 15;
    MapData_InitLayers(CurrentMap.mapData);
    for (int32_t id : {5, 7}) {
      Game_MapEvent stored = MapEvent_Construct();
      stored.id = id;
      CurrentMap.mapData.events.push_back(stored);
      Game_Event live;
      live.id = id;
      CurrentMap.events.push_back(live);
    }
    CurrentMap.events[0].halfX = 7;
    CurrentMap.events[0].halfY = 9;
    CurrentMap.events[0].shadow.clear();  // a page without extra bytes has no shadow number
    CurrentMap.events[1].halfX = -1;
    runner_.mapEventId = 5;
    runner_.mapId = 3;
  }
  int32_t Run(std::vector<int32_t> args) {
    command_ = Cmd(0, std::move(args));
    runner_.current = &command_;
    EXPECT_TRUE(Interp_CmdVariablePlus(runner_));
    return Get(1);
  }
  std::vector<int32_t>& vars() { return Var_Running.variableSets[0]; }

  Game_CommandInterpreter runner_;
  Game_EventCommand command_;
};

TEST_F(VariablePlusTest, CharactersTable) {
  const struct {
    int32_t character, item, expected;
  } rows[] = {
      {5, 0, 3},  {5, 1, 4},  {5, 2, 7},   {5, 3, 9},  {7, 0, 0},  {7, 2, 39},
      {5, 10, 5}, {-1, 10, 5}, {-2, 10, -2}, {-3, 10, -3}, {40, 0, -1}, {5, 12, 0},
      {5, 13, -1}, {5, 8, -1}, {5, 23, 0}, {-2, 17, 0},
  };
  for (const auto& row : rows) {
    vars()[1] = 99;
    EXPECT_EQ(Run({124, V(1), Flags(1), row.character, row.item}), row.expected)
        << row.character << " item " << row.item;
  }
  // Without a map the positions have no value.
  CurrentMap.width = 0;
  EXPECT_EQ(Run({124, V(1), Flags(1), 5, 0}), -1);
  EXPECT_EQ(Run({124, V(1), Flags(1), 5, 11}), -1);
  EXPECT_EQ(Run({124, V(1), Flags(3), 13}), -1);
}

TEST_F(VariablePlusTest, OperatorsDestinationsAndTheRefreshFlag) {
  CurrentMap.mapId = 1000000000;
  const struct {
    int op, bits;
    int32_t current, expected;
  } rows[] = {
      {0, 0, 5, 1000000000},  {1, 0, 1500000000, 2000000000}, {1, 1, 1500000000, 999999},
      {2, 0, -1500000000, -2000000000}, {3, 0, 3, 2000000000}, {4, 0, 2000000000, 2},
      {5, 0, 7, 7},   {6, 0, 5, 1000000000}, {7, 0, 5, 5}, {8, 0, 5, 1000000000}, {9, 0, 5, 5},
  };
  for (const auto& row : rows) {
    vars()[1] = row.current;
    EXPECT_EQ(Run({124, V(1), Flags(3, row.op, row.bits), 0}), row.expected) << row.op;
  }
  // INT_MIN / -1 and abs are defined: they saturate.
  runner_.mapEventId = -1;
  vars()[1] = INT_MIN;
  EXPECT_EQ(Run({124, V(1), Flags(3, 4), 14}), 2000000000);
  vars()[1] = INT_MIN;
  EXPECT_EQ(Run({124, V(1), Flags(3, 5), 14}), 0);
  // Kinds outside 1 - 4 store nothing and leave the refresh flag; operator 9 refreshes only.
  Interp_EventRefreshFlag = 0;
  vars()[1] = 8;
  Run({124, V(1), Flags(0), 0});
  Run({124, V(1), Flags(5), 0});
  EXPECT_EQ(Interp_EventRefreshFlag, 0);
  Run({124, V(1), Flags(1, 9), 5, 0});
  EXPECT_EQ(Interp_EventRefreshFlag, 1);
  EXPECT_EQ(Get(1), 8);
  // An indirect destination: a normal variable number, or a whole variable ID.
  CurrentMap.mapId = 3;
  vars()[2] = 5;
  Run({124, V(2), Flags(3, 0, 0x10), 0});
  EXPECT_EQ(Get(5), 3);
  vars()[2] = V(7);
  Run({124, V(2), Flags(3, 0, 0x10), 0});
  EXPECT_EQ(Get(7), 3);
}

TEST_F(VariablePlusTest, MapPositionsAndTheOutOfMapWarning) {
  auto position = [&](int32_t x, int32_t y, int item, bool half) {
    return Run({124, V(1), Flags(2, 0, (half ? 0x20 : 0) | item << 16), x, y});
  };
  EXPECT_EQ(position(3, 4, 1, false), 5);
  EXPECT_EQ(position(7, 9, 1, true), 5);
  EXPECT_EQ(position(7, 9, 1, false), -1);
  CurrentMap.events[0].eraseFramesLeft = 0;  // an erased event is never found
  EXPECT_EQ(position(3, 4, 1, false), -1);
  EXPECT_EQ(position(3, 4, 2, false), 1);  // a map without tile attributes blocks
  EXPECT_EQ(position(3, 4, 20, false), 0);
  EXPECT_TRUE(VzRun_TakeReports().empty());

  App_TestPlay = 1;
  position(-1, 0, 5, false);
  position(40, 0, 5, true);
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].rfind('\n')),
            "【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)\n"
            "指定した位置 X -1 Y 0  （マップ限界 X 20  Y 15）");
}

TEST_F(VariablePlusTest, OtherValuesAndPictures) {
  SystemInfo.transferPending = 1;
  SystemInfo.transferRequest[0] = 8;
  EXPECT_EQ(Run({124, V(1), Flags(3), 0}), 8);
  SystemInfo.transferPending = 0;
  EXPECT_EQ(Run({124, V(1), Flags(3), 15}), 20);
  EXPECT_EQ(Run({124, V(1), Flags(3), 16}), 15);
  EXPECT_EQ(Run({124, V(1), Flags(3), 26}), 2);
  EXPECT_EQ(Run({124, V(1), Flags(3), 1}), -1);  // no music
  EXPECT_EQ(Run({124, V(1), Flags(3), 3}), 0);
  EXPECT_EQ(Run({124, V(1), Flags(3), 27}), 0);
  for (int language : {5, 105}) {
    BasicData.settingBytes[17] = static_cast<int8_t>(language);
    EXPECT_EQ(Run({124, V(1), Flags(3), 24}), 2) << language;
  }
  BasicData.settingBytes[17] = 2;
  EXPECT_EQ(Run({124, V(1), Flags(3), 24}), 6);
  // The event the main runner runs at its deepest level, and its line.
  Game_CommandInterpreter& main = SystemState.mainRunner;
  EXPECT_EQ(Run({124, V(1), Flags(3), 18}), -1);
  std::vector<Game_EventCommand> list = {Comment(0)};
  main.commands = &list;
  main.mapEventId = 3;
  main.children.emplace_back();
  main.children[0].commonEventId = 12;
  main.children[0].line = 4;
  EXPECT_EQ(Run({124, V(1), Flags(3), 18}), 500012);
  EXPECT_EQ(Run({124, V(1), Flags(3), 19}), 4);
  main.children.clear();
  main.commands = nullptr;
  // A picture that is not shown: -1, and 0 for property 9.
  EXPECT_EQ(Run({124, V(1), Flags(4), 3, 2}), -1);
  EXPECT_EQ(Run({124, V(1), Flags(4), 3, 9}), 0);
}

// The first number after `key` in a /proc file; -1 when it is missing.
long long ProcNumber(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size());
}

// The program's working set (the pages it has resident) and the machine's available memory, in
// MiB, as the kernel counts them; both change a little while the test reads them.
TEST_F(VariablePlusTest, WorkingSetAndAvailableMemory) {
  const int32_t workingSet = Run({124, V(1), Flags(3), 22});
  const long long resident = ProcNumber("/proc/self/statm", " ") * sysconf(_SC_PAGESIZE) >> 20;
  EXPECT_GT(workingSet, 0);
  EXPECT_NEAR(workingSet, resident, 16);
  const int32_t available = Run({124, V(1), Flags(3), 23});
  const long long kernel = ProcNumber("/proc/meminfo", "MemAvailable:") >> 10;
  EXPECT_GT(available, 0);
  EXPECT_NEAR(available, kernel, std::max(64LL, kernel / 20));
}

}  // namespace
