#include "VzStandIns_ModulesWin.h"

#include <atomic>
#include <string>

namespace VuZor {

namespace {
std::atomic<STANDIN_HOOK> g_hook{nullptr};
// Reports the call with its arguments ("Movie_Seek(12,500)").
template <class... A>
int Report(const char* name, int neutral, A... args) {
  std::string text = name;
  const char* sep = "(";
  ((text += sep, text += std::to_string(args), sep = ","), ...);
  if (sizeof...(args) > 0) text += ")";
  return StandIns_Report(text.c_str(), neutral);
}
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
MOVIE_STANDIN_STATE& Movie_StandInState() {
  static MOVIE_STANDIN_STATE state;
  return state;
}
MOVIE_RECORD* Movie_GetHandle(int) { return Movie_StandInState().Record; }
int Movie_Open(int graph, const MOVIE_OPEN_PARAMS*, const char16_t*, const void*, int, int* width, int* height,
               int movieOption, int, void*) {
  if (width) *width = Movie_StandInState().OpenWidth;
  if (height) *height = Movie_StandInState().OpenHeight;
  return Report("Movie_Open", -1, graph, movieOption);
}
int Movie_Play(int movie, int playType, int onlyIfPlaying) { return Report("Movie_Play", -1, movie, playType, onlyIfPlaying); }
int Movie_Pause(int movie, int keepResume) { return Report("Movie_Pause", -1, movie, keepResume); }
int Movie_Seek(int movie, int milliseconds) { return Report("Movie_Seek", -1, movie, milliseconds); }
int Movie_Tell(int movie) { return Report("Movie_Tell", -1, movie); }
int Movie_GetState(int movie) { return Report("Movie_GetState", -1, movie); }
int Movie_GetFrame(int movie) { return Report("Movie_GetFrame", -1, movie); }
int64_t Movie_GetFrameTime(int movie) { return Report("Movie_GetFrameTime", -1, movie); }
int Movie_SetVolume(int volume, int movie) { return Report("Movie_SetVolume", -1, volume, movie); }
int Movie_SetPlaySpeed(int movie, double rate) {
  return Report("Movie_SetPlaySpeed", -1, movie, static_cast<int>(rate * 1000));
}
int Movie_SetUpdateCallback(int movie, MOVIE_UPDATE_CALLBACK, int user) {
  return Report("Movie_SetUpdateCallback", 0, movie, user);
}
int Movie_TheoraSetupFrame(void*, int wantRgb, int wantPlanes, int wantSurface, int) {
  return Report("Movie_TheoraSetupFrame", 0, wantRgb, wantPlanes, wantSurface);
}
void* Movie_TheoraGetFrameSurface(void*) { return nullptr; }
int Movie_TheoraGetYGraph(void*) { return -1; }
int Movie_TheoraGetUVGraph(void*) { return -1; }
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
