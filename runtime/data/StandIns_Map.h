// Operations of the map drawing (tile-map renderer, panorama and fog) and of the character sprites
// that the interpreter calls before those parts of the map subsystem exist. Each does nothing; the
// renderer and the sprites replace this file. The live map and the characters themselves are in
// map/.
#pragma once

#include "map/CurrentMap.h"
#include "map/TileMapRenderer.h"

// Whether the map scene has a fog or a panorama layer now; the change operations re-read the
// numbers from the system state.
bool MapDraw_HasFogLayer();
bool MapDraw_HasPanoramaLayer();
void MapDraw_ChangeFog();
void MapDraw_ChangePanorama();

// ---- Sprite and map-drawing queries of the event commands ------------------------------------
// The file names of a character's sprite's overlay chips.
std::vector<std::string> CharSprite_OverlayChipNames(const Game_Character& character);
// The character's sprite: its chip columns and the chip drawn now (counted from 1), the overlay
// chips brought up to date first.
void CharSprite_LoadOverlayChips(Game_Character& character);
int32_t CharSprite_Columns(const Game_Character& character);
int32_t CharSprite_CurrentChip(const Game_Character& character);
