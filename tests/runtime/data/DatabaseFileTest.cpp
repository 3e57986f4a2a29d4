#include <filesystem>

#include "DatabaseTestUtil.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"

using namespace datatest;
using namespace dbtest;

namespace {

// "ポーション" as a Shift-JIS file stores it.
const std::string kPotionSjis = "\x83\x7C\x81\x5B\x83\x56\x83\x87\x83\x93";
const std::string kPotionUtf8 = "ポーション";

std::vector<Game_DbTypeData> SampleTypes(const std::string& text) {
  Game_DbTypeData plain = Type({1000, 2000, 1001}, {Row({1, 2}, {text}), Row({-5, 7}, {""})});
  plain.layoutTag = 0;  // record starts with its item count
  Game_DbTypeData tagged = Type({2000}, {Row({}, {"x"})}, 20003);
  Game_DbTypeData untagged = Type({1000}, {Row({9}, {})});
  untagged.layoutTag = -1;
  return {plain, tagged, untagged};
}

std::vector<Game_DbTypeDef> SampleDefs(const std::string& text) {
  Game_DbTypeDef a = Def(text, {"hp", "name", "mp"}, {"d0", text}, {5, 0, 6});
  a.memo = "memo";
  a.itemSettingBytes[0] = 7;
  a.itemSettingBytes[99] = 9;
  a.itemSettingTexts = {"s0", "", "s2"};
  a.itemOptionTexts = {{"o1", "o2"}, {}, {}};
  a.itemOptionValues = {{}, {3, 4}, {}};
  return {a, Def("T1", {"i"}, {"a"}), Def("T2", {"j"}, {"b"})};
}

class DatabaseFileTest : public DbTest {};

}  // namespace

// Every tag below -1 is followed by the data-name source, not only -2; -1 has none.
TEST_F(DatabaseFileTest, LayoutTagsBelowMinusTwoCarryTheDataNameSource) {
  std::vector<Game_DbTypeData> types;
  for (int32_t tag : {-3, -7, INT32_MIN, -1}) {
    Game_DbTypeData t = Type({1000, 2000}, {Row({tag == -1 ? 1 : 42}, {"s"})}, tag == -1 ? 0 : 20004);
    t.layoutTag = tag;
    types.push_back(t);
  }
  gdw::DatabaseDatOptions o;
  WriteDatabase("BasicData/DataBase", types, {Def("A", {"i", "s"}, {"a"}), Def("B", {"i", "s"}, {"b"}),
                                              Def("C", {"i", "s"}, {"c"}), Def("D", {"i", "s"}, {"d"})}, o);
  Game_Database db;
  Db_Construct(db);
  ASSERT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), 1);
  ASSERT_EQ(db.typeData.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(db.typeData[i].layoutTag, types[i].layoutTag);
    EXPECT_EQ(db.typeData[i].dataNameSource, 20004) << i;
    EXPECT_EQ(db.typeData[i].itemKinds, (std::vector<int32_t>{1000, 2000})) << i;
    ASSERT_EQ(db.typeData[i].rows.size(), 1u) << i;
    EXPECT_EQ(db.typeData[i].rows[0].ints, (std::vector<int32_t>{42})) << i;
  }
  EXPECT_EQ(db.typeData[3].layoutTag, -1);
  EXPECT_EQ(db.typeData[3].dataNameSource, 0);
  EXPECT_EQ(db.typeData[3].rows[0].strings, (std::vector<std::string>{"s"}));
}

