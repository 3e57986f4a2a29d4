/*
 * Declares the module tables as extern, which lets their const definitions link with the list in
 * Modules.cpp. Declaring a table does not offer it: Registry_Modules returns only what kModules
 * lists.
 */
#pragma once

#include "vzplat/Registry.h"

namespace vzplat {

// One table per Windows module, each in its own file under src/modules/.
extern const ModuleTable kKernel32Module;
extern const ModuleTable kUser32Module;
extern const ModuleTable kWinmmModule;
extern const ModuleTable kGdi32Module;
extern const ModuleTable kOle32Module;
extern const ModuleTable kShcoreModule;
extern const ModuleTable kNtdllModule;
extern const ModuleTable kShell32Module;
extern const ModuleTable kDwmapiModule;
extern const ModuleTable kXInputModule;
// Defined in XInput.cpp beside kXInputModule, over its own array.
extern const ModuleTable kImm32Module;
extern const ModuleTable kWinInetModule;
extern const ModuleTable kSmfPlay4Module;
extern const ModuleTable kD3D11Module;
extern const ModuleTable kDxgiModule;
extern const ModuleTable kD3D9Module;
extern const ModuleTable kWs2_32Module;

}  // namespace vzplat
