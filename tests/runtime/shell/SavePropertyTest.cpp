// Random scripts under a small budget fill what a save holds (string variables, texts and numbers
// in cells of the three databases, rows inserted, removed and copied, CSV files written and read
// back, number variables, pictures, texts written to files), then the game saves, starts afresh and
// loads. Either the loaded game holds what was saved (variables, strings, every cell of the
// changeable database, the pictures), or the save was refused and its slot's earlier file is the
// one loaded, unchanged; a load never says it worked with anything different, and the budget after
// it counts what the loaded game holds. A longer hunt: VZ_SAVE_SEEDS (how many), VZ_SAVE_SEED (the
// first).
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SaveBudgetGame.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/ErrorReport.h"
#include "presentation/Picture.h"

namespace {

using namespace interptest;
using savebudget::C;
using savebudget::S;
using savebudget::U;
using savebudget::Y;

const char kPrefix[] = "Save/SaveData";

class SaveScript {
 public:
  explicit SaveScript(uint32_t seed) : rng_(seed) {}
  uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

  std::string Text() {
    static const size_t kSizes[] = {0, 3, 15, 16, 40, 1000, size_t{64} << 10, size_t{512} << 10, size_t{1} << 20};
    const size_t size = kSizes[Pick(sizeof(kSizes) / sizeof(kSizes[0]))];
    std::string text(size, static_cast<char>('a' + Pick(26)));
    if (!text.empty()) text[0] = static_cast<char>('A' + Pick(26));
    return text;
  }
  // A text cell of one of the three databases, or a string variable.
  int32_t TextPlace() {
    switch (Pick(6)) {
      case 0: return C(1, static_cast<int32_t>(Pick(4) ? Pick(12) : Pick(10000)), 0);
      case 4: return 15000000 + static_cast<int32_t>(Pick(1)) * 100 + 5 + static_cast<int32_t>(Pick(5));
      case 1: return C(0, static_cast<int32_t>(Pick(7)), 2 + static_cast<int32_t>(Pick(2)));
      case 2: return Pick(2) ? U(1, static_cast<int32_t>(Pick(3)), 0) : Y(5, static_cast<int32_t>(Pick(3)), 0);
      default: return S(static_cast<int32_t>(Pick(6)));
    }
  }
  int32_t NumberPlace() {
    switch (Pick(3)) {
      case 0: return C(0, static_cast<int32_t>(Pick(7)), static_cast<int32_t>(Pick(2)));
      case 1: return U(0, static_cast<int32_t>(Pick(3)), 0);
      default: return V(static_cast<int32_t>(Pick(20)));
    }
  }

