#include "modules/ModuleTables.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinUser.h"

namespace vzplat {

// winmm.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    VZ_PROC(timeGetTime),
    VZ_PROC(timeBeginPeriod),
    VZ_PROC(timeEndPeriod),
    VZ_PROC(timeGetDevCaps),
};

const ModuleTable kWinmmModule = {"winmm.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
