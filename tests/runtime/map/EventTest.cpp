// Map events: page selection and what a page sets, the erase fade, autonomous movement, move
// routes, and the start triggers by action key, touch and area.
#include <chrono>
#include <map>
#include <utility>

#include "Database.h"
#include "HangGuard.h"
#include "MapTestUtil.h"
#include "Variables.h"

namespace maptest {
namespace {

constexpr int32_t V(int32_t n) { return 2000000 + n; }

class EventTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    Db_SystemDb.typeData.assign(24, Game_DbTypeData());
    for (Game_DbTypeData& t : Db_SystemDb.typeData) t.rows.clear();
    Db_SystemDb.typeData[14].rows.resize(20);
    Db_SystemDb.typeData[15].rows.resize(20);
    Db_LinkAll();
    Var_Construct();
  }
  static Game_EventPage When(Game_EventPage p, int32_t variable, int op, int32_t value) {
    p.conditionFlags[0] = static_cast<uint8_t>(1 | op << 4);
    p.leftOperands[0] = variable;
    p.rightOperands[0] = value;
    return p;
  }
  static Game_EventPage WithCommands(Game_EventPage p) {
    p.commands.insert(p.commands.begin(), Game_EventCommand{});
    p.commands.front().args = {0};
    return p;
  }
};

TEST_F(EventTest, TheLastPageWhoseConditionsHoldIsActiveAndSetsTheEvent) {
  Game_EventPage first = Page(0, "A.png");
  Game_EventPage second = When(Page(3, "BT.png", 0x08 | 0x10 | 0x20 | 0x02), V(1), 2, 5);
  second.direction = 4;
  second.pattern = 0;
  second.opacity = 100;
  second.route.moveType = 2;
  second.route.moveSpeed = 5;
  second.rangeBytes = {7, 2, 3};
  Game_Event& e = AddEvent(1, 5, 5, {first, second});
  EXPECT_EQ(e.pageIndex, 0);
  EXPECT_EQ(e.graphicName, "A.png");
  EXPECT_EQ(e.passThrough, 0);
  EXPECT_EQ(Event_RangeX(e), 0);

  Var_WriteInt(V(1), 5, nullptr);
  CurrentMap_RefreshEvents();
  EXPECT_EQ(e.pageIndex, 1);
  EXPECT_EQ(e.graphicName, "BT.png");
  EXPECT_EQ(e.graphicKind, 1);
  EXPECT_EQ(e.trigger, 3);
  EXPECT_EQ(e.direction, 4);
  EXPECT_EQ(e.pageDirection, 4);
  EXPECT_EQ(e.pattern, 0);
  EXPECT_EQ(e.opacity, 100);
  EXPECT_EQ(e.moveType, 2);
  EXPECT_EQ(e.speed, 5);
  EXPECT_EQ(e.walkAnim, 1);
  EXPECT_EQ(e.passThrough, 1);
  EXPECT_EQ(e.alwaysOnTop, 1);
  EXPECT_EQ(e.tallHitBox, 1);
  EXPECT_EQ(e.ShadowNumber(), 7);
  EXPECT_EQ(Event_RangeX(e), 2);
  EXPECT_EQ(Event_RangeY(e), 3);

  // The same page again changes nothing (a turned event keeps its facing).
  e.direction = 8;
  CurrentMap_RefreshEvents();
  EXPECT_EQ(e.direction, 8);

  // No page holds: nothing shows, it passes through, no trigger and no commands.
  Game_Event& none = AddEvent(2, 6, 6, {When(Page(1), V(2), 2, 1)});
  EXPECT_EQ(none.pageIndex, -1);
  EXPECT_EQ(none.graphicName, "");
  EXPECT_EQ(none.passThrough, 1);
  EXPECT_EQ(none.trigger, 0);
  EXPECT_TRUE(none.commands.empty());
}

TEST_F(EventTest, HalfTilePlacementOptionsAndAutorunStartRequest) {
  Game_Event& e = AddEvent(1, 5, 5, {WithCommands(Page(1, "A.png", 0x40 | 0x80))});
  EXPECT_EQ(e.halfX, 9);
  EXPECT_EQ(e.halfY, 9);
  EXPECT_EQ(e.quarterY, 9 * 32);
  EXPECT_EQ(e.startFlag, 1);  // autorun with commands
  Game_EventPage bare = Page(1);
  bare.commands.clear();
  Game_Event& empty = AddEvent(2, 6, 6, {bare});
  EXPECT_EQ(empty.startFlag, 0);  // nothing to run
}

