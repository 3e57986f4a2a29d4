#include <climits>

#include "Random.h"
#include "VariablesTestUtil.h"

namespace vartest {
namespace {

std::string Location() { return Interp_FormatEventLocation(); }

// ---- The store --------------------------------------------------------------------------------

TEST_F(VariablesTest, StoreIsSizedFromCommonEventsAndSystemDatabase) {
  const Game_Variables& v = Var_Running;
  EXPECT_EQ(v.systemState, &SystemState);
  EXPECT_EQ(v.mapOverride, -1);
  ASSERT_EQ(v.variableSets.size(), 10u);
  EXPECT_EQ(v.variableSets[0].size(), 20u);
  EXPECT_EQ(v.variableSets[1].size(), 20u);
  EXPECT_EQ(v.variableSets[2].size(), 0u);
  ASSERT_EQ(v.commonSelfInts.size(), 3u);
  ASSERT_EQ(v.commonSelfStrings.size(), 3u);
  for (size_t e = 0; e < 3; ++e) {
    EXPECT_EQ(v.commonSelfInts[e].size(), 100u);
    EXPECT_EQ(v.commonSelfStrings[e].size(), 5u);
  }
  EXPECT_TRUE(v.mapSelf.empty());
  EXPECT_TRUE(v.stringVars.empty());
}

TEST_F(VariablesTest, FewerThanSixteenTypesOrMissingTypesLeaveSetsEmpty) {
  Db_SystemDb.typeData.resize(18);  // types 14 - 17: sets 0 - 3 exist, 4 - 9 have no type
  Db_SystemDb.typeData[17].rows.resize(4);
  Game_Variables store;
  Var_Construct(store);
  EXPECT_EQ(store.variableSets[0].size(), 20u);
  EXPECT_EQ(store.variableSets[3].size(), 4u);
  for (size_t s = 4; s < 10; ++s) EXPECT_EQ(store.variableSets[s].size(), 0u) << s;

  Db_SystemDb.typeData.resize(15);
  Var_Construct(store);
  ASSERT_EQ(store.variableSets.size(), 10u);
  for (const auto& set : store.variableSets) EXPECT_TRUE(set.empty());
  Var_Destroy(store);
  EXPECT_TRUE(store.variableSets.empty());
  EXPECT_TRUE(store.commonSelfInts.empty());
}

TEST_F(VariablesTest, IntStorageLookup) {
  Game_Variables& v = Var_Running;
  // Normal variables end at the row count of type 14.
  EXPECT_EQ(Var_GetIntStorage(2000019, -1), &v.variableSets[0][19]);
  EXPECT_EQ(Var_GetIntStorage(2000020, 0), nullptr);
  EXPECT_EQ(Var_GetIntStorage(2100005, -1), &v.variableSets[1][5]);
  // The running event's slot and its absolute form name the same integer.
  int32_t* slot = Var_GetIntStorage(1600003, 2);
  EXPECT_EQ(slot, &v.commonSelfInts[2][3]);
  EXPECT_EQ(Var_GetIntStorage(15000203, 0), slot);
  EXPECT_EQ(Var_GetIntStorage(15000203, 7), slot);
  EXPECT_EQ(Var_GetIntStorage(1600007, 2), nullptr);   // string slot
  EXPECT_EQ(Var_GetIntStorage(15000207, 2), nullptr);
  EXPECT_EQ(Var_GetIntStorage(1600003, 3), nullptr);   // no common event 3
  EXPECT_EQ(Var_GetIntStorage(15000303, 0), nullptr);
  // A negative common index leaves only variable sets and database cells.
  EXPECT_EQ(Var_GetIntStorage(15000203, -1), nullptr);
  EXPECT_EQ(Var_GetIntStorage(1600003, -1), nullptr);
  EXPECT_EQ(Var_GetIntStorage(1000000000, -1), &Db_UserDb.typeData[0].rows[0].ints[0]);
  EXPECT_EQ(Var_GetIntStorage(1100000000, -1), &Db_ChangeableDb.typeData[0].rows[0].ints[0]);
  EXPECT_EQ(Var_GetIntStorage(1300000100, -1), &Db_SystemDb.typeData[0].rows[1].ints[0]);
  EXPECT_EQ(Var_GetIntStorage(1100000100, 0), nullptr);  // not grown here
  EXPECT_EQ(Var_GetIntStorage(1000000001, 0), nullptr);  // a text item
  for (int32_t id : {1000000, 1250000, 1499999, 1200000000, 3000000, 9000000, 8000005, 5, -1,
                     16000001, INT_MAX})
    EXPECT_EQ(Var_GetIntStorage(id, 0), nullptr) << id;
}

// ---- The ID space as one table ---------------------------------------------------------------

struct IdCase {
  int32_t id;
  int32_t read;        // Var_ReadInt before the write
  bool readReports;
  int32_t afterWrite;  // Var_ReadInt after Var_WriteInt(id, 77)
  bool writeReports;
};

TEST_F(VariablesTest, IdSpaceRangesReadAndWrite) {
  Player.halfX = 6;
  const IdCase cases[] = {
      {INT_MIN, INT_MIN, false, INT_MIN, false},
      {-5, -5, false, -5, false},
      {999999, 999999, false, 999999, false},
      {1000000, 0, false, 77, false},      // map self: map 3, event 0, slot 0
      {1499999, 0, false, 77, false},      // event 9999, slot 9
      {1500000, 0, true, 0, false},        // old common self variables: refused
      {1599999, 0, true, 0, false},
      {1600000, 0, false, 0, false},       // nothing (mapped by the runner)
      {1999999, 0, false, 0, false},
      {2000000, 0, false, 77, false},      // normal variables 0 - 19
      {2000019, 0, false, 77, false},
      {2000020, 0, false, 0, true},        // beyond the set: refused, not grown
      {2100019, 0, false, 77, false},      // spare set 1
      {2100020, 0, false, 0, true},
      {2999999, 0, false, 0, true},        // spare set 9 is empty
      {3000000, -1, true, -1, false},      // string variable read as a number
      {3999999, -1, true, -1, false},
      {4000000, 0, false, 0, false},
      {7999999, 0, false, 0, false},
      {8000000, 0, false, 0, false},       // random 0 - 0
      {9000000, 0, false, 77, false},      // system value 0
      {9099999, -1, false, -1, false},     // no such system value
      {9100050, 0, false, 77, false},      // event 5, X in tiles
      {9100000, 0, false, 0, false},       // no event 0
      {9179999, 0, false, 0, false},
      {9180000, 3, false, 77, false},      // player X in tiles
      {9180060, -1, false, -1, false},     // follower 6: beyond the party
      {9189999, -1, false, -1, false},
      {9190000, 0, false, 0, false},
      {9899999, 0, false, 0, false},
      {9900000, 0, false, 0, false},       // system string read as a number
      {14999999, 0, false, 0, false},
      {15000000, 0, false, 77, false},     // common event 0, slot 0
      {15000299, 0, false, 77, false},     // common event 2, slot 99
      {15000300, 0, false, 0, false},      // no common event 3: nothing, no report
      {15999999, 0, false, 0, false},
      {16000000, 0, false, 0, false},
      {999999999, 0, false, 0, false},
      {1000000000, 0, false, 77, false},   // user database type 0, data 0, item 0
      {1100000000, 0, false, 77, false},   // changeable database
      {1199999999, 0, true, 0, true},      // changeable type 99 does not exist
      {1200000000, 0, false, 0, true},     // no database here
      {1299999999, 0, false, 0, true},
      {1300000000, 0, false, 77, false},   // system database
      {1400000000, 0, false, 0, true},
      {INT_MAX, 0, false, 0, true},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.id);
    int32_t read = 0;
    EXPECT_EQ(Reports([&] { read = Var_ReadInt(c.id, nullptr); }).count > 0, c.readReports);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(Reports([&] { Var_WriteInt(c.id, 77, nullptr); }).count > 0, c.writeReports);
    int32_t after = 0;
    Reports([&] { after = Var_ReadInt(c.id, nullptr); });
    EXPECT_EQ(after, c.afterWrite);
  }
  // The set sizes did not change by writing.
  EXPECT_EQ(Var_Running.variableSets[0].size(), 20u);
  EXPECT_EQ(Var_Running.variableSets[9].size(), 0u);
}

TEST_F(VariablesTest, ReportTexts) {
  struct Case {
    std::function<void()> op;
    std::string text;
  } cases[] = {
      {[] { Var_ReadInt(1500001, nullptr); },
       "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません\n" + Location() + "\n"},
      {[] { Var_ReadInt(3000001, nullptr); },
       "「変数」呼び出し時の呼び出しIDが不適切です => ID 3000001\n" + Location() + "\n"},
      {[] { Var_WriteInt(2000020, 1, nullptr); },
       Location() + "\nエラー：以下の変数の保存領域が確保されていません、通常変数のサイズを21個に増やしてください\n2000020"},
      {[] { Var_WriteInt(2100020, 1, nullptr); },
       Location() + "\nエラー：以下の変数の保存領域が確保されていません、予備変数1のサイズを21個に増やしてください\n2100020"},
      {[] { Var_WriteInt(15000305, 1, nullptr); },
       "整数をコモンセルフの文字列域に代入しようとしました\n" + Location() + "\n15000305"},
      {[] { Var_WriteInt(1250000000, 4, nullptr); },
       "格納先 1250000000 代入値 4  変数処理:エラー、代入できません\n" + Location() + "\n"},
      {[] { Var_WriteInt(1000000001, 4, nullptr); },
       "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました\n" + Location() +
           "\n格納先 1000000001"},
      {[] { Var_WriteInt(1300000001, 4, nullptr); },
       "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました\n" + Location() +
           "\n格納先 1300000001"},
      {[] { Var_WriteString(15000310, nullptr, "x"); },
       "文字列をコモンセルフの整数域に代入しようとしました\n" + Location() + "\n格納先 15000310"},
      {[] { Var_WriteString(1500000, nullptr, "x"); },
       "格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません\n" + Location() + "\n"},
      {[] { Var_WriteString(1250000000, nullptr, "abc"); },
       "格納先 1250000000 代入値「abc」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました\n" +
           Location() + "\n"},
      {[] { Var_WriteString(2000001, nullptr, "abc"); },
       "格納先 2000001 代入値「abc」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました\n" +
           Location() + "\n"},
      {[] { Var_WriteString(1100000000, nullptr, "abc"); },
       "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました\n" + Location() +
           "\n格納先 1100000000"},
      {[] { Var_WriteString(1000000000, nullptr, "abc"); },
       "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました\n" + Location() +
           "\n格納先 1000000000"},
  };
  for (const Case& c : cases) {
    const ReportLog log = Reports(c.op);
    EXPECT_EQ(log.count, 1u) << c.text;
    EXPECT_EQ(log.last, c.text);
  }
}

TEST_F(VariablesTest, MapSelfVariablesGrowOnWriteAndFollowTheOverride) {
  Game_Variables& v = Var_Running;
  EXPECT_EQ(Reports([] { Var_WriteInt(1000057, 9, nullptr); }).count, 0u);
  ASSERT_EQ(v.mapSelf.size(), 4u);
  ASSERT_EQ(v.mapSelf[3].size(), 6u);
  EXPECT_EQ(v.mapSelf[3][5], (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 9}));
  EXPECT_EQ(Reports([] { EXPECT_EQ(Var_ReadInt(1000058, nullptr), 0); }).count, 0u);
  EXPECT_EQ(Var_ReadInt(1000057, nullptr), 9);

