// Test hook of the runtime's stand-ins: every stand-in operation of a subsystem not built yet
// reports itself with its arguments ("Character_SetGraphic(-2,a.png)") so that tests can record
// the side effects the interpreter asks for. Without a hook nothing happens.
#pragma once

#include <string>

typedef void (*RtStandIns_Hook)(const std::string& call);
// Null removes the hook.
void RtStandIns_SetHook(RtStandIns_Hook hook);
void RtStandIns_Report(const std::string& call);
