// Calls (code 210) and common-event insertion (code 300) on a small game run frame by frame:
// arguments into self slots, return values, relative targets, the 500-deep limit, map pages,
// and ".common" files.
#include "InterpTestUtil.h"
#include "ScriptBudget.h"
#include "map/MapDrawing.h"
#include "interpreter/CommandHandlers.h"

using namespace interptest;

namespace {

constexpr int32_t kSelf = 1600000;  // the running common event's self slot k
constexpr int32_t kFlagsReturn = 1 << 24;
constexpr int32_t Self(int32_t event, int32_t slot) { return 15000000 + event * 100 + slot; }

// A called common event that returns self slot `slot`.
Game_CommonEvent Callee(std::vector<Game_EventCommand> commands, int32_t returnSlot, const std::string& name = "") {
  Game_CommonEvent e = Event(std::move(commands), 0);
  e.returnSlot = returnSlot;
  e.name = name;
  return e;
}

class CallTest : public GameTest {
 protected:
  std::vector<std::string> FirstLines() {
    std::vector<std::string> out;
    for (const std::string& r : VzRun_TakeReports()) out.push_back(r.substr(0, r.find('\n')));
    return out;
  }
};

TEST_F(CallTest, ArgumentsAndReturnValuesByNumberAndByName) {
  const int32_t flags = 2 | 1 << 4 | 1 << 12 | kFlagsReturn;  // two numbers, one literal text
  Load({Event({Let(0, V(1), 30),
               Cmd(0, {210, 500001, flags, 5, V(1), 0, V(2)}, {"", "t\\v[1]"}),
               // By name, the text argument from string variable 4; the value comes back into
               // the caller's own self slot 3.
               Cmd(0, {300, 0, 1 | 1 << 4 | kFlagsReturn, 8, 3000004, kSelf + 3}, {"Adder"}),
               Let(0, V(3), kSelf + 3),
               // Bit 24 without a return slot stores nothing.
               Cmd(0, {210, 500002, kFlagsReturn, V(4)}),
               Wait(0, 1000)}),
        Callee({SetVar(0, kSelf + 2, kSelf + 0, kSelf + 1, 0, 0)}, 2, "Adder"),
        Callee({Let(0, V(9), 1)}, -1)});
  Var_WriteString(3000004, nullptr, "from var");
  Var_Running.variableSets[0][4] = -5;
  Frames(2);
  EXPECT_EQ(Get(2), 35);
  EXPECT_EQ(Var_ReadString(Self(1, 5), nullptr), "from var");  // the second call's text
  EXPECT_EQ(Get(3), 38);  // 8 + self slot 1 as the first call left it (30)
  EXPECT_EQ(Get(9), 1);
  EXPECT_EQ(Get(4), -5);
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

TEST_F(CallTest, RelativeTargetsAndTheMissingEventReport) {
  Load({Event({Wait(0, 1000)})});
  for (int i = 0; i < 5; ++i) CommonEvent_Table.push_back(Callee({}, -1));
  Var_Reset(Var_Running);
  Game_CommandInterpreter r;
  Interp_Construct(r);
  const struct {
    int32_t caller, target, callee;  // -1: no call
  } rows[] = {{5, 600000, 0},  {5, 600100, 5}, {5, 600099, 4}, {5, 600101, 5},
              {-1, 600101, 0}, {2, 500003, 3}, {2, 500006, -1}, {2, 599999, -1}};
  App_TestPlay = 1;
  for (const auto& row : rows) {
    r.commonEventId = row.caller;
    r.children.clear();
    Game_EventCommand c = Cmd(0, {210, row.target, 0});
    r.current = &c;
    EXPECT_TRUE(Interp_CmdCallEvent(r));
    if (row.callee < 0) {
      EXPECT_TRUE(r.children.empty()) << row.target;
      continue;
    }
    ASSERT_EQ(r.children.size(), 1u) << row.target;
    EXPECT_EQ(r.children[0].commonEventId, row.callee) << row.target;
    EXPECT_EQ(r.children[0].commands, &CommonEvent_Table[static_cast<size_t>(row.callee)].commands);
    EXPECT_EQ(r.lastCalledCommon, row.callee);
  }
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].substr(0, reports[0].rfind('\n')),
            "【テストプレイ専用エラー】\n存在しないコモンEv6を呼び出そうとしました");
  Interp_Destroy(r);
}

