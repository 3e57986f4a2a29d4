// Stand-ins for the window, input and font operations that the core library calls before those
// modules exist. Each does nothing and returns the neutral result; the window, input and font
// modules replace this file.
#pragma once

#include <cstdint>

#include "VzWindowPublic.h"

struct _FILETIME;

namespace VuZor {

struct FILE_DATE;

// The window functions the callers of this file use are built in the window module; those in plain
// values are declared in VzWindowPublic.h.

// A Windows file time as local calendar fields (the disk find results use it).
int Window_FileTimeToLocalDate(const ::_FILETIME* fileTime, FILE_DATE* date);

}  // namespace VuZor

// The font module is built (VzFont.h); included here for its callers.
#include "VzFont.h"
