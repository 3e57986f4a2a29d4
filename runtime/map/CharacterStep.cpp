// Stepping: the can-move test, one-step moves, the glide toward the cell, jumps, placing, pixel
// moves with the camera, the step record and screen positions.
#include <algorithm>
#include <cmath>

#include "CurrentMap.h"
#include "TileMapRenderer.h"
#include "MapInternal.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "TextUtil.h"
#include "interpreter/ErrorReport.h"
#include "presentation/SystemState.h"

namespace {

// Indexed by animSpeed; the pattern advances when animAccumulator exceeds the entry, so larger
// values animate more slowly.
int32_t g_animWait[7] = {0, 6, 10, 16, 24, 60, 84};
bool g_animTableSet = false;

// The five-pattern sheets animate faster; the table changes once, at the first step of the run.
void PrepareAnimationTable() {
  // The flag is set before the pattern count is looked at, so a later change of the count has no
  // effect until Character_ResetAnimationTable. With five patterns the table becomes 0, 3, 5, 8,
  // 12, 40, 63.
  if (g_animTableSet) return;
  g_animTableSet = true;
  if (Map_ChipPatternCount() != 5) return;
  for (int i = 1; i <= 4; ++i) g_animWait[i] /= 2;
  g_animWait[5] = g_animWait[5] * 2 / 3;
  g_animWait[6] = g_animWait[6] * 3 / 4;
}

// Directions follow the numeric keypad: 1, 4, 7 go left, 3, 6, 9 right, and 10 - d is the opposite
// of d. Direction 0 gives no shift.
int32_t DirDX(int32_t d, int32_t s) { return d == 3 || d == 6 || d == 9 ? s : d == 1 || d == 4 || d == 7 ? -s : 0; }
int32_t DirDY(int32_t d, int32_t s) { return d == 1 || d == 2 || d == 3 ? s : d == 7 || d == 8 || d == 9 ? -s : 0; }

// Compares positions modulo the map size, so both sides of a looping edge count as the same place.
bool Matches(int32_t a, int32_t b, int64_t n) { return Map_Wrap(a, n) == Map_Wrap(b, n); }

// Tests one step of stepSize half cells from (x, y) without moving anything. The checks run from
// map edge to tiles, events and the player, and the first obstacle ends the test. A tall hit box
// needs a second call for its upper row, which Character_CanMove makes.
bool CanMoveOnce(Game_Character& c, int32_t x, int32_t y, int32_t dir) {
  const Game_CurrentMap& m = CurrentMap;
  const int32_t s = c.stepSize;
  const int64_t w2 = 2 * int64_t{m.width}, h2 = 2 * int64_t{m.height};
  int64_t tx = int64_t{x} + DirDX(dir, s);
  int64_t ty = int64_t{y} + DirDY(dir, s);
  const int32_t t = s == 1 && c.tallHitBox ? 1 : 0;
  // A character is two half cells wide, so on a map 20 tiles wide tx may run from 0 to 38.
  if (m.loopX) tx = Map_Wrap(tx, w2);
  else if (tx < 0 || tx > w2 - 2) return false;
  if (m.loopY) ty = Map_Wrap(ty, h2);
  else if (ty + t < 0 || ty + t > h2 - 1) return false;
  // Passing through ignores tiles and characters but still respects the map edges tested above.
  if (c.passThrough) return true;
  // Both sides must agree: the old cell has to allow leaving in dir, and the new one entering from
  // the opposite side.
  if (!CurrentMap_IsPassable(x, y, dir, 0, s)) return false;
  if (!CurrentMap_IsPassable(static_cast<int32_t>(tx), static_cast<int32_t>(ty), 10 - dir, 0, s))
    return false;
  const bool party = c.isPlayer || c.isFollower;
  auto blocks = [&](const Game_Event& e) {
    if (e.id == c.id || e.passThrough) return false;
    const bool rows = Matches(e.halfY, static_cast<int32_t>(ty), h2) ||
                      (e.tallHitBox && Matches(e.halfY, static_cast<int32_t>(ty + 1), h2));
    if (!rows) return false;
    // Two boxes, each two half cells wide, overlap when their left edges differ by at most one
    // half cell.
    const int64_t ex = Map_Wrap(e.halfX, w2);
    if (ex != Map_Wrap(tx - 1, w2) && ex != Map_Wrap(tx, w2) && ex != Map_Wrap(tx + 1, w2)) return false;
    // An event showing nothing still blocks other events, but not the player or followers.
    return !party || e.ShowsSomething();
  };
  // 1 means blocked, and a negative result means the lookup could not answer, so every event is
  // scanned instead.
  const int near = Map_EventsNearBlock(tx, ty, blocks);
  if (near == 1) return false;
  if (near < 0)
    for (const Game_Event& e : m.events)
      if (blocks(e)) return false;
  if (!c.isPlayer && !Player.passThrough && c.ShowsSomething()) {
    const bool rows = Matches(Player.halfY, static_cast<int32_t>(ty), h2) ||
                      (Player.tallHitBox && Matches(Player.halfY - 1, static_cast<int32_t>(ty), h2));
    const int64_t px = Map_Wrap(Player.halfX, w2);
    if (rows && (px == Map_Wrap(tx - 1, w2) || px == Map_Wrap(tx, w2) || px == Map_Wrap(tx + 1, w2)))
      return false;
  }
  return true;
}

// A positive offset reaches into the next half row. If the way down is closed from the new cell,
// the offset is dropped so that the character does not stand partly inside the obstacle.
void OffsetYTest(Game_Character& c) {
  if (c.pixelOffsetY >= 1 && !Character_CanMove(c, c.halfX, c.halfY, 2)) c.pixelOffsetY = 0;
}
void OffsetXTest(Game_Character& c) {
  if (c.pixelOffsetX >= 1 && !Character_CanMove(c, c.halfX, c.halfY, 6)) c.pixelOffsetX = 0;
}

// Moves the logical position at once; quarterX and quarterY stay behind and
// Character_MoveTowardCell closes the gap over the following updates. With turnFirst the character
// turns even when the step is blocked.
bool StepStraight(Game_Character& c, int32_t d, bool turnFirst) {
  if (turnFirst && !c.fixedDirection) {
    c.direction = static_cast<int16_t>(d);
    c.idleFrames = 0;
  }
  if (!Character_CanMove(c, c.halfX, c.halfY, d)) {
    // Offsets point right and down, so a blocked step left or up can still use up the remaining
    // pixels back to the cell.
    if (d == 4) c.pixelOffsetX = 0;
    if (d == 8) c.pixelOffsetY = 0;
    return false;
  }
  if (!c.fixedDirection) {
    c.direction = static_cast<int16_t>(d);
    c.idleFrames = 0;
  }
  c.halfX = Map_Sat(int64_t{c.halfX} + DirDX(d, c.stepSize));
  c.halfY = Map_Sat(int64_t{c.halfY} + DirDY(d, c.stepSize));
  c.idleFrames = 0;
  if (c.isPlayer) Character_RecordStep(c, d);
  c.lastStepDirection = d;
  if (d == 2) OffsetYTest(c);
  if (d == 6) OffsetXTest(c);
  return true;
}

// With four directions a diagonal shows the vertical facing, unless the character faces exactly
// away from the horizontal part. For direction 9 that means up, or right when it was facing left.
int16_t DiagonalFacing(const Game_Character& c, int32_t d, int32_t v, int32_t h) {
  if (c.eightDirections) return static_cast<int16_t>(d);
  return static_cast<int16_t>(c.direction == 10 - h ? h : v);
}

bool StepDiagonal(Game_Character& c, int32_t d, bool turnFirst) {
  const int32_t v = d <= 3 ? 2 : 8;
  const int32_t h = d == 1 || d == 7 ? 4 : 6;
  const int32_t s = c.stepSize;
  if (turnFirst && !c.fixedDirection) {
    c.direction = DiagonalFacing(c, d, v, h);
    c.idleFrames = 0;
  }
  const int32_t x = c.halfX, y = c.halfY;
  const int32_t sy = v == 2 ? s : -s, sx = h == 6 ? s : -s;
  // Both ways round the corner must be open, vertical first and horizontal first, so a diagonal
  // step does not cut past a blocked corner.
  if (Character_CanMove(c, x, y, v) && Character_CanMove(c, x, Map_Sat(int64_t{y} + sy), h) &&
      Character_CanMove(c, x, y, h) && Character_CanMove(c, Map_Sat(int64_t{x} + sx), y, v)) {
    c.lastStepDirection = d;
    if (!c.fixedDirection) c.direction = DiagonalFacing(c, d, v, h);
    c.halfX = Map_Sat(int64_t{x} + sx);
    c.halfY = Map_Sat(int64_t{y} + sy);
    c.idleFrames = 0;
    if (c.isPlayer) Character_RecordStep(c, d);
    if (d == 1) OffsetYTest(c);
    if (d == 3) {
      OffsetXTest(c);
      OffsetYTest(c);
    }
    if (d == 9) OffsetXTest(c);
    return true;
  }
  if (!c.slideOnDiagonal && !c.slideOnce) return false;
  int32_t axis = 0;
  // Vertical is preferred unless the last step already went that way, so repeated slides alternate
  // between the axes where both are open.
  if (c.lastStepDirection != v && Character_CanMove(c, x, y, v)) axis = v;
  else if (Character_CanMove(c, x, y, h)) axis = h;
  else if (Character_CanMove(c, x, y, v)) axis = v;
  else return false;
  StepStraight(c, axis, false);
  // The slide moves along one axis only, so the offset on the other is cleared, or tested again
  // where it points right or down.
  if (axis == h) {
    if (d == 1 || d == 7) c.pixelOffsetY = 0;
    if (d == 3) OffsetXTest(c);
    if (d == 9) {
      c.pixelOffsetY = 0;
      OffsetXTest(c);
    }
  } else {
    if (d == 1) {
      c.pixelOffsetX = 0;
      OffsetYTest(c);
    }
    if (d == 3) OffsetYTest(c);
    if (d == 7 || d == 9) c.pixelOffsetX = 0;
  }
  return true;
}

// Quarter pixels to pixels, rounded up: 5 gives 2, and -5 gives -1 because division truncates
// toward zero.
int32_t CeilDiv4(int64_t v) { return static_cast<int32_t>(v >= 0 ? (v + 3) / 4 : v / 4); }

int32_t ViewWidth() { return App_ScreenWidth / std::max(1, App_ScreenScale); }
int32_t ViewHeight() { return App_ScreenHeight / std::max(1, App_ScreenScale); }

// The pixel-move rounds of one axis; `positive` is right or down.
int32_t PixelAxis(Game_Character& c, int32_t d, bool horizontal) {
  // Half a tile is the pixel length of one half cell, and quarter is that length in quarter
  // pixels: 16 and 64 for 32-pixel tiles. Throughout this function q and offset change together,
  // so that q moves 4 for each pixel.
  const int32_t half = Map_TileSize() / 2;
  const int32_t quarter = 2 * Map_TileSize();
  int32_t& pos = horizontal ? c.halfX : c.halfY;
  int32_t& offset = horizontal ? c.pixelOffsetX : c.pixelOffsetY;
  int32_t& q = horizontal ? c.quarterX : c.quarterY;
  const int32_t other = horizontal ? c.pixelOffsetY : c.pixelOffsetX;
  const int32_t fwd = horizontal ? (d > 0 ? 6 : 4) : (d > 0 ? 2 : 8);
  const int32_t side = horizontal ? 2 : 6;
  const int32_t before = q;
  // With an offset on the other axis the body also lies in the next row or column, so the cell
  // ahead must be open on that side as well.
  auto sideBlocked = [&](int32_t step) {
    if (other <= 0) return false;
    return horizontal ? !Character_CanMove(c, Map_Sat(int64_t{c.halfX} + step), c.halfY, side)
                      : !Character_CanMove(c, c.halfX, Map_Sat(int64_t{c.halfY} + step), side);
  };
  // More than the whole map in one call crosses nothing new.
  const int64_t limit = 2 * int64_t{std::max(CurrentMap.width, CurrentMap.height)} * half + half;
  int64_t left = std::clamp<int64_t>(d, -limit, limit);
  if (left > 0) {
    while (true) {
      if (!Character_CanMove(c, c.halfX, c.halfY, fwd) || sideBlocked(1)) {
        // Blocked: the character is pulled back flush with its cell by removing the whole offset.
        q = Map_Sat(int64_t{q} - int64_t{offset} * 4);
        offset = 0;
        break;
      }
      if (left + offset < half) {
        offset = static_cast<int32_t>(offset + left);
        q = Map_Sat(int64_t{q} + 4 * left);
        break;
      }
      // Crosses into the next half cell and goes round again, so each cell is tested. With half
      // 16, offset 10 and 10 pixels to go, q gains 64 and left becomes -6; the next round sets
      // offset 4 and takes 24 off q, 40 quarter pixels in total.
      pos = Map_Sat(int64_t{pos} + 1);
      c.crossedCell = 1;
      q = Map_Sat(int64_t{q} + quarter);
      left -= half;
    }
  } else if (left < 0) {
    while (true) {
      if (!Character_CanMove(c, c.halfX, c.halfY, fwd) || sideBlocked(-1)) {
        // Before any crossing this uses up at most the existing offset. After a crossing left may
        // be positive, which makes back negative and places the character correctly in the new
        // cell: offset 3 with left 11 gives 14.
        const int32_t back = static_cast<int32_t>(std::min<int64_t>(offset, -left));
        offset -= back;
        q = Map_Sat(int64_t{q} - 4 * int64_t{back});
        break;
      }
      if (offset + left >= 0) {
        offset = static_cast<int32_t>(offset + left);
        q = Map_Sat(int64_t{q} + 4 * left);
        break;
      }
      pos = Map_Sat(int64_t{pos} - 1);
      c.crossedCell = 1;
      q = Map_Sat(int64_t{q} - quarter);
      left += half;
    }
  }
  // The distance really covered in pixels, which obstacles can make shorter than d.
  return Map_Sat((int64_t{q} - before) / 4);
}

}  // namespace

