#include "modules/ModuleTables.h"

#include "vzplat/WinUser.h"

namespace vzplat {

// shell32.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    {"DragAcceptFiles", reinterpret_cast<void*>(&DragAcceptFiles)},
    {"ShellExecuteA", reinterpret_cast<void*>(&ShellExecuteA)},
};

const ModuleTable kShell32Module = {"shell32.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
