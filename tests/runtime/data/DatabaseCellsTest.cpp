#include <chrono>
#include <filesystem>
#include <optional>

#include "DatabaseTestUtil.h"
#include "HangGuard.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"

using namespace datatest;
using namespace dbtest;

namespace {

const std::string kLocation = "処理地点:【行 0 】";

// A user database: type 0 with items {number, string, number} and 10 rows, initial values
// 4, 0, 6.
class CellsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    std::vector<Game_DbDataRow> rows;
    for (int d = 0; d < 10; ++d) rows.push_back(Row({d, d * 10}, {std::string("s").append(std::to_string(d))}));
    Db_UserDb.kind = Db_KindUser;
    Db_UserDb.typeData = {Type({1000, 2000, 1001}, rows)};
    Db_UserDb.typeDefs = {Def("Items", {"a", "b", "c"}, std::vector<std::string>(10), {4, 0, 6})};
  }
};

}  // namespace

TEST_F(CellsTest, ReadsWithTheirReportsAndErrorResults) {
  Game_Database& db = Db_UserDb;
  EXPECT_EQ(Db_ReadInt(db, 0, 3, 0), 3);
  EXPECT_EQ(Db_ReadInt(db, 0, 3, 2), 30);
  std::string second;
  EXPECT_EQ(Db_ReadString(db, 0, 3, 1, &second), "s3");
  EXPECT_EQ(second, "s3");
  EXPECT_EQ(TakeReport(), "");
  EXPECT_EQ(Db_AccessErrorFlag, 0);

  // The other kind: no report, no flag.
  EXPECT_EQ(Db_ReadInt(db, 0, 3, 1), 0);
  EXPECT_EQ(Db_ReadString(db, 0, 3, 0), "<<ERROR>>");
  EXPECT_EQ(TakeReport(), "");
  EXPECT_EQ(Db_AccessErrorFlag, 0);

  struct Case {
    int32_t type, data, item;
    int32_t intResult;
    std::string report;
  };
  const Case cases[] = {
      {5, 0, 0, 0, "【ユーザDB】エラー：存在しないタイプ番号 5 を読みに行っています\n" + kLocation + "\n"},
      {-1, 0, 0, 0, "【ユーザDB】エラー：存在しないタイプ番号 -1 を読みに行っています\n" + kLocation + "\n"},
      {0, 50, 2, 6,
       "【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 50 を読みに行っています\n" + kLocation + "\n"},
      {0, 1, 7, 0,
       "エラー：存在しない内容番号を読みに行っています\n【ユーザDB】タイプ 0 データ番号1 項目7(Max3種)\n" +
           kLocation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    Db_AccessErrorFlag = 0;
    EXPECT_EQ(Db_ReadInt(db, c.type, c.data, c.item), c.intResult);
    EXPECT_EQ(TakeReport(), c.report);
    EXPECT_EQ(Db_AccessErrorFlag, 1);
    Db_AccessErrorFlag = 0;
    EXPECT_EQ(Db_ReadString(db, c.type, c.data, c.item), "<<ERROR>>");
    EXPECT_EQ(TakeReport(), c.report);
    EXPECT_EQ(Db_AccessErrorFlag, 1);
  }
}

TEST_F(CellsTest, WritesGoThroughTheItemKind) {
  Game_Database& db = Db_UserDb;
  EXPECT_TRUE(Db_WriteInt(db, 0, 2, 2, 99));
  EXPECT_EQ(Db_UserDb.typeData[0].rows[2].ints[1], 99);
  EXPECT_TRUE(Db_WriteString(db, 0, 2, 1, "new"));
  EXPECT_EQ(Db_ReadString(db, 0, 2, 1), "new");
  EXPECT_FALSE(Db_WriteInt(db, 0, 2, 1, 5));
  EXPECT_FALSE(Db_WriteString(db, 0, 2, 0, "x"));
  EXPECT_FALSE(Db_WriteInt(db, 0, 99, 0, 5));  // no row: refused, nothing touched
  ASSERT_NE(Db_GetIntCellPointer(db, 0, 4, 2), nullptr);
  EXPECT_EQ(*Db_GetIntCellPointer(db, 0, 4, 2), 40);
  EXPECT_EQ(Db_GetIntCellPointer(db, 0, 4, 1), nullptr);
  EXPECT_EQ(Db_GetIntCellPointer(db, 0, 10, 0), nullptr);
  EXPECT_EQ(Db_GetIntCellPointer(db, 1, 0, 0), nullptr);
  EXPECT_EQ(Db_GetIntCellPointer(db, 0, -1, 0), nullptr);
  EXPECT_EQ(Db_GetDataCount(db, 0), 10);
  EXPECT_EQ(Db_GetDataCount(db, 1), -1);
  EXPECT_EQ(Db_GetItemCount(db, 0), 3);
}

// A save created from nothing carries no changeable database: every access reports with the tip.
TEST_F(CellsTest, ChangeableDatabaseWithoutTypes) {
  Game_Database& db = Db_ChangeableDb;
  ASSERT_TRUE(db.typeData.empty());
  const std::string report =
      "【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！\n"
      "※Tips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません\n" +
      kLocation;
  EXPECT_EQ(Db_ReadInt(db, 0, 0, 0), 0);
  EXPECT_EQ(TakeReport(), report);
  EXPECT_EQ(Db_ReadString(db, 0, 0, 0), "<<ERROR>>");
  EXPECT_EQ(TakeReport(), report);
  Db_AccessErrorFlag = 0;
  EXPECT_TRUE(Db_WriteInt(db, 0, 0, 0, 1));
  EXPECT_TRUE(Db_WriteString(db, 0, 0, 0, "x"));
  EXPECT_EQ(TakeReport(), report);
  EXPECT_EQ(Db_AccessErrorFlag, 1);
  EXPECT_TRUE(db.typeData.empty());
}

TEST_F(CellsTest, EnsureDataCountGrowsAndCuts) {
  Game_Database& db = Db_UserDb;
  Db_EnsureDataCount(db, 0, 12);
  ASSERT_EQ(db.typeData[0].rows.size(), 12u);
  EXPECT_EQ(db.typeDefs[0].dataNames.size(), 12u);
  EXPECT_EQ(db.typeData[0].rows[11].ints, (std::vector<int32_t>{4, 6}));
  EXPECT_EQ(db.typeData[0].rows[11].strings, (std::vector<std::string>{""}));
  EXPECT_EQ(db.typeData[0].rows[9].ints, (std::vector<int32_t>{9, 90}));

  db.typeDefs[0].dataNames[3] = "kept";
  Db_EnsureDataCount(db, 0, 4);
  EXPECT_EQ(db.typeData[0].rows.size(), 4u);
  EXPECT_EQ(db.typeDefs[0].dataNames, (std::vector<std::string>{"", "", "", "kept"}));

  Db_EnsureDataCount(db, 3, 5);
  EXPECT_EQ(TakeReport(),
            "このDBにタイプ3は存在しません、対象DBを間違えていないかご確認下さい\n" + kLocation + "\n");
}

// A row whose lists are not its type's (one read from an older file holds more or fewer cells) is
// charged as the new row count leaves it: texts past the type's cells go with their charge, and a
// missing list is charged as made. The budget then counts what the database holds.
TEST_F(CellsTest, RowCountsChargeRowsAsTheTypeLeavesThem) {
  const std::string text(1000, 't');
  const struct {
    const char* what;
    void (*change)(Game_DbDataRow& row, const std::string& text);
  } cases[] = {
      {"a text past the type's", [](Game_DbDataRow& row, const std::string& t) { row.strings.push_back(t); }},
      {"no texts", [](Game_DbDataRow& row, const std::string&) { row.strings.clear(); }},
      {"a number past the type's", [](Game_DbDataRow& row, const std::string&) { row.ints.push_back(5); }},
      {"no numbers", [](Game_DbDataRow& row, const std::string&) { row.ints.clear(); }},
  };
  Game_Database& db = Db_UserDb;
  const Game_DbTypeData type = db.typeData[0];
  for (const auto& c : cases) {
    for (int32_t count : {10, 4, 12}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " rows");
      db.typeData[0] = type;
      db.typeDefs[0].dataNames.resize(10);
      c.change(db.typeData[0].rows[2], text);
      db.dataCost.Recount(Db_DataBytes(db));
      db.defsCost.Recount(Db_DefsBytes(db));
      const int64_t used = ScriptBudget_Used() - db.dataCost.Bytes() - db.defsCost.Bytes();
      Db_EnsureDataCount(db, 0, count);
      ASSERT_EQ(db.typeData[0].rows.size(), static_cast<size_t>(count));
      EXPECT_EQ(db.dataCost.Bytes(), Db_DataBytes(db));
      EXPECT_EQ(ScriptBudget_Used(), used + Db_DataBytes(db) + Db_DefsBytes(db));
    }
  }
  EXPECT_EQ(TakeReport(), "");
}

