#include "StandIns_Presentation.h"

#include "StandIns_Report.h"

Game_SoundManager SoundManager;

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

void GameSound_Play(int32_t kind, int32_t number, int32_t, int32_t, int32_t) {
  RtStandIns_Report("GameSound_Play(" + std::to_string(kind) + "," + std::to_string(number) + ")");
}
int32_t GameSound_RunCommand(int32_t kind, int32_t, int32_t, int32_t, int32_t, int32_t,
                             const std::string& fileName) {
  RtStandIns_Report("GameSound_RunCommand(" + std::to_string(kind) + "," + fileName + ")");
  return -10;
}
void GameSound_TakeLastCommandVolume(int32_t) {}
void GameSound_SetMapSoundVolumes(int32_t) {}
int32_t Graphics_MakeRenderTarget(int32_t, int32_t, bool) { return -1; }
void SoftImage_Delete(int32_t) {}
