// The character pass of the frame (input steps, the player's and followers' steps, camera,
// loop wrap) and the start-trigger tests of map events.
#include "CurrentMap.h"
#include "MapInternal.h"
#include "shell/GameInput.h"
#include "SystemInfo.h"
#include "presentation/SystemState.h"

namespace {

bool Start(Game_Event& e) { return Event_RequestStart(e); }

// One extra half-tile row for a tall hit box, in 64 bits so that the range sums below cannot
// overflow.
int64_t TallOf(const Game_Character& c) { return c.tallHitBox ? 1 : 0; }

// Entry 0 must be set together with entry 1 or 2; neither side holds input back alone.
bool InputHeld() {
  const uint8_t* h = SystemInfo.keyInputHold;
  return h[0] != 0 && (h[1] != 0 || h[2] != 0);
}

void InputStep(int32_t dir, int32_t s, bool turn) {
  const int64_t x = Player.halfX, y = Player.halfY;
  // Directions follow the numeric keypad: 9 with a step of 2 gives 2 right and 2 up, and 5 or 0
  // gives no movement.
  const int64_t dx = dir == 3 || dir == 6 || dir == 9 ? s : dir == 1 || dir == 4 || dir == 7 ? -s : 0;
  const int64_t dy = dir == 1 || dir == 2 || dir == 3 ? s : dir == 7 || dir == 8 || dir == 9 ? -s : 0;
  // Touch is tested on the target cell before the step, and the step is attempted whatever the
  // result. Direction 0 keeps the test from widening for a pixel offset.
  Event_CheckTouchAt(Map_Sat(x + dx), Map_Sat(y + dy), 0);
  Character_Step(Player, dir, turn);
}

void InputMovement() {
  const GameInput_StateRecord& in = Game_InputState;
  const int32_t s = Player.stepSize;
  const bool turn = !Player.fixedDirection;
  auto allowed = [&](int32_t d) {
    switch (d) {
      case 2: return in.walkEnabled[GameInput_Down] != 0;
      case 4: return in.walkEnabled[GameInput_Left] != 0;
      case 6: return in.walkEnabled[GameInput_Right] != 0;
      case 8: return in.walkEnabled[GameInput_Up] != 0;
      default: return false;
    }
  };
  const int32_t setting = Map_MoveDirectionSetting();
  if (setting == 8) {
    const int32_t d = in.eightWay;
    if (d == 2 || d == 4 || d == 6 || d == 8) {
      if (allowed(d)) InputStep(d, s, turn);
    } else if (d == 1 || d == 3 || d == 7 || d == 9) {
      // Splits a diagonal into its two straight parts: 7 becomes up (8) and left (4). When one
      // part is disabled the player moves along the other, and with both disabled stays put.
      const int32_t v = d <= 3 ? 2 : 8, h = d == 1 || d == 7 ? 4 : 6;
      if (allowed(v) && allowed(h)) InputStep(d, s, turn);
      else if (allowed(v)) InputStep(v, s, turn);
      else if (allowed(h)) InputStep(h, s, turn);
    }
  } else if (setting == 4) {
    const int32_t d = in.fourWay;
    if ((d == 2 || d == 4 || d == 6 || d == 8) && allowed(d)) InputStep(d, s, turn);
  }
}

bool InputOpen() {
  return Map_MainRunnerIdle() && !Player.routeForced && !SystemInfo.windowOnScreen && !InputHeld();
}

// The loop wrap of the player on one axis, once it rests on its cell.
void WrapPlayer(bool horizontal) {
  Game_CurrentMap& m = CurrentMap;
  int32_t& pos = horizontal ? Player.halfX : Player.halfY;
  int32_t& q = horizontal ? Player.quarterX : Player.quarterY;
  int32_t& scroll = horizontal ? m.scrollX : m.scrollY;
  const int64_t size = horizontal ? m.width : m.height;
  const int64_t cell = 2 * int64_t{Map_TileSize()};
  const int64_t n = 2 * size;
  // Waits until the drawn position matches the cell exactly, so a step across the edge finishes
  // before the jump. The test of `n` also protects the divisions below from an empty map.
  if (n <= 0 || !(pos < 0 || pos >= n) || int64_t{q} != pos * cell) return;
  // A fixed camera must not shift, so here the player is wrapped and the scroll is left alone.
  if (SystemState.cameraFixed) {
    pos = static_cast<int32_t>(Map_Wrap(int64_t{pos} + 2 * n, n));
    q = Map_Sat(pos * cell);
    return;
  }
  const int64_t span = Map_TileSize() * size * 4;
  // `k` is the number of whole maps to shift. With `n` 40, position 41 gives -1 and lands on 1;
  // position -1 gives (1 + 39) / 40 = 1 and lands on 39. Position, drawn position and scroll move
  // by the same distance, so the player keeps its place on the screen.
  const int64_t k = pos >= n ? -(pos / n) : (-int64_t{pos} + n - 1) / n;
  pos = Map_Sat(pos + k * n);
  q = Map_Sat(q + k * span);
  scroll = Map_Sat(scroll + k * span);
}

// The rows, in half tiles, where an event counts as level with `ref`. With `ref` 10, no range,
// `above` 1 and a tall event, rows 9 to 11 match: a tall event also reaches the row above its own.
bool RowsFrom(int64_t ref, int64_t eventY, int64_t rY, int64_t below, int64_t above, bool tall) {
  return ref - rY - above <= eventY && eventY <= ref + rY + below + (tall ? 1 : 0);
}

}  // namespace