TEST_F(EventTest, AnEraseFadeEndsInTheErasedState) {
  Game_Event& e = AddEvent(1, 5, 5);
  e.eraseTotalFrames = e.eraseFramesLeft = 0;  // a fade of 0 frames
  e.eraseStartOpacity = 255;
  Event_UpdateAutonomous(e);
  EXPECT_EQ(e.erased, 1);
  EXPECT_EQ(e.pageIndex, -1);
  CurrentMap_RefreshEvents();
  EXPECT_EQ(e.pageIndex, -1);  // erased events never take a page again

  Game_Event& f = AddEvent(2, 7, 7);
  f.eraseTotalFrames = f.eraseFramesLeft = 4;
  f.eraseStartOpacity = 200;
  const int16_t expected[] = {150, 100, 50, 0};
  for (int16_t o : expected) {
    Event_UpdateAutonomous(f);
    EXPECT_EQ(f.opacity, o);
  }
  EXPECT_EQ(f.erased, 0);
  Event_UpdateAutonomous(f);
  EXPECT_EQ(f.erased, 1);
}

TEST_F(EventTest, MoveRoutesWaitRepeatSkipAndResume) {
  SetChip(5, 6, 3, 0x0F);  // a wall right below the event
  Game_Event& e = AddEvent(1, 5, 5);
  e.speed = 6;
  // Two down steps against the wall without the skip flag: never past the wall.
  e.route = Route({Move(0), Move(0)});
  e.routeIndex = 0;
  for (int f = 0; f < 10; ++f) {
    MoveRoute_RunForEvent(e);
    Glide(e);
  }
  EXPECT_EQ(e.halfY, 10);
  EXPECT_EQ(e.routeIndex, 0);
  // With the skip flag it ends after two frames of trying.
  e.route = Route({Move(0), Move(0)}, 2);
  e.routeIndex = 0;
  MoveRoute_RunForEvent(e);
  MoveRoute_RunForEvent(e);
  EXPECT_EQ(e.routeIndex, 2);
  EXPECT_EQ(e.halfY, 10);
  // A repeating route of settings runs all of them each frame and wraps.
  e.route = Route({Move(29, {4}), Move(36), Move(45, {300})}, 1);
  e.routeIndex = 0;
  MoveRoute_RunForEvent(e);
  EXPECT_EQ(e.speed, 4);
  EXPECT_EQ(e.fixedDirection, 1);
  EXPECT_EQ(e.opacity, 255);
  EXPECT_EQ(e.routeIndex, 0);
  e.speed = 1;
  MoveRoute_RunForEvent(e);
  EXPECT_EQ(e.speed, 4);
  // A wait holds the route; facings end the frame.
  e.fixedDirection = 0;
  e.route = Route({Move(47, {2}), Move(9), Move(10)});
  e.routeIndex = 0;
  MoveRoute_RunForEvent(e);
  EXPECT_EQ(e.waitFrames, 2);
  Character_UpdateStep(e);
  Character_UpdateStep(e);
  MoveRoute_RunForEvent(e);
  EXPECT_EQ(e.direction, 4);
  MoveRoute_RunForEvent(e);
  EXPECT_EQ(e.direction, 6);

  // A forced route over a custom route: when it ends the custom route resumes at its index.
  e.route = Route({Move(8), Move(9), Move(10), Move(11)}, 1);
  e.routeIndex = 2;
  MoveRoute_StartForced(e, Route({Move(11), Move(21, {0, 0})}));
  EXPECT_EQ(e.routeForced, 1);
  EXPECT_EQ(e.direction, 8);
  EXPECT_EQ(e.savedRouteIndex, 2);
  for (int f = 0; f < 40 && e.routeForced; ++f) Character_UpdateStep(e);
  EXPECT_EQ(e.routeForced, 0);
  EXPECT_EQ(e.routeIndex, 2);
  EXPECT_EQ(e.route.commands.size(), 4u);
  EXPECT_TRUE(e.savedRoute.commands.empty());
}

