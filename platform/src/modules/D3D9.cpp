#include "gpu/D3D9Objects.h"
#include "modules/ModuleTables.h"

namespace vzplat {

namespace {
// The Ex entry exists only where a device script offers it.
bool ExOffered() { return gpu::Script9_Current().ex; }
}  // namespace

// d3d9.dll: the Direct3D object's creation functions.
static const ProcEntry kProcs[] = {
    {"Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9)},
    {"Direct3DCreate9Ex", reinterpret_cast<void*>(&Direct3DCreate9Ex), &ExOffered},
};

const ModuleTable kD3D9Module = {"d3d9.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
