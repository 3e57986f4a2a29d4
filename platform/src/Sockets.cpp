// The socket calls of ws2_32.dll over POSIX sockets. Notifications follow the asynchronous-select
// rules: read is posted when data waits and posted again only after a recv (after a peek, only
// once more bytes have come than it saw, so that bytes left waiting do not post for ever); accept
// likewise after an accept; write once the socket can send after registering, and again only after
// a send that would have blocked; close once, when the peer has ended and nothing is left to read.
#include "vzplat/WinSock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "vzplat/WinUser.h"

namespace vzplat {

namespace {

struct Registration {
  HWND window;
  UINT message;
  LONG events;
  bool readArmed, writeArmed, acceptArmed, closeArmed;
  int peeked;  // the bytes waiting when the last recv peeked; -1 after a reading recv
};

std::mutex g_lock;
std::map<int, Registration> g_sockets;
std::atomic<bool> g_anyRegistered{false};
std::deque<int> g_sendLimits;
thread_local int t_lastError;

int WsaError(int e) {
  switch (e) {
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINTR: return 10004;         // WSAEINTR
    case EBADF: return 10009;         // WSAEBADF
    case EFAULT: return 10014;        // WSAEFAULT
    case EINVAL: return 10022;        // WSAEINVAL
    case EMFILE: return 10024;        // WSAEMFILE
    case ENOTSOCK: return 10038;      // WSAENOTSOCK
    case EMSGSIZE: return 10040;      // WSAEMSGSIZE
    case EOPNOTSUPP: return 10045;    // WSAEOPNOTSUPP
    case ENETDOWN: return 10050;      // WSAENETDOWN
    case ECONNABORTED: return 10053;  // WSAECONNABORTED
    case ECONNRESET: return 10054;    // WSAECONNRESET
    case ENOBUFS: return 10055;       // WSAENOBUFS
    case ENOTCONN: return 10057;      // WSAENOTCONN
    case EPIPE: return 10058;         // WSAESHUTDOWN
    case ETIMEDOUT: return 10060;     // WSAETIMEDOUT
    case ECONNREFUSED: return 10061;  // WSAECONNREFUSED
    default: return 10022;
  }
}

int Fail() {
  t_lastError = WsaError(errno);
  return SOCKET_ERROR;
}

// A socket value that is a descriptor this process has.
bool ToFd(SOCKET s, int* fd) {
  if (s > 0x7FFFFFFF) return false;
  *fd = static_cast<int>(s);
  return fcntl(*fd, F_GETFD) != -1;
}

template <class F>
void WithRegistration(int fd, F f) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_sockets.find(fd);
  if (it != g_sockets.end()) f(it->second);
}

}  // namespace

int WSAGetLastError() { return t_lastError; }

int WSACleanup() { return 0; }

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, LONG events) {
  int fd;
  if (!ToFd(s, &fd)) {
    t_lastError = 10038;  // WSAENOTSOCK
    return SOCKET_ERROR;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) return Fail();
  std::lock_guard<std::mutex> lock(g_lock);
  if (events == 0 || !window) g_sockets.erase(fd);
  else g_sockets[fd] = Registration{window, message, events, true, true, true, true, -1};
  g_anyRegistered = !g_sockets.empty();
  return 0;
}

SOCKET accept(SOCKET s, struct sockaddr* address, int* length) {
  int fd;
  if (!ToFd(s, &fd)) {
    t_lastError = 10038;
    return INVALID_SOCKET;
  }
  socklen_t n = length && *length > 0 ? static_cast<socklen_t>(*length) : 0;
  const int made = ::accept4(fd, address, length ? &n : nullptr, SOCK_CLOEXEC);
  WithRegistration(fd, [](Registration& r) { r.acceptArmed = true; });
  if (made < 0) {
    Fail();
    return INVALID_SOCKET;
  }
  if (length) *length = static_cast<int>(n);
  return static_cast<SOCKET>(made);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  int fd;
  if (!ToFd(s, &fd) || length < 0) {
    t_lastError = length < 0 ? 10022 : 10038;
    return SOCKET_ERROR;
  }
  // Of the flags only peeking has a meaning here (MSG_PEEK is 2 on both systems).
  const ssize_t got = ::recv(fd, buffer, static_cast<size_t>(length), flags & MSG_PEEK);
  int waiting = 0;
  if (flags & MSG_PEEK) ioctl(fd, FIONREAD, &waiting);
  WithRegistration(fd, [&](Registration& r) {
    r.readArmed = true;
    r.peeked = flags & MSG_PEEK ? waiting : -1;
  });
  return got < 0 ? Fail() : static_cast<int>(got);
}

