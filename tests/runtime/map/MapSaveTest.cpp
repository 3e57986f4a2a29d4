// Save records of the characters, the player with followers, the live map and the system
// state: round trips, older formats (whose records are prefixes of the current one), records cut
// at every byte and counts that lie.
#include <cstring>

#include "DataReader.h"
#include "Database.h"
#include "MapTestUtil.h"
#include "runtime/SaveBufferTestUtil.h"

namespace maptest {
namespace {

using vztest::StartReading;
using vztest::Written;

class MapSaveTest : public MapTest {
 protected:
  void TearDown() override {
    Data_Save = Data_Buffer();
    MapTest::TearDown();
  }
  static void Fill(Game_Character& c) {
    c.id = 12;
    c.halfX = 7;
    c.halfY = 9;
    c.height = 3;
    c.erased = 1;
    c.tileGraphic = 40;
    Character_SetGraphic(c, "HeroTX.png");
    c.opacity = 128;
    c.blendMode = 2;
    c.direction = 4;
    c.pattern = 0;
    c.routeForced = 1;
    c.passThrough = 1;
    c.route = Route({Move(3), Move(29, {5})}, 5);
    c.savedRoute = Route({Move(1)});
    c.moveType = 2;
    c.speed = 5;
    c.moveFrequency = 4;
    c.animSpeed = 1;
    c.routeIndex = 1;
    c.savedRouteIndex = 2;
    c.fixedDirection = 1;
    c.alwaysOnTop = 1;
    c.directionSaved = 1;
    c.reservedList = {4, 5};
    c.walkAnim = 0;
    c.stepAnim = 1;
    c.blinkColor = 0x10203;
    c.blinkPeriod = 6;
    c.blinkPhase = 2;
    c.blinkMode = 1;
    c.stepSize = 2;
    c.opacityOffsetEnd = -40;
    c.opacityFadeFrames = 9;
    c.opacityFadeLeft = 3;
    c.overlayChips = {"", "Hat.png"};
    c.cellOverride = 4;
    c.maskDraw = 1;
    c.pixelOffsetX = 3;
    c.pixelOffsetY = 2;
    c.forcedWalkAnim = 1;
    c.standPattern = 0;
    c.pageDirection = 8;
  }
};

TEST_F(MapSaveTest, ACharacterRecordRoundTripsAndOlderFormatsKeepWhatTheyDoNotCarry) {
  Game_Character saved;
  Fill(saved);
  std::vector<uint8_t> bytes = Written([&] { Character_Save(saved); });
  StartReading(bytes, 140, bytes.size());
  Game_Character c;
  ASSERT_TRUE(Character_Load(c));
  EXPECT_EQ(c.graphicName, "HeroTX.png");
  EXPECT_EQ(c.graphicKind, 2);
  EXPECT_EQ(c.quarterX, 7 * 32 + 12);
  EXPECT_EQ(c.quarterY, 9 * 32 + 8);
  EXPECT_EQ(c.route.commands.size(), 2u);
  EXPECT_EQ(c.route.routeFlags, 5);
  EXPECT_EQ(c.savedRoute.commands[0].code, 1);
  EXPECT_EQ(c.reservedList, (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(c.overlayChips, (std::vector<std::string>{"", "Hat.png"}));
  EXPECT_EQ(c.overlayDirty, 1);
  for (auto [a, b] : {std::pair{c.id, 12}, {c.height, 3}, {c.tileGraphic, 40}, {c.stepSize, 2},
                      {c.blinkColor, 0x10203}, {c.blinkMode, 1}, {c.opacityOffsetEnd, -40},
                      {c.opacityFadeLeft, 3}, {c.cellOverride, 4}, {c.forcedWalkAnim, 1},
                      {int32_t{c.opacity}, 128}, {int32_t{c.pattern}, 0}, {int32_t{c.speed}, 5},
                      {int32_t{c.routeIndex}, 1}, {int32_t{c.pageDirection}, 8},
                      {int32_t{c.directionSaved}, 1}, {int32_t{c.stepAnim}, 1}})
    EXPECT_EQ(a, b);

  // Each older format reads a prefix; the fields it does not carry keep their values.
  const struct {
    int16_t format;
    bool walk, blink, step, fade, overlay, forced, stand;
  } formats[] = {{111, false, false, false, false, false, false, false},
                 {112, true, false, false, false, false, false, false},
                 {115, true, true, false, false, false, false, false},
                 {120, true, true, true, false, false, false, false},
                 {133, true, true, true, true, false, false, false},
                 {138, true, true, true, true, true, false, false},
                 {139, true, true, true, true, true, true, false}};
  for (const auto& f : formats) {
    StartReading(bytes, f.format, bytes.size());
    Game_Character old;
    ASSERT_TRUE(Character_Load(old)) << f.format;
    EXPECT_EQ(old.walkAnim, f.walk ? 0 : 1) << f.format;
    EXPECT_EQ(old.blinkPeriod, f.blink ? 6 : 0) << f.format;
    EXPECT_EQ(old.stepSize, f.step ? 2 : 1) << f.format;
    EXPECT_EQ(old.opacityFadeFrames, f.fade ? 9 : 0) << f.format;
    EXPECT_EQ(old.overlayChips.size(), f.overlay ? 2u : 0u) << f.format;
    EXPECT_EQ(old.quarterX, f.overlay ? 7 * 32 + 12 : 7 * 32) << f.format;
    EXPECT_EQ(old.forcedWalkAnim, f.forced ? 1 : 0) << f.format;
    EXPECT_EQ(old.pageDirection, f.stand ? 8 : 2) << f.format;
  }
  // Cut at every byte: the load fails with the overrun flag and never reads past the end.
  for (size_t n = 0; n < bytes.size(); ++n) {
    StartReading(bytes, 140, n);
    Game_Character cut;
    EXPECT_FALSE(Character_Load(cut)) << n;
    EXPECT_EQ(Data_Save.overrun, 1) << n;
  }
}

TEST_F(MapSaveTest, KindsOverlaysAndOverlongNames) {
  const struct {
    const char* name;
    int16_t kind;
  } kinds[] = {{"HeroT.png", 1}, {"HeroTX.png", 2}, {"Hero$.png", -1}, {"Hero$T.PNG", 1},
               {"hero.t.png", 0}, {"aT.Png", 0}};
  for (const auto& k : kinds) EXPECT_EQ(Character_GraphicKindOf(k.name), k.kind) << k.name;
  Game_Character c;
  c.overlayChips = {"a", "b"};
  Character_SetOverlayChip(c, "", 5);
  EXPECT_EQ(c.overlayChips.size(), 2u);
  Character_SetOverlayChip(c, "x", 7);
  EXPECT_EQ(c.overlayChips.size(), 5u);
  EXPECT_EQ(c.overlayChips[4], "x");

  // A name longer than its 16-bit length can say is cut at a character boundary.
  std::string name;
  while (name.size() < 40000) name += "\xE3\x81\x82";  // a three-byte character
  Character_SetGraphic(c, name);
  std::vector<uint8_t> bytes = Written([&] { Character_Save(c); });
  StartReading(bytes, 140, bytes.size());
  Game_Character back;
  ASSERT_TRUE(Character_Load(back));
  EXPECT_EQ(back.graphicName.size(), 32766u - 32766u % 3);
  EXPECT_EQ(back.graphicName, name.substr(0, back.graphicName.size()));
  // A length that is negative or beyond the record fails the load.
  bytes[4 * 4 + 1 + 4] = 0xFF;
  bytes[4 * 4 + 1 + 5] = 0xFF;
  StartReading(bytes, 140, bytes.size());
  EXPECT_FALSE(Character_Load(back));
}

TEST_F(MapSaveTest, ThePlayerRecordCarriesFollowersAndHistories) {
  Player.halfX = 4;
  Player.followers[2].halfX = 9;
  Player.followersLockstep = 1;
  Player.stepped = 1;
  Player.stepHistory = {2, 4, 6};
  Player.pixelHistoryX = {1, -2};
  Player.pixelHistoryY = {3, 4};
  std::vector<uint8_t> bytes = Written([] { Player_Save(); });
  Player_Construct();
  StartReading(bytes, 140, bytes.size());
  ASSERT_TRUE(Player_Load());
  EXPECT_EQ(Player.halfX, 4);
  EXPECT_EQ(Player.followers[2].halfX, 9);
  EXPECT_EQ(Player.followers[2].id, -5);
  EXPECT_EQ(Player.stepHistory, (std::vector<int32_t>{2, 4, 6}));
  EXPECT_EQ(Player.pixelHistoryX, (std::vector<int32_t>{1, -2}));
  EXPECT_EQ(Player.pixelHistoryY, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(Player.followersLockstep, 1);
  for (size_t n = 0; n < bytes.size(); ++n) {
    StartReading(bytes, 140, n);
    EXPECT_FALSE(Player_Load()) << n;
    EXPECT_EQ(Data_Save.overrun, 1) << n;
  }
  EXPECT_EQ(Player.followers.size(), 5u);

  // Format 137: a character record without the fields from the overlay chips on (no chips:
  // 23 bytes), then no followers and no pixel histories, which stay as they were.
  Player_Construct();
  Player.pixelHistoryX = {9};
  Player.pixelHistoryY = {9};
  std::vector<uint8_t> v137 = Written([] { Character_Save(Player); });
  v137.erase(v137.end() - 23, v137.end());
  for (uint8_t b : {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}) v137.push_back(b);
  StartReading(v137, 137, v137.size());
  ASSERT_TRUE(Player_Load());
  EXPECT_EQ(Data_Save.cursor, Data_Save.size);
  EXPECT_EQ(Player.followersLockstep, 1);
  EXPECT_EQ(Player.pixelHistoryX, (std::vector<int32_t>{9}));
}

TEST_F(MapSaveTest, TheLiveMapRecordRoundTripsWithOrWithoutTiles) {
  MakeMap(3, 2);
  SetTile(1, 2, 1, 200005);
  CurrentMap.scrollX = 44;
  CurrentMap.imageNames[31] = "Last.png";
  CurrentMap.tileAttributes[40] = 0x0F;
  Game_Event& e = AddEvent(1, 1, 1);
  e.direction = 6;
  CurrentMap.viewC = 150;
  CurrentMap.spareList = {8};
  std::vector<uint8_t> bytes = Written([] { CurrentMap_Save(); });
  const size_t names = 32 * 5 + 8;  // length and zero each, and "Last.png"
  EXPECT_EQ(bytes.size(), 5 * 4 + 3 * 3 * 2 * 4 + names + 4 + 64 * 4 + 4 +
                              Written([&] { Character_Save(e); }).size() + 11 * 4 + 8);

  MakeMap(3, 2);
  AddEvent(1, 1, 1);
  StartReading(bytes, 140, bytes.size());
  ASSERT_TRUE(CurrentMap_Restore(false));
  EXPECT_EQ(Data_Save.overrun, 0);
  EXPECT_EQ(CurrentMap.scrollX, 44);
  EXPECT_EQ(CurrentMap_GetTileId(4, 2, 1), 1);
  EXPECT_EQ(CurrentMap.imageNames[31], "Last.png");
  EXPECT_EQ(CurrentMap.tileAttributes[40], 0x0F);
  EXPECT_EQ(CurrentMap.events[0].direction, 6);
  EXPECT_EQ(CurrentMap.viewC, 150);
  EXPECT_EQ(CurrentMap.spareList, (std::vector<int32_t>{8}));
  EXPECT_EQ(App_TilesFromMapFile, 0);

  // Format 137 carries 16 image names; its attribute table grows by 16 entries at 16.
  std::vector<uint8_t> v137 = bytes;
  const size_t namesAt = 5 * 4 + 3 * 3 * 2 * 4;
  v137.erase(v137.begin() + static_cast<long>(namesAt + 16 * 5),
             v137.begin() + static_cast<long>(namesAt + names));
  StartReading(v137, 137, v137.size());
  CurrentMap_Restore(false);
  EXPECT_EQ(Data_Save.overrun, 0);
  EXPECT_EQ(CurrentMap.tileAttributes.size(), 80u);
  EXPECT_EQ(CurrentMap.tileAttributes[56], 0x0F);

  // Format 104: no size, no tiles, 8 names, no view effect; the attributes come from the tile
  // set again.
  CurrentMap.tileSetTable.assign(1, Game_TileSet());
  CurrentMap.tileSetTable[0].attributes.assign(64, 7);
  std::vector<uint8_t> v104 = Written([] {
    for (int32_t v : {1, 20, 30}) Data_WriteInt32(Data_Save, v);
    for (int i = 0; i < 8; ++i) Data_WriteString(Data_Save, "");
    Data_WriteInt32(Data_Save, 2);
    Data_WriteInt32(Data_Save, 5);
    Data_WriteInt32(Data_Save, 6);
    Data_WriteInt32(Data_Save, 0);  // no events
    Data_WriteInt32(Data_Save, 0);  // spare list
  });
  StartReading(v104, 104, v104.size());
  CurrentMap_Restore(false);
  EXPECT_EQ(Data_Save.overrun, 0);
  EXPECT_EQ(CurrentMap.scrollY, 30);
  EXPECT_EQ(CurrentMap.tileAttributes, std::vector<int32_t>(64, 7));
  EXPECT_EQ(CurrentMap_GetTileId(4, 2, 1), 1);

  // Without tiles: -1, and the restore keeps the map file's tiles.
  const size_t withTiles = Written([] { CurrentMap_Save(); }).size();
  SystemState.mapTilesNotSaved = 1;
  std::vector<uint8_t> noTiles = Written([] { CurrentMap_Save(); });
  EXPECT_EQ(noTiles.size(), withTiles - 3 * 3 * 2 * 4 + 4);
  SetTile(1, 2, 1, 100000);
  StartReading(noTiles, 140, noTiles.size());
  CurrentMap_Restore(false);
  EXPECT_EQ(Data_Save.overrun, 0);
  EXPECT_EQ(CurrentMap_GetTileId(4, 2, 1), 0);
  EXPECT_EQ(App_TilesFromMapFile, 1);
  // ... but only when the saved size is the map file's.
  MakeMap(4, 2);
  StartReading(noTiles, 140, noTiles.size());
  CurrentMap_Restore(false);
  EXPECT_EQ(Data_Save.overrun, 1);

  // Cut at every byte, and counts that lie: never read past the end.
  for (size_t n = 0; n < bytes.size(); ++n) {
    MakeMap(3, 2);
    AddEvent(1, 1, 1);
    StartReading(bytes, 140, n);
    CurrentMap_Restore(false);
    EXPECT_EQ(Data_Save.overrun, 1) << n;
  }
  std::vector<uint8_t> lying = bytes;
  lying[12] = 0xFF;  // width 255 with tiles that are not there
  StartReading(lying, 140, lying.size());
  CurrentMap_Restore(false);
  EXPECT_EQ(Data_Save.overrun, 1);
  EXPECT_EQ(CurrentMap.mapData.header.width, 3);
  // Sizes whose cells would overflow any 64-bit count of bytes, with tiles or without a map file.
  for (const std::vector<uint8_t>* record : {&bytes, &noTiles})
    for (int32_t side : {INT32_MAX, 0x40000000}) {
      std::vector<uint8_t> huge = *record;
      for (size_t at : {12, 16}) std::memcpy(&huge[at], &side, 4);
      MakeMap(3, 2);
      CurrentMap.mapData.layers.clear();
      StartReading(huge, 140, huge.size());
      CurrentMap_Restore(false);
      EXPECT_EQ(Data_Save.overrun, 1) << side;
    }
}

TEST_F(MapSaveTest, MoreSavedEventsThanTheMapHasAreAddedAndReportedOnReload) {
  MakeMap(3, 2);
  AddEvent(1, 0, 0);
  AddEvent(2, 1, 1).direction = 4;
  std::vector<uint8_t> bytes = Written([] { CurrentMap_Save(); });
  MakeMap(3, 2);
  AddEvent(1, 0, 0);
  StartReading(bytes, 140, bytes.size());
  CurrentMap_Restore(false);
  EXPECT_EQ(CurrentMap.events.size(), 2u);
  EXPECT_EQ(CurrentMap.events[1].direction, 4);
  EXPECT_TRUE(g_reports.empty());  // the warning comes only when the map was reloaded
}

TEST_F(MapSaveTest, TheSystemStateRoundTripsAndOlderFormatsSkipOrKeep) {
  Game_SystemState& s = SystemState;
  s.playTimeSeconds = 77;
  s.currentBgmNumber = 3;
  s.toneEnd[1] = -100;
  s.fogOpacity = 90;
  s.cameraFixed = 1;
  s.partyStrings = {"a", "b"};
  s.followerShadows = {1, 2, 3, 4, 5, 6};
  s.followerSpacing = 7;
  s.textAfterMessage = "after";
  s.stringSlots[1] = "second";
  s.stringSlots[2] = "third";
  s.characterDrawSetting = 12;
  s.moveRouteSetting = 1;
  s.filterB.blurTotal = 33;
  s.displayLanguage = 1;
  s.runtimeFontStrings = {"F"};
  // Type 1 of the system database has 20 rows: music 10 and above is saved as by file name.
  Db_SystemDb.typeData.assign(3, Game_DbTypeData());
  Db_SystemDb.typeData[1].rows.resize(20);
  std::vector<uint8_t> bytes = Written([&] { SysState_Save(s); });
  s.currentBgmNumber = 10;
  EXPECT_EQ(Written([&] { SysState_Save(s); })[10], 0xFD);

  Game_SystemState back;
  StartReading(bytes, 140, bytes.size());
  ASSERT_TRUE(SysState_Load(back));
  EXPECT_EQ(Data_Save.cursor, Data_Save.size);
  EXPECT_EQ(back.playTimeSeconds, 77);
  EXPECT_EQ(back.currentBgmNumber, 3);
  EXPECT_EQ(back.toneEnd[1], -100);
  EXPECT_EQ(back.fogOpacity, 90);
  EXPECT_EQ(back.partyStrings, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(back.followerShadows.size(), 6u);
  EXPECT_EQ(back.followerSpacing, 7);
  EXPECT_EQ(back.textAfterMessage, "after");
  EXPECT_EQ(back.stringSlots[1], "second");
  EXPECT_EQ(back.stringSlots[2], "third");
  EXPECT_EQ(back.filterB.blurTotal, 33);
  EXPECT_EQ(back.displayLanguage, 1);
  EXPECT_EQ(back.runtimeFontStrings, (std::vector<std::string>{"F"}));
  RtSys_SetDisplayLanguage(0);

  // Format 120: the string slots come back, SV 49 and SV 50 stay.
  Game_SystemState mid;
  std::vector<uint8_t> copy = bytes;
  StartReading(copy, 120, copy.size());
  SysState_Load(mid);
  EXPECT_EQ(mid.stringSlots[2], "third");
  EXPECT_EQ(mid.characterDrawSetting, 0);
  EXPECT_EQ(mid.moveRouteSetting, 0);
  // Format 96 carries one more i32 after SV 14, skipped before camera fixed.
  std::vector<uint8_t> old(bytes.begin(), bytes.begin() + 162);
  for (uint8_t b : {0xAA, 0xAA, 0xAA, 0xAA, 0x01, 0x00, 0x00, 0x00}) old.push_back(b);
  Game_SystemState oldest;
  StartReading(old, 96, old.size());
  SysState_Load(oldest);
  EXPECT_EQ(oldest.cameraFixed, 1);
  EXPECT_EQ(oldest.textShadow, 0);

  // Cut at every byte: what fits is read, the rest keeps its value, nothing is read beyond.
  for (size_t n = 0; n < bytes.size(); n += 1) {
    Game_SystemState cut;
    StartReading(bytes, 140, n);
    EXPECT_FALSE(SysState_Load(cut)) << n;
    EXPECT_LE(Data_Save.cursor, static_cast<int32_t>(n));
    if (n + 8 < bytes.size()) {
      EXPECT_TRUE(cut.runtimeFontStrings.empty()) << n;
    }
  }
  RtSys_SetDisplayLanguage(0);
}

}  // namespace
}  // namespace maptest
