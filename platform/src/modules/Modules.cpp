#include "vzplat/Registry.h"

#include "modules/ModuleTables.h"

namespace vzplat {

// The modules the layer provides; add a module's table here when its file exists.
static const ModuleTable* const kModules[] = {
    &kKernel32Module,
    &kUser32Module,
    &kWinmmModule,
    &kGdi32Module,
    &kOle32Module,
    &kShcoreModule,
    &kNtdllModule,
    &kShell32Module,
    &kDwmapiModule,
    &kXInputModule,
    &kImm32Module,
    &kWinInetModule,
    &kSmfPlay4Module,
    &kD3D11Module,
    &kD3D9Module,
    &kDxgiModule,
    &kWs2_32Module,
};

const ModuleTable* const* Registry_Modules(size_t* count) {
  *count = sizeof(kModules) / sizeof(kModules[0]);
  return kModules;
}

}  // namespace vzplat
