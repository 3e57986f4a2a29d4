// A small game made in memory for the variable tests and benchmarks: the system database sizes
// the normal variables and spare set 1, the user, changeable and system databases have a type 0
// with a number item and a text item, three common events, and map 3 with a few events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonEvent.h"
#include "Database.h"
#include "map/MapDrawing.h"
#include "Variables.h"

namespace vztest {

inline Game_DbTypeData NumberAndText(size_t rows) {
  Game_DbTypeData t;
  t.itemKinds = {1000, 2000};
  t.rows.assign(rows, Game_DbDataRow());
  for (Game_DbDataRow& r : t.rows) {
    r.ints = {0};
    r.strings = {std::string()};
  }
  return t;
}

struct SmallGame {
  size_t variables = 20;       // normal variables and spare set 1; the other sets are empty
  size_t rows = 2;             // rows of type 0 of the user and system databases
  size_t changeableRows = 1;   // rows of type 0 of the changeable database
  std::vector<int32_t> mapEvents = {5, 7};
};

// Fills the runtime's globals (constructed already) with the game and builds the variable store.
inline void BuildSmallGame(const SmallGame& game) {
  Db_SystemDb.typeData.assign(24, Game_DbTypeData());
  for (Game_DbTypeData& t : Db_SystemDb.typeData) t.rows.clear();
  Db_SystemDb.typeData[14].rows.resize(game.variables);
  Db_SystemDb.typeData[15].rows.resize(game.variables);
  Db_SystemDb.typeData[0] = NumberAndText(game.rows);
  Db_UserDb.typeData.assign(1, NumberAndText(game.rows));
  Db_ChangeableDb.typeData.assign(1, NumberAndText(game.changeableRows));
  Db_LinkAll();
  CommonEvent_Table.resize(3);
  Var_Construct();
  CurrentMap.mapId = 3;
  for (int32_t id : game.mapEvents) {
    Game_MapEvent stored = MapEvent_Construct();
    stored.id = id;
    CurrentMap.mapData.events.push_back(stored);
    Game_Event live;
    live.id = id;
    live.shadow.assign(1, 0);
    CurrentMap.events.push_back(live);
  }
}

}  // namespace vztest