// A new row count whose rows fit the budget and whose names do not is refused whole: the rows'
// charge does not stay behind, and the same count fits once the budget holds both.
TEST_F(CellsTest, ARowCountRefusedForItsNamesChargesNothing) {
  struct LimitBack {
    ~LimitBack() { ScriptBudget_SetLimit(-1); }
  } back;
  Game_Database& db = Db_UserDb;
  db.dataCost.Recount(Db_DataBytes(db));
  db.defsCost.Recount(Db_DefsBytes(db));
  int64_t needed = 0;
  {
    Game_Database grown = db;
    Db_EnsureDataCount(grown, 0, 1000);
    needed = Db_DataBytes(grown) + Db_DefsBytes(grown) - Db_DataBytes(db) - Db_DefsBytes(db);
  }
  const int64_t used = ScriptBudget_Used();
  ScriptBudget_SetLimit(used + needed - 1);
  Db_EnsureDataCount(db, 0, 1000);
  EXPECT_EQ(db.typeData[0].rows.size(), 10u);
  EXPECT_EQ(db.typeDefs[0].dataNames.size(), 10u);
  EXPECT_EQ(ScriptBudget_Used(), used);
  EXPECT_EQ(db.dataCost.Bytes(), Db_DataBytes(db));
  EXPECT_NE(TakeReport().find("データベースのデータ数の変更（ユーザDB タイプ 0）"), std::string::npos);
  ScriptBudget_SetLimit(used + needed);
  Db_EnsureDataCount(db, 0, 1000);
  EXPECT_EQ(db.typeData[0].rows.size(), 1000u);
  EXPECT_EQ(ScriptBudget_Used(), used + needed);
}

