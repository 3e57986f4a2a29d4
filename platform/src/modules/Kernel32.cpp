#include "modules/ModuleTables.h"

namespace vzplat {

// kernel32.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    {"LoadLibraryA", reinterpret_cast<void*>(&LoadLibraryA)},
    {"LoadLibraryW", reinterpret_cast<void*>(&LoadLibraryW)},
    {"GetProcAddress", reinterpret_cast<void*>(&GetProcAddress)},
    {"FreeLibrary", reinterpret_cast<void*>(&FreeLibrary)},
};

const ModuleTable kKernel32Module = {"kernel32.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
