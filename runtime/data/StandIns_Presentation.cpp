#include "StandIns_Presentation.h"

#include "StandIns_Report.h"

Game_SoundManager SoundManager;

void GameSound_Construct() { SoundManager = Game_SoundManager(); }
void GameSound_StopAll() {}
void GameSound_ResetTables() {}
int SysState_BaseFontSize() { return -1; }

void GameSound_Play(int32_t kind, int32_t number, int32_t, int32_t, int32_t) {
  RtStandIns_Report("GameSound_Play(" + std::to_string(kind) + "," + std::to_string(number) + ")");
}
int32_t GameSound_RunCommand(int32_t kind, int32_t, int32_t, int32_t, int32_t, int32_t,
                             const std::string& fileName) {
  RtStandIns_Report("GameSound_RunCommand(" + std::to_string(kind) + "," + fileName + ")");
  return -10;
}
void GameSound_PlaySystemSe(int32_t) {}
void GameSound_TakeLastCommandVolume(int32_t) {}
void GameSound_SetMapSoundVolumes(int32_t) {}

int32_t GameSound_MidiPlayPosition() { return 0; }
int32_t GameSound_MidiLength() { return 0; }
void GameSound_ClearChannelLists() {}
void Screen_PrepareTransition() {}
void GameSound_LoadedNames(std::vector<std::string>*, std::vector<std::string>*) {}

void GameSound_UpdateFrame() {}
void GameSound_ReleaseAll(int32_t) {}
void GameSound_StopSeChannels(int32_t) {}
void GameSound_SizeTables() {}
void GameSound_CreateMidiWrapper() {}
