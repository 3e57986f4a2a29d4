// Downloads from a small web server of the test's own on 127.0.0.1 (HTTP and HTTPS with a
// certificate made for the test): the request from its start to the file in place, its failures,
// its pacing, an abort half-way, the proxy settings, the download command and the download
// folder of start-up. No test reaches any other address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "AsPlayer.h"
#include "BasicData.h"
#include "InterpTestUtil.h"
#include "ScriptBudget.h"
#include "TextUtil.h"
#include "interpreter/CommandHandlers.h"
#include "shell/Download.h"
#include "shell/GameIni.h"
#include "vzplat/TestHooks.h"

using namespace interptest;

namespace {

// The web server: started for one test, ended with it (and with the test process, should that
// die first: it ends when its standard input closes, and gets SIGKILL with its parent).
class WebServer {
 public:
  bool Start(const std::string& folder, std::string* error) {
    cert_ = folder + "/cert.pem";
    const std::string key = folder + "/key.pem";
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                             "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
                             key + "' -out '" + cert_ + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return *error = "openssl could not make a certificate", false;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return *error = "no pipe", false;
    const std::string server = VZ_DOWNLOAD_SERVER;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl(VZ_PYTHON, VZ_PYTHON, server.c_str(), cert_.c_str(), key.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    // Ready once it printed its ports: both sockets listen by then.
    std::string line;
    pollfd p = {out[0], POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      if (poll(&p, 1, 100) <= 0) continue;
      char c[64];
      const ssize_t n = read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<size_t>(n));
    }
    close(out[0]);
    std::istringstream ports(line);
    if (!(ports >> http_ >> https_)) return *error = "the server did not start: '" + line + "'", false;
    return true;
  }
  ~WebServer() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int http() const { return http_; }
  int https() const { return https_; }
  const std::string& cert() const { return cert_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int http_ = 0, https_ = 0;
  std::string cert_;
};

std::mutex g_waitLock;
std::vector<std::pair<int32_t, bool>> g_waits;
void RecordWait(int32_t ms, bool onWorker) {
  std::lock_guard<std::mutex> hold(g_waitLock);
  g_waits.emplace_back(ms, onWorker);
}
std::vector<std::pair<int32_t, bool>> TakeWaits() {
  std::lock_guard<std::mutex> hold(g_waitLock);
  std::vector<std::pair<int32_t, bool>> out;
  out.swap(g_waits);
  return out;
}

constexpr int32_t kText = 3000000 + 2;  // string variable 2

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DownloadTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      unsetenv(name);
    std::string error;
    ASSERT_TRUE(server_.Start(folder_.path().string(), &error)) << error;
    vzplat::Internet_SetCaFile(server_.cert().c_str());
    Load(std::vector<Game_CommonEvent>(events_, Event({}, 0)));
    VzRun_TakeReports();
    Net_SetWaitHook(RecordWait);
    TakeWaits();
  }
  void TearDown() override {
    Net_Abort();
    Net_SetWaitHook(nullptr);
    Net_SetReceiveLimit(0);
    vzplat::Internet_SetCaFile(nullptr);
    GameTest::TearDown();
  }
  std::string Url(const std::string& path, bool secure = false, const char* host = "localhost") const {
    return std::string(secure ? "https://" : "http://") + host + ":" +
           std::to_string(secure ? server_.https() : server_.http()) + path;
  }
  int32_t Start(const std::string& url, const std::string& target, int32_t textVariable = 0, bool noFile = false,
                bool post = false, const std::string& body = "") {
    return Net_StartDownload(url, target, noFile, textVariable, &wait_, post, body, false);
  }
  // Polls as the frames do until the download has ended.
  void Finish() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Net_IsBusy() && std::chrono::steady_clock::now() < until) {
      Net_Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(Net_IsBusy()) << "the download did not end";
    Net_Poll();
  }
  std::filesystem::path Game(const std::string& name) const { return folder_.path() / name; }
  std::string Text() { return Var_ReadString(kText, nullptr); }

  WebServer server_;
  int32_t wait_ = 0;
  size_t events_ = 0;  // common events of the game
};

TEST_F(DownloadTest, AnswerWithLengthLandsInTheTargetAndTheVariable) {
  struct Case {
    std::string path, target, lands;
  } cases[] = {
      {"/ok/a.txt", "save/x.txt", "save/x.txt"},    // the folder is made below the game folder
      {"/ok/b.png?q=1", "dl/", "dl/b.png"},         // a target folder takes the URL's file name
      {"/ok/dir/", "dl/", "dl/index.htm"},          // a URL path ending in "/" names index.htm
      {"/ok/c.txt", "deep\\er/and/deeper/", "deep/er/and/deeper/c.txt"},  // every folder on the way made
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Start(Url(c.path), c.target, kText), 1);
    EXPECT_EQ(wait_, 1);
    Finish();
    EXPECT_EQ(wait_, 0);
    EXPECT_EQ(ReadFile(Game(c.lands)), "hello, downloads\n");
    EXPECT_EQ(Text(), "hello, downloads\n");
    EXPECT_EQ(Net_Progress.state, 1);
    EXPECT_EQ(Net_Progress.totalBytes, 17);
    EXPECT_EQ(Net_Progress.bytesReceived, 17);
    EXPECT_EQ(Net_HttpStatus.load(), 200);
    Var_WriteString(kText, nullptr, "");
  }
  // Only the files asked for are left: no temporary file.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.path()))
    EXPECT_EQ(e.path().string().find("_tmp"), std::string::npos) << e.path();
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

