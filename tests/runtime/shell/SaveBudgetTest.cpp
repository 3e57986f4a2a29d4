// Saves and the script budget: what is saved loads (a save the load would refuse is refused when
// made, and the slot's file stays), a load applies whole or leaves the running game as it was, and
// what the game holds is charged once, by what holds it: texts in database cells, copies of a
// database, a save being loaded, the states the save commands keep.
#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "BasicData.h"
#include "DataReader.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "InterpTestUtil.h"
#include "SaveBudgetGame.h"
#include "SaveFileTestUtil.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/Picture.h"
#include "shell/GameState.h"
#include "shell/Save.h"
#include "vzplat/WinUser.h"

using namespace interptest;
namespace fs = std::filesystem;

namespace {

using savebudget::AnyHolds;
using savebudget::C;
using savebudget::ReadFile;
using savebudget::S;
using savebudget::U;
using savebudget::Y;

class SaveBudgetTest : public savebudget::SaveBudgetGame {};

// What the game's state holds of the budget: the table of the files written beside it grows with
// each new file a save writes.
int64_t StateHeld() { return ScriptBudget_Used() - ScriptBudget_WrittenFilesHeld(); }

// ---- What is saved loads -------------------------------------------------------------------------

// Text written into a cell of any database counts as every other text a script fills: past the
// budget the write is refused with nothing stored, and a shorter text gives the bytes back.
TEST_F(SaveBudgetTest, TextInDatabaseCellsCountsAgainstTheBudget) {
  const int64_t limit = ScriptBudget_Used() + (int64_t{4} << 20);
  ScriptBudget_SetLimit(limit);
  const int64_t start = ScriptBudget_Used();
  const std::string mib(size_t{1} << 20, 'c');
  const int32_t cells[] = {C(1, 0, 0), U(1, 2, 0), Y(5, 1, 0)};
  for (int32_t cell : cells) {
    SCOPED_TRACE(cell);
    VzRun_TakeReports();
    Var_WriteString(cell, nullptr, mib);
    const int64_t grown = ScriptBudget_Used() - start;
    EXPECT_GE(grown, static_cast<int64_t>(mib.size()));
    EXPECT_LT(grown, static_cast<int64_t>(mib.size()) + 64);
    Var_WriteString(cell, nullptr, "short");
    EXPECT_EQ(ScriptBudget_Used(), start);
  }
  // Four cells of 1 MiB pass the budget: the fourth is refused and keeps its text.
  for (int32_t row = 0; row < 4; ++row) Var_WriteString(C(1, row, 0), nullptr, mib);
  EXPECT_EQ(Var_ReadString(C(1, 2, 0), nullptr).size(), mib.size());
  EXPECT_TRUE(Var_ReadString(C(1, 3, 0), nullptr).empty());
  EXPECT_TRUE(AnyHolds(VzRun_TakeReports(), "メモリ不足の疑いがあります"));
  EXPECT_LE(ScriptBudget_Used(), limit);
}

// A save that this player would refuse to load is refused when it is made, in a report that names
// the slot and the limit; the slot's earlier file stays byte for byte, and loads.
TEST_F(SaveBudgetTest, ASaveThatWouldNotLoadIsRefusedAndTheEarlierFileStays) {
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> good = ReadFile(SlotPath(1));
  const std::string mib(size_t{1} << 20, 'c');
  for (int32_t row = 0; row < 8; ++row) Var_WriteString(C(1, row, 0), nullptr, mib);
  // The budget becomes smaller than what the game now holds: a save of it could not be loaded.
  ScriptBudget_SetLimit(ScriptBudget_Used() - (int64_t{2} << 20));
  VzRun_TakeReports();
  EXPECT_FALSE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Save/SaveData01.sav"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find(std::to_string(ScriptBudget_Limit() >> 20) + " MB"), std::string::npos) << reports[0];
  EXPECT_EQ(ReadFile(SlotPath(1)), good);
  EXPECT_FALSE(fs::exists(SlotPath(1) + ".tmp"));
  ScriptBudget_SetLimit(-1);
  EXPECT_TRUE(Save_LoadFile(1, true, false, "Save/SaveData"));
  EXPECT_TRUE(Var_ReadString(C(1, 0, 0), nullptr).empty());
}

// A save larger than the scramble's kept stream is scrambled in parts: it reads back whole. A
// close or a signal pending gives the save up, and the slot's file stays as it was.
TEST_F(SaveBudgetTest, ALongSaveIsWrittenInPartsAndGivenUpAtTheEnd) {
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> earlier = ReadFile(SlotPath(1));
  std::string text(size_t{9} << 20, 'p');
  for (size_t i = 0; i < text.size(); i += 4093) text[i] = static_cast<char>('A' + i % 26);
  Var_WriteString(S(1), nullptr, text);
  Var_WriteString(C(1, 5, 0), nullptr, text);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  VzRun_TakeReports();
  EXPECT_FALSE(Save_ToSlot(1, "Save/SaveData"));
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_TRUE(VzRun_TakeReports().empty()) << "the game is ending: nothing to tell";
  EXPECT_EQ(ReadFile(SlotPath(1)), earlier);
  EXPECT_FALSE(fs::exists(SlotPath(1) + ".tmp"));

  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> plain = vztest::SavePlain(ReadFile(SlotPath(1)));
  uint8_t sum = 0;
  for (size_t i = 20; i < plain.size(); ++i) sum = static_cast<uint8_t>(sum + plain[i]);
  EXPECT_EQ(ReadFile(SlotPath(1))[2], sum);
  EXPECT_NE(std::search(plain.begin(), plain.end(), text.begin(), text.begin() + 100000), plain.end());
  EXPECT_TRUE(SameText(Save_ReadFileString(1, C(1, 5, 0), "Save/SaveData"), text));
  EXPECT_TRUE(SameText(Save_ReadFileString(1, S(1), "Save/SaveData"), text));
}

// A load looks at a pending end (a close or a signal) before it unscrambles the file and every
// 4 MiB it reads, while it checks the file and while it reads it into the running game: given up
// there, the running game stays as it was, the save stays whole where it was and nothing is said.
// With the end no longer pending the same file loads.
TEST_F(SaveBudgetTest, ALoadIsGivenUpOnceTheEndIsPending) {
  auto textOf = [](size_t mib) {
    std::string text(mib << 20, 'l');
    for (size_t i = 0; i < text.size(); i += 4093) text[i] = static_cast<char>('A' + i % 26);
    return text;
  };
  // A file read in less than 4 MiB, whose pass unscrambling it looks; and one of more, unscrambled
  // (the format's keys of 0), where only the read looks.
  const std::string shorter = textOf(3), longer = textOf(5);
  Var_WriteString(S(1), nullptr, shorter);
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> scrambled = ReadFile(SlotPath(1));
  Var_WriteString(S(1), nullptr, longer);
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  const std::vector<uint8_t> plain =
      vztest::SaveScrambled(vztest::SavePlain(ReadFile(SlotPath(1))), std::array<uint8_t, 3>{}.data());
  Var_WriteString(S(1), nullptr, "running");
  const std::pair<const std::vector<uint8_t>*, const std::string*> rounds[] = {{&scrambled, &shorter}, {&plain, &longer}};
  for (const auto& [file, text] : rounds) {
    Save_ClearStore();  // what the last round read of the file
    std::ofstream(SlotPath(1), std::ios::binary).write(reinterpret_cast<const char*>(file->data()),
                                                       static_cast<std::streamsize>(file->size()));
    VzRun_TakeReports();
    vzplat::Process_SetTerminationSignalForTest(SIGTERM);
    EXPECT_FALSE(Save_LoadFile(1, true, false, "Save/SaveData"));
    EXPECT_TRUE(Save_ReadFileString(1, S(1), "Save/SaveData").empty());
    vzplat::Process_SetTerminationSignalForTest(0);
    EXPECT_TRUE(VzRun_TakeReports().empty()) << "the game is ending: nothing to tell";
    EXPECT_TRUE(Var_ReadString(S(1), nullptr) == "running");
    EXPECT_EQ(ReadFile(SlotPath(1)), *file);
    EXPECT_FALSE(fs::exists(SlotPath(1) + ".broken"));
    EXPECT_TRUE(SameText(Save_ReadFileString(1, S(1), "Save/SaveData"), *text));
  }
  // The read into the running game, as a load makes it once the file passed its check.
  Data_Save.storage = plain;
  Data_Save.bytes = Data_Save.storage.data();
  Data_Save.size = static_cast<int32_t>(plain.size());
  Data_Save.utf8Flag = plain[6] == 'U';
  const int32_t sectionsAt = Save_HeaderSize + 1 + 2 + (plain[21] | plain[22] << 8) + 2;
  Data_Save.formatNumber = static_cast<int16_t>(plain[sectionsAt - 2] | plain[sectionsAt - 1] << 8);
  Data_Save.cursor = sectionsAt;
  Game_State unused;
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_FALSE(State_Restore(unused, true));
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_TRUE(Var_ReadString(S(1), nullptr) == "running");
  Data_Save = Data_Buffer();
  EXPECT_TRUE(Save_LoadFile(1, true, false, "Save/SaveData"));
  EXPECT_TRUE(SameText(Var_ReadString(S(1), nullptr), longer));
}

// The save's measure is the load's, to the byte: at the smallest budget its load accepts, found by
// loading, the save is made; one byte below it is refused. A load refused for the definitions its
// database reads again is refused whole: the game neither ends nor goes on without them.
TEST_F(SaveBudgetTest, TheSaveIsRefusedJustWhereItsLoadWouldBe) {
  Var_WriteString(S(1), nullptr, std::string(size_t{300} << 10, 's'));
  Var_WriteString(C(1, 0, 0), nullptr, std::string(size_t{200} << 10, 'c'));
  Var_WriteString(C(0, 3, 3), nullptr, "short");
  ASSERT_TRUE(Save_ToSlot(2, "Save/SaveData"));
  // Slot 1's file is counted now: below, only the save's own measure can refuse it.
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  int64_t refused = 0, loads = ScriptBudget_DefaultLimit;
  while (loads - refused > 1) {
    const int64_t limit = refused + (loads - refused) / 2;
    ScriptBudget_SetLimit(limit);
    Save_ClearStore();
    (Save_LoadFile(2, false, false, "Save/SaveData") ? loads : refused) = limit;
  }
  VzRun_TakeReports();
  Save_ClearStore();  // what the store keeps of a file is charged while kept
  ScriptBudget_SetLimit(loads);
  EXPECT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  EXPECT_TRUE(VzRun_TakeReports().empty());
  const std::vector<uint8_t> made = ReadFile(SlotPath(1));
  ScriptBudget_SetLimit(refused);
  EXPECT_FALSE(Save_ToSlot(1, "Save/SaveData"));
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
  EXPECT_EQ(ReadFile(SlotPath(1)), made);
  // Just below: the load is refused whole, and the game keeps its definitions.
  RtSys_ClearShownMessageBoxes();
  ScriptBudget_SetLimit(loads - Db_ChangeableDb.projectBytes / 2);
  Save_ClearStore();
  EXPECT_FALSE(Save_LoadFile(1, false, false, "Save/SaveData"));
  EXPECT_FALSE(Save_LoadFile(1, true, false, "Save/SaveData"));
  size_t boxes = 0;
  RtSys_ShownMessageBoxes(&boxes);
  EXPECT_EQ(boxes, 0u);
  EXPECT_EQ(Db_GetTypeName(Db_ChangeableDb, 0), "Party");
  EXPECT_EQ(Var_ReadString(C(1, 0, 0), nullptr).size(), size_t{200} << 10);
}

// What a save or a load holds is charged while it is held: the bytes of the file a save makes or a
// load reads (refused, the earlier file and the running game as they were, when they do not fit
// beside what the game holds, to the byte), and the state the store keeps of a file read for one
// value, until the store lets it go.
TEST_F(SaveBudgetTest, WhatASaveOrALoadHoldsIsChargedWhileItIsHeld) {
  // Two texts, larger than the buffer a save keeps for the next (16 MiB): each save measures its
  // file first.
  const std::string text(size_t{9} << 20, 's');
  Var_WriteString(S(1), nullptr, text);
  Var_WriteString(S(2), nullptr, text);
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  ASSERT_TRUE(Save_ToSlot(2, "Save/SaveData"));
  const std::vector<uint8_t> earlier = ReadFile(SlotPath(1));
  const int64_t file = static_cast<int64_t>(earlier.size());
  const int64_t held = ScriptBudget_Used();
  const int32_t saved = Var_ReadInt(V(3), nullptr);
  Var_WriteInt(V(3), saved + 5, nullptr);
  for (const bool room : {false, true}) {
    SCOPED_TRACE(room);
    ScriptBudget_SetLimit(held + file - (room ? 0 : 1));
    VzRun_TakeReports();
    EXPECT_EQ(Save_ToSlot(1, "Save/SaveData"), room);
    EXPECT_EQ(ReadFile(SlotPath(1)).size(), earlier.size());
    EXPECT_EQ(ReadFile(SlotPath(1)) == earlier, !room);
    // A file refused is not taken for missing: with room, it is read.
    EXPECT_EQ(SameText(Save_ReadFileString(2, S(1), "Save/SaveData"), text), room);
    // The store lets slot 2 go for a file it has not looked for yet.
    EXPECT_EQ(Save_ReadFileValue(room ? 8 : 9, V(3), "Save/SaveData"), 0);
    EXPECT_EQ(Save_LoadFile(2, true, false, "Save/SaveData"), room);
    EXPECT_EQ(Var_ReadInt(V(3), nullptr), room ? saved : saved + 5);
    const std::vector<std::string> reports = VzRun_TakeReports();
    ASSERT_EQ(reports.size(), room ? 0u : 3u);
    if (!room) {
      EXPECT_NE(reports[0].find("Save/SaveData01.sav は読み込めない大きさになるため保存しませんでした"), std::string::npos) << reports[0];
      for (const size_t i : {1u, 2u})
        EXPECT_NE(reports[i].find("Save/SaveData02.sav は大きすぎるため読み込めません"), std::string::npos) << reports[i];
    }
    EXPECT_EQ(ScriptBudget_Used(), held);
    EXPECT_FALSE(fs::exists(SlotPath(2) + ".broken"));
  }
  ScriptBudget_SetLimit(-1);
  EXPECT_TRUE(SameText(Save_ReadFileString(2, S(1), "Save/SaveData"), text));
  EXPECT_GE(ScriptBudget_Used(), held + 2 * static_cast<int64_t>(text.size()));
  Save_ClearStore();
  EXPECT_EQ(ScriptBudget_Used(), held);
}

// A file at a save's name that is larger than the budget can take (a sparse one of 2 GB among
// them) is refused before it is read, for a load as for a value: said, not called damaged, and left
// where it is.
TEST_F(SaveBudgetTest, ASaveFileIsMeasuredBeforeItIsRead) {
  ASSERT_TRUE(Save_ToSlot(3, "Save/SaveData"));
  const int64_t held = ScriptBudget_Used();
  ScriptBudget_SetLimit(held + (int64_t{1} << 20));
  for (const int64_t size : {(int64_t{1} << 20) + 1, int64_t{2000000000}}) {
    SCOPED_TRACE(size);
    fs::resize_file(SlotPath(3), static_cast<uintmax_t>(size));
    Save_ClearStore();
    VzRun_TakeReports();
    EXPECT_EQ(Save_ReadFileValue(3, V(3), "Save/SaveData"), 0);
    EXPECT_FALSE(Save_LoadFile(3, true, false, "Save/SaveData"));
    const std::vector<std::string> reports = VzRun_TakeReports();
    ASSERT_EQ(reports.size(), 2u);
    for (const std::string& report : reports)
      EXPECT_NE(report.find("Save/SaveData03.sav は大きすぎるため読み込めません（メモリ " +
                            std::to_string(ScriptBudget_Limit() >> 20) + " MB まで）"),
                std::string::npos)
          << report;
    ASSERT_EQ(fs::file_size(SlotPath(3)), static_cast<uintmax_t>(size));
    EXPECT_EQ(ScriptBudget_Used(), held);
  }
}

// ---- A load applies whole or not at all ------------------------------------------------------------

// A save holding more than half the budget loads whole, its database too: the copy the load checks
// is not counted beside the copy it applies. In a running game the file's bytes are held beside
// it, so the room there is the game, its file and less than its copy; at a fresh start, only the
// file and the save.
TEST_F(SaveBudgetTest, ASaveOfMoreThanHalfTheBudgetLoadsWhole) {
  ScriptBudget_SetLimit(ScriptBudget_Used() + (int64_t{12} << 20));
  const std::string text(size_t{5} << 20, 's');
  Var_WriteString(S(1), nullptr, text);
  Var_WriteString(C(1, 3, 0), nullptr, "kept");
  Var_WriteInt(C(0, 2, 0), 99, nullptr);
  const int64_t held = StateHeld();
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  Var_WriteInt(C(0, 2, 0), 1, nullptr);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    VzRun_TakeReports();
    ASSERT_TRUE(Save_LoadFile(1, true, false, "Save/SaveData"));
    EXPECT_TRUE(VzRun_TakeReports().empty());
    EXPECT_EQ(Var_ReadInt(C(0, 2, 0), nullptr), 99);
    EXPECT_EQ(Var_ReadString(C(1, 3, 0), nullptr), "kept");
    EXPECT_TRUE(SameText(Var_ReadString(S(1), nullptr), text));
    EXPECT_EQ(StateHeld(), held);
  }
  // And at a fresh start.
  FreshStart();
  ScriptBudget_SetLimit(ScriptBudget_Used() + (int64_t{8} << 20));
  ASSERT_TRUE(Save_LoadFile(1, true, false, "Save/SaveData"));
  EXPECT_EQ(Var_ReadInt(C(0, 2, 0), nullptr), 99);
  EXPECT_TRUE(SameText(Var_ReadString(S(1), nullptr), text));
}

