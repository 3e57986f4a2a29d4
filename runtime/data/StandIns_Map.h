// Operations of the live map and the characters that the globals call before that subsystem
// exists. Each does nothing; the map subsystem replaces this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MapData.h"
#include "TileSet.h"

// The fields of a character that the interpreter reads and writes (`Game_Character`).
// Positions in half tiles unless named quarter pixels.
struct Game_Character {
  virtual ~Game_Character() = default;
  // The refresh hook: a map event re-selects its active page; other characters do nothing.
  virtual void Refresh() {}

  int32_t id = 0;  // the map event's id; -2 the player; -3 to -7 followers 1 to 5
  uint8_t isPlayer = 0;
  uint8_t isFollower = 0;
  int32_t halfX = 0;
  int32_t halfY = 0;
  int32_t quarterX = 0;
  int32_t quarterY = 0;
  int32_t height = 0;
  int16_t direction = 2;
  uint8_t eightDirections = 0;
  std::vector<uint8_t> shadow;  // one element for the player and the followers
  int32_t pixelOffsetX = 0;
  int32_t pixelOffsetY = 0;
  std::string graphicName;
  uint8_t betweenCells = 0;
  uint8_t routeWaited = 0;  // moves along a route that a runner waits for (command 202)
};

// A map event of the live map (`Game_Event`); its refresh hook is `Event_SelectPage`.
struct Game_Event : Game_Character {
  void Refresh() override;

  uint8_t startFlag = 0;          // the main runner starts the event
  int32_t trigger = 0;            // of the active page; 1 auto-start
  int32_t eraseFramesLeft = -1;   // -1: not being erased
  uint8_t directionSaved = 0;     // the direction was saved when the player started the event
  int16_t savedDirection = 0;
  uint8_t fixedDirection = 0;
  std::vector<Game_EventCommand> commands;  // the active page's command list
};

// The player with its five followers (followers 1 - 5 are elements 0 - 4).
struct Game_Player : Game_Character {
  std::vector<Game_Character> followers = std::vector<Game_Character>(5);
};

// The live map's fields that the interpreter uses (`Game_CurrentMap`).
struct Game_CurrentMap {
  Game_MapData mapData;
  int32_t mapId = -1;  // -1 before a map is loaded
  int32_t width = 0;   // tiles
  int32_t height = 0;
  uint8_t loopX = 0;
  uint8_t loopY = 0;
  int32_t scrollX = 0;  // quarter pixels
  int32_t scrollY = 0;
  std::vector<Game_Event> events;  // in the order of mapData.events
  int32_t scrollRemainingX = 0;  // quarter pixels still to scroll
  int32_t scrollRemainingY = 0;
  uint8_t eventsKeepMoving = 0;  // map events keep their own movement while an event runs
  uint8_t drawMap = 1;           // 0: the frozen-screen graph is drawn instead
  int32_t freezeGraph = 0;
  int32_t shakeAmplitudeX = 0, shakeSpeedX = 0, shakeFramesX = 0, shakeDirectionX = 0;
  int32_t shakeAmplitudeY = 0, shakeSpeedY = 0, shakeFramesY = 0, shakeDirectionY = 0;
  Game_TileSet tileSet;
  std::vector<int32_t> tileAttributes;
  std::vector<int32_t> initialTileAttributes;
  std::vector<uint8_t> terrainTags;
  uint8_t tileGraphicsReload = 0;
  uint8_t refreshRequested = 0;
};

extern Game_CurrentMap CurrentMap;
extern Game_Player Player;
// Set after a graphic-name write; the frame reloads the character sprites and clears it.
extern uint8_t Character_GraphicsChanged;

// A map event chooses its page again.
void Event_SelectPage(Game_Event& event);
// Moves a character by a pixel delta with passability tests.
void Character_MoveByPixels(Game_Character& character, int32_t dx, int32_t dy);
// Sets the graphic file name (and the kind derived from it).
void Character_SetGraphic(Game_Character& character, std::string fileName);
// Whether the map scene has a fog or a panorama layer now; the change operations re-read the
// numbers from the system state.
bool MapDraw_HasFogLayer();
bool MapDraw_HasPanoramaLayer();
void MapDraw_ChangeFog();
void MapDraw_ChangePanorama();