  // One access with the override names map 7; the next the current map again.
  v.mapOverride = 7;
  Var_WriteInt(1000010, 5, nullptr);
  EXPECT_EQ(v.mapOverride, -1);
  EXPECT_EQ(Var_ReadInt(1000010, nullptr), 0);
  v.mapOverride = 7;
  EXPECT_EQ(Var_ReadInt(1000010, nullptr), 5);
  EXPECT_EQ(Var_ReadInt(1000010, nullptr), 0);
  // Every read and write below 1,000,000,000 consumes it, even of a literal.
  v.mapOverride = 7;
  Var_ReadInt(12, nullptr);
  EXPECT_EQ(v.mapOverride, -1);
  // Database IDs, string reads and the type test leave it; a string write clears it.
  v.mapOverride = 7;
  Var_ReadInt(1000000000, nullptr);
  Var_WriteInt(1000000000, 1, nullptr);
  Var_ReadString(1000000001, nullptr);
  Var_WriteString(1000000001, nullptr, "t");
  Var_ReadString(3000000, nullptr);
  Var_IsNumericId(1000010);
  EXPECT_EQ(v.mapOverride, 7);
  Var_WriteString(3000000, nullptr, "a");
  EXPECT_EQ(v.mapOverride, -1);
}

TEST_F(VariablesTest, MapSelfVariablesWithoutAMapHaveNoStorage) {
  CurrentMap.mapId = -1;
  EXPECT_EQ(Reports([] { EXPECT_EQ(Var_ReadInt(1000010, nullptr), 0); }).count, 1u);
  EXPECT_EQ(Reports([] { Var_WriteInt(1000010, 3, nullptr); }).count, 1u);
  EXPECT_TRUE(Var_Running.mapSelf.empty());
  // A map id far beyond any game's maps is refused rather than sized for.
  Var_Running.mapOverride = INT_MAX;
  EXPECT_EQ(Reports([] { Var_WriteInt(1000010, 3, nullptr); }).count, 1u);
  EXPECT_TRUE(Var_Running.mapSelf.empty());
  Var_Running.mapOverride = Var_MapIdLimit - 1;
  Var_WriteInt(1000010, 3, nullptr);
  EXPECT_EQ(Var_Running.mapSelf.size(), static_cast<size_t>(Var_MapIdLimit));
}

