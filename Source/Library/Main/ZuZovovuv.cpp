// Network handles: accepting, receiving and sending through the rings, the notification handler,
// the pump with its sweep, the log and the end.
#include "ZuZovovuv.h"
#include "VzChar.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzThread.h"
#include "VzWinAPI.h"
#include "Windows/VzSystemWin.h"
#include "ZuZovovuvWin.h"
#include "vzplat/WinUser.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace VuZor {

namespace {

// The value accept returns on failure, so one comparison serves both a failed accept and a record
// that holds no socket yet.
constexpr SOCKET kNoSocket = ~static_cast<SOCKET>(0);
constexpr int kSocketError = -1;
constexpr int kMsgPeek = 2;
// The bits are joined into the mask given to WSAAsyncSelect, and come back one at a time in the
// low word of a notification's lParam.
enum { FD_READ_EVENT = 1, FD_WRITE_EVENT = 2, FD_ACCEPT_EVENT = 8, FD_CONNECT_EVENT = 16, FD_CLOSE_EVENT = 32 };
constexpr int kMaxConnections = 1024;

// The module's shared state. Initialised gates the entry points, and the end resets the whole
// struct by assignment, so a second end returns early.
struct NETWORK_MODULE_STATE {
  int Listening;
  int Initialised;
  void* WorkBuffers[2];
  HWND SocketWindow;
  int Raw;
  int NoAutoDelete;
  int NoPump;
  HANDLE WorkerThread;
  volatile int WorkerFinished;
  volatile int WorkerStop;
};
NETWORK_MODULE_STATE g_net;
// The connections with a receive or a send running. A second call for the same connection, from a
// pump inside the first, is refused; a notification for another connection is not (refused, it
// would be lost, and that connection would wait for data that has already come).
std::vector<int> g_receiving;
std::vector<int> g_sending;

// Marks a handle as busy for the life of a scope, so the mark goes on whichever return is taken.
// Callers test Running first, which keeps a handle in a list at most once. They declare it after
// the ModuleLock, so the mark is erased while the lock is still held.
class InProgress {
 public:
  InProgress(std::vector<int>& marks, int handle) : marks_(marks), handle_(handle) { marks_.push_back(handle); }
  ~InProgress() { marks_.erase(std::find(marks_.begin(), marks_.end(), handle_)); }
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;
  static bool Running(const std::vector<int>& marks, int handle) {
    return std::find(marks.begin(), marks.end(), handle) != marks.end();
  }

 private:
  std::vector<int>& marks_;
  int handle_;
};

HANDLE_TYPE_MANAGER* Manager() { return Handle_GetManager(NETWORK_HANDLE_TYPE); }

// The type table's lock, taken only while the table exists; re-entrant.
class ModuleLock {
 public:
  // What was decided here is remembered in held_, so the leave matches the enter even if the
  // table's flag changes in between.
  ModuleLock() : held_(Manager()->InitializeFlag != 0) {
    if (held_) VZ_CRITSECT_ENTER(&Manager()->CriticalSection, NETWORK_MODULE);
  }
  ~ModuleLock() { Release(); }
  // Clearing held_ lets a caller give up the lock early, as the notification handler does before
  // logging, without the destructor leaving it a second time.
  void Release() {
    if (held_) Thread_CritSectLeave(&Manager()->CriticalSection);
    held_ = false;
  }

