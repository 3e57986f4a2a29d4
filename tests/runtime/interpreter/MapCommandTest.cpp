// Set tiles (242) and the party command (270) run on a map and a party made in memory.
#include "BasicData.h"
#include "InterpTestUtil.h"
#include "interpreter/CommandHandlers.h"
#include "interpreter/ErrorReport.h"
#include "shell/GameInput.h"
#include "map/MapDrawing.h"
#include "presentation/SystemState.h"

using namespace interptest;

namespace {

class MapCommandTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load({Event({Wait(0, 100)}, 0)});
    ErrorReport_SetServices(&RecordingServices());
    Reports().clear();
    SystemInfo.sceneState = 1;
    CurrentMap.mapId = 3;
    CurrentMap.mapData = MapData_Construct();
    CurrentMap.mapData.header.width = 6;
    CurrentMap.mapData.header.height = 5;
    MapData_InitLayers(CurrentMap.mapData);
    CurrentMap.width = 6;
    CurrentMap.height = 5;
    CurrentMap.tileAttributes.assign(64, 0);
    Player_Construct();
  }
  static std::vector<std::string>& Reports() { return RecordedReports(); }
  void Run(const Game_EventCommand& command) {
    Interp_Construct(runner_);
    runner_.ownCommands = {command};
    runner_.commands = &runner_.ownCommands;
    runner_.current = &runner_.ownCommands[0];
    runner_.mapId = 3;
    runner_.mapEventId = 1;
    runner_.commonEventId = -1;
    bool done = false;
    switch (command.args[0]) {
      case 242: done = Interp_CmdSetTiles(runner_); break;
      case 270: done = Interp_CmdParty(runner_); break;
      default: break;
    }
    EXPECT_TRUE(done);
  }
  static int32_t& At(int layer, int x, int y) { return CurrentMap.mapData.layers[layer][x][y]; }
  static void Fill(int layer, int32_t value) {
    for (auto& column : CurrentMap.mapData.layers[layer])
      for (int32_t& v : column) v = value;
  }
  static std::vector<std::string> Party() {
    std::vector<std::string> names = {Player.graphicName};
    for (const Game_Character& f : Player.followers) names.push_back(f.graphicName);
    return names;
  }
  static void SetParty(const std::vector<std::string>& names) {
    Character_SetGraphic(Player, names[0]);
    for (size_t i = 1; i < 6; ++i) Character_SetGraphic(Player.followers[i - 1], names[i]);
  }
  Game_CommandInterpreter runner_;
};

TEST_F(MapCommandTest, SetTilesFillsCutsAndJoinsAutotiles) {
  // A base chip given as a literal is converted (9 is the second base tile: stored 1), past the
  // right edge only up to it.
  Run(Cmd(0, {242, 1, 4, 1, 5, 1, 9}));
  EXPECT_EQ(At(0, 4, 1), 1);
  EXPECT_EQ(At(0, 5, 1), 1);
  EXPECT_EQ(At(0, 3, 1), 100000);
  EXPECT_EQ(At(0, 4, 2), 100000);
  // Layers 0 and 4 and positions outside the map do nothing.
  for (auto args : {std::vector<int32_t>{242, 0, 0, 0, 1, 1, 9}, {242, 4, 0, 0, 1, 1, 9}, {242, 1, 6, 0, 1, 1, 9},
                    {242, 1, 0, -1, 1, 1, 9}})
    Run(Cmd(0, args));
  EXPECT_EQ(At(0, 0, 0), 100000);

  // A single cell of kind 2 in a field of kind 3: it joins nothing, its neighbours lose it.
  Fill(1, 404444);
  Run(Cmd(0, {242, 2, 2, 2, 1, 1, 2}));
  EXPECT_EQ(At(1, 2, 2), 300000);
  EXPECT_EQ(At(1, 1, 2), 404141);  // its right side is open
  EXPECT_EQ(At(1, 3, 2), 401414);
  EXPECT_EQ(At(1, 2, 1), 404422);
  EXPECT_EQ(At(1, 1, 1), 404443);  // only its bottom-right diagonal is gone
  EXPECT_EQ(At(1, 0, 0), 404444);  // out of reach: unchanged

  // At the map's corner the outside joins.
  Fill(2, 100000);
  Run(Cmd(0, {242, 3, 0, 0, 1, 1, 2}));
  EXPECT_EQ(At(2, 0, 0), 304120);
  // Kind 0 is filled but never reshaped.
  Run(Cmd(0, {242, 3, 3, 3, 1, 1, 0}));
  EXPECT_EQ(At(2, 3, 3), 104444);

  // A chip from a variable under data version 229 at 16 or more is moved up by 16.
  BasicData.settingWords[15] = 229;
  Var_Running.variableSets[0][1] = 17;
  Run(Cmd(0, {242, 1, 0, 4, 1, 1, V(1)}));
  EXPECT_EQ(At(0, 0, 4), 17 + 16 - 32);
}

