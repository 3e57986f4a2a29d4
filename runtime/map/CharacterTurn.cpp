// Random steps, steps toward and away from the player or a target, turns and facings.
#include <cmath>
#include <cstdlib>

#include "CurrentMap.h"
#include "MapInternal.h"
#include "Random.h"

namespace {

int32_t Random() { return Util_NextRandomValue(0, 0); }

// Positions count in half cells, and a pixel offset of a quarter tile or more counts as the next
// half cell. With 32-pixel tiles, offset 7 keeps halfX and offset 8 adds 1. The sum is made in 64
// bits before Map_Sat takes it back to 32.
int32_t RoundedX(const Game_Character& c) {
  return Map_Sat(int64_t{c.halfX} + (c.pixelOffsetX >= Map_TileSize() / 4 ? 1 : 0));
}
int32_t RoundedY(const Game_Character& c) {
  return Map_Sat(int64_t{c.halfY} + (c.pixelOffsetY >= Map_TileSize() / 4 ? 1 : 0));
}

// Gives c minus the target in half cells, so a positive dx means that c stands to the right of it.
// The loop span is twice the map size because the unit is half a cell.
void Deltas(const Game_Character& c, int64_t ox, int64_t oy, int64_t* dx, int64_t* dy) {
  *dx = Map_ShortestDelta(c.halfX - ox, CurrentMap.loopX, 2 * int64_t{CurrentMap.width});
  *dy = Map_ShortestDelta(c.halfY - oy, CurrentMap.loopY, 2 * int64_t{CurrentMap.height});
}

using StepFn = bool (*)(Game_Character&, int32_t, bool);

// Tells whether the step just asked for took effect as a walk or a jump. StepToward and
// Character_StepAwayFromPlayer try the other axis only when it did not.
bool Started(Game_Character& c) { return Character_UpdateBetweenCells(c) || c.jumpFrames > 0; }

// Toward the target (dx, dy = this minus the target); `route` takes event route steps.
void StepToward(Game_Character& c, int64_t dx, int64_t dy, StepFn step) {
  if (dx == 0 && dy == 0) return;
  const int32_t setting = Map_MoveDirectionSetting();
  // Directions follow the numeric keypad: 2 down, 4 left, 6 right, 8 up. With dx = 4 and dy = -2
  // this gives h = 4 and v = 2, which setting 8 joins into 1, down-left.
  const int32_t h = dx > 0 ? 4 : 6, v = dy > 0 ? 8 : 2;
  if (setting == 8) {
    c.slideOnce = 1;
    if (dx != 0 && dy != 0) step(c, v == 2 ? (h == 4 ? 1 : 3) : (h == 4 ? 7 : 9), true);
    else step(c, dx != 0 ? h : v, true);
  } else if (setting == 4) {
    int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    // A tie is broken at random by lengthening one side, so neither axis is preferred. An odd
    // number tries the vertical step first.
    if (ax == ay) (Random() & 1) ? ++ay : ++ax;
    if (ax > ay) {
      step(c, h, true);
      if (!Started(c) && dy != 0) step(c, v, true);
    } else {
      step(c, v, true);
      if (!Started(c) && dx != 0) step(c, h, true);
    }
  }
}

void RandomStep(Game_Character& c, StepFn step) {
  // The four straight directions come first, so masking with 3 leaves out the diagonals and
  // masking with 7 takes in all eight.
  static const int32_t kDirs[8] = {2, 4, 6, 8, 1, 3, 7, 9};
  const int32_t setting = Map_MoveDirectionSetting();
  if (setting == 8) step(c, kDirs[Random() & 7], false);
  else if (setting == 4) step(c, kDirs[Random() & 3], false);
}

// Without eight directions one axis must win: the horizontal one if the character now faces its
// opposite (10 - h), otherwise the vertical one. Facing 6 with h = 4 and v = 2 gives 4; facing 8
// gives 2.
int32_t DiagonalFace(const Game_Character& c, int32_t h, int32_t v) {
  if (c.eightDirections) return v == 2 ? (h == 4 ? 1 : 3) : (h == 4 ? 7 : 9);
  return c.direction == 10 - h ? h : v;
}

void Face(Game_Character& c, int32_t d) {
  c.direction = static_cast<int16_t>(d);
  c.idleFrames = 0;
}

// The facing toward (or away from) the player from h, v = this minus the player.
void FaceFrom(Game_Character& c, int64_t h, int64_t v, bool away) {
  if ((h == 0 && v == 0) || c.fixedDirection) return;
  const int64_t ah = std::llabs(h), av = std::llabs(v);
  const int32_t sh = away ? (h <= 0 ? 4 : 6) : (h <= 0 ? 6 : 4);
  const int32_t sv = away ? (v > 0 ? 2 : 8) : (v > 0 ? 8 : 2);
  // Facing toward the player uses the diagonal rule under every setting. Facing away needs setting
  // 8 and data version 220 or later; otherwise the longer axis wins, and a tie goes to the
  // vertical.
  const bool diagonalRule =
      !away || (Map_MoveDirectionSetting() == 8 && Map_DataVersion() >= 220);
  if (!diagonalRule) {
    Face(c, av >= ah ? sv : sh);
    return;
  }
  // A diagonal needs both distances, neither more than three times the other. 6 and 2 still count
  // as diagonal, while 7 and 2 give a straight facing.
  if (h == 0 || v == 0 || ah > 3 * av || av > 3 * ah) {
    Face(c, av < ah ? sh : sv);
    return;
  }
  Face(c, DiagonalFace(c, sh, sv));
}

}  // namespace

