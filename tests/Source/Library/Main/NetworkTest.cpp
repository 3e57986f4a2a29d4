// Network handles over socket pairs and loopback TCP, started by the test-only start: framed
// messages split over notifications, prefixes in pieces, rings that wrap, zero lengths, refused
// lengths, partial prefix sends, queued sends as one message, interleaved connections, accepting
// with the peer's address (IPv4 and IPv6), the hold, the sweep and the end; and the dormant module.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "VzLogListener.h"
#include "VzWinAPI.h"
#include "TempFolder.h"
#include "ZuZovovuvWin.h"
#include "vzplat/WinSock.h"
#include "vzplat/WinUser.h"

using namespace VuZor;

namespace {

LRESULT CALLBACK SocketWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == NETWORK_SOCKET_MESSAGE) return Network_ReportCommError(window, message, wParam, lParam);
  return vzplat::DefWindowProcW(window, message, wParam, lParam);
}

std::string Frame(const std::string& payload) {
  const int32_t n = static_cast<int32_t>(payload.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + payload;
}

std::string Pattern(size_t n, int seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return s;
}

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lockDir_.Make("vz-network-test") && lockDir_.Enter());  // the log goes there
    setenv("VZ_LOCK_DIR", lockDir_.path().c_str(), 1);
    WinAPI_LoadOnFirstUse();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = SocketWindowProc;
    wc.lpszClassName = u"NetworkTestSockets";
    vzplat::RegisterClassExW(&wc);
    window_ = vzplat::CreateWindowExW(0, u"NetworkTestSockets", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    Log_SetListener([](const char16_t* text, void* user) { static_cast<std::vector<std::u16string>*>(user)->push_back(text); },
                    &log_);
  }
  void TearDown() override {
    Network_Terminate();
    Log_SetListener(nullptr, nullptr);
    if (vzplat::IsWindow(window_)) vzplat::DestroyWindow(window_);
    vzplat::UnregisterClassW(u"NetworkTestSockets", nullptr);
    for (int fd : peers_) close(fd);
    lockDir_.Remove();
  }
  void Start(int raw = 0) { ASSERT_EQ(Network_TestStart(window_, raw, 0), 0); }
  // A connection handle over one end of a socket pair; the other end is the peer.
  int Connect(int* peer) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    *peer = sv[1];
    peers_.push_back(sv[1]);
    return Network_TestConnection(static_cast<SOCKET>(sv[0]));
  }
  // A client connected over TCP to a listening handle on `address` (a loopback address, port 0),
  // after a pump: the client's socket, with its own address in `local`; -1 when this machine cannot
  // listen there, -2 when the client cannot connect.
  template <class Address>
  int ConnectThroughListener(Address address, Address* local) {
    auto* a = reinterpret_cast<sockaddr*>(&address);
    const int family = a->sa_family;
    const int listening = socket(family, SOCK_STREAM, 0);
    socklen_t size = sizeof(address);
    if (listening < 0) return -1;
    if (bind(listening, a, size) != 0 || listen(listening, 4) != 0 || getsockname(listening, a, &size) != 0) {
      close(listening);
      return -1;
    }
    // The handle owns the listening socket from here on.
    if (Network_TestListen(static_cast<SOCKET>(listening), family == AF_INET6) < 0) return -2;
    const int client = socket(family, SOCK_STREAM, 0);
    peers_.push_back(client);
    if (connect(client, a, sizeof(address)) != 0) return -2;
    size = sizeof(*local);
    getsockname(client, reinterpret_cast<sockaddr*>(local), &size);
    Pump();
    return client;
  }
  static NETWORK_RECORD* Record(int h) { return reinterpret_cast<NETWORK_RECORD*>(Handle_Lookup(h)); }
  static void Pump() { Network_ProcessMessages(0); }
  static void Put(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  static std::string Stored(NETWORK_RECORD* r) {
    std::string s(static_cast<size_t>(r->RecvRing.DataSize), 0);
    RingBuffer_Get(&r->RecvRing, s.data(), r->RecvRing.DataSize, 1);
    return s;
  }
  static std::string Take(int fd) {
    std::string s;
    char buffer[4096];
    int waiting = 0;
    while (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      s.append(buffer, static_cast<size_t>(n));
    }
    return s;
  }
  static void Queue(NETWORK_RECORD* r, const std::string& bytes) {
    ASSERT_EQ(RingBuffer_Add(&r->SendRing, bytes.data(), static_cast<int>(bytes.size())), 0);
  }
  HWND window_ = nullptr;
  vztest::TempFolder lockDir_;
  std::vector<int> peers_;
  std::vector<std::u16string> log_;
};

