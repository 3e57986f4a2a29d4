// The live map (`Game_CurrentMap`) with its map events (`Game_Event`) and the player with its
// followers (`Game_Player`): set-up, tile queries and passability, stepping, move routes, the
// per-frame update, start triggers and the save record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Character.h"
#include "MapData.h"
#include "TileSet.h"
#include "interpreter/CommandInterpreter.h"

// A map event of the live map; its refresh is the page selection.
struct Game_Event : Game_Character {
  void Refresh() override;

  int32_t mapId = 0;
  std::vector<Game_CommandInterpreter> childRunners;  // empty or one (parallel page)
  int32_t pageIndex = -1;
  Game_EventPage page;
  int32_t trigger = 0;
  uint8_t startFlag = 0;  // a start trigger fired; the main runner takes it
  Game_MapEvent storedEvent;
  std::vector<Game_EventCommand> commands;  // the active page's list
  int32_t eraseFramesLeft = -1;
  int32_t eraseTotalFrames = -1;
  int32_t eraseStartOpacity = 0;
};

// The player with followers 1 - 5 (elements 0 - 4).
struct Game_Player : Game_Character {
  Game_Player();
  void Refresh() override;

  uint8_t movedThisFrame = 0;
  uint8_t followersLockstep = 0;
  int32_t lockstepDirection = 0;
  std::vector<Game_Character> followers = std::vector<Game_Character>(5);
};

// One entry of the parallel common-event list: the common event and at most one runner.
struct Game_CommonRunnerEntry {
  int32_t commonIndex = 0;
  std::vector<Game_CommandInterpreter> runners;
};

struct Game_CurrentMap {
  Game_TileSet tileSet;
  Game_MapData mapData;
  int32_t mapId = -1;
  int32_t width = 0;  // tiles, as the map header says (kept with it)
  int32_t height = 0;
  int32_t scrollX = 0;  // quarter pixels
  int32_t scrollY = 0;
  int32_t scrollDirectionX = 0;
  int32_t scrollDirectionY = 0;
  int32_t scrollRemainingX = 0;
  int32_t scrollRemainingY = 0;
  int32_t scrollStepX = 4;
  int32_t scrollStepY = 4;
  std::vector<std::string> imageNames = std::vector<std::string>(32);
  uint8_t refreshRequested = 0;
  std::vector<uint8_t> terrainTags;
  std::vector<int32_t> tileAttributes;
  std::vector<int32_t> initialTileAttributes;
  std::vector<Game_Event> events;  // in the order of mapData.events
  std::vector<Game_CommonRunnerEntry> commonRunners;
  int32_t frameCounter = 0;
  uint8_t loopX = 0;
  uint8_t loopY = 0;
  int32_t shakePixelX = 0;
  int32_t shakePixelY = 0;
  int32_t shakeAmplitudeX = 0, shakeSpeedX = 0, shakeAmplitudeY = 0, shakeSpeedY = 0;
  int32_t shakeFramesX = 0, shakeFramesY = 0;
  int32_t shakeOffsetX = 0, shakeOffsetY = 0;
  int32_t shakeDirectionX = 0, shakeDirectionY = 0;
  std::vector<int32_t> spareList;
  Game_TileSetTable tileSetTable;
  // View effect: A and B the zoom centre, C the zoom percent.
  int32_t viewTargetA = 0, viewStartA = 0, viewTargetB = 0, viewStartB = 0;
  int32_t viewTargetC = 100, viewStartC = 100;
  int32_t viewTotalFrames = 0, viewFramesLeft = 0;
  int32_t viewA = 0, viewB = 0, viewC = 100;
  std::map<std::string, int32_t> eventNameIndex;

  // Kept by the interpreter's commands.
  uint8_t drawMap = 1;  // 0: the frozen-screen graph is drawn instead
  int32_t freezeGraph = 0;
  uint8_t tileGraphicsReload = 0;
};

extern Game_CurrentMap CurrentMap;
extern Game_Player Player;
// Set after a graphic-name write; the frame reloads the character sprites and clears it.
extern uint8_t Character_GraphicsChanged;
// A restored save kept the map file's tiles.
extern uint8_t App_TilesFromMapFile;

// ---- Live map --------------------------------------------------------------------------------

