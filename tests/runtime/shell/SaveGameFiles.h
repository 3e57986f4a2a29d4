// The map of the save tests' small game, shared with the save fuzz target and vzrun's tests: map row
// 1 of the system database names a map of 8 x 6 tiles with two events, on a tile set of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "DatabaseWriter.h"
#include "MapData.h"
#include "MapWriter.h"
#include "TileSet.h"
#include "TileSetWriter.h"

namespace savegame {

inline void AddMapRows(std::vector<Game_DbTypeData>& sys, std::vector<Game_DbTypeDef>& defs) {
  Game_DbTypeData maps;
  maps.itemKinds = {2000, 1000, 1001, 1002, 1003};
  maps.rows.resize(2);
  for (Game_DbDataRow& row : maps.rows) {
    row.ints = {-1, -1, 0, -1};
    row.strings = {"MapData/Field.mps"};
  }
  sys[0] = maps;
  defs[0] = gdw::NumberTypeDef("Maps", 5, 2);
}

// `write` (path, bytes) writes a file of the game folder. The map is 8 x 6 tiles unless told.
template <typename Write>
void WriteMapAndTileSet(Write write, int32_t width = 8, int32_t height = 6) {
  Game_TileSet set;
  set.name = "Set";
  set.tags.assign(40, 0);
  set.attributes.assign(40, 0);
  write("Data/BasicData/TileSetData.dat", gdw::MakeTileSetFile({set}, {}));
  Game_MapData map = MapData_Construct();
  map.header.tileSetNumber = 0;
  map.header.width = width;
  map.header.height = height;
  MapData_InitLayers(map);
  for (int32_t id : {0, 1}) {
    Game_MapEvent e = MapEvent_Construct();
    e.id = id;
    e.name = "Ev" + std::to_string(id);
    e.x = 3 + id;
    e.y = 2;
    map.events.push_back(e);
  }
  write("Data/MapData/Field.mps", gdw::MakeMapFile(map));
}

}  // namespace savegame