 private:
  bool held_;
};

NETWORK_RECORD* Resolve(int handle) {
  return reinterpret_cast<NETWORK_RECORD*>(Handle_Resolve(handle, NETWORK_HANDLE_TYPE));
}

// A function that was not loaded reads as a socket error, so callers have a single failure path.
int Recv(SOCKET s, void* buffer, int length, int flags) {
  return WinAPIData.recv ? WinAPIData.recv(s, static_cast<char*>(buffer), length, flags) : kSocketError;
}
int Send(SOCKET s, const void* buffer, int length) {
  return WinAPIData.send ? WinAPIData.send(s, static_cast<const char*>(buffer), length, 0) : kSocketError;
}

void PumpSocketWindow() {
  MSG message;
  // Takes messages for the socket window alone and leaves the program's other messages queued. The
  // window is tested again on each pass because a dispatched message can change the module's
  // state.
  while (g_net.SocketWindow && WinAPI_PeekMessage(&message, g_net.SocketWindow, 0, 0, PM_REMOVE)) {
    WinAPIData.TranslateMessage(&message);
    WinAPIData.DispatchMessageW(&message);
  }
}

int ProcessMessages(int sweep) {
  if (!g_net.SocketWindow || !g_net.Initialised) return 0;
  ModuleLock lock;
  HANDLE_TYPE_MANAGER* m = Manager();
  // The sweep deletes a failed connection whatever its AutoDelete says, but a disconnected one
  // needs both SweepMark and AutoDelete at 1. Receive and send pump with sweep 0, so their own
  // pump does not sweep away the record in use.
  if (sweep && m->InitializeFlag) {
    for (HANDLE_LIST_NODE* node = m->ListFirst.Next; node && node != &m->ListLast;) {
      // Read before the delete, which may take the node out of the list.
      HANDLE_LIST_NODE* next = node->Next;
      const auto* r = static_cast<const NETWORK_RECORD*>(node->Data);
      if (r->Valid && (r->Error || (!r->Connected && r->SweepMark == 1 && r->AutoDelete == 1)))
        Handle_Delete(node->Handle);
      node = next;
    }
  }
  PumpSocketWindow();
  return 0;
}

// A connection as accepting makes it: valid, connected, with the module's protocol settings.
void InitAccepted(NETWORK_RECORD* r, int ipv6) {
  r->Hold = 0;
  r->Flag2 = 0;
  r->IPv6 = ipv6;
  r->Error = 0;
  r->Valid = 1;
  r->ConnectPending = 0;
  r->Connected = 1;
  r->SweepMark = 0;
  r->Flag9 = 0;
  r->Flag10 = 1;
  // Raw and NoAutoDelete are module settings with the opposite sense: Raw 0 gives Framed 1. An
  // unframed connection gets no ring setup here, and RecvSocket and SendSocket move no data for
  // it.
  r->Framed = g_net.Raw == 0 ? 1 : 0;
  r->AutoDelete = g_net.NoAutoDelete == 0 ? 1 : 0;
  if (r->Framed) {
    RingBuffer_Init(&r->RecvRing);
    RingBuffer_Init(&r->SendRing);
    r->RecvMissing = r->RecvLength = r->RecvComplete = 0;
    r->SendRemaining = r->SendPrefixPending = 0;
  }
}

int DeleteConnection(HANDLE_HEADER* block) {
  auto* r = reinterpret_cast<NETWORK_RECORD*>(block);
  // A handle deleted before its socket was stored still has kNoSocket from NewHandle, so nothing
  // is closed for it.
  if (r->Socket != kNoSocket && WinAPIData.closesocket) WinAPIData.closesocket(r->Socket);
  r->Socket = kNoSocket;
  RingBuffer_Release(&r->RecvRing);
  RingBuffer_Release(&r->SendRing);
  return 0;
}

// A connection's record for a receive or a send, after the pump that runs first; null, with the
// operation's text logged, when it holds no connection or the connection has failed.
NETWORK_RECORD* UsableRecord(int handle, const char16_t* notValid, const char16_t* failed) {
  ProcessMessages(0);
  // Resolved after the pump, since a dispatched message may have deleted the handle. Callers must
  // replace their earlier pointer with this one.
  NETWORK_RECORD* r = Resolve(handle);
  if (!r || !r->Valid) {
    Log_AddTextUtf16(notValid);
    return nullptr;
  }
  if (r->Error) {
    Log_AddTextUtf16(failed);
    return nullptr;
  }
  return r;
}

// A new handle of type 10 and its record, the socket not set yet; -1 when none can be made.
int NewHandle(NETWORK_RECORD** record) {
  const int h = Handle_Add(NETWORK_HANDLE_TYPE, 0, -1);
  *record = h >= 0 ? Resolve(h) : nullptr;
  if (!*record) return -1;
  (*record)->Socket = kNoSocket;
  return h;
}

}  // namespace