TEST_F(NetworkTest, DormantModuleDoesNothing) {
  EXPECT_EQ(Network_ProcessMessages(1), 0);
  EXPECT_EQ(Network_Terminate(), 0);
  EXPECT_EQ(AcceptNetWork(), -1);
  EXPECT_EQ(RecvSocket(0), -1);
  EXPECT_EQ(SendSocket(0), -1);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(Network_ReportCommError(window_, NETWORK_SOCKET_MESSAGE, 5, FD_READ), 0);
  EXPECT_EQ(log_, std::vector<std::u16string>{u"通信エラー No.1\n"});
}

TEST_F(NetworkTest, FramedMessagesArriveWholeWhateverTheirPieces) {
  Start();
  int peer;
  const int h = Connect(&peer);
  ASSERT_GE(h, 0);
  NETWORK_RECORD* r = Record(h);
  EXPECT_EQ(r->Framed, 1);
  EXPECT_EQ(r->Connected, 1);
  // A message split over notifications: only the last piece completes it, by its whole length.
  const std::string first = Frame("0123456789");
  Put(peer, first.substr(0, 8));
  Pump();
  EXPECT_EQ(r->RecvComplete, 0);
  EXPECT_EQ(r->RecvMissing, 6);
  Put(peer, first.substr(8));
  Pump();
  EXPECT_EQ(r->RecvComplete, 10);
  EXPECT_EQ(r->RecvMissing, 0);
  EXPECT_EQ(Stored(r), "0123456789");
  // A prefix in two pieces: nothing is consumed until all four bytes can be peeked.
  const std::string second = Frame("xyz");
  Put(peer, second.substr(0, 2));
  Pump();
  int waiting = 0;
  ioctl(static_cast<int>(r->Socket), FIONREAD, &waiting);
  EXPECT_EQ(waiting, 2);
  EXPECT_EQ(r->RecvMissing, 0);
  Put(peer, second.substr(2));
  Pump();
  EXPECT_EQ(r->RecvComplete, 13);
  EXPECT_EQ(Stored(r), "0123456789xyz");
  // A zero-length message ends its call without counting; the next call takes the next message.
  Put(peer, Frame("") + Frame("ab"));
  EXPECT_EQ(RecvSocket(h), 0);
  EXPECT_EQ(r->RecvComplete, 13);
  EXPECT_EQ(RecvSocket(h), 0);
  EXPECT_EQ(r->RecvComplete, 15);
  EXPECT_EQ(Stored(r), "0123456789xyzab");
}

