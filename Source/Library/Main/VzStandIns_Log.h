// Stand-ins for the media library core operations that the memory, heap, thread and function-table
// modules call before their own modules exist: the log (VzLog), the main-thread request of
// asynchronous loading (VzASyncLoad) and the library's millisecond count (VzSystemWin). Each does
// nothing and returns the neutral result. The module that builds the real function removes it
// from VzStandIns_Log.cpp (and the file from the build once it is empty).
#pragma once

#include "VzASyncLoad.h"
#include "VzLog.h"

namespace VuZor {

int System_GetMillisecondCount();  // built in VzSystemWinClock

}  // namespace VuZor
