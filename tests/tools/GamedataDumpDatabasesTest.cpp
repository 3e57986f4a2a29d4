// gamedata-dump's "databases" kind, run as the user runs it on a folder made by the writers.
#include <filesystem>
#include <string>

#include "DatabaseWriter.h"
#include "GamedataDumpTestUtil.h"

namespace {

using dumptest::RunDump;
using dumptest::Write;
using GamedataDumpDatabases = dumptest::GameFolderTest;

// Builds the .dat side of one database type; fields other than the kinds and rows keep their
// defaults. The test's two kinds go with a row that holds one int and one string.
Game_DbTypeData Type(std::vector<int32_t> kinds, std::vector<Game_DbDataRow> rows) {
  Game_DbTypeData t;
  t.itemKinds = kinds;
  t.rows = rows;
  return t;
}

}  // namespace

TEST_F(GamedataDumpDatabases, PrintsTheThreeDatabases) {
  const std::filesystem::path& game = game_;
  Game_DbDataRow row;
  row.ints = {12};
  row.strings = {"ポーション"};
  // The .project side of the same type. Its per-item vectors each have two entries, one for each
  // kind given to Type, and dataNames has one entry for the single row.
  Game_DbTypeDef def;
  def.typeName = "Items";
  def.itemNames = {"price", "name"};
  def.dataNames = {"first"};
  def.itemSettingTexts = {"", ""};
  def.itemOptionTexts = {{}, {}};
  def.itemOptionValues = {{}, {}};
  def.itemInitialValues = {3, 0};
  // Only the .dat files are written scrambled, so the tool has to undo that before the row's
  // values can appear in the output.
  gdw::DatabaseDatOptions scrambled;
  scrambled.file.plain = false;
  scrambled.file.seeds[0] = 9;
  for (const char* base : {"SysDataBase", "DataBase", "CDataBase"}) {
    const std::filesystem::path p = game / "Data" / "BasicData" / base;
    Write(p.string() + ".dat", gdw::MakeDatabaseDat({Type({1000, 2000}, {row})}, scrambled));
    Write(p.string() + ".project", gdw::MakeDatabaseProject({def}));
  }
  int status = 0;
  const std::string out = RunDump(game.string() + " databases", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("\"kind\":\"databases\""), std::string::npos) << out;
  // The three databases get identical content, so this is the string that ties the output to one
  // of them by name.
  EXPECT_NE(out.find("\"baseName\":\"BasicData/CDataBase\",\"kind\":1,\"formatByte\":194"),
            std::string::npos);
  EXPECT_NE(out.find("\"itemKinds\":[1000,2000],\"rows\":[{\"ints\":[12],\"strings\":[\"ポーション\"]}]"),
            std::string::npos);
  EXPECT_NE(out.find("\"typeName\":\"Items\""), std::string::npos);
  EXPECT_NE(out.find("\"itemInitialValues\":[3,0]"), std::string::npos);

  // A missing file is an error with a non-zero status.
  std::filesystem::remove(game / "Data" / "BasicData" / "DataBase.project");
  // Only the .project is gone and its .dat is still there: half of a pair is enough to fail the
  // run.
  RunDump(game.string() + " databases", &status);
  EXPECT_NE(status, 0);
}