// Every version byte, plain and scrambled, UTF-8 and Shift-JIS, through the writers.
TEST_F(DatabaseFileTest, PairsOfEveryFormatLoad) {
  for (uint8_t version : {0xC0, 0xC1, 0xC2})
    for (bool scrambled : {false, true})
      for (bool utf8 : {true, false}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(version) << " scrambled " << scrambled
                                        << " utf8 " << utf8);
        const std::string text = utf8 ? kPotionUtf8 : kPotionSjis;
        gdw::DatabaseDatOptions o;
        o.leadingVersion = o.trailingVersion = version;
        o.file.utf8 = utf8;
        o.file.plain = !scrambled;
        if (scrambled) {
          o.file.seeds[0] = 3;
          o.file.seeds[1] = 0;
          o.file.seeds[2] = 200;
        }
        WriteDatabase("BasicData/DataBase", SampleTypes(text), SampleDefs(text), o);
        Game_Database db;
        Db_Construct(db);
        ASSERT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), 1);
        EXPECT_EQ(Db_FormatByte, version);
        ASSERT_EQ(db.typeData.size(), 3u);
        const Game_DbTypeData& t0 = db.typeData[0];
        EXPECT_EQ(t0.itemKinds, (std::vector<int32_t>{1000, 2000, 1001}));
        EXPECT_EQ(t0.layoutTag, -2);
        EXPECT_EQ(t0.dataNameSource, 0);
        ASSERT_EQ(t0.rows.size(), 2u);
        EXPECT_EQ(t0.rows[0].ints, (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(t0.rows[0].strings, (std::vector<std::string>{kPotionUtf8}));
        EXPECT_EQ(t0.rows[1].ints, (std::vector<int32_t>{-5, 7}));
        EXPECT_EQ(db.typeData[1].layoutTag, -2);
        EXPECT_EQ(db.typeData[1].dataNameSource, 20003);
        EXPECT_EQ(db.typeData[2].layoutTag, -1);
        EXPECT_EQ(db.typeData[2].dataNameSource, 0);
        EXPECT_EQ(db.typeData[2].rows[0].ints, (std::vector<int32_t>{9}));

        ASSERT_EQ(db.typeDefs.size(), 3u);
        const Game_DbTypeDef& d = db.typeDefs[0];
        EXPECT_EQ(d.typeName, kPotionUtf8);
        EXPECT_EQ(d.dataNames, (std::vector<std::string>{"d0", kPotionUtf8}));
        EXPECT_EQ(d.itemNames, (std::vector<std::string>{"hp", "name", "mp"}));
        EXPECT_EQ(d.memo, "memo");
        ASSERT_EQ(d.itemInitialValues.size(), 3u);
        ASSERT_EQ(d.itemOptionTexts.size(), 3u);
        ASSERT_EQ(d.itemSettingBytes.size(), 100u);
        if (version == 0xC0) {
          // The record ends after the memo: the lists keep their sized defaults.
          EXPECT_EQ(d.itemInitialValues, (std::vector<int32_t>{0, 0, 0}));
          EXPECT_EQ(d.itemSettingBytes[0], 0);
          EXPECT_TRUE(d.itemOptionTexts[0].empty());
        } else {
          EXPECT_EQ(d.itemInitialValues, (std::vector<int32_t>{5, 0, 6}));
          EXPECT_EQ(d.itemSettingBytes[0], 7);
          EXPECT_EQ(d.itemSettingBytes[99], 9);
          EXPECT_EQ(d.itemSettingTexts[2], "s2");
          EXPECT_EQ(d.itemOptionTexts[0], (std::vector<std::string>{"o1", "o2"}));
          EXPECT_EQ(d.itemOptionValues[1], (std::vector<int32_t>{3, 4}));
        }
        EXPECT_EQ(g_endCalls, 0);
      }
}