void Character_UpdateAll(int32_t inputPass, int32_t stepPass) {
  Game_Player& p = Player;
  // Taken before the input step so that the tests further down judge the state at the start of the
  // call, not the one the step produces.
  const bool wasBetween = Character_UpdateBetweenCells(p);
  const int32_t oldX = p.halfX, oldY = p.halfY;
  const int64_t oldQX = p.quarterX, oldQY = p.quarterY;
  if (inputPass == 1 && !wasBetween && InputOpen()) InputMovement();
  if (stepPass == 1) {
    const Game_SystemState& s = SystemState;
    if (p.loadedShadow != s.playerShadow) p.SetShadowNumber(static_cast<uint8_t>(s.playerShadow));
    // This sees the input step made just above. Routes run further down, after the comparison.
    if (p.halfX != oldX || p.halfY != oldY) p.movedThisFrame = 1;
    Character_UpdateStep(p);
    if (p.movedX != 0 || p.movedY != 0) {
      // The newest movement goes to the front of the histories.
      p.pixelHistoryX.insert(p.pixelHistoryX.begin(), p.movedX);
      p.pixelHistoryY.insert(p.pixelHistoryY.begin(), p.movedY);
      p.pixelMovedThisFrame = 1;
    }
    Player_UpdateFollowers();
    // The camera needs the drawn positions from before and after the step, so it must run ahead of
    // the wrap; afterwards the difference would span a whole map.
    if (!s.cameraFixed) Map_CameraFollow(oldQX, oldQY, p.quarterX, p.quarterY);
    if (CurrentMap.loopX) WrapPlayer(true);
    if (CurrentMap.loopY) WrapPlayer(false);
    // The wait grows with the square of `moveFrequency`: a value of 3 needs more than 3 * 3 * 20 =
    // 180 idle frames.
    if ((Map_MainRunnerIdle() || s.eventsKeepMoving) &&
        int64_t{p.moveFrequency} * p.moveFrequency * 20 < p.idleFrames && p.moveType == 1)
      MoveRoute_RunForced(p);
    if (p.routeForced) MoveRoute_RunForced(p);
    const int32_t dx = p.requestedMoveX, dy = p.requestedMoveY;
    if (dx != 0 || dy != 0) {
      // With a positive pixel offset the player already reaches into the next cell, so going up or
      // left first meets its own cell index. At `halfY` 10, moving up tests row 9 without an
      // offset and row 10 with one.
      const int32_t o = p.pixelOffsetY > 0 ? 1 : 0, q = p.pixelOffsetX > 0 ? 1 : 0;
      const int64_t x = p.halfX, y = p.halfY;
      int64_t cx = x, cy = y;
      int32_t d = 0;
      if (dx == 0) {
        cy = dy > 0 ? y + 1 : y - 1 + o;
        d = dy > 0 ? 2 : 8;
      } else if (dx > 0) {
        cx = x + 1;
        cy = dy == 0 ? y : dy < 0 ? y - 1 + o : y + 1;
        d = dy == 0 ? 6 : dy < 0 ? 9 : 3;
      } else {
        cx = x - 1 + q;
        cy = dy == 0 ? y : dy < 0 ? y - 1 + o : y + 1;
        d = dy == 0 ? 4 : dy < 0 ? 7 : 1;
      }
      Event_CheckTouchAt(Map_Sat(cx), Map_Sat(cy), d);
      Character_DirectionFromAngle(p, dx, dy);
    }
    // Reached when the player rests on a cell or has crossed into one by pixels. Standing still
    // enables trigger 4 alone, while arriving enables 3 and 4. `movedThisFrame` stays set through
    // a step of several frames and is cleared here on arrival.
    if (!Character_UpdateBetweenCells(p) || p.crossedCell != 0) {
      static const uint8_t kTouchOnly[5] = {0, 0, 0, 0, 1};
      static const uint8_t kTouch[5] = {0, 0, 0, 1, 1};
      if (!wasBetween && !p.movedThisFrame && p.crossedCell == 0) {
        Event_CheckActionStart(kTouchOnly);
      } else {
        p.movedThisFrame = 0;
        Event_CheckActionStart(kTouch);
      }
    }
    // These requests and results are used up by one step pass. A call without that pass leaves
    // them for the next.
    p.pixelMoving = p.crossedCell = 0;
    p.requestedMoveX = p.requestedMoveY = 0;
    p.movedX = p.movedY = 0;
  }
  // `InputOpen` is asked again because the step pass may have started an event or a forced route
  // since the first test.
  if (inputPass == 1 && !wasBetween && InputOpen() && Game_InputState.walkEnabled[GameInput_Decide] &&
      Game_InputState.decidePressed) {
    static const uint8_t kAction[5] = {1, 0, 0, 0, 0};
    Event_CheckActionStart(kAction);
    Event_CheckTouchAhead(kAction);
  }
}