// A part that cannot be applied (the map file no longer has the size of a save that kept its
// tiles) leaves the running game as it was, and the player is told.
TEST_F(SaveBudgetTest, ALoadThatCannotApplyAPartLeavesTheGameAsItWas) {
  SystemState.mapTilesNotSaved = 1;
  Var_WriteInt(V(3), 33, nullptr);
  Var_WriteInt(C(0, 2, 0), 99, nullptr);
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  savegame::WriteMapAndTileSet(WriteBytes, 9, 6);
  // The running game, changed in every part a load replaces.
  Var_WriteInt(V(3), 44, nullptr);
  Var_WriteInt(C(0, 2, 0), 55, nullptr);
  Var_WriteString(S(1), nullptr, "running");
  Var_WriteString(U(1, 0, 0), nullptr, "user cell");
  Var_WriteString(Y(5, 0, 0), nullptr, "system cell");
  Character_PlaceAt(Player, 5, 4, 0);
  Character_PlaceAt(CurrentMap.events[1], 6, 2, 0);
  SystemState.messageSpeed = 77;
  Game_Picture p;
  p.number = 4;
  p.fileName = "Pic.png";
  PictureList.pictures.push_back(p);
  const std::string before = VzRun_VariablesJson() + VzRun_MapJson();
  const int64_t held = ScriptBudget_Used();
  const int32_t random = Util_NextRandomValue(1, 0);
  VzRun_TakeReports();
  EXPECT_FALSE(Save_LoadFile(1, true, false, "Save/SaveData"));
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Save/SaveData01.sav"), std::string::npos) << reports[0];
  EXPECT_EQ(SystemInfo.titleResetFlag, 0) << "nothing stops: the game goes on";
  EXPECT_EQ(VzRun_VariablesJson() + VzRun_MapJson(), before);
  EXPECT_EQ(Var_ReadInt(C(0, 2, 0), nullptr), 55);
  EXPECT_EQ(Var_ReadString(U(1, 0, 0), nullptr), "user cell");
  EXPECT_EQ(Var_ReadString(Y(5, 0, 0), nullptr), "system cell");
  EXPECT_EQ(SystemState.messageSpeed, 77);
  ASSERT_EQ(PictureList.pictures.size(), 1u);
  EXPECT_EQ(PictureList.pictures[0].fileName, "Pic.png");
  EXPECT_EQ(Util_NextRandomValue(1, 0), random);
  EXPECT_EQ(ScriptBudget_Used(), held);
  EXPECT_TRUE(fs::exists(SlotPath(1))) << "no damage: the file stays";
  // The game plays on from there.
  Var_WriteString(S(2), nullptr, "after");
  EXPECT_EQ(Var_ReadString(S(2), nullptr), "after");
  EXPECT_EQ(Db_GetDataCount(Db_SystemDb, 0), 2);
}

