// The runner record of the event interpreter and the interpreter-wide location values that the
// error report reads. The runner's operations come with the command runner itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonEvent.h"
#include "EventCommand.h"

struct Game_CommandInterpreter {
  bool isMain = false;
  int32_t depth = 0;
  int32_t line = 0;
  bool waitWindow = false;
  bool waitAllMoves = false;
  bool waitKey = false;
  int32_t mapId = 0;
  int32_t mapEventId = -1;
  int32_t commonEventId = -1;
  int32_t waitFrames = 0;
  std::vector<Game_CommandInterpreter> children;  // at most one is used
  Game_CommandInterpreter* parent = nullptr;
  int32_t branchState[500] = {};
  std::vector<Game_EventCommand>* commands = nullptr;
  std::vector<Game_EventCommand> ownCommands;
  std::vector<Game_CommonEvent> autoStartEvents;
  int32_t lastCalledCommon = 0;
  std::vector<int32_t> loopIndents;
  std::vector<int32_t> loopCounters;
  int32_t lastKey = 0;
  int32_t lastPadButton = 0;
  int32_t inputHandle = 0;
  int32_t inputVariable = 0;
  std::string inputPrefix;
  int32_t inputNoCancel = 0;
  int32_t inputCode = 0;
  int32_t waitDownload = 0;
  int32_t waitCharacter = -1000;
  int32_t parallel = 0;
  Game_EventCommand* current = nullptr;
  int32_t returnDest = 0;
  int32_t returnSource = 0;
  bool waitScroll = false;
};

// Map-event id, common-event id and line of the runner that executes (or executed last).
struct Interp_Location {
  int32_t mapEventId = -1;
  int32_t commonEventId = -1;
  int32_t line = 0;
};
extern Interp_Location Interp_CurrentLocation;

// The runner that executes now; null when none does.
extern Game_CommandInterpreter* Interp_CurrentRunner;

// Both back to their start values (module start and end; tests).
void Interp_ResetLocation();