// Tests the player's own cell. The loop does not stop at a match, so several events can be
// requested, and the result is true once a request was accepted. At column 10 with range 1 an
// event matches from 9 to 11, or from 8 to 12 for trigger 4.
bool Event_CheckActionStart(const uint8_t enabled[5]) {
  if (!Map_MainRunnerIdle()) return false;
  const int64_t cx = Player.halfX, cy = Player.halfY, t = TallOf(Player);
  bool started = false;
  for (Game_Event& e : CurrentMap.events) {
    if (e.trigger < 0 || e.trigger > 4 || !enabled[e.trigger] || e.jumpFrames > 0) continue;
    const int64_t rX = Event_RangeX(e), rY = Event_RangeY(e);
    if (!RowsFrom(cy, e.halfY, rY, 0, t, e.tallHitBox)) continue;
    const int64_t extra = e.trigger == 4 ? 1 : 0;
    if (cx - rX - extra <= e.halfX && e.halfX <= cx + rX + extra && Start(e)) started = true;
  }
  return started;
}

bool Event_CheckTouchAhead(const uint8_t enabled[5]) {
  if (!Map_MainRunnerIdle()) return false;
  const Game_Player& p = Player;
  const int32_t d = p.direction;
  const int64_t s = p.stepSize, t = TallOf(p);
  int64_t tx = p.halfX, ty = p.halfY;
  if (d == 3 || d == 6 || d == 9) tx += s;
  if (d == 1 || d == 4 || d == 7) tx -= s;
  if (d == 1 || d == 2 || d == 3) ty += s;
  // A tall player looks a whole tile up whatever its step size is.
  if (d == 7 || d == 8 || d == 9) ty -= p.tallHitBox ? 2 : s;
  if ((d == 1 || d == 4 || d == 7) && p.pixelOffsetX > 0) ++tx;
  if ((d == 7 || d == 8 || d == 9) && p.pixelOffsetY > 0) ++ty;
  const Game_CurrentMap& m = CurrentMap;
  auto wrapAxis = [](int64_t v, bool loop, int64_t size) {
    if (!loop) return v;
    if (v >= 2 * size - 1) return v - (2 * size - 1);
    if (v < 0) return v + 2 * size;
    return v;
  };
  tx = wrapAxis(tx, m.loopX, m.width);
  ty = wrapAxis(ty, m.loopY, m.height);
  // These widen the target by what the player covers across its facing: the row above for a tall
  // player facing sideways, and one more row or column for a pixel offset.
  const int64_t tRow = d == 4 || d == 5 || d == 6 ? t : 0;
  const int64_t o = (d == 4 || d == 6) && p.pixelOffsetY > 0 ? 1 : 0;
  const int64_t q = (d == 2 || d == 8) && p.pixelOffsetX > 0 ? 1 : 0;
  for (Game_Event& e : CurrentMap.events) {
    if (e.trigger < 0 || e.trigger > 4 || !enabled[e.trigger] || e.jumpFrames > 0) continue;
    const int64_t rX = Event_RangeX(e), rY = Event_RangeY(e);
    if (!RowsFrom(ty, e.halfY, rY, o, tRow, e.tallHitBox)) continue;
    // A tile is two half tiles wide, so positions one apart still overlap. For target 10, no range
    // and `q` 1, columns 9 to 12 match.
    if (!(tx - rX - 1 <= e.halfX && e.halfX <= tx + rX + 1 + q)) continue;
    // An event that can be stood on does not answer from ahead. The first one that cannot ends the
    // search.
    if (Event_CanStandOn(e)) continue;
    Start(e);
    return true;
  }
  // With nothing found directly ahead, a counter passes the search on by one whole tile, so row 8
  // facing up becomes row 6. This second scan has no widening for offset or height.
  if (!CurrentMap_HasCounter(Map_Sat(tx), Map_Sat(ty))) return false;
  if (d == 3 || d == 6 || d == 9) tx += 2;
  if (d == 1 || d == 4 || d == 7) tx -= 2;
  if (d == 1 || d == 2 || d == 3) ty += 2;
  if (d == 7 || d == 8 || d == 9) ty -= 2;
  for (Game_Event& e : CurrentMap.events) {
    if (e.trigger < 0 || e.trigger > 4 || !enabled[e.trigger] || e.jumpFrames > 0) continue;
    const int64_t rX = Event_RangeX(e), rY = Event_RangeY(e);
    if (!RowsFrom(ty, e.halfY, rY, 0, 0, e.tallHitBox)) continue;
    if (!(tx - rX - 1 <= e.halfX && e.halfX <= tx + rX + 1)) continue;
    if (Event_CanStandOn(e)) continue;
    Start(e);
    return true;
  }
  return false;
}