// The counts a reader accepts hold for the save: past them the save is refused, naming the slot
// and the bound, and the earlier file stays; at them it saves and loads.
TEST_F(SaveBudgetTest, ASaveOfCountsPastWhatItsReaderAcceptsIsRefused) {
  struct Case {
    const char* what;
    std::function<void(bool past)> make;
    std::string bound;
  };
  const Case cases[] = {
      {"rows of a type without cells",
       [](bool past) {
         Game_DbTypeData cellless;
         cellless.itemKinds.clear();
         cellless.rows.assign(Db_MaxCelllessSaveRows + (past ? 1 : 0), Game_DbDataRow{{}, {}});
         Db_ChangeableDb.typeData.push_back(std::move(cellless));
       },
       std::to_string(Db_MaxCelllessSaveRows)},
      {"common events",
       [](bool past) {
         Var_Running.commonSelfInts.resize(Var_MaxSavedCommonEvents + (past ? 1 : 0), std::vector<int32_t>(5, 0));
         Var_Running.commonSelfStrings.resize(Var_MaxSavedCommonEvents + (past ? 1 : 0));
       },
       std::to_string(Var_MaxSavedCommonEvents)},
  };
  for (const Case& c : cases) {
    for (bool past : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (past ? ", past" : ", at"));
      FreshStart();
      Var_WriteInt(V(3), 5, nullptr);
      ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
      const std::vector<uint8_t> earlier = ReadFile(SlotPath(1));
      c.make(past);
      Var_WriteInt(V(3), 6, nullptr);
      VzRun_TakeReports();
      EXPECT_EQ(Save_ToSlot(1, "Save/SaveData"), !past);
      const std::vector<std::string> reports = VzRun_TakeReports();
      if (past) {
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("Save/SaveData01.sav"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(c.bound), std::string::npos) << reports[0];
        EXPECT_EQ(ReadFile(SlotPath(1)), earlier);
      }
      EXPECT_EQ(Save_ReadFileValue(1, V(3), "Save/SaveData"), past ? 5 : 6);
    }
  }
}

