// Stepping: bounds, collisions, glide timing, diagonal slides, jumps, placing, pixel moves with
// the camera, turns and relative moves.
#include "MapTestUtil.h"

namespace maptest {
namespace {

using StepTest = MapTest;

TEST_F(StepTest, StepsStopAtTheMapEdgeByStepSize) {
  Game_Character& p = Player;
  p.stepSize = 2;
  Place(p, 38, 10);
  EXPECT_FALSE(Character_CanMove(p, 38, 10, 6));  // target 40 > 2W - 2
  p.stepSize = 1;
  EXPECT_TRUE(Character_CanMove(p, 37, 10, 6));   // target 38
  EXPECT_FALSE(Character_CanMove(p, 0, 0, 8));
  CurrentMap.loopX = 1;
  p.stepSize = 2;
  EXPECT_TRUE(Character_CanMove(p, 38, 10, 6));  // a looping axis wraps the target
}

// Each direction tests the cell it leads to: at each edge of the map the directions that leave it
// are refused and the others are not (a diagonal that lost one of its axes would step along the
// edge instead).
TEST_F(StepTest, EveryDirectionTestsTheCellItLeadsTo) {
  Game_Character& p = Player;
  p.stepSize = 1;
  p.tallHitBox = 0;
  p.passThrough = 1;  // only the map's bounds refuse
  const int32_t right = 2 * CurrentMap.width - 2, bottom = 2 * CurrentMap.height - 1;
  const struct {
    int32_t x, y;
    const char* open;  // the directions that may leave the cell, of 1-4 and 6-9
  } cells[] = {{10, 0, "12346"}, {10, bottom, "46789"}, {0, 10, "23689"}, {right, 10, "12478"}};
  for (const auto& c : cells) {
    Place(p, c.x, c.y);
    for (int32_t d : {1, 2, 3, 4, 6, 7, 8, 9}) {
      const bool open = std::string(c.open).find(static_cast<char>('0' + d)) != std::string::npos;
      EXPECT_EQ(Character_CanMove(p, c.x, c.y, d), open) << c.x << "," << c.y << " toward " << d;
    }
  }
}

TEST_F(StepTest, AHalfTileStepGlidesAtTheTablesSpeed) {
  const struct {
    int32_t speed, factor, frames;
  } cases[] = {{3, 1, 4}, {3, 2, 2}, {2, 1, 8}, {6, 1, 1}, {0, 1, 32}};
  for (const auto& c : cases) {
    Place(Player, 10, 10);
    Player.speed = static_cast<int16_t>(c.speed);
    App_FrameFactor = c.factor;
    ASSERT_TRUE(Character_StepRight(Player, true));
    EXPECT_EQ(Player.halfX, 11);
    EXPECT_EQ(Player.direction, 6);
    EXPECT_EQ(Glide(Player), c.frames) << c.speed << " " << c.factor;
    EXPECT_EQ(Player.quarterX, 11 * 32);
  }
  // The events' own table: speed 3 set to 16 quarter pixels per frame.
  BasicData.settingWords[8] = 16;
  Game_Event& e = AddEvent(1, 3, 3);
  e.speed = 3;
  App_FrameFactor = 1;
  ASSERT_TRUE(Character_StepDown(e, true));
  EXPECT_EQ(Glide(e), 2);
  EXPECT_EQ(Player.stepHistory.size(), 5u);  // only the player records its steps
}

TEST_F(StepTest, EventsBlockByRowAndThreeColumnsAndThePlayerOnlyByWhatShows) {
  Game_Event& shown = AddEvent(1, 5, 5);           // half (10, 10)
  Game_Event& hidden = AddEvent(2, 8, 5, {Page(0, "")});  // half (16, 10), no graphic
  Place(Player, 10, 9);
  EXPECT_FALSE(Character_CanMove(Player, 10, 9, 2));
  EXPECT_FALSE(Character_CanMove(Player, 9, 9, 2));
  EXPECT_FALSE(Character_CanMove(Player, 11, 9, 2));
  EXPECT_TRUE(Character_CanMove(Player, 12, 9, 2));
  EXPECT_TRUE(Character_CanMove(Player, 16, 9, 2));  // nothing shows there
  hidden.halfX = 13;
  EXPECT_FALSE(Character_CanMove(shown, 12, 10, 6));  // but it blocks other events
  shown.passThrough = 1;
  EXPECT_TRUE(Character_CanMove(Player, 10, 9, 2));
  // The player blocks events that show something, its own row and the one above when tall.
  Place(Player, 4, 4);
  Player.tallHitBox = 1;
  Place(shown, 4, 1);
  shown.passThrough = 0;
  EXPECT_FALSE(Character_CanMove(shown, 4, 2, 2));  // target row 3 = the player's upper row
  Player.passThrough = 1;
  EXPECT_TRUE(Character_CanMove(shown, 4, 2, 2));
}

TEST_F(StepTest, TheEventQueryIsTrueWhereNoShownSolidEventStands) {
  Game_Event& e = AddEvent(1, 5, 5);  // half (10, 10)
  const struct {
    int32_t x, y;
    bool free;
  } cells[] = {{10, 10, false}, {11, 10, false}, {9, 10, true}, {12, 10, true}, {10, 9, true},
               {10 + 40, 10, true}};  // the event's position wraps, the asked one does not
  for (const auto& c : cells) EXPECT_EQ(CurrentMap_IsEventAt(c.x, c.y), c.free) << c.x << "," << c.y;
  e.tallHitBox = 1;
  EXPECT_FALSE(CurrentMap_IsEventAt(10, 11));
  e.passThrough = 1;
  EXPECT_TRUE(CurrentMap_IsEventAt(10, 10));
}

TEST_F(StepTest, ABlockedDiagonalSlidesOnlyWhenAllowedAndAlternatesItsSides) {
  SetChip(4, 5, 3, 0x01);              // leaving half column 9 downward is closed
  AddEvent(1, 4, 6);                   // half (8, 12): blocks row 12 in columns 7 - 9
  Game_Character& p = Player;
  p.eightDirections = 0;
  p.slideOnDiagonal = 0;
  Place(p, 10, 10);
  EXPECT_FALSE(Character_StepDownLeft(p, true));
  EXPECT_EQ(p.halfX, 10);
  EXPECT_EQ(p.halfY, 10);
  EXPECT_EQ(p.direction, 2);  // four-direction chips: facing down for down-left
  p.slideOnDiagonal = 1;
  EXPECT_TRUE(Character_StepDownLeft(p, true));
  EXPECT_EQ(p.halfX, 10);
  EXPECT_EQ(p.halfY, 11);
  Glide(p);
  EXPECT_TRUE(Character_StepDownLeft(p, true));
  EXPECT_EQ(p.halfX, 9);
  EXPECT_EQ(p.halfY, 11);
  EXPECT_EQ(p.lastStepDirection, 4);
  EXPECT_EQ(p.stepHistory[0], 4);
  EXPECT_EQ(p.stepHistory[1], 2);
  // An open diagonal steps both axes at once and faces by the chips.
  p.eightDirections = 1;
  Place(p, 20, 20);
  EXPECT_TRUE(Character_StepUpRight(p, true));
  EXPECT_EQ(p.halfX, 21);
  EXPECT_EQ(p.halfY, 19);
  EXPECT_EQ(p.direction, 9);
}

TEST_F(StepTest, AJumpLandsAfterTwiceItsHalfLengthAndRisesOnAParabola) {
  Game_Character& p = Player;
  p.stepSize = 2;
  p.speed = 3;
  Place(p, 10, 10);
  p.savedDirection = 4;
  Character_Jump(p, 2, 0);
  EXPECT_EQ(p.halfX, 14);
  EXPECT_EQ(p.jumpHalf, 8);
  EXPECT_EQ(p.jumpFrames, 16);
  EXPECT_EQ(p.direction, 6);
  EXPECT_EQ(p.savedDirection, 0);
  int peak = 0;
  for (int f = 0; f < 16; ++f) {
    Character_UpdateStep(p);
    peak = std::min(peak, Character_JumpHeight(p));
  }
  EXPECT_EQ(p.jumpFrames, 0);
  EXPECT_EQ(p.quarterX, 14 * 32);
  EXPECT_EQ(peak, -(8 * 8 * 3 / (160 / 16)));  // jumpHalf squared x 3 / (160 / TileSize)
  // A jump onto a closed cell only turns.
  SetChip(9, 5, 3, 0x0F);
  Character_Jump(p, 2, 0);
  EXPECT_EQ(p.halfX, 14);
  EXPECT_EQ(p.jumpFrames, 0);
}

TEST_F(StepTest, PlacingOutsideTheMapReportsAndClamps) {
  Character_PlaceAt(Player, 25, 3, 0);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("キャラクター-2をマップ外[X25 Y3](Map1)"), std::string::npos) << g_reports[0];
  EXPECT_NE(g_reports[0].find("[19,14]"), std::string::npos) << g_reports[0];
  EXPECT_EQ(Player.halfX, 38);
  EXPECT_EQ(Player.halfY, 6);
  EXPECT_EQ(Player.quarterX, 38 * 32);
  Character_PlaceAt(Player, 7, 9, 1);
  EXPECT_EQ(Player.halfX, 7);
  EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(StepTest, PixelMovesCrossCellsStopAtWallsAndMoveTheCamera) {
  Game_Character& p = Player;
  Place(p, 10, 10);
  Character_MoveByPixels(p, 5, 0);
  EXPECT_EQ(p.pixelOffsetX, 5);
  EXPECT_EQ(p.quarterX, 10 * 32 + 20);
  EXPECT_EQ(p.crossedCell, 0);
  Character_MoveByPixels(p, 6, 0);  // 11 pixels: one half tile and 3 more
  EXPECT_EQ(p.halfX, 11);
  EXPECT_EQ(p.pixelOffsetX, 3);
  EXPECT_EQ(p.crossedCell, 1);
  EXPECT_EQ(p.movedX, 11);
  EXPECT_EQ(p.requestedMoveX, 11);
  Character_MoveByPixels(p, -5, 0);
  EXPECT_EQ(p.halfX, 10);
  EXPECT_EQ(p.pixelOffsetX, 6);
  // A wall to the right: the character snaps back to its cell.
  SetChip(6, 5, 3, 0x0F);
  p.pixelOffsetX = 0;
  Place(p, 10, 9);
  Character_MoveByPixels(p, 4, 0);
  EXPECT_EQ(p.halfX, 10);
  EXPECT_EQ(p.pixelOffsetX, 0);
  EXPECT_EQ(p.quarterX, 10 * 32);

  // The camera follows a move right beyond its line: (view 320 - tile 16) x 2 quarter pixels.
  MakeMap(60, 15);
  Place(Player, 20, 4);  // screen position 640 quarter pixels
  CurrentMap.scrollX = 0;
  Character_MoveByPixels(Player, 2, 0);
  EXPECT_EQ(CurrentMap.scrollX, 8);
  Place(Player, 2, 4);
  Character_MoveByPixels(Player, 2, 0);
  EXPECT_EQ(CurrentMap.scrollX, 8);  // before the line: no scroll
  SystemState.cameraFixed = 1;
  Place(Player, 30, 4);
  Character_MoveByPixels(Player, 2, 0);
  EXPECT_EQ(CurrentMap.scrollX, 8);
}

TEST_F(StepTest, TurnsAndFacings) {
  const struct {
    bool eight;
    int16_t from, right, left;
  } turns[] = {{false, 2, 4, 6}, {false, 4, 8, 2}, {false, 8, 6, 4}, {false, 6, 2, 8},
               {true, 2, 1, 3},  {true, 1, 4, 2},  {true, 9, 6, 8},  {true, 7, 8, 4}};
  for (const auto& t : turns) {
    Player.eightDirections = t.eight;
    Player.direction = t.from;
    Character_TurnRight(Player);
    EXPECT_EQ(Player.direction, t.right) << t.from;
    Player.direction = t.from;
    Character_TurnLeft(Player);
    EXPECT_EQ(Player.direction, t.left) << t.from;
  }
  Player.fixedDirection = 1;
  Character_TurnRight(Player);
  EXPECT_EQ(Player.direction, 4);
  Player.fixedDirection = 0;

  const struct {
    int32_t dx, dy;
    int16_t facing;
  } angles[] = {{0, 0, 8}, {0, -5, 8}, {3, -3, 9}, {4, 0, 6}, {2, 2, 3}, {0, 1, 2}, {-1, 1, 1},
                {-6, 0, 4}, {-2, -2, 7}, {1, -10, 8}};
  Player.eightDirections = 1;
  for (const auto& a : angles) {
    Character_DirectionFromAngle(Player, a.dx, a.dy);
    EXPECT_EQ(Player.direction, a.facing) << a.dx << "," << a.dy;
  }

  // Facing the player: straight when one delta is over three times the other.
  Game_Event& e = AddEvent(1, 5, 5);
  const struct {
    int32_t px, py;
    bool eight;
    int16_t facing;
  } faces[] = {{10, 20, false, 2}, {20, 10, false, 6}, {0, 10, false, 4}, {10, 0, false, 8},
               {14, 14, true, 3}, {14, 14, false, 2}, {6, 6, true, 7}};
  for (const auto& f : faces) {
    Place(Player, f.px, f.py);
    e.eightDirections = f.eight;
    e.direction = 8;
    Character_FacePlayer(e);
    EXPECT_EQ(e.direction, f.facing) << f.px << "," << f.py;
  }
}

TEST_F(StepTest, StepsTowardAndAwayFromThePlayer) {
  Game_Event& e = AddEvent(1, 5, 5);  // half (10, 10)
  e.speed = 6;
  Place(Player, 4, 4);
  Character_StepTowardPlayer(e);  // eight directions: a diagonal
  EXPECT_EQ(e.halfX, 9);
  EXPECT_EQ(e.halfY, 9);
  Glide(e);
  // Away with deltas (1, 4): vertical; (2, 3): diagonal.
  Place(e, 10, 10);
  Place(Player, 9, 6);
  Character_StepAwayFromPlayer(e);
  EXPECT_EQ(e.halfX, 10);
  EXPECT_EQ(e.halfY, 11);
  Glide(e);
  Place(e, 10, 10);
  Place(Player, 8, 7);
  Character_StepAwayFromPlayer(e);
  EXPECT_EQ(e.halfX, 11);
  EXPECT_EQ(e.halfY, 11);
  Glide(e);
  // A movement setting other than 4 or 8: random and approach moves do nothing.
  BasicData.settingBytes[2] = 6;
  Place(e, 10, 10);
  Character_StepTowardPlayer(e);
  Character_StepRandom(e);
  EXPECT_EQ(e.halfX, 10);
  EXPECT_EQ(e.halfY, 10);
  // Four directions: the longer axis first.
  BasicData.settingBytes[2] = 4;
  Place(Player, 2, 8);
  Character_StepTowardPlayer(e);
  EXPECT_EQ(e.halfX, 9);
  EXPECT_EQ(e.halfY, 10);
}

}  // namespace
}  // namespace maptest
