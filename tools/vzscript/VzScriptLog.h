// The reasons the library writes to its log, collected for each script call (see
// Script::CollectReasons), also while the tool writes no log.
#pragma once

#include "VzScript.h"

namespace vzscript {

void CollectLibraryReasons(Script& script);

}  // namespace vzscript