TEST_F(DownloadTest, WithoutLengthTheTotalIsUnknownAndTheTextEndsAtAZeroByte) {
  Start(Url("/nolen/n.txt"), "n.txt");
  Finish();
  EXPECT_EQ(ReadFile(Game("n.txt")), "no length given");
  EXPECT_EQ(Net_Progress.totalBytes, -1);
  EXPECT_EQ(Net_Progress.secondsRemaining, 0);  // not estimated without a total

  // Text only: no file is written; the variable ends at the zero byte, the file would not.
  Start(Url("/zero/z.txt"), "z.txt", kText, true);
  Finish();
  EXPECT_EQ(Text(), "before");
  EXPECT_FALSE(std::filesystem::exists(Game("z.txt")));
  EXPECT_FALSE(std::filesystem::exists(Game("z.txt_tmp")));
}

// A downloaded file counts against what a game may write: past it the download fails with the
// message, the file it would replace stays, no temporary file is left and no folder of its target is
// made; within it, it lands. A download into a text alone counts nothing.
TEST_F(DownloadTest, AFilePastWhatAGameMayWriteIsRefusedAndTheTargetStays) {
  std::ofstream(Game("x.txt")) << "old";
  ScriptBudget_SetDiskLimit(10);
  Start(Url("/ok/a.txt"), "fresh/deeper/y.txt");
  Finish();
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Game("fresh")));
  // Text only writes nothing, so the bound takes nothing from it.
  Start(Url("/ok/a.txt"), "t.txt", kText, true);
  Finish();
  EXPECT_EQ(Text(), "hello, downloads\n");
  EXPECT_TRUE(VzRun_TakeReports().empty());
  EXPECT_EQ(ScriptBudget_DiskUsed(), 0);
  Start(Url("/ok/a.txt"), "x.txt");
  Finish();
  ScriptBudget_SetDiskLimit(-1);
  EXPECT_EQ(Net_Progress.state, -1);
  EXPECT_EQ(ReadFile(Game("x.txt")), "old");
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("【ファイル】", 0), 0u) << reports[0];
  EXPECT_NE(reports[0].find("x.txt は書き込まれません"), std::string::npos) << reports[0];
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.path()))
    EXPECT_EQ(e.path().string().find("_tmp"), std::string::npos) << e.path();
  Start(Url("/ok/a.txt"), "x.txt");
  Finish();
  EXPECT_EQ(ReadFile(Game("x.txt")), "hello, downloads\n");
  EXPECT_GT(ScriptBudget_DiskUsed(), 17);
}

TEST_F(DownloadTest, NotFoundFailsQuietlyAndWritesNothing) {
  Var_WriteString(kText, nullptr, "kept");
  Start(Url("/missing/m.txt"), "m.txt", kText);
  Finish();
  EXPECT_EQ(Net_Progress.state, -1);
  EXPECT_EQ(Net_HttpStatus.load(), 404);
  EXPECT_EQ(wait_, 0);
  EXPECT_EQ(Text(), "kept");
  EXPECT_FALSE(std::filesystem::exists(Game("m.txt")));
  EXPECT_FALSE(std::filesystem::exists(Game("m.txt_tmp")));
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

TEST_F(DownloadTest, MoreThanAnnouncedOrThanTheLimitNeverOverrunsTheBuffer) {
  // The server sends 100 bytes after announcing 10: the announced body is what arrives.
  Start(Url("/long/l.txt"), "l.txt");
  Finish();
  EXPECT_EQ(ReadFile(Game("l.txt")), "0123456789");

  // 5,000 bytes without a length against a limit of 4,096: interrupted, nothing written.
  Net_SetReceiveLimit(4096);
  Start(Url("/big/b.txt"), "b.txt");
  Finish();
  EXPECT_EQ(Net_Progress.state, -1);
  EXPECT_FALSE(std::filesystem::exists(Game("b.txt")));
  EXPECT_FALSE(std::filesystem::exists(Game("b.txt_tmp")));
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("ファイル b.txt のダウンロードが途中中断されてしまいました"), std::string::npos) << reports[0];
}

// The headless run's frames take a download's end where the game's frames do, in the frame of
// the current data versions and in the older one: an event waiting for its download goes on once
// it has ended.
TEST_F(DownloadTest, TheHeadlessFramesTakeADownloadsEnd) {
  for (const int32_t version : {231, 230}) {
    SCOPED_TRACE(version);
    const std::string name = "f" + std::to_string(version) + ".txt";
    Load({Event({Let(0, V(2), 7), Cmd(0, {260, 2, 0}, {Url("/ok/f.txt"), name}), Let(0, V(3), 1)}, 0x21, V(2), 0)});
    if (BasicData.settingWords.size() < 16) BasicData.settingWords.resize(16);
    BasicData.settingWords[15] = version;
    ASSERT_EQ(Interp_DataVersionWord(), version);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Get(3) != 1 && std::chrono::steady_clock::now() < until) {
      VzRun_Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(Get(3), 1) << "the event still waits for its download";
    EXPECT_EQ(ReadFile(Game(name)), "hello, downloads\n");
  }
}