// ---- Each thing held is charged once ----------------------------------------------------------------

// Rows of the changeable database inserted, copied, reset and removed by the database's commands:
// the database is charged what it holds after each, and past the budget a copy is refused.
TEST_F(SaveBudgetTest, RowsChangedByTheCommandsAreChargedAsTheyHold) {
  const std::string text(size_t{1} << 20, 'r');
  Var_WriteString(C(0, 1, 2), nullptr, text);
  const int64_t start = ScriptBudget_Used();
  ScriptBudget_SetLimit(start + (int64_t{3} << 19));
  const auto run = [](std::vector<Game_EventCommand> commands) {
    Game_CommandInterpreter runner;
    StartOwnRunner(runner, std::move(commands));
    Interp_Run(runner);
    Interp_Destroy(runner);
  };
  const auto charged = [](const char* when) {
    EXPECT_EQ(Db_ChangeableDb.dataCost.Bytes(), Db_DataBytes(Db_ChangeableDb)) << when;
    EXPECT_EQ(Db_ChangeableDb.defsCost.Bytes(), Db_DefsBytes(Db_ChangeableDb)) << when;
  };
  VzRun_TakeReports();
  run({Cmd(0, {252, 0, 1, 0, 0 << 12, 3})});  // three rows inserted before row 1
  charged("inserted");
  EXPECT_EQ(Var_ReadString(C(0, 4, 2), nullptr).size(), text.size());
  run({Cmd(0, {252, 0, 0, 0, 2 << 12, 4})});  // row 4 (the text) over row 0: twice the text
  charged("copied");
  EXPECT_EQ(Var_ReadString(C(0, 0, 2), nullptr).size(), text.size());
  EXPECT_GE(ScriptBudget_Used() - start, static_cast<int64_t>(text.size()));
  EXPECT_TRUE(VzRun_TakeReports().empty());
  run({Cmd(0, {252, 0, 2, 0, 2 << 12, 4})});  // a third time passes the budget
  charged("refused");
  EXPECT_EQ(Var_ReadString(C(0, 2, 2), nullptr), "");
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
  run({Cmd(0, {250, 0, 0, -2, 0})});  // row 0 back to its start
  charged("reset");
  run({Cmd(0, {252, 0, 4, 0, 1 << 12, 2})});  // rows 4 and 5 removed
  charged("removed");
  EXPECT_LT(ScriptBudget_Used(), start);
}

