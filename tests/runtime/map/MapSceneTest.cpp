// The map scene as vzrun draws it: a character standing on a row is covered by that row's upper
// tiles, one standing on the row below covers them, and the lower tiles are under everyone.
#include "PrivateFolder.h"
#include "VzRunShot.h"
#include "map/MapDrawing.h"
#include "runtime/map/MapDrawFixture.h"

namespace mapdraw {
namespace {

const auto* const g_folder = vztest::UsePrivateFolder("vz-mapscene-test");

class MapSceneTest : public MapDraw {
 protected:
  void TearDown() override {
    VzRunShot_End();
    MapDraw::TearDown();
  }
};

TEST_F(MapSceneTest, UpperTilesCoverTheCharactersOfTheirRowOnly) {
  MakeGame(128, 96, 8, 6);
  SetClass(5 + 32, 1);  // tile 5 belongs above the characters of its row
  Set(1, 3, 2, 5);
  Set(1, 5, 2, 5);
  Character_SetGraphic(Player, "Hero.png");
  Character_PlaceAt(Player, 3, 3, 0);  // stands on row 3, below the tile: covers it
  Game_MapEvent stored = MapEvent_Construct();
  stored.id = 1;
  stored.x = 5;
  stored.y = 2;  // stands on row 2, the tile's own row: covered by it
  stored.pages[0].graphicName = "Hero.png";
  CurrentMap.mapData.events.push_back(stored);
  CurrentMap.events.emplace_back();
  Event_Construct(CurrentMap.events.back(), CurrentMap.mapId, stored);
  VzRunShot_BuildScene();
  Clear(0);
  VzRunShot_DrawMap();
  EXPECT_EQ(Pixel(56, 40), Chip(1, 0));  // the player over the upper tile
  EXPECT_EQ(Pixel(88, 40), Tile(5));     // the upper tile over the event
  EXPECT_EQ(Pixel(88, 20), Chip(1, 0));  // the event's head above the tile
  EXPECT_EQ(Pixel(56, 60), Chip(1, 0));  // the player over the lower layer
  EXPECT_EQ(Pixel(10, 10), Tile(1));
}

}  // namespace
}  // namespace mapdraw
