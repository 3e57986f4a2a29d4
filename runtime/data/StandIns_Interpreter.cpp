#include "StandIns_Interpreter.h"

void Var_Construct() {}
void Var_Destroy() {}
int32_t Var_ReadInt(int32_t id, Game_Database*) { return id < 1000000 ? id : 0; }
void Interp_SpeedUpCommonEvents() {}
void Interp_SetupMainRunner() {}