// A copy of a database charges what it holds; a destroyed one gives back what it was charged.
TEST_F(SaveBudgetTest, ACopiedDatabaseChargesWhatItHolds) {
  Var_WriteString(C(1, 0, 0), nullptr, std::string(size_t{1} << 20, 'c'));
  const int64_t start = ScriptBudget_Used();
  {
    Game_Database copy = Db_ChangeableDb;
    const int64_t copied = ScriptBudget_Used() - start;
    EXPECT_GT(copied, int64_t{1} << 20);
    Game_Database another;
    another = copy;
    EXPECT_EQ(ScriptBudget_Used() - start, 2 * copied);
    // Over a copy that holds already: its own charge goes with what it held.
    another = copy;
    EXPECT_EQ(ScriptBudget_Used() - start, 2 * copied);
    Game_Database moved = std::move(another);
    EXPECT_EQ(ScriptBudget_Used() - start, 2 * copied);
    // Emptied while it lives on (a state set aside): its definitions' charge goes with the rest.
    Db_Destroy(moved);
    EXPECT_EQ(ScriptBudget_Used() - start, copied);
  }
  EXPECT_EQ(ScriptBudget_Used(), start);
}

// Saves to new slots keep no copy of the game each: fourteen saves of a database that holds a
// third of the budget leave the script its budget, and every slot reads back.
TEST_F(SaveBudgetTest, SavesToNewSlotsLeaveTheScriptItsBudgetAndEverySlotReads) {
  const int64_t room = int64_t{12} << 20;
  ScriptBudget_SetLimit(ScriptBudget_Used() + room);
  const std::string mib(size_t{1} << 20, 'd');
  for (int32_t row = 0; row < 4; ++row) Var_WriteString(C(1, row, 0), nullptr, mib);
  const int64_t held = StateHeld();
  for (int32_t slot = 1; slot <= 14; ++slot) {
    Var_WriteInt(V(3), slot * 10, nullptr);
    ASSERT_TRUE(Save_ToSlot(slot, "Save/SaveData")) << slot;
  }
  EXPECT_EQ(StateHeld(), held);
  EXPECT_LE(SaveDataStore.states.size(), 1u);
  for (int32_t slot = 1; slot <= 14; ++slot) {
    EXPECT_EQ(Save_ReadFileValue(slot, V(3), "Save/SaveData"), slot * 10) << slot;
    EXPECT_EQ(Save_ReadFileString(slot, C(1, 3, 0), "Save/SaveData").size(), mib.size()) << slot;
  }
  EXPECT_LE(SaveDataStore.states.size(), 1u);
  // What the script may still hold: all the room the database and the slots' files leave, once the
  // store lets go of the last file read.
  Save_ClearStore();
  const int64_t left = ScriptBudget_Limit() - held - ScriptBudget_WrittenFilesHeld();
  EXPECT_TRUE(ScriptBudget_Take(left));
  ScriptBudget_Give(left);
  EXPECT_EQ(StateHeld(), held);
}

