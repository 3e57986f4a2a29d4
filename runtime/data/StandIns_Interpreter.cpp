#include "StandIns_Interpreter.h"

