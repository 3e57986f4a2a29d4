// ws2_32.dll: the socket calls of the network handles over non-blocking POSIX sockets (a SOCKET
// is the descriptor), with the asynchronous-select notifications posted to a window when the
// message pump finds a registered socket ready.
#pragma once

#include <initializer_list>

#include "vzplat/WinTypes.h"

struct sockaddr;

namespace vzplat {

#define INVALID_SOCKET (~static_cast<SOCKET>(0))
#define SOCKET_ERROR (-1)
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define WSAEWOULDBLOCK 10035

int WSAGetLastError();
int WSACleanup();
// Registers the socket (made non-blocking) for the events, posted to the window as the message
// (wParam the socket, lParam the event in the low word and an error code in the high word). No
// events or no window ends the registration. 0, or SOCKET_ERROR.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, LONG events);
SOCKET accept(SOCKET s, struct sockaddr* address, int* length);
int recv(SOCKET s, char* buffer, int length, int flags);
int send(SOCKET s, const char* buffer, int length, int flags);
int closesocket(SOCKET s);

// The pump's look at the registered sockets: posts what became ready. Cheap while none is.
void Sockets_Poll();

// Test hook: the next sends go out with at most these many bytes each, in order (as a socket
// whose buffer is nearly full would take them).
void Sockets_LimitNextSends(std::initializer_list<int> limits);

}  // namespace vzplat
