/*
 * Passes the platform decoders' start and end calls to one optional process-wide hook, whose
 * answer replaces the neutral result.
 */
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
  // Loaded once, so a hook cleared by another thread after the test is not called as null.
  STANDIN_HOOK hook = g_hook;
  return hook ? hook(name, neutral) : neutral;
}

int SoundConv_InitPlatform() { return StandIns_Report("SoundConv_InitPlatform", 0); }
int SoundConv_TermPlatform() { return StandIns_Report("SoundConv_TermPlatform", 0); }
LRESULT SoundWin_MidiNotify(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace VuZor
