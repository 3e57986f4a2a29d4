// The sound module's calls as script functions (vzmix, vzdraw): the plain entry points, the load
// parameters filled from the current settings.
#pragma once

#include "VzScript.h"

namespace vzscript {

void RegisterSound(Script& script);

}  // namespace vzscript
