/*
 * Checks how the three databases are loaded at start-up and how names are then looked up. The
 * fixture writes small system, user and changeable databases into a fresh game folder, and each
 * test loads them with Db_LoadAll before looking at the global databases, the recorded start-up
 * shape or the last error text. The name indexes are filled by Db_BuildNameIndex, which has to
 * follow the load, and Db_ShiftDataNameIndex then edits them in place.
 */
#include "DatabaseTestUtil.h"

using namespace datatest;
using namespace dbtest;

namespace {

class StartupTest : public DbTest {
 protected:
  void SetUp() override {
    // Must come first: the files below are written into the game folder it prepares.
    DbTest::SetUp();
    // System: type 2 with 7 rows (items number, string; initial 8).
    std::vector<Game_DbTypeData> sys;
    std::vector<Game_DbTypeDef> sysDefs;
    for (int t = 0; t < 4; ++t) {
      sys.push_back(Type({1000, 2000}, std::vector<Game_DbDataRow>(t == 2 ? 7 : 1, Row({1}, {"s"}))));
      sysDefs.push_back(Def(std::string("S").append(std::to_string(t)), {"n", "s"},
                            std::vector<std::string>(t == 2 ? 7 : 1, "name"), {8, 0}));
    }
    WriteDatabase("BasicData/SysDataBase", sys, sysDefs);
    // User: two data rows named Potion.
    WriteDatabase("BasicData/DataBase", {Type({1000}, {Row({1}, {}), Row({2}, {}), Row({3}, {})})},
                  {Def("Goods", {"price", "price"}, {"Herb", "Potion", "Potion"})});
    // Changeable: type 0 with items number, string, number.
    std::vector<Game_DbDataRow> rows;
    // Numbers and strings are held apart, so the two ints fill the items of kinds 1000 and 1001
    // and the one string fills kind 2000.
    for (int d = 0; d < 12; ++d) rows.push_back(Row({d, d}, {"r"}));
    std::vector<std::string> names;
    for (int d = 0; d < 12; ++d) names.push_back(std::string("N").append(std::to_string(d)));
    WriteDatabase("BasicData/CDataBase", {Type({1000, 2000, 1001}, rows)},
                  {Def("Party", {"a", "b", "c"}, names, {1, 0, 3})});
  }
};

}  // namespace

TEST_F(StartupTest, LoadAllAddsSpareRowsAndRecordsTheStartupShape) {
  Db_LoadAll(false);
  EXPECT_EQ(Db_SystemDb.kind, Db_KindSystem);
  EXPECT_EQ(Db_UserDb.kind, Db_KindUser);
  EXPECT_EQ(Db_ChangeableDb.kind, Db_KindChangeable);
  EXPECT_EQ(Db_GetDataCount(Db_SystemDb, 0), 1);
  // Types 1 to 3 gain ten spare rows (1 + 10 here, 7 + 10 for type 2), while type 0 keeps its
  // single row.
  EXPECT_EQ(Db_GetDataCount(Db_SystemDb, 1), 11);
  ASSERT_EQ(Db_GetDataCount(Db_SystemDb, 2), 17);
  EXPECT_EQ(Db_GetDataCount(Db_SystemDb, 3), 11);
  const Game_DbDataRow& spare = Db_SystemDb.typeData[2].rows[16];
  // A spare row takes the number item's initial value, 8, and an empty string.
  EXPECT_EQ(spare.ints, (std::vector<int32_t>{8}));
  EXPECT_EQ(spare.strings, (std::vector<std::string>{""}));
  EXPECT_EQ(Db_SystemDb.typeDefs[2].dataNames.size(), 17u);
  EXPECT_EQ(Db_SystemDb.typeDefs[2].dataNames[16], "");

  ASSERT_EQ(Db_StartupItemClasses.size(), 1u);
  // The kinds 1000, 2000 and 1001 are recorded by their thousands: 1, 2, 1.
  EXPECT_EQ(Db_StartupItemClasses[0], (std::vector<int32_t>{1, 2, 1}));
  EXPECT_EQ(Db_StartupInitialValues[0], (std::vector<int32_t>{1, 0, 3}));
  EXPECT_EQ(Db_StartupRowCounts, (std::vector<int32_t>{12}));

  // A reload that skips the changeable database leaves it and its start-up shape alone.
  Db_ChangeableDb.typeData[0].rows[0].ints[0] = 99;
  // A marker that differs from the real 12 rows, so recording the shape again would show.
  Db_StartupRowCounts[0] = 5;
  Db_LoadAll(true);
  EXPECT_EQ(Db_ChangeableDb.typeData[0].rows[0].ints[0], 99);
  EXPECT_EQ(Db_StartupRowCounts, (std::vector<int32_t>{5}));
  EXPECT_EQ(Db_StartupItemClasses[0].size(), 3u);
  // Still 7 + 10: the spare rows do not pile up over reloads.
  EXPECT_EQ(Db_GetDataCount(Db_SystemDb, 2), 17);
}

