// The player's followers: trailing by the step history, spacing, lockstep, pixel histories and
// gathering.
#include "MapTestUtil.h"

namespace maptest {
namespace {

class PlayerTest : public MapTest {
 protected:
  // One input step of the player in the frame's order, then frames until everyone rests.
  static void Walk(int32_t dir) {
    Game_InputState.eightWay = dir;
    Character_UpdateAll(1, 1);
    Game_InputState.eightWay = 0;
    for (int f = 0; f < 20; ++f) Character_UpdateAll(1, 1);
  }
};

TEST_F(PlayerTest, FollowersRepeatThePlayersStepsSpacedByTheHistory) {
  SystemState.followerSpacing = 1;
  Place(Player, 10, 10);
  Player_GatherFollowers();
  EXPECT_EQ(Player.stepHistory.size(), 100u);
  Walk(6);  // nobody follows the first step: history entries 1 - 5 are 0
  for (const Game_Character& f : Player.followers) EXPECT_EQ(f.halfX, 10);
  Walk(2);
  EXPECT_EQ(Player.followers[0].halfX, 11);  // follower 1 repeats the step one step back
  EXPECT_EQ(Player.followers[1].halfX, 10);
  Walk(2);
  EXPECT_EQ(Player.followers[0].halfY, 11);
  EXPECT_EQ(Player.followers[1].halfX, 11);
  EXPECT_EQ(Player.followers[2].halfX, 10);
  EXPECT_EQ(Player.stepHistory.size(), 100u);  // one in front, one off the back per step
  EXPECT_EQ(Player.followers[0].speed, Player.speed);
}

TEST_F(PlayerTest, WideSpacingLeavesTheLastFollowersBehindAndLockstepCopiesAtOnce) {
  SystemState.followerSpacing = 25;
  Place(Player, 10, 10);
  Player_GatherFollowers();
  Player.stepHistory[100 - 1] = 6;  // the step the player made 100 steps ago
  Walk(2);
  EXPECT_EQ(Player.followers[3].halfX, 11);  // follower 4 reads entry 100
  EXPECT_EQ(Player.followers[4].halfX, 10);  // follower 5's entry 125 does not exist

  Player.followersLockstep = 1;
  Player.lockstepDirection = 0;
  Walk(8);
  for (const Game_Character& f : Player.followers) EXPECT_EQ(f.direction, 8);
  EXPECT_EQ(Player.followers[4].halfY, 9);
  EXPECT_EQ(Player.lockstepDirection, 8);
}

TEST_F(PlayerTest, PixelHistoriesFeedTheFollowersAndStayBoundedInBothModes) {
  SystemState.followerSpacing = 1;
  Place(Player, 10, 10);
  Player_GatherFollowers();
  for (int f = 0; f < 30; ++f) {
    Character_MoveByPixels(Player, 1, 0);
    Character_UpdateAll(0, 1);
  }
  EXPECT_EQ(Player.pixelHistoryX.size(), 18u);
  EXPECT_GT(Player.followers[0].quarterX, 10 * 32);  // follower 1 trails 3 entries back
  Player.followersLockstep = 1;
  for (int f = 0; f < 30; ++f) {
    Character_MoveByPixels(Player, 1, 0);
    Character_UpdateAll(0, 1);
  }
  EXPECT_LE(Player.pixelHistoryX.size(), 18u);
  EXPECT_EQ(Player.pixelHistoryX.size(), Player.pixelHistoryY.size());
}

TEST_F(PlayerTest, InputStepsFollowTheAllowedDirections) {
  Place(Player, 10, 10);
  Game_InputState.walkEnabled[GameInput_Down] = false;
  Walk(1);  // down-left with down disabled: left
  EXPECT_EQ(Player.halfX, 9);
  EXPECT_EQ(Player.halfY, 10);
  Walk(2);
  EXPECT_EQ(Player.halfY, 10);
  Game_InputState.walkEnabled[GameInput_Down] = true;
  Walk(3);
  EXPECT_EQ(Player.halfX, 10);
  EXPECT_EQ(Player.halfY, 11);
  // Four directions read the four-direction input only.
  BasicData.settingBytes[2] = 4;
  Game_InputState.fourWay = 8;
  Walk(3);  // the eight-direction input is not read
  EXPECT_EQ(Player.halfY, 5);  // and the four-direction one was held all along
  Game_InputState.fourWay = 0;
  Place(Player, 10, 10);
  EXPECT_EQ(Player.halfY, 10);
  EXPECT_EQ(Player.halfX, 10);
  // A hold of the key input keeps the player still.
  SystemInfo.keyInputHold[0] = 1;
  SystemInfo.keyInputHold[2] = 1;
  BasicData.settingBytes[2] = 8;
  Walk(6);
  EXPECT_EQ(Player.halfX, 10);
}

TEST_F(PlayerTest, ShadowsOfThePartyAndThePlayersRefresh) {
  SystemState.playerShadow = 4;
  SystemState.followerShadows = {-1, -2, 7, -1, -1};
  Player.opacity = 10;
  Player.blendMode = 2;
  Player.Refresh();
  EXPECT_EQ(Player.opacity, 255);
  EXPECT_EQ(Player.blendMode, 0);
  Character_UpdateAll(0, 1);
  EXPECT_EQ(Player.ShadowNumber(), 4);
  EXPECT_EQ(Player.followers[0].ShadowNumber(), 4);
  EXPECT_EQ(Player.followers[1].ShadowNumber(), 255);
  EXPECT_EQ(Player.followers[2].ShadowNumber(), 7);
}

// The record's own construction, copies and destruction work on the character part alone.
TEST_F(PlayerTest, RecordOperationsCopyAndResetTheCharacterPartOnly) {
  BasicData.settingBytes.resize(40, 0);
  BasicData.settingBytes[7] = 5;  // five-pattern chips
  BasicData.settingBytes[1] = 8;  // eight-direction chips
  Game_Event& e = AddEvent(3, 4, 5, {Page(2)});
  ASSERT_EQ(e.childRunners.size(), 1u);
  e.opacity = 77;
  e.overlayChips = {"a.png"};
  e.route.commands = {Move(21, {1, 2})};
  int marker = 0;
  e.sprite = reinterpret_cast<Game_CharacterSprite*>(&marker);

  Game_Character copy;
  Character_CopyConstruct(copy, e);
  EXPECT_EQ(copy.opacity, 77);
  EXPECT_EQ(copy.overlayChips, e.overlayChips);
  EXPECT_EQ(copy.sprite, e.sprite);
  ASSERT_EQ(copy.route.commands.size(), 1u);
  EXPECT_EQ(copy.route.commands[0].args, (std::vector<int32_t>{1, 2}));

  Character_Construct(e);
  EXPECT_EQ(e.opacity, 255);
  EXPECT_EQ(e.pattern, 2);
  EXPECT_EQ(e.standPattern, 2);
  EXPECT_EQ(e.eightDirections, 1);
  EXPECT_EQ(e.sprite, nullptr);
  EXPECT_TRUE(e.route.commands.empty());
  EXPECT_EQ(e.id, -2);
  EXPECT_EQ(e.pageIndex, 0);  // the event's own fields stay
  EXPECT_EQ(e.mapId, CurrentMap.mapId);
  Character_Assign(e, copy);
  EXPECT_EQ(e.id, 3);
  EXPECT_EQ(e.opacity, 77);

  Game_MoveRoute r;
  MoveRoute_CopyConstruct(r, Route({Move(0), Move(47, {9})}, 5));
  EXPECT_EQ(r.routeFlags, 5);
  ASSERT_EQ(r.commands.size(), 2u);
  EXPECT_EQ(r.commands[1].args, std::vector<int32_t>{9});

  Event_DestroyMembers(e);
  EXPECT_TRUE(e.childRunners.empty());
  EXPECT_TRUE(e.commands.empty());
  EXPECT_TRUE(e.overlayChips.empty());
  Player_Destroy(Player);
  EXPECT_TRUE(Player.followers.empty());
  Player_Construct();
  Player.opacity = 3;
  Player.blendMode = 2;
  static_cast<Game_Character&>(Player).Refresh();
  EXPECT_EQ(Player.opacity, 255);
  EXPECT_EQ(Player.blendMode, 0);
}

}  // namespace
}  // namespace maptest
