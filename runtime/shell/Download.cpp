#include "Download.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "BasicData.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "shell/App.h"
#include "TextUtil.h"
#include "VzFile.h"
#include "VzFileOps.h"
#include "VzInternet.h"
#include "VzSystemWin.h"
#include "VzThread.h"
#include "interpreter/ErrorReport.h"
#include "interpreter/Variables.h"
#include "presentation/SystemState.h"

Net_PublicProgress Net_Progress;
std::atomic<int32_t> Net_HttpStatus{-1};
int32_t HttpsCertificateCheck = 1;

namespace {

// A total of this many bytes stands for "the server gave no length".
constexpr int32_t kUnknownTotal = 100000000;
constexpr int32_t kChunkSize = 4096;
constexpr size_t kMaxFileName = 255;
// Numbered temporary names tried before the download gives up.
constexpr int kTemporaryTries = 100;

// What ended a worker, turned into the report's texts on the main thread.
enum class Failure { kNone, kOpen, kInterrupted, kTemporaryFile, kCopy, kRefused };

struct Game_DownloadRequest {
  uint8_t busy = 0;
  uint8_t post = 0;
  std::string fileName;
  uint8_t noFile = 0;
  // Written by the worker, read by the main thread every frame.
  std::atomic<int32_t> state{-1};
  std::atomic<int32_t> received{0};
  std::atomic<int32_t> total{0};
  std::atomic<int32_t> speed{0};
  uint32_t startTime = 0;
  std::atomic<int32_t> elapsed{0};
  std::atomic<int32_t> remaining{0};
  int32_t textVariable = 0;
  std::string targetPath;
  std::string url;
  std::string baseFolder;
  std::string folders;  // the folders on the target's way, made once its file may be written
  int32_t* busyVariable = nullptr;
  int32_t history[7] = {-100, -100, -100, -100, -100, -100, -100};
  int32_t startPlayTime = 0;  // play time at the start; the worker counts on from it
  std::string temporaryPath;
  std::string postData;
  uint8_t convert = 0;
  uint8_t localHost = 0;
  // The proxy options and the certificate check as they stood at the start.
  std::string proxy, proxyPort;
  bool checkCertificates = true;

  // The worker's client handles; an abort closes the request under the worker.
  std::mutex handleLock;
  void* root = nullptr;
  void* connection = nullptr;
  void* request = nullptr;

  std::vector<char> receiveBuffer;
  std::thread worker;
  std::atomic<bool> workerEnded{false};
  std::atomic<bool> cancel{false};
  // Read by the main thread only after the worker has ended.
  Failure failure = Failure::kNone;
  ScriptBudget_Cause refusal = ScriptBudget_Cause::Disk;  // why the file was refused (kRefused)
  std::string text;
};

Game_DownloadRequest g_request;
Net_WaitHook g_waitHook = nullptr;
int32_t g_receiveLimit = kUnknownTotal;

void MainWait(int32_t milliseconds) {
  if (g_waitHook) return g_waitHook(milliseconds, false);
  VuZor::System_WaitMilliseconds(milliseconds);
}

// The worker's waits end early when the download is cancelled.
void WorkerWait(Game_DownloadRequest& r, int32_t milliseconds) {
  if (g_waitHook) return g_waitHook(milliseconds, true);
  for (int32_t left = milliseconds; left > 0 && !r.cancel; left -= 20) VuZor::Thread_SleepMs(std::min(left, 20));
}

std::u16string Wide(const std::string& path) { return RtSys_MultiByteToWide(65001, path.c_str(), path.size()); }

std::string CollapseSlashes(std::string path) {
  for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at)) path.erase(at, 1);
  return path;
}

// Pacing compares requests by play time in seconds; `now` is the play time of the wait.
bool Within30Seconds(const Game_DownloadRequest& r, int k, int32_t now) { return now - r.history[k] <= 30; }

}  // namespace