void Character_StepRandom(Game_Character& c) { RandomStep(c, Character_Step); }
void Character_RandomMove(Game_Character& c) { RandomStep(c, Character_RouteStep); }

void Character_StepTowardPlayer(Game_Character& c) {
  int64_t dx, dy;
  Deltas(c, RoundedX(Player), RoundedY(Player), &dx, &dy);
  StepToward(c, dx, dy, Character_Step);
}

void Character_ApproachMove(Game_Character& c) {
  int64_t dx, dy;
  Deltas(c, RoundedX(Player), RoundedY(Player), &dx, &dy);
  StepToward(c, dx, dy, Character_RouteStep);
}

void Character_StepTowardCharacter(Game_Character& c, int32_t mode, int32_t a, int32_t b) {
  int64_t tx = 0, ty = 0;
  // In mode 1, a names a character: -2 is the player, -3 to -7 are followers 0 to 4, and 0 or more
  // is an event id. Other values, or an unknown event, end without a step. In other modes a and b
  // are cell coordinates, doubled into half cells.
  if (mode == 1) {
    const Game_Character* target = nullptr;
    if (a == -2) target = &Player;
    else if (a <= -3 && a >= -7) target = &Player.followers[static_cast<size_t>(-3 - a)];
    else if (a >= 0) target = CurrentMap_FindEvent(a);
    if (!target) return;
    tx = RoundedX(*target);
    ty = RoundedY(*target);
  } else {
    tx = 2 * int64_t{a};
    ty = 2 * int64_t{b};
  }
  int64_t dx, dy;
  Deltas(c, tx, ty, &dx, &dy);
  StepToward(c, dx, dy, Character_Step);
}

void Character_StepAwayFromPlayer(Game_Character& c) {
  int64_t dx, dy;
  Deltas(c, Player.halfX, Player.halfY, &dx, &dy);
  if (dx == 0 && dy == 0) return;
  const int32_t h = dx <= 0 ? 4 : 6, v = dy <= 0 ? 8 : 2;
  int64_t ax = std::llabs(dx), ay = std::llabs(dy);
  const int32_t setting = Map_MoveDirectionSetting();
  // From data version 220, setting 8 flees diagonally under the same three-to-one limit as
  // FaceFrom. Older data with setting 8 falls through to the single-axis steps below.
  if (setting == 8 && Map_DataVersion() > 219) {
    c.slideOnce = 1;
    if (dx != 0 && dy != 0 && ax <= 3 * ay && ay <= 3 * ax)
      Character_Step(c, v == 2 ? (h == 4 ? 1 : 3) : (h == 4 ? 7 : 9), true);
    else
      Character_Step(c, ay >= ax ? v : h, true);
    return;
  }
  if (setting != 4 && setting != 8) return;
  if (ax == ay) (Random() & 1) ? ++ay : ++ax;
  if (ax > ay) {
    Character_Step(c, h, true);
    if (!Started(c) && dy != 0) Character_Step(c, v, true);
  } else {
    Character_Step(c, v, true);
    if (!Started(c) && dx != 0) Character_Step(c, h, true);
  }
}

