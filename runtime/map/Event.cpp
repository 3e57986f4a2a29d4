// Map events: construction, page selection, the erase fade and the autonomous update.
#include <algorithm>
#include <cstdlib>

#include "CurrentMap.h"
#include "MapInternal.h"
#include "Random.h"
#include "shell/App.h"
#include "presentation/SystemState.h"

// Carries a map event through its life: construction places it and picks a page, page selection
// copies that page's graphic, route, trigger and commands into the live event, and the per-frame
// update moves it and runs its parallel commands. Construction, refresh and the end of an erase
// fade all go through page selection, which acts only when the chosen page differs from the
// current one. Starting an event here only sets startFlag. A parallel page instead gets its own
// runner, which the update binds to the event's command list on its first run.
void Game_Event::Refresh() { Event_SelectPage(*this); }

bool Map_MainRunnerIdle() { return SystemState.mainRunner.commands == nullptr; }

// e.page keeps the last page's bytes after an event loses its page, so pageIndex is tested as
// well; without a page or with fewer than three bytes the range is 0.
int32_t Event_RangeX(const Game_Event& e) {
  return e.pageIndex >= 0 && e.page.rangeBytes.size() >= 3 ? e.page.rangeBytes[1] : 0;
}
int32_t Event_RangeY(const Game_Event& e) {
  return e.pageIndex >= 0 && e.page.rangeBytes.size() >= 3 ? e.page.rangeBytes[2] : 0;
}

bool Event_RequestStart(Game_Event& e) {
  if (e.commands.empty() || e.eraseFramesLeft != -1) return false;
  e.startFlag = 1;
  return true;
}

// The event is not marked erased here. Event_UpdateAutonomous does that once the frames are used
// up, so even with 0 frames it happens in a later update.
void Event_StartErase(Game_Event& e, int32_t frames) {
  e.eraseStartOpacity = e.opacity;
  e.eraseTotalFrames = e.eraseFramesLeft = frames;
  if (frames == 0) e.opacity = 0;
}

int32_t Event_ActivePageIndex(const Game_Event& e) { return e.pageIndex; }
bool Event_HasHalfStepFlag(const Game_Event& e) { return e.tallHitBox != 0; }

void Event_Construct(Game_Event& e, int32_t mapId, const Game_MapEvent& stored) {
  e.mapId = mapId;
  e.storedEvent = stored;
  e.id = stored.id;
  e.erased = 0;
  e.startFlag = 0;
  // When no page applies, Event_SelectPage returns at once because pageIndex is already -1, so the
  // pass-through and trigger values set here are the ones the event keeps.
  e.passThrough = 1;
  e.pageIndex = -1;
  e.trigger = 0;
  e.childRunners.clear();
  e.eraseFramesLeft = e.eraseTotalFrames = -1;
  Character_PlaceAt(e, stored.x, stored.y, 0);
  if (!stored.pages.empty()) {
    // The half-tile shifts come from page 0 whichever page becomes active. A stored y of 5 gives
    // half row 9, and with 16-pixel tiles quarterY is 9 * 32 = 288.
    const uint8_t options = stored.pages[0].route.optionBits;
    const int64_t cell = 2 * int64_t{Map_TileSize()};
    if (options & 0x40) {
      e.halfY = Map_Sat(2 * int64_t{stored.y} - 1);
      e.quarterY = Map_Sat(e.halfY * cell);
    }
    if (options & 0x80) {
      e.halfX = Map_Sat(2 * int64_t{stored.x} - 1);
      e.quarterX = Map_Sat(e.halfX * cell);
    }
  }
  Event_SelectPage(e);
}

namespace {

void DestroyChildren(Game_Event& e) {
  for (Game_CommandInterpreter& r : e.childRunners) Interp_Destroy(r);
  e.childRunners.clear();
}

// Works in half tiles. With halfX 10 and range 0 the player may stand in columns 9 to 11. A tall
// player adds a row above, and one below unless the event is tall too: halfY 10 then accepts rows
// 9 to 11.
bool PlayerInArea(const Game_Event& e, int32_t rX, int32_t rY) {
  const int64_t t = Player.tallHitBox ? 1 : 0;
  const int64_t t2 = e.tallHitBox ? 0 : t;
  const int64_t px = Player.halfX, py = Player.halfY;
  return int64_t{e.halfY} - rY - t <= py && py - t2 <= int64_t{e.halfY} + rY &&
         int64_t{e.halfX} - rX - 1 <= px && px <= int64_t{e.halfX} + rX + 1;
}

}  // namespace

void Event_AssignPage(Game_EventPage& page, const Game_EventPage& other) {
  if (&page != &other) page = other;
}

void Event_DestroyMembers(Game_Event& e) {
  // The runners go before e.commands is freed, since a bound runner points at that list.
  DestroyChildren(e);
  std::vector<Game_CommandInterpreter>().swap(e.childRunners);
  e.page = Game_EventPage();
  e.storedEvent = Game_MapEvent();
  std::vector<Game_EventCommand>().swap(e.commands);
  Character_Destroy(e);
}

