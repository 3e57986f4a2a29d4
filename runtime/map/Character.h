// The character record (`Game_Character`): the player, its followers and every map event stand
// on the live map through it. Positions are in half tiles, drawn positions in quarter pixels.
//
// The interpreter reaches many fields directly; their names are the ones it already uses:
// halfX/halfY are the position in half tiles, quarterX/quarterY the drawn position, height the
// altitude, pixelOffsetX/Y the pixel offset inside the cell, eightDirections the diagonal chips,
// shadow the page's extra bytes (the first is the shadow number), directionSaved the
// event-running flag, savedDirection the direction held before the start and fixedDirection the
// fixed facing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EventCommand.h"

struct Game_CharacterSprite;

struct Game_Character {
  Game_Character();
  Game_Character(const Game_Character&) = default;
  Game_Character& operator=(const Game_Character&) = default;
  // Moved, not copied: a stored state's party stands in for the live one without asking for memory.
  Game_Character(Game_Character&&) noexcept = default;
  Game_Character& operator=(Game_Character&&) noexcept = default;
  virtual ~Game_Character() = default;
  // `Character_Refresh`: a map event re-selects its page; the player becomes opaque and plain.
  virtual void Refresh() {}

  std::string graphicName;
  int32_t id = -2;  // map event id; -2 the player; -3 to -7 followers 1 to 5
  int32_t halfX = 0;
  int32_t halfY = 0;
  int32_t quarterX = 0;
  int32_t quarterY = 0;
  int32_t tileGraphic = -1;
  int16_t opacity = 255;
  int16_t blendMode = 0;
  int16_t direction = 2;
  int16_t pattern = 1;
  int16_t standPattern = 1;
  int16_t pageDirection = 2;
  int16_t graphicKind = 0;
  uint8_t routeForced = 0;
  uint8_t passThrough = 0;
  uint8_t isPlayer = 0;
  uint8_t eightDirections = 0;
  int16_t moveType = 0;
  int16_t speed = 3;
  int16_t animSpeed = 2;
  int16_t moveFrequency = 6;
  int16_t animStep = 0;
  int16_t animBasePattern = 1;
  int32_t idleFrames = 0;
  int32_t jumpFrames = 0;
  int32_t jumpHalf = 0;
  int32_t waitFrames = 0;
  int32_t savedDirection = 0;  // direction before the main runner started the event; 0 none
  Game_MoveRoute route;
  Game_MoveRoute savedRoute;
  int16_t routeIndex = 0;
  int16_t savedRouteIndex = 0;
  uint8_t walkAnim = 1;
  uint8_t stepAnim = 0;
  uint8_t fixedDirection = 0;
  uint8_t alwaysOnTop = 0;
  uint8_t directionSaved = 0;  // the main runner started this event
  int32_t stepSize = 1;
  uint8_t tallHitBox = 0;
  uint8_t slideOnDiagonal = 0;
  uint8_t slideOnce = 0;
  int16_t loadedShadow = -1;
  uint8_t erased = 0;
  uint8_t isFollower = 0;
  uint8_t stepped = 0;
  uint8_t betweenCells = 0;
  uint8_t betweenCellsPrev = 0;
  int32_t height = 0;  // altitude in pixels
  std::vector<int32_t> reservedList;
  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  int32_t flashColor = 0;
  int32_t flashFrames = 1;
  int32_t flashLeft = 0;
  int32_t shakeAmplitudeX = 0;
  int32_t shakeAmplitudeY = 0;
  int32_t shakeCount = 0;
  int32_t shakePeriod = 1;
  int32_t shakePhase = 0;
  int32_t shakeOffsetX = 0;
  int32_t shakeOffsetY = 0;
  int32_t blinkColor = 0;
  int32_t blinkPeriod = 0;
  int32_t blinkPhase = 0;
  int32_t blinkMode = 0;
  int32_t lastStepDirection = 0;
  uint8_t betweenCellsPrev2 = 0;
  std::vector<uint8_t> shadow = std::vector<uint8_t>(1, 0);  // [0]: the shadow number
  std::vector<int32_t> stepHistory;
  int32_t opacityOffsetEnd = 0;
  int32_t opacityOffsetStart = 0;
  int32_t opacityFadeLeft = 0;
  int32_t opacityFadeFrames = 0;
  std::vector<std::string> overlayChips;
  int32_t cellOverride = 0;
  int32_t forcedWalkAnim = 0;
  int32_t overlayDirty = 0;
  uint8_t maskDraw = 0;
  Game_CharacterSprite* sprite = nullptr;  // not owned
  int32_t pixelOffsetX = 0;
  int32_t pixelOffsetY = 0;
  int32_t pixelMoving = 0;
  int32_t crossedCell = 0;
  int32_t requestedMoveX = 0;
  int32_t requestedMoveY = 0;
  int32_t movedX = 0;
  int32_t movedY = 0;
  int32_t movedXPrev = 0;
  int32_t movedXPrev2 = 0;
  int32_t movedYPrev = 0;
  int32_t movedYPrev2 = 0;
  std::vector<int32_t> pixelHistoryX;
  std::vector<int32_t> pixelHistoryY;
  uint8_t pixelMovedThisFrame = 0;
  double animAccumulator = 0.0;
  uint8_t routeWaited = 0;  // a runner waits for this character's forced route (command 202)

