// Erase event, end game and move route as the runner meets them, and label jumps into loops.
#include "BasicData.h"
#include "InterpTestUtil.h"
#include "map/MapDrawing.h"
#include "interpreter/CommandHandlers.h"

using namespace interptest;

namespace {

class RouteTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load({Event({Wait(0, 100)}, 0)});
    CurrentMap.mapId = 3;
    for (int32_t id : {5, 7}) {
      Game_MapEvent stored = MapEvent_Construct();
      stored.id = id;
      CurrentMap.mapData.events.push_back(stored);
      Game_Event live;
      live.id = id;
      CurrentMap.events.push_back(live);
    }
  }
  // A map-event runner in the middle of a list of three comments, at its second line.
  void Start(int32_t mapEventId, int32_t commonEventId, const Game_EventCommand& command) {
    Interp_Construct(runner_);
    list_ = {Comment(0), command, Comment(0)};
    runner_.ownCommands = list_;
    runner_.commands = &runner_.ownCommands;
    runner_.line = 1;
    runner_.current = &runner_.ownCommands[1];
    runner_.mapId = 3;
    runner_.mapEventId = mapEventId;
    runner_.commonEventId = commonEventId;
  }

  Game_CommandInterpreter runner_;
  std::vector<Game_EventCommand> list_;
};

TEST_F(RouteTest, EraseAnotherEventThisEventAndTheCommonEventRefusal) {
  Var_Running.variableSets[0][1] = -4;
  Start(5, -1, Cmd(0, {173, 7, V(1)}));
  EXPECT_FALSE(Interp_CmdEraseEvent(runner_));
  EXPECT_EQ(runner_.line, 2);  // next frame after the command
  EXPECT_EQ(CurrentMap.events[1].eraseFramesLeft, 0);

  Start(5, -1, Cmd(0, {173, -1, 30}));
  EXPECT_FALSE(Interp_CmdEraseEvent(runner_));
  EXPECT_EQ(runner_.commands, nullptr);  // its event ended
  EXPECT_EQ(CurrentMap.events[0].eraseFramesLeft, 30);

  // A runner of another map only ends its event.
  Start(7, -1, Cmd(0, {173, -1, 0}));
  runner_.mapId = 9;
  CurrentMap.events[1].eraseFramesLeft = -1;
  Interp_CmdEraseEvent(runner_);
  EXPECT_EQ(runner_.commands, nullptr);
  EXPECT_EQ(CurrentMap.events[1].eraseFramesLeft, -1);

  Start(-1, 0, Cmd(0, {173, -1, 0}));
  EXPECT_FALSE(Interp_CmdEraseEvent(runner_));
  EXPECT_EQ(runner_.line, 2);
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
            "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。");
  EXPECT_EQ(CurrentMap.events[0].eraseTotalFrames, 30);
  EXPECT_EQ(CurrentMap.events[1].opacity, 0);  // erased with 0 frames: invisible at once
  Interp_Destroy(runner_);
}

TEST_F(RouteTest, EndGameEndsTheSceneAndTheProgram) {
  Start(5, -1, Cmd(0, {175}));
  Interp_CmdEndGame(runner_);
  EXPECT_EQ(SystemInfo.sceneState, -1);
  EXPECT_EQ(runner_.commands, nullptr);
  EXPECT_TRUE(RtSys_FileExists(App_WritePath("Game.ini")));  // the shutdown ran: it writes the options
  Interp_Destroy(runner_);
}

TEST_F(RouteTest, MoveRoutesResolveTheirOperandsAsTheMovedCharacter) {
  Var_Running.variableSets[0][1] = 6;
  Var_WriteInt(1000000 + 7 * 10 + 2, 44, nullptr);  // map event 7's self slot 2
  Game_EventCommand c = Cmd(0, {201, 7});
  Game_MoveRoute route;
  route.routeFlags = 2 | 4;
  Game_MoveCommand step;
  step.code = 1;
  step.args = {V(1), 1100002};
  Game_MoveCommand storage;
  storage.code = 28;
  storage.args = {V(1), V(2)};
  route.commands = {step, storage};
  c.routes = {route};
  Var_Running.variableSets[0][2] = V(1);
  Start(5, -1, c);
  EXPECT_TRUE(Interp_CmdMoveRoute(runner_));
  EXPECT_EQ(runner_.waitCharacter, 7);
  EXPECT_EQ(runner_.mapEventId, 5);
  // Arguments resolved as event 7; for code 28 the first kept, the others resolved twice. The
  // first step (a skippable step left on no map) has run; the runner's wait is marked.
  const Game_Event& moved = CurrentMap.events[1];
  ASSERT_EQ(moved.route.commands.size(), 2u);
  EXPECT_EQ(moved.route.commands[0].args, (std::vector<int32_t>{6, 44}));
  EXPECT_EQ(moved.route.commands[1].args, (std::vector<int32_t>{V(1), 6}));
  EXPECT_EQ(moved.routeIndex, 1);
  EXPECT_EQ(moved.routeForced, 1);
  EXPECT_EQ(moved.routeWaited, 1);

  // Before version 230 the route is taken as written; the extra route step setting runs the
  // second command at once, which ends the route and its wait.
  BasicData.settingWords[15] = 229;
  SystemState.moveRouteSetting = 1;
  CurrentMap.events[1] = Game_Event();
  CurrentMap.events[1].id = 7;
  Start(5, -1, c);
  Interp_CmdMoveRoute(runner_);
  EXPECT_EQ(CurrentMap.events[1].routeForced, 0);
  EXPECT_EQ(CurrentMap.events[1].routeWaited, 0);
  // A character that is not there: nothing, and no one else is given the route.
  c.args = {201, 40};
  Start(5, -1, c);
  EXPECT_TRUE(Interp_CmdMoveRoute(runner_));
  for (const Game_Event& e : CurrentMap.events) EXPECT_EQ(e.routeForced, 0) << e.id;
  EXPECT_EQ(Player.routeForced, 0);
  Interp_Destroy(runner_);
}