// A text of 16 bytes or more lies in a heap block of its own (a string keeps 15 in place): such a
// cell is charged the block, its size and the allocator's header rounded to 16 bytes, 32 at least.
TEST_F(CellsTest, ATextCellIsChargedTheBlockItsTextTakes) {
  Game_Database& db = Db_UserDb;
  const std::pair<size_t, int64_t> cases[] = {{0, 0}, {15, 0}, {16, 32}, {23, 32}, {24, 48}, {100, 112}};
  for (const auto& [size, block] : cases) {
    SCOPED_TRACE(size);
    const std::string text(size, 'b');
    const char* const in = reinterpret_cast<const char*>(&text);
    EXPECT_EQ(text.data() < in || text.data() >= in + sizeof text, block > 0) << "where the string keeps it";
    ASSERT_TRUE(Db_WriteString(db, 0, 4, 1, ""));
    const int64_t before = db.dataCost.Bytes();
    ASSERT_TRUE(Db_WriteString(db, 0, 4, 1, text));
    EXPECT_EQ(db.dataCost.Bytes() - before, block);
  }
}

TEST_F(CellsTest, ResetAndInsertRowsOfTheChangeableDatabase) {
  Db_ChangeableDb.typeData = Db_UserDb.typeData;
  Db_ChangeableDb.typeDefs = Db_UserDb.typeDefs;
  Db_ResetData(0, 2);
  EXPECT_EQ(Db_ChangeableDb.typeData[0].rows[2].ints, (std::vector<int32_t>{4, 6}));
  EXPECT_EQ(Db_ChangeableDb.typeData[0].rows[2].strings, (std::vector<std::string>{""}));
  EXPECT_EQ(TakeReport(), "");

  Db_ResetData(7, -1);
  EXPECT_EQ(TakeReport(), "DB初期化:初期化しようとしたデータ番号 -1 はマイナスです\n" + kLocation + "\n");
  Db_ResetData(0, 20);
  EXPECT_EQ(TakeReport(), "");

  ASSERT_TRUE(Db_InsertData(0, 1, 2));
  const auto& rows = Db_ChangeableDb.typeData[0].rows;
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0].ints[0], 0);
  EXPECT_EQ(rows[1].ints, (std::vector<int32_t>{4, 6}));
  EXPECT_EQ(rows[2].strings, (std::vector<std::string>{""}));
  EXPECT_EQ(rows[3].ints[0], 1);
  EXPECT_EQ(Db_ChangeableDb.typeDefs[0].dataNames.size(), 10u);  // names untouched

  // Past the end: the type first grows to the insertion point.
  ASSERT_TRUE(Db_InsertData(0, 15, 1));
  EXPECT_EQ(Db_ChangeableDb.typeData[0].rows.size(), 16u);
  // A point so far beyond the end that the grown type would pass 10,000 rows: nothing happens.
  EXPECT_FALSE(Db_InsertData(0, 10000, 1));
  EXPECT_FALSE(Db_InsertData(0, 2000000000, 1));
  EXPECT_EQ(Db_ChangeableDb.typeData[0].rows.size(), 16u);
  ASSERT_TRUE(Db_InsertData(0, 9999, 1));
  EXPECT_EQ(Db_ChangeableDb.typeData[0].rows.size(), 10000u);
  Db_EnsureDataCount(Db_ChangeableDb, 0, 16);

  Db_EnsureDataCount(Db_ChangeableDb, 0, 9998);
  EXPECT_FALSE(Db_InsertData(0, 0, 5));
  EXPECT_TRUE(Db_InsertData(0, 0, 2));
  EXPECT_FALSE(Db_InsertData(0, -1, 1));
  EXPECT_FALSE(Db_InsertData(4, 0, 1));
}