TEST_F(VariablesTest, RelativeFormsOfTheRunningEvent) {
  // The runner hands over self slot n of common event c as 15,000,000 + c x 100 + n and value n
  // of map event e as 9,100,000 + e x 10 + n; the map self form 1,100,000 + n of a common-event
  // runner without a map event becomes 999,990 + n, a literal.
  Var_WriteInt(15000000 + 2 * 100 + 4, 41, nullptr);
  EXPECT_EQ(Var_Running.commonSelfInts[2][4], 41);
  EXPECT_EQ(*Var_GetIntStorage(1600004, 2), 41);
  Var_WriteString(15000000 + 2 * 100 + 6, nullptr, "slot six");
  EXPECT_EQ(Var_Running.commonSelfStrings[2][1], "slot six");
  EXPECT_EQ(Var_ReadString(15000206, nullptr), "slot six");
  // A map-event runner's 1,600,005 becomes 14,999,905: nothing there.
  EXPECT_EQ(Var_ReadInt(14999905, nullptr), 0);
  EXPECT_EQ(Var_ReadInt(1000000 + (-1) * 10 + 3, nullptr), 999993);
  Event(7).halfY = 10;
  EXPECT_EQ(Var_ReadInt(9100000 + 7 * 10 + 1, nullptr), 5);
  // The runner's map override names its own map for map self variables.
  Var_Running.mapOverride = 2;
  Var_WriteInt(1000000 + 7 * 10 + 2, 8, nullptr);
  EXPECT_EQ(Var_Running.mapSelf[2][7][2], 8);
}