TEST_F(DownloadTest, ASlowBodyIsAbortedHalfWayByTheSystemValue) {
  Start(Url("/slow/s.txt"), "s.txt");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Net_Progress.bytesReceived < 1000 && std::chrono::steady_clock::now() < until) {
    Net_Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(Net_Progress.bytesReceived, 1000);
  EXPECT_EQ(Net_Progress.state, 0);
  EXPECT_EQ(Net_Progress.totalBytes, 1000000);
  EXPECT_TRUE(std::filesystem::exists(Game("s.txt_tmp")));  // the temporary file while it runs
  // A second start while it runs is refused and changes nothing.
  int32_t other = 0;
  EXPECT_EQ(Net_StartDownload(Url("/ok/o.txt"), "o.txt", false, 0, &other, false, "", false), 0);
  EXPECT_EQ(other, 0);

  const auto before = std::chrono::steady_clock::now();
  Var_WriteInt(9000048, -1, nullptr);  // system value 48 = -1 stops the download
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_FALSE(Net_IsBusy());
  EXPECT_EQ(wait_, 0);
  EXPECT_EQ(Net_Progress.state, -1);
  EXPECT_FALSE(std::filesystem::exists(Game("s.txt_tmp")));
  EXPECT_FALSE(std::filesystem::exists(Game("s.txt")));
  Net_Poll();
  EXPECT_TRUE(VzRun_TakeReports().empty());

  // The request is free again.
  Start(Url("/ok/after.txt"), "after.txt");
  Finish();
  EXPECT_EQ(ReadFile(Game("after.txt")), "hello, downloads\n");
}

TEST_F(DownloadTest, PostSendsTheBodyWithItsContentType) {
  struct Case {
    std::string data, answer;
  } cases[] = {
      {"a=1&b=2", "POST|application/x-www-form-urlencoded|TAVO RPG EDITOR|/echo/p.txt|a=1&b=2"},
      {"<<CONTENT>>text/plain<<CONTENT_END>>hello", "POST|text/plain|TAVO RPG EDITOR|/echo/p.txt|hello"},
      {"dropped<<CONTENT>>application/json<<CONTENT_END>>{}", "POST|application/json|TAVO RPG EDITOR|/echo/p.txt|{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Start(Url("/echo/p.txt"), "p.txt", kText, true, true, c.data);
    Finish();
    EXPECT_EQ(Text(), c.answer);
  }
  Start(Url("/echo/g.txt?x=1"), "g.txt", kText, true);
  Finish();
  EXPECT_EQ(Text(), "GET||TAVO RPG EDITOR|/echo/g.txt?x=1|");
}

TEST_F(DownloadTest, PacingWaitsOnlyForRemoteHosts) {
  using Waits = std::vector<std::pair<int32_t, bool>>;
  // The local host's name: only the wait before reading.
  for (int i = 0; i < 3; ++i) {
    Start(Url("/ok/a.txt"), "a.txt");
    Finish();
    EXPECT_EQ(TakeWaits(), (Waits{{500, true}}));
  }
  // Any other host is paced by the requests of the last 30 seconds of play: the third one waits
  // 400 ms before its worker starts and 1,100 ms after its transfer; the third previous request
  // is not consulted, the fourth and fifth are; 30 seconds back still counts.
  const Waits expected[] = {
      {{500, true}, {900, true}},
      {{200, false}, {500, true}, {900, true}, {100, true}},
      {{200, false}, {200, false}, {500, true}, {900, true}, {100, true}, {100, true}},
      {{200, false}, {200, false}, {500, true}, {900, true}, {100, true}, {100, true}},
      {{200, false}, {200, false}, {1000, false}, {500, true}, {900, true}, {100, true}, {100, true}, {300, true}},
      {{200, false}, {200, false}, {1000, false}, {1000, false}, {500, true}, {900, true}, {100, true}, {100, true},
       {300, true}, {400, true}},
  };
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    if (i == 6) SystemState.playTimeSeconds += 30;
    Start(Url("/ok/a.txt", false, "127.0.0.1"), "a.txt");
    Finish();
    EXPECT_EQ(TakeWaits(), expected[std::min(i, 5)]);
  }
  // 31 seconds of play later the history no longer counts.
  SystemState.playTimeSeconds += 31;
  Start(Url("/ok/a.txt", false, "127.0.0.1"), "a.txt");
  Finish();
  EXPECT_EQ(TakeWaits(), (Waits{{500, true}, {900, true}}));
}