// A version byte that names no format is another version, not damage: the file stays where it is.
// A wrong leading byte loads nothing and says nothing, the database keeping what it had; a wrong
// trailing byte keeps the types read, reads no definitions and shows the version box. A wrong
// sum is damage (a plain file with a seed is still checked): renamed ".broken", reported, ended.
// With the seeds all zero the check byte is never compared.
TEST_F(DatabaseFileTest, VersionBytesAndChecks) {
  const auto types = SampleTypes("a");
  const auto defs = SampleDefs("a");
  Game_Database db;
  auto versions = [](uint8_t leading, uint8_t trailing) {
    gdw::DatabaseDatOptions o;
    o.leadingVersion = leading;
    o.trailingVersion = trailing;
    o.file.seeds[0] = 9;  // a sum that would be checked
    return o;
  };
  const std::string kept = "kept from before";
  for (const uint8_t leading : {0xBF, 0xC3, 0x00}) {
    SCOPED_TRACE(static_cast<int>(leading));
    RtSys_ClearShownMessageBoxes();
    WriteDatabase("BasicData/DataBase", types, defs, versions(leading, 0xC1));
    Db_Construct(db);
    db.typeData = {Type({2000}, {Row({}, {kept})})};
    EXPECT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), 0);
    ASSERT_EQ(db.typeData.size(), 1u);
    EXPECT_EQ(db.typeData[0].rows[0].strings[0], kept);
    EXPECT_TRUE(db.typeDefs.empty());
    size_t boxes = 0;
    RtSys_ShownMessageBoxes(&boxes);
    EXPECT_EQ(boxes, 0u);
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(g_endCalls, 0);
    EXPECT_TRUE(std::filesystem::exists("Data/BasicData/DataBase.dat"));
  }
  for (const uint8_t trailing : {0x00, 0xC3, 0xBF}) {
    SCOPED_TRACE(static_cast<int>(trailing));
    for (const int language : {0, 1}) {
      RtSys_SetDisplayLanguage(language);
      RtSys_ClearShownMessageBoxes();
      WriteDatabase("BasicData/DataBase", types, defs, versions(0xC2, trailing));
      Db_Construct(db);
      EXPECT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), 0);
      ASSERT_EQ(db.typeData.size(), 3u);
      EXPECT_EQ(db.typeData[2].rows[0].ints, (std::vector<int32_t>{9}));
      EXPECT_TRUE(db.typeDefs.empty());
      size_t boxes = 0;
      const RtSys_MessageBoxRecord* shown = RtSys_ShownMessageBoxes(&boxes);
      ASSERT_EQ(boxes, 1u);
      EXPECT_EQ(shown[0].caption, "MsgBox");
      EXPECT_EQ(shown[0].text, language == 0 ? "データベースファイル\nBasicData/DataBaseが\n破損しているか、バージョンが古い可能性があります。" + kLogNote
                                             : "Database file \nBasicData/DataBase is corrupted or an older version.\n(error log: Game_ErrorLog.txt)");
      EXPECT_EQ(g_endCalls, 0);
      EXPECT_TRUE(std::filesystem::exists("Data/BasicData/DataBase.dat"));
      EXPECT_FALSE(std::filesystem::exists("Data/BasicData/DataBase.dat.broken"));
    }
  }
  RtSys_SetDisplayLanguage(0);
  gdw::DatabaseDatOptions wrongSum;
  wrongSum.file.checkDelta = 1;
  wrongSum.file.seeds[1] = 5;
  g_endCalls = 0;
  WriteDatabase("BasicData/DataBase", types, defs, wrongSum);
  Db_Construct(db);
  EXPECT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), 0);
  EXPECT_EQ(g_endCalls, 1);
  EXPECT_EQ(g_lastExitCode, 1);
  EXPECT_TRUE(std::filesystem::exists("Data/BasicData/DataBase.dat.broken"));
  EXPECT_FALSE(std::filesystem::exists("Data/BasicData/DataBase.dat"));
  EXPECT_TRUE(db.typeDefs.empty());
  g_endCalls = 0;
  gdw::DatabaseDatOptions noSeeds;
  noSeeds.file.checkDelta = 1;
  WriteDatabase("BasicData/DataBase", types, defs, noSeeds);
  Db_Construct(db);
  EXPECT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), 1);
  EXPECT_EQ(g_endCalls, 0);
}

TEST_F(DatabaseFileTest, MissingFilesStopWithTheBox) {
  for (const char* missing : {".dat", ".project"}) {
    SCOPED_TRACE(missing);
    RtSys_ClearShownMessageBoxes();
    g_endCalls = 0;
    WriteDatabase("BasicData/DataBase", SampleTypes("a"), SampleDefs("a"));
    std::filesystem::remove(std::string("Data/BasicData/DataBase") + missing);
    Game_Database db;
    Db_Construct(db);
    Db_LoadDatabase(db, "BasicData/DataBase");
    EXPECT_EQ(g_endCalls, 1);
    EXPECT_EQ(g_lastExitCode, 1);
    size_t boxes = 0;
    const RtSys_MessageBoxRecord* shown = RtSys_ShownMessageBoxes(&boxes);
    ASSERT_EQ(boxes, 1u);
    EXPECT_EQ(shown[0].caption, RtSys_Msg(u"読み込みエラー"));
    EXPECT_NE(shown[0].text.find(std::string("Data/BasicData/DataBase") + missing),
              std::string::npos);
    EXPECT_TRUE(shown[0].text.ends_with(kLogNote)) << shown[0].text;
  }
}