TEST_F(MapCommandTest, TheAutotileCodeOfEveryQuarter) {
  struct Case {
    bool joins[9];
    int32_t code;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 4444},
      {{0, 1, 0, 1, 1, 1, 0, 1, 0}, 3333},
      {{0, 1, 0, 0, 1, 0, 0, 1, 0}, 1111},
      {{0, 0, 0, 1, 1, 1, 0, 0, 0}, 2222},
      {{1, 1, 0, 1, 1, 0, 0, 0, 0}, 4120},
      {{0, 0, 0, 0, 1, 1, 0, 1, 1}, 214},
  };
  for (const Case& c : cases) EXPECT_EQ(Tile_MakeAutotileCode(c.joins), c.code);
}

TEST_F(MapCommandTest, PartyOperationsOnTheSixPlaces) {
  struct Case {
    std::vector<int32_t> args;
    std::vector<std::string> strings, before, after;
  };
  const std::vector<std::string> none(6);
  const Case cases[] = {
      {{270, 4}, {}, {"A", "", "B", "", "", ""}, {"A", "B", "", "", "", ""}},                // pack
      {{270, 1, 1}, {"N"}, {"A", "B", "C", "D", "E", "F"}, {"N", "A", "B", "C", "D", "E"}},  // insert
      {{270, 1, 6}, {"N"}, {"A", "B", "C", "D", "E", "F"}, {"A", "B", "C", "D", "E", "N"}},
      {{270, 0, 3}, {}, {"A", "B", "C", "D", "", ""}, {"A", "B", "", "D", "", ""}},         // remove
      {{270, 3}, {"B"}, {"B", "A", "B", "C", "", ""}, {"", "A", "", "C", "", ""}},          // by graphic
      {{270, 2, 2}, {"x\\\\\\y\x01\x02\x01z"}, none, {"", "x\\y\\z", "", "", "", ""}},      // backslashes
      {{270, 4 | 1 << 4}, {}, {"A", "B", "C", "D", "E", "F"}, none},                        // empty all
      {{270, 4 | 8 << 4}, {}, {"A", "B", "C", "D", "E", "F"}, none},  // restore before remembering
  };
  for (const Case& c : cases) {
    SetParty(c.before);
    SystemState.partyStrings.clear();
    Run(Cmd(0, c.args, c.strings));
    EXPECT_EQ(Party(), c.after) << c.args[1];
  }
  // Remember keeps exactly six names, restore gives them back.
  SystemState.partyStrings.assign(8, "old");
  SetParty({"A", "B", "C", "D", "E", "F"});
  Run(Cmd(0, {270, 4 | 7 << 4}));
  EXPECT_EQ(SystemState.partyStrings, (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
  SetParty(none);
  Run(Cmd(0, {270, 4 | 8 << 4}));
  EXPECT_EQ(Party(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
  // A graphic from a string variable, or from a number variable holding its ID.
  Var_Running.stringVars = {"S0", "Hero.png"};
  Var_Running.variableSets[0][2] = 3000001;
  Run(Cmd(0, {270, 2 | 0x100, 1, 3000001}));
  EXPECT_EQ(Player.graphicName, "Hero.png");
  Run(Cmd(0, {270, 2 | 0x100, 2, V(2)}));
  EXPECT_EQ(Player.followers[0].graphicName, "Hero.png");
}

TEST_F(MapCommandTest, PartyFlagsShadowsAndTheMemberReports) {
  SystemState.playerShadow = 0x1203;
  Player.followers[2].SetShadowNumber(9);
  Player.followers[2].loadedShadow = 9;
  Run(Cmd(0, {270, 4 | 3 << 4}));
  EXPECT_EQ(Player.followersLockstep, 1);
  EXPECT_EQ(Player.followers[2].ShadowNumber(), 3);
  EXPECT_EQ(Player.followers[2].loadedShadow, -1);
  Player.lockstepDirection = 6;
  Run(Cmd(0, {270, 4 | 4 << 4}));
  EXPECT_EQ(Player.followersLockstep, 0);
  EXPECT_EQ(Player.lockstepDirection, 0);
  Run(Cmd(0, {270, 4 | 5 << 4}));
  EXPECT_EQ(Player.opacity, 0);
  EXPECT_EQ(Player.followers[4].opacity, 0);
  Run(Cmd(0, {270, 4 | 6 << 4}));
  EXPECT_EQ(Player.followers[4].opacity, 255);
  Run(Cmd(0, {270, 4 | 10 << 4}));
  EXPECT_EQ(SystemState.followersActive, 0);
  Run(Cmd(0, {270, 4 | 9 << 4}));
  EXPECT_EQ(SystemState.followersActive, 1);
  // Gathering puts everyone on the player.
  Player.halfX = 7;
  Run(Cmd(0, {270, 4 | 2 << 4}));
  EXPECT_EQ(Player.followers[3].halfX, 7);
  EXPECT_EQ(Player.stepHistory.size(), 100u);

  SetParty({"A", "B", "C", "D", "E", "F"});
  for (int32_t member : {0, 7}) {
    Reports().clear();
    Player.followers[0].loadedShadow = 5;
    Run(Cmd(0, {270, 2, member}, {"N"}));
    ASSERT_EQ(Reports().size(), 1u) << member;
    EXPECT_NE(Reports()[0].find(member == 0 ? "「0」人目以下" : "「7」人目以上"), std::string::npos);
    EXPECT_EQ(Player.followers[0].loadedShadow, -1);  // the start step ran first
  }
  EXPECT_EQ(Party(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
}

}  // namespace
