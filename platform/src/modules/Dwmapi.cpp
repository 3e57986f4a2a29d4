#include "modules/ModuleTables.h"

#include "vzplat/WinUser.h"

namespace vzplat {

// dwmapi.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    {"DwmEnableComposition", reinterpret_cast<void*>(&DwmEnableComposition)},
};

const ModuleTable kDwmapiModule = {"dwmapi.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
