// Feeds arbitrary bytes to the "TileSetData.dat" reader: every input must end with a result,
// never reading outside the file.
#include <cstddef>
#include <cstdint>

#include "TileSet.h"

#include "../FuzzSetUp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SetUpGameData();
  Game_TileSetTable table;
  Tileset_ConstructTable(table);
  Tileset_ReadFileBytes(table, data, size);
  Fuzz_EndInput();
  return 0;
}
