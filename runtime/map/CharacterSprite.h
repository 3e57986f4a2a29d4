// Character sprites (`Game_CharacterSprite`): one character of the live map drawn from its chip
// sheet (or a tile of the tile-set sheet) with its shadow and up to five overlay chips, its
// opacity and blend mode, flash and blink, the bush cut and the map's zoom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Game_Character;

struct Game_CharacterSprite {
  int32_t baseEntry = -1;  // graphic-cache entry of the chip or tile-set sheet; -1 nothing
  int32_t cell = 0;        // element of the entry: 0 the whole image, cells from 1
  int32_t shadowCell = 0;
  int32_t shadowEntry = -1;
  Game_Character* character = nullptr;  // not owned; its sprite field points back
  int32_t screenX = 0;
  int32_t screenY = 0;
  int32_t priority = 0;
  int32_t groundY = 0;
  int32_t drawOpacity = 0;
  int32_t blendMode = 0;
  int32_t loadedTile = -1;
  int32_t anchorX = 0;
  int32_t anchorY = 0;
  int32_t shadowAnchorX = 0;
  int32_t shadowHeight = 0;
  std::string loadedName;
  uint8_t loadFailed = 0;
  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  int32_t loadedKind = 0;
  int32_t cellsAcross = 6;
  int32_t shadowColumns = 0;
  std::vector<int32_t> overlayEntries;
  std::vector<std::string> overlayNames;
  std::vector<int32_t> overlayAnchorX;
  std::vector<int32_t> overlayAnchorY;
  std::vector<int32_t> overlayCellWidth;
  std::vector<int32_t> overlayCellHeight;
};

// Binds the sprite to the character (null: unbound) and draws it once.
void CharSprite_Init(Game_CharacterSprite& s, Game_Character* character);
// Loads what changed of the character's graphic: the base sheet, the shadow, the overlay chips.
void CharSprite_Refresh(Game_CharacterSprite& s);
// Refreshes and draws.
void CharSprite_Draw(Game_CharacterSprite& s);
// Member-wise release and move; a moved sprite takes its character's back pointer along.
void CharSprite_Destroy(Game_CharacterSprite& s);
void CharSprite_Copy(Game_CharacterSprite& s, Game_CharacterSprite& from);
void CharSprite_MoveConstruct(Game_CharacterSprite& s, Game_CharacterSprite& from);

// What the event commands read of a character's sprite (nothing without one): the overlay chips
// brought up to date, its chip columns, the chip it draws now (counted from 1) and the names of
// its overlay chips.
void CharSprite_LoadOverlayChips(Game_Character& character);
int32_t CharSprite_Columns(const Game_Character& character);
int32_t CharSprite_CurrentChip(const Game_Character& character);
std::vector<std::string> CharSprite_OverlayChipNames(const Game_Character& character);