std::string Net_FileNameOf(const std::string& url) {
  const std::string cut = url.substr(0, url.find('?'));
  if (cut == "/") return "index.htm";
  const size_t slash = cut.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::string();
  if (slash + 1 == cut.size()) return "index.htm";
  const std::string name = cut.substr(slash + 1);
  if (name.size() > kMaxFileName || name == "." || name == ".." || name.find_first_of("\\:") != std::string::npos ||
      name.find('\0') != std::string::npos)
    return std::string();
  return name;
}

void Net_SplitPostData(const std::string& postData, std::string* contentType, std::string* body) {
  *contentType = "application/x-www-form-urlencoded";
  *body = postData;
  const size_t open = postData.find("<<CONTENT>>");
  const size_t close = open == std::string::npos ? open : postData.find("<<CONTENT_END>>", open + 11);
  if (close != std::string::npos) {
    *contentType = postData.substr(open + 11, close - open - 11);
    *body = postData.substr(close + 15);
  }
}

std::string Net_ResponseText(const std::string& received, bool convert) {
  const std::string text = received.substr(0, received.find('\0'));
  return convert ? Text_CodePageToUtf8(text.c_str(), Game_LanguageLocaleName()) : text;
}

namespace {

void SetBusyVariable(Game_DownloadRequest& r, int32_t value) {
  if (r.busyVariable) *r.busyVariable = value;
  if (value == 0) r.busyVariable = nullptr;
}

// Releases what a download holds once its worker is gone, and goes back to idle.
void Reset(Game_DownloadRequest& r) {
  std::vector<char>().swap(r.receiveBuffer);
  r.text.clear();
  if (!r.noFile && !r.temporaryPath.empty()) VuZor::File_DeleteFile(Wide(r.temporaryPath).c_str());
  r.state = -1;
  r.received = -1;
  r.total = -1;
  r.busy = 0;
  SetBusyVariable(r, 0);
}

void Report(const std::string& line1, const std::string& line2, const std::string& line3) {
  if (!line1.empty() || !line2.empty() || !line3.empty()) App_ShowErrorMessage(false, line1, line2, line3);
}

// Reports a failed download and resets the request.
void Cleanup(Game_DownloadRequest& r) {
  switch (r.failure) {
    case Failure::kOpen:
      Report(Text_FormatOne(RtSys_Msg(u"ファイル %s のダウンロードに失敗しました"), r.fileName), r.url, "");
      break;
    case Failure::kInterrupted:
      Report(Text_FormatOne(RtSys_Msg(u"ファイル %s のダウンロードが途中中断されてしまいました"), r.fileName), "", "");
      break;
    case Failure::kTemporaryFile:
      Report(RtSys_Msg(u"ネット接続エラー：一時ファイルが作成できませんでした"),
             RtSys_Msg(u"アクセス制限などの設定をご確認ください"), r.temporaryPath);
      break;
    case Failure::kCopy:
      // The one text kept the same in every display language.
      Report("[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。",
             r.targetPath, "");
      break;
    case Failure::kRefused: {
      // Named as the game named it, below its folder.
      const bool below = r.targetPath.compare(0, r.baseFolder.size(), r.baseFolder) == 0;
      ScriptBudget_Refuse(r.refusal, (below ? r.targetPath.substr(r.baseFolder.size()) : r.targetPath).c_str());
      break;
    }
    case Failure::kNone:
      break;
  }
  Reset(r);
}

void CloseHandles(Game_DownloadRequest& r) {
  std::lock_guard<std::mutex> hold(r.handleLock);
  for (void** h : {&r.request, &r.connection, &r.root}) {
    if (*h) VuZor::Internet_CloseHandle(*h);
    *h = nullptr;
  }
}

// Creates the temporary file, trying numbered names while the plain one cannot be made.
void* CreateTemporaryFile(Game_DownloadRequest& r) {
  const std::string plain = r.temporaryPath;
  for (int n = 0; n <= kTemporaryTries; ++n) {
    const std::string path = n == 0 ? plain : plain + std::to_string(n);
    if (void* file = VuZor::File_WriteOnlyOpen(Wide(path).c_str())) {
      r.temporaryPath = path;
      return file;
    }
  }
  return nullptr;
}

// The transfer: every step that fails sets the failure and returns -1; 1 when the data is in.
int32_t Transfer(Game_DownloadRequest& r) {
  uint32_t access = VuZor::INTERNET_ACCESS_PROXY;
  std::string proxy;
  if (r.proxy == "NO") {
    access = VuZor::INTERNET_ACCESS_DIRECT;
  } else if (r.proxy.empty()) {
    access = VuZor::INTERNET_ACCESS_PRECONFIG;
  } else {
    proxy = r.proxy + ":" + r.proxyPort;
  }

  std::vector<char> host(4096), path(4096);
  VuZor::INTERNET_URL_PARTS parts = {};
  parts.HostName = host.data();
  parts.HostNameLength = static_cast<uint32_t>(host.size());
  parts.UrlPath = path.data();
  parts.UrlPathLength = static_cast<uint32_t>(path.size());
  if (VuZor::Internet_CrackUrl(r.url.c_str(), &parts) != 0) return -1;
  uint32_t flags = VuZor::INTERNET_REQUEST_RELOAD | VuZor::INTERNET_REQUEST_NO_CACHE_WRITE;
  if (parts.Scheme == VuZor::INTERNET_URL_SCHEME_HTTPS) {
    flags |= VuZor::INTERNET_REQUEST_SECURE;
    if (!r.checkCertificates) flags |= VuZor::INTERNET_REQUEST_IGNORE_CERT_NAME | VuZor::INTERNET_REQUEST_IGNORE_CERT_DATE;
  } else if (parts.Scheme != VuZor::INTERNET_URL_SCHEME_HTTP) {
    return -1;
  }

  std::string verb = "GET", headers = "Accept: */*\r\n\r\n", body;
  if (r.post) {
    verb = "POST";
    std::string type;
    Net_SplitPostData(r.postData, &type, &body);
    headers = "Content-Type: " + type;
  }

  Net_HttpStatus = -1;
  // An abort may close the request and clear its field as soon as the lock is let go: the worker
  // takes its own copy while it still holds it.
  void* request = nullptr;
  {
    std::lock_guard<std::mutex> hold(r.handleLock);
    if (r.cancel) return -1;
    r.root = VuZor::Internet_Open("TAVO RPG EDITOR", access, proxy.empty() ? nullptr : proxy.c_str());
    if (!r.root) {
      r.failure = Failure::kOpen;
      return -1;
    }
    r.connection = VuZor::Internet_Connect(r.root, host.data(), parts.Port);
    if (r.connection) r.request = VuZor::Internet_OpenRequest(r.connection, verb.c_str(), path.data(), flags);
    if (!r.request) return -1;
    request = r.request;
  }
  // After an abort the copy names a closed handle: each call on it fails and the transfer ends.
  if (VuZor::Internet_SendRequest(request, headers.c_str(), body.data(), static_cast<uint32_t>(body.size())) != 0)
    return -1;
  uint32_t status = 0, size = sizeof status;
  if (VuZor::Internet_QueryInfo(request, VuZor::INTERNET_QUERY_STATUS_CODE | VuZor::INTERNET_QUERY_NUMBER, &status,
                                &size) != 0)
    return -1;
  Net_HttpStatus = static_cast<int32_t>(status);
  if (status != 200) return -1;

  // A negative, missing or unreadable length is unknown; the buffer grows as data comes in and
  // never past the limit, whatever the server announced.
  char lengthText[1024] = {};
  uint32_t lengthSize = sizeof lengthText;
  int32_t total = kUnknownTotal;
  if (VuZor::Internet_QueryInfo(request, VuZor::INTERNET_QUERY_CONTENT_LENGTH, lengthText, &lengthSize) == 0) {
    const long long announced = std::strtoll(lengthText, nullptr, 10);
    if (announced >= 0) total = static_cast<int32_t>(std::min<long long>(announced, kUnknownTotal));
  }
  r.total = total;
  r.received = 0;
  r.state = 0;
  WorkerWait(r, 500);

  char chunk[kChunkSize];
  for (;;) {
    if (r.cancel) return -1;
    uint32_t got = 0;
    if (VuZor::Internet_ReadFile(request, chunk, kChunkSize, &got) != 0 ||
        r.receiveBuffer.size() + got > static_cast<size_t>(g_receiveLimit)) {
      r.failure = Failure::kInterrupted;
      return -1;
    }
    if (got == 0) break;
    r.receiveBuffer.insert(r.receiveBuffer.end(), chunk, chunk + got);
    r.received = static_cast<int32_t>(r.receiveBuffer.size());
    const uint32_t now = static_cast<uint32_t>(VuZor::System_GetMillisecondCount());
    r.elapsed = static_cast<int32_t>((now - r.startTime) / 1000u);
    r.speed = r.received / std::max<int32_t>(r.elapsed, 1);
    if (r.total != kUnknownTotal) r.remaining = std::max<int32_t>(r.total - r.received, 0) / std::max<int32_t>(r.speed, 1);
  }
  return 1;
}

void Worker(Game_DownloadRequest* request) {
  Game_DownloadRequest& r = *request;
  void* file = nullptr;
  int32_t result = -1;
  if (!r.noFile) {
    file = CreateTemporaryFile(r);
    if (!file) r.failure = Failure::kTemporaryFile;
  }
  if (r.noFile || file) result = Transfer(r);
  CloseHandles(r);
  if (result == 1 && !r.localHost) {
    // The play clock belongs to the main thread: the worker counts on from the start's.
    const uint32_t now = static_cast<uint32_t>(VuZor::System_GetMillisecondCount());
    const int32_t playTime = r.startPlayTime + static_cast<int32_t>((now - r.startTime) / 1000u);
    WorkerWait(r, 900);
    if (Within30Seconds(r, 1, playTime)) WorkerWait(r, 100);
    if (Within30Seconds(r, 2, playTime)) WorkerWait(r, 100);
    if (Within30Seconds(r, 4, playTime)) WorkerWait(r, 300);
    if (Within30Seconds(r, 5, playTime)) WorkerWait(r, 400);
  }
  if (result == 1 && r.textVariable > 0)
    r.text = Net_ResponseText(std::string(r.receiveBuffer.begin(), r.receiveBuffer.end()), r.convert != 0);
  if (file) {
    uint32_t written = 0;
    if (result == 1 && !r.receiveBuffer.empty() &&
        (VuZor::File_WriteOnlyWrite(file, r.receiveBuffer.data(), static_cast<uint32_t>(r.receiveBuffer.size()),
                                    &written) != 0 ||
         written != r.receiveBuffer.size()))
      result = -1, r.failure = Failure::kCopy;
    if (result == 1) VuZor::File_WriteOnlyFlush(file);
    VuZor::File_WriteOnlyClose(file);
  }
  const int64_t bytes = static_cast<int64_t>(r.receiveBuffer.size());
  std::vector<char>().swap(r.receiveBuffer);
  if (result == 1 && !r.cancel) {
    if (!r.targetPath.empty() && (r.targetPath.back() == '/' || r.targetPath.back() == '\\'))
      r.targetPath += "/" + r.fileName;
    // The file and the folders on its way count against what the game may write before any of
    // them is made.
    std::optional<ScriptBudget_DiskWrite> counted;
    if (!r.noFile && !counted.emplace(r.targetPath, bytes).Take(&r.refusal)) result = -1, r.failure = Failure::kRefused;
    if (result == 1 && !r.noFile) {
      if (!r.folders.empty()) RtSys_CreateDirectories(r.folders);
      const bool copied = RtSys_CopyFile(r.temporaryPath, r.targetPath);
      VuZor::File_DeleteFile(Wide(r.temporaryPath).c_str());
      if (!copied) result = -1, r.failure = Failure::kCopy;
    }
  }
  r.state = result == 1 && !r.cancel ? 1 : -1;
  r.workerEnded = true;
}

// A target outside the game folder: reported in test play only, and nothing starts.
void RefuseTarget(Game_DownloadRequest& r) {
  if (App_TestPlay)
    Report(RtSys_Msg(u"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
           RtSys_Msg(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
           Interp_FormatEventLocation());
  Reset(r);
}

void Publish(const Game_DownloadRequest& r) {
  Net_Progress.bytesReceived = r.received;
  Net_Progress.totalBytes = r.total == kUnknownTotal ? -1 : r.total.load();
  Net_Progress.speed = r.speed;
  Net_Progress.secondsConnected = r.elapsed;
  Net_Progress.secondsRemaining = r.remaining;
  Net_Progress.state = r.state;
}

// Cancels and joins a running worker: nothing of the request is in use afterwards.
void StopWorker(Game_DownloadRequest& r) {
  if (!r.worker.joinable()) return;
  r.cancel = true;
  {
    std::lock_guard<std::mutex> hold(r.handleLock);
    if (r.request) VuZor::Internet_CloseHandle(r.request);
    r.request = nullptr;
  }
  r.worker.join();
}

}  // namespace

void Net_SetWaitHook(Net_WaitHook hook) { g_waitHook = hook; }
void Net_SetReceiveLimit(int32_t bytes) { g_receiveLimit = bytes > 0 ? bytes : kUnknownTotal; }

void Net_InitRequest() {
  Game_DownloadRequest& r = g_request;
  StopWorker(r);
  CloseHandles(r);
  r.busy = r.post = r.noFile = r.convert = r.localHost = 0;
  r.fileName.clear();
  r.state = -1;
  r.received = r.total = r.speed = r.elapsed = r.remaining = 0;
  r.startTime = 0;
  r.textVariable = 0;
  r.targetPath.clear();
  r.url.clear();
  r.baseFolder.clear();
  r.folders.clear();
  r.busyVariable = nullptr;
  std::fill(std::begin(r.history), std::end(r.history), -100);
  r.temporaryPath.clear();
  r.postData.clear();
  std::vector<char>().swap(r.receiveBuffer);
  r.workerEnded = false;
  r.cancel = false;
  r.failure = Failure::kNone;
  r.text.clear();
  Net_HttpStatus = -1;
  Publish(r);
}

void Net_DestroyRequest() {
  Game_DownloadRequest& r = g_request;
  if (r.worker.joinable()) {
    StopWorker(r);
    Reset(r);
  }
  r.busyVariable = nullptr;
}

bool Net_IsBusy() { return g_request.busy != 0; }

int32_t Net_StartDownload(const std::string& url, const std::string& targetPath, bool noFile, int32_t textVariable,
                          int32_t* busyVariable, bool post, const std::string& postData, bool convert) {
  Game_DownloadRequest& r = g_request;
  if (r.busy) return 0;
  r.busy = 1;
  r.busyVariable = busyVariable;
  SetBusyVariable(r, 1);
  r.noFile = noFile ? 1 : 0;
  r.url = url;
  r.post = post ? 1 : 0;
  r.postData = postData;
  r.convert = convert ? 1 : 0;
  r.localHost = 0;
  for (const char* prefix : {"http://localhost:", "http://localhost/", "https://localhost:", "https://localhost/"})
    if (url.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) r.localHost = 1;
  r.failure = Failure::kNone;
  r.text.clear();
  r.temporaryPath.clear();

  if (targetPath.find(':') != std::string::npos || targetPath.find("..") != std::string::npos) {
    RefuseTarget(r);
    return 1;
  }
  r.fileName = Net_FileNameOf(url);
  if (r.fileName.empty()) {
    Report(RtSys_Msg(u"URLにファイル名が指定されていません"), "URL : " + url, "");
    Reset(r);
    return 0;
  }

  r.baseFolder = Game_FolderPath;
  // The folders and the file are found from the game folder by the file layer: one that leads out
  // of it takes nothing.
  std::string folders = targetPath;
  std::replace(folders.begin(), folders.end(), '\\', '/');
  // Every folder before the last "/", made in one walk from the game folder once the file may be
  // written.
  const size_t lastSlash = folders.find_last_of('/');
  r.folders = lastSlash == std::string::npos ? std::string() : CollapseSlashes(r.baseFolder + "/" + folders.substr(0, lastSlash));
  r.targetPath = CollapseSlashes(r.baseFolder + targetPath);
  r.textVariable = textVariable;
  r.startTime = static_cast<uint32_t>(VuZor::System_GetMillisecondCount());
  r.startPlayTime = SystemState.playTimeSeconds;
  r.speed = 0;

  if (!r.localHost) {
    const int32_t now = SystemState.playTimeSeconds;
    std::copy_backward(r.history, r.history + 5, r.history + 6);
    r.history[0] = now;
    if (Within30Seconds(r, 1, now)) MainWait(200);
    if (Within30Seconds(r, 2, now)) MainWait(200);
    if (Within30Seconds(r, 4, now)) MainWait(1000);
    if (Within30Seconds(r, 5, now)) MainWait(1000);
  }
  r.temporaryPath = r.baseFolder + r.fileName + "_tmp";
  r.proxy = App_ProxyAddress;
  r.proxyPort = App_ProxyPort;
  r.checkCertificates = HttpsCertificateCheck != 0;
  r.cancel = false;
  r.workerEnded = false;
  r.state = 0;
  r.worker = std::thread(Worker, &r);
  return 1;
}

void Net_Poll() {
  Game_DownloadRequest& r = g_request;
  Publish(r);
  if (!r.busy || !r.workerEnded) return;
  if (r.worker.joinable()) r.worker.join();
  if (r.state != 1) {
    Cleanup(r);
    return;
  }
  if (r.textVariable > 0) Var_WriteString(r.textVariable, nullptr, r.text);
  r.text.clear();
  r.busy = 0;
  SetBusyVariable(r, 0);
}

void Net_Abort() {
  Game_DownloadRequest& r = g_request;
  if (!r.busy && !r.worker.joinable()) return;
  StopWorker(r);
  Reset(r);
  Net_Progress.state = -1;
}

void Net_ClearDownloadFolder() {
  std::string data = Data_FolderPath;
  // A link there is no folder of the downloads: it is neither entered nor moved.
  if (RtSys_IsLink(data + "_NetDownloadData") || !RtSys_IsDirectory(data + "_NetDownloadData")) return;
  while (!data.empty() && data.back() == '/') data.pop_back();
  // A data folder that is a link inside the game is merged where it leads: only a link below the
  // download folder stops a move.
  std::string folder = data + "/_NetDownloadData";
  if (RtSys_IsLink(data)) {
    data = RtSys_ResolvePath(data);
    if (data.empty()) return;
    folder = data + "/_NetDownloadData";
  }
  // Nothing can move while either folder takes no files (a game installed where its player may not
  // write): the downloads wait, and no start says so again.
  if (!RtSys_FolderWritable(data) || !RtSys_FolderWritable(folder)) return;
  // What could not be moved stays for the next start, and the game goes on.
  std::string failure;
  if (!Util_MoveFolderTree(folder.c_str(), data.c_str(), &failure)) {
    if (!failure.empty())
      App_ShowErrorAnyTime(RtSys_Msg(u"書き込みエラー"), false,
                           Text_FormatOne(RtSys_Msg(u"前回ダウンロードしたファイルをデータフォルダに移せませんでした。移せなかったものは %s に残っています。"), folder),
                           failure, "");
    return;
  }
  RtSys_RemoveDirectory(folder);
}