// Pages are tested from the last to the first, so if pages 0 and 2 both hold, page 2 wins. An
// erased event gets no page whatever its conditions say.
void Event_SelectPage(Game_Event& e) {
  int32_t page = -1;
  if (!e.erased) {
    for (size_t i = e.storedEvent.pages.size(); i-- > 0;)
      if (EventPage_TestCondition(e.storedEvent.pages[i], e.id)) {
        page = static_cast<int32_t>(i);
        break;
      }
  }
  // An unchanged page leaves everything alone, so a refresh does not restart the route, the
  // parallel runner or a pending start.
  if (page == e.pageIndex) return;
  if (page == -1) {
    e.pageIndex = -1;
    e.startFlag = 0;
    e.tileGraphic = -1;
    Character_SetGraphic(e, std::string());
    Character_SetOverlayChip(e, std::string(), 0);
    e.passThrough = 1;
    e.moveType = 0;
    e.trigger = 0;
    e.commands.clear();
    DestroyChildren(e);
    return;
  }
  const Game_EventPage& p = e.storedEvent.pages[static_cast<size_t>(page)];
  Event_AssignPage(e.page, p);
  e.pageIndex = page;
  e.startFlag = 0;
  e.tileGraphic = p.graphicTile;
  const uint8_t options = p.route.optionBits;
  // While App_ReloadFlag is set, the graphic, opacity and movement settings keep their present
  // values; the rest of the page is taken over either way.
  if (!App_ReloadFlag) {
    Character_SetGraphic(e, p.graphicName);
    e.walkAnim = (options & 0x02) ? 1 : 0;
    e.opacity = p.opacity;
    e.blendMode = p.blendMode;
    e.moveType = p.route.moveType;
    e.speed = p.route.moveSpeed;
    e.moveFrequency = p.route.moveFrequency;
    e.stepAnim = (options & 0x01) ? 1 : 0;
    e.animSpeed = p.route.animationSpeed;
  }
  // From data version 317 the page is compared with the event's present direction and pattern,
  // before that with those a page last set. If a page set 2 and the event has since turned to 6, a
  // new page with 2 turns it back only in the newer data.
  const bool current = Map_DataVersion() >= 317;
  if ((current ? e.direction : e.pageDirection) != p.direction) {
    e.direction = e.pageDirection = p.direction;
    e.savedDirection = 0;
  }
  if ((current ? e.pattern : e.standPattern) != p.pattern) e.pattern = e.standPattern = p.pattern;
  if (!e.routeForced) {
    e.route = p.route;
    e.routeIndex = 0;
  } else {
    // A forced route keeps running; the new page's route waits in savedRoute, to start from its
    // first command.
    e.savedRoute = p.route;
    e.savedRouteIndex = 0;
  }
  e.eraseFramesLeft = e.eraseTotalFrames = -1;
  e.tallHitBox = (options & 0x20) ? 1 : 0;
  e.fixedDirection = (options & 0x04) ? 1 : 0;
  e.passThrough = (options & 0x08) ? 1 : 0;
  e.alwaysOnTop = (options & 0x10) ? 1 : 0;
  e.trigger = p.trigger;
  e.commands = p.commands;
  e.shadow = p.rangeBytes;
  if (e.shadow.empty()) e.shadow.resize(1);
  e.stepSize = Map_WholeTileSteps() ? 2 : 1;
  DestroyChildren(e);
  // A null command list marks the runner as not yet bound; Event_UpdateAutonomous binds it.
  if (e.trigger == 2) {
    e.childRunners.emplace_back();
    Game_CommandInterpreter& r = e.childRunners.back();
    r.depth = 0;
    r.isMain = false;
    r.inputHandle = 0;
    Interp_Reset(r);
    r.commands = nullptr;
    r.parallel = 1;
  }
  // A player already standing in the range starts the event as soon as the page becomes active.
  if (e.trigger == 4 && Map_MainRunnerIdle() && PlayerInArea(e, Event_RangeX(e), Event_RangeY(e)) &&
      e.jumpFrames < 1 && Event_CanStandOn(e))
    Event_RequestStart(e);
  if (e.trigger == 1) Event_RequestStart(e);
}

bool Event_CanStandOn(Game_Event& e) {
  if (e.ShowsSomething() && !e.passThrough) return false;
  return CurrentMap_IsPassable(e.halfX, e.halfY, 0, 0, Map_WholeTileSteps() ? 2 : 1);
}

