// Writer of "TileSetData.dat" in its four format levels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "DataFileWriter.h"
#include "EventWriter.h"
#include "TileSet.h"

namespace gdw {

// One record of format level 1-4: 8, 16 or 32 image names; attributes as bytes at level 1.
// The tag and attribute lists are written as they stand (the reader widens old levels).
void WriteTileSetRecord(Bytes& out, const Game_TileSet& tileSet, int level,
                        uint8_t separator = 0xFF);

struct TileSetFileOptions {
  int level = 4;             // 1-4: version byte 0xCE + level
  int versionOverride = -1;  // >= 0: the version byte written instead
  uint8_t trailing = 0xCF;
  uint8_t separator = 0xFF;
  int32_t countOverride = -1;
  DataFileOptions file;
};
std::vector<uint8_t> MakeTileSetFile(const std::vector<Game_TileSet>& tileSets,
                                     const TileSetFileOptions& options = {});

}  // namespace gdw
