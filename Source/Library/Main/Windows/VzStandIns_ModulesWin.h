// The stand-ins of VzStandIns_Modules.h that the window procedure hands window messages to. Each
// does nothing and returns 0; the module that builds the real function removes it from here (the
// network module's handler is built: ZuZovovuvWin.h).
#pragma once

#include "VzStandIns_Modules.h"
#include "VzWinAPI.h"
#include "ZuZovovuvWin.h"

namespace VuZor {

LRESULT SoundWin_MidiNotify(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace VuZor