void Event_UpdateAutonomous(Game_Event& e) {
  const int32_t f = Map_FrameFactor();
  // With start opacity 200, 10 frames and a frame factor of 1, the first update gives 9 frames
  // left and opacity 180. The tenth reaches 0, and the eleventh marks the event erased and
  // refreshes it to no page.
  if (e.eraseTotalFrames != -1 && !e.erased) {
    if (e.eraseFramesLeft < 1) {
      e.erased = 1;
      e.Refresh();
    }
    e.eraseFramesLeft = Map_Sat(int64_t{e.eraseFramesLeft} - f);
    const int64_t total = std::max(1, e.eraseTotalFrames);
    e.opacity = static_cast<int16_t>(int64_t{e.eraseStartOpacity} * e.eraseFramesLeft / total);
  }
  Character_UpdateStep(e);
  // The wait grows with the square of moveFrequency: 2 needs more than 80 idle frames, 3 more than
  // 180.
  if ((Map_MainRunnerIdle() || SystemState.eventsKeepMoving) &&
      int64_t{e.moveFrequency} * e.moveFrequency * 20 < e.idleFrames) {
    switch (e.moveType) {
      case 1: MoveRoute_RunForEvent(e); break;
      case 2: {
        const int32_t r = Util_NextRandomValue(0, 0) % 6;
        if (r <= 3) Character_RandomMove(e);
        else if (r == 4) Character_ForwardMove(e);
        else e.idleFrames = 0;
        break;
      }
      case 3: {
        int64_t dx = int64_t{e.halfX} - Player.halfX, dy = int64_t{e.halfY} - Player.halfY;
        dx = Map_ShortestDelta(dx, CurrentMap.loopX, 2 * int64_t{CurrentMap.width});
        dy = Map_ShortestDelta(dy, CurrentMap.loopY, 2 * int64_t{CurrentMap.height});
        // The player is near when both distances together stay below 20 half tiles, measured the
        // short way round a loop: on a looping width of 20 tiles, 38 against 1 is -3, not 37.
        if (std::llabs(dx) + std::llabs(dy) < 20) {
          const int32_t r = Util_NextRandomValue(0, 0) % 6;
          if (r <= 3) Character_ApproachMove(e);
          else if (r == 4) Character_RandomMove(e);
          else Character_ForwardMove(e);
        } else {
          Character_RandomMove(e);
        }
        break;
      }
      default: break;
    }
  }
  // Only a diagonal pixel move is tested here. Moving left from halfX 10 tests column 9, or 10
  // when the pixel offset is positive.
  if (e.requestedMoveX != 0 && e.requestedMoveY != 0) {
    const int32_t o = e.pixelOffsetY >= 1 ? 1 : 0, p = e.pixelOffsetX >= 1 ? 1 : 0;
    const int64_t x = e.halfX, y = e.halfY;
    const bool right = e.requestedMoveX > 0, down = e.requestedMoveY > 0;
    const int64_t cx = right ? x + 1 : x - 1 + p;
    const int64_t cy = down ? y + 1 : y - 1 + o;
    Event_CheckTouchRange(e, Map_Sat(cx), Map_Sat(cy));
  }
  const int64_t cell = 2 * int64_t{Map_TileSize()};
  const Game_CurrentMap& m = CurrentMap;
  if (m.loopX && m.width > 0) {
    const int64_t w2 = 2 * int64_t{m.width}, span = int64_t{m.width} * Map_TileSize() * 4;
    const int64_t rest = e.halfX * cell;
    // The event wraps only once its pixel position has reached the outside cell, so a glide over
    // the edge is finished first. Both positions shift by whole map sizes: with width 20, halfX 40
    // becomes 0 and -1 becomes 39.
    if ((e.halfX < 0 && e.quarterX <= rest) || (e.halfX >= w2 && e.quarterX >= rest)) {
      const int64_t k = e.halfX >= w2 ? -(e.halfX / w2) : (-int64_t{e.halfX} + w2 - 1) / w2;
      e.halfX = Map_Sat(e.halfX + k * w2);
      e.quarterX = Map_Sat(e.quarterX + k * span);
    }
  }
  if (m.loopY && m.height > 0) {
    const int64_t h2 = 2 * int64_t{m.height}, span = int64_t{m.height} * Map_TileSize() * 4;
    const int64_t rest = e.halfY * cell;
    if ((e.halfY < 0 && e.quarterY <= rest) || (e.halfY >= h2 && e.quarterY >= rest)) {
      const int64_t k = e.halfY >= h2 ? -(e.halfY / h2) : (-int64_t{e.halfY} + h2 - 1) / h2;
      e.halfY = Map_Sat(e.halfY + k * h2);
      e.quarterY = Map_Sat(e.quarterY + k * span);
    }
  }
  Event_CheckTouchCells(e);
  // A parallel page stands still while an erase fade runs.
  if (!e.childRunners.empty() && e.eraseFramesLeft == -1) {
    Game_CommandInterpreter& r = e.childRunners.front();
    if (r.commands == nullptr) {
      Interp_Reset(r);
      r.mapId = CurrentMap.mapId;
      r.commands = &e.commands;
      r.mapEventId = e.id;
      r.commonEventId = -1;
      r.line = 0;
      for (int i = 0; i < 50; ++i) r.branchState[i] = 0;
    }
    Interp_Run(r);
  }
  e.pixelMoving = e.crossedCell = 0;
  e.requestedMoveX = e.requestedMoveY = 0;
  e.movedX = e.movedY = 0;
}