TEST_F(DownloadTest, TheTemporaryFileTakesANumberWhenItsNameIsTaken) {
  std::filesystem::create_directory(Game("t.txt_tmp"));
  std::filesystem::create_directory(Game("t.txt_tmp1"));
  Start(Url("/ok/t.txt"), "t.txt");
  Finish();
  EXPECT_EQ(ReadFile(Game("t.txt")), "hello, downloads\n");
  EXPECT_FALSE(std::filesystem::exists(Game("t.txt_tmp2")));  // removed after the copy
  EXPECT_TRUE(std::filesystem::is_directory(Game("t.txt_tmp")));

  // A target that cannot be written: the copy fails, reported, and the temporary file goes.
  std::filesystem::create_directory(Game("ro"));
  std::filesystem::create_directory(Game("ro/u.txt"));
  Start(Url("/ok/u.txt"), "ro/u.txt");
  Finish();
  EXPECT_EQ(Net_Progress.state, -1);
  EXPECT_FALSE(std::filesystem::exists(Game("u.txt_tmp")));
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("読み取り専用"), std::string::npos) << reports[0];
}

// A download that reaches no server, or whose URL names no scheme the download speaks, ends with
// state -1 and no report: the game reads the state. The copy failure's text is the same in every
// display language.
TEST_F(DownloadTest, AServerNotReachedEndsQuietlyAndTheCopyFailureIsOneText) {
  // A port nothing listens on: one the system gave a socket of ours, closed again.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
  close(s);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/c.txt";
  for (const std::string& url : {closed, std::string("ftp://localhost/f.txt"), std::string("localhost/n.txt")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Start(url, "x.txt"), 1);
    Finish();
    EXPECT_EQ(Net_Progress.state, -1);
    EXPECT_EQ(wait_, 0);
    EXPECT_FALSE(std::filesystem::exists(Game("x.txt")));
    EXPECT_TRUE(VzRun_TakeReports().empty());
  }
  // A certificate no trusted authority signed fails the send alike.
  vzplat::Internet_SetCaFile(nullptr);
  Start(Url("/ok/s.txt", true), "s.txt");
  Finish();
  EXPECT_EQ(Net_Progress.state, -1);
  EXPECT_TRUE(VzRun_TakeReports().empty());

  std::filesystem::create_directories(Game("ro/u.txt"));
  RtSys_SetDisplayLanguage(1);
  Start(Url("/ok/u.txt"), "ro/u.txt");
  Finish();
  RtSys_SetDisplayLanguage(0);
  EXPECT_EQ(VzRun_TakeReports(),
            std::vector<std::string>{"[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用に"
                                     "なっていないかご確認下さい。\nro/u.txt\n"});
}

// A game folder that takes no files (here /proc, where no one makes a file, root included)
// receives no download: its temporary file cannot be made, and the report says so.
TEST_F(DownloadTest, AGameFolderThatTakesNoFilesReceivesNoDownload) {
  Game_FolderPath = "/proc/";
  Start(Url("/ok/t.txt"), "t.txt");
  Finish();
  EXPECT_EQ(Net_Progress.state, -1);
  EXPECT_EQ(wait_, 0);
  const auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  // (The report names files below the game folder without it.)
  EXPECT_EQ(reports[0], "ネット接続エラー：一時ファイルが作成できませんでした\nアクセス制限などの設定をご確認ください\nt.txt_tmp");
}

TEST_F(DownloadTest, NamesAndTargetsThatLeaveTheGameFolderAreRefused) {
  // URLs that name no file (or none that may be used): refused with the report, result 0.
  const std::string urls[] = {
      "nohost",
      Url("/ok/.."),
      Url("/ok/a\\..\\..\\x.txt"),
      Url("/ok/c:x.txt"),
      Url("/ok/" + std::string(256, 'n')),
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Start(url, "x/"), 0);
    EXPECT_FALSE(Net_IsBusy());
    EXPECT_EQ(wait_, 0);
    const auto reports = VzRun_TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')), "URLにファイル名が指定されていません");
  }
  // A long name that fits is fine (with "_tmp1" it still makes a name of the system).
  EXPECT_EQ(Start(Url("/ok/" + std::string(250, 'n')), "x/"), 1);
  Finish();
  EXPECT_TRUE(std::filesystem::exists(Game("x/" + std::string(250, 'n'))));
  EXPECT_TRUE(VzRun_TakeReports().empty());

  // Targets with ".." or ":": refused (reported in test play only), nothing started, result 1.
  // The name outside is this folder's own, so no other program's file in the parent can stand for it.
  const std::string outsideName = folder_.path().filename().string() + "-x.txt";
  for (const std::string& target : {"../" + outsideName, std::string("C:/x.txt")}) {
    SCOPED_TRACE(target);
    for (int32_t testPlay : {0, 1}) {
      App_TestPlay = testPlay;
      EXPECT_EQ(Start(Url("/ok/a.txt"), target), 1);
      EXPECT_FALSE(Net_IsBusy());
      EXPECT_EQ(VzRun_TakeReports().size(), static_cast<size_t>(testPlay));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.path().parent_path() / outsideName));
}

