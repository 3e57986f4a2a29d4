// Feeds arbitrary bytes to the database readers: a ".dat" / ".project" pair (the input's first
// four bytes give the ".dat" length, the rest after it is the ".project"), and the same bytes
// as the changeable database's save block. Each must end with a result, never reading outside
// its buffer or allocating from a count the bytes cannot hold.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DataReader.h"
#include "Database.h"

#include "../FuzzSetUp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SetUpGameData();
  uint32_t datSize = 0;
  if (size >= 4) std::memcpy(&datSize, data, 4);
  const size_t rest = size >= 4 ? size - 4 : 0;
  if (datSize > rest) datSize = static_cast<uint32_t>(rest);
  const uint8_t* dat = data + (size >= 4 ? 4 : size);
  Game_Database db;
  Db_Construct(db);
  Db_LoadDatabaseBytes(db, "BasicData/DataBase", dat, datSize, dat + datSize, rest - datSize);
  Data_FreeFile();

  // The save block, read against the start-up shape the pair gave (types and items).
  Db_StartupItemClasses.assign(db.typeData.size(), {1, 2, 1});
  Db_StartupInitialValues.assign(db.typeData.size(), {1, 0, 2});
  std::vector<uint8_t> save(data, data + size);
  Data_Save.bytes = save.data();
  Data_Save.size = static_cast<int32_t>(save.size());
  Data_Save.cursor = 0;
  Data_Save.overrun = 0;
  Data_Save.utf8Flag = size > 0 && (data[0] & 1);
  Game_Database restored;
  Db_Construct(restored);
  Db_ReadChangeableDbFromSave(restored);
  Data_Save = Data_Buffer();
  Fuzz_EndInput();
  return 0;
}
