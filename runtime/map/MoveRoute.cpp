// The move-route runners: an event's own route and forced routes of the move-route command.
#include <algorithm>

#include "CurrentMap.h"
#include "Database.h"
#include "MapInternal.h"
#include "Random.h"
#include "RuntimeSystem.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/SoundManager.h"
#include "Variables.h"
#include "interpreter/ErrorReport.h"
#include "presentation/SystemState.h"

namespace {

// What a command did decides how Run goes on: kMove and kFace end the call, kSetting lets the next
// command run in the same call.
enum Kind { kMove, kFace, kSetting };

// An argument the command does not carry reads as 0, so a short argument list is no error.
int32_t Arg(const Game_MoveCommand& m, size_t i) { return i < m.args.size() ? m.args[i] : 0; }
// Passes the argument through Var_ReadInt, so it may refer to a variable. Arg gives the raw
// number, which commands 28 and 55 need for the variable they write to.
int32_t Value(const Game_MoveCommand& m, size_t i) { return Var_ReadInt(Arg(m, i), nullptr); }

void Report(const char16_t* text) {
  App_ShowErrorMessage(true, RtSys_Msg(text), "", Interp_FormatEventLocation());
}

// Rewrites self-variable references in the stored command to refer to this character. For id 5,
// 1100003 becomes 1000000 + 50 + 3 = 1000053, and 9190002 becomes 9100052. Such a result lies
// outside the ranges tested here, so a repeating route passes it through unchanged on its next
// round. References that cannot be used are reported and replaced by 0, which also keeps the
// message from returning for that argument.
void ResolveArguments(Game_Character& c, Game_MoveCommand& m, bool forced) {
  for (int32_t& a : m.args) {
    if (a >= 1100000 && a <= 1199999) {
      if (forced && (c.isPlayer || c.isFollower)) {
        Report(u"[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
        a = 0;
      } else {
        a = Map_Sat(1000000 + int64_t{c.id} * 10 + a % 10);
      }
    } else if (a >= 9190000 && a <= 9199999) {
      a = Map_Sat(9100000 + int64_t{c.id} * 10 + a % 10);
    } else if (a >= 1600000 && a <= 1699999) {
      Report(u"[動作指定]ではコモンセルフ変数を利用できません。");
      a = 0;
    }
  }
}

// Without eight directions a diagonal has to become a straight facing: a character looking exactly
// away from the horizontal half turns to that half, otherwise it takes the vertical half. For d =
// 7 the halves are 4 and 8, so facing 6 turns to 4 and facing 2 turns to 8.
void FaceDiagonal(Game_Character& c, int32_t d) {
  if (c.fixedDirection) return;
  int32_t f = d;
  if (!c.eightDirections) {
    const int32_t h = d == 1 || d == 7 ? 4 : 6;
    const int32_t v = d <= 3 ? 2 : 8;
    f = c.direction == 10 - h ? h : v;
  }
  c.direction = static_cast<int16_t>(f);
  c.idleFrames = 0;
}

void FaceStraight(Game_Character& c, int32_t d) {
  if (c.fixedDirection) return;
  c.direction = static_cast<int16_t>(d);
  c.idleFrames = 0;
}

// Carries out one command and tells Run which kind it was. For the same code, forced routes use
// the direct step functions and the event's own route uses the separate route-move ones.
Kind Execute(Game_Character& c, const Game_MoveCommand& m, bool forced) {
  // Straight directions come first and diagonals last, so one table serves the steps (codes 0 to
  // 7) and, less 8, the turns: code 12 gives kSteps[4] = 1, a diagonal for FaceDiagonal.
  static const int32_t kSteps[8] = {2, 4, 6, 8, 1, 3, 7, 9};
  const int32_t code = m.code;
  if (code <= 7) {
    if (forced) Character_Step(c, kSteps[code], true);
    else Character_RouteStep(c, kSteps[code], true);
    return kMove;
  }
  switch (code) {
    case 8: case 9: case 10: case 11: FaceStraight(c, kSteps[code - 8]); return kFace;
    case 12: case 13: case 14: case 15: FaceDiagonal(c, kSteps[code - 8]); return kFace;
    case 16: forced ? Character_StepRandom(c) : Character_RandomMove(c); return kMove;
    case 17: forced ? Character_StepTowardPlayer(c) : Character_ApproachMove(c); return kMove;
    case 18: Character_StepAwayFromPlayer(c); return kMove;
    case 19:
      if (forced) Character_Step(c, c.direction, false);
      else Character_ForwardMove(c);
      return kMove;
    case 20: Character_StepBackward(c); return kMove;
    case 21: Character_Jump(c, Value(m, 0), Value(m, 1)); return kMove;
    case 22: Character_TurnRight(c); return kFace;
    case 23: Character_TurnLeft(c); return kFace;
    case 24: (Util_NextRandomValue(0, 0) & 1) ? Character_TurnLeft(c) : Character_TurnRight(c); return kFace;
    // The mask picks from the four straight facings, or from eight when the setting is 8: r = 5
    // gives 3 and goes through FaceDiagonal. With another setting nothing turns, yet the command
    // still counts as a facing and ends the call.
    case 25: {
      static const int32_t kFaces[8] = {8, 6, 4, 2, 1, 3, 7, 9};
      const int32_t setting = Map_MoveDirectionSetting();
      if (setting != 4 && setting != 8) return kFace;
      const int32_t r = Util_NextRandomValue(0, 0) & (setting == 8 ? 7 : 3);
      if (r < 4) FaceStraight(c, kFaces[r]);
      else FaceDiagonal(c, kFaces[r]);
      return kFace;
    }
    case 26: Character_FacePlayer(c); return kFace;
    case 27: Character_FaceAwayFromPlayer(c); return kFace;
    case 28:
      // The first argument is the target's id and must stay unread; passing it through Value would
      // write to the variable whose id it holds.
      Var_WriteInt(Arg(m, 0), Value(m, 1), nullptr);
      CurrentMap.refreshRequested = 1;
      return kSetting;
    case 29: c.speed = static_cast<int16_t>(Arg(m, 0)); return kSetting;
    case 30: c.moveFrequency = static_cast<int16_t>(Arg(m, 0)); return kSetting;
    case 31: c.animSpeed = static_cast<int16_t>(Arg(m, 0)); return kSetting;
    case 32: c.stepAnim = 1; return kSetting;
    case 33: c.stepAnim = 0; return kSetting;
    case 34: c.walkAnim = 1; return kSetting;
    case 35: c.walkAnim = 0; return kSetting;
    case 36: c.fixedDirection = 1; return kSetting;
    case 37: c.fixedDirection = 0; return kSetting;
    case 38: c.passThrough = 1; return kSetting;
    case 39: c.passThrough = 0; return kSetting;
    case 40: c.alwaysOnTop = 1; return kSetting;
    case 41: c.alwaysOnTop = 0; return kSetting;
    case 44: Character_SetGraphic(c, Db_ReadString(Db_SystemDb, 8, Value(m, 0), 0)); return kSetting;
    case 45: c.opacity = static_cast<int16_t>(std::clamp(Value(m, 0), 0, 255)); return kSetting;
    case 46: GameSound_Play(2, Value(m, 0), 1, 0, -1); return kSetting;
    // Run checks waitFrames before the next command, and the index has moved on by then, so the
    // route resumes after this command once the wait has run out.
    case 47: c.waitFrames = Value(m, 0); return kSetting;
    case 48: c.stepSize = 1; return kSetting;
    case 49: c.stepSize = 2; return kSetting;
    case 50: case 51: case 52: case 56: case 57: {
      // Codes 50, 51 and 52 give patterns 0, 1 and 2; 56 and 57 give 3 and 4, because 53 to 55 are
      // other commands.
      const int16_t p = static_cast<int16_t>(code == 50 ? 0 : code == 51 ? 1 : code == 52 ? 2 : code - 53);
      c.standPattern = p;
      if (Map_DataVersion() > 305) c.pattern = p;
      return kSetting;
    }
    case 53: Character_StepTowardCharacter(c, 1, Value(m, 0), 0); return kMove;
    case 54: Character_StepTowardCharacter(c, 0, Value(m, 0), Value(m, 1)); return kMove;
    case 55: {
      const int32_t id = Arg(m, 0);
      // The sum is made in 64 bits and then passed to Map_Sat, so a large addition cannot overflow
      // on the way.
      Var_WriteInt(id, Map_Sat(int64_t{Var_ReadInt(id, nullptr)} + Value(m, 1)), nullptr);
      CurrentMap.refreshRequested = 1;
      return kSetting;
    }
    case 58: c.height = Value(m, 0); return kSetting;
    // Codes without a case count as settings, so the route steps over them instead of stopping.
    default: return kSetting;
  }
}

// Works through the route until a move, a facing, a wait or the end of the list stops it. Nothing
// starts while a jump or a step between cells is still under way.
void Run(Game_Character& c, bool forced) {
  if (c.jumpFrames >= 1 || Character_UpdateBetweenCells(c)) return;
  // An index equal to the size is let in on purpose, because the end of the route is handled
  // inside the loop. A negative index means nothing runs.
  while (c.routeIndex >= 0 && static_cast<size_t>(c.routeIndex) <= c.route.commands.size()) {
    if (c.waitFrames > 0) return;
    const size_t n = c.route.commands.size();
    if (static_cast<size_t>(c.routeIndex) == n) {
      if (c.route.routeFlags & 1) {
        // Returning after the rewind leaves the first command to the next call; a repeating route
        // made up of settings alone would otherwise loop here forever.
        c.routeIndex = 0;
      } else {
        // The end of a forced route hands control back to the route and index that were set aside.
        // Emptying savedRoute tells MoveRoute_StartForced that nothing is saved any more.
        if (c.routeForced) {
          c.routeForced = 0;
          c.routeWaited = 0;
          c.route = c.savedRoute;
          c.routeIndex = c.savedRouteIndex;
          c.savedRoute.commands.clear();
        }
        c.idleFrames = 0;
      }
      return;
    }
    Game_MoveCommand& m = c.route.commands[static_cast<size_t>(c.routeIndex)];
    ResolveArguments(c, m, forced);
    // The command runs on a copy: a setting may replace the route it comes from.
    const Game_MoveCommand command = m;
    const Kind kind = Execute(c, command, forced);
    if (kind == kMove) {
      const bool started = Character_UpdateBetweenCells(c) || c.jumpFrames > 0;
      // A blocked move is tried again on the next call, as the index stays put, unless flag 2
      // allows skipping it.
      if ((c.route.routeFlags & 2) || started) ++c.routeIndex;
      return;
    }
    ++c.routeIndex;
    if (kind == kFace) return;
  }
}

}  // namespace

void MoveRoute_RunForEvent(Game_Character& c) { Run(c, false); }
void MoveRoute_RunForced(Game_Character& c) { Run(c, true); }

// Replaces the current route and begins it at once, without waiting for the next update.
void MoveRoute_StartForced(Game_Character& c, const Game_MoveRoute& route) {
  c.Refresh();
  // A second forced route that starts during the first must not overwrite the saved one, or the
  // event would go back to the first forced route instead of its own.
  if (c.savedRoute.commands.empty()) {
    c.savedRoute = c.route;
    c.savedRouteIndex = c.routeIndex;
  }
  c.route = route;
  c.routeForced = 1;
  c.routeIndex = 0;
  c.savedDirection = 0;
  c.waitFrames = 0;
  MoveRoute_RunForced(c);
  // The extra pass gets further when the first ended on a facing; after a wait it returns without
  // running a command.
  if (SystemState.moveRouteSetting != 0) MoveRoute_RunForced(c);
}

void MoveRoute_CopyConstruct(Game_MoveRoute& route, const Game_MoveRoute& other) {
  // Copying onto itself would empty the commands before they are read.
  if (&route == &other) return;
  route.moveType = other.moveType;
  route.animationSpeed = other.animationSpeed;
  route.moveSpeed = other.moveSpeed;
  route.moveFrequency = other.moveFrequency;
  route.optionBits = other.optionBits;
  route.routeFlags = other.routeFlags;
  for (Game_MoveCommand& m : route.commands) MoveRoute_DestroyCommand(m);
  route.commands.clear();
  route.commands.reserve(other.commands.size());
  for (const Game_MoveCommand& m : other.commands) route.commands.push_back(m);
}

void MoveRoute_DestroyCommand(Game_MoveCommand& command) {
  // Swapping with a temporary gives the memory back at once, where clear() would keep the
  // capacity. The command stays usable, with no arguments and no text.
  std::vector<int32_t>().swap(command.args);
  std::string().swap(command.text);
}