// Links that a game ships lead nothing outside: one at the file's name taken from the URL is
// replaced by the file, one at a folder of the target takes nothing, and no folder is made through it.
TEST_F(DownloadTest, LinksInTheGameFolderNeverLeadTheFileOutside) {
  const std::filesystem::path outside = folder_.path().parent_path() / (folder_.path().filename().string() + "-outside");
  std::filesystem::create_directories(outside);
  WriteBytes(outside / "victim.txt", {'k', 'e', 'e', 'p'});
  std::filesystem::create_directories(Game("sub"));
  std::filesystem::create_symlink(outside / "victim.txt", Game("sub/victim.txt"));
  std::filesystem::create_directory_symlink(outside, Game("out"));
  for (const char* target : {"sub/", "sub/victim.txt", "out/", "out/deeper/x.txt"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Start(Url("/ok/victim.txt"), target), 1);
    Finish();
    EXPECT_EQ(wait_, 0);
  }
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "keep");
  EXPECT_FALSE(std::filesystem::exists(outside / "deeper"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1);
  // The link at the name is replaced by the file, as every writer replaces one.
  EXPECT_FALSE(std::filesystem::is_symlink(Game("sub/victim.txt")));
  std::filesystem::remove_all(outside);
}

TEST_F(DownloadTest, HttpsChecksTheCertificateUnlessGameIniTurnsTheCheckOff) {
  Start(Url("/ok/s.txt", true), "s.txt");
  Finish();
  EXPECT_EQ(ReadFile(Game("s.txt")), "hello, downloads\n");

  // A certificate no trusted authority signed: refused before anything is sent.
  std::filesystem::remove(Game("s.txt"));
  vzplat::Internet_SetCaFile(nullptr);
  Start(Url("/ok/s.txt", true), "s.txt");
  Finish();
  EXPECT_EQ(Net_Progress.state, -1);
  EXPECT_EQ(Net_HttpStatus.load(), -1);
  EXPECT_FALSE(std::filesystem::exists(Game("s.txt")));

  // "HttpsCertificateCheck=0" in Game.ini accepts it, and stays in the file when it is rewritten.
  int32_t start, soft, window, sound, skip;
  Config_ParseGameIniText("[DEFAULT]\r\r\nStart=0\r\nHttpsCertificateCheck=0\r\n", &start, &soft, &window, &sound,
                          &skip);
  EXPECT_EQ(HttpsCertificateCheck, 0);
  EXPECT_NE(Config_FormatGameIni(0, 0).find("\r\nHttpsCertificateCheck=0\r\n"), std::string::npos);
  Start(Url("/ok/s.txt", true), "s.txt");
  Finish();
  EXPECT_EQ(ReadFile(Game("s.txt")), "hello, downloads\n");
  Config_ResetOptions();
  EXPECT_EQ(HttpsCertificateCheck, 1);
  EXPECT_EQ(Config_FormatGameIni(0, 0).find("HttpsCertificateCheck"), std::string::npos);
}

TEST_F(DownloadTest, ProxySettings) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server_.http());
  // A named proxy and port: the request goes there, whatever the environment says.
  App_ProxyAddress = "127.0.0.1";
  App_ProxyPort = std::to_string(server_.http());
  Start("http://localhost:1/p.txt", "p.txt", kText, true);
  Finish();
  EXPECT_EQ(Text(), "proxied http://localhost:1/p.txt");

  // Empty: the system's settings, here the environment's proxy.
  setenv("http_proxy", proxy.c_str(), 1);
  App_ProxyAddress.clear();
  App_ProxyPort.clear();
  Start("http://localhost:1/q.txt", "q.txt", kText, true);
  Finish();
  EXPECT_EQ(Text(), "proxied http://localhost:1/q.txt");

  // HTTPS through a named proxy tunnels to the server: the proxy's "200 Connection established"
  // is not the server's answer, so a 404 behind it fails and writes nothing.
  App_ProxyAddress = "127.0.0.1";
  App_ProxyPort = std::to_string(server_.http());
  Start(Url("/ok/t.txt", true), "t.txt", kText);
  Finish();
  EXPECT_EQ(Text(), "hello, downloads\n");
  EXPECT_EQ(ReadFile(Game("t.txt")), "hello, downloads\n");
  Start(Url("/missing/u.txt", true), "u.txt");
  Finish();
  EXPECT_EQ(Net_Progress.state, -1);
  EXPECT_EQ(Net_HttpStatus.load(), 404);
  EXPECT_FALSE(std::filesystem::exists(Game("u.txt")));

  // "NO": straight to the server, the environment's proxy ignored.
  App_ProxyAddress = "NO";
  Start(Url("/ok/r.txt"), "r.txt", kText, true);
  Finish();
  EXPECT_EQ(Text(), "hello, downloads\n");
  unsetenv("http_proxy");
}

// The download command as an event runs it.
class DownloadCommandTest : public DownloadTest {
 protected:
  DownloadCommandTest() { events_ = 13; }
  bool Run(std::vector<int32_t> args, std::vector<std::string> strings) {
    Interp_Construct(runner_);
    command_ = Cmd(0, std::move(args), std::move(strings));
    runner_.current = &command_;
    runner_.commonEventId = 12;
    runner_.mapEventId = -1;
    return Interp_CmdDownload(runner_);
  }
  void TearDown() override {
    Net_Abort();
    Interp_Destroy(runner_);
    DownloadTest::TearDown();
  }
  Game_CommandInterpreter runner_;
  Game_EventCommand command_;
};

