// Writer of map files.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "DataFileWriter.h"
#include "EventWriter.h"
#include "MapData.h"

namespace gdw {

void WriteEventPage(Bytes& out, const Game_EventPage& page);
void WriteMapEvent(Bytes& out, const Game_MapEvent& event);

struct MapFileOptions {
  uint8_t version = 0x66;  // 0x65 or 0x66
  // The tile block as the single int32 -1 (every tile stays empty) instead of the layers.
  bool emptyTileBlock = false;
  int32_t eventCountOverride = -1;  // >= 0: the count written in the header
  DataFileOptions file;
};
// The whole map file. The layers are written as width x height from the header; cells the
// map's layers lack are written as the empty tile.
std::vector<uint8_t> MakeMapFile(const Game_MapData& map, const MapFileOptions& options = {});

}  // namespace gdw