// The live map global (`Game_CurrentMap`).
void CurrentMap_Construct();
void CurrentMap_Destroy();
// The player global (`Game_Player`).
void Player_Construct();

// The live map's members that the common-event reload uses: its scroll position in quarter
// pixels, the panorama number (reloaded), the tile-set table, the parallel common-event
// runners, the current map id (-1 before a map is loaded), set-up and map sound.
void CurrentMap_GetScrollPosition(int32_t* x, int32_t* y);
void CurrentMap_SetScrollPosition(int32_t x, int32_t y);
void CurrentMap_ForcePanoramaReload();
Game_TileSetTable& CurrentMap_TileSetTable();
void CurrentMap_ClearParallelCommonRunners();
int32_t CurrentMap_CurrentMapId();
void CurrentMap_Setup(int32_t mapId);
void CurrentMap_StartMapSound();
// Every event of the current map re-selects its page; the parallel common-event runners are
// refreshed.
void CurrentMap_RefreshEvents();
// Turns the character toward the player.
void Character_FacePlayer(Game_Character& character);

// ---- What the event commands ask of the characters and the live map -------------------------------
// The tile number of a character's graphic (-1 when a graphic file is shown) and the file names
// of its sprite's overlay chips.
int32_t Character_GetGraphicTile(const Game_Character& character);
std::vector<std::string> CharSprite_OverlayChipNames(const Game_Character& character);
// Starts the fade-out of an erased event: its opacity now is the fade's start, its erase frames
// (total and remaining) become `frames`, and with 0 frames it is invisible at once.
void Event_StartErase(Game_Event& event, int32_t frames);
// Gives the character a forced route: the route it follows now and its position are saved when
// nothing is saved yet, the new route starts at its first step with both step counters 0.
void Character_SetForcedRoute(Game_Character& character, const Game_MoveRoute& route);
// Runs one step of the character's current route at once.
void MoveRoute_RunForPlayer(Game_Character& character);
// Screen position of a character (the map's loop flag of that axis given); terrain tag and tile
// id of a half-tile position (coordinates wrap); passability tests; the autotile part a map
// drawing gives (-1 without a drawing object).
int32_t Character_GetScreenX(const Game_Character& character, bool loop);
int32_t Character_GetScreenY(const Game_Character& character, bool loop);
int32_t CurrentMap_GetTerrainTag(int32_t halfX, int32_t halfY);
int32_t CurrentMap_GetTileId(int32_t halfX, int32_t halfY, int32_t layer);
bool CurrentMap_IsPassable(int32_t halfX, int32_t halfY, int32_t direction, int32_t checkKind);
bool CurrentMap_IsHalfTilePassable(int32_t halfX, int32_t halfY);
bool CurrentMap_IsFreeOfEvents(int32_t halfX, int32_t halfY);
int32_t MapDraw_GetAutotilePart(int32_t part, int32_t slot, int32_t halfX, int32_t halfY, int32_t layer,
                                bool halfTiles);
// The index of a map event's active page (-1: none); the character's graphic kind (-1 none, 0, 1,
// 2), animation pattern, whether it moved between cells in this or the two previous frames, its
// pixel movement in the last frame steps (`steps` 1 or 2) and whether it stands between cells now
// (which updates its flag).
int32_t Event_ActivePageIndex(const Game_Event& event);
int32_t Character_GraphicKind(const Game_Character& character);
int32_t Character_Pattern(const Game_Character& character);
bool Character_RecentlyMoving(const Game_Character& character);
bool Character_MovedInLastSteps(const Game_Character& character, int32_t steps);
bool Character_UpdateBetweenCells(Game_Character& character);
// The character's sprite: whether it has one; its chip columns, rows and the chip drawn now
// (counted from 1), the overlay chips brought up to date first.
bool Character_HasSprite(const Game_Character& character);
void CharSprite_LoadOverlayChips(Game_Character& character);
int32_t CharSprite_Columns(const Game_Character& character);
int32_t CharSprite_CurrentChip(const Game_Character& character);
// Whether a map event stands out of a half step (drawn half a cell higher).
bool Event_HasHalfStepFlag(const Game_Event& event);
