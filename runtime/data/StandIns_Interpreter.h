// Operations of the event interpreter that the game-data code calls before that subsystem
// exists. Each does nothing and returns the neutral result; the interpreter replaces this file.
#pragma once

#include <cstdint>
#include <string>

// The runtime error report (built).
#include "interpreter/ErrorReport.h"

// The variables global (`Game_Variables`): built and released with the other globals.
void Var_Construct();
void Var_Destroy();
struct Game_Database;
// The value a variable ID names (a literal below 1,000,000).
int32_t Var_ReadInt(int32_t id, Game_Database* changeableDb);
// The common-event speed-up pass over the whole table, and the main runner's set-up.
void Interp_SpeedUpCommonEvents();
void Interp_SetupMainRunner();