// Files cut short or holding counts they cannot hold are damaged: renamed, reported, ended;
// nothing is allocated from a lying count.
TEST_F(DatabaseFileTest, TruncatedAndLyingFilesFailCleanly) {
  const std::vector<uint8_t> dat = gdw::MakeDatabaseDat(SampleTypes("abc"));
  const std::vector<uint8_t> project = gdw::MakeDatabaseProject(SampleDefs("abc"));
  auto patch = [](std::vector<uint8_t> bytes, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> dat, project;
  };
  const Case cases[] = {
      {"dat header only", std::vector<uint8_t>(dat.begin(), dat.begin() + 8), project},
      {"dat cut in a record", std::vector<uint8_t>(dat.begin(), dat.begin() + 30), project},
      {"dat without trailing byte", std::vector<uint8_t>(dat.begin(), dat.end() - 1), project},
      {"dat type count huge", patch(dat, 11, 0x7FFFFFFF), project},
      {"dat type count negative", patch(dat, 11, -3), project},
      {"dat item count huge", patch(dat, 15, 0x10000000), project},
      {"project cut", dat, std::vector<uint8_t>(project.begin(), project.begin() + 20)},
      {"project type count huge", dat, patch(project, 0, 0x40000000)},
      {"project item count huge", dat, patch(project, 4 + 8, 0x7FFFFFF0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_endCalls = 0;
    std::filesystem::remove_all("Data");
    WriteFile("Data/BasicData/DataBase.dat", c.dat);
    WriteFile("Data/BasicData/DataBase.project", c.project);
    Game_Database db;
    Db_Construct(db);
    EXPECT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), 0);
    EXPECT_EQ(g_endCalls, 1);
  }
}

// Rows of types without cells take no bytes: together they are bounded per file, so a few bytes
// per type cannot claim rows without end.
TEST_F(DatabaseFileTest, RowsWithoutCellsAreBoundedPerFile) {
  const Game_DbTypeData cellless = Type({3000}, std::vector<Game_DbDataRow>(40000));
  for (size_t types : {2u, 3u}) {
    SCOPED_TRACE(types);
    g_endCalls = 0;
    WriteFile("Data/BasicData/DataBase.dat",
              gdw::MakeDatabaseDat(std::vector<Game_DbTypeData>(types, cellless)));
    WriteFile("Data/BasicData/DataBase.project", gdw::MakeDatabaseProject({}));
    Game_Database db;
    Db_Construct(db);
    EXPECT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), types == 2 ? 1 : 0);
    EXPECT_EQ(g_endCalls, types == 2 ? 0 : 1);
  }
}

// A ".project" list count beyond its limit (100 setting bytes, the item count for the others).
TEST_F(DatabaseFileTest, ProjectListCountsAreBounded) {
  for (int settingBytes : {100, 101}) {
    g_endCalls = 0;
    WriteFile("Data/BasicData/DataBase.dat", gdw::MakeDatabaseDat(SampleTypes("a")));
    WriteFile("Data/BasicData/DataBase.project",
              gdw::MakeDatabaseProject(SampleDefs("a"), 0xC2, settingBytes));
    Game_Database db;
    Db_Construct(db);
    EXPECT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), settingBytes <= 100 ? 1 : 0);
    EXPECT_EQ(g_endCalls, settingBytes <= 100 ? 0 : 1);
  }
  Game_DbTypeDef tooMany = Def("t", {"a"}, {});
  tooMany.itemInitialValues = {1, 2};  // two initial values for one item
  WriteFile("Data/BasicData/DataBase.project", gdw::MakeDatabaseProject({tooMany}));
  Game_Database db;
  Db_Construct(db);
  g_endCalls = 0;
  EXPECT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), 0);
  EXPECT_EQ(g_endCalls, 1);
}

namespace {

// A ".dat" file of `types` records of `items` number items and `rows` rows of zeros, made as bytes
// (records in memory would take many times the file).
std::vector<uint8_t> NumberDat(int32_t types, int32_t items, int32_t rows) {
  std::vector<uint8_t> body{0xC2};
  gdw::PutInt32(body, types);
  for (int32_t t = 0; t < types; ++t) {
    gdw::PutInt32(body, items);
    for (int32_t i = 0; i < items; ++i) gdw::PutInt32(body, 1000 + i);
    gdw::PutInt32(body, rows);
    body.resize(body.size() + size_t{4} * static_cast<size_t>(items) * static_cast<size_t>(rows), 0);
  }
  body.push_back(0xC2);
  return gdw::MakeDataFile(gdw::FileKind::Database, body);
}

}  // namespace