TEST_F(DownloadCommandTest, EncodesAndPostsAsItsOptionsSay) {
  BasicData.utf8Flag = 1;
  struct Case {
    int32_t options;
    std::string url, body, answer;
  } cases[] = {
      {0x4, "/echo/e.txt?a b", "", "GET||TAVO RPG EDITOR|/echo/e.txt?a+b|"},
      {0x4, "/echo/e.txt?x=1?y", "", "GET||TAVO RPG EDITOR|/echo/e.txt?x=1%3Fy|"},
      // Without 0x20 the body goes into the game language's code page first ("é" has none there).
      {0x10 | 0x40, "/echo/e.txt", "a b&c/é", "POST|application/x-www-form-urlencoded|TAVO RPG EDITOR|/echo/e.txt|a+b&c%2F%3F"},
      {0x10 | 0x20 | 0x40, "/echo/e.txt", "a b&c/é", "POST|application/x-www-form-urlencoded|TAVO RPG EDITOR|/echo/e.txt|a+b&c%2F%C3%A9"},
      // 0x20 sends UTF-8; without 0x100 the answer is read as code-page text, with it as it is.
      {0x10 | 0x20, "/echo/e.txt", "é", "POST|application/x-www-form-urlencoded|TAVO RPG EDITOR|/echo/e.txt|ﾃｩ"},
      {0x10 | 0x20 | 0x100, "/echo/e.txt", "é", "POST|application/x-www-form-urlencoded|TAVO RPG EDITOR|/echo/e.txt|é"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Result into the running common event's string slot 5: 15,000,000 + 12 x 100 + 5.
    EXPECT_TRUE(Run({260, 1 | 2, 1600005, c.options}, {Url(c.url), "e.txt", c.body}));
    EXPECT_EQ(runner_.waitDownload, 1);
    Finish();
    EXPECT_EQ(runner_.waitDownload, 0);
    EXPECT_EQ(Var_ReadString(15001205, nullptr), c.answer);
    Interp_Destroy(runner_);
  }
  // Post without a third string: a plain fetch.
  EXPECT_TRUE(Run({260, 1, kText, 0x10}, {Url("/echo/e.txt"), "e.txt"}));
  Finish();
  EXPECT_EQ(Text(), "GET||TAVO RPG EDITOR|/echo/e.txt|");
}

TEST_F(DownloadCommandTest, RefusesASecondDownloadAndATargetOutsideTheGame) {
  EXPECT_TRUE(Run({260, 2, 0}, {Url("/slow/s.txt"), "s.txt"}));
  EXPECT_EQ(runner_.waitDownload, 1);
  Game_CommandInterpreter second;
  Interp_Construct(second);
  Game_EventCommand c = Cmd(0, {260, 2, 0}, {"http://localhost/\\v[1].txt", "t.txt"});
  second.current = &c;
  EXPECT_TRUE(Interp_CmdDownload(second));
  EXPECT_EQ(second.waitDownload, 0);  // not made to wait
  auto reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n') + 1),
            "前のインターネット接続が未終了です、以下のURLに接続できませんでした\n");
  EXPECT_NE(reports[0].find("http://localhost/\\v[1].txt"), std::string::npos);  // as typed
  Interp_Destroy(second);
  Net_Abort();
  EXPECT_EQ(runner_.waitDownload, 0);

  // Refused even when no file is written.
  EXPECT_TRUE(Run({260, 1 | 2, 0}, {Url("/ok/a.txt"), "../a.txt"}));
  EXPECT_EQ(runner_.waitDownload, 0);
  EXPECT_FALSE(Net_IsBusy());
  reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, reports[0].find('\n')),
            "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
}

// Enters a game folder of its own with the runtime's globals made, its paths set and the messages
// in Japanese.
bool EnterGameFolder(vztest::ScratchFolder& folder, const char* name) {
  if (!folder.Enter(name)) return false;
  Runtime_ConstructGlobals();
  RtSys_SetDisplayLanguage(0);
  Game_FolderPath = folder.path().generic_string() + "/";
  Data_FolderPath = Game_FolderPath + Data_FolderName;
  return true;
}

