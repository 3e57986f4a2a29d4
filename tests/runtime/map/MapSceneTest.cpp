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
  // A map event standing on tile (x, y) with one page of that graphic (and those option bits).
  static void AddEvent(int32_t id, int32_t x, int32_t y, const char* graphic, int options = -1) {
    Game_MapEvent stored = MapEvent_Construct();
    stored.id = id;
    stored.x = x;
    stored.y = y;
    stored.pages[0].graphicName = graphic;
    if (options >= 0) stored.pages[0].route.optionBits = static_cast<uint8_t>(options);
    CurrentMap.mapData.events.push_back(stored);
    CurrentMap.events.emplace_back();
    Event_Construct(CurrentMap.events.back(), CurrentMap.mapId, stored);
  }
};

TEST_F(MapSceneTest, UpperTilesCoverTheCharactersOfTheirRowOnly) {
  MakeGame(128, 96, 8, 6);
  SetClass(5 + 32, 1);  // tile 5 belongs above the characters of its row
  Set(1, 3, 2, 5);
  Set(1, 5, 2, 5);
  Character_SetGraphic(Player, "Hero.png");
  Character_PlaceAt(Player, 3, 3, 0);  // stands on row 3, below the tile: covers it
  AddEvent(1, 5, 2, "Hero.png");  // stands on row 2, the tile's own row: covered by it
  VzRunShot_BuildScene();
  Clear(0);
  VzRunShot_DrawMap();
  EXPECT_EQ(Pixel(56, 40), Chip(1, 0));  // the player over the upper tile
  EXPECT_EQ(Pixel(88, 40), Tile(5));     // the upper tile over the event
  EXPECT_EQ(Pixel(88, 20), Chip(1, 0));  // the event's head above the tile
  EXPECT_EQ(Pixel(56, 60), Chip(1, 0));  // the player over the lower layer
  EXPECT_EQ(Pixel(10, 10), Tile(1));
}

// An event the player may stand on (it lets others through) lies under everyone and under every
// upper tile row, even where its feet are lower on the screen; an event that blocks is drawn by
// its row as before.
TEST_F(MapSceneTest, EventsOneStandsOnLieUnderTheCharactersAndTheUpperTiles) {
  MakeGame(128, 96, 8, 6);
  SetClass(5 + 32, 1);
  Set(1, 1, 3, 5);
  Set(1, 5, 3, 5);
  Character_SetGraphic(Player, "Hero.png");
  Character_PlaceAt(Player, 3, 3, 0);
  // All three stand on row 4, one row below the player and the upper tiles: by their rows alone
  // each would be drawn over them.
  AddEvent(1, 3, 4, "Hero$.png", 0x08);  // passes others through
  AddEvent(2, 1, 4, "Hero$.png", 0x08);
  AddEvent(3, 5, 4, "Hero$.png", 0x00);  // blocks
  VzRunShot_BuildScene();
  Clear(0);
  VzRunShot_DrawMap();
  EXPECT_EQ(Pixel(56, 56), Chip(1, 0));  // the player over the event under it
  EXPECT_EQ(Pixel(24, 56), Tile(5));     // the upper tile of the row above over that event
  EXPECT_EQ(Pixel(24, 72), Single());    // its own lower part, over the lower layer
  EXPECT_EQ(Pixel(88, 56), Single());    // the blocking event over the upper tile of the row above
}

}  // namespace
}  // namespace mapdraw