// A database as large as a game's builder makes (11 types of 100 number items and 10,000 named rows,
// 44 MB) loads, and holds what it costs against the budget, near the file's four bytes a cell,
// until the database lets it go.
TEST_F(DatabaseFileTest, ADatabaseOfElevenMillionCellsLoadsAtItsCost) {
  const int64_t before = ScriptBudget_Used();
  WriteFile("Data/BasicData/DataBase.dat", NumberDat(11, 100, 10000));
  WriteFile("Data/BasicData/DataBase.project",
            gdw::MakeDatabaseProject(std::vector<Game_DbTypeDef>(
                11, Def("t", std::vector<std::string>(100, "i"), std::vector<std::string>(10000, "row")))));
  {
    Game_Database db;
    Db_Construct(db);
    EXPECT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), 1);
    EXPECT_EQ(g_endCalls, 0);
    ASSERT_EQ(db.typeData.size(), 11u);
    EXPECT_EQ(db.typeData[10].rows.size(), 10000u);
    EXPECT_EQ(db.typeDefs[10].dataNames.size(), 10000u);
    const double perCell = static_cast<double>(ScriptBudget_Used() - before) / (11.0 * 100 * 10000);
    EXPECT_GE(perCell, 4.0);
    EXPECT_LE(perCell, 5.5);
  }
  EXPECT_EQ(ScriptBudget_Used(), before);
}

// A well-formed file that asks for more memory than the budget has left, or for more types than a
// file may hold, is refused in a box that says so and left where it is, and the program ends; the
// database keeps what it held and the budget what it had. At the budget's last byte it loads.
TEST_F(DatabaseFileTest, FilesPastTheBudgetAreRefused) {
  const std::vector<uint8_t> smallDat = NumberDat(3, 10, 50);
  std::vector<Game_DbTypeDef> defs(3, Def("t", std::vector<std::string>(10, "item"), {}));
  for (int32_t d = 0; d < 50; ++d) defs[1].dataNames.push_back(std::string(20, 'a').append(std::to_string(d)));
  const std::vector<uint8_t> smallProject = gdw::MakeDatabaseProject(defs);
  const int64_t before = ScriptBudget_Used();
  int64_t datCost = 0, projectCost = 0;
  WriteFile("Data/BasicData/DataBase.dat", smallDat);
  WriteFile("Data/BasicData/DataBase.project", smallProject);
  {
    Game_Database db;
    Db_Construct(db);
    ASSERT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), 1);
    datCost = db.dataCost.Bytes();
    projectCost = db.defsCost.Bytes();
    EXPECT_EQ(ScriptBudget_Used() - before, datCost + projectCost);
    // Each cell, each data name and its text, at least.
    EXPECT_GE(datCost, 3 * 10 * 50 * 4);
    EXPECT_GE(projectCost, 50 * (32 + 16));
  }
  ASSERT_EQ(ScriptBudget_Used(), before);

  const std::vector<uint8_t> noDefs = gdw::MakeDatabaseProject({});
  struct Case {
    const char* what;
    std::vector<uint8_t> dat, project;
    int64_t limit;        // over what the budget held before; -1: the default
    std::string refused;  // the file refused; empty when both load
  };
  const Case cases[] = {
      {"at the budget", smallDat, smallProject, datCost + projectCost, ""},
      {"definitions past the budget", smallDat, smallProject, datCost + projectCost - 1, "DataBase.project"},
      {"data past the budget", smallDat, smallProject, datCost - 1, "DataBase.dat"},
      {"types", NumberDat(Db_MaxFileTypes, 0, 0), noDefs, -1, ""},
      {"types past", NumberDat(Db_MaxFileTypes + 1, 0, 0), noDefs, -1, "DataBase.dat"},
      {"definitions past", NumberDat(1, 1, 1),
       gdw::MakeDatabaseProject(std::vector<Game_DbTypeDef>(Db_MaxFileTypes + 1, Def("t", {}, {}))), -1,
       "DataBase.project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_endCalls = 0;
    RtSys_ClearShownMessageBoxes();
    std::filesystem::remove_all("Data");
    WriteFile("Data/BasicData/DataBase.dat", c.dat);
    WriteFile("Data/BasicData/DataBase.project", c.project);
    ScriptBudget_SetLimit(c.limit < 0 ? -1 : before + c.limit);
    {
      Game_Database db;
      Db_Construct(db);
      db.typeData = {Type({1000}, {Row({7}, {})})};
      EXPECT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), c.refused.empty() ? 1 : 0);
      if (c.refused == "DataBase.dat") {
        ASSERT_EQ(db.typeData.size(), 1u);
        EXPECT_EQ(db.typeData[0].rows[0].ints, std::vector<int32_t>{7});
      }
    }
    ScriptBudget_SetLimit(-1);
    EXPECT_EQ(ScriptBudget_Used(), before);
    size_t boxes = 0;
    const RtSys_MessageBoxRecord* shown = RtSys_ShownMessageBoxes(&boxes);
    if (c.refused.empty()) {
      EXPECT_EQ(g_endCalls, 0);
      EXPECT_EQ(boxes, 0u);
      continue;
    }
    EXPECT_EQ(g_endCalls, 1);
    EXPECT_EQ(g_lastExitCode, 1);
    ASSERT_EQ(boxes, 1u);
    EXPECT_EQ(shown[0].caption, RtSys_Msg(u"読み込みエラー"));
    EXPECT_NE(shown[0].text.find("Data/BasicData/" + c.refused), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find(std::to_string(int32_t{Db_MaxFileTypes})), std::string::npos) << shown[0].text;
    EXPECT_TRUE(shown[0].text.ends_with(kLogNote)) << shown[0].text;
    EXPECT_TRUE(std::filesystem::exists("Data/BasicData/" + c.refused));
  }
  // A definition of more items than a type has is damaged.
  WriteFile("Data/BasicData/DataBase.dat", NumberDat(1, 1, 1));
  WriteFile("Data/BasicData/DataBase.project",
            gdw::MakeDatabaseProject({Def("t", std::vector<std::string>(Db_MaxItems + 1, "i"), {})}));
  g_endCalls = 0;
  Game_Database db;
  Db_Construct(db);
  EXPECT_EQ(Db_LoadDatabase(db, "BasicData/DataBase"), 0);
  EXPECT_EQ(g_endCalls, 1);
  EXPECT_TRUE(std::filesystem::exists("Data/BasicData/DataBase.project.broken"));
}