TEST_F(NetworkTest, APayloadWrapsAroundTheRingsEnd) {
  Start();
  int peer;
  const int h = Connect(&peer);
  NETWORK_RECORD* r = Record(h);
  Put(peer, Frame(Pattern(900, 1)));
  Pump();
  ASSERT_EQ(r->RecvRing.DataSize, 900);
  const int capacity = r->RecvRing.BufferSize;
  std::string taken(900, 0);
  RingBuffer_Get(&r->RecvRing, taken.data(), 900, 0);  // the game read it
  const std::string payload = Pattern(capacity, 2);  // longer than the room before the end
  Put(peer, Frame(payload));
  Pump();
  ASSERT_EQ(r->RecvRing.BufferSize, capacity);  // no growth: the message wrapped
  const int firstPart = capacity - 900;
  EXPECT_EQ(r->RecvRing.End, capacity - firstPart);
  EXPECT_EQ(std::memcmp(r->RecvRing.DataBuffer + 900, payload.data(), firstPart), 0);
  EXPECT_EQ(std::memcmp(r->RecvRing.DataBuffer, payload.data() + firstPart, payload.size() - firstPart), 0);
  EXPECT_EQ(Stored(r), payload);
  EXPECT_EQ(r->RecvComplete, 900 + capacity);
}

TEST_F(NetworkTest, NegativeAndOversizedLengthsFailTheConnection) {
  Start();
  for (int32_t length : {-1, NETWORK_MAX_MESSAGE + 1}) {
    int peer;
    const int h = Connect(&peer);
    log_.clear();
    Put(peer, std::string(reinterpret_cast<const char*>(&length), 4));
    Pump();
    NETWORK_RECORD* r = Record(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Error, 1) << length;
    EXPECT_EQ(r->RecvRing.BufferSize, 0) << length;  // nothing was grown for it
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].rfind(u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ ", 0), 0u);
    EXPECT_EQ(RecvSocket(h), -1);
    Network_ProcessMessages(1);  // the sweep deletes a failed connection
    EXPECT_EQ(Record(h), nullptr);
  }
}

TEST_F(NetworkTest, SendsFrameWhatIsQueued) {
  Start();
  int peer;
  const int h = Connect(&peer);
  NETWORK_RECORD* r = Record(h);
  Pump();  // the first write notification finds nothing queued
  // Two queued pieces go out as one message.
  Queue(r, "ab");
  Queue(r, "cde");
  EXPECT_EQ(SendSocket(h), 0);
  EXPECT_EQ(Take(peer), Frame("abcde"));
  EXPECT_EQ(r->SendRing.DataSize, 0);
  // A prefix that goes out only in part: the rest of it first at the next write notification.
  Queue(r, "hello");
  vzplat::Sockets_LimitNextSends({1});
  EXPECT_EQ(SendSocket(h), 0);
  EXPECT_EQ(r->SendPrefixPending, 3);
  EXPECT_EQ(Take(peer), Frame("hello").substr(0, 1));
  Queue(r, "!");  // queued meanwhile: the next message
  vzplat::PostMessageW(window_, NETWORK_SOCKET_MESSAGE, r->Socket, FD_WRITE);
  Pump();
  EXPECT_EQ(Take(peer), Frame("hello").substr(1) + Frame("!"));
  // A message that wraps the send ring goes out in order.
  Queue(r, Pattern(900, 3));
  EXPECT_EQ(SendSocket(h), 0);
  EXPECT_EQ(Take(peer), Frame(Pattern(900, 3)));
  const std::string wrapped = Pattern(static_cast<size_t>(r->SendRing.BufferSize - 100), 4);
  Queue(r, wrapped);
  EXPECT_LT(r->SendRing.End, r->SendRing.Start);
  EXPECT_EQ(SendSocket(h), 0);
  EXPECT_EQ(Take(peer), Frame(wrapped));
}

// A's receive pumps B's read notification: B's receive runs then. Refused, the notification would be
// gone and B, whose socket posts again only after a receive, would wait for ever.
TEST_F(NetworkTest, InterleavedConnectionsKeepTheirOwnRings) {
  Start();
  int peerA, peerB;
  const int a = Connect(&peerA), b = Connect(&peerB);
  const std::string ma = Frame("alpha-alpha"), mb = Frame("beta");
  Put(peerA, ma.substr(0, 6));
  Put(peerB, mb.substr(0, 3));
  Pump();
  Put(peerB, mb.substr(3));
  Pump();
  Put(peerA, ma.substr(6));
  Pump();
  EXPECT_EQ(Stored(Record(a)), "alpha-alpha");
  EXPECT_EQ(Stored(Record(b)), "beta");
  EXPECT_EQ(Record(a)->RecvComplete, 11);
  EXPECT_EQ(Record(b)->RecvComplete, 4);
}

