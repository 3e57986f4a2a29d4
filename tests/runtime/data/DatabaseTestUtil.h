// Helpers of the database tests: types and definitions built in a few lines, files of a game's
// data folder written through the writers, and the reports the runtime showed.
#pragma once

#include <string>
#include <vector>

#include "DataTestUtil.h"
#include "Database.h"
#include "DatabaseWriter.h"
#include "SystemInfo.h"

namespace dbtest {

inline Game_DbTypeData Type(std::vector<int32_t> kinds, std::vector<Game_DbDataRow> rows,
                            int32_t source = 0) {
  Game_DbTypeData t;
  t.itemKinds = std::move(kinds);
  t.rows = std::move(rows);
  t.dataNameSource = source;
  return t;
}

inline Game_DbDataRow Row(std::vector<int32_t> ints, std::vector<std::string> strings) {
  Game_DbDataRow r;
  r.ints = std::move(ints);
  r.strings = std::move(strings);
  return r;
}

inline Game_DbTypeDef Def(std::string name, std::vector<std::string> items,
                          std::vector<std::string> data, std::vector<int32_t> initial = {}) {
  Game_DbTypeDef d;
  d.typeName = std::move(name);
  d.itemNames = std::move(items);
  d.dataNames = std::move(data);
  const size_t n = d.itemNames.size();
  d.itemSettingTexts.assign(n, std::string());
  d.itemOptionTexts.assign(n, {});
  d.itemOptionValues.assign(n, {});
  initial.resize(n, 0);
  d.itemInitialValues = std::move(initial);
  return d;
}

inline void WriteDatabase(const std::string& base, const std::vector<Game_DbTypeData>& types,
                          const std::vector<Game_DbTypeDef>& defs,
                          const gdw::DatabaseDatOptions& options = {}) {
  datatest::WriteFile("Data/" + base + ".dat", gdw::MakeDatabaseDat(types, options));
  datatest::WriteFile("Data/" + base + ".project",
                      gdw::MakeDatabaseProject(defs, options.leadingVersion));
}

// The database fixture: a fresh game folder, the three databases built, a running scene so
// that reports are logged.
class DbTest : public datatest::DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    RtSys_SetDisplayLanguage(0);
    SystemInfo.sceneState = 1;
  }
  // The last report's three lines, "" when none was made since the last call.
  std::string TakeReport() {
    std::string r = SystemInfo.lastErrorText;
    SystemInfo.lastErrorText.clear();
    return r;
  }
};

}  // namespace dbtest
