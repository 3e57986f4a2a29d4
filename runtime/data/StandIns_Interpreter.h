// Operations of the event interpreter that the game-data code calls before that subsystem
// exists. Each does nothing and returns the neutral result; the interpreter replaces this file.
#pragma once

#include <string>

// The runtime error report: three lines, pending saves written first when flushSaves is set.
void App_ShowErrorMessage(bool flushSaves, const std::string& line1, const std::string& line2,
                          const std::string& line3);

// The variables global (`Game_Variables`): built and released with the other globals.
void Var_Construct();
void Var_Destroy();