TEST_F(CellsTest, NamesFollowTheirSources) {
  Game_Database& sys = Db_SystemDb;
  Game_Database& user = Db_UserDb;
  sys.kind = Db_KindSystem;
  // System types 0-5: 0 own names, 1 first string cell, 2-4 "as the previous", 5 from user 1.
  sys.typeData.clear();
  sys.typeDefs.clear();
  for (int t = 0; t < 6; ++t) {
    sys.typeData.push_back(Type({2000}, {Row({}, {"cell" + std::to_string(t)}), Row({}, {})}));
    sys.typeDefs.push_back(Def("S" + std::to_string(t), {"i"}, {"n" + std::to_string(t), "m"}));
  }
  sys.typeData[1].dataNameSource = 1;
  sys.typeData[2].dataNameSource = 2;
  sys.typeData[3].dataNameSource = 2;
  sys.typeData[4].dataNameSource = 2;
  sys.typeData[5].dataNameSource = 20000;
  user.typeDefs[0].dataNames[1] = "userName";
  Db_LinkAll();

  EXPECT_EQ(Db_GetDataName(sys, 0, 0, 0), "n0");
  EXPECT_EQ(Db_GetDataName(sys, 1, 0, 0), "cell1");
  EXPECT_EQ(Db_GetDataName(sys, 4, 0, 0), "cell1");  // three places before, through type 1
  EXPECT_EQ(Db_GetDataName(sys, 5, 1, 0), "userName");
  EXPECT_EQ(Db_GetDataName(sys, 0, 2, 0), "×NoData");
  EXPECT_EQ(Db_GetDataName(sys, 6, 0, 0), "×NoData");
  EXPECT_EQ(Db_GetDataName(sys, -1, 0, 0), "×NoData");
  // Source 1 with fewer rows than names.
  sys.typeDefs[1].dataNames.push_back("extra");
  EXPECT_EQ(Db_GetDataName(sys, 1, 2, 0), "×NoData");

  // A source naming itself gives no data; a loop of links ends after depth 50.
  sys.typeData[5].dataNameSource = 10005;
  EXPECT_EQ(Db_GetDataName(sys, 5, 0, 0), "×NoData");
  sys.typeData[5].dataNameSource = 20000;
  user.typeData[0].dataNameSource = 10005;
  EXPECT_EQ(Db_GetDataName(sys, 5, 0, 0), "×LoopError");
  // A link that is not set, and an unknown source, name nothing.
  Game_Database lone = sys;
  lone.userDb = nullptr;
  EXPECT_EQ(Db_GetDataName(lone, 5, 0, 0), "");
  sys.typeData[0].dataNameSource = 7;
  EXPECT_EQ(Db_GetDataName(sys, 0, 0, 0), "");

  EXPECT_EQ(Db_GetTypeName(sys, 3), "S3");
  EXPECT_EQ(Db_GetTypeName(sys, 9), "×NoData");
  EXPECT_EQ(Db_GetItemName(user, 0, 2), "c");
  EXPECT_EQ(Db_GetItemName(user, 0, 3), "×NoData");
}