TEST(DownloadFolder, StartUpMovesItsContentsIntoTheDataFolder) {
  vztest::ScratchFolder folder;
  ASSERT_TRUE(folder.Enter("vz-download-folder"));
  Runtime_ConstructGlobals();
  Game_FolderPath = folder.path().generic_string() + "/";
  Data_FolderPath = Game_FolderPath + Data_FolderName;
  const auto data = folder.path() / "Data";
  WriteBytes(data / "a.txt", {'o', 'l', 'd'});
  WriteBytes(data / "_NetDownloadData" / "a.txt", {'n', 'e', 'w'});
  WriteBytes(data / "_NetDownloadData" / "sub" / "b.txt", {'b'});
  Net_ClearDownloadFolder();
  EXPECT_EQ(ReadFile(data / "a.txt"), "new");
  EXPECT_EQ(ReadFile(data / "sub" / "b.txt"), "b");
  EXPECT_FALSE(std::filesystem::exists(data / "_NetDownloadData"));
  Net_ClearDownloadFolder();  // nothing left to move: nothing happens
  EXPECT_EQ(ReadFile(data / "a.txt"), "new");

  // Links of the game's lead nothing out of the game folder and nothing into it.
  const std::filesystem::path outside = folder.path().string() + "-outside";
  WriteBytes(outside / "victim.txt", {'k', 'e', 'e', 'p'});
  WriteBytes(outside / "secret" / "key.txt", {'s'});
  std::filesystem::create_symlink(outside / "victim.txt", data / "victim.txt");
  std::filesystem::create_directory_symlink(outside, data / "out");
  WriteBytes(data / "_NetDownloadData" / "victim.txt", {'n', 'e', 'w'});
  WriteBytes(data / "_NetDownloadData" / "out" / "y.txt", {'y'});
  std::filesystem::create_directory_symlink(outside / "secret", data / "_NetDownloadData" / "secret");
  Net_ClearDownloadFolder();
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "keep");
  EXPECT_FALSE(std::filesystem::exists(outside / "y.txt"));
  EXPECT_FALSE(std::filesystem::exists(data / "secret"));
  std::filesystem::remove_all(outside);
  Runtime_DestroyGlobals();
  folder.Leave();
}

// The download folder is the data folder's own: a link at its name (to the saves, to the game
// folder) is neither entered nor moved, and nothing is said. Inside it a link is never moved as a
// link, and a pipe stays where it is and stops no merge. What stops one is said for what it is,
// and a data folder the player cannot write to keeps its downloads for later without a word.
TEST(DownloadFolder, ALinkOrAPipeThereIsNeitherEnteredNorMovedAndWhatStopsAMergeIsSaid) {
  vztest::ScratchFolder folder;
  ASSERT_TRUE(EnterGameFolder(folder, "vz-download-links"));
  namespace fs = std::filesystem;
  const fs::path data = folder.path() / "Data", downloads = data / "_NetDownloadData";
  const fs::path save = folder.path() / "Save" / "SaveData01.sav";
  WriteBytes(save, {'s'});
  WriteBytes(data / "Map.mps", {'m'});
  size_t shown = 0;
  for (const char* target : {"../Save", ".."}) {
    SCOPED_TRACE(target);
    fs::create_directory_symlink(target, downloads);
    RtSys_ClearShownMessageBoxes();
    Net_ClearDownloadFolder();
    RtSys_ShownMessageBoxes(&shown);
    EXPECT_EQ(shown, 0u);
    EXPECT_TRUE(fs::is_symlink(downloads));
    EXPECT_EQ(ReadFile(save), "s");
    EXPECT_FALSE(fs::exists(data / "SaveData01.sav") || fs::exists(data / "Data") || fs::exists(data / "Save"));
    fs::remove(downloads);
  }

  WriteBytes(downloads / "a.txt", {'a'});
  fs::create_symlink("../../Save/SaveData01.sav", downloads / "copied.sav");
  fs::create_directory_symlink("../../Save", downloads / "saves");
  ASSERT_EQ(mkfifo((downloads / "pipe").c_str(), 0600), 0);
  RtSys_ClearShownMessageBoxes();
  Net_ClearDownloadFolder();
  RtSys_ShownMessageBoxes(&shown);
  EXPECT_EQ(shown, 0u);
  EXPECT_EQ(ReadFile(data / "a.txt"), "a");
  EXPECT_FALSE(fs::is_symlink(data / "copied.sav"));
  EXPECT_EQ(ReadFile(data / "copied.sav"), "s");
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "saves")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "pipe")));
  EXPECT_TRUE(fs::is_fifo(downloads / "pipe"));
  EXPECT_EQ(ReadFile(save), "s");
  // A later download is merged all the same.
  WriteBytes(downloads / "b.txt", {'b'});
  Net_ClearDownloadFolder();
  RtSys_ShownMessageBoxes(&shown);
  EXPECT_EQ(shown, 0u);
  EXPECT_EQ(ReadFile(data / "b.txt"), "b");

  // A link out of the game folder where a downloaded folder goes is named as what stops the merge.
  const fs::path outside = folder.path().string() + "-outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, data / "Out");
  WriteBytes(downloads / "Out" / "y.txt", {'y'});
  RtSys_ClearShownMessageBoxes();
  Net_ClearDownloadFolder();
  const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&shown);
  ASSERT_EQ(shown, 1u);
  EXPECT_NE(boxes[0].text.find(Data_FolderPath + "Out"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("ゲームフォルダの外に通じるフォルダがあります"), std::string::npos) << boxes[0].text;
  EXPECT_TRUE(fs::is_empty(outside));
  fs::remove(data / "Out");
  fs::remove_all(outside);

  // A data folder that takes no files: the downloads wait, and no start says so.
  fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(vztest::AsPlayer([&] {
    RtSys_ClearShownMessageBoxes();
    Net_ClearDownloadFolder();
    size_t said = 0;
    RtSys_ShownMessageBoxes(&said);
    return said == 0 && fs::exists(downloads / "Out" / "y.txt");
  }));
  fs::permissions(data, fs::perms::owner_all);
  Runtime_DestroyGlobals();
  folder.Leave();
}

