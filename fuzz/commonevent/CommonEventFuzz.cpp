// Feeds arbitrary bytes to the "CommonEvent.dat" reader and, the same bytes, to the ".common"
// reader: each must end with a result, never reading outside the file.
#include <cstddef>
#include <cstdint>

#include "CommonEvent.h"
#include "DataReader.h"

#include "../FuzzSetUp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SetUpGameData();
  CommonEvent_ConstructTable();
  if (CommonEvent_ReadFileBytes(data, size, "CommonEvent.dat") == 1) CommonEvent_BuildNameIndex();
  Data_FreeFile();
  CommonEvent_ReadCommonBytes(data, size, static_cast<int32_t>(CommonEvent_Table.size()));
  Fuzz_EndInput();
  return 0;
}
