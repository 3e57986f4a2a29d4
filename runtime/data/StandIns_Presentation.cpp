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
std::string Text_UnescapeBackslashes(const std::string& text) { return text; }
std::string Text_UpgradeEscapeUnits(const std::string& text) { return text; }
int ScreenMask_InUseFlag() { return 0; }
int SysState_BaseFontSize() { return -1; }

std::string Text_ExpandValueCodes(const std::string& text, int32_t, int32_t, int32_t, int32_t,
                                  int32_t, const std::string*, const std::string*, int32_t) {
  return text;
}
