// Operations of the live map and the characters that the globals call before that subsystem
// exists. Each does nothing; the map subsystem replaces this file.
#pragma once

#include <cstdint>

#include "TileSet.h"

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
