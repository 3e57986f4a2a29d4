// Feeds arbitrary bytes to the "Game.dat" reader: it must end every input with a result, never
// reading outside the file.
#include <cstddef>
#include <cstdint>

#include "BasicData.h"

#include "../FuzzSetUp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SetUpGameData();
  BasicData_Construct();
  BasicData_ReadGameDatBytes(data, size, "", false);
  Fuzz_EndInput();
  return 0;
}