TEST_F(VariablesTest, NumberOrText) {
  for (int32_t id : {1600007, 3500000, 9100019, 9180009, 9199999, 9950000, 15000106,
                     1000000001, 1000000099, 1099999999})
    EXPECT_FALSE(Var_IsNumericId(id)) << id;
  for (int32_t id : {INT_MIN, -1, 0, 1000000, 1500000, 1600004, 1600010, 9100018, 15000110,
                     2000000, 8000000, 9000000, 9899999, 1000000000, 1000009900, 1250000000,
                     1400000000})
    EXPECT_TRUE(Var_IsNumericId(id)) << id;
}

TEST_F(VariablesTest, RandomIdsStayInRange) {
  Random_Reset();
  for (int i = 0; i < 200; ++i) {
    const int32_t one = Var_ReadInt(8000001, nullptr);
    EXPECT_TRUE(one == 0 || one == 1);
    const int32_t wide = Var_ReadInt(8999999, nullptr);
    EXPECT_GE(wide, 0);
    EXPECT_LE(wide, 999999);
  }
}

TEST_F(VariablesTest, Strings) {
  struct Case {
    int32_t id;
    const char* read;
  } reads[] = {{123, "<<ERROR>>"},       {0, "<<ERROR>>"},        {-5, "<<ERROR>>"},
               {3000001, ""},            {3999999, ""},           {15000305, ""},
               {15000310, "<<ERROR>>"},  {15099905, ""},          {9900000, ""},
               {2000000, "<<ERROR>>"},   {9180008, "<<ERROR>>"},  {9180069, "<<ERROR>>"},
               {1200000000, "<<ERROR>>"}, {1000000001, ""}};
  for (const Case& c : reads) EXPECT_EQ(Var_ReadString(c.id, nullptr), c.read) << c.id;
  EXPECT_EQ(Reports([] { EXPECT_EQ(Var_ReadString(1500000, nullptr), "<<ERROR>>"); }).count, 1u);

  Var_WriteString(3000002, nullptr, "two");
  EXPECT_EQ(Var_Running.stringVars.size(), 3u);
  EXPECT_EQ(Var_ReadString(3000002, nullptr), "two");
  EXPECT_EQ(Var_ReadString(3000001, nullptr), "");
  // String slots grow for a common event the table does not have.
  Var_WriteString(15000409, nullptr, "nine");
  ASSERT_EQ(Var_Running.commonSelfStrings.size(), 5u);
  EXPECT_EQ(Var_ReadString(15000409, nullptr), "nine");
  EXPECT_EQ(Var_ReadInt(15000400, nullptr), 0);
  // Database text cells.
  Var_WriteString(1000000101, nullptr, "cell");
  EXPECT_EQ(Var_ReadString(1000000101, nullptr), "cell");
  Var_WriteString(1100000301, nullptr, "grown");  // changeable rows grow to data + 1
  EXPECT_EQ(Db_ChangeableDb.typeData[0].rows.size(), 4u);
  EXPECT_EQ(Var_ReadString(1100000301, nullptr), "grown");
  // Graphic names of characters.
  Var_WriteString(9180009, nullptr, "Hero.png");
  EXPECT_EQ(Player.graphicName, "Hero.png");
  EXPECT_EQ(Character_GraphicsChanged, 1);
  Var_WriteString(9180029, nullptr, "Second.png");
  EXPECT_EQ(Player.followers[1].graphicName, "Second.png");
  Var_WriteString(9100059, nullptr, "Ev.png");
  EXPECT_EQ(Event(5).graphicName, "Ev.png");
  EXPECT_EQ(Var_ReadString(9100059, nullptr), "Ev.png");
  EXPECT_EQ(Var_ReadString(9180019, nullptr), "");
  g_calls.clear();
  Var_WriteString(9100069, nullptr, "none.png");   // no event 6
  Var_WriteString(9180069, nullptr, "none.png");   // follower 6
  Var_WriteString(9100058, nullptr, "item8.png");  // not the graphic item
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(VariablesTest, CharacterValues) {
  Game_Event& e = Event(5);
  e.halfX = 7;
  EXPECT_EQ(Var_ReadInt(9100050, nullptr), 3);
  e.halfX = -1;
  EXPECT_EQ(Var_ReadInt(9100050, nullptr), 0);
  e.halfY = -5;
  e.height = 12;
  e.direction = -3;
  e.pixelOffsetX = 4;
  e.pixelOffsetY = -6;
  e.shadow = {200};
  const int32_t expected[] = {0, -2, -1, -5, 12, 200, -3, 4, -6, 0};
  for (int32_t item = 0; item < 10; ++item)
    EXPECT_EQ(Var_ReadInt(9100050 + item, nullptr), expected[item]) << item;
  e.shadow.clear();
  EXPECT_EQ(Var_ReadInt(9100055, nullptr), 0);

  // Writes.
  Var_WriteInt(9180000, 5, nullptr);
  EXPECT_EQ(Player.halfX, 10);
  Var_WriteInt(9180001, INT_MAX, nullptr);  // doubled with wrap-around, no overflow
  EXPECT_EQ(Player.halfY, -2);
  Var_WriteInt(9180012, 9, nullptr);        // follower 1: half-tile X
  EXPECT_EQ(Player.followers[0].halfX, 9);
  Var_WriteInt(9180004, 33, nullptr);
  EXPECT_EQ(Player.height, 33);

  g_calls.clear();
  Player.pixelOffsetX = -1;
  Var_WriteInt(9180007, INT_MAX, nullptr);
  Var_WriteInt(9180008, 10, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Character_MoveByPixels(-2,-2147483648,0)",
                                                "Character_MoveByPixels(-2,0,10)"}));

  // Shadow: the player's also goes to the system state (16 bits), a follower's to its list
  // entry; a map event re-selects its page first.
  Var_WriteInt(9180005, 300, nullptr);
  EXPECT_EQ(Player.shadow[0], 44);
  EXPECT_EQ(SystemState.playerShadow, 300);
  Var_WriteInt(9180025, -1, nullptr);
  EXPECT_EQ(Player.followers[1].shadow[0], 255);
  EXPECT_EQ(SystemState.followerShadows[1], -1);
  g_calls.clear();
  Event(7).shadow = {0};
  Var_WriteInt(9100075, 3, nullptr);
  EXPECT_EQ(Event(7).shadow[0], 3);
  EXPECT_EQ(g_calls, std::vector<std::string>{"Event_SelectPage(7)"});

  // Follower beyond the party: nothing.
  Var_WriteInt(9180060, 5, nullptr);
  EXPECT_EQ(Var_ReadInt(9180060, nullptr), -1);
}