void Character_StepBackward(Game_Character& c) {
  const uint8_t fixed = c.fixedDirection;
  // The facing is held during the step so that the character backs off without turning round, then
  // the earlier flag is restored. 10 - direction is the opposite key, so 7 becomes 3.
  c.fixedDirection = 1;
  Character_Step(c, 10 - c.direction, false);
  c.fixedDirection = fixed;
}

void Character_ForwardMove(Game_Character& c) { Character_RouteStep(c, c.direction, false); }

void Character_TurnRight(Game_Character& c) {
  if (c.fixedDirection) return;
  int32_t d = c.direction;
  if (!c.eightDirections) {
    // Clockwise quarter turns, down to left to up to right. A diagonal facing matches no case and
    // stays as it is, though Face still resets idleFrames.
    switch (d) { case 2: d = 4; break; case 4: d = 8; break; case 8: d = 6; break; case 6: d = 2; break; }
  } else {
    switch (d) {
      case 1: d = 4; break; case 2: d = 1; break; case 3: d = 2; break; case 4: d = 7; break;
      case 6: d = 3; break; case 7: d = 8; break; case 8: d = 9; break; case 9: d = 6; break;
    }
  }
  Face(c, d);
}

void Character_TurnLeft(Game_Character& c) {
  if (c.fixedDirection) return;
  int32_t d = c.direction;
  if (!c.eightDirections) {
    switch (d) { case 2: d = 6; break; case 6: d = 8; break; case 8: d = 4; break; case 4: d = 2; break; }
  } else {
    // Eighth turns counterclockwise, the exact reverse of the table in Character_TurnRight.
    switch (d) {
      case 1: d = 2; break; case 2: d = 3; break; case 3: d = 6; break; case 4: d = 1; break;
      case 6: d = 9; break; case 7: d = 4; break; case 8: d = 7; break; case 9: d = 8; break;
    }
  }
  Face(c, d);
}

void Character_FacePlayer(Game_Character& c) {
  FaceFrom(c, int64_t{c.halfX} - RoundedX(Player), int64_t{c.halfY} - RoundedY(Player), false);
}

void Character_FaceAwayFromPlayer(Game_Character& c) {
  FaceFrom(c, int64_t{c.halfX} - RoundedX(Player), int64_t{c.halfY} - RoundedY(Player), true);
}

void Character_DirectionFromAngle(Game_Character& c, int32_t dx, int32_t dy) {
  if (!c.eightDirections || c.fixedDirection) return;
  const double pi = 3.1415926535;
  // In integers first: a movement of (0, 0) is the angle 0 (up), not the angle of -0.
  const double a = std::atan2(static_cast<double>(dx), static_cast<double>(-int64_t{dy}));
  // The angle runs clockwise from up in tenths of a degree; adding 3600 keeps it positive. Adding
  // 225 centres each 45-degree sector on its direction. For dx = 1, dy = 0 the result is 4500,
  // wrapped to 900, then 1125 / 450 = 2, which is 6 (right). Sector 8 is up again, just short of a
  // full turn.
  const int64_t tenths = static_cast<int64_t>(std::floor(a / pi * 1800 + 3600));
  const int64_t sector = (Map_Wrap(tenths, 3600) + 225) / 450;
  static const int32_t kDirs[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
  Face(c, kDirs[std::min<int64_t>(sector, 8)]);
}
