/*
 * Answers the layer queries with false and the sprite queries with an empty list or 0, changing
 * nothing. Only the two change calls pass their text to the report hook.
 */
#include "StandIns_Map.h"

#include "StandIns_Report.h"

bool MapDraw_HasFogLayer() { return false; }
bool MapDraw_HasPanoramaLayer() { return false; }
void MapDraw_ChangeFog() { RtStandIns_Report("MapDraw_ChangeFog()"); }
void MapDraw_ChangePanorama() { RtStandIns_Report("MapDraw_ChangePanorama()"); }

std::vector<std::string> CharSprite_OverlayChipNames(const Game_Character&) { return {}; }
void CharSprite_LoadOverlayChips(Game_Character&) {}
int32_t CharSprite_Columns(const Game_Character&) { return 0; }
int32_t CharSprite_CurrentChip(const Game_Character&) { return 0; }
