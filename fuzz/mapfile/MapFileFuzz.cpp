// Feeds arbitrary bytes to the map-file reader and tests the pages it read: every input must end
// with a result, never reading outside the file.
#include <cstddef>
#include <cstdint>

#include "MapData.h"

#include "../FuzzSetUp.h"

namespace {
int32_t AsLiteral(int32_t id) { return id; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SetUpGameData();
  Game_MapData map = MapData_Construct();
  if (MapData_ReadFileBytes(map, data, size, "Map.mps")) {
    for (const Game_MapEvent& e : map.events)
      for (const Game_EventPage& p : e.pages) EventPage_TestConditionWith(p, e.id, AsLiteral);
  }
  Fuzz_EndInput();
  return 0;
}
