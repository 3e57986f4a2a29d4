#include "VzStandIns_ModulesWin.h"

#include "VzLog.h"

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
LRESULT SoundWin_MidiNotify(HWND, UINT, WPARAM, LPARAM) { return 0; }


int Movie_InitModule() { return StandIns_Report("Movie_InitModule", 0); }
int Movie_Terminate() { return StandIns_Report("Movie_Terminate", 0); }
int Movie_PauseAll() { return StandIns_Report("Movie_PauseAll", 0); }
int Movie_ResumeAll() { return StandIns_Report("Movie_ResumeAll", 0); }
int Movie_Update(int, int) { return 0; }
int Model_InitModule() { return StandIns_Report("Model_InitModule", 0); }
int Model_Terminate() { return StandIns_Report("Model_Terminate", 0); }
void Movie_InitOpenParams(MOVIE_OPEN_PARAMS* params) { *params = MOVIE_OPEN_PARAMS{}; }
MOVIE_RECORD* Movie_GetHandle(int) { return nullptr; }
int Movie_Open(int, const MOVIE_OPEN_PARAMS*, const char16_t*, const void*, int, int*, int*, int, int, void*) {
  Log_AddTextUtf16(u"ムービーファイルオープン処理時に失敗しました\n");
  return StandIns_Report("Movie_Open", -1);
}
int Movie_SetUpdateCallback(int, MOVIE_UPDATE_CALLBACK, int) { return StandIns_Report("Movie_SetUpdateCallback", -1); }
int Movie_Play(int, int, int) { return StandIns_Report("Movie_Play", -1); }
int Movie_Pause(int, int) { return StandIns_Report("Movie_Pause", -1); }
int Movie_Seek(int, int) { return StandIns_Report("Movie_Seek", -1); }
int Movie_Tell(int) { return StandIns_Report("Movie_Tell", -1); }
int Movie_GetState(int) { return StandIns_Report("Movie_GetState", -1); }
int Movie_GetFrame(int) { return StandIns_Report("Movie_GetFrame", -1); }
int64_t Movie_GetFrameTime(int) { return StandIns_Report("Movie_GetFrameTime", -1); }
int Movie_SetVolume(int, int) { return StandIns_Report("Movie_SetVolume", -1); }
int Movie_SetPlaySpeed(int, double) { return StandIns_Report("Movie_SetPlaySpeed", -1); }
void* Movie_TheoraGetFrameSurface(void*) { return nullptr; }
int Movie_TheoraGetYGraph(void*) { return -1; }
int Movie_TheoraGetUVGraph(void*) { return -1; }
int Movie_TheoraSetupFrame(void*, int, int, int, int) { return StandIns_Report("Movie_TheoraSetupFrame", 0); }
int Model_IsDrawPending() { return 0; }
int Model_FlushPendingDraw() { return 0; }
int Model_DeleteAllModels() { return 0; }
int Model_DeleteAllBases() { return 0; }
int Live2D_DeleteAllModels() { return 0; }
int Live2D_InitModule() { return StandIns_Report("Live2D_InitModule", 0); }
int Live2D_Terminate() { return StandIns_Report("Live2D_Terminate", 0); }
int Network_Terminate() { return StandIns_Report("Network_Terminate", 0); }
int Network_ProcessMessages(int) { return StandIns_Report("Network_ProcessMessages", 0); }
LRESULT Network_ReportCommError(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace VuZor