int send(SOCKET s, const char* buffer, int length, int) {
  int fd;
  if (!ToFd(s, &fd) || length < 0) {
    t_lastError = length < 0 ? 10022 : 10038;
    return SOCKET_ERROR;
  }
  size_t n = static_cast<size_t>(length);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_sendLimits.empty()) {
      if (static_cast<size_t>(g_sendLimits.front()) < n) n = static_cast<size_t>(g_sendLimits.front());
      g_sendLimits.pop_front();
    }
  }
  const ssize_t sent = ::send(fd, buffer, n, MSG_NOSIGNAL);
  if (sent < 0) {
    if (errno == EAGAIN) WithRegistration(fd, [](Registration& r) { r.writeArmed = true; });
    return Fail();
  }
  return static_cast<int>(sent);
}

int closesocket(SOCKET s) {
  int fd;
  if (!ToFd(s, &fd)) {
    t_lastError = 10038;
    return SOCKET_ERROR;
  }
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_sockets.erase(fd);
    g_anyRegistered = !g_sockets.empty();
  }
  return ::close(fd) == 0 ? 0 : Fail();
}

void Sockets_Poll() {
  if (!g_anyRegistered) return;
  struct Post {
    HWND window;
    UINT message;
    int fd;
    int event;
    int error;
  };
  std::vector<Post> posts;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<pollfd> fds;
    for (const auto& [fd, r] : g_sockets) fds.push_back(pollfd{fd, static_cast<short>(POLLIN | POLLOUT | POLLRDHUP), 0});
    if (::poll(fds.data(), fds.size(), 0) <= 0) return;
    for (const pollfd& p : fds) {
      if (!p.revents) continue;
      Registration& r = g_sockets[p.fd];
      const bool readable = p.revents & (POLLIN | POLLHUP | POLLRDHUP | POLLERR);
      if ((r.events & FD_ACCEPT) && r.acceptArmed && (p.revents & POLLIN)) {
        r.acceptArmed = false;
        posts.push_back({r.window, r.message, p.fd, FD_ACCEPT, 0});
        continue;
      }
      if (readable) {
        int waiting = 0;
        ioctl(p.fd, FIONREAD, &waiting);
        if (waiting > 0) {
          if ((r.events & FD_READ) && r.readArmed && waiting > r.peeked) {
            r.readArmed = false;
            posts.push_back({r.window, r.message, p.fd, FD_READ, 0});
          }
        } else if ((r.events & FD_CLOSE) && r.closeArmed && !(r.events & FD_ACCEPT)) {
          r.closeArmed = false;
          int error = 0;
          socklen_t size = sizeof(error);
          getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size);
          posts.push_back({r.window, r.message, p.fd, FD_CLOSE, error ? WsaError(error) : 0});
        }
      }
      if ((r.events & FD_WRITE) && r.writeArmed && (p.revents & POLLOUT)) {
        r.writeArmed = false;
        posts.push_back({r.window, r.message, p.fd, FD_WRITE, 0});
      }
    }
  }
  for (const Post& p : posts)
    PostMessageW(p.window, p.message, static_cast<WPARAM>(p.fd), MAKELPARAM(p.event, p.error));
}

void Sockets_LimitNextSends(std::initializer_list<int> limits) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_sendLimits.assign(limits.begin(), limits.end());
}

}  // namespace vzplat
