// Feeds arbitrary bytes to the "Game.dat" reader: it must end every input with a result, never
// reading outside the file.
#include <cstddef>
#include <cstdint>

#include "BasicData.h"
#include "DataReader.h"
#include "Globals.h"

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
  BasicData_Construct();
  BasicData_ReadGameDatBytes(data, size, "", false);
  Data_FreeFile();
  return 0;
}
