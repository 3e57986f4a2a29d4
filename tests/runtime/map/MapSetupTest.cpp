// Setting up the live map from a map file written with the project's writers and the system
// database's row of the map: events, tile set, loop, panorama, parallel runners, damaged maps and
// the test play's tile reload.
#include <filesystem>
#include <fstream>

#include "CommonEvent.h"
#include "Database.h"
#include "MapTestUtil.h"
#include "MapWriter.h"
#include "map/PanoramaFog.h"
#include "Variables.h"

namespace maptest {
namespace {

// Checks how a map number becomes the live map. WriteMap stores a small map as a real file and
// points that number's row in the system database at it; CurrentMap_Setup or
// CurrentMap_ReloadTiles then reads it back. SetUp needs the globals built by MapTest::SetUp and
// fills the tables behind a load: database types, common events and tile sets. A test has to write
// a map before loading its number, and the results are read from CurrentMap, SystemState and
// SystemInfo.
class MapSetupTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    // An absolute path, while WriteMap uses paths relative to the current folder; the two agree
    // only as long as the current folder stays the same.
    Data_FolderPath = std::filesystem::current_path().string() + "/Data/";
    std::filesystem::create_directories("Data/MapData");
    Db_SystemDb.typeData.assign(24, Game_DbTypeData());
    for (Game_DbTypeData& t : Db_SystemDb.typeData) t.rows.clear();
    Db_SystemDb.typeData[14].rows.resize(20);
    Game_DbTypeData& maps = Db_SystemDb.typeData[0];
    maps.itemKinds = {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003};
    Db_LinkAll();
    CommonEvent_Table.resize(3);
    CommonEvent_Table[1].trigger = 3;     // parallel
    CommonEvent_Table[2].trigger = 0x22;  // parallel while V[1] == 1
    CommonEvent_Table[2].conditionVariable = 2000001;
    CommonEvent_Table[2].conditionValue = 1;
    Var_Construct();
    // Sets 0 and 1 exist, so 2 is the first number out of range. Attributes are indexed by tile
    // id: chip 1, which WriteMap places, is 1 + 32 = entry 33.
    CurrentMap.tileSetTable.assign(2, Game_TileSet());
    CurrentMap.tileSetTable[1].attributes.assign(40, 0);
    CurrentMap.tileSetTable[1].attributes[33] = 0x0F;
    CurrentMap.tileSetTable[1].imageNames[5] = "Set1.png";
  }

