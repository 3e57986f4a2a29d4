// Commands that act on a map event or a character, or end the game: erase event (code 173),
// end game (code 175) and move route (code 201).
#include <algorithm>

#include "CommandHandlers.h"
#include "ErrorReport.h"
#include "RuntimeSystem.h"
#include "map/MapDrawing.h"
#include "interpreter/CommandInterpreter.h"
#include "shell/App.h"
#include "SystemInfo.h"

namespace {

inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

Game_Event* FindEvent(int32_t id) {
  const int32_t index = MapEvent_FindIndexById(CurrentMap.mapData, id);
  if (index < 0 || index >= static_cast<int32_t>(CurrentMap.events.size())) return nullptr;
  return &CurrentMap.events[static_cast<size_t>(index)];
}

}  // namespace

bool Interp_CmdEraseEvent(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const int32_t target = Arg(c, 1);
  const int32_t frames = std::max(0, Interp_ResolveValue(r, Arg(c, 2)));
  if (target >= 0) {
    if (Game_Event* e = FindEvent(target)) Event_StartErase(*e, frames);
    ++r.line;  // resumes after this command next frame
    return false;
  }
  if (r.commonEventId != -1) {
    App_ShowErrorMessage(true, RtSys_Msg(u"【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                         Interp_FormatEventLocation(), "");
    ++r.line;  // reported once: the event goes on after the command
    return false;
  }
  if (r.mapId != CurrentMap.mapId) {
    Interp_EndEvent(r);
    return false;
  }
  if (Game_Event* e = FindEvent(r.mapEventId)) Event_StartErase(*e, frames);
  Interp_EndEvent(r);
  if (r.isMain && r.depth == 0) Interp_StartNextEvent(r);
  return false;
}

bool Interp_CmdEndGame(Game_CommandInterpreter& r) {
  SystemInfo.sceneState = -1;
  Interp_EndEvent(r);
  App_Shutdown();
  return false;
}

bool Interp_CmdMoveRoute(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  Game_Character* character = Interp_FindCharacter(r, Arg(c, 1));
  if (!character || c.routes.empty()) return true;
  const Game_MoveRoute& given = c.routes.front();
  if (given.routeFlags & 4) r.waitCharacter = Arg(c, 1);
  // The runner's wait ends when the route's end clears this mark.
  character->routeWaited = (given.routeFlags & 4) ? 1 : 0;
  Game_MoveRoute route = given;
  if (Interp_DataVersionWord() >= 230) {
    // Operands that name the running event name the moved character.
    const int32_t saved = r.mapEventId;
    r.mapEventId = character->id;
    for (Game_MoveCommand& step : route.commands) {
      const bool storage = step.code == 28 || step.code == 55;
      for (size_t k = 0; k < step.args.size(); ++k) {
        if (storage && k == 0) continue;
        step.args[k] = Interp_ResolveValue(r, step.args[k]);
        if (storage) step.args[k] = Interp_ResolveValue(r, step.args[k]);
      }
    }
    r.mapEventId = saved;
  }
  // Refreshes the character first (a map event selects its page again), then saves its own route
  // and runs the first step, twice with the extra route step setting.
  MoveRoute_StartForced(*character, route);
  return true;
}
