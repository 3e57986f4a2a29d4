// Feeds arbitrary text to the CSV parser as the database command does: a counting pass, the
// type grown to the lines it met, then the storing pass; and the rows written back as CSV.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Database.h"

#include "../FuzzSetUp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SetUpGameData();
  Game_Database db;
  Db_Construct(db);
  db.kind = Db_KindUser;
  Game_DbTypeData type;
  type.itemKinds = {1000, 2000, 3000, 1001};
  type.rows.assign(1, Game_DbDataRow());
  db.typeData = {type};
  db.typeDefs.assign(1, Game_DbTypeDef());
  Db_EnsureDataCount(db, 0, 1);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int32_t first = 2, maxRows = 200;
  const int32_t lines = Db_ParseCsv(db, text.c_str(), text.size(), 0, first, maxRows, false);
  if (first + lines >= Db_GetDataCount(db, 0)) Db_EnsureDataCount(db, 0, first + lines);
  Db_ParseCsv(db, text.c_str(), text.size(), 0, first, maxRows, true);
  std::string out;
  Db_BuildCsvText(db, out, 0, 0, Db_GetDataCount(db, 0));
  return 0;
}
