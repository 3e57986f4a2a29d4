// Map files: header, tile block forms, events and pages, page conditions, and bad files.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "DataReader.h"
#include "DataTestUtil.h"
#include "HangGuard.h"
#include "MapData.h"
#include "VzDecodeShare.h"
#include "MapWriter.h"

namespace {

using datatest::DataTest;
namespace fs = std::filesystem;

Game_EventPage MakePage(int32_t tile, const std::string& graphic) {
  Game_EventPage p;
  p.graphicTile = tile;
  p.graphicName = graphic;
  p.direction = 8;
  p.pattern = 0;
  p.opacity = 128;
  p.blendMode = 1;
  p.trigger = 4;
  p.conditionFlags = {0x21, 0x51, 0x00, 0x20};
  p.leftOperands = {1000003, 2000000, 3, 4};
  p.rightOperands = {5, 6, 7, 8};
  p.route.moveType = 2;
  p.route.commands.push_back({3, {1}, "t"});
  Game_EventCommand c;
  c.args = {210, 1};
  p.commands = {c, Game_EventCommand{}};
  p.rangeBytes = {0, 2, 3, 9};
  return p;
}

Game_MapEvent MakeEvent(int32_t id, const std::string& name, int pages = 2) {
  Game_MapEvent e;
  e.id = id;
  e.name = name;
  e.x = id + 1;
  e.y = id + 2;
  e.extraBytes = {5, 6};
  e.pages.clear();
  for (int i = 0; i < pages; ++i) e.pages.push_back(MakePage(i - 1, name + ".png"));
  return e;
}

Game_MapData MakeMap(int32_t w, int32_t h) {
  Game_MapData m;
  m.header.name = "map";
  m.header.tileSetNumber = 3;
  m.header.width = w;
  m.header.height = h;
  int32_t v = 1;
  m.layers.assign(3, Game_MapLayer(static_cast<size_t>(w), std::vector<int32_t>(static_cast<size_t>(h))));
  for (auto& layer : m.layers)
    for (auto& column : layer)
      for (auto& cell : column) cell = v++;
  return m;
}

const RtSys_MessageBoxRecord* LastBox() {
  size_t n = 0;
  const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&n);
  return n ? &boxes[n - 1] : nullptr;
}
std::string LastBoxText() { return LastBox() ? LastBox()->text : std::string(); }

class MapDataTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    RtSys_SetDisplayLanguage(0);  // the messages are compared in Japanese
    map_ = MapData_Construct();
  }
  bool Load(const Game_MapData& m, const gdw::MapFileOptions& o = {}) {
    datatest::WriteFile("Map001.mps", gdw::MakeMapFile(m, o));
    return MapData_LoadFile(map_, "Map001.mps");
  }
  Game_MapData map_;
};

TEST_F(MapDataTest, ConstructAndDefaults) {
  EXPECT_EQ(map_.spare.size(), 5120u);
  EXPECT_EQ(map_.header.name, "なし");
  EXPECT_EQ(map_.header.width, 20);
  EXPECT_EQ(map_.header.height, 15);
  ASSERT_EQ(map_.layers.size(), 3u);
  EXPECT_EQ(map_.layers[2].size(), 20u);
  EXPECT_EQ(map_.layers[2][19], std::vector<int32_t>(15, kEmptyTile));
  const Game_MapEvent e = MapEvent_Construct();
  EXPECT_EQ(e.id, -1);
  EXPECT_EQ(e.pageCount, 1);
  ASSERT_EQ(e.pages.size(), 1u);
  const Game_EventPage& p = e.pages[0];
  EXPECT_EQ(p.graphicTile, -1);
  EXPECT_EQ(p.direction, 2);
  EXPECT_EQ(p.pattern, 1);
  EXPECT_EQ(p.opacity, 255);
  EXPECT_EQ(p.conditionFlags[3], 0x20);
  EXPECT_EQ(p.rangeBytes, std::vector<uint8_t>(3));
  EXPECT_EQ(p.commands.size(), 1u);
}

