#include "StandIns_Map.h"

void CurrentMap_Construct() {}
void CurrentMap_Destroy() {}
void Player_Construct() {}

namespace {
Game_TileSetTable g_tileSets(1);
}  // namespace

void CurrentMap_GetScrollPosition(int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
}
void CurrentMap_SetScrollPosition(int32_t, int32_t) {}
void CurrentMap_ForcePanoramaReload() {}
Game_TileSetTable& CurrentMap_TileSetTable() { return g_tileSets; }
void CurrentMap_ClearParallelCommonRunners() {}
int32_t CurrentMap_CurrentMapId() { return -1; }
void CurrentMap_Setup(int32_t) {}
void CurrentMap_StartMapSound() {}
