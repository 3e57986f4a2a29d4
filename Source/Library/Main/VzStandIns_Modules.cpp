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

int Input_Initialize() { return StandIns_Report("Input_Initialize", 0); }
int Input_Terminate() { return StandIns_Report("Input_Terminate", 0); }
int Input_RefreshKeyboardGuarded(int) { return StandIns_Report("Input_RefreshKeyboardGuarded", 0); }
int Input_UpdatePads() { return StandIns_Report("Input_UpdatePads", 0); }
int Input_RefreshVibration() { return StandIns_Report("Input_RefreshVibration", 0); }
int Input_ResetupPads() { return StandIns_Report("Input_ResetupPads", 0); }
int Input_GetMousePosition(int* x, int* y) {
  if (x) *x = 0;
  if (y) *y = 0;
  return 0;
}
int Input_SetMousePosition(int, int) { return StandIns_Report("Input_SetMousePosition", 0); }
int InputWin_ReacquireDevices() { return StandIns_Report("InputWin_ReacquireDevices", 0); }

int InputString_InitCharBuffer() { return StandIns_Report("InputString_InitCharBuffer", 0); }
int InputString_TerminateCharBuffer() { return StandIns_Report("InputString_TerminateCharBuffer", 0); }
int InputString_Process() { return StandIns_Report("InputString_Process", 0); }
int InputString_DeleteAllFields() { return StandIns_Report("InputString_DeleteAllFields", 0); }
LRESULT InputString_OnImeMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
int InputString_StockChar(int code) {
  std::string name = "InputString_StockChar(" + std::to_string(code) + ")";
  return StandIns_Report(name.c_str(), 0);
}
int InputString_IsCharBufferFull() { return 0; }
int InputString_IsComposing() { return 0; }
int InputString_IsImeOpen() { return 0; }
int InputString_IsImeEnabled() { return 0; }
int InputString_GetKeyInputState(int) { return -1; }
const char* InputString_GetText(int) { return ""; }
int InputString_DeleteInputHandle(int) { return StandIns_Report("InputString_DeleteInputHandle", 0); }
int InputString_GetImeUseSetting() { return 0; }
int InputString_RequestImeRestore() { return 0; }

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

int BaseImage_InitManager() { return StandIns_Report("BaseImage_InitManager", 0); }
int BaseImage_TermManager() { return StandIns_Report("BaseImage_TermManager", 0); }
uint32_t BaseImage_GetScreenColor(int red, int green, int blue) {
  return static_cast<uint32_t>((red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF));
}
int SoftImage_InitHandleType() { return StandIns_Report("SoftImage_InitHandleType", 0); }
int SoftImage_Terminate() { return StandIns_Report("SoftImage_Terminate", 0); }
int SoftImage_DeleteAll() { return StandIns_Report("SoftImage_DeleteAll", 0); }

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

int InputString_CreateField(int, int, int, int) { return StandIns_Report("InputString_CreateField", -1); }
int InputString_SetActive(int) { return StandIns_Report("InputString_SetActive", 0); }
int InputString_SetText(int, const char*) { return StandIns_Report("InputString_SetText", 0); }
int InputString_SetImeEnabled(int) { return StandIns_Report("InputString_SetImeEnabled", 0); }
int Sound_LoadBackgroundTrack(const char*) { return StandIns_Report("Sound_LoadBackgroundTrack", -1); }
int Sound_QueryLength(int) { return StandIns_Report("Sound_QueryLength", -1); }
int Sound_QueryPlayTime(int) { return StandIns_Report("Sound_QueryPlayTime", -1); }
int Sound_DeleteHandle(int) { return StandIns_Report("Sound_DeleteHandle", 0); }

}  // namespace VuZor