// Brings v into 0 to n - 1, also for negative values: -1 with n 40 gives 39. A size of 0 or less
// leaves v unchanged.
int64_t Map_Wrap(int64_t v, int64_t n) { return n <= 0 ? v : ((v % n) + n) % n; }
// Adds the smallest multiple of n that lifts v to at least low: -50 with low 0 and n 40 becomes
// 30. Values already high enough are not lowered.
int64_t Map_RaiseTo(int64_t v, int64_t low, int64_t n) {
  if (n <= 0 || v >= low) return v;
  return v + (low - v + n - 1) / n * n;
}
// Holds a 64-bit result at the 32-bit limits instead of letting the conversion change its sign.
int32_t Map_Sat(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void Character_ResetAnimationTable() {
  // Must equal the starting values of g_animWait; clearing the flag lets the next step adapt the
  // table to the pattern count again.
  static const int32_t kStart[7] = {0, 6, 10, 16, 24, 60, 84};
  std::copy(kStart, kStart + 7, g_animWait);
  g_animTableSet = false;
}

bool Character_CanMove(Game_Character& c, int32_t x, int32_t y, int32_t dir) {
  if (!CanMoveOnce(c, x, y, dir)) return false;
  // A tall box at half-cell steps also covers the half row above, which has to be free for the
  // same move.
  if (c.stepSize == 1 && c.tallHitBox) return CanMoveOnce(c, x, Map_Sat(int64_t{y} - 1), dir);
  return true;
}

bool Character_Step(Game_Character& c, int32_t dir, bool turnFirst) {
  PrepareAnimationTable();
  switch (dir) {
    case 2: case 4: case 6: case 8: return StepStraight(c, dir, turnFirst);
    case 1: case 3: case 7: case 9: return StepDiagonal(c, dir, turnFirst);
    default: return false;
  }
}
bool Character_StepDown(Game_Character& c, bool t) { return Character_Step(c, 2, t); }
bool Character_StepLeft(Game_Character& c, bool t) { return Character_Step(c, 4, t); }
bool Character_StepRight(Game_Character& c, bool t) { return Character_Step(c, 6, t); }
bool Character_StepUp(Game_Character& c, bool t) { return Character_Step(c, 8, t); }
bool Character_StepDownLeft(Game_Character& c, bool t) { return Character_Step(c, 1, t); }
bool Character_StepDownRight(Game_Character& c, bool t) { return Character_Step(c, 3, t); }
bool Character_StepUpLeft(Game_Character& c, bool t) { return Character_Step(c, 7, t); }
bool Character_StepUpRight(Game_Character& c, bool t) { return Character_Step(c, 9, t); }

// A step on a route that also reports touches. The check runs before the step, because the step
// changes halfX and halfY.
bool Character_RouteStep(Game_Character& c, int32_t dir, bool turnFirst) {
  bool touch = !Character_CanMove(c, c.halfX, c.halfY, dir);
  if (!touch && !c.isPlayer && !c.isFollower) {
    // The id alone is not enough: the event found must be this very object before its range is
    // read. An event with a range checks for touch even when its way is open.
    if (Game_Event* e = CurrentMap_FindEvent(c.id))
      touch = &static_cast<Game_Character&>(*e) == &c && (Event_RangeX(*e) || Event_RangeY(*e));
  }
  if (touch)
    Event_CheckTouchRange(c, Map_Sat(int64_t{c.halfX} + DirDX(dir, c.stepSize)),
                          Map_Sat(int64_t{c.halfY} + DirDY(dir, c.stepSize)));
  return Character_Step(c, dir, turnFirst);
}
bool Character_RouteStepDown(Game_Character& c, bool t) { return Character_RouteStep(c, 2, t); }
bool Character_RouteStepLeft(Game_Character& c, bool t) { return Character_RouteStep(c, 4, t); }
bool Character_RouteStepRight(Game_Character& c, bool t) { return Character_RouteStep(c, 6, t); }
bool Character_RouteStepUp(Game_Character& c, bool t) { return Character_RouteStep(c, 8, t); }
bool Character_RouteStepDownLeft(Game_Character& c, bool t) { return Character_RouteStep(c, 1, t); }
bool Character_RouteStepDownRight(Game_Character& c, bool t) { return Character_RouteStep(c, 3, t); }
bool Character_RouteStepUpLeft(Game_Character& c, bool t) { return Character_RouteStep(c, 7, t); }
bool Character_RouteStepUpRight(Game_Character& c, bool t) { return Character_RouteStep(c, 9, t); }

// At rest quarterX equals halfX * cell + 4 * pixelOffsetX; with 32-pixel tiles, halfX 3 and offset
// 5 that is 212. Any difference on either axis means the glide is still running.
bool Character_UpdateBetweenCells(Game_Character& c) {
  const int64_t cell = 2 * int64_t{Map_TileSize()};
  c.betweenCells = (int64_t{c.quarterX} - 4 * int64_t{c.pixelOffsetX} != c.halfX * cell ||
                    int64_t{c.quarterY} - 4 * int64_t{c.pixelOffsetY} != c.halfY * cell)
                       ? 1
                       : 0;
  return c.betweenCells != 0;
}

void Character_MoveTowardCell(Game_Character& c) {
  const int32_t f = Map_FrameFactor();
  const int64_t speed = (c.isPlayer || c.isFollower) ? Map_PartySpeed(c.speed) : Map_EventSpeed(c.speed);
  const int64_t e = speed * f;
  const int64_t cell = 2 * int64_t{Map_TileSize()};
  const int64_t tx = c.halfX * cell + 4 * int64_t{c.pixelOffsetX};
  const int64_t ty = c.halfY * cell + 4 * int64_t{c.pixelOffsetY};
  int64_t px = c.quarterX, py = c.quarterY;
  const int64_t hPercent = SystemState.diagonalCorrectionX, vPercent = SystemState.diagonalCorrectionY;
  // An axis moves at full speed when the other has arrived, otherwise at its diagonal percentage:
  // 8 at 70 percent gives 5. The minimum of 1 keeps a low percentage from stalling the glide. The
  // order of the four tests matters, since later ones see the position already changed by earlier
  // ones.
  if (ty > py) py = px == tx ? std::min(py + e, ty) : std::min(py + std::max<int64_t>(1, e * vPercent / 100), ty);
  if (tx < px) px = py == ty ? std::max(px - e, tx) : std::max(px - std::max<int64_t>(1, e * hPercent / 100), tx);
  if (tx > px) px = py == ty ? std::min(px + e, tx) : std::min(px + std::max<int64_t>(1, e * hPercent / 100), tx);
  if (ty < py) py = px == tx ? std::max(py - e, ty) : std::max(py - std::max<int64_t>(1, e * vPercent / 100), ty);
  c.quarterX = Map_Sat(px);
  c.quarterY = Map_Sat(py);
  const bool arrived = px == tx && py == ty;
  if (arrived) {
    // slideOnce permits sliding until the character arrives, then lapses.
    c.slideOnce = 0;
    c.idleFrames = Map_Sat(int64_t{c.idleFrames} + f);
  }
  if (c.walkAnim) c.animAccumulator += f;
  else if (c.stepAnim) c.animAccumulator += 0.75 * f;
}

// Advances one character by one update: position first, then effects, animation, forced route and
// finally the movement history. Position, animation and waiting scale with Map_FrameFactor; flash,
// blink, shake and opacity fade count calls instead.
void Character_UpdateStep(Game_Character& c) {
  PrepareAnimationTable();
  const int32_t f = Map_FrameFactor();
  if (c.jumpFrames > 0) {
    c.jumpFrames = std::max(0, c.jumpFrames - f);
    const int64_t r = c.jumpFrames;
    const int64_t cell = 2 * int64_t{Map_TileSize()};
    const int64_t tx = c.halfX * cell + 4 * int64_t{c.pixelOffsetX};
    const int64_t ty = c.halfY * cell + 4 * int64_t{c.pixelOffsetY};
    // Covers an equal share of the rest each time. From 0 to 120 with 3 frames left and a factor
    // of 1 it goes to 40, 80 and 120, and at r = 0 it lands exactly on the target.
    c.quarterX = Map_Sat((c.quarterX * r + tx) / (r + 1));
    c.quarterY = Map_Sat((c.quarterY * r + ty) / (r + 1));
  } else if (Character_UpdateBetweenCells(c) || c.pixelMoving) {
    Character_MoveTowardCell(c);
  } else {
    if (c.forcedWalkAnim == 1 && c.walkAnim) c.animAccumulator += f;
    else if (c.stepAnim) c.animAccumulator += 0.75 * f;
    else if (c.pattern != c.standPattern) c.animAccumulator += f;
    c.idleFrames = Map_Sat(int64_t{c.idleFrames} + f);
  }
  if (c.flashLeft > 0) --c.flashLeft;
  if (c.blinkPeriod > 0) {
    // Mode 0 needs twice the period because the blink fades down and back up.
    const int64_t period = c.blinkMode == 0 ? 2 * int64_t{c.blinkPeriod} : c.blinkPeriod;
    c.blinkPhase = static_cast<int32_t>(Map_Wrap(int64_t{c.blinkPhase} + 1, period));
  }
  if (c.shakeCount > 0) {
    const int64_t p = std::max(1, c.shakePeriod);
    const int64_t t = c.shakePhase;
    // The phase counts down from 2p to 0, and the share rises to the full amplitude at p and falls
    // again. With p 4 and amplitude 8, phases 6, 4 and 2 give 4, 8 and 4.
    auto share = [&](int64_t a) { return t >= p ? a - (t - p) * a / p : t * a / p; };
    // Each finished swing changes shakeCount between odd and even, which sends the next one to the
    // other side.
    const int32_t sign = (c.shakeCount & 1) ? 1 : -1;
    c.shakeOffsetX = Map_Sat(sign * share(c.shakeAmplitudeX));
    c.shakeOffsetY = Map_Sat(sign * share(c.shakeAmplitudeY));
    if (--c.shakePhase <= 0) {
      // From 100000 on the count alternates between two values and never ends.
      if (c.shakeCount >= 100000) c.shakeCount = c.shakeCount == 100000 ? 100001 : 100000;
      else --c.shakeCount;
      c.shakePhase = Map_Sat(2 * p);
    }
  } else {
    c.shakeOffsetX = c.shakeOffsetY = 0;
  }
  if (c.opacityFadeLeft > 0) --c.opacityFadeLeft;
  const int32_t wait = g_animWait[std::clamp<int32_t>(c.animSpeed, 0, 6)];
  if (c.animAccumulator > wait) {
    // Without a stepping animation or forced walking, a character idle for longer than one update
    // returns to its standing pattern.
    if (!c.stepAnim && c.idleFrames > f && c.forcedWalkAnim == 0) {
      c.pattern = c.standPattern;
      c.animStep = 0;
    } else {
      const int32_t n = Map_ChipPatternCount();
      if (Map_SimpleCycle() && n > 0) {
        c.animStep = static_cast<int16_t>((c.animStep + 1) % n);
        c.pattern = static_cast<int16_t>((c.animBasePattern + c.animStep) % n);
      } else if (n == 3) {
        // Swings around the base pattern: base 1 gives 1, 2, 1, 0 and repeats.
        c.animStep = static_cast<int16_t>((c.animStep + 1) % 4);
        c.pattern = static_cast<int16_t>(c.animStep <= 1 ? c.animBasePattern + c.animStep
                                                         : c.animBasePattern - c.animStep + 2);
      } else if (n == 5) {
        // The same swing over five patterns: base 2 gives 2, 3, 4, 3, 2, 1, 0, 1.
        c.animStep = static_cast<int16_t>((c.animStep + 1) % 8);
        c.pattern = static_cast<int16_t>(c.animStep <= 4
                                             ? c.animBasePattern + 2 - std::abs(2 - c.animStep)
                                             : c.animBasePattern + std::abs(6 - c.animStep) - 2);
      }
    }
    c.animAccumulator = 0;
  }
  // A forced route continues only after the wait has run out, and the player's is not run from
  // here.
  if (c.waitFrames > 0) c.waitFrames = std::max(0, c.waitFrames - f);
  else if (!c.isPlayer && c.routeForced) MoveRoute_RunForced(c);
  // The older value must be shifted first, or both history fields would hold the same update.
  c.betweenCellsPrev2 = c.betweenCellsPrev;
  c.betweenCellsPrev = c.betweenCells;
  c.movedXPrev2 = c.movedXPrev;
  c.movedYPrev2 = c.movedYPrev;
  c.movedXPrev = c.movedX;
  c.movedYPrev = c.movedY;
}

// dx0 and dy0 count steps of the character's stepSize. Facing follows the longer axis, vertical on
// a tie, and changes even when the landing place turns out to be blocked.
void Character_Jump(Game_Character& c, int32_t dx0, int32_t dy0) {
  const int64_t dx = int64_t{dx0} * c.stepSize, dy = int64_t{dy0} * c.stepSize;
  if ((dx != 0 || dy != 0) && !c.fixedDirection) {
    if (std::abs(dy) >= std::abs(dx)) c.direction = dy > 0 ? 2 : 8;
    else c.direction = dx > 0 ? 6 : 4;
    c.idleFrames = 0;
  }
  const int32_t tx = Map_Sat(c.halfX + dx), ty = Map_Sat(c.halfY + dy);
  // Direction 0 adds no shift, so this tests the landing cell itself. Cells passed on the way are
  // not tested.
  if (!Character_CanMove(c, tx, ty, 0)) return;
  if (c.walkAnim || c.stepAnim) c.pattern = c.standPattern;
  c.animAccumulator = 0;
  c.savedDirection = 0;
  c.halfX = tx;
  c.halfY = ty;
  const int64_t length = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  // Longer jumps last longer and faster characters land sooner: a jump of 4 by 3 has length 5, and
  // with speed 4 it gets a half time of 8 and 16 frames in all. If the result is not positive, the
  // next update glides to the target instead.
  c.jumpHalf = Map_Sat((length - c.speed + 15) / 2);
  c.jumpFrames = Map_Sat(2 * int64_t{c.jumpHalf});
  c.idleFrames = 0;
}

// A parabola that is 0 at both ends and negative between, since up is negative on the screen. With
// jumpHalf 8 and 32-pixel tiles the peak is -64 * 3 / 5 = -38.
int32_t Character_JumpHeight(const Game_Character& c) {
  if (c.jumpFrames <= 0) return 0;
  const int64_t a = std::abs(int64_t{c.jumpFrames} - c.jumpHalf);
  const int64_t h = c.jumpHalf;
  const int64_t div = std::max(1, 160 / Map_TileSize());
  return Map_Sat((a * a - h * h) * 3 / div);
}

void Character_PlaceAt(Game_Character& c, int32_t x, int32_t y, int32_t halfTileUnits) {
  const int64_t w = CurrentMap.width, h = CurrentMap.height;
  // With halfTileUnits 0, x and y count whole tiles, and with 1 half tiles: x 5 becomes halfX 10
  // or 5.
  const int64_t unit = halfTileUnits + 1;
  int64_t px = x, py = y;
  if (px / unit >= w || py / unit >= h) {
    App_ShowErrorMessage(
        true,
        Text_Format(RtSys_Msg(u"エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
                    {c.id, x, y, CurrentMap.mapId}),
        Text_Format(RtSys_Msg(u"強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"),
                    {static_cast<long long>(w - 1), static_cast<long long>(h - 1)}),
        "");
    px = std::min(px, w - 1);
    py = std::min(py, h - 1);
  }
  const int64_t mul = 2 - halfTileUnits;
  c.halfX = Map_Sat(Map_Wrap(px, 2 * w) * mul);
  c.halfY = Map_Sat(Map_Wrap(py, 2 * h) * mul);
  c.pixelOffsetX = c.pixelOffsetY = 0;
  c.savedDirection = 0;
  const int64_t cell = 2 * int64_t{Map_TileSize()};
  // The drawn position is set together with the cell, so the character appears there at once
  // instead of gliding.
  c.quarterX = Map_Sat(c.halfX * cell);
  c.quarterY = Map_Sat(c.halfY * cell);
}

// Scrolls by the distance the character moved, but only on an axis where it moves away from the
// centre line and has already passed it. Positions and scroll are in quarter pixels.
void Map_CameraFollow(int64_t oldX, int64_t oldY, int64_t newX, int64_t newY) {
  Game_CurrentMap& m = CurrentMap;
  const int64_t t = Map_TileSize();
  const int64_t mapW = t * m.width * 4, mapH = t * m.height * 4;
  auto axis = [&](int64_t oldP, int64_t newP, int32_t& scroll, bool loop, int64_t mapSize,
                  int64_t view, int64_t offset) {
    if (newP == oldP) return;
    int64_t dist = newP - scroll;
    if (loop && mapSize > 0 && dist / 4 < 0) dist = Map_RaiseTo(dist, -3, mapSize);
    // The character's left edge when centred: a 320-pixel view, 32-pixel tiles and no correction
    // give 576 quarter pixels, or 144 pixels.
    const int64_t line = ((offset * 2 - t) + view) * 2;
    const int64_t moved = newP - oldP;
    if (moved > 0 && dist > line) {
      int64_t s = scroll + moved;
      // On a map smaller than the view the upper limit becomes 0, so the scroll stays at the
      // origin.
      if (!loop) s = std::clamp<int64_t>(s, 0, std::max<int64_t>(0, mapSize - view * 4));
      scroll = Map_Sat(s);
    } else if (moved < 0 && dist < line) {
      int64_t s = scroll + moved;
      s = loop ? Map_Wrap(s, mapSize) : std::max<int64_t>(0, s);
      scroll = Map_Sat(s);
    }
  };
  axis(oldX, newX, m.scrollX, m.loopX, mapW, ViewWidth(), SystemState.centreCorrectionX);
  axis(oldY, newY, m.scrollY, m.loopY, mapH, ViewHeight(), SystemState.centreCorrectionY);
}

void Character_MoveByPixels(Game_Character& c, int32_t dx, int32_t dy) {
  // The requested totals record what was asked; movedX and movedY below record what obstacles
  // allowed.
  c.requestedMoveX = Map_Sat(int64_t{c.requestedMoveX} + dx);
  c.requestedMoveY = Map_Sat(int64_t{c.requestedMoveY} + dy);
  const int32_t savedStep = c.stepSize;
  // PixelAxis crosses one half cell at a time, so the collision tests must use step size 1 until
  // the character's own size is restored below.
  c.stepSize = 1;
  const int64_t oldX = c.quarterX, oldY = c.quarterY;
  const int32_t mx = PixelAxis(c, dx, true);
  // Runs after the horizontal move and starts from the cell and offset that it left.
  const int32_t my = PixelAxis(c, dy, false);
  if (dx != 0 || dy != 0) c.pixelMoving = 1;
  c.movedX = Map_Sat(int64_t{c.movedX} + mx);
  c.movedY = Map_Sat(int64_t{c.movedY} + my);
  c.stepSize = savedStep;
  if (c.isPlayer && SystemState.cameraFixed == 0) Map_CameraFollow(oldX, oldY, c.quarterX, c.quarterY);
}

// The newest step goes to the front of stepHistory. With lockstep followers the player's step only
// replaces a single direction, so no history builds up.
void Character_RecordStep(Game_Character& c, int32_t dir) {
  if (&c == &Player && Player.followersLockstep) Player.lockstepDirection = dir;
  else c.stepHistory.insert(c.stepHistory.begin(), dir);
  c.stepped = 1;
}

// Gives the horizontal centre of the character's tile in view pixels. The shake is added after
// wrapping, so it cannot push the character to the other side of a looping map.
int32_t Character_GetScreenX(const Game_Character& c, bool wrap) {
  const Game_CurrentMap& m = CurrentMap;
  const int64_t t = Map_TileSize();
  int64_t v = CeilDiv4(int64_t{c.quarterX} - m.scrollX) + t / 2;
  const int64_t mapW = t * m.width;
  if (wrap && m.loopX && mapW > 0) v = Map_RaiseTo(v, 0, mapW);
  // Places a character far beyond the right edge to the left of the view instead. With a map of
  // 640 and a view of 320 pixels the limit is 480, so 600 becomes -40.
  if (m.loopX && v > std::max<int64_t>(0, (mapW - ViewWidth()) / 2) + ViewWidth()) v -= mapW;
  return Map_Sat(v + c.shakeOffsetX);
}

namespace {

// The lowest screen Y a wrapped character keeps: 0, or the rows the renderer draws above the view.
int64_t WrapLow() {
  if (SystemState.rendererWord == 0 || MapDraw_View.firstColumn == kMapDrawViewUnset) return 0;
  return std::min<int64_t>(0, (int64_t{MapDraw_View.firstRow} + 1) * Map_TileSize() * 4);
}

}  // namespace

// The foot line without jump or height, which keeps the shadow on the ground while
// Character_GetScreenY lifts the character.
int32_t Character_GetGroundY(const Game_Character& c) {
  const Game_CurrentMap& m = CurrentMap;
  const int64_t t = Map_TileSize();
  int64_t v = CeilDiv4(int64_t{c.quarterY} - m.scrollY) + t;
  const int64_t mapH = t * m.height;
  if (m.loopY && mapH > 0) {
    const int64_t low = WrapLow();
    v = Map_RaiseTo(v, low, mapH);
    if (v > mapH - m.scrollY / 4) v -= mapH;
    if (v <= low) v += mapH;
    if (v > mapH) v -= mapH;
  }
  return Map_Sat(v + c.shakeOffsetY);
}

int32_t Character_GetScreenY(const Game_Character& c, bool wrap) {
  const Game_CurrentMap& m = CurrentMap;
  const int64_t t = Map_TileSize();
  // The jump height is zero or negative and is added, while c.height is subtracted, so both raise
  // the character.
  int64_t v = int64_t{Character_JumpHeight(c)} + CeilDiv4(int64_t{c.quarterY} - m.scrollY) - c.height + t;
  const int64_t mapH = t * m.height;
  if (m.loopY && mapH > 0) {
    const int64_t low = WrapLow();
    // Without wrap this lift by whole map heights is left out, but the single corrections below
    // still apply on a looping map.
    if (wrap) v = Map_RaiseTo(v, low, mapH);
    if (v > mapH) v -= mapH;
    if (v <= low) v += mapH;
  }
  return Map_Sat(v + c.shakeOffsetY);
}

// Returns false when a visible event that cannot be passed through covers the half cell, and true
// when none does, so callers must read the result that way round. Only event positions are
// wrapped; x and y have to be inside the map already.
bool CurrentMap_IsEventAt(int32_t x, int32_t y) {
  const Game_CurrentMap& m = CurrentMap;
  const int64_t w2 = 2 * int64_t{m.width}, h2 = 2 * int64_t{m.height};
  for (const Game_Event& e : m.events) {
    if (e.passThrough || !e.ShowsSomething()) continue;
    const int64_t ex = Map_Wrap(e.halfX, w2), ey = Map_Wrap(e.halfY, h2);
    // An event covers its own half column and the one to its right.
    const bool cols = ex == int64_t{x} - 1 || ex == x;
    const bool rows = ey == y || (e.tallHitBox && ey == int64_t{y} - 1);
    if (cols && rows) return false;
  }
  return true;
}