  // Map row `id` names file "MapData/<name>.mps"; the map has two events named alike.
  static void WriteMap(int32_t id, const std::string& name, int32_t tileSet, int32_t w, int32_t h,
                       int32_t loop = 0, int32_t panorama = -1, const std::string& panoramaText = "") {
    Game_MapData map = MapData_Construct();
    map.header.tileSetNumber = tileSet;
    map.header.width = w;
    map.header.height = h;
    MapData_InitLayers(map);
    // The guard lets maps without width or height be written too, since those have no cell (1, 0).
    if (w > 1 && h > 0) map.layers[0][1][0] = 1;
    for (int32_t i : {3, 4}) {
      Game_MapEvent e = MapEvent_Construct();
      e.id = i;
      e.name = "Twin";
      e.x = i;
      e.y = 1;
      e.pages[0].graphicName = "E.png";
      map.events.push_back(e);
    }
    const std::vector<uint8_t> bytes = gdw::MakeMapFile(map);
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // load opens it.
    std::ofstream("Data/MapData/" + name + ".mps", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Game_DbTypeData& maps = Db_SystemDb.typeData[0];
    // Grows the table only when needed, so rows of maps written earlier stay valid.
    if (maps.rows.size() <= static_cast<size_t>(id)) maps.rows.resize(static_cast<size_t>(id) + 1);
    Game_DbDataRow& row = maps.rows[static_cast<size_t>(id)];
    row.ints = {-1, -1, loop, panorama};
    row.strings = {"MapData/" + name + ".mps", "", "", panoramaText};
  }
};

TEST_F(MapSetupTest, AMapFileBecomesTheLiveMap) {
  WriteMap(2, "Field", 1, 6, 4, 3, -3, "Pano.png\r\n3\n-2\n5");
  ASSERT_TRUE(CurrentMap_Setup(2));
  const Game_CurrentMap& m = CurrentMap;
  EXPECT_EQ(m.mapId, 2);
  EXPECT_EQ(m.width, 6);
  EXPECT_EQ(m.height, 4);
  ASSERT_EQ(m.events.size(), 2u);
  EXPECT_EQ(m.events[1].id, 4);
  // Positions are doubled into half tiles: x 4 becomes 8.
  EXPECT_EQ(m.events[1].halfX, 8);
  EXPECT_EQ(m.events[1].graphicName, "E.png");
  EXPECT_EQ(m.eventNameIndex.at("Twin"), 4);  // the later of two events named alike
  EXPECT_EQ(m.imageNames[5], "Set1.png");
  EXPECT_FALSE(CurrentMap_IsPassable(2, -1, 0, 0, 1));  // chip 1 (id 33) is closed in set 1
  EXPECT_EQ(m.loopX, 1);
  EXPECT_EQ(m.loopY, 1);
  // Panorama -3 takes the picture from the row's text, one value a line: name, speed x, speed y,
  // parallax.
  EXPECT_EQ(SystemState.panoramaImage, "Pano.png");
  EXPECT_EQ(SystemState.panoramaSpeedX, 3);
  EXPECT_EQ(SystemState.panoramaSpeedY, -2);
  EXPECT_EQ(SystemState.panoramaParallax, 5);
  EXPECT_EQ(App_PanoramaByFileName, 1);
  // Entries for both parallel common events; a runner only where the condition holds.
  ASSERT_EQ(m.commonRunners.size(), 2u);
  EXPECT_EQ(m.commonRunners[0].runners.size(), 1u);
  EXPECT_EQ(m.commonRunners[1].runners.size(), 0u);
  Var_WriteInt(2000001, 1, nullptr);
  // m refers to CurrentMap itself, so the runner started here shows up in it.
  CurrentMap_RefreshEvents();
  EXPECT_EQ(m.commonRunners[1].runners.size(), 1u);

  // A transfer keeps the runners where they are.
  CurrentMap.commonRunners[0].runners[0].line = 7;
  // Tile set 0, no loop and an empty panorama text: each must replace what Field left behind, and
  // -3 without a name ends as number -1.
  WriteMap(3, "Other", 0, 2, 2, 0, -3, "");
  ASSERT_TRUE(CurrentMap_Setup(3));
  EXPECT_EQ(CurrentMap.commonRunners[0].runners[0].line, 7);
  EXPECT_EQ(SystemState.panoramaNumber, -1);
  EXPECT_EQ(SystemState.panoramaImage, "");
  EXPECT_EQ(App_PanoramaByFileName, 0);
  EXPECT_EQ(CurrentMap.loopX, 0);
}

TEST_F(MapSetupTest, DamagedMapsEndTheGameAndKeepTheLiveMap) {
  WriteMap(2, "Field", 1, 6, 4);
  ASSERT_TRUE(CurrentMap_Setup(2));
  // One defect a row: a tile set past the end of the table, one below zero, no width, no height.
  // The last two use tile set 0, which exists, so only their size can fail them.
  const struct {
    int32_t tileSet, w, h;
  } damaged[] = {{2, 6, 4}, {-1, 6, 4}, {0, 0, 4}, {0, 6, 0}};
  for (const auto& d : damaged) {
    WriteMap(5, "Bad", d.tileSet, d.w, d.h);
    // Set back on each pass, so that the -1 below comes from this load and not from the one
    // before.
    SystemInfo.sceneState = 1;
    EXPECT_FALSE(CurrentMap_Setup(5));
    EXPECT_EQ(SystemInfo.sceneState, -1);
    EXPECT_EQ(CurrentMap.width, 6);
    EXPECT_EQ(CurrentMap.events.size(), 2u);
  }
  SystemInfo.sceneState = 1;
  // Row 5 is still there from the loop; only its file name changes, to a file that was never
  // written.
  Db_SystemDb.typeData[0].rows[5].strings[0] = "MapData/Missing.mps";
  EXPECT_FALSE(CurrentMap_Setup(5));
  EXPECT_EQ(SystemInfo.sceneState, -1);
}

TEST_F(MapSetupTest, TheTestPlayReloadTakesOnlyTheTiles) {
  WriteMap(2, "Field", 1, 6, 4);
  ASSERT_TRUE(CurrentMap_Setup(2));
  // Alters the live cell only. The file still holds 1 there, so the reload has to bring back tile
  // id 1 + 32 = 33, while the scroll position set next must survive.
  SetTile(0, 1, 0, 100000);
  CurrentMap.scrollX = 12;
  ASSERT_TRUE(CurrentMap_ReloadTiles(2));
  EXPECT_EQ(CurrentMap_GetTileId(2, 0, 0), 33);
  EXPECT_EQ(CurrentMap.scrollX, 12);
  EXPECT_EQ(CurrentMap.events.size(), 2u);
}

}  // namespace
}  // namespace maptest