// A data folder that is a link inside the game takes its downloads where it leads; a move whose
// source lies behind a link is refused, and says so for what it is.
TEST(DownloadFolder, ADataFolderThatIsALinkInsideTheGameTakesItsDownloads) {
  vztest::ScratchFolder folder;
  ASSERT_TRUE(EnterGameFolder(folder, "vz-download-data-link"));
  namespace fs = std::filesystem;
  const fs::path real = folder.path() / "data_v2";
  WriteBytes(real / "_NetDownloadData" / "a.txt", {'a'});
  WriteBytes(real / "_NetDownloadData" / "sub" / "b.txt", {'b'});
  fs::create_directory_symlink("data_v2", folder.path() / "Data");
  RtSys_ClearShownMessageBoxes();
  Net_ClearDownloadFolder();
  size_t shown = 0;
  const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&shown);
  EXPECT_EQ(shown, 0u) << (shown ? boxes[0].text : "");
  EXPECT_EQ(ReadFile(real / "a.txt"), "a");
  EXPECT_EQ(ReadFile(real / "sub" / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(real / "_NetDownloadData"));
  EXPECT_TRUE(fs::is_symlink(folder.path() / "Data"));

  const std::string through = Data_FolderPath + "a.txt";
  EXPECT_EQ(RtSys_RenameInPlace(through, Game_FolderPath + "a.txt", true), RtSys_Rename::Failed);
  EXPECT_EQ(RtSys_LastWriteError(), RtSys_FileError::LinkOnTheWay);
  EXPECT_NE(Util_CannotWriteText(through).find("途中のフォルダがリンクのため、移動できません"), std::string::npos)
      << Util_CannotWriteText(through);
  EXPECT_TRUE(fs::exists(real / "a.txt"));
  // A folder moved from behind the link: what stops names the file where it lies.
  WriteBytes(real / "src" / "f.txt", {'f'});
  std::string failure;
  EXPECT_FALSE(Util_MoveFolderTree((Data_FolderPath + "src").c_str(), (Game_FolderPath + "dst").c_str(), &failure));
  EXPECT_EQ(failure.rfind(Data_FolderPath + "src/f.txt", 0), 0u) << failure;
  EXPECT_TRUE(fs::exists(real / "src" / "f.txt"));
  Runtime_DestroyGlobals();
  folder.Leave();
}

// The merge renames within the disk, whatever the room: the 200 MB file a game ships lands on a disk
// of 64 MiB. What must be copied (another disk) and would leave that disk below its floor is not
// written: said, with the file and why, and the download folder stays for the next start.
TEST(DownloadFolder, AMergeThatWouldPassTheFloorIsSaidAndTheFolderStays) {
  vztest::ScratchFolder folder;
  ASSERT_TRUE(EnterGameFolder(folder, "vz-download-floor"));
  struct Back {
    ~Back() {
      vzplat::File_SetRenameAcrossDisks(false);
      vzplat::File_SetDiskSize(-1, -1, -1, -1);
      ScriptBudget_SetDiskFloor(0, 0);
      ScriptBudget_ForgetFiles();
    }
  } back;
  const auto data = folder.path() / "Data";
  const auto shipped = data / "_NetDownloadData" / "big.bin";
  WriteBytes(shipped, {});
  std::filesystem::resize_file(shipped, 200'000'000);
  ScriptBudget_ForgetFiles();
  ScriptBudget_SetDiskFloor(-1, -1);
  vzplat::File_SetDiskSize(int64_t{64} << 20, int64_t{58} << 20, 10000, 5000);
  vzplat::File_SetRenameAcrossDisks(true);
  RtSys_ClearShownMessageBoxes();
  Net_ClearDownloadFolder();
  size_t shown = 0;
  const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&shown);
  ASSERT_EQ(shown, 1u);
  EXPECT_EQ(boxes[0].caption, "書き込みエラー");
  EXPECT_EQ(boxes[0].text.rfind("前回ダウンロードしたファイルをデータフォルダに移せませんでした。移せなかったものは " + Data_FolderPath +
                                    "_NetDownloadData に残っています。\n【ファイル】" + Data_FolderPath +
                                    "big.bin は書き込まれません：ディスクに残す空き（9.6 MiB）を下回ります。",
                                0),
            0u);
  EXPECT_TRUE(std::filesystem::exists(shipped));
  EXPECT_FALSE(std::filesystem::exists(data / "big.bin"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 0);

  vzplat::File_SetRenameAcrossDisks(false);
  RtSys_ClearShownMessageBoxes();
  Net_ClearDownloadFolder();
  RtSys_ShownMessageBoxes(&shown);
  EXPECT_EQ(shown, 0u);
  EXPECT_EQ(std::filesystem::file_size(data / "big.bin"), 200'000'000u);
  EXPECT_FALSE(std::filesystem::exists(data / "_NetDownloadData"));
  EXPECT_EQ(ScriptBudget_DiskUsed(), 0);
  Runtime_DestroyGlobals();
  folder.Leave();
}

}  // namespace
