#include "StandIns_Map.h"

#include "StandIns_Report.h"

Game_CurrentMap CurrentMap;
Game_Player Player;
uint8_t Character_GraphicsChanged = 0;

void CurrentMap_Construct() { CurrentMap = Game_CurrentMap(); }
void CurrentMap_Destroy() { CurrentMap = Game_CurrentMap(); }

void Player_Construct() {
  Player = Game_Player();
  Player.id = -2;
  Player.isPlayer = 1;
  Player.shadow.assign(1, 0);
  for (size_t i = 0; i < Player.followers.size(); ++i) {
    Game_Character& f = Player.followers[i];
    f.id = -3 - static_cast<int32_t>(i);
    f.isFollower = 1;
    f.shadow.assign(1, 0);
  }
}

void Game_Event::Refresh() { Event_SelectPage(*this); }

void Event_SelectPage(Game_Event& event) {
  RtStandIns_Report("Event_SelectPage(" + std::to_string(event.id) + ")");
}
void Character_MoveByPixels(Game_Character& c, int32_t dx, int32_t dy) {
  RtStandIns_Report("Character_MoveByPixels(" + std::to_string(c.id) + "," + std::to_string(dx) +
                    "," + std::to_string(dy) + ")");
}
void Character_SetGraphic(Game_Character& c, std::string fileName) {
  RtStandIns_Report("Character_SetGraphic(" + std::to_string(c.id) + "," + fileName + ")");
  c.graphicName = std::move(fileName);
}
bool MapDraw_HasFogLayer() { return false; }
bool MapDraw_HasPanoramaLayer() { return false; }
void MapDraw_ChangeFog() { RtStandIns_Report("MapDraw_ChangeFog()"); }
void MapDraw_ChangePanorama() { RtStandIns_Report("MapDraw_ChangePanorama()"); }

namespace {
Game_TileSetTable g_tileSets(1);
}  // namespace

void CurrentMap_GetScrollPosition(int32_t* x, int32_t* y) {
  *x = CurrentMap.scrollX;
  *y = CurrentMap.scrollY;
}
void CurrentMap_SetScrollPosition(int32_t x, int32_t y) {
  CurrentMap.scrollX = x;
  CurrentMap.scrollY = y;
}
void CurrentMap_ForcePanoramaReload() {}
Game_TileSetTable& CurrentMap_TileSetTable() { return g_tileSets; }
void CurrentMap_ClearParallelCommonRunners() {}
int32_t CurrentMap_CurrentMapId() { return CurrentMap.mapId; }
void CurrentMap_Setup(int32_t) {}
void CurrentMap_StartMapSound() {}
void CurrentMap_RefreshEvents() { CurrentMap.refreshRequested = 0; }
void Character_FacePlayer(Game_Character& c) {
  RtStandIns_Report("Character_FacePlayer(" + std::to_string(c.id) + ")");
}
int32_t Character_GetGraphicTile(const Game_Character&) { return -1; }
std::vector<std::string> CharSprite_OverlayChipNames(const Game_Character&) { return {}; }
void Event_StartErase(Game_Event& event, int32_t frames) {
  event.eraseFramesLeft = frames;
  RtStandIns_Report("Event_StartErase(" + std::to_string(event.id) + "," + std::to_string(frames) + ")");
}
void Character_SetForcedRoute(Game_Character& character, const Game_MoveRoute& route) {
  std::string args;
  for (const Game_MoveCommand& c : route.commands)
    for (int32_t a : c.args) args += "," + std::to_string(a);
  RtStandIns_Report("Character_SetForcedRoute(" + std::to_string(character.id) + args + ")");
}
void MoveRoute_RunForPlayer(Game_Character& character) {
  RtStandIns_Report("MoveRoute_RunForPlayer(" + std::to_string(character.id) + ")");
}
int32_t Character_GetScreenX(const Game_Character&, bool) { return 0; }
int32_t Character_GetScreenY(const Game_Character&, bool) { return 0; }
int32_t CurrentMap_GetTerrainTag(int32_t, int32_t) { return 0; }
int32_t CurrentMap_GetTileId(int32_t, int32_t, int32_t) { return 0; }
bool CurrentMap_IsPassable(int32_t, int32_t, int32_t, int32_t) { return true; }
bool CurrentMap_IsHalfTilePassable(int32_t, int32_t) { return true; }
bool CurrentMap_IsFreeOfEvents(int32_t, int32_t) { return true; }
int32_t MapDraw_GetAutotilePart(int32_t, int32_t, int32_t, int32_t, int32_t, bool) { return -1; }
int32_t Event_ActivePageIndex(const Game_Event&) { return -1; }
int32_t Character_GraphicKind(const Game_Character&) { return -1; }
int32_t Character_Pattern(const Game_Character&) { return 0; }
bool Character_RecentlyMoving(const Game_Character& c) { return c.betweenCells != 0; }
bool Character_MovedInLastSteps(const Game_Character&, int32_t) { return false; }
bool Character_UpdateBetweenCells(Game_Character& c) { return c.betweenCells != 0; }
bool Character_HasSprite(const Game_Character&) { return false; }
void CharSprite_LoadOverlayChips(Game_Character&) {}
int32_t CharSprite_Columns(const Game_Character&) { return 0; }
int32_t CharSprite_CurrentChip(const Game_Character&) { return 0; }
bool Event_HasHalfStepFlag(const Game_Event&) { return false; }
