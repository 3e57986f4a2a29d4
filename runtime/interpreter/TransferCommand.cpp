// The transfer command (code 130): places a character on the current map, or asks the scene to
// move the player to a map position, optionally with a screen transition.
#include "CommandHandlers.h"
#include "Database.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "shell/App.h"
#include "SystemInfo.h"
#include "map/MapDrawing.h"

namespace {

// Resolves the command's target, then either moves that character at once or files a request in
// SystemInfo for the scene to carry out, so the player does not change place here. Arguments 2 to
// 4 hold the position and the map, and argument 5, when given, packs the half-tile flag and the
// transition choice. StartTransition copies the screen into a graph and resets the transition
// counters from the configured frame count.
inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

// The screen captured into the transition graph and the configured transition started.
void StartTransition() {
  Game_SystemInfo& s = SystemInfo;
  VuZor::Graphics_CaptureScreenToGraph(0, 0, App_ScreenWidth, App_ScreenHeight, s.transitionGraph);
  s.screenCaptured = 0;
  s.transitionRunning = 1;
  // The old wipe image is freed only when it differs from the one about to be stored, which must
  // stay loaded.
  if (s.transitionWipeImage != s.transitionImage && s.transitionWipeImage >= 1)
    VuZor::Graphics_DeleteGraphHandle(s.transitionWipeImage, 0);
  s.transitionWipeImage = s.transitionImage;
  s.transitionType = s.noTransitionImage;
  s.transitionCounter = s.transitionRemaining = s.transitionTotal = s.transitionFrames;
}

}  // namespace

bool Interp_CmdTransfer(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const bool hasOptions = c.args.size() > 5;
  const int32_t options = hasOptions ? Arg(c, 5) : 0;
  const bool halfTiles = (options & 1) != 0;
  const int32_t written = Arg(c, 1);
  Game_Character* placed = nullptr;
  bool player = false, throughVariable = false;
  if (written == -1 || written == -10001) {
    player = true;
  } else if (written == -2) {
    placed = Interp_FindCharacter(r, -1);
    if (!placed) return true;
  } else {
    const int32_t target = Interp_ResolveValue(r, written);
    if (target <= -1000) return true;
    if (target == -2) {
      player = true;
      throughVariable = true;
    } else {
      placed = Interp_FindCharacter(r, target);
      if (!placed) return true;
    }
  }
  if (placed) {
    Character_PlaceAt(*placed, Interp_ResolveValue(r, Arg(c, 2)), Interp_ResolveValue(r, Arg(c, 3)), halfTiles ? 1 : 0);
  } else if (player) {
    Game_SystemInfo& s = SystemInfo;
    // Returns false before any field changes, so a waiting request is not overwritten.
    if (s.transferPending || s.transitionRunning) return false;
    s.transferPending = 1;
    if (written == -10001) {
      const int32_t data = Interp_ResolveValue(r, Arg(c, 2));
      s.transferRequest[0] = Interp_ResolveValue(r, Db_ReadInt(Db_SystemDb, 7, data, 0));
      s.transferRequest[1] = 2 * Interp_ResolveValue(r, Db_ReadInt(Db_SystemDb, 7, data, 1));
      s.transferRequest[2] = 2 * Interp_ResolveValue(r, Db_ReadInt(Db_SystemDb, 7, data, 2));
    } else {
      // Requests count in half tiles: tile 5 becomes 10, unless the half-tile flag says the
      // operand is already in that unit.
      const int32_t scale = halfTiles ? 1 : 2;
      const int32_t map = Interp_ResolveValue(r, Arg(c, 4));
      // A map of -1, or a player target read through a variable, keeps the current map.
      s.transferRequest[0] = map == -1 || throughVariable ? CurrentMap.mapId : map;
      s.transferRequest[1] = scale * Interp_ResolveValue(r, Arg(c, 2));
      s.transferRequest[2] = scale * Interp_ResolveValue(r, Arg(c, 3));
    }
    s.transferRequest[3] = Player.direction;
    r.waitFrames = 1;
  }
  // Bits 4 to 7 pick the transition: options 33 gives transition 2 and also has the half-tile bit
  // set.
  const int32_t transition = (options >> 4) & 15;
  if (hasOptions && transition == 2) SystemInfo.transferTransition = 1;
  if (hasOptions && (transition == 1 || transition == 2) && !SystemInfo.transitionRunning) StartTransition();
  return true;
}