// ---- The changeable database in save buffers ---------------------------------------------

namespace {

class SaveBlockTest : public DbTest {
 protected:
  void UseSave(const std::vector<uint8_t>& bytes, bool utf8 = true) {
    saveBytes_ = bytes;
    Data_Save.bytes = saveBytes_.data();
    Data_Save.size = static_cast<int32_t>(saveBytes_.size());
    Data_Save.cursor = 0;
    Data_Save.overrun = 0;
    Data_Save.utf8Flag = utf8 ? 1 : 0;
    Data_Save.formatNumber = 200;
  }
  // The changeable database loaded at start-up: 5 types, type 1 with 4 items.
  void StartWithFiveTypes() {
    std::vector<Game_DbTypeData> types;
    std::vector<Game_DbTypeDef> defs;
    for (int t = 0; t < 5; ++t) {
      if (t == 1) {
        types.push_back(Type({1000, 2000, 1001, 2001}, {Row({1, 2}, {"a", "b"})}));
        defs.push_back(Def("T1", {"n0", "s0", "n1", "s1"}, {"r0"}, {10, 0, 30, 0}));
      } else {
        types.push_back(Type({1000}, {Row({t}, {})}));
        defs.push_back(Def("T" + std::to_string(t), {"n"}, {"r0"}, {40 + t}));
      }
    }
    WriteDatabase("BasicData/CDataBase", types, defs);
    WriteDatabase("BasicData/SysDataBase", {}, {});
    WriteDatabase("BasicData/DataBase", {}, {});
    Db_LoadAll(false);
    Db_BuildNameIndex();
  }
  std::vector<uint8_t> saveBytes_;
};

}  // namespace