TEST_F(CallTest, RecursionStopsAtFiveHundredLevels) {
  // Event 1 counts and calls itself (by number, relative, and by name in event 2).
  Load({Event({Cmd(0, {210, 500001, 0}), Cmd(0, {210, 500002, 0}), Wait(0, 1000)}),
        Callee({SetVar(0, V(3), V(3), 1, 0, 0), Cmd(0, {210, 600100, 0})}, -1, "Count"),
        Callee({SetVar(0, V(4), V(4), 1, 0, 0), Cmd(0, {300, 0, 0}, {"Insert"})}, -1, "Insert")});
  Frames(1);
  EXPECT_EQ(Get(3), 501);
  EXPECT_EQ(Get(4), 501);
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].substr(0, reports[0].rfind('\n')),
            "【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。\n"
            "コモンイベント 1 [Count]");
  EXPECT_EQ(reports[1].substr(0, reports[1].find('\n')),
            "コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。");
}

TEST_F(CallTest, MapPageCallsCountTowardTheSameLimit) {
  // Page 0 of map event 4 calls itself; page 1 and common event 1 call each other. Both chains
  // start from common event 0 at depth 0 and must stop, not run the native stack out.
  Load({Event({Cmd(0, {210, 4, 0}), Cmd(0, {210, 4, 1}), Wait(0, 1000)}),
        Callee({SetVar(0, V(5), V(5), 1, 0, 0), Cmd(0, {210, 4, 1})}, -1, "Back")});
  Game_MapEvent stored = MapEvent_Construct();
  stored.id = 4;
  stored.pages.resize(2);
  stored.pages[0].commands = {SetVar(0, V(3), V(3), 1, 0, 0), Cmd(0, {210, -1, 0}), Cmd(0, {-1})};
  stored.pages[1].commands = {SetVar(0, V(4), V(4), 1, 0, 0), Cmd(0, {210, 500001, 0}), Cmd(0, {-1})};
  CurrentMap.mapData.events.push_back(stored);
  Game_Event live;
  live.id = 4;
  CurrentMap.events.push_back(live);
  Frames(1);
  EXPECT_EQ(Get(3), 501);
  EXPECT_EQ(Get(4) + Get(5), 501);
  EXPECT_EQ(Get(4), 251);
  const auto lines = FirstLines();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines)
    EXPECT_EQ(line, "【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。");
}

TEST_F(CallTest, ReturnIntoMapSelfWithoutMapEventIsReported) {
  Load({Event({Cmd(0, {210, 500001, kFlagsReturn, 1100005}), Wait(0, 1000)}),
        Callee({Let(0, V(6), 1), Let(0, kSelf + 0, 4)}, 0)});
  Frames(1);
  EXPECT_EQ(Get(6), 1);  // the callee still runs
  const auto lines = FirstLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100005");
}

TEST_F(CallTest, ReturnIntoTheCallersCommonSelfSlot) {
  Load({Event({Wait(0, 1000)}), Event({Wait(0, 1000)})});
  for (int i = 0; i < 11; ++i) CommonEvent_Table.push_back(Callee({}, -1));
  // A text argument into the callee's slot 5 comes back as its return value.
  CommonEvent_Table[12].commands = {
      Cmd(0, {210, 500013, 1 << 4 | 1 << 12 | kFlagsReturn, 0, kSelf + 7}, {"", "back"}), Cmd(0, {-1})};
  CommonEvent_Table.push_back(Callee({Cmd(0, {-1})}, 5));
  Var_Reset(Var_Running);
  SystemInfo.sceneState = 1;
  Game_CommandInterpreter r;
  Interp_Construct(r);
  r.commonEventId = 12;
  r.commands = &CommonEvent_Table[12].commands;
  r.line = 0;
  for (int i = 0; i < 3 && r.commands; ++i) Interp_Run(r);
  EXPECT_EQ(Var_ReadString(Self(12, 7), nullptr), "back");
  EXPECT_TRUE(VzRun_TakeReports().empty());
  Interp_Destroy(r);
}

