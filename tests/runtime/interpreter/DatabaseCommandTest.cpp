// The database commands on a small game: cells by number and by name with operators, counts,
// resets and names (code 250); CSV export and import with the game-folder guard (code 251); rows
// inserted, removed and copied with the name index following (code 252).
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "HangGuard.h"

#include "InterpTestUtil.h"
#include "interpreter/CommandHandlers.h"

using namespace interptest;

namespace {

constexpr int32_t Flags(int kind, int op, int db, int direction) {
  return kind | op << 4 | db << 8 | direction << 12;
}

class DatabaseTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load({Event({Wait(0, 100)}, 0)});
    // Changeable type 0 "Party": items "HP" and "Level \d[1]", rows named; a text item is added
    // to the user type.
    Game_DbTypeDef& def = Db_ChangeableDb.typeDefs[0];
    def.itemNames = {"HP", "Level \\d[1]"};
    def.dataNames = {"A", "B", "Hero", "C", "D"};
    Game_DbTypeData& user = Db_UserDb.typeData[0];
    user.itemKinds = {1000, 2000};
    for (Game_DbDataRow& row : user.rows) row.strings = {"cell\\v[1]"};
    Db_BuildNameIndex();
    runner_.commonEventId = 0;
  }
  void Run(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
    command_ = Cmd(0, std::move(args), std::move(strings));
    runner_.current = &command_;
    EXPECT_TRUE(Interp_CmdDatabase(runner_));
  }
  void Rows(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
    command_ = Cmd(0, std::move(args), std::move(strings));
    runner_.current = &command_;
    if (command_.args[0] == 251)
      Interp_CmdDatabaseCsv(runner_);
    else
      Interp_CmdDatabaseInsertRemove(runner_);
  }
  static std::vector<std::string> FirstLines() {
    std::vector<std::string> out;
    for (const std::string& r : VzRun_TakeReports()) out.push_back(r.substr(0, r.find('\n')));
    return out;
  }
  static int32_t Cell(int32_t data, int32_t item) { return Db_ReadInt(Db_ChangeableDb, 0, data, item); }
  static int32_t Rows() { return Db_GetDataCount(Db_ChangeableDb, 0); }
  std::vector<int32_t>& vars() { return Var_Running.variableSets[0]; }

  Game_CommandInterpreter runner_;
  Game_EventCommand command_;
};