int Network_WrapRingPos(RINGBUF* ring) {
  // BufferSize and 0 are the same place in the ring. Start and End are wrapped separately, before
  // the split of a transfer is worked out from them.
  if (ring->Start == ring->BufferSize) ring->Start = 0;
  if (ring->End == ring->BufferSize) ring->End = 0;
  return 0;
}

int Network_ProcessMessages(int sweep) { return System_Trace("Network_ProcessMessages", ProcessMessages(sweep)); }

// Finds the connection by the socket in wParam. Returns 0 when no record has that socket,
// AcceptNetWork's result for an accept, and otherwise 1.
LRESULT Network_ReportCommError(HWND, UINT, WPARAM wParam, LPARAM lParam) {
  ModuleLock lock;
  HANDLE_TYPE_MANAGER* m = Manager();
  NETWORK_RECORD* r = nullptr;
  int handle = -1;
  if (m->InitializeFlag) {
    for (HANDLE_LIST_NODE* node = m->ListFirst.Next; node && node != &m->ListLast; node = node->Next) {
      auto* candidate = static_cast<NETWORK_RECORD*>(node->Data);
      if (candidate->Socket == static_cast<SOCKET>(wParam)) {
        r = candidate;
        handle = node->Handle;
        break;
      }
    }
  }
  if (!r) {
    lock.Release();
    Log_AddTextUtf16(u"通信エラー No.1\n");
    return 0;
  }
  const int event = static_cast<int>(lParam & 0xFFFF);
  const int error = static_cast<int>((lParam >> 16) & 0xFFFF);
  int result = 1;
  // A held connection moves no data: its read or write notification is noted in the record instead
  // of being served.
  if (r->Hold) {
    if (event == FD_READ_EVENT) r->ReadPending = 1;
    if (event == FD_WRITE_EVENT) r->WritePending = 1;
    return 1;
  }
  switch (event) {
    case FD_READ_EVENT: RecvSocket(handle); break;
    case FD_WRITE_EVENT: SendSocket(handle); break;
    case FD_ACCEPT_EVENT: result = AcceptNetWork(); break;
    case FD_CONNECT_EVENT:
      if (error == 0) {
        r->Connected = 1;
        r->ConnectPending = 0;
      }
      break;
    case FD_CLOSE_EVENT:
      // Clearing SweepMark keeps the sweep from deleting the connection at once, so data already
      // received stays in its ring.
      r->Connected = 0;
      r->SweepMark = 0;
      break;
    default: break;
  }
  return result;
}

int AcceptNetWork() {
  if (!g_net.Initialised) return -1;
  ModuleLock lock;
  ProcessMessages(0);
  NETWORK_RECORD* listening = Resolve(g_net.Listening);
  if (!listening) return -1;
  // Both values are copied now, so the listening record is not needed once a new handle is being
  // made.
  const int ipv6 = listening->IPv6;
  const SOCKET listeningSocket = listening->Socket;
  NETWORK_RECORD* r = nullptr;
  // The handle comes before accept: when the table has no room, accept is not called and no
  // accepted socket is left without an owner.
  const int h = NewHandle(&r);
  if (h < 0) {
    Log_AddTextUtf16(u"accept 用のハンドル作成に失敗しました \n");
    return -1;
  }
  InitAccepted(r, ipv6);
  uint8_t address[28] = {};
  int length = ipv6 ? 28 : 16;
  const SOCKET s = WinAPIData.accept ? WinAPIData.accept(listeningSocket, reinterpret_cast<struct sockaddr*>(address), &length)
                                     : kNoSocket;
  if (s == kNoSocket) {
    Network_Log(u"acceptに失敗しました");
    Handle_Delete(h);
    return -1;
  }
  // Stored before the notifications are requested, so that deleting the handle after a failure
  // there also closes the socket.
  r->Socket = s;
  // In the IPv6 socket address the address follows family, port and flow information, at byte 8;
  // in the IPv4 one it is at byte 4. The port is at byte 2 in both and is kept in network byte
  // order.
  if (ipv6) std::memcpy(r->PeerIPv6, address + 8, 16);
  else std::memcpy(r->PeerIPv4, address + 4, 4);
  uint16_t port;
  std::memcpy(&port, address + 2, 2);
  r->PeerPort = port;
  // An accepted socket starts with the listening socket's event selection; this call replaces it
  // with read, write and close.
  if (!WinAPIData.WSAAsyncSelect ||
      WinAPIData.WSAAsyncSelect(s, g_net.SocketWindow, NETWORK_SOCKET_MESSAGE,
                                FD_READ_EVENT | FD_WRITE_EVENT | FD_CLOSE_EVENT) != 0) {
    Network_Log(u"WSAAsyncSelectのエラー in AcceptNetWork");
    Handle_Delete(h);
    return -1;
  }
  return 1;
}

