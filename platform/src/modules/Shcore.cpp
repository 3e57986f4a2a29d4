#include "modules/ModuleTables.h"

#include "vzplat/WinUser.h"

namespace vzplat {

// shcore.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    {"SetProcessDpiAwareness", reinterpret_cast<void*>(&SetProcessDpiAwareness)},
    {"GetProcessDpiAwareness", reinterpret_cast<void*>(&GetProcessDpiAwareness)},
    {"GetDpiForMonitor", reinterpret_cast<void*>(&GetDpiForMonitor)},
};

const ModuleTable kShcoreModule = {"shcore.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
