// The small game of the save and budget tests: a map (as the save tests have it), a changeable
// database of numbers and texts, a user and a system database with a type of texts each; started
// from its files, and started again in the same process.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "InterpTestUtil.h"
#include "SaveGameFiles.h"
#include "ScriptBudget.h"
#include "shell/GameState.h"
#include "shell/Save.h"

namespace savebudget {

using namespace interptest;

constexpr int32_t S(int32_t n) { return 3000000 + n; }
// A cell of the changeable database, and of the user and the system database.
constexpr int32_t Cell(int32_t base, int32_t type, int32_t data, int32_t item) {
  return base + type * 1000000 + data * 100 + item;
}
constexpr int32_t C(int32_t type, int32_t data, int32_t item) { return Cell(1100000000, type, data, item); }
constexpr int32_t U(int32_t type, int32_t data, int32_t item) { return Cell(1000000000, type, data, item); }
constexpr int32_t Y(int32_t type, int32_t data, int32_t item) { return Cell(1300000000, type, data, item); }

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool AnyHolds(const std::vector<std::string>& reports, const std::string& part) {
  return std::any_of(reports.begin(), reports.end(), [&](const std::string& r) { return r.find(part) != std::string::npos; });
}

// The changeable database of these games: type 0 of two numbers and two texts in 5 rows, type 1
// of one text in `textRows` rows.
inline Game_DbTypeData NumbersAndTexts(size_t rows) {
  Game_DbTypeData t;
  t.itemKinds = {1000, 1001, 2000, 2001};
  Game_DbDataRow row;
  row.ints = {3, 0};
  row.strings = {"a", ""};
  t.rows.assign(rows, row);
  return t;
}
inline Game_DbTypeData Texts(size_t rows, const std::string& text) {
  Game_DbTypeData t;
  t.itemKinds = {2000};
  Game_DbDataRow row;
  row.ints = {};
  row.strings = {text};
  t.rows.assign(rows, row);
  return t;
}

class SaveBudgetGame : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // System type 5 and user type 1 hold texts too.
    WriteGame({Event({Wait(0, 100)}, 0)}, [](std::vector<Game_DbTypeData>& sys, std::vector<Game_DbTypeDef>& defs) {
      savegame::AddMapRows(sys, defs);
      sys[5] = Texts(3, "");
      defs[5] = Def("SysNotes", 1, 3);
    });
    WriteBytes("Data/BasicData/DataBase.dat", gdw::MakeDatabaseDat({Numbers(1, 3), Texts(3, "")}));
    WriteBytes("Data/BasicData/DataBase.project", gdw::MakeDatabaseProject({Def("Goods", 1, 3), Def("Notes", 1, 3)}));
    savegame::WriteMapAndTileSet(WriteBytes);
    WriteChangeableDb(40, "");
    StartGame();
  }
  void TearDown() override {
    Save_DestroyStore();
    ScriptBudget_SetLimit(-1);
    GameTest::TearDown();
  }

  static void WriteChangeableDb(size_t textRows, const std::string& text) {
    WriteBytes("Data/BasicData/CDataBase.dat", gdw::MakeDatabaseDat({NumbersAndTexts(5), Texts(textRows, text)}));
    WriteBytes("Data/BasicData/CDataBase.project",
               gdw::MakeDatabaseProject({Def("Party", 4, 5), Def("Notes", 1, textRows)}));
  }
  void StartGame() {
    VzRun_Options options;
    std::string error;
    ASSERT_TRUE(VzRun_LoadGame(options, &error)) << error;
    ASSERT_TRUE(VzRun_SetupMap(1, 2, 1, &error)) << error;
    Save_ConstructStore();
  }
  // The game ends and starts again from its files, in the same process.
  void FreshStart() {
    Save_DestroyStore();
    VzRun_End();
    Runtime_DestroyGlobals();
    Runtime_ConstructGlobals();
    Interp_ResetGlobals();
    Game_FolderPath = folder_.path().generic_string() + "/";
    Data_FolderPath = Game_FolderPath + Data_FolderName;
    StartGame();
  }
  static std::string SlotPath(int n) { return Save_FullPath(Save_FileName(n, "Save/SaveData")); }
};

}  // namespace savebudget
