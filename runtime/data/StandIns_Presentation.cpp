#include "StandIns_Presentation.h"

void SysState_Construct() {}
void GameSound_Construct() {}
void GameSound_StopAll() {}
void GameSound_ResetTables() {}
void PictureList_Clear(bool) {}
std::string Text_UnescapeBackslashes(const std::string& text) { return text; }
std::string Text_UpgradeEscapeUnits(const std::string& text) { return text; }
int ScreenMask_InUseFlag() { return 0; }
int SysState_BaseFontSize() { return -1; }
