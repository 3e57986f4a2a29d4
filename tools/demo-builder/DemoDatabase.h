// Database sources: types with their items and data rows, built into the records the database
// writer takes, with the name lookups the event scripts use.
#pragma once

#include <string>
#include <vector>

#include "Database.h"
#include "Source.h"

namespace demo {

struct DemoDatabase {
  std::vector<Game_DbTypeData> data;
  std::vector<Game_DbTypeDef> defs;
};

// type N "name" ... end blocks; types left out between numbers are empty.
DemoDatabase ParseDatabase(const SourceFile& file);

// Appends `count` rows of the type's initial values (a type that does not exist is left alone).
void AddEmptyRows(DemoDatabase& db, int type, size_t count);

// -1 when there is no such type, data row or item.
int FindType(const DemoDatabase& db, const std::string& name);
int FindData(const DemoDatabase& db, int type, const std::string& name);
int FindItem(const DemoDatabase& db, int type, const std::string& name);

}  // namespace demo