TEST_F(NetworkTest, AcceptsALoopbackPeerWithItsAddress) {
  Start();
  sockaddr_in address{}, local{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int client = ConnectThroughListener(address, &local);
  ASSERT_GE(client, 0);
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(NETWORK_HANDLE_TYPE);
  ASSERT_EQ(m->Num, 2);
  const int accepted = m->ListFirst.Next->Handle;  // the newest
  NETWORK_RECORD* r = Record(accepted);
  EXPECT_EQ(r->Connected, 1);
  EXPECT_EQ(r->Flag10, 1);
  EXPECT_EQ(r->AutoDelete, 1);
  EXPECT_EQ(std::memcmp(r->PeerIPv4, "\x7F\x00\x00\x01", 4), 0);
  EXPECT_EQ(r->PeerPort, local.sin_port);
  Put(client, Frame("over tcp"));
  Pump();
  EXPECT_EQ(Stored(r), "over tcp");
  // The peer leaves: not connected, and the sweep takes it once its mark is set.
  close(client);
  peers_.pop_back();
  Pump();
  EXPECT_EQ(r->Connected, 0);
  Network_ProcessMessages(1);
  ASSERT_EQ(Record(accepted), r);  // the mark is clear
  r->SweepMark = 1;
  Network_ProcessMessages(1);
  EXPECT_EQ(Record(accepted), nullptr);
}

TEST_F(NetworkTest, AcceptsAnIPv6PeerWithItsAddress) {
  Start();
  sockaddr_in6 address{}, local{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const int client = ConnectThroughListener(address, &local);
  if (client == -1) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_GE(client, 0);
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(NETWORK_HANDLE_TYPE);
  ASSERT_EQ(m->Num, 2);
  NETWORK_RECORD* r = Record(m->ListFirst.Next->Handle);
  EXPECT_EQ(r->IPv6, 1);
  EXPECT_EQ(std::memcmp(r->PeerIPv6, &in6addr_loopback, 16), 0);
  EXPECT_EQ(r->PeerPort, local.sin6_port);
  Put(client, Frame("over ipv6"));
  Pump();
  EXPECT_EQ(Stored(r), "over ipv6");
}

TEST_F(NetworkTest, HeldConnectionsRememberAndTheEndReleasesAll) {
  Start(1);  // raw connections: nothing is read or sent by these calls
  int peer;
  const int h = Connect(&peer);
  NETWORK_RECORD* r = Record(h);
  EXPECT_EQ(r->Framed, 0);
  Put(peer, "raw");
  r->Hold = 1;
  Pump();
  EXPECT_EQ(r->ReadPending, 1);
  EXPECT_EQ(r->WritePending, 1);
  EXPECT_EQ(RecvSocket(h), -1);
  r->Hold = 0;
  EXPECT_EQ(RecvSocket(h), 0);
  EXPECT_EQ(r->RecvRing.DataSize, 0);
  log_.clear();
  EXPECT_EQ(Network_Terminate(), 0);
  EXPECT_EQ(Handle_GetManager(NETWORK_HANDLE_TYPE)->InitializeFlag, 0);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0].rfind(u"ネットワークログ。ネットワーク関連の終了処理を行います \n[", 0), 0u);
  EXPECT_EQ(log_[1].rfind(u"ネットワークログ。ネットワーク関連の終了処理は完了しました\n[", 0), 0u);
  EXPECT_EQ(Network_ProcessMessages(1), 0);
  log_.clear();
  EXPECT_EQ(Network_Terminate(), 0);  // a second end does nothing
  EXPECT_TRUE(log_.empty());
}

}  // namespace