TEST_F(VariablesTest, DirectionWrites) {
  struct Case {
    bool event;
    bool eightDirections;
    int32_t value;
    int16_t stored;
  } cases[] = {
      {true, false, 9, 2},  {true, false, 4, 4},   {true, false, 5, 2},  {true, false, 0, 2},
      {false, false, 9, 8}, {false, false, 7, 8},  {false, false, 1, 2}, {false, false, 5, 2},
      {false, false, 12, 8}, {false, false, -7, 2}, {false, true, 5, 2}, {false, true, 9, 9},
      {true, true, 3, 3},   {false, false, 6, 6},
      // Eight directions: 5 becomes 2 for a map event as for the player; the rest stays in 1-9.
      {true, true, 5, 2},   {true, true, 12, 9},   {true, true, -3, 1},  {true, true, 7, 7},
  };
  for (const Case& c : cases) {
    Game_Character& ch = c.event ? static_cast<Game_Character&>(Event(5)) : Player;
    ch.eightDirections = c.eightDirections;
    g_calls.clear();
    Var_WriteInt(c.event ? 9100056 : 9180006, c.value, nullptr);
    EXPECT_EQ(ch.direction, c.stored) << c.event << " " << c.eightDirections << " " << c.value;
    EXPECT_EQ(g_calls.size(), c.event ? 1u : 0u);  // a map event re-selects its page first
  }
}

