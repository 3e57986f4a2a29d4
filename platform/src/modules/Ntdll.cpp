#include "modules/ModuleTables.h"

#include "vzplat/WinUser.h"

namespace vzplat {

// ntdll.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    {"RtlGetVersion", reinterpret_cast<void*>(&RtlGetVersion)},
    {"HostDescribeW", reinterpret_cast<void*>(&HostDescribeW)},
};

const ModuleTable kNtdllModule = {"ntdll.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