TEST_F(DatabaseTest, WriteOperatorsTable) {
  const struct {
    int op;
    int32_t cur, v, expected;
  } rows[] = {{0, 5, 3, 3},   {1, 5, 3, 8},   {2, 5, 3, 2},     {3, 5, 3, 15},
              {4, 7, 0, 7},   {4, -7, 2, -3}, {5, 7, 0, 0},     {5, -7, 3, -1},
              {6, 5, 3, 5},   {7, 5, 3, 3},   {8, 5, 3, 5},     {1, INT32_MAX, 1, INT32_MIN},
              {4, INT32_MIN, -1, INT32_MIN}, {5, INT32_MIN, -1, 0}};
  for (const auto& row : rows) {
    Db_WriteInt(Db_ChangeableDb, 0, 1, 0, row.cur);
    Run({250, 0, 1, 0, Flags(0, row.op, 0, 0), row.v});
    EXPECT_EQ(Cell(1, 0), row.expected) << row.op << " " << row.cur << " " << row.v;
  }
  // From a variable, and through a variable that names the source (kind 1).
  vars()[3] = 40;
  vars()[4] = V(3);
  Run({250, 0, 2, 1, Flags(0, 0, 0, 0), V(3)});
  EXPECT_EQ(Cell(2, 1), 40);
  Run({250, 0, 2, 1, Flags(1, 1, 0, 0), V(4)});
  EXPECT_EQ(Cell(2, 1), 80);
  // The system database with the database bits 1; a user text cell assigned and appended.
  Run({250, 0, 0, 0, Flags(0, 0, 1, 0), 9});
  EXPECT_EQ(Db_ReadInt(Db_SystemDb, 0, 0, 0), 9);
  Run({250, 0, 1, 1, Flags(2, 0, 2, 0), 0}, {"x\\v[3]"});
  Run({250, 0, 1, 1, Flags(2, 1, 2, 0), 0}, {"y"});
  EXPECT_EQ(Db_ReadString(Db_UserDb, 0, 1, 1), "x40y");
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

TEST_F(DatabaseTest, WrongKindsAndNegativeNumbersAreReportedAndChangeNothing) {
  Db_WriteInt(Db_ChangeableDb, 0, 1, 0, 6);
  Var_WriteString(3000001, nullptr, "text");
  Run({250, 0, 1, 0, Flags(0, 0, 0, 0), 3000001});
  Run({250, 0, 1, 0, Flags(2, 0, 0, 0), 0}, {"text"});
  Run({250, 0, 1, 1, Flags(0, 0, 2, 0), 5});  // a number into the user text cell
  Run({250, 0, -1, 0, Flags(0, 0, 0, 0), 5});
  EXPECT_EQ(Cell(1, 0), 6);
  EXPECT_EQ(FirstLines(), (std::vector<std::string>{
                              "DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました",
                              "DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました",
                              "DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました",
                              "DB操作：データ番号がマイナスです！ => データ -1"}));
}

TEST_F(DatabaseTest, ReadsCountsNamesAndResets) {
  Db_WriteInt(Db_ChangeableDb, 0, 3, 1, 12);
  Run({250, 0, 3, 1, Flags(0, 0, 0, 1), V(1)});
  EXPECT_EQ(vars()[1], 12);
  // Counts: rows, items, both (items win); the system database without its ten spare rows.
  Run({250, 0, -1, 0, Flags(0, 0, 0, 1), V(2)});
  Run({250, 0, 0, -1, Flags(0, 0, 0, 1), V(3)});
  Run({250, 0, -1, -1, Flags(0, 0, 0, 1), V(4)});
  Run({250, 2, -1, 0, Flags(0, 0, 1, 1), V(5)});
  EXPECT_EQ(vars()[2], 5);
  EXPECT_EQ(vars()[3], 2);
  EXPECT_EQ(vars()[4], 2);
  EXPECT_EQ(vars()[5], 1);
  // Names: type, data, item with "\d[1]" for item 1; by name into numbers.
  Run({250, 0, -3, -3, Flags(0, 0, 0, 1), 3000001});
  Run({250, 0, 2, -3, Flags(0, 0, 0, 1), 3000002});
  Run({250, 0, -3, 1, Flags(0, 0, 0, 1), 3000003});
  Run({250, 0, -3, 1, Flags(0, 1, 0, 1), 3000003});
  EXPECT_EQ(Var_ReadString(3000001, nullptr), "Party");
  EXPECT_EQ(Var_ReadString(3000002, nullptr), "Hero");
  EXPECT_EQ(Var_ReadString(3000003, nullptr), "Level 2Level 2");
  Run({250, 0, 0, -3, Flags(0, 0, 0, 1) | 1 << 17, V(6)}, {"", "", "Hero", ""});
  EXPECT_EQ(vars()[6], 2);
  // A text cell into a string variable is expanded.
  vars()[1] = 5;
  Run({250, 0, 0, 1, Flags(0, 0, 2, 1), 3000004});
  EXPECT_EQ(Var_ReadString(3000004, nullptr), "cell5");
  EXPECT_TRUE(VzRun_TakeReports().empty());

  // A data name into a number variable; a missing type for a count.
  Run({250, 0, 2, -3, Flags(0, 0, 0, 1), V(7)});
  Run({250, 7, -1, 0, Flags(0, 0, 0, 1), V(7)});
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
            "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を2000007に)");
  EXPECT_EQ(reports[1].substr(0, reports[1].rfind('\n')),
            "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません \n可変DB タイプ7");

  // Data -2 resets the whole type to its start-up rows; item -2 one row.
  Db_EnsureDataCount(Db_ChangeableDb, 0, 8);
  Db_WriteInt(Db_ChangeableDb, 0, 4, 1, 99);
  Run({250, 0, -2, 0, Flags(0, 0, 0, 0), 0});
  EXPECT_EQ(Rows(), 5);
  EXPECT_EQ(Cell(4, 1), 7);
  Db_WriteInt(Db_ChangeableDb, 0, 2, 1, 99);
  Run({250, 0, 2, -2, Flags(0, 0, 0, 0), 0});
  EXPECT_EQ(Cell(2, 1), 7);
}

