/*
 * Builds the dxgi.dll table, where the two later factory functions each carry a predicate as a
 * third field and CreateDXGIFactory carries none.
 */
#include "gpu/Dxgi.h"
#include "modules/ModuleTables.h"

namespace vzplat {

// dxgi.dll: the factory creation functions.
static const ProcEntry kProcs[] = {
    {"CreateDXGIFactory", reinterpret_cast<void*>(&CreateDXGIFactory)},
    {"CreateDXGIFactory1", reinterpret_cast<void*>(&CreateDXGIFactory1), &Dxgi_HasFactory1},
    {"CreateDXGIFactory2", reinterpret_cast<void*>(&CreateDXGIFactory2), &Dxgi_HasFactory2},
};

const ModuleTable kDxgiModule = {"dxgi.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