void CurrentMap_Construct();
void CurrentMap_Destroy();
void CurrentMap_Clear();
// Loads the map; false (scene state -1) when its file cannot be loaded or is damaged.
bool CurrentMap_Setup(int32_t mapId);
void CurrentMap_StartMapSound();
void CurrentMap_RefreshEvents();
void CurrentMap_RefreshCommonRunner(Game_CommonRunnerEntry& entry);
// One entry per parallel common event, each refreshed; only while the list is empty.
void CurrentMap_SetupCommonRunners();
int32_t CurrentMap_GetWidth();
int32_t CurrentMap_GetHeight();
// The members the common-event reload uses.
void CurrentMap_GetScrollPosition(int32_t* x, int32_t* y);
void CurrentMap_SetScrollPosition(int32_t x, int32_t y);
void CurrentMap_ForcePanoramaReload();
Game_TileSetTable& CurrentMap_TileSetTable();
void CurrentMap_ClearParallelCommonRunners();
int32_t CurrentMap_CurrentMapId();
// Binds a parallel runner to its command list on its first run and runs it for one frame.
void CurrentMap_RunParallelCommonEvents();
// The live map's event with that id, or null.
Game_Event* CurrentMap_FindEvent(int32_t id);

// ---- Tile queries ----------------------------------------------------------------------------

int32_t CurrentMap_GetTileId(int32_t x, int32_t y, int32_t layer);
bool CurrentMap_IsPassable(int32_t x, int32_t y, int32_t direction, int32_t ignored, int32_t step);
bool CurrentMap_IsCellOpen(int32_t x, int32_t y);
bool CurrentMap_HasCounter(int32_t x, int32_t y);
uint8_t CurrentMap_GetTerrainTag(int32_t x, int32_t y);
bool CurrentMap_IsEventAt(int32_t x, int32_t y);

// ---- Scroll, shake and update -------------------------------------------------------------------

void CurrentMap_StartScroll(int32_t dx, int32_t dy, int32_t speed);
void CurrentMap_UpdateScrollTimers();
void CurrentMap_Update();
// A map event was moved, or changed, by other means than its own update (a variable write) while
// the events update: where it stands is looked at again.
void CurrentMap_EventChanged(const Game_Event& e);

// ---- Save ----------------------------------------------------------------------------------

bool CurrentMap_Save();
bool CurrentMap_Restore(bool reload);
bool CurrentMap_ReloadTiles(int32_t mapId);

// ---- Stepping ------------------------------------------------------------------------------

bool Character_CanMove(Game_Character& c, int32_t x, int32_t y, int32_t dir);
// One step in a keypad direction 1 - 9 (5 and others: false).
bool Character_Step(Game_Character& c, int32_t dir, bool turnFirst);
bool Character_StepDown(Game_Character& c, bool turnFirst);
bool Character_StepLeft(Game_Character& c, bool turnFirst);
bool Character_StepRight(Game_Character& c, bool turnFirst);
bool Character_StepUp(Game_Character& c, bool turnFirst);
bool Character_StepDownLeft(Game_Character& c, bool turnFirst);
bool Character_StepDownRight(Game_Character& c, bool turnFirst);
bool Character_StepUpLeft(Game_Character& c, bool turnFirst);
bool Character_StepUpRight(Game_Character& c, bool turnFirst);
// The step of an event's move route: first the event-touch test at the target.
bool Character_RouteStep(Game_Character& c, int32_t dir, bool turnFirst);
bool Character_RouteStepDown(Game_Character& c, bool turnFirst);
bool Character_RouteStepLeft(Game_Character& c, bool turnFirst);
bool Character_RouteStepRight(Game_Character& c, bool turnFirst);
bool Character_RouteStepUp(Game_Character& c, bool turnFirst);
bool Character_RouteStepDownLeft(Game_Character& c, bool turnFirst);
bool Character_RouteStepDownRight(Game_Character& c, bool turnFirst);
bool Character_RouteStepUpLeft(Game_Character& c, bool turnFirst);
bool Character_RouteStepUpRight(Game_Character& c, bool turnFirst);
bool Character_UpdateBetweenCells(Game_Character& c);
void Character_MoveTowardCell(Game_Character& c);
void Character_UpdateStep(Game_Character& c);
void Character_Jump(Game_Character& c, int32_t dx, int32_t dy);
void Character_PlaceAt(Game_Character& c, int32_t x, int32_t y, int32_t halfTileUnits);
void Character_MoveByPixels(Game_Character& c, int32_t dx, int32_t dy);
void Character_RecordStep(Game_Character& c, int32_t dir);
int32_t Character_GetScreenX(const Game_Character& c, bool wrap);
int32_t Character_GetScreenY(const Game_Character& c, bool wrap);
int32_t Character_GetGroundY(const Game_Character& c);
// The raised drawing of a jump, pixels (negative = up).
int32_t Character_JumpHeight(const Game_Character& c);
// Back to the start-up animation wait table (tests).
void Character_ResetAnimationTable();