TEST_F(EventTest, RouteSettingsAndSelfVariableArguments) {
  Game_Event& e = AddEvent(3, 5, 5);
  e.route = Route({Move(28, {1100004, 9}), Move(55, {V(3), 4}), Move(55, {V(3), 5}), Move(48),
                   Move(58, {12}), Move(31, {5}), Move(50), Move(40)});
  e.routeIndex = 0;
  MoveRoute_RunForEvent(e);
  EXPECT_EQ(Var_ReadInt(1000034, nullptr), 9);  // this event's self variable 4
  EXPECT_EQ(Var_ReadInt(V(3), nullptr), 9);
  EXPECT_EQ(CurrentMap.refreshRequested, 1);
  EXPECT_EQ(e.stepSize, 1);
  EXPECT_EQ(e.height, 12);
  EXPECT_EQ(e.animSpeed, 5);
  EXPECT_EQ(e.standPattern, 0);
  EXPECT_EQ(e.pattern, 0);
  EXPECT_EQ(e.alwaysOnTop, 1);
  // Self variables on the player in a forced route, and common self variables anywhere.
  MoveRoute_StartForced(Player, Route({Move(28, {1100001, 3}), Move(28, {1600001, 3})}));
  std::string all;
  for (const std::string& r : g_reports) all += r + "\n";
  EXPECT_NE(all.find("主人公あるいは仲間"), std::string::npos) << all;
  EXPECT_NE(all.find("コモンセルフ変数"), std::string::npos) << all;
}

TEST_F(EventTest, ActionKeyTouchAndAreaTriggers) {
  Game_Event& front = AddEvent(1, 5, 4, {WithCommands(Page(0))});    // half (10, 8)
  Game_Event& second = AddEvent(2, 5, 4, {WithCommands(Page(0))});   // the same cell
  Game_Event& touch = AddEvent(3, 8, 5, {WithCommands(Page(3))});    // half (16, 10), solid
  Game_Event& floor = AddEvent(4, 2, 8, {WithCommands(Page(3, ""))}); // half (4, 16), stand-on
  Game_Event& area = AddEvent(5, 12, 5, {WithCommands(Page(4, ""))});
  area.page.rangeBytes = {0, 2, 0};
  Place(front, 10, 9);  // half a tile above the player's upper row
  Place(second, 10, 9);
  Place(Player, 10, 10);
  Player.direction = 8;
  Game_InputState.decidePressed = true;
  Character_UpdateAll(1, 0);
  EXPECT_EQ(front.startFlag, 1);
  EXPECT_EQ(second.startFlag, 0);  // only the first in list order
  front.startFlag = 0;

  // The main runner busy: nothing starts and no input steps.
  static std::vector<Game_EventCommand> busy(1);
  SystemState.mainRunner.commands = &busy;
  Character_UpdateAll(1, 1);
  EXPECT_EQ(front.startFlag, 0);
  SystemState.mainRunner.commands = nullptr;
  Game_InputState.decidePressed = false;

  // Walking into a solid touch event starts it though the step is blocked.
  Place(Player, 14, 10);
  Game_InputState.eightWay = 6;
  Character_UpdateAll(1, 1);
  EXPECT_EQ(Player.halfX, 14);
  EXPECT_EQ(Player.direction, 6);
  EXPECT_EQ(touch.startFlag, 1);
  Game_InputState.eightWay = 0;

  // A stand-on touch event starts when a step ends on it, not while the player stands there.
  Place(Player, 4, 15);
  Game_InputState.eightWay = 2;
  Character_UpdateAll(1, 1);
  Game_InputState.eightWay = 0;
  EXPECT_EQ(floor.startFlag, 0);
  for (int f = 0; f < 3; ++f) Character_UpdateAll(1, 1);
  EXPECT_EQ(Player.halfY, 16);
  EXPECT_EQ(floor.startFlag, 1);
  floor.startFlag = 0;
  for (int f = 0; f < 3; ++f) Character_UpdateAll(1, 1);
  EXPECT_EQ(floor.startFlag, 0);

  // An event-touch event whose area reaches the player starts by itself.
  Place(Player, 26, 10);
  Event_UpdateAutonomous(area);
  EXPECT_EQ(area.startFlag, 1);
  area.startFlag = 0;
  Place(Player, 30, 10);
  Event_UpdateAutonomous(area);
  EXPECT_EQ(area.startFlag, 0);
}

TEST_F(EventTest, TheActionKeyReachesAcrossACounter) {
  SetChip(5, 3, 3, 0x80 | 0x0F);  // a counter tile at tile (5, 3): half (10, 6)
  Game_Event& clerk = AddEvent(1, 5, 2, {WithCommands(Page(0))});  // one tile behind it
  Place(Player, 10, 8);
  Player.direction = 8;
  Player.stepSize = 2;
  static const uint8_t kAction[5] = {1, 0, 0, 0, 0};
  EXPECT_TRUE(Event_CheckTouchAhead(kAction));
  EXPECT_EQ(clerk.startFlag, 1);
  // On a looping map, facing right from x = 2W - 2 with step 2 looks at tx = 1.
  CurrentMap.loopX = 1;
  Game_Event& wrapped = AddEvent(2, 0, 10, {WithCommands(Page(0))});  // half (0, 20)
  Place(Player, 38, 20);
  Player.direction = 6;
  EXPECT_TRUE(Event_CheckTouchAhead(kAction));
  EXPECT_EQ(wrapped.startFlag, 1);
}