  Game_EventCommand Command() {
    switch (Pick(14)) {
      case 12: {  // a cell's text by the database command, in any of the three
        const int32_t db = static_cast<int32_t>(Pick(3));
        const int32_t type = db == 0 ? 1 : db == 1 ? 5 : 1;
        return Cmd(0, {250, type, static_cast<int32_t>(Pick(3)), 0, 2 | db << 8, 0}, {Text()});
      }
      case 13:  // a row of the changeable database, or a whole type, back to its start
        return Cmd(0, {250, static_cast<int32_t>(Pick(2)), Pick(3) ? static_cast<int32_t>(Pick(8)) : -2, -2, 0});
      case 0:
      case 1:  // a text set into a variable or a cell
        return Cmd(0, {122, TextPlace(), 0x000, 0}, {Text()});
      case 2:  // a text copied, or added to another: what fills the budget
        return Cmd(0, {122, Pick(3) ? S(1) : TextPlace(), static_cast<int32_t>(Pick(2)) << 8 | 1,
                       S(static_cast<int32_t>(Pick(3)))});
      case 3: {  // a number
        const int32_t value = static_cast<int32_t>(Pick(999999));
        return Cmd(0, {121, NumberPlace(), value, 0, Ops(0, 0)});
      }
      case 4: {  // a picture of text or of a file, shown or erased
        const int32_t number = 1 + static_cast<int32_t>(Pick(8));
        if (Pick(4) == 0) return Cmd(0, {150, 2, number, 0});
        const int32_t source = Pick(2) ? 2 : 0;
        const int32_t x = static_cast<int32_t>(Pick(300)), y = static_cast<int32_t>(Pick(200));
        return Cmd(0, {150, source << 4, number, 0, 1, 1, 1, 55 + static_cast<int32_t>(Pick(200)), x, y, 100, 0, 0,
                       0x646464, 0, number},
                   {source == 2 ? "pic " + std::to_string(Pick(1000)) : "Pic" + std::to_string(Pick(3)) + ".png"});
      }
      case 5: {  // rows of the changeable database inserted, removed or copied
        const int32_t type = static_cast<int32_t>(Pick(2));
        const int32_t operation = static_cast<int32_t>(Pick(3));
        const int32_t count = operation == 2 ? static_cast<int32_t>(Pick(8)) : 1 + static_cast<int32_t>(Pick(3));
        return Cmd(0, {252, type, static_cast<int32_t>(Pick(8)), 0, operation << 12, count});
      }
      case 6:  // a CSV file of a type written, and one read into the changeable database
        if (Pick(2))
          return Cmd(0, {251, 1, 0, 0, 1 << 12 | static_cast<int32_t>(Pick(3)) << 8, 1 + static_cast<int32_t>(Pick(12))},
                     {"out/t.csv"});
        return Cmd(0, {251, 1, static_cast<int32_t>(Pick(6)), 0, static_cast<int32_t>(Pick(3)) << 8,
                       1 + static_cast<int32_t>(Pick(6))},
                   {"out/t.csv"});
      case 7:  // a text written to a file
        return Cmd(0, {122, S(static_cast<int32_t>(Pick(3))), 0x600, 0}, {"out/s" + std::to_string(Pick(3)) + ".txt"});
      default: {  // a text doubled a few times
        return Cmd(0, {122, S(1), 0x101, S(1)});
      }
    }
  }

 private:
  std::mt19937 rng_;
};

// What a save holds of the game, as the game shows it.
struct Snapshot {
  std::vector<std::string> lines;