TEST_F(DatabaseTest, NamesThatAreMissingAreReported) {
  Run({250, 0, 0, 0, Flags(0, 0, 0, 0) | 1 << 16, 5}, {"", "Nobody", "", ""});
  Run({250, 0, 0, 0, Flags(0, 0, 0, 0) | 3 << 16, 5}, {"", "Party", "Nobody", ""});
  Run({250, 0, 0, 0, Flags(0, 0, 0, 0) | 7 << 16, 5}, {"", "Party", "Hero", "MP"});
  Run({250, 0, 0, 0, Flags(0, 0, 0, 0) | 7 << 16, 5}, {"", "Party", "Hero", "HP"});
  EXPECT_EQ(Cell(2, 0), 5);
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].substr(0, reports[0].rfind('\n')), "【DB操作】 以下のタイプ名は存在しません\nNobody");
  EXPECT_EQ(reports[1].substr(0, reports[1].rfind('\n')), "【DB操作】 タイプ0  には以下のデータ名は存在しません\nNobody");
  EXPECT_EQ(reports[2].substr(0, reports[2].rfind('\n')), "【DB操作】 タイプ0 データ2 には以下の項目名は存在しません\nMP");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Lines(const std::string& text) {
  int n = 0;
  for (char ch : text) n += ch == '\n';
  return n;
}

TEST_F(DatabaseTest, CsvRoundTripsAndRefusedPaths) {
  for (int d = 0; d < 5; ++d) Db_WriteInt(Db_ChangeableDb, 0, d, 0, 100 + d);
  Rows({251, 0, 3, 0, 1 << 12, 10}, {"out/party.csv"});  // from data 3: two rows remain
  const std::string written = ReadFile("out/party.csv");
  EXPECT_EQ(Lines(written), 3);  // the header and two rows
  Rows({251, 0, 5, 0, 1 << 12, 10}, {"only.csv"});
  EXPECT_EQ(Lines(ReadFile("only.csv")), 1);

  // Read back over rows 0 and 1; then past the end, which grows the type.
  Rows({251, 0, 0, 0, 0, 2}, {"out/party.csv"});
  EXPECT_EQ(Cell(0, 0), 103);
  EXPECT_EQ(Cell(1, 0), 104);
  Rows({251, 0, 4, 0, 0, 50}, {"out/party.csv"});
  EXPECT_EQ(Rows(), 6);
  EXPECT_EQ(Cell(5, 0), 104);
  EXPECT_TRUE(VzRun_TakeReports().empty());

  const std::string basic = ReadFile("Data/BasicData/DataBase.dat");
  // Names outside are this folder's own: the folder above is shared with every other program.
  const std::filesystem::path up = folder_.path().parent_path() / (folder_.path().filename().string() + "-up.csv");
  const std::filesystem::path absolute = folder_.path().parent_path() / (folder_.path().filename().string() + "-abs.csv");
  for (const std::string& bad : {"../" + up.filename().string(), absolute.string(), std::string("C:x.csv"),
                                 std::string("./here.csv"), std::string("Data/BasicData/DataBase.dat"),
                                 std::string("Data/basicdata/a.Dat.csv")})
    Rows({251, 0, 0, 0, 1 << 12, 2}, {bad});
  EXPECT_EQ(ReadFile("Data/BasicData/DataBase.dat"), basic);
  EXPECT_FALSE(std::filesystem::exists(up));
  EXPECT_FALSE(std::filesystem::exists(absolute));
  EXPECT_FALSE(std::filesystem::exists("Data/basicdata/a.Dat.csv"));
  EXPECT_EQ(FirstLines().size(), 4u);  // the two guarded BasicData writes fail silently
  // A missing file to read is reported; a wrong database number too.
  Rows({251, 0, 0, 0, 0, 2}, {"none.csv"});
  Rows({251, 0, 0, 0, 3 << 8, 2}, {"x.csv"});
  EXPECT_EQ(FirstLines(), (std::vector<std::string>{"読み込みエラー",
                                                    "DB操作：CSV読み書き　データベース指定がおかしいです"}));
}

