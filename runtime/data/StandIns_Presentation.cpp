#include "StandIns_Presentation.h"

#include "StandIns_Report.h"

Game_SystemState SystemState;
Game_SoundManager SoundManager;

void SysState_Construct() { SystemState = Game_SystemState(); }
void GameSound_Construct() { SoundManager = Game_SoundManager(); }
void GameFont_Delete(int32_t slot) { RtStandIns_Report("GameFont_Delete(" + std::to_string(slot) + ")"); }
void GameSound_StopAll() {}
void GameSound_ResetTables() {}
void PictureList_Clear(bool) {}
int ScreenMask_InUseFlag() { return 0; }
int SysState_BaseFontSize() { return -1; }

std::string Picture_GetName(int32_t) { return "<<NotFound>>"; }
int32_t PictureList_FindIndex(int32_t) { return 0; }
int32_t Picture_NumberAt(int32_t) { return -1; }
int32_t Picture_GetProperty(int32_t, int32_t) { return -1; }
int32_t GameSound_MidiPlayPosition() { return 0; }
int32_t GameSound_MidiLength() { return 0; }
std::string GameFont_TextInputFaceName() { return std::string(); }