// A type of source 2 takes the names of the nearest type before it of another source, through
// types between with fewer names; also while the name index is built, when that walk is kept.
TEST_F(CellsTest, NamesOfTheTypeBeforeAlsoWhileTheIndexIsBuilt) {
  Game_Database db;
  db.kind = Db_KindSystem;
  const std::vector<std::vector<std::string>> names = {{"a0", "b0"}, {"a1"}, {"a2", "b2"}, {"a3", "b3"}, {"a4", "b4"}};
  const int32_t sources[] = {0, 2, 2, 0, 2};
  for (size_t t = 0; t < names.size(); ++t) {
    db.typeData.push_back(Type({2000}, {Row({}, {"c"}), Row({}, {"c"})}, sources[t]));
    db.typeDefs.push_back(Def("T", {"i"}, names[t]));
  }
  const std::vector<std::string> expected = {"a0", "b0", "a0", "×NoData", "a0", "b0", "a3", "b3", "a3", "b3"};
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept);
    std::optional<Db_NameWalks> walks;
    if (kept) walks.emplace();
    std::vector<std::string> got;
    for (int32_t t = 0; t < 5; ++t)
      for (int32_t d = 0; d < 2; ++d) got.push_back(Db_GetDataName(db, t, d, 0));
    EXPECT_EQ(got, expected);
  }
}

// What the name index's walk learnt lasts only while it runs: names asked after it, once a loaded
// save has given the database other sources and more types, follow the database as it is now.
TEST_F(CellsTest, NamesAfterTheIndexFollowADatabaseChangedSince) {
  Game_Database db;
  db.kind = Db_KindChangeable;
  for (int32_t t = 0; t < 3; ++t) {
    db.typeData.push_back(Type({2000}, {Row({}, {"c"})}, t == 0 ? 0 : 2));
    db.typeDefs.push_back(Def("T", {"i"}, {std::string("a").append(std::to_string(t))}));
  }
  {
    const Db_NameWalks walks;
    EXPECT_EQ(Db_GetDataName(db, 2, 0, 0), "a0");
  }
  db.typeData[1].dataNameSource = 0;
  for (int32_t t = 3; t < 6; ++t) {
    db.typeData.push_back(Type({2000}, {Row({}, {"c"})}, 2));
    db.typeDefs.push_back(Def("T", {"i"}, {"x"}));
  }
  for (int32_t t : {2, 5}) EXPECT_EQ(Db_GetDataName(db, t, 0, 0), "a1") << t;
}

// The name index of a database of as many types as a file may hold, whose types after the first all
// show the names of the type before, 10,000 rows in each of the last hundred: each row's name is found in a step,
// not by walking back over every type before its own, so the index is built within the guard, with
// the first type's names.
TEST_F(CellsTest, TheNameIndexOfTypesNamedByTheTypesBeforeIsBuiltWithinTheGuard) {
  const vztest::HangGuard guard("the name index of ten thousand types", std::chrono::seconds(60));
  constexpr int32_t kTypes = Db_MaxFileTypes, kFull = 100, kRows = Db_MaxChangeableRows;
  std::vector<std::string> names;
  for (int32_t d = 0; d < kRows; ++d) names.push_back(std::string("n").append(std::to_string(d)));
  Game_Database& db = Db_UserDb;
  db.typeData.clear();
  db.typeDefs.clear();
  for (int32_t t = 0; t < kTypes; ++t) {
    const bool full = t == 0 || t >= kTypes - kFull;
    db.typeData.push_back(Type({1000}, std::vector<Game_DbDataRow>(t >= kTypes - kFull ? kRows : 0, Row({t}, {})),
                               t == 0 ? 0 : 2));
    db.typeDefs.push_back(Def(std::string("T").append(std::to_string(t)), {"i"}, full ? names : std::vector<std::string>()));
  }
  Db_BuildNameIndex();
  for (int32_t t : {kTypes - kFull, kTypes - 1}) {
    SCOPED_TRACE(t);
    const auto& index = Db_DataNameIndex[2][static_cast<size_t>(t)];
    EXPECT_EQ(index.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(index.at("n0"), 0);
    EXPECT_EQ(index.at("n" + std::to_string(kRows - 1)), kRows - 1);
  }
  EXPECT_EQ(Db_GetDataName(db, kTypes - 1, 37, 0), "n37");
}

// ---- CSV ------------------------------------------------------------------------------------

namespace {

class CsvTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Db_UserDb.kind = Db_KindUser;
    Db_UserDb.typeData = {Type({1000, 2000}, {Row({12}, {"abc"}), Row({-3}, {"q\"x"})})};
    Db_UserDb.typeDefs = {Def("T", {"num", "text"}, {"a", "b"})};
  }
  // Parses into rows 0.. of type 0 after growing it to `rows`.
  int32_t Parse(const std::string& text, int32_t maxRows = 100, int32_t rows = 10) {
    Db_EnsureDataCount(Db_UserDb, 0, rows);
    return Db_ParseCsv(Db_UserDb, text.c_str(), text.size(), 0, 0, maxRows, true);
  }
  const Game_DbDataRow& R(int d) { return Db_UserDb.typeData[0].rows[static_cast<size_t>(d)]; }
};

}  // namespace

