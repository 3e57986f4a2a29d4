// The network module's Windows side: the socket notification the window procedure hands over, and
// the test-only start.
#pragma once

#include "ZuZovovuv.h"
#include "vzplat/WinTypes.h"

namespace VuZor {

// Message 1285: wParam the socket, lParam the event (low word) and the error (high word).
LRESULT Network_ReportCommError(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Test hooks standing in for the module start the system lacks: starts the module over a socket
// window (with the raw and no-auto-delete settings), makes the listening handle over a listening
// socket, and makes a connected handle over a socket as accepting would (registered for read,
// write and close). Each handle owns its socket and closes it when deleted.
int Network_TestStart(HWND socketWindow, int raw, int noAutoDelete);
int Network_TestListen(SOCKET listening, int ipv6);
int Network_TestConnection(SOCKET connected);

}  // namespace VuZor