int RecvSocket(int handle) {
  if (!g_net.Initialised) return -1;
  ModuleLock lock;
  NETWORK_RECORD* r = Resolve(handle);
  if (!r || r->Hold || InProgress::Running(g_receiving, handle)) return -1;
  InProgress receiving(g_receiving, handle);
  r = UsableRecord(handle, u"有効なネットワークハンドルではありません in RecvSocket\n",
                   u"このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
  if (!r) return -1;
  int result = 0;
  // Each message is a 4-byte length and then its data. With length 10 and 6 bytes arrived,
  // RecvMissing stays 4; the next call skips the prefix, takes the 4, and adds 10 to RecvComplete.
  if (r->Framed) {
    for (;;) {
      const SOCKET s = r->Socket;
      if (r->RecvMissing == 0) {
        // Peeked into a word of its own: a prefix that has only partly arrived leaves the state as it was.
        int32_t prefix = 0;
        if (Recv(s, &prefix, 4, kMsgPeek) != 4) break;
        if (Recv(s, &prefix, 4, 0) < 4) break;
        r->RecvLength = prefix;
        // The prefix has already left the socket, so the stream cannot be taken up again from
        // here. Error makes later calls refuse the connection and lets the sweep delete it.
        if (prefix < 0 || prefix > NETWORK_MAX_MESSAGE || RingBuffer_Resize(&r->RecvRing, prefix) != 0) {
          Log_AddFormatUtf16(u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)", prefix);
          r->Error = 1;
          result = -1;
          break;
        }
        r->RecvMissing = prefix;
      }
      RINGBUF& ring = r->RecvRing;
      Network_WrapRingPos(&ring);
      int counted = 0;
      // The message runs past the ring's end and is received in two parts. With BufferSize 100,
      // End 90 and 30 missing, 10 bytes go to the end and 20 to the start, leaving End at 20. If
      // the first part comes short, say 7, End becomes 97 and the second is not tried.
      if (ring.End + r->RecvMissing > ring.BufferSize) {
        const int first = ring.BufferSize - ring.End;
        const int got = Recv(s, ring.DataBuffer + ring.End, first, 0);
        if (got == kSocketError) break;
        if (got < first) {
          ring.End += got;
          counted = got;
        } else {
          const int got2 = Recv(s, ring.DataBuffer, r->RecvMissing - first, 0);
          if (got2 == kSocketError) {
            // The first part filled the ring to its end and must still be counted, though the
            // second brought nothing.
            ring.End = 0;
            counted = got;
          } else {
            ring.End = got2;
            counted = got + got2;
          }
        }
      } else {
        const int got = Recv(s, ring.DataBuffer + ring.End, r->RecvMissing, 0);
        if (got == kSocketError) break;
        ring.End += got;
        counted = got;
      }
      ring.DataSize += counted;
      r->RecvMissing -= counted;
      if (r->RecvMissing == 0) r->RecvComplete += r->RecvLength;
      ProcessMessages(0);
      // The pump may have deleted the connection, so the record is looked up again before it is
      // read. The loop goes on only after a whole message.
      r = Resolve(handle);
      if (!r || counted == 0 || r->RecvMissing != 0) break;
    }
  }
  return result;
}

int SendSocket(int handle) {
  if (!g_net.Initialised) return -1;
  ModuleLock lock;
  NETWORK_RECORD* r = Resolve(handle);
  if (!r || r->Hold || InProgress::Running(g_sending, handle)) return -1;
  InProgress sending(g_sending, handle);
  r = UsableRecord(handle, u"有効なネットワークハンドルではありません in SendSocket\n",
                   u"このネットワークハンドルにはエラーが発生しています in SendSocket\n");
  if (!r) return -1;
  if (r->Framed && r->SendRing.DataSize > 0) {
    for (;;) {
      const SOCKET s = r->Socket;
      // The rest of a partly sent prefix is read from SendRemaining itself, which therefore must
      // not change until the prefix is out. With 1 byte sent, 3 are pending and sending resumes at
      // byte 1.
      if (r->SendPrefixPending > 0) {
        const int pending = r->SendPrefixPending;
        const int sent = Send(s, reinterpret_cast<const uint8_t*>(&r->SendRemaining) + (4 - pending), pending);
        if (sent == kSocketError) break;
        r->SendPrefixPending -= sent;
        if (r->SendPrefixPending > 0) break;
      }
      RINGBUF& ring = r->SendRing;
      if (r->SendRemaining == 0) {
        // Whatever is queued now becomes one message. With 50 bytes queued the prefix says 50; 20
        // more added during the send wait for a prefix of their own.
        r->SendRemaining = ring.DataSize;
        const int sent = Send(s, &r->SendRemaining, 4);
        if (sent == kSocketError) {
          // No prefix byte went out, so the next call must start the message anew with the length
          // queued by then.
          r->SendRemaining = 0;
          break;
        }
        if (sent < 4) {
          r->SendPrefixPending = 4 - sent;
          break;
        }
      }
      Network_WrapRingPos(&ring);
      int counted = 0;
      // The mirror of the receive: with BufferSize 64, Start 60 and 10 remaining, 4 bytes go from
      // the end and 6 from the start, leaving Start at 6.
      if (ring.Start + r->SendRemaining > ring.BufferSize) {
        const int first = ring.BufferSize - ring.Start;
        const int sent = Send(s, ring.DataBuffer + ring.Start, first);
        if (sent == kSocketError) break;
        if (sent < first) {
          ring.Start += sent;
          counted = sent;
        } else {
          const int sent2 = Send(s, ring.DataBuffer, r->SendRemaining - first);
          if (sent2 == kSocketError) {
            ring.Start = 0;
            counted = sent;
          } else {
            ring.Start = sent2;
            counted = sent + sent2;
          }
        }
      } else {
        const int sent = Send(s, ring.DataBuffer + ring.Start, r->SendRemaining);
        if (sent == kSocketError) break;
        ring.Start += sent;
        counted = sent;
      }
      ring.DataSize -= counted;
      r->SendRemaining -= counted;
      ProcessMessages(0);
      r = Resolve(handle);
      // After a partial send SendRemaining keeps the rest for a later call, usually from a write
      // notification. Another pass needs a finished message and more data in the ring.
      if (!r || counted == 0 || r->SendRemaining != 0 || r->SendRing.DataSize == 0) break;
    }
  }
  return 0;
}

int Network_Log(const char16_t* format, ...) {
  char16_t text[512];
  va_list args;
  va_start(args, format);
  const int n = Char_VFormat(CHAR_CODE_FORMAT_UTF16LE, 1, Char_GetCurrentCharFormat(), CHAR_CODE_FORMAT_UTF16LE, text,
                             512, format, args);
  va_end(args);
  // A failed format gives an empty text, and the error number is still logged.
  text[n < 0 ? 0 : n] = 0;
  const int error = WinAPIData.WSAGetLastError ? WinAPIData.WSAGetLastError() : 0;
  Log_AddFormatUtf16(u"ネットワークログ。%s[%d]", text, error);
  return -1;
}

int Network_Terminate() {
  if (!g_net.Initialised) return System_Trace("Network_Terminate", 0);
  Network_Log(u"ネットワーク関連の終了処理を行います \n");
  if (g_net.WorkerThread) {
    // The worker must report its finish before its handle is closed and the connections and
    // buffers are freed. The wait has no time limit.
    g_net.WorkerStop = 1;
    while (!g_net.WorkerFinished) Thread_SleepMs(1);
    WinAPIData.CloseHandle(g_net.WorkerThread);
    g_net.WorkerThread = nullptr;
  }
  Handle_TermType(NETWORK_HANDLE_TYPE);
  for (void*& buffer : g_net.WorkBuffers) {
    Memory_Free(buffer);
    buffer = nullptr;
  }
  if (g_net.SocketWindow) {
    WinAPI_PostMessage(g_net.SocketWindow, WM_CLOSE, 0, 0);
    // WM_CLOSE is posted, not sent, so it arrives only when messages are pumped. With NoPump set,
    // that is left to others.
    if (!g_net.NoPump) PumpSocketWindow();
  }
  g_net = NETWORK_MODULE_STATE{};
  if (WinAPIData.WSACleanup) WinAPIData.WSACleanup();
  Network_Log(u"ネットワーク関連の終了処理は完了しました\n");
  return System_Trace("Network_Terminate", 0);
}

int Network_TestStart(HWND socketWindow, int raw, int noAutoDelete) {
  WinAPI_LoadOnFirstUse();
  if (g_net.Initialised || !socketWindow) return -1;
  // The handle type is made before the state is touched, so a failure leaves the module as it was.
  if (Handle_InitType(NETWORK_HANDLE_TYPE, sizeof(NETWORK_RECORD), kMaxConnections, nullptr, DeleteConnection, nullptr,
                      u"Network") != 0)
    return -1;
  g_net = NETWORK_MODULE_STATE{};
  g_net.Listening = -1;
  g_net.SocketWindow = socketWindow;
  g_net.Raw = raw;
  g_net.NoAutoDelete = noAutoDelete;
  g_net.Initialised = 1;
  return 0;
}

int Network_TestListen(SOCKET listening, int ipv6) {
  if (!g_net.Initialised) return -1;
  ModuleLock lock;
  NETWORK_RECORD* r = nullptr;
  const int h = NewHandle(&r);
  if (h < 0) return -1;
  r->Valid = 1;
  r->IPv6 = ipv6;
  // From here the record owns the socket: if the request below fails, deleting the handle closes
  // it. When no handle could be made, the socket stays with the caller.
  r->Socket = listening;
  if (WinAPIData.WSAAsyncSelect(listening, g_net.SocketWindow, NETWORK_SOCKET_MESSAGE, FD_ACCEPT_EVENT) != 0) {
    Handle_Delete(h);
    return -1;
  }
  // Set only after notifications are on, so AcceptNetWork does not use a listening handle whose
  // setup failed.
  g_net.Listening = h;
  return h;
}

int Network_TestConnection(SOCKET connected) {
  if (!g_net.Initialised) return -1;
  ModuleLock lock;
  NETWORK_RECORD* r = nullptr;
  const int h = NewHandle(&r);
  if (h < 0) return -1;
  // The connection is set up as an accepted IPv4 one, but no peer address or port is filled in.
  InitAccepted(r, 0);
  r->Socket = connected;
  if (WinAPIData.WSAAsyncSelect(connected, g_net.SocketWindow, NETWORK_SOCKET_MESSAGE,
                                FD_READ_EVENT | FD_WRITE_EVENT | FD_CLOSE_EVENT) != 0) {
    Handle_Delete(h);
    return -1;
  }
  return h;
}

}  // namespace VuZor