// The store keeps one file's state: a save lets go of what it held of its file, a changed one is
// written before another file's turn, and the names found missing are not kept without end.
TEST_F(SaveBudgetTest, TheStoreKeepsOneFileAndWritesAChangedOneBeforeAnother) {
  Var_WriteInt(V(3), 10, nullptr);
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  Var_WriteInt(V(3), 20, nullptr);
  ASSERT_TRUE(Save_ToSlot(2, "Save/SaveData"));
  EXPECT_EQ(Save_ReadFileValue(1, V(3), "Save/SaveData"), 10);
  Var_WriteInt(V(3), 11, nullptr);
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  EXPECT_TRUE(SaveDataStore.states.empty()) << "the file is the state";
  EXPECT_EQ(Save_ReadFileValue(1, V(3), "Save/SaveData"), 11);

  Save_WriteFileValue(2, V(4), 7, "Save/SaveData");
  EXPECT_EQ(Save_ReadFileValue(1, V(3), "Save/SaveData"), 11);
  EXPECT_EQ(SaveDataStore.states.size(), 1u);
  Save_ClearStore();
  EXPECT_EQ(Save_ReadFileValue(2, V(4), "Save/SaveData"), 7);
  EXPECT_EQ(Save_ReadFileValue(2, V(3), "Save/SaveData"), 20);

  for (int32_t n = 100; n < 4300; ++n) EXPECT_EQ(Save_ReadFileValue(n, V(3), "Save/SaveData"), 0);
  EXPECT_LE(SaveDataStore.missing.size(), 4096u);
  EXPECT_LE(SaveDataStore.held.size(), 1u);
}

