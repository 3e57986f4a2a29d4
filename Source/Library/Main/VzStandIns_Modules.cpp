#include "VzStandIns_ModulesWin.h"

#include <atomic>
#include <string>

namespace VuZor {

namespace {
std::atomic<STANDIN_HOOK> g_hook{nullptr};
}  // namespace

void StandIns_SetHook(STANDIN_HOOK hook) { g_hook = hook; }

int StandIns_Report(const char* name, int neutral) {
  STANDIN_HOOK hook = g_hook;
  return hook ? hook(name, neutral) : neutral;
}

int SoundConv_InitPlatform() { return StandIns_Report("SoundConv_InitPlatform", 0); }
int SoundConv_TermPlatform() { return StandIns_Report("SoundConv_TermPlatform", 0); }
int Sound_Startup() { return StandIns_Report("Sound_Startup", 0); }
int Sound_Shutdown() { return StandIns_Report("Sound_Shutdown", 0); }
int Sound_StopSystemBgm() { return StandIns_Report("Sound_StopSystemBgm", 0); }
int Sound_ProcessStreams() { return StandIns_Report("Sound_ProcessStreams", 0); }
int Sound_RefillSoftSoundPlayers() { return StandIns_Report("Sound_RefillSoftSoundPlayers", 0); }
int Sound_ProcessBufferCallbacks() { return StandIns_Report("Sound_ProcessBufferCallbacks", 0); }
int Sound_RemoveStoppedFromPlayList() { return StandIns_Report("Sound_RemoveStoppedFromPlayList", 0); }
int Sound_ReleaseFinishedOneShots() { return StandIns_Report("Sound_ReleaseFinishedOneShots", 0); }
int Sound_ProcessAllMusic() { return StandIns_Report("Sound_ProcessAllMusic", 0); }
int Sound_RestartOutputOnDeviceChange() { return StandIns_Report("Sound_RestartOutputOnDeviceChange", 0); }
int Sound_PauseResumeAll(int pause) { return StandIns_Report(pause ? "Sound_PauseResumeAll(1)" : "Sound_PauseResumeAll(0)", 0); }
int Sound_PauseResumeSoftPlayers(int pause) {
  return StandIns_Report(pause ? "Sound_PauseResumeSoftPlayers(1)" : "Sound_PauseResumeSoftPlayers(0)", 0);
}
int Sound_SetFrequency(int, int) { return StandIns_Report("Sound_SetFrequency", -1); }
LRESULT SoundWin_MidiNotify(HWND, UINT, WPARAM, LPARAM) { return 0; }


int Movie_InitModule() { return StandIns_Report("Movie_InitModule", 0); }
int Movie_Terminate() { return StandIns_Report("Movie_Terminate", 0); }
int Movie_PauseAll() { return StandIns_Report("Movie_PauseAll", 0); }
int Movie_ResumeAll() { return StandIns_Report("Movie_ResumeAll", 0); }
int Model_InitModule() { return StandIns_Report("Model_InitModule", 0); }
int Model_Terminate() { return StandIns_Report("Model_Terminate", 0); }
int Live2D_InitModule() { return StandIns_Report("Live2D_InitModule", 0); }
int Live2D_Terminate() { return StandIns_Report("Live2D_Terminate", 0); }
int Network_Terminate() { return StandIns_Report("Network_Terminate", 0); }
int Network_ProcessMessages(int) { return StandIns_Report("Network_ProcessMessages", 0); }
LRESULT Network_ReportCommError(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace VuZor
