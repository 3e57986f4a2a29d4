// Feeds arbitrary bytes to the "TileSetData.dat" reader: every input must end with a result,
// never reading outside the file.
#include <cstddef>
#include <cstdint>

#include "DataReader.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "TileSet.h"

namespace {
void KeepRunning(int) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    Runtime_ConstructGlobals();
    Data_SetDamagedFileRenaming(false);
    Data_SetEndProcessHandler(KeepRunning);
    return true;
  }();
  (void)ready;
  Game_TileSetTable table;
  Tileset_ConstructTable(table);
  Tileset_ReadFileBytes(table, data, size);
  Data_FreeFile();
  RtSys_ClearShownMessageBoxes();
  return 0;
}
