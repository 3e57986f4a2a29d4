// The databases, random numbers and the replay record that the globals, the system information
// and the common-event reload call: now built (Database.h, Random.h).
#pragma once

#include "Database.h"
#include "Random.h"