TEST_F(CallTest, MapPagesRunFromACopyOneLevelDeeper) {
  Load({Event({Wait(0, 1000)})});
  Game_MapEvent stored = MapEvent_Construct();
  stored.id = 4;
  stored.pages.resize(2);
  stored.pages[1].commands = {Let(0, V(7), 2), Cmd(0, {-1})};
  CurrentMap.mapId = 3;
  CurrentMap.mapData.events.push_back(stored);
  Game_Event live;
  live.id = 4;
  live.commands.clear();
  CurrentMap.events.push_back(live);

  Game_CommandInterpreter r;
  Interp_Construct(r);
  r.depth = 400;
  r.mapEventId = 4;
  Game_EventCommand c = Cmd(0, {210, -1, 1});
  r.current = &c;
  EXPECT_TRUE(Interp_CmdCallEvent(r));
  ASSERT_EQ(r.children.size(), 1u);
  const Game_CommandInterpreter& child = r.children[0];
  EXPECT_EQ(child.depth, 401);
  EXPECT_EQ(child.mapEventId, 4);
  EXPECT_EQ(child.commonEventId, -1);
  EXPECT_EQ(child.mapId, 3);
  EXPECT_EQ(child.commands, &child.ownCommands);
  EXPECT_EQ(child.ownCommands.size(), 2u);

  // Page -1 of an event whose active page has no commands ends at once.
  c = Cmd(0, {210, 4, -1});
  Interp_CmdCallEvent(r);
  ASSERT_EQ(r.children.size(), 1u);
  ASSERT_EQ(r.children[0].ownCommands.size(), 1u);
  EXPECT_EQ(r.children[0].ownCommands[0].args[0], -1);

  // A page the event does not have, or an event the map does not have, is refused.
  App_TestPlay = 1;
  r.children.clear();
  for (const Game_EventCommand& bad : {Cmd(0, {210, 4, 2}), Cmd(0, {210, 8, 0})}) {
    c = bad;
    Interp_CmdCallEvent(r);
    EXPECT_TRUE(r.children.empty());
  }
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].substr(0, reports[0].rfind('\n')),
            "【テストプレイ専用エラー】\n存在しないマップEv4,ページ3を呼び出そうとしました");
  Interp_Destroy(r);
}

TEST_F(CallTest, CommonFilesLoadOnceFromTheMainRunnerOnly) {
  Game_CommonEvent unnamed = Callee({SetVar(0, V(8), V(8), 1, 0, 0)}, -1, "");
  WriteBytes("Data/extra.common",
             gdw::MakeCommonFile({unnamed, Callee({Let(0, V(10), 5)}, -1, "X"), Callee({}, -1, "Y")}));
  Load({Event({Wait(0, 1000)})});
  const int32_t first = static_cast<int32_t>(CommonEvent_Table.size());

  Game_CommandInterpreter& main = SystemState.mainRunner;
  Interp_SetupMainRunner(main, true);
  std::vector<Game_EventCommand> list = {Cmd(0, {300, 0, 0}, {"Data/extra.common"}),
                                         Cmd(0, {300, 0, 0}, {"Data/extra.common"}),
                                         Cmd(0, {300, 0, 0}, {"X"}), Cmd(0, {-1})};
  main.ownCommands = list;
  main.commands = &main.ownCommands;
  main.line = 0;
  for (int i = 0; i < 5; ++i) Interp_Run(main);
  EXPECT_EQ(Get(8), 2);   // the same event both times
  EXPECT_EQ(Get(10), 5);  // X by its name
  ASSERT_EQ(static_cast<int32_t>(CommonEvent_Table.size()), first + 3);
  EXPECT_EQ(CommonFile_Index.at("Data/extra.common"), first);
  EXPECT_EQ(CommonEvent_NameIndex.at("X"), first + 1);
  EXPECT_EQ(CommonEvent_NameIndex.at("Y"), first + 2);
  EXPECT_EQ(CommonEvent_NameIndex.at(""), first);
  EXPECT_EQ(Var_Running.commonSelfInts.size(), CommonEvent_Table.size());

  // A runner that is not the main runner may not load files; a missing file or name does nothing.
  Game_CommandInterpreter other;
  Interp_Construct(other);
  for (const char* name : {"Data/other.common", "Data/missing.common", "NoSuchName", "/etc/passwd.common"}) {
    Game_EventCommand c = Cmd(0, {300, 0, 0}, {name});
    other.current = &c;
    other.isMain = std::string(name) != "Data/other.common" ? true : false;
    EXPECT_TRUE(Interp_CmdInsertCommon(other));
    EXPECT_TRUE(other.children.empty()) << name;
  }
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
            "【エラー】並列イベント中では.commonファイルの読み込みはできません。");
  Interp_Destroy(other);
}