TEST_F(MapDataTest, RoundTripBothVersionsPlainAndScrambled) {
  Game_MapData m = MakeMap(2, 2);
  m.events = {MakeEvent(5, "five"), MakeEvent(7, "seven", 1)};
  const struct {
    uint8_t version;
    bool plain;
    uint8_t seeds[3];
  } cases[] = {{0x65, true, {0, 0, 0}}, {0x66, false, {1, 2, 3}}, {0x66, true, {0, 9, 0}}};
  for (const auto& k : cases) {
    gdw::MapFileOptions o;
    o.version = k.version;
    o.file.plain = k.plain;
    std::copy(k.seeds, k.seeds + 3, o.file.seeds);
    map_.spare[7] = 1;
    ASSERT_TRUE(Load(m, o));
    EXPECT_EQ(map_.spare[7], 0);
    EXPECT_EQ(map_.header.name, "map");
    EXPECT_EQ(map_.header.tileSetNumber, 3);
    EXPECT_EQ(map_.header.eventCount, 2);
    // Layer 0 column 0 = (1, 2), column 1 = (3, 4); layer 2 column 1 = (11, 12).
    EXPECT_EQ(map_.layers[0][0], (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(map_.layers[0][1], (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(map_.layers[2][1], (std::vector<int32_t>{11, 12}));
    ASSERT_EQ(map_.events.size(), 2u);
    const Game_MapEvent& e = map_.events[0];
    EXPECT_EQ(e.id, 5);
    EXPECT_EQ(e.name, "five");
    EXPECT_EQ(e.x, 6);
    EXPECT_EQ(e.y, 7);
    EXPECT_EQ(e.pageCount, 2);
    EXPECT_EQ(e.extraBytes, (std::vector<uint8_t>{5, 6}));
    ASSERT_EQ(e.pages.size(), 2u);
    const Game_EventPage& p = e.pages[1];
    const Game_EventPage w = MakePage(0, "five.png");
    EXPECT_EQ(p.graphicTile, 0);
    EXPECT_EQ(p.graphicName, "five.png");
    EXPECT_EQ(p.direction, 8);
    EXPECT_EQ(p.pattern, 0);
    EXPECT_EQ(p.opacity, 128);
    EXPECT_EQ(p.blendMode, 1);
    EXPECT_EQ(p.trigger, 4);
    EXPECT_EQ(p.conditionFlags, w.conditionFlags);
    EXPECT_EQ(p.leftOperands, w.leftOperands);
    EXPECT_EQ(p.rightOperands, w.rightOperands);
    EXPECT_EQ(p.route.moveType, 2);
    ASSERT_EQ(p.route.commands.size(), 1u);
    EXPECT_EQ(p.route.commands[0].text, "t");
    EXPECT_EQ(p.storedCommandCount, 2);
    ASSERT_EQ(p.commands.size(), 2u);
    EXPECT_EQ(p.commands[0].args, (std::vector<int32_t>{210, 1}));
    EXPECT_EQ(p.commands[1].args[0], -1);
    EXPECT_EQ(p.rangeBytes, (std::vector<uint8_t>{0, 2, 3, 9}));
    EXPECT_EQ(map_.events[1].pages.size(), 1u);
    EXPECT_EQ(datatest::g_endCalls, 0);
  }
}

TEST_F(MapDataTest, EmptyTileBlockFormSkipsFourBytes) {
  Game_MapData m = MakeMap(1, 1);
  m.events = {MakeEvent(1, "e")};
  gdw::MapFileOptions o;
  o.emptyTileBlock = true;
  ASSERT_TRUE(Load(m, o));
  for (int l = 0; l < 3; ++l) EXPECT_EQ(map_.layers[static_cast<size_t>(l)][0][0], kEmptyTile);
  ASSERT_EQ(map_.events.size(), 1u);
  EXPECT_EQ(map_.events[0].name, "e");
}

TEST_F(MapDataTest, EventsAreSortedByIdKeepingFileOrder) {
  Game_MapData m = MakeMap(1, 1);
  m.events = {MakeEvent(5, "a", 1), MakeEvent(2, "b", 1), MakeEvent(9, "c", 1), MakeEvent(2, "d", 1)};
  ASSERT_TRUE(Load(m));
  std::vector<std::string> names;
  for (const auto& e : map_.events) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "d", "a", "c"}));
  EXPECT_EQ(MapEvent_FindIndexById(map_, 2), 0);
  EXPECT_EQ(MapEvent_FindIndexById(map_, 9), 3);
  EXPECT_EQ(MapEvent_FindIndexById(map_, 4), -1);
}

// A crowded map (events on one tile, ids shared in pairs, gaps between): every id is found at the
// first of its events and a missing one nowhere. Steps look their event up, so a lookup must not
// walk the whole list: all of them together end well within the guard.
TEST(MapEventLookupTest, FindsTheFirstEventOfEachIdInACrowdedMap) {
  const vztest::HangGuard guard("the lookups in a crowded map", std::chrono::seconds(60));
  constexpr int32_t kEvents = 100000;
  Game_MapData map;
  map.events.resize(kEvents);
  for (int32_t i = 0; i < kEvents; ++i) {
    Game_MapEvent& e = map.events[static_cast<size_t>(i)];
    e.id = i / 2 * 3;
    e.pages.clear();
  }
  int32_t wrong = 0;
  for (int round = 0; round < 8; ++round) {  // the steps of a few frames
    for (int32_t i = 0; i < kEvents; i += 2) {
      wrong += MapEvent_FindIndexById(map, i / 2 * 3) != i;
      wrong += MapEvent_FindIndexById(map, i / 2 * 3 + 1) != -1;
    }
  }
  EXPECT_EQ(wrong, 0);
  for (int32_t missing : {-1, INT32_MIN, kEvents / 2 * 3, INT32_MAX}) EXPECT_EQ(MapEvent_FindIndexById(map, missing), -1);
  EXPECT_EQ(MapEvent_FindIndexById(Game_MapData(), 0), -1);
}

TEST_F(MapDataTest, ShortRangeBytesKeepThree) {
  Game_MapData m = MakeMap(1, 1);
  Game_MapEvent e = MakeEvent(1, "r", 1);
  e.pages[0].rangeBytes = {7};
  e.pageCount = 1;
  m.events = {e};
  ASSERT_TRUE(Load(m));
  EXPECT_EQ(map_.events[0].pages[0].rangeBytes, (std::vector<uint8_t>{7, 0, 0}));
}

TEST_F(MapDataTest, ShiftJisAndOverlongNames) {
  Game_MapData m = MakeMap(1, 1);
  m.header.name = "\x83\x7d\x83\x62\x83\x76";  // "マップ"
  Game_MapEvent e = MakeEvent(1, std::string(700, 'e'), 1);
  e.pages[0].graphicName = "\x82\xa0";  // "あ"
  m.events = {e};
  gdw::MapFileOptions o;
  o.file.utf8 = false;
  ASSERT_TRUE(Load(m, o));
  EXPECT_EQ(map_.header.name, "マップ");
  EXPECT_EQ(map_.events[0].name, std::string(511, 'e'));
  EXPECT_EQ(map_.events[0].pages[0].graphicName, "あ");
}

// A map that is not there ends the game: its box offers nothing but OK.
TEST_F(MapDataTest, MissingFileAndEmptyName) {
  map_.header.name = "unchanged";
  EXPECT_FALSE(MapData_LoadFile(map_, "Nope.mps"));
  EXPECT_EQ(LastBoxText(), "マップファイル Nope.mps がありません" + datatest::kLogNote);
  EXPECT_EQ(LastBox()->type, static_cast<unsigned>(RtSys_MB_OK));
  EXPECT_FALSE(MapData_LoadFile(map_, ""));
  EXPECT_EQ(LastBoxText(), "マップファイル名が設定されていないマップに移動しようとしました。" + datatest::kLogNote);
  EXPECT_EQ(LastBox()->type, static_cast<unsigned>(RtSys_MB_OK));
  EXPECT_EQ(map_.header.name, "unchanged");
}

// A map file larger than any a game reads whole is refused before it is read, said as that with its
// path, and stays where it is; nothing of it stays charged.
TEST_F(MapDataTest, AFilePastTheBoundOfAWholeReadIsRefusedUnread) {
  datatest::WriteFile("Map001.mps", gdw::MakeMapFile(MakeMap(4, 3), {}));
  fs::resize_file("Map001.mps", (uintmax_t{64} << 20) + 1);
  const int64_t before = VuZor::DecodeShare_Used();
  EXPECT_FALSE(MapData_LoadFile(map_, "Map001.mps"));
  EXPECT_NE(LastBoxText().find("Map001.mps is not loaded: its file of 65 MiB is larger than a file read whole may be "
                               "(64 MiB)."),
            std::string::npos)
      << LastBoxText();
  EXPECT_EQ(LastBoxText().find("がありません"), std::string::npos) << LastBoxText();
  EXPECT_EQ(VuZor::DecodeShare_Used(), before);
  EXPECT_EQ(datatest::g_endCalls, 0);
  EXPECT_TRUE(fs::exists("Map001.mps"));
}

// A map is read however full the decode share is, and counted in it while it is held: the game
// cannot go on without it.
TEST_F(MapDataTest, AMapIsReadWhenTheShareIsFullAndCountedWhileHeld) {
  datatest::WriteFile("Map001.mps", gdw::MakeMapFile(MakeMap(4, 3), {}));
  const int64_t size = static_cast<int64_t>(fs::file_size("Map001.mps"));
  const int64_t filler = VuZor::DecodeShare_Limit() - VuZor::DecodeShare_Used();
  VuZor::DecodeShare_TakeAnyway(filler);
  const int64_t before = VuZor::DecodeShare_Used();
  ASSERT_EQ(Data_LoadFile("Map001.mps"), 1);
  EXPECT_EQ(VuZor::DecodeShare_Used(), before + size);
  Data_FreeFile();
  EXPECT_EQ(VuZor::DecodeShare_Used(), before);
  EXPECT_TRUE(MapData_LoadFile(map_, "Map001.mps"));
  EXPECT_EQ(map_.header.width, 4);
  VuZor::DecodeShare_Give(filler);
}

// A name from the data that leaves the data folder finds no map, and a damaged file out there is
// neither read nor renamed.
TEST_F(MapDataTest, NamesLeavingTheDataFolderFindNothing) {
  fs::create_directories("data");
  datatest::WriteFile("Map001.mps", {1, 2, 3});
  const std::string saved = Data_FolderPath;
  Data_FolderPath = "data/";
  for (const char* name : {"../Map001.mps", "x/../../Map001.mps"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(MapData_LoadFile(map_, name));
    EXPECT_EQ(LastBoxText(), std::string("マップファイル data/") + name + " がありません" + datatest::kLogNote);
  }
  Data_FolderPath = saved;
  EXPECT_EQ(datatest::g_endCalls, 0);
  EXPECT_TRUE(fs::exists("Map001.mps"));
  EXPECT_FALSE(fs::exists("Map001.mps.broken"));
}

// A map file, or a folder of maps, that is a link out of the game folder is not read; a link that
// stays inside is.
TEST_F(MapDataTest, LinksOutOfTheGameFolderFindNothing) {
  const vztest::TempFolder temp("vz-outside");
  ASSERT_FALSE(temp.empty());
  const fs::path outside = temp.path();
  const std::vector<uint8_t> bytes = gdw::MakeMapFile(MakeMap(4, 3), {});
  std::ofstream(outside / "Map001.mps", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<std::streamsize>(bytes.size()));
  datatest::WriteFile("Map001.mps", bytes);
  fs::create_symlink(outside / "Map001.mps", "Linked.mps");
  fs::create_directory_symlink(outside, "Maps");
  fs::create_symlink("Map001.mps", "Alias.mps");
  for (const char* name : {"Linked.mps", "Maps/Map001.mps"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(MapData_LoadFile(map_, name));
    EXPECT_EQ(LastBoxText(), std::string("マップファイル ") + name + " がありません" + datatest::kLogNote);
  }
  EXPECT_TRUE(MapData_LoadFile(map_, "Alias.mps"));
  EXPECT_EQ(map_.header.width, 4);
}

// A version byte of no map format is refused with the map box (the file may be of another
// kind, or of a format this player does not know): it stays where it is, the map left reset.
TEST_F(MapDataTest, RefusedFiles) {
  const std::string box = "エラー：マップデータ Map001.mps が破損しているか、\r\nマップファイル形式ではありません。" + datatest::kLogNote;
  Game_MapData m = MakeMap(1, 1);
  m.events = {MakeEvent(1, "e", 1)};
  for (const uint8_t version : {0x64, 0x67, 0x00}) {
    SCOPED_TRACE(static_cast<int>(version));
    gdw::MapFileOptions wrongVersion;
    wrongVersion.version = version;
    datatest::WriteFile("Map001.mps", gdw::MakeMapFile(m, wrongVersion));
    map_ = MakeMap(2, 2);
    map_.events = {MakeEvent(3, "old")};
    EXPECT_FALSE(MapData_LoadFile(map_, "Map001.mps"));
    EXPECT_EQ(LastBoxText(), box);
    // Nothing half-read is left: default header, no layers, no events.
    EXPECT_TRUE(map_.events.empty());
    EXPECT_TRUE(map_.layers.empty());
    EXPECT_EQ(map_.header.width, 20);
    EXPECT_EQ(datatest::g_endCalls, 0);
    EXPECT_TRUE(fs::exists("Map001.mps"));
  }
}

// Files cut short, lying about their counts or holding sizes or counts that cannot be are damaged:
// renamed ".broken", reported and the program ended, with nothing half-read left.
TEST_F(MapDataTest, CutAndLyingFilesAreDamaged) {
  Game_MapData m = MakeMap(2, 3);
  m.events = {MakeEvent(1, "a"), MakeEvent(2, "b")};
  const std::vector<uint8_t> good = gdw::MakeMapFile(m);
  std::vector<std::vector<uint8_t>> cases;
  Game_MapData negative = MakeMap(1, 1);
  negative.header.width = -2;
  cases.push_back(gdw::MakeMapFile(negative));
  Game_MapData hugeEmpty = MakeMap(0, 0);
  hugeEmpty.header.width = 100000;
  hugeEmpty.header.height = 100000;
  gdw::MapFileOptions emptyBlock;
  emptyBlock.emptyTileBlock = true;
  cases.push_back(gdw::MakeMapFile(hugeEmpty, emptyBlock));  // an empty block of 10^10 cells
  // Width 2,000,000,000 and height 0: no cell, but every column would be a list of its own.
  std::vector<uint8_t> wideNoHeight = gdw::MakeMapFile(MakeMap(0, 0));
  wideNoHeight[37 + 3] = 0x77;
  cases.push_back(wideNoHeight);
  Game_MapData noCommands = m;
  noCommands.events[1].pages[0].commands.clear();
  cases.push_back(gdw::MakeMapFile(noCommands));
  for (size_t cut = 0; cut < good.size(); cut += 29) cases.emplace_back(good.begin(), good.begin() + cut);
  cases.emplace_back(good.begin(), good.end() - 1);
  gdw::MapFileOptions lie;
  lie.eventCountOverride = 3;
  cases.push_back(gdw::MakeMapFile(m, lie));
  lie.eventCountOverride = 50000000;
  cases.push_back(gdw::MakeMapFile(m, lie));
  // A header of 4000 x 4000 tiles in front of a 1 x 1 tile block: the block cannot be there.
  std::vector<uint8_t> wide = gdw::MakeMapFile(MakeMap(1, 1));
  wide[37 + 1] = 0x0F;  // width 0x0F01 (the name "map" puts the width at 37)
  wide[41 + 1] = 0x0F;
  cases.push_back(wide);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    fs::remove("Map001.mps.broken");
    datatest::WriteFile("Map001.mps", cases[i]);
    datatest::g_endCalls = 0;
    map_ = MakeMap(2, 2);
    EXPECT_FALSE(MapData_LoadFile(map_, "Map001.mps"));
    EXPECT_EQ(datatest::g_endCalls, 1);
    EXPECT_TRUE(fs::exists("Map001.mps.broken"));
    EXPECT_TRUE(map_.events.empty());
    EXPECT_TRUE(map_.layers.empty());
  }
  // Every tile number loads as it stands: the first and last of each kind (base 0 and 99999,
  // autotile slots 0 and 31), autotile numbers past the last slot (such a cell draws nothing) and
  // numbers below 0 (told when the cell is drawn); the file stays where it is.
  fs::remove("Map001.mps.broken");
  for (const int32_t tile : {0, 99999, 100000, 3204444, 3299999, 3300000, 1842000000, INT32_MAX, -1, -5, -724665099,
                             INT32_MIN}) {
    SCOPED_TRACE(tile);
    datatest::g_endCalls = 0;
    Game_MapData edge = m;
    edge.layers[2][1][2] = tile;
    ASSERT_TRUE(Load(edge));
    EXPECT_EQ(map_.layers[2][1][2], tile);
    EXPECT_EQ(map_.events.size(), 2u);
    EXPECT_EQ(datatest::g_endCalls, 0);
    EXPECT_FALSE(fs::exists("Map001.mps.broken"));
  }
}

int32_t FakeRead(int32_t id) {
  // Literals as themselves; variable IDs read as the ID minus a million, so tests see which
  // ID was asked for.
  return id < 1000000 ? id : id - 1000000;
}

int32_t BitsRead(int32_t id) {
  switch (id) {
    case 2000001: return -1;  // every bit
    case 2000002: return 0xFF;
    case 2000003: return 2000003 | (1 << 30);
    case 2000004: return 2000003;
    default: return id;
  }
}

// Operator 6 with a variable on the right: the bits of the variable's value are taken, and the
// result is compared with the right operand as stored (the variable's ID), not with its value.
TEST(PageCondition, BitsOperatorComparesWithTheStoredRightOperand) {
  const struct {
    int32_t left, right;
    bool pass;
  } cases[] = {{2000001, 2000002, false}, {2000004, 2000003, true}, {2000001, 2000003, false}};
  for (const auto& k : cases) {
    Game_EventPage p;
    p.conditionFlags = {0x61, 0x00, 0x00, 0x00};
    p.leftOperands[0] = k.left;
    p.rightOperands[0] = k.right;
    EXPECT_EQ(EventPage_TestConditionWith(p, 0, BitsRead), k.pass) << k.left << " " << k.right;
  }
}

TEST(PageCondition, OperatorsAndOwnVariables) {
  const struct {
    uint8_t flags[4];
    int32_t left, right;
    int32_t eventId;
    bool pass;
  } cases[] = {
      {{0x21, 0x00, 0x01, 0x01}, 5, 5, 0, true},    // an unused condition ends the test
      {{0x21, 0x21, 0x00, 0x00}, 5, 6, 0, false},
      {{0x01, 0x00, 0x00, 0x00}, 6, 5, 0, true},    // 0 greater
      {{0x01, 0x00, 0x00, 0x00}, 5, 5, 0, false},
      {{0x11, 0x00, 0x00, 0x00}, 5, 5, 0, true},    // 1 greater or equal
      {{0x31, 0x00, 0x00, 0x00}, 5, 6, 0, true},    // 3 less or equal
      {{0x41, 0x00, 0x00, 0x00}, 6, 6, 0, false},   // 4 less
      {{0x51, 0x00, 0x00, 0x00}, 6, 5, 0, true},    // 5 not equal
      {{0x61, 0x00, 0x00, 0x00}, 7, 5, 0, true},    // 6: (7 AND 5) = 5
      {{0x61, 0x00, 0x00, 0x00}, 7, 3, 0, true},
      {{0x61, 0x00, 0x00, 0x00}, 7, 8, 0, false},
      {{0x71, 0x00, 0x00, 0x00}, 1, 1, 0, false},   // 7 and above: never
      {{0xF1, 0x00, 0x00, 0x00}, 1, 1, 0, false},
      // Left 1,000,003 on event 12 reads 1,000,123; right 1,000,003 stays itself.
      {{0x21, 0x00, 0x00, 0x00}, 1000003, 123, 12, true},
      {{0x21, 0x00, 0x00, 0x00}, 3, 1000003, 12, true},
      // Right 1,100,004 on event 12 is the event's own 1,000,124; 9,190,001 is 9,100,121.
      {{0x21, 0x00, 0x00, 0x00}, 124, 1100004, 12, true},
      {{0x21, 0x00, 0x00, 0x00}, 9190001, 9100121, 12, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.flags[0]) << " " << k.left << " " << k.right);
    Game_EventPage p;
    for (int c = 0; c < 4; ++c) {
      p.conditionFlags[static_cast<size_t>(c)] = k.flags[c];
      p.leftOperands[static_cast<size_t>(c)] = k.left;
      p.rightOperands[static_cast<size_t>(c)] = k.right;
    }
    // Later conditions compare 0 with 1 so that only the first decides when they are used.
    for (int c = 1; c < 4; ++c) {
      p.leftOperands[static_cast<size_t>(c)] = 0;
      p.rightOperands[static_cast<size_t>(c)] = 1;
    }
    EXPECT_EQ(EventPage_TestConditionWith(p, k.eventId, FakeRead), k.pass);
  }
  Game_EventPage all;
  all.conditionFlags = {0x21, 0x21, 0x21, 0x21};
  EXPECT_TRUE(EventPage_TestConditionWith(all, 0, FakeRead));  // four conditions 0 = 0
}

}  // namespace