// Considers triggers 3 and 4 and visits all events, unlike the search ahead. The result tells that
// an event matched, even if its start request was refused.
bool Event_CheckTouchAt(int32_t x, int32_t y, int32_t direction) {
  if (!Map_MainRunnerIdle()) return false;
  const Game_Player& p = Player;
  const int64_t t = TallOf(p);
  const int64_t v = (direction == 4 || direction == 6) && p.pixelOffsetY > 0 ? 1 : 0;
  const int64_t w = (direction == 2 || direction == 8) && p.pixelOffsetX > 0 ? 1 : 0;
  bool matched = false;
  for (Game_Event& e : CurrentMap.events) {
    if ((e.trigger != 3 && e.trigger != 4) || e.jumpFrames > 0) continue;
    const int64_t rX = Event_RangeX(e), rY = Event_RangeY(e);
    if (!RowsFrom(y, e.halfY, rY, v, t, e.tallHitBox)) continue;
    if (!(int64_t{x} - rX - 1 <= e.halfX && e.halfX <= int64_t{x} + rX + 1 + w)) continue;
    if (Event_CanStandOn(e)) continue;
    Start(e);
    matched = true;
  }
  return matched;
}

// The same contact seen from the event's side: `x` and `y` are a position for the event `c`, and
// the player's cell is tested against its range. Players, followers and ids without an event are
// ignored. For row 10, no range and a tall player, player rows 9 to 11 match.
void Event_CheckTouchRange(Game_Character& c, int32_t x, int32_t y) {
  if (!Map_MainRunnerIdle() || c.isPlayer || c.isFollower) return;
  Game_Event* e = CurrentMap_FindEvent(c.id);
  if (!e || e->trigger != 4 || e->jumpFrames > 0) return;
  const int64_t rX = Event_RangeX(*e), rY = Event_RangeY(*e), t = TallOf(Player);
  const int64_t px = Player.halfX, py = Player.halfY;
  if (int64_t{y} - rY - t <= py && py - t <= int64_t{y} + rY && int64_t{x} - rX - 1 <= px &&
      px <= int64_t{x} + rX + 1 && !Event_CanStandOn(*e))
    Start(*e);
}

void Event_CheckTouchCells(Game_Event& e) {
  if (e.trigger == 4 && Map_MainRunnerIdle() && e.jumpFrames <= 0) {
    const int64_t rX = Event_RangeX(e), rY = Event_RangeY(e), t = TallOf(Player);
    const int64_t t2 = e.tallHitBox ? 0 : t;
    const int64_t px = Player.halfX, py = Player.halfY;
    // The complement of `Event_CheckTouchRange`: here the event must be one that can be stood on.
    // For event row 10, no range and a tall player, player rows 9 to 11 match, or 9 and 10 when
    // the event is tall too.
    if (int64_t{e.halfY} - rY - t <= py && py - t2 <= int64_t{e.halfY} + rY &&
        int64_t{e.halfX} - rX - 1 <= px && px <= int64_t{e.halfX} + rX + 1 && Event_CanStandOn(e))
      Start(e);
  }
  // Trigger 1 is requested on each call, wherever the player is and even while the main runner is
  // busy.
  if (e.trigger == 1) Start(e);
}
