// Operations of the event interpreter that the game-data code calls before that subsystem
// exists. Each does nothing and returns the neutral result; the interpreter replaces this file.
#pragma once

#include <cstdint>
#include <string>

// The runtime error report (built).
#include "interpreter/ErrorReport.h"

// The variables (built).
#include "interpreter/Variables.h"
// The common-event speed-up pass over the whole table, and the main runner's set-up (built).
#include "interpreter/CommandInterpreter.h"