// A save of a game whose changeable database gained an item since is widened to the game's shape
// as it loads, and the database is charged what it then holds.
TEST_F(SaveBudgetTest, ASaveWidenedToAnEditedDatabaseIsChargedAsItHolds) {
  Var_WriteInt(C(0, 2, 0), 99, nullptr);
  Var_WriteString(C(0, 2, 2), nullptr, std::string(100, 'w'));
  ASSERT_TRUE(Save_ToSlot(1, "Save/SaveData"));
  Game_DbTypeData wider = savebudget::NumbersAndTexts(5);
  wider.itemKinds.push_back(2002);
  for (Game_DbDataRow& row : wider.rows) row.strings.push_back("new");
  // And a type of its own.
  WriteBytes("Data/BasicData/CDataBase.dat",
             gdw::MakeDatabaseDat({wider, savebudget::Texts(40, ""), savebudget::Texts(3, "")}));
  WriteBytes("Data/BasicData/CDataBase.project",
             gdw::MakeDatabaseProject({Def("Party", 5, 5), Def("Notes", 1, 40), Def("Added", 1, 3)}));
  FreshStart();
  ASSERT_TRUE(Save_LoadFile(1, true, false, "Save/SaveData"));
  EXPECT_EQ(Var_ReadInt(C(0, 2, 0), nullptr), 99);
  EXPECT_EQ(Db_GetItemCount(Db_ChangeableDb, 0), 5);
  EXPECT_EQ(Var_ReadString(C(0, 2, 4), nullptr), "");
  EXPECT_EQ(Db_GetDataCount(Db_ChangeableDb, 2), 1);
  EXPECT_EQ(Db_ChangeableDb.dataCost.Bytes(), Db_DataBytes(Db_ChangeableDb));
  EXPECT_EQ(Db_ChangeableDb.defsCost.Bytes(), Db_DefsBytes(Db_ChangeableDb));
}

}  // namespace