  uint8_t ShadowNumber() const { return shadow.empty() ? 0 : shadow[0]; }
  void SetShadowNumber(uint8_t n) {
    if (shadow.empty()) shadow.resize(1);
    shadow[0] = n;
  }
  bool ShowsSomething() const { return !graphicName.empty() || tileGraphic != -1; }
};

// ---- Settings of the basic data that characters read -------------------------------------------

int32_t Map_TileSize();             // 16, 32, 40 or 48
int32_t Map_ChipPatternCount();     // 3 or 5 (other values as stored)
int32_t Map_MoveDirectionSetting(); // 4 or 8
bool Map_EightDirectionChips();
bool Map_WholeTileSteps();
bool Map_TallCollision();
bool Map_SimpleCycle();
int32_t Map_PartySpeed(int32_t index);  // quarter pixels per frame; index outside 0-6 clamped
int32_t Map_EventSpeed(int32_t index);
int32_t Map_DataVersion();
int32_t Map_FrameFactor();

// ---- Record operations --------------------------------------------------------------------

// Construction, copies and destruction, member by member. They work on the `Game_Character` part
// only: a player's or an event's own fields stay as they are. Construct gives the defaults of a
// new character (the pattern columns, diagonal chips, step size and hit box from the basic
// data); copies take every field, the sprite pointer included, which the next sprite refresh
// binds again; Destroy frees the strings, lists and both routes.
void Character_Construct(Game_Character& c);
void Character_CopyConstruct(Game_Character& c, const Game_Character& other);
void Character_Assign(Game_Character& c, const Game_Character& other);
void Character_Destroy(Game_Character& c);
// A move route's copy: the six setting bytes, then each command (code, arguments, text); and the
// release of one command's arguments and text.
void MoveRoute_CopyConstruct(Game_MoveRoute& route, const Game_MoveRoute& other);
void MoveRoute_DestroyCommand(Game_MoveCommand& command);

void Character_ApplyMoveSettings(Game_Character& c);
void Character_SetGraphic(Game_Character& c, std::string name);
int16_t Character_GraphicKindOf(const std::string& name);
void Character_SetOverlayChip(Game_Character& c, const std::string& name, int32_t slot);
// Queries of the event commands: the tile number of the graphic (-1 when a graphic file is
// shown), the graphic kind (-1, 0, 1, 2), the animation pattern, whether it stood between cells
// in this or one of the two previous frames, whether it moved by pixels in the last frame step
// (`steps` 1) or in one of the last two (`steps` 2), and whether it has a sprite.
int32_t Character_GetGraphicTile(const Game_Character& c);
int32_t Character_GraphicKind(const Game_Character& c);
int32_t Character_Pattern(const Game_Character& c);
bool Character_RecentlyMoving(const Game_Character& c);
bool Character_MovedInLastSteps(const Game_Character& c, int32_t steps);
bool Character_HasSprite(const Game_Character& c);
// The save record at the save buffer's cursor; Load false (overrun set) when it is cut short.
bool Character_Save(const Game_Character& c);
bool Character_Load(Game_Character& c);
// A string of the save record's 16-bit length form: refused (false, nothing written) when the
// text with its zero does not fit in the length.
bool Character_WriteShortString(const std::string& text);
