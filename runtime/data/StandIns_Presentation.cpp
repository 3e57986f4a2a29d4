#include "StandIns_Presentation.h"

void SysState_Construct() {}
void GameSound_Construct() {}
void GameSound_StopAll() {}
void GameSound_ResetTables() {}
void PictureList_Clear(bool) {}
std::string Text_UnescapeBackslashes(const std::string& text) { return text; }