TEST_F(EventTest, AutonomousMovementWaitsForItsFrequencyAndApproachesAcrossTheWrap) {
  Game_EventPage page = Page(0);
  page.route = Route({Move(2)}, 1);
  page.route.moveType = 1;
  page.route.moveFrequency = 1;
  page.route.moveSpeed = 6;
  Game_Event& e = AddEvent(1, 5, 5, {page});
  int frames = 1;
  while (e.halfX == 10 && frames < 100) {
    Event_UpdateAutonomous(e);
    ++frames;
  }
  EXPECT_EQ(frames, 22);  // frequency 1: more than 1 x 1 x 20 idle frames first
  // On a horizontally looping map the approach takes the way across the edge.
  CurrentMap.loopX = 1;
  Place(e, 1, 10);
  Place(Player, 37, 10);
  Character_ApproachMove(e);
  EXPECT_EQ(e.halfX, 0);
  Glide(e);
  Character_ApproachMove(e);
  EXPECT_EQ(e.halfX, -1);
  Glide(e);
  e.moveType = 0;
  Event_UpdateAutonomous(e);  // at rest beyond the edge: wrapped
  EXPECT_EQ(e.halfX, 39);
  EXPECT_EQ(e.quarterX, 39 * 32);
}

// A crowd moving at random and on routes that step, jump, change step size, pass through and move
// one another by variable writes, some tall, some sharing ids, on a map that loops: the map's
// update, where a step asks only the events that stand near where it goes, leaves every event
// where updating them one after another (where a step walks over them all) leaves it.
TEST_F(EventTest, ACrowdMovesAsAWalkOverEveryEventMovesIt) {
  auto build = [] {
    for (Game_Event& e : CurrentMap.events) Event_DestroyMembers(e);
    CurrentMap.events.clear();
    CurrentMap.mapData.events.clear();
    CurrentMap.loopX = 1;
    Util_NextRandomValue(2, 4321);
    for (int32_t k = 0; k < 90; ++k) {
      Game_EventPage page = Page(0, "Chara.png", static_cast<uint8_t>((k % 3 == 0 ? 0x20 : 0) | (k % 11 == 0 ? 0x08 : 0)));
      page.route.moveSpeed = 6;
      page.route.moveFrequency = 0;
      if (k % 2 == 0) {
        page.route.moveType = 2;
      } else {
        const int32_t other = 9100000 + (1 + (k * 7) % 60) * 10;
        page.route = Route({Move(k % 8), Move(21, {1, 0}), Move(38), Move(16), Move(39), Move(48), Move(k % 4),
                            Move(28, {other + 2, 2 * (k % 20)}), Move(49), Move(28, {other + 7, 9}), Move(19)},
                           1 | 2);
        page.route.moveType = 1;
        page.route.moveSpeed = 6;
        page.route.moveFrequency = 0;
        page.route.optionBits = static_cast<uint8_t>(k % 3 == 0 ? 0x20 : 0);
      }
      AddEvent(1 + k % 70, 6 + k % 5, 5 + k % 4, {page});
    }
  };
  std::vector<int32_t> trace[2];
  for (int run = 0; run < 2; ++run) {
    build();
    for (int frame = 0; frame < 200; ++frame) {
      if (run == 0) {
        CurrentMap_Update();
      } else {
        if (CurrentMap.refreshRequested) CurrentMap_RefreshEvents();
        for (Game_Event& e : CurrentMap.events) Event_UpdateAutonomous(e);
      }
      for (const Game_Event& e : CurrentMap.events) {
        trace[run].push_back(e.halfX);
        trace[run].push_back(e.halfY);
      }
    }
  }
  ASSERT_EQ(trace[0].size(), trace[1].size());
  size_t differ = 0;
  while (differ < trace[0].size() && trace[0][differ] == trace[1][differ]) ++differ;
  EXPECT_EQ(differ, trace[0].size()) << "first differs in frame " << differ / (2 * 90);
  // They did move, and met: some steps were blocked by others.
  EXPECT_NE(std::vector<int32_t>(trace[0].begin(), trace[0].begin() + 180),
            std::vector<int32_t>(trace[0].end() - 180, trace[0].end()));
}

