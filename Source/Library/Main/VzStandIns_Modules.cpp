#include "VzStandIns_ModulesWin.h"
#include "Windows/ZaDezozD3D11.h"
#include "Windows/ZaDezozD3D9.h"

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


// ---- Direct3D 9 model bodies ----
int Model_D3D9_SetMeshRenderState(MDL_MODEL*) { return 0; }
int Model_D3D9_UpdateVertexBuffer(int) { return 0; }
int Model_D3D9_SetupVertexBuffers(int, int, int) { return 0; }
int Model_D3D9_CreateVertexBuffer(int, int) { return 0; }
int Model_D3D9_FreeBaseData(MDL_TRIANGLE_LIST_BASE*) { return 0; }
int Model_D3D9_TerminateVertexBuffers(int) { return 0; }
int Model_D3D9_TerminateOneVertexBuffer(int) { return 0; }
int Model_D3D9_BuiltinShadersReady() { return 0; }

}  // namespace VuZor