// A script loading one ".common" file under ever new names counts each copy against the script
// budget: past it the load is undone, reported, and the table keeps what fits; going back to the
// game's own events gives every byte back.
TEST_F(CallTest, CommonFilesLoadedUnderNewNamesCountAgainstTheBudget) {
  std::vector<Game_EventCommand> body;
  for (int i = 0; i < 200; ++i) body.push_back(Let(0, V(10), i));
  WriteBytes("Data/big.common", gdw::MakeCommonFile({Callee(body, -1, "Big")}));
  Load({Event({Wait(0, 1000)})});
  const size_t own = CommonEvent_Table.size();
  const int64_t base = ScriptBudget_Used();
  ScriptBudget_SetLimit(base + 256 * 1024);
  Game_CommandInterpreter& main = SystemState.mainRunner;
  Interp_SetupMainRunner(main, true);
  for (int i = 0; i < 128; ++i) {
    // The same file under a name not loaded yet: its letters in another case.
    std::string name = "Data/big.common";
    for (int bit = 0; bit < 7; ++bit)
      if (i >> bit & 1) name[bit < 4 ? bit : bit + 1] = static_cast<char>(std::toupper(name[bit < 4 ? bit : bit + 1]));
    main.ownCommands = {Cmd(0, {300, 0, 0}, {name}), Cmd(0, {-1})};
    main.commands = &main.ownCommands;
    main.line = 0;
    Interp_Run(main);
  }
  const size_t loaded = CommonEvent_Table.size() - own;
  EXPECT_GT(loaded, 1u);
  EXPECT_LT(loaded, 128u);
  EXPECT_LE(ScriptBudget_Used(), ScriptBudget_Limit());
  EXPECT_EQ(Var_Running.commonSelfInts.size() >= CommonEvent_Table.size(), true);
  const auto reports = VzRun_TakeReports();
  EXPECT_NE(std::find_if(reports.begin(), reports.end(),
                         [](const std::string& r) { return r.find("【メモリ】") != std::string::npos; }),
            reports.end());
  CommonEvent_Reload();
  EXPECT_EQ(ScriptBudget_Used(), base);
  ScriptBudget_SetLimit(-1);
}

// A ".common" name is the game folder's: not the process's current folder's, and not a link of
// the game's that leads out of it.
TEST_F(CallTest, CommonFilesAreReadFromTheGameFolderOnly) {
  WriteBytes("Data/own.common", gdw::MakeCommonFile({Callee({Let(0, V(10), 1)}, -1, "Own")}));
  const std::filesystem::path elsewhere = folder_.path().string() + "-elsewhere";
  std::filesystem::create_directories(elsewhere / "Data");
  WriteBytes(elsewhere / "Data/own.common", gdw::MakeCommonFile({Callee({Let(0, V(10), 2)}, -1, "Own")}));
  WriteBytes(elsewhere / "Data/away.common", gdw::MakeCommonFile({Callee({Let(0, V(11), 3)}, -1, "Away")}));
  std::filesystem::create_symlink(elsewhere / "Data/away.common", folder_.path() / "Data/away.common");
  Load({Event({Wait(0, 1000)})});

  std::filesystem::current_path(elsewhere);
  Game_CommandInterpreter& main = SystemState.mainRunner;
  Interp_SetupMainRunner(main, true);
  main.ownCommands = {Cmd(0, {300, 0, 0}, {"Data/own.common"}), Cmd(0, {300, 0, 0}, {"Data/away.common"}),
                      Cmd(0, {-1})};
  main.commands = &main.ownCommands;
  main.line = 0;
  for (int i = 0; i < 4; ++i) Interp_Run(main);
  std::filesystem::current_path(folder_.path());
  std::filesystem::remove_all(elsewhere);
  EXPECT_EQ(Get(10), 1);
  EXPECT_EQ(Get(11), 0);
  EXPECT_EQ(CommonFile_Index.count("Data/away.common"), 0u);
}

}  // namespace