// Three solid events on one tile, the first and the last of which turn to passing through and step
// off it in one frame: the one left there still blocks a fourth that tries to step onto it in that
// frame (from half a tile below).
TEST_F(EventTest, TheEventLeftOnACrowdedTileStillBlocks) {
  auto walking = [](std::vector<Game_MoveCommand> moves) {
    Game_EventPage page = Page(0, "Chara.png");
    page.route = Route(std::move(moves));
    page.route.moveType = 1;
    page.route.moveSpeed = 6;
    page.route.moveFrequency = 0;
    return page;
  };
  AddEvent(1, 5, 5, {walking({Move(38), Move(1)})});
  AddEvent(2, 5, 5, {Page(0, "Chara.png")});
  AddEvent(3, 5, 5, {walking({Move(38), Move(2)})});
  AddEvent(4, 5, 6, {walking({Move(3)})});
  Place(CurrentMap.events[3], 10, 11);
  for (int frame = 0; frame < 30; ++frame) CurrentMap_Update();
  const Game_Event &first = CurrentMap.events[0], &stays = CurrentMap.events[1], &last = CurrentMap.events[2],
                   &fourth = CurrentMap.events[3];
  EXPECT_EQ(first.halfX, 9);
  EXPECT_EQ(last.halfX, 11);
  EXPECT_EQ(std::make_pair(stays.halfX, stays.halfY), std::make_pair(10, 10));
  EXPECT_EQ(std::make_pair(fourth.halfX, fourth.halfY), std::make_pair(10, 11));
}

// Twenty thousand events stepping at random whenever they may, most a tile apart on a large map and
// the rest crowded on one tile: each step asks what stands where it goes, and the frames end within
// the guard (a step that walked over every event made each frame grow with the square of the
// events). Apart from the crowd's tile, no two stand on one tile, as the blocking rule keeps them.
TEST_F(EventTest, ManyEventsStepWithinTheGuardAndBlockOneAnother) {
  const vztest::HangGuard guard("the frames of a map of many moving events", std::chrono::seconds(90));
  MakeMap(300, 300);
  constexpr int32_t kEvents = 20000, kCrowd = 2000;
  Game_EventPage page = Page(0, "Chara.png");
  page.route.moveType = 2;
  page.route.moveSpeed = 6;
  page.route.moveFrequency = 0;
  for (int32_t k = 0; k < kEvents - kCrowd; ++k) AddEvent(1 + k, 2 * (k % 150), 2 * (k / 150), {page});
  for (int32_t k = 0; k < kCrowd; ++k) AddEvent(kEvents - kCrowd + 1 + k, 250, 250, {page});
  for (int frame = 0; frame < 24; ++frame) CurrentMap_Update();
  std::map<std::pair<int32_t, int32_t>, int32_t> standing;
  int32_t moved = 0;
  for (size_t k = 0; k < CurrentMap.events.size(); ++k) {
    const Game_Event& e = CurrentMap.events[k];
    if (e.halfX == 500 && e.halfY == 500) continue;
    const int32_t i = static_cast<int32_t>(k);
    moved += i >= kEvents - kCrowd || e.halfX != 4 * (i % 150) || e.halfY != 4 * (i / 150);
    EXPECT_EQ(++standing[std::make_pair(e.halfX, e.halfY)], 1) << "two events on " << e.halfX << ", " << e.halfY;
  }
  EXPECT_GT(moved, kEvents / 4);
}
// The event updating may stand where the frame's cells do not have it: one passing through when
// they were made turns solid on its route and then nudges its neighbour by a variable write. The
// neighbour's pixel move asks about it where it stands now and is blocked, as a walk over every
// event blocks it; one standing further off lets the neighbour move.
TEST_F(EventTest, TheEventUpdatingBlocksWhereItStandsNow) {
  for (const int32_t tileX : {6, 9}) {
    SCOPED_TRACE(tileX);
    for (Game_Event& e : CurrentMap.events) Event_DestroyMembers(e);
    CurrentMap.events.clear();
    CurrentMap.mapData.events.clear();
    Game_EventPage nudger = Page();
    nudger.route = Route({Move(39), Move(28, {9100000 + 2 * 10 + 7, 5})}, 1);
    nudger.route.moveType = 1;
    nudger.route.moveFrequency = 0;
    nudger.route.optionBits = 0x08;  // passing through
    AddEvent(1, tileX, 5, {nudger});
    ASSERT_EQ(CurrentMap.events[0].passThrough, 1);
    AddEvent(2, 5, 5);
    CurrentMap_Update();
    const Game_Event& nudged = CurrentMap.events[1];
    EXPECT_EQ(CurrentMap.events[0].passThrough, 0) << "the route ran";
    EXPECT_EQ(nudged.halfX, 10);
    EXPECT_EQ(nudged.pixelOffsetX, tileX == 6 ? 0 : 5);
  }
}

}  // namespace
}  // namespace maptest
