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
LRESULT SoundWin_MidiNotify(HWND, UINT, WPARAM, LPARAM) { return 0; }


int Model_InitModule() { return StandIns_Report("Model_InitModule", 0); }
int Model_Terminate() { return StandIns_Report("Model_Terminate", 0); }
int Model_IsDrawPending() { return 0; }
int Model_FlushPendingDraw() { return 0; }
int Model_ReleaseAllVertexBuffers() { return 0; }
int Model_SetupAllVertexBuffers(int) { return 0; }
int Model_DeleteAllModels() { return 0; }
int Model_DeleteAllBases() { return 0; }

}  // namespace VuZor