TEST_F(SaveBlockTest, WriterMeasuresThenWritesTheSaveForm) {
  std::vector<Game_DbTypeData> types = SampleTypes("t");
  const std::vector<uint8_t> expected = gdw::MakeChangeableDbSaveBlock(types);

  Data_Save = Data_Buffer();
  Data_Save.measuring = true;
  Data_WriteUInt8(Data_Save, Db_SaveSectionByte);
  Data_WriteInt32(Data_Save, 3);
  for (auto& t : types) ASSERT_TRUE(Db_WriteTypeData(t));
  EXPECT_EQ(Data_Save.cursor, static_cast<int32_t>(expected.size()));

  std::vector<uint8_t> out(expected.size());
  Data_Save = Data_Buffer();
  Data_Save.bytes = out.data();
  Data_Save.size = static_cast<int32_t>(out.size());
  Data_WriteUInt8(Data_Save, Db_SaveSectionByte);
  Data_WriteInt32(Data_Save, 3);
  for (auto& t : types) ASSERT_TRUE(Db_WriteTypeData(t));
  EXPECT_EQ(out, expected);
  for (auto& t : types) EXPECT_EQ(t.layoutTag, -2);
}

// Three saved types against a project of five: two new ones with one row; the saved type with
// two items is widened to the four items it had at start-up.
TEST_F(SaveBlockTest, RestoreReconcilesWithTheProjectAndTheStartupShape) {
  StartWithFiveTypes();
  std::vector<Game_DbTypeData> saved = {Type({1000}, {Row({7}, {})}),
                                        Type({1000, 2000}, {Row({11}, {"x"}), Row({12}, {"y"})}),
                                        Type({1000}, {Row({9}, {}), Row({8}, {})})};
  UseSave(gdw::MakeChangeableDbSaveBlock(saved));
  Game_Database db;
  Db_Construct(db);
  db.kind = Db_KindChangeable;
  ASSERT_TRUE(Db_ReadChangeableDbFromSave(db));
  EXPECT_EQ(Data_SaveBufferMode, 0);
  ASSERT_EQ(db.typeData.size(), 5u);
  ASSERT_EQ(db.typeDefs.size(), 5u);
  const Game_DbTypeData& t1 = db.typeData[1];
  EXPECT_EQ(t1.itemKinds, (std::vector<int32_t>{1000, 2000, 1001, 2001}));
  ASSERT_EQ(t1.rows.size(), 2u);
  EXPECT_EQ(t1.rows[0].ints, (std::vector<int32_t>{11, 30}));
  EXPECT_EQ(t1.rows[0].strings, (std::vector<std::string>{"x", ""}));
  EXPECT_EQ(t1.rows[1].ints, (std::vector<int32_t>{12, 30}));
  EXPECT_EQ(db.typeData[2].rows.size(), 2u);  // as saved
  for (size_t t : {3u, 4u}) {
    ASSERT_EQ(db.typeData[t].rows.size(), 1u) << t;
    EXPECT_EQ(db.typeData[t].itemKinds, (std::vector<int32_t>{2000})) << t;
  }
}

// A count that cannot fit in what remains fails before anything is sized from it, and the
// database keeps what it had.
TEST_F(SaveBlockTest, CountsAreCheckedBeforeResizing) {
  StartWithFiveTypes();
  std::vector<uint8_t> block = {0x6F, 0xFF, 0xFF, 0xFF, 0x7F};
  std::vector<uint8_t> rowsLie = gdw::MakeChangeableDbSaveBlock({Type({1000}, {Row({1}, {})})});
  rowsLie[1 + 4 + 12 + 4] = 0xFF;  // the row count's low byte
  rowsLie[1 + 4 + 12 + 4 + 3] = 0x7F;
  std::vector<uint8_t> cut = gdw::MakeChangeableDbSaveBlock({Type({2000}, {Row({}, {"abc"})})});
  cut.erase(cut.end() - 2, cut.end());
  for (const auto& bytes : {block, rowsLie, cut}) {
    UseSave(bytes);
    Game_Database db = Db_ChangeableDb;
    EXPECT_FALSE(Db_ReadChangeableDbFromSave(db));
    EXPECT_EQ(Data_Save.overrun, 1);
    EXPECT_EQ(Data_SaveBufferMode, 0);
    EXPECT_EQ(db.typeData.size(), 5u);
  }
}