// The text of the rows, built whole when it keeps within the limit and not at all past it.
TEST_F(CsvTest, TextOfARangeOfRows) {
  const std::string two = "\xEF\xBB\xBF\"num\",\"text\",\r\n12,\"abc\",\r\n-3,\"q\"x\",\r\n";
  std::string text;
  EXPECT_EQ(Db_BuildCsvText(Db_UserDb, text, 0, 0, 2), Db_CsvBuilt::Whole);
  EXPECT_EQ(text, two);
  text.clear();
  Db_BuildCsvText(Db_UserDb, text, 0, 0, 0);
  EXPECT_EQ(text, "\xEF\xBB\xBF\"num\",\"text\",\r\n");
  text.clear();
  EXPECT_EQ(Db_BuildCsvText(Db_UserDb, text, 0, 0, 2, two.size()), Db_CsvBuilt::Whole);
  EXPECT_EQ(text, two);
  text = "kept";
  EXPECT_EQ(Db_BuildCsvText(Db_UserDb, text, 0, 0, 2, two.size() + 3), Db_CsvBuilt::PastLimit);
  EXPECT_EQ(text, "kept");
  // A limit one short, and one where a piece before the last ends on it ("\"," before "\r\n").
  for (const size_t shortBy : {1, 2}) {
    text.clear();
    EXPECT_EQ(Db_BuildCsvText(Db_UserDb, text, 0, 0, 2, two.size() - shortBy), Db_CsvBuilt::PastLimit) << shortBy;
    EXPECT_EQ(text, "");
  }
  // A definition with fewer names than the type has items heads the rest with empty names.
  Db_UserDb.typeDefs[0].itemNames.clear();
  text.clear();
  Db_BuildCsvText(Db_UserDb, text, 0, 0, 0);
  EXPECT_EQ(text, "\xEF\xBB\xBF\"\",\"\",\r\n");
}

TEST_F(CsvTest, RoundTripThroughTheFile) {
  // Refused whole when its text would pass the game's budget.
  ScriptBudget_SetLimit(ScriptBudget_Used());
  EXPECT_FALSE(Db_WriteCsvFile(Db_UserDb, "out/t.csv", 0, 0, 1));
  ScriptBudget_SetLimit(-1);
  EXPECT_FALSE(std::filesystem::exists("out"));
  TakeReport();
  ASSERT_TRUE(Db_WriteCsvFile(Db_UserDb, "out/t.csv", 0, 0, 1));  // its folder made on the way
  EXPECT_EQ(ReadText("out/t.csv"), "\xEF\xBB\xBF\"num\",\"text\",\r\n12,\"abc\",\r\n");
  Db_UserDb.typeData[0].rows[1] = Row({0}, {""});
  EXPECT_EQ(Db_ReadCsvFile(Db_UserDb, "out/t.csv", 0, 1, 10, true), 1);
  EXPECT_EQ(R(1).ints[0], 12);
  EXPECT_EQ(R(1).strings[0], "abc");

  EXPECT_EQ(Db_ReadCsvFile(Db_UserDb, "out/none.csv", 0, 0, 10, true), 0);
  EXPECT_EQ(TakeReport(), "読み込みエラー\nデータファイル out/none.csv がありません\n" + kLocation);
}

