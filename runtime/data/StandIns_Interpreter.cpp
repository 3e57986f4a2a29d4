#include "StandIns_Interpreter.h"

void Interp_SpeedUpCommonEvents() {}
void Interp_SetupMainRunner() {}