// A block of more types than a file may hold fails as a cut one does; one at the total is read.
TEST_F(SaveBlockTest, BlocksPastTheTotalsFail) {
  StartWithFiveTypes();
  for (int32_t types : {int32_t{Db_MaxFileTypes}, Db_MaxFileTypes + 1}) {
    UseSave(gdw::MakeChangeableDbSaveBlock(std::vector<Game_DbTypeData>(static_cast<size_t>(types), Type({}, {}))));
    Game_Database db = Db_ChangeableDb;
    const bool fits = types <= Db_MaxFileTypes;
    EXPECT_EQ(Db_ReadChangeableDbFromSave(db), fits) << types;
    EXPECT_EQ(Data_Save.overrun, fits ? 0 : 1) << types;
    EXPECT_EQ(db.typeData.size(), fits ? static_cast<size_t>(types) : 5u) << types;
  }
  // Records that cost more than the budget has left fail alike, and what they took is given back;
  // the same block within the budget is held until the database lets it go.
  const std::vector<uint8_t> block = gdw::MakeChangeableDbSaveBlock(
      std::vector<Game_DbTypeData>(3, Type({1000, 2000}, std::vector<Game_DbDataRow>(200, Row({1}, {std::string(40, 'x')})))));
  for (bool fits : {false, true}) {
    SCOPED_TRACE(fits);
    UseSave(block);
    Game_Database db = Db_ChangeableDb;
    const int64_t before = ScriptBudget_Used();
    ScriptBudget_SetLimit(fits ? -1 : before + 3 * 200 * 40);
    EXPECT_EQ(Db_ReadChangeableDbFromSave(db), fits);
    ScriptBudget_SetLimit(-1);
    ASSERT_EQ(db.typeData.size(), 5u);  // the project's five, as saved or as they were
    EXPECT_EQ(db.typeData[0].rows.size(), fits ? 200u : 1u);
    if (fits) {
      EXPECT_GE(ScriptBudget_Used() - before, 3 * 200 * (4 + 32 + 48));
    } else {
      EXPECT_EQ(Data_Save.overrun, 1);
      EXPECT_EQ(ScriptBudget_Used(), before);
    }
  }
}

// The restore reads its ".project" with the format byte and text flag the changeable
// database was loaded with, not with those a later load left in force.
TEST_F(SaveBlockTest, RestoreKeepsTheChangeableDatabaseFormat) {
  std::vector<Game_DbTypeDef> defs = {Def("型", {"n"}, {"r"}, {77})};
  gdw::DatabaseDatOptions utf8C2;
  WriteDatabase("BasicData/CDataBase", {Type({1000}, {Row({1}, {})})}, defs, utf8C2);
  gdw::DatabaseDatOptions sjisC0;
  sjisC0.leadingVersion = sjisC0.trailingVersion = 0xC0;
  sjisC0.file.utf8 = false;
  WriteDatabase("BasicData/SysDataBase", {}, {}, sjisC0);
  WriteDatabase("BasicData/DataBase", {}, {}, sjisC0);
  Db_LoadAll(false);
  // Another load after the changeable one leaves 0xC0 and code-page text in force.
  Game_Database other;
  Db_Construct(other);
  Db_LoadDatabase(other, "BasicData/DataBase");
  ASSERT_EQ(Db_FormatByte, 0xC0);

  UseSave(gdw::MakeChangeableDbSaveBlock({Type({1000}, {Row({5}, {})})}));
  Game_Database db;
  Db_Construct(db);
  ASSERT_TRUE(Db_ReadChangeableDbFromSave(db));
  ASSERT_EQ(db.typeDefs.size(), 1u);
  EXPECT_EQ(db.typeDefs[0].typeName, "型");
  EXPECT_EQ(db.typeDefs[0].itemInitialValues, (std::vector<int32_t>{77}));

  // A new start of the globals (another game) does not inherit it.
  Db_ConstructGlobals();
  EXPECT_FALSE(Db_ChangeableLoadFormat().known);
}

TEST_F(SaveBlockTest, ItemsAppendedWithRenumberedKinds) {
  Game_Database db;
  db.typeData = {Type({1000, 2000}, {Row({1}, {"a"})})};
  db.typeDefs = {Def("t", {"a", "b"}, {"r"})};
  const int32_t classes[] = {1, 2, 1, 2};
  Db_AppendItems(db, 0, classes, 4, {0, 0, 55, 0});
  EXPECT_EQ(db.typeData[0].itemKinds, (std::vector<int32_t>{1000, 2000, 1001, 2001}));
  EXPECT_EQ(db.typeData[0].rows[0].ints, (std::vector<int32_t>{1, 55}));
  EXPECT_EQ(db.typeData[0].rows[0].strings, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(db.typeDefs[0].itemNames.size(), 4u);
  EXPECT_EQ(db.typeDefs[0].itemInitialValues.size(), 4u);
}
