// Stand-ins for the modules that the library's start-up, end, message pump and window module call
// before those modules exist: sound and the platform sound decoders, movies, models, Live2D and
// network. Each does nothing and returns its neutral result; the module that builds the real function
// removes it from here.
// (The graphics module's stand-ins are in VzStandIns_Graphics.) Those that take window messages are
// declared on the Windows side, in VzStandIns_ModulesWin.h.
#pragma once

#include <cstdint>

#include "VzBaseImage.h"
#include "VzHandle.h"
#include "VzMovie.h"
#include "VzSound.h"
#include "ZaDezoz.h"

namespace VuZor {

// Test hook: every start, end and per-frame service stand-in (graphics' too) reports its name,
// with its argument where it matters ("Graphics_SetDrawTarget(-2)"), and returns what the hook
// returns instead of its neutral result. Null removes the hook.
typedef int (*STANDIN_HOOK)(const char* name, int neutral);
void StandIns_SetHook(STANDIN_HOOK hook);
int StandIns_Report(const char* name, int neutral);

// Input, text input, Live2D and network are built (VzInput.h, VzInputString.h, RoZuzi2REdidod4.h,
// ZuZovovuv.h); included here for their callers.
}  // namespace VuZor
#include "RoZuzi2REdidod4.h"
#include "VzInput.h"
#include "VzInputString.h"
#include "ZuZovovuv.h"
namespace VuZor {

// ---- Sound --------------------------------------------------------------------------------------------
// The platform decoders' start and end (the sound module itself is VzSound.h).
int SoundConv_InitPlatform();
int SoundConv_TermPlatform();

// Models are built (ZaDezoz.h); their Direct3D 9 bodies and the Direct3D 11 mesh drawing are stand-ins
// in VzStandIns_Modules.cpp.

}  // namespace VuZor
