// Feeds arbitrary bytes to the "CommonEvent.dat" reader and, the same bytes, to the ".common"
// reader: each must end with a result, never reading outside the file.
#include <cstddef>
#include <cstdint>

#include "CommonEvent.h"
#include "DataReader.h"
#include "Globals.h"
#include "RuntimeSystem.h"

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
  CommonEvent_ConstructTable();
  if (CommonEvent_ReadFileBytes(data, size, "CommonEvent.dat") == 1) CommonEvent_BuildNameIndex();
  Data_FreeFile();
  CommonEvent_ReadCommonBytes(data, size, static_cast<int32_t>(CommonEvent_Table.size()));
  Data_FreeFile();
  RtSys_ClearShownMessageBoxes();
  return 0;
}