  static Snapshot Take() {
    Snapshot s;
    const Game_Variables& v = Var_Running;
    for (size_t set = 0; set < v.variableSets.size(); ++set) s.Add("set " + std::to_string(set), v.variableSets[set]);
    for (size_t i = 0; i < v.stringVars.size(); ++i) s.AddText("S" + std::to_string(i), v.stringVars[i]);
    for (size_t e = 0; e < v.commonSelfInts.size(); ++e) s.Add("common " + std::to_string(e), v.commonSelfInts[e]);
    for (size_t e = 0; e < v.commonSelfStrings.size(); ++e)
      for (size_t k = 0; k < v.commonSelfStrings[e].size(); ++k)
        s.AddText("common " + std::to_string(e) + " text " + std::to_string(k), v.commonSelfStrings[e][k]);
    const Game_Database& db = Db_ChangeableDb;
    for (size_t t = 0; t < db.typeData.size(); ++t) {
      const Game_DbTypeData& type = db.typeData[t];
      s.Add("type " + std::to_string(t) + " kinds", type.itemKinds);
      size_t numbers = 0, strings = 0;
      for (int32_t k : type.itemKinds) {
        numbers += k >= 1000 && k <= 1999;
        strings += k >= 2000 && k <= 2999;
      }
      for (size_t d = 0; d < type.rows.size(); ++d) {
        const Game_DbDataRow& row = type.rows[d];
        const std::string at = "cell " + std::to_string(t) + "," + std::to_string(d);
        std::vector<int32_t> ints(row.ints.begin(), row.ints.begin() + static_cast<long>(std::min(numbers, row.ints.size())));
        ints.resize(numbers, 0);
        s.Add(at, ints);
        for (size_t k = 0; k < strings; ++k) s.AddText(at + " text " + std::to_string(k), k < row.strings.size() ? row.strings[k] : "");
      }
    }
    for (const Game_Picture& p : PictureList.pictures) {
      std::ostringstream line;
      line << "picture " << p.number << " " << int(p.isStringPicture) << " '"
           << (p.isStringPicture ? p.textLayout.sourceText : p.fileName) << "' at " << p.xTo << "," << p.yTo
           << " opacity " << p.opacityTo << " pattern " << p.patternTo << " cells " << p.cellsX << "x" << p.cellsY
           << " zoom " << p.zoomXTo << "," << p.zoomYTo << " angle " << p.angleTo << " dead " << int(p.dead);
      s.lines.push_back(line.str());
    }
    return s;
  }
  void Add(const std::string& what, const std::vector<int32_t>& values) {
    std::string line = what + ":";
    for (int32_t v : values) line += " " + std::to_string(v);
    lines.push_back(line);
  }
  // Long texts by their size and a fingerprint.
  void AddText(const std::string& what, const std::string& text) {
    lines.push_back(what + ": " + std::to_string(text.size()) + " " + std::to_string(std::hash<std::string>()(text)));
  }
  std::string FirstDifference(const Snapshot& other) const {
    for (size_t i = 0; i < std::max(lines.size(), other.lines.size()); ++i) {
      const std::string a = i < lines.size() ? lines[i] : "(none)", b = i < other.lines.size() ? other.lines[i] : "(none)";
      if (a != b) return "saved " + a.substr(0, 200) + "\nloaded " + b.substr(0, 200);
    }
    return std::string();
  }
};

int64_t DatabaseContents() {
  int64_t bytes = 0;
  for (const Game_Database* db : {&Db_UserDb, &Db_ChangeableDb, &Db_SystemDb}) bytes += Db_DataBytes(*db) + Db_DefsBytes(*db);
  return bytes;
}

// What each database is charged is what its records hold, after whatever changed them.
void ExpectDatabasesChargedAsTheyHold(const char* when) {
  for (const Game_Database* db : {&Db_UserDb, &Db_ChangeableDb, &Db_SystemDb}) {
    EXPECT_EQ(db->dataCost.Bytes(), Db_DataBytes(*db)) << when << ", " << Db_KindName(*db);
    EXPECT_EQ(db->defsCost.Bytes(), Db_DefsBytes(*db)) << when << ", " << Db_KindName(*db);
  }
}

class SavePropertyTest : public savebudget::SaveBudgetGame {
 protected:
  static void Run(std::vector<Game_EventCommand> commands) {
    Game_CommandInterpreter runner;
    StartOwnRunner(runner, std::move(commands));
    for (int frame = 0; frame < 2; ++frame) {
      ErrorReport_BeginFrame();
      SystemInfo.commandCounter = 0;
      if (runner.commands) Interp_Run(runner);
      PictureList_Update();
      ErrorReport_EndFrame();
    }
    Interp_Destroy(runner);
  }
  // A fresh start with a budget of `room` bytes beside what the game holds by itself.
  void Start(int64_t room) {
    ScriptBudget_SetLimit(-1);
    FreshStart();
    ScriptBudget_SetLimit(ScriptBudget_Used() + room);
  }