// A file is measured before it is read: past the longest text (16 MiB) it is refused with its name
// and the bound, and within it it is charged while it is read, refused when the budget cannot take
// it. A sparse file of 2 GB is refused without its bytes being held.
TEST_F(CsvTest, AFileIsMeasuredBeforeItIsReadAndChargedWhileItIsRead) {
  const auto sparse = [](const std::string& path, int64_t bytes) {
    WriteText(path, "\"num\",\"text\",\r\n7,\"big\",\r\n");
    std::filesystem::resize_file(path, static_cast<uintmax_t>(bytes));
  };
  sparse("past.csv", int64_t{16} << 20 | 1);
  sparse("Data/huge.csv", 2000000000);
  sparse("at.csv", int64_t{16} << 20);
  const int64_t before = ScriptBudget_Used();
  for (const char* path : {"past.csv", "Data/huge.csv"}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(Db_ReadCsvFile(Db_UserDb, path, 0, 1, 10, true), 0);
    const std::string report = TakeReport();
    EXPECT_NE(report.find(std::string("【CSV読み込み】") + path + " は読み込まれません"), std::string::npos) << report;
    EXPECT_NE(report.find("16777216"), std::string::npos) << report;
    EXPECT_EQ(R(1).ints[0], -3);
    EXPECT_EQ(ScriptBudget_Used(), before);
  }
  // The budget takes the file's bytes, or refuses them (one byte short), and gives them back.
  ScriptBudget_SetLimit(before + (int64_t{16} << 20) - 1);
  EXPECT_EQ(Db_ReadCsvFile(Db_UserDb, "at.csv", 0, 1, 10, true), 0);
  EXPECT_NE(TakeReport().find("メモリ不足の疑いがあります"), std::string::npos);
  EXPECT_EQ(R(1).ints[0], -3);
  ScriptBudget_SetLimit(before + (int64_t{16} << 20));
  EXPECT_EQ(Db_ReadCsvFile(Db_UserDb, "at.csv", 0, 1, 10, true), 1);
  ScriptBudget_SetLimit(-1);
  EXPECT_EQ(R(1).ints[0], 7);
  EXPECT_EQ(R(1).strings[0], "big");
  EXPECT_LT(ScriptBudget_Used(), before + 4096) << "the file's bytes given back, the cell's text kept";
}

// A read never leaves the game folder, even when the file is there.
TEST_F(CsvTest, ReadsOutsideTheGameFolderFindNothing) {
  std::filesystem::create_directories("game/out");
  std::filesystem::create_directories("out");
  ASSERT_TRUE(Db_WriteCsvFile(Db_UserDb, "out/t.csv", 0, 0, 1));
  std::filesystem::copy_file("out/t.csv", "game/out/t.csv");
  std::filesystem::create_symlink(std::filesystem::current_path() / "out/t.csv", "game/link.csv");
  const std::string saved = Game_FolderPath, savedData = Data_FolderPath;
  Game_FolderPath = (std::filesystem::current_path() / "game/").string();
  Data_FolderPath = Game_FolderPath + Data_FolderName;
  for (const char* path : {"../out/t.csv", "out/../../out/t.csv", "/etc/hostname", "link.csv"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Db_ReadCsvFile(Db_UserDb, path, 0, 1, 10, true), 0);
    EXPECT_EQ(TakeReport(),
              std::string("読み込みエラー\nデータファイル ") + path + " がありません\n" + kLocation);
  }
  EXPECT_EQ(Db_ReadCsvFile(Db_UserDb, "out/t.csv", 0, 1, 10, true), 1);
  Game_FolderPath = saved;
  Data_FolderPath = savedData;
}

// Every CSV write passes the one game-folder guard.
TEST_F(CsvTest, WritesOutsideTheGameFolderAreRefused) {
  std::filesystem::create_directories("Basicdata");
  for (const char* path : {"/tmp/x.csv", "../x.csv", "a/../../x.csv", "C:x.csv", "\\\\server\\x.csv",
                           "BasicData/x.dat", "basicDATA/DataBase.project"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Db_WriteCsvFile(Db_UserDb, path, 0, 0, 1));
  }
  EXPECT_FALSE(std::filesystem::exists("Basicdata/x.dat"));
  EXPECT_TRUE(Db_WriteCsvFile(Db_UserDb, "Basicdata/x.csv", 0, 0, 1));
}

