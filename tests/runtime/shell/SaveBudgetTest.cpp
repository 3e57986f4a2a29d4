// Saves and the script budget: what is saved loads (a save the load would refuse is refused when
// made, and the slot's file stays), a load applies whole or leaves the running game as it was, and
// what the game holds is charged once, by what holds it: texts in database cells, copies of a
// database, a save being loaded, the states the save commands keep.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "BasicData.h"
#include "DataReader.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "InterpTestUtil.h"
#include "SaveBudgetGame.h"
#include "SaveFileTestUtil.h"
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

// ---- A load applies whole or not at all ------------------------------------------------------------

// A save holding more than half the budget loads whole, its database too: the copy the load checks
// is not counted beside the copy it applies.
TEST_F(SaveBudgetTest, ASaveOfMoreThanHalfTheBudgetLoadsWhole) {
  ScriptBudget_SetLimit(ScriptBudget_Used() + (int64_t{8} << 20));
  const std::string text(size_t{5} << 20, 's');
  Var_WriteString(S(1), nullptr, text);
  Var_WriteString(C(1, 3, 0), nullptr, "kept");
  Var_WriteInt(C(0, 2, 0), 99, nullptr);
  const int64_t held = ScriptBudget_Used();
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
    EXPECT_EQ(ScriptBudget_Used(), held);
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
  Var_WriteInt(V(3), 44, nullptr);
  Var_WriteInt(C(0, 2, 0), 55, nullptr);
  Var_WriteString(S(1), nullptr, "running");
  Character_PlaceAt(Player, 5, 4, 0);
  const std::string before = VzRun_VariablesJson() + VzRun_MapJson();
  const int64_t held = ScriptBudget_Used();
  VzRun_TakeReports();
  EXPECT_FALSE(Save_LoadFile(1, true, false, "Save/SaveData"));
  SystemInfo.titleResetFlag = 0;
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Save/SaveData01.sav"), std::string::npos) << reports[0];
  EXPECT_EQ(VzRun_VariablesJson() + VzRun_MapJson(), before);
  EXPECT_EQ(Var_ReadInt(C(0, 2, 0), nullptr), 55);
  EXPECT_EQ(ScriptBudget_Used(), held);
  EXPECT_TRUE(fs::exists(SlotPath(1))) << "no damage: the file stays";
}

// ---- Each thing held is charged once ----------------------------------------------------------------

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
    Game_Database moved = std::move(another);
    EXPECT_EQ(ScriptBudget_Used() - start, 2 * copied);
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
  const int64_t held = ScriptBudget_Used();
  for (int32_t slot = 1; slot <= 14; ++slot) {
    Var_WriteInt(V(3), slot * 10, nullptr);
    ASSERT_TRUE(Save_ToSlot(slot, "Save/SaveData")) << slot;
  }
  EXPECT_EQ(ScriptBudget_Used(), held);
  EXPECT_LE(SaveDataStore.states.size(), 1u);
  for (int32_t slot = 1; slot <= 14; ++slot) {
    EXPECT_EQ(Save_ReadFileValue(slot, V(3), "Save/SaveData"), slot * 10) << slot;
    EXPECT_EQ(Save_ReadFileString(slot, C(1, 3, 0), "Save/SaveData").size(), mib.size()) << slot;
  }
  EXPECT_LE(SaveDataStore.states.size(), 1u);
  // What the script may still hold: all the room the database leaves.
  EXPECT_TRUE(ScriptBudget_Take(ScriptBudget_Limit() - held));
  ScriptBudget_Give(ScriptBudget_Limit() - held);
  EXPECT_EQ(ScriptBudget_Used(), held);
}

}  // namespace