TEST_F(StartupTest, MissingSystemTypeIsReportedAndStartUpGoesOn) {
  // Replaces the fixture's four system types with one, so type 3 is missing.
  WriteDatabase("BasicData/SysDataBase", {Type({1000}, {Row({1}, {})})}, {Def("S0", {"n"}, {"x"})});
  Db_LoadAll(false);
  EXPECT_EQ(SystemInfo.lastErrorText,
            "このDBにタイプ3は存在しません、対象DBを間違えていないかご確認下さい\n処理地点:【行 0 】\n");
  EXPECT_EQ(Db_GetDataCount(Db_ChangeableDb, 0), 12);
}

TEST_F(StartupTest, NameIndexKeepsTheLowestNumberAndShifts) {
  Db_LoadAll(false);
  Db_BuildNameIndex();
  EXPECT_EQ(Db_SystemDb.userDb, &Db_UserDb);
  EXPECT_EQ(Db_UserDb.changeableDb, &Db_ChangeableDb);
  // The first index picks the database: 0 changeable, 1 system, 2 user.
  EXPECT_EQ(Db_TypeNameIndex[2].at("Goods"), 0);
  EXPECT_EQ(Db_TypeNameIndex[0].at("Party"), 0);
  EXPECT_EQ(Db_TypeNameIndex[1].at("S3"), 3);
  EXPECT_EQ(Db_DataNameIndex[2][0].at("Potion"), 1);
  EXPECT_EQ(Db_ItemNameIndex[2][0].at("price"), 0);
  // Spare rows of the system types carry empty names.
  EXPECT_EQ(Db_DataNameIndex[1][2].at(""), 7);

  // This reference is used across the rebuild below, so it relies on the map staying in place.
  auto& party = Db_DataNameIndex[0][0];
  // Numbers from 5 up move by 3 (5 to 8, 7 to 10); 4 lies below and stays.
  Db_ShiftDataNameIndex(0, 0, 5, 3);
  EXPECT_EQ(party.at("N7"), 10);
  EXPECT_EQ(party.at("N4"), 4);
  EXPECT_EQ(party.at("N5"), 8);
  // Restores the unshifted numbers, so the next shift starts from N5 = 5 again.
  Db_BuildNameIndex();
  // A negative shift drops the rows 5 and 6, whose names then give -1, and 9 moves down to 7.
  Db_ShiftDataNameIndex(0, 0, 5, -2);
  EXPECT_EQ(party.at("N5"), -1);
  EXPECT_EQ(party.at("N6"), -1);
  EXPECT_EQ(party.at("N9"), 7);
  EXPECT_EQ(party.at("N4"), 4);
  Db_ShiftDataNameIndex(0, 0, 0, 0);
  Db_ShiftDataNameIndex(3, 0, 0, 1);   // no such database
  Db_ShiftDataNameIndex(0, 9, 0, 1);   // no such type
  EXPECT_EQ(party.at("N9"), 7);
}