TEST_F(CsvTest, LenientParserCases) {
  const std::string header = "\xEF\xBB\xBF\"num\",\"text\",\r\n";
  struct Case {
    const char* name;
    std::string body;
    int32_t result;
    std::vector<int32_t> numbers;         // rows 0.. expected
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"plain", "1,\"a\",\r\n2,\"b\",\r\n", 2, {1, 2}, {"a", "b"}},
      {"doubled quote", "1,\"a\"\"b\",\r\n", 1, {1}, {"a\"b"}},
      {"field over two lines", "1,\"x\r\ny\",\r\n", 1, {1}, {"x\r\ny"}},
      {"unquoted and spaces", "  -42,word,\r\n", 1, {-42}, {"word"}},
      {"number then junk", "7x9,\"t\",\r\n", 1, {7}, {"t"}},
      {"empty fields store 0 and empty", ",,\r\n", 1, {0}, {""}},
      {"last line without break, closed fields", "5,\"z\",", 1, {5}, {"z"}},
      {"unquoted field open at the end is not stored", "5,zz", 1, {5}, {"old0"}},
      {"quote inside an unquoted field is dropped", "1,a\"b,\r\n", 1, {1}, {"ab"}},
      {"fields beyond the items are dropped", "1,\"a\",9,\"q\",\r\n", 1, {1}, {"a"}},
      {"escape unit kept whole", "1,\x01\x03\x05,x,\r\n", 1, {1}, {"\x01\x03\x05,x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Db_UserDb.typeData[0].rows.assign(1, Row({-1}, {"old0"}));
    EXPECT_EQ(Parse(header + c.body), c.result);
    for (size_t d = 0; d < c.numbers.size(); ++d) {
      EXPECT_EQ(R(static_cast<int>(d)).ints[0], c.numbers[d]);
      EXPECT_EQ(R(static_cast<int>(d)).strings[0], c.texts[d]);
    }
  }
  // The maximum stops the parse; without a header line break there is nothing to store.
  EXPECT_EQ(Parse(header + "1,,\r\n2,,\r\n3,,\r\n", 2), 2);
  EXPECT_EQ(Parse("\"num\",\"text\","), 1);
  EXPECT_EQ(Parse(header + "1,,\r\n", 0), 0);
  // An escape unit whose length byte is negative or runs past the end still advances.
  EXPECT_EQ(Parse(header + "\x01\x90", 10), 1);
  EXPECT_EQ(Parse(header + "1,\x01\x7F", 10), 1);
}

// Counting (store off) sees the lines that storing sees, whatever the fields hold.
TEST_F(CsvTest, CountingAgreesWithStoring) {
  const std::string text = "h\r\n1,a\"b,\r\n2,c,\r\n";
  Db_EnsureDataCount(Db_UserDb, 0, 5);
  EXPECT_EQ(Db_ParseCsv(Db_UserDb, text.c_str(), text.size(), 0, 0, 100, false), 2);
  EXPECT_EQ(Db_ParseCsv(Db_UserDb, text.c_str(), text.size(), 0, 0, 100, true), 2);
}

// Rows numbered up to the int32 limit: the text stops at the last number a row can have, and a
// parse that starts there counts its lines without wrapping the row number.
TEST_F(CsvTest, RowsNearTheNumberLimit) {
  std::string text;
  Db_BuildCsvText(Db_UserDb, text, 0, INT32_MAX - 1, 5);
  EXPECT_EQ(text, "\xEF\xBB\xBF\"num\",\"text\",\r\n0,\"<<ERROR>>\",\r\n0,\"<<ERROR>>\",\r\n");
  TakeReport();
  const std::string csv = "h\r\n1,\"a\",\r\n2,\"b\",\r\n3,\"c\",";
  EXPECT_EQ(Db_ParseCsv(Db_UserDb, csv.c_str(), csv.size(), 0, INT32_MAX, 10, true), 3);
  EXPECT_EQ(R(0).ints[0], 12);  // nothing stored anywhere else
}

TEST_F(CsvTest, EncodingIsUtf8OrTheGameCodePage) {
  // Valid UTF-8 without the byte-order mark is read as UTF-8.
  EXPECT_EQ(Parse("h\n1,\"ポーション\",\n"), 1);
  EXPECT_EQ(R(0).strings[0], "ポーション");
  EXPECT_EQ(Data_File.utf8Flag, 1);
  // Shift-JIS bytes are converted from the game's code page.
  EXPECT_EQ(Parse("h\n1,\"\x83\x7C\x81\x5B\x83\x56\x83\x87\x83\x93\",\n"), 1);
  EXPECT_EQ(R(0).strings[0], "ポーション");
  EXPECT_EQ(Data_File.utf8Flag, 0);
}