// ---- Turns and relative moves ---------------------------------------------------------------

void Character_StepRandom(Game_Character& c);
void Character_RandomMove(Game_Character& c);
void Character_StepTowardPlayer(Game_Character& c);
void Character_ApproachMove(Game_Character& c);
void Character_StepTowardCharacter(Game_Character& c, int32_t mode, int32_t a, int32_t b);
void Character_StepAwayFromPlayer(Game_Character& c);
void Character_StepBackward(Game_Character& c);
void Character_ForwardMove(Game_Character& c);
void Character_TurnRight(Game_Character& c);
void Character_TurnLeft(Game_Character& c);
void Character_FacePlayer(Game_Character& c);
void Character_FaceAwayFromPlayer(Game_Character& c);
void Character_DirectionFromAngle(Game_Character& c, int32_t dx, int32_t dy);

// ---- Player and followers -------------------------------------------------------------------

void Player_Construct();
// Followers first, then the player's own character part.
void Player_Destroy(Game_Player& p);
// The player's refresh: opaque and plain.
void Player_Refresh(Game_Player& p);
void Player_GatherFollowers();
void Player_UpdateFollowers();
bool Player_Save();
bool Player_Load();

// ---- Move routes ---------------------------------------------------------------------------

void MoveRoute_RunForEvent(Game_Character& c);
void MoveRoute_RunForced(Game_Character& c);
// Installs a forced route (the move-route command): refresh, save the own route, run once.
void MoveRoute_StartForced(Game_Character& c, const Game_MoveRoute& route);

// ---- Map events ---------------------------------------------------------------------------

void Event_Construct(Game_Event& e, int32_t mapId, const Game_MapEvent& stored);
void Event_SelectPage(Game_Event& e);
// Member-wise copy of a page: graphic, the direction, pattern, opacity and blend bytes, the
// trigger and conditions, the route, the command list and the range bytes.
void Event_AssignPage(Game_EventPage& page, const Game_EventPage& other);
// The event's own members (runners destroyed, lists and copies freed), then its character part.
void Event_DestroyMembers(Game_Event& e);
bool Event_CanStandOn(Game_Event& e);
void Event_UpdateAutonomous(Game_Event& e);
int32_t Event_RangeX(const Game_Event& e);
int32_t Event_RangeY(const Game_Event& e);
// Starts the erase fade: the opacity now is its start, the erase frames (total and remaining)
// become `frames`, and with 0 frames the event is invisible at once.
void Event_StartErase(Game_Event& e, int32_t frames);
// The index of the active page (-1: none) and the half-step flag (the event also covers the half
// row above its position).
int32_t Event_ActivePageIndex(const Game_Event& e);
bool Event_HasHalfStepFlag(const Game_Event& e);
// Sets the start request when the event has commands and no erase fade runs.
bool Event_RequestStart(Game_Event& e);

// ---- Character pass and start triggers ---------------------------------------------------------

void Character_UpdateAll(int32_t inputPass, int32_t stepPass);
bool Event_CheckActionStart(const uint8_t enabled[5]);
bool Event_CheckTouchAhead(const uint8_t enabled[5]);
bool Event_CheckTouchAt(int32_t x, int32_t y, int32_t direction);
void Event_CheckTouchRange(Game_Character& c, int32_t x, int32_t y);
void Event_CheckTouchCells(Game_Event& e);
// The main runner has no command list.
bool Map_MainRunnerIdle();