TEST_F(RouteTest, LabelJumpsIntoLoopsPushThem) {
  for (bool speedUp : {false, true}) {
    Load({Event({
        Jump(0, "counted"),
        Repeat(0, 3),
        Label(1, "counted"),  // entered with a counter of 0: one pass
        SetVar(1, V(0), 1, 0, 1, 0),
        LoopEnd(0),
        Jump(0, "endless\\v[9]"),
        Loop(0),
        Label(1, "endless0"),  // entered as an endless loop
        SetVar(1, V(1), 1, 0, 1, 0),
        If(1, V(1), 1, 4),
        Case(1, 1), Break(2),
        EndBranch(1),
        LoopEnd(0),
        Wait(0, 100),
    })}, speedUp);
    Frames(1);
    EXPECT_EQ(Get(0), 1) << speedUp;
    EXPECT_EQ(Get(1), 4) << speedUp;
    const Game_CommandInterpreter& r = VzRun_CommonRunners().at(0).runners.at(0);
    EXPECT_TRUE(r.loopIndents.empty());
    VzRun_End();
  }
}

}  // namespace

namespace {

// The transfer command: the player's request for the scene, or a character placed at once.
TEST_F(RouteTest, TransferAsksTheSceneToMoveThePlayerOnceAtATime) {
  Player.direction = 4;
  Start(5, -1, Cmd(0, {130, -1, 3, 5, 4}));
  EXPECT_TRUE(Interp_CmdTransfer(runner_));
  EXPECT_EQ(SystemInfo.transferPending, 1);
  EXPECT_EQ(std::vector<int32_t>(SystemInfo.transferRequest, SystemInfo.transferRequest + 4),
            (std::vector<int32_t>{4, 6, 10, 4}));  // tiles become half tiles
  EXPECT_EQ(runner_.waitFrames, 1);
  // A second transfer waits while the first is pending.
  Start(5, -1, Cmd(0, {130, -1, 9, 9, 8}));
  EXPECT_FALSE(Interp_CmdTransfer(runner_));
  EXPECT_EQ(SystemInfo.transferRequest[0], 4);

  // Half tiles, and map -1 for the current map.
  SystemInfo.transferPending = 0;
  Start(5, -1, Cmd(0, {130, -1, 3, 5, -1, 1}));
  EXPECT_TRUE(Interp_CmdTransfer(runner_));
  EXPECT_EQ(std::vector<int32_t>(SystemInfo.transferRequest, SystemInfo.transferRequest + 3),
            (std::vector<int32_t>{CurrentMap.mapId, 3, 5}));

  // -2 through a variable is the player, on the current map whatever the map operand says.
  SystemInfo.transferPending = 0;
  Var_Running.variableSets[0][1] = -2;
  Start(5, -1, Cmd(0, {130, V(1), 2, 2, 8}));
  EXPECT_TRUE(Interp_CmdTransfer(runner_));
  EXPECT_EQ(SystemInfo.transferRequest[0], CurrentMap.mapId);
  // A target of -1000 or below does nothing.
  SystemInfo.transferPending = 0;
  Var_Running.variableSets[0][1] = -1000;
  Start(5, -1, Cmd(0, {130, V(1), 2, 2, 8}));
  EXPECT_TRUE(Interp_CmdTransfer(runner_));
  EXPECT_EQ(SystemInfo.transferPending, 0);
}

TEST_F(RouteTest, TransferPlacesTheRunningEventWithoutATransfer) {
  CurrentMap.width = CurrentMap.height = 10;
  Start(7, -1, Cmd(0, {130, -2, 1, 1, 8}));
  EXPECT_TRUE(Interp_CmdTransfer(runner_));
  EXPECT_EQ(SystemInfo.transferPending, 0);
  EXPECT_EQ(CurrentMap.events[1].halfX, 2);
  EXPECT_EQ(CurrentMap.events[1].halfY, 2);
  // From a common event there is no running map event: nothing happens.
  Start(-1, 2, Cmd(0, {130, -2, 4, 4, 8}));
  EXPECT_TRUE(Interp_CmdTransfer(runner_));
  EXPECT_EQ(CurrentMap.events[1].halfX, 2);
}

}  // namespace
