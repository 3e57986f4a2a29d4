#include "modules/ModuleTables.h"

#include "vzplat/D3D9.h"
#include "vzplat/WinUser.h"

namespace vzplat {

// ole32.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    {"CoInitializeEx", reinterpret_cast<void*>(&CoInitializeEx)},
    {"CoUninitialize", reinterpret_cast<void*>(&CoUninitialize)},
    {"CoCreateInstance", reinterpret_cast<void*>(&CoCreateInstance)},
};

const ModuleTable kOle32Module = {"ole32.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