  void Case(uint32_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SaveScript script(seed);
    const int64_t room = int64_t{6} << 20;
    // The slot's earlier save, of a game a little different each time.
    Start(room);
    Run({Cmd(0, {121, V(3), static_cast<int32_t>(seed % 1000), 0, Ops(0, 0)}),
         Cmd(0, {122, S(2), 0, 0}, {"earlier " + std::to_string(seed)})});
    ASSERT_TRUE(Save_ToSlot(1, kPrefix));
    const std::vector<uint8_t> earlierFile = savebudget::ReadFile(SlotPath(1));
    const Snapshot earlier = Snapshot::Take();

    // A text to double and copy, most of the time.
    std::vector<Game_EventCommand> commands;
    if (script.Pick(3)) commands.push_back(Cmd(0, {122, S(1), 0x000, 0}, {std::string(size_t{1} << (10 + script.Pick(11)), 'd')}));
    const uint32_t count = 4 + script.Pick(24);
    for (uint32_t i = 0; i < count; ++i) commands.push_back(script.Command());
    Run(commands);
    ExpectDatabasesChargedAsTheyHold("after the script");
    EXPECT_LE(ScriptBudget_Used(), ScriptBudget_Limit());
    // Now and then a budget smaller than what the game holds: the save may not load.
    const int64_t roomy = ScriptBudget_Limit();
    const int64_t limit =
        script.Pick(4) == 0 ? 1 + script.Pick(static_cast<uint32_t>(ScriptBudget_Used())) : roomy;
    ScriptBudget_SetLimit(limit);
    const Snapshot saved = Snapshot::Take();
    if (std::getenv("VZ_SAVE_VERBOSE"))
      std::printf("seed %u: %u commands, %zu pictures, %lld bytes held, limit %lld\n", seed, count,
                  PictureList.pictures.size(), static_cast<long long>(ScriptBudget_Used()), static_cast<long long>(limit));
    VzRun_TakeReports();
    const bool written = Save_ToSlot(1, kPrefix);
    const std::vector<std::string> said = VzRun_TakeReports();
    if (!written) {
      EXPECT_TRUE(savebudget::AnyHolds(said, "Save/SaveData01.sav")) << "a refused save is said";
      EXPECT_EQ(savebudget::ReadFile(SlotPath(1)), earlierFile) << "the earlier file stays";
    }

    ScriptBudget_SetLimit(-1);
    FreshStart();
    // The earlier save was made with the roomy budget.
    ScriptBudget_SetLimit(written ? limit : roomy);
    const int64_t usedFresh = ScriptBudget_Used(), textsFresh = Var_TextBytes(Var_Running);
    const int64_t databasesFresh = DatabaseContents();
    VzRun_TakeReports();
    ASSERT_TRUE(Save_LoadFile(1, true, false, kPrefix)) << "what was saved loads";
    SystemInfo.titleResetFlag = 0;
    Interp_LoadedThisFrame = 0;
    const Snapshot loaded = Snapshot::Take();
    const Snapshot& expected = written ? saved : earlier;
    EXPECT_EQ(expected.lines, loaded.lines) << expected.FirstDifference(loaded);
    ExpectDatabasesChargedAsTheyHold("after the load");
    // The budget counts what the loaded game holds, once: its pictures as the load completes, its
    // texts and its databases (the pictures' charge goes with them).
    const int64_t used = ScriptBudget_Used();
    PictureList_CountHeld();
    EXPECT_EQ(ScriptBudget_Used(), used) << "the pictures are counted as the load completes";
    PictureList_Clear(PictureList, false);
    EXPECT_EQ(ScriptBudget_Used() - usedFresh,
              Var_TextBytes(Var_Running) - textsFresh + DatabaseContents() - databasesFresh);
  }
};

// Seeds that once found a fault stay as rows.
const uint32_t kFoundSeeds[] = {0};

TEST_F(SavePropertyTest, WhatIsSavedLoadsBackOrTheEarlierSaveStays) {
  for (uint32_t seed : kFoundSeeds) Case(seed);
  const char* countText = std::getenv("VZ_SAVE_SEEDS");
  const char* firstText = std::getenv("VZ_SAVE_SEED");
  const uint32_t cases = countText ? static_cast<uint32_t>(std::strtoul(countText, nullptr, 10)) : 24;
  const uint32_t first = firstText ? static_cast<uint32_t>(std::strtoul(firstText, nullptr, 10)) : 20260103u;
  for (uint32_t seed = first; seed < first + cases && !HasFatalFailure(); ++seed) Case(seed);
}

}  // namespace