TEST_F(DatabaseTest, RowsInsertRemoveAndCopyWithTheNameIndex) {
  Db_WriteInt(Db_ChangeableDb, 0, 3, 0, 33);
  Rows({252, 0, 2, 0, 0, 3});  // insert 3 at 2
  EXPECT_EQ(Rows(), 8);
  EXPECT_EQ(Cell(2, 1), 7);
  EXPECT_EQ(Cell(6, 0), 33);
  EXPECT_EQ(Db_DataNameIndex[0][0].at("C"), 6);
  EXPECT_EQ(Db_DataNameIndex[0][0].at("Hero"), 5);

  Rows({252, 0, 6, 0, 1 << 12, 5});  // remove 5 at 6 of 8: two go
  EXPECT_EQ(Rows(), 6);
  EXPECT_EQ(Db_DataNameIndex[0][0].at("C"), -1);
  EXPECT_EQ(Db_DataNameIndex[0][0].at("D"), -1);

  Db_WriteInt(Db_ChangeableDb, 0, 3, 0, 44);
  Rows({252, 0, 12, 0, 2 << 12, 3});  // copy row 3 over row 12: grows to 13
  EXPECT_EQ(Rows(), 13);
  EXPECT_EQ(Cell(12, 0), 44);

  Db_EnsureDataCount(Db_ChangeableDb, 0, 9980);
  Rows({252, 0, 0, 0, 0, 50});
  EXPECT_EQ(Rows(), 10000);
  EXPECT_TRUE(VzRun_TakeReports().empty());

  Rows({252, 0, 0, 0, 1 << 8, 1});
  Rows({252, 0, 0, 0, 2 << 12, 20000});
  EXPECT_EQ(FirstLines().size(), 2u);
}

// Item names numbered as they first were: "\d[" searched for again from the start after each
// replacement, which moves the text behind it.
std::string ReferenceNumbered(std::string name, int32_t item) {
  for (;;) {
    const size_t p = name.find("\\d[");
    if (p == std::string::npos) return name;
    const size_t e = name.find(']', p);
    const int32_t k = static_cast<int32_t>(std::strtol(name.c_str() + p + 3, nullptr, 10));
    name.replace(p, e == std::string::npos ? name.size() - p : e - p + 1, std::to_string(int64_t{k} + item));
  }
}

TEST_F(DatabaseTest, ItemNamesAreNumberedInOnePass) {
  auto itemName = [&](const std::string& name) {
    Db_ChangeableDb.typeDefs[0].itemNames[1] = name;
    Run({250, 0, -3, 1, Flags(0, 0, 0, 1), 3000001});
    return Var_ReadString(3000001, nullptr);
  };
  auto expand = [&](const std::string& text) {
    return Text_ExpandValueCodes(text, runner_.mapEventId, runner_.commonEventId, runner_.mapId, 0, 0, nullptr, nullptr, 0);
  };
  static const char* const kPieces[] = {"\\", "d", "[", "]", "\\d[", "1", "-", " ", "9", "x"};
  std::mt19937 gen(130);
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    for (size_t n = gen() % 12; n > 0; --n) name += kPieces[gen() % 10];
    ASSERT_EQ(itemName(name), expand(ReferenceNumbered(name, 1))) << name;
  }
  // Millions of numbers in a name as long as a variable holds; the last has no "]".
  const vztest::HangGuard guard("a long item name", std::chrono::seconds(300));
  const size_t count = (size_t{16} << 20) / 6;
  std::string name, numbered;
  for (size_t i = 0; i < count; ++i) name += "x\\d[1]", numbered += "x2";
  EXPECT_TRUE(SameText(itemName(name + "\\d[-8"), numbered + "-7"));
}

}  // namespace
