// Everything one save file holds (`Game_State`), and the store of such states, one per save-file
// name (`Game_SaveDataStore`), through which the game's commands read and change single values of
// save files without touching the running game.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Database.h"
#include "Random.h"
#include "Variables.h"
#include "map/CurrentMap.h"
#include "presentation/Picture.h"
#include "presentation/SystemState.h"

struct Game_State {
  Game_CurrentMap map;
  Game_SystemState systemState;  // its saveLoadResult is system value 24: 1 once written or read
  Game_Variables variables;      // always refers to this state's own system state
  Game_Player player;
  Game_PictureList pictures;
  Game_Database changeableDb;
  Game_Replay replay;

  Game_State();
  // Member by member; the variables then refer to this state's system state again.
  Game_State(const Game_State& other);
  Game_State& operator=(const Game_State& other);
  Game_State(Game_State&& other) noexcept;
  Game_State& operator=(Game_State&& other) noexcept;
  ~Game_State() = default;
};

struct Game_SaveDataStore {
  std::map<std::string, Game_State> states;
  std::map<std::string, bool> held;     // the state is the file's as read or as last written
  std::map<std::string, bool> missing;  // the last attempt to open the file found none
  std::string readingName;              // the file whose load is in progress
  std::map<std::string, int32_t> pending;  // 1: changed by a value write, waits for the flush
  std::map<std::string, bool> madeEmpty;   // a value write made the file empty, not written since
};

extern Game_SaveDataStore SaveDataStore;

// Every member fresh: empty map record, fresh system state (saved-data flag 0) with variables
// that refer to it, a fresh player with five followers, no pictures, an empty changeable database
// and an empty replay record.
void State_Construct(Game_State& state);
void State_Destroy(Game_State& state);
// Reads the map, system-state, variables, player, picture, changeable-database and replay
// sections from the save buffer's cursor. Without apply into `state`: false when a section could
// not be read (the save buffer's overrun flag set). With apply into the running game, `state`
// untouched, whole or not at all: the parts a load replaces are set aside while the sections are
// read into their places (the game's databases loaded again first), and only when every part was
// read does the running game let go of what it showed and played and make the loaded game's
// pictures and fonts; false, with the running game as it was, when a part could not be read.
bool State_Restore(Game_State& state, bool apply);
// Whether the map a checked state stands on is one the game's map table lists with its file (a
// row of the system database's type 0 whose first item is a text): the load sets the map up from
// that row, and a save that names another cannot be played.
bool State_MapIsListed(const Game_State& state);
// Copies of the running game's variables, system state, map, player, pictures and changeable
// database into `state` (its replay record stays).
void State_CopyFromRunning(Game_State& state);

// Writes the map, system-state, variables and player sections of `state` (null: the running
// game) at the save cursor.
void State_WriteSections(Game_State* state);

void Save_ConstructStore();
// Empties the states and the held and missing flags; the pending flags and the reading name stay.
void Save_ClearStore();
void Save_DestroyStore();
