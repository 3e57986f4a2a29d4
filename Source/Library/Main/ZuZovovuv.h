// Network handles: TCP connections as handles of type 10, their bytes moved through per-connection
// rings, raw or in length-framed messages, driven by the socket notifications that the socket
// window receives. The module's start (sockets, the socket window, the handle type) is not part of
// the system, so networking stays dormant: the pump and the end return at once, and a notification
// finds no connection. The notification handler and the test-only start are in ZuZovovuvWin.h.
#pragma once

#include <cstdint>

#include "VzHandle.h"
#include "VzRingBuffer.h"

namespace VuZor {

#define NETWORK_MODULE "ZuZovovuv"

constexpr int NETWORK_HANDLE_TYPE = 10;
constexpr unsigned NETWORK_SOCKET_MESSAGE = 1285;  // WM_USER + 261
// The longest framed message taken: a longer or negative length prefix fails the connection.
constexpr int32_t NETWORK_MAX_MESSAGE = 64 * 1024 * 1024;

struct NETWORK_RECORD {
  HANDLE_HEADER Header;
  int32_t Hold;            // receive and send refuse; read and write notifications only remembered
  int32_t Flag2;           // accepting clears it
  int32_t Valid;           // holds a connection
  int32_t IPv6;
  int32_t Error;           // the connection has failed
  int32_t ConnectPending;
  int32_t Connected;
  int32_t SweepMark;
  int32_t Flag9;           // accepting clears it
  int32_t Flag10;          // accepting sets it
  int32_t Framed;          // length-framed messages, else a raw byte stream
  int32_t AutoDelete;      // the sweep deletes it once not connected (with the sweep mark)
  uintptr_t Socket;  // the system's socket
  int32_t RecvMissing;     // payload bytes of the current message still to come; 0: a prefix is due
  RINGBUF RecvRing;        // received payload bytes
  int32_t RecvLength;      // the current message's length prefix
  int32_t RecvComplete;    // the lengths of all messages received whole
  RINGBUF SendRing;        // bytes queued for sending
  int32_t SendRemaining;   // payload bytes of the current message still to send; also the prefix sent
  int32_t SendPrefixPending;  // bytes of the prefix still to send (0 to 3)
  uint8_t PeerIPv4[4];
  uint16_t PeerIPv6[8];
  uint8_t Spare[4];
  int32_t PeerPort;        // as the socket address holds it (network byte order)
  int32_t ReadPending;     // a read notification came while held
  int32_t WritePending;
};

int Network_ProcessMessages(int sweep);
int AcceptNetWork();
int RecvSocket(int handle);
int SendSocket(int handle);
int Network_WrapRingPos(RINGBUF* ring);
int Network_Log(const char16_t* format, ...);
int Network_Terminate();

}  // namespace VuZor
