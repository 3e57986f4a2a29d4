// The game scene (`Game_Scene`): what the screen shows of the map (one sprite per character, the
// tile-map renderer, panorama and fog, the characters' drawing order by screen rows), the
// frame-timing fields of the frame loop and the scene-state table; its construction, refresh
// and destruction, and the drawing of the map scene.
#pragma once

#include <cstdint>
#include <vector>

#include "map/CharacterSprite.h"
#include "map/PanoramaFog.h"
#include "map/TileMapRenderer.h"
#include "presentation/ChoiceWindow.h"
#include "presentation/MessageWindow.h"

// The characters of the map in the order they are drawn: three layers (below the others,
// ordinary, above the others) of buckets a few pixels high, from the top of the screen down. A
// bucket holds ids: 0 and up an index of the map's event list, -10 the player, -10 - n follower n.
struct Game_DrawOrder {
  std::vector<std::vector<int32_t>> layers[3];
  int32_t currentBucket = 0;
  int32_t currentEntry = 0;
  int32_t rowWindow = 0;
  int32_t currentLayer = 0;
  int32_t bucketHeight = 4;  // 2, 4, 5 or 8 pixels: a tile row is 8 buckets (6 for 48-pixel tiles)
  int32_t bucketOffset = 0;  // buckets added above the first row in the extended-view modes
};

// What the order is built from: the screen and tiles, the map, and the two extended-view modes.
struct Scene_OrderView {
  int32_t screenHeight = 480;  // App_ScreenHeight
  int32_t screenScale = 1;
  int32_t tileSize = 32;        // App_TileSize
  int32_t tileCode = 32;        // the tile-size code of the basic data
  int32_t mapHeight = 0;        // tiles
  bool loopY = false;
  bool extendedView = false;    // the first extended-view mode
  bool imageTileMode = false;   // the second (the tile-conversion mode)
  int32_t zoom = 100;           // the map's zoom in percent
  int32_t viewRowOffset = 0;    // in and out: made -1 or less in the extended-view modes
};

// One character as the order sees it.
struct Scene_OrderCharacter {
  int32_t groundY = 0;      // screen pixels, without the jump height
  int32_t graphicHeight = 0;
  bool below = false;
  bool above = false;
};

// The frame loop's timing fields (the frame loop and the game frame keep them).
struct Scene_FrameTiming {
  uint8_t drawFlag = 0;        // this pass draws
  float rateAccumulator = 0;   // drawing-rate factors since the last drawn frame
  int32_t frameStartMs = 0;
  int32_t framePeriod = 17;
  int32_t basePeriod = 17;
  int32_t threeFramePeriod = 50;
  int32_t lastLengths[3] = {17, 17, 17};  // newest first
  int64_t frameStartUs = 0;
  uint8_t presentedFlag = 0;   // the previous pass drew a frame still to be presented
};

struct Game_Scene;
typedef void (*Scene_StateHandler)(Game_Scene& scene);

struct Game_Scene {
  Game_CharacterSprite playerSprite;
  std::vector<Game_CharacterSprite> followerSprites;  // exactly 5 after every refresh
  Game_TileMapRenderer renderer;
  int32_t scrollX = 0;  // the map's scroll in pixels, set by every game frame
  int32_t scrollY = 0;
  Game_Panorama panorama;
  Game_Fog fog;
  std::vector<Game_CharacterSprite> eventSprites;  // one per map event, in list order
  Game_DrawOrder drawOrder;
  Game_MessageWindow messageWindow;  // MsgWin_Current once start-up has built it
  Game_ChoiceWindow choiceWindow;
  Scene_FrameTiming timing;
  Scene_StateHandler stateTable[2] = {nullptr, nullptr};
};

// The bucket height for a tile-size code: code / 8 for 16, 32 and 40, code / 6 for 48; any other
// code is read as 32 (the basic-data reader reports it).
int32_t Scene_BucketHeight(int32_t tileCode);

void Scene_Construct(Game_Scene& scene);
void Scene_Destroy(Game_Scene& scene);
void Scene_DestroySprites(Game_Scene& scene);
// Binds new sprites to the player, the followers and the map events, builds the renderer anew
// and resets the panorama and fog.
void Scene_RefreshSprites(Game_Scene& scene);
// The windows of the frame: the current message and choice windows (none before start-up made
// them), each step done only where a window exists.
void Scene_LoadWindowSkins();
void Scene_ClearWindows();
// The message and choice window skins and the mask screen.
void App_CreateWindowSkinsAndMask(Game_Scene& scene);

// Fills the three layers from the characters (the map's events in list order, then followers
// 1-5, then the player) and the view; `view.viewRowOffset` is written back.
void Scene_SortCharacters(Game_DrawOrder& order, Scene_OrderView& view,
                          const std::vector<Scene_OrderCharacter>& events,
                          const Scene_OrderCharacter followers[5], const Scene_OrderCharacter& player);
// The next id to draw, a tile-row marker (-1000 - map row) or -1 when everything is drawn; s is
// the vertical scroll in pixels.
int32_t Scene_NextCharacterToDraw(Game_DrawOrder& order, const Scene_OrderView& view, int32_t s);
// The view of the live map and the running game.
Scene_OrderView Scene_CurrentOrderView();

// The tone's darkening part as the draw brightness (each component of 0 or less lowers it), unless
// all three components brighten.
void Scene_ApplyToneDarkening();

// The map scene: panorama, the lowest pictures, the lower tile layers, the pictures below 0, the
// characters row by row with each row's upper tiles, the remaining upper tiles and the fog.
void Scene_DrawMap(Game_Scene& scene);
