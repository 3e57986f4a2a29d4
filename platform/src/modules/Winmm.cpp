#include "modules/ModuleTables.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinInput.h"
#include "vzplat/WinUser.h"

namespace vzplat {

// winmm.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    VZ_PROC(timeGetTime),
    VZ_PROC(timeBeginPeriod),
    VZ_PROC(timeEndPeriod),
    VZ_PROC(timeGetDevCaps),
    VZ_PROC(joyGetDevCapsW),
    VZ_PROC(joyGetPosEx),
};

const ModuleTable kWinmmModule = {"winmm.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
