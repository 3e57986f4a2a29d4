// What a window manager's close button sends: the WM_DELETE_WINDOW message of the window's
// protocols, to a window of another program on the display DISPLAY names.
#pragma once

namespace vztest {

// False when the display cannot be opened or the message not sent.
bool SendCloseRequest(unsigned long window);

}  // namespace vztest