TEST_F(VariablesTest, ChangeableDatabaseOfASave) {
  Game_Database save;
  save.typeData.assign(1, NumberAndText(1));
  save.typeData[0].rows[0].ints[0] = 61;
  // Reads address the given database and do not grow it; the running one is untouched.
  EXPECT_EQ(Var_ReadInt(1100000000, &save), 61);
  Var_ReadInt(1100000500, &save);
  EXPECT_EQ(save.typeData[0].rows.size(), 1u);
  EXPECT_EQ(Db_ChangeableDb.typeData[0].rows.size(), 1u);
  // The running game's reads grow it.
  Var_ReadInt(1100000500, nullptr);
  EXPECT_EQ(Db_ChangeableDb.typeData[0].rows.size(), 6u);
  // Writes grow the given one.
  Var_WriteInt(1100000200, 9, &save);
  ASSERT_EQ(save.typeData[0].rows.size(), 3u);
  EXPECT_EQ(save.typeData[0].rows[2].ints[0], 9);
  Var_WriteString(1100000201, &save, "s");
  EXPECT_EQ(Var_ReadString(1100000201, &save), "s");
  EXPECT_EQ(Var_ReadInt(1100000200, nullptr), 0);
  // The user database is the running game's whatever is given.
  Var_WriteInt(1000000100, 4, &save);
  EXPECT_EQ(Db_UserDb.typeData[0].rows[1].ints[0], 4);
}

}  // namespace
}  // namespace vartest
