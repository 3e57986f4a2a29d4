#include "gpu/Dxgi.h"
#include "modules/ModuleTables.h"

namespace vzplat {

// d3d11.dll: the device creation function.
static const ProcEntry kProcs[] = {
    {"D3D11CreateDevice", reinterpret_cast<void*>(&D3D11CreateDevice)},
};

const ModuleTable kD3D11Module = {"d3d11.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
