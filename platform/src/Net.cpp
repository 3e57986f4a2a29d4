// The HTTP client calls of wininet.dll over libcurl's easy interface. A request's transfer runs
// curl_easy_perform on a thread of its own and hands the body over through a buffer; the calls
// wait on that buffer. Handles are numbers that are never reused, looked up in one table, so a
// handle closed on another thread is simply not found again.

// Without the type-checking wrappers: curl_easy_setopt is called through its plain pointer.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "vzplat/TestHooks.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinInet.h"

#include "vzplat/LazyLibrary.h"

namespace {

// libcurl and the twenty or so libraries it pulls in, opened with the first internet handle.
VZ_LAZY_LIBRARY(CurlLibrary, CurlSymbol, "libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so")

}  // namespace

// These macros send plain calls of libcurl functions through CurlSymbol instead of linking to
// them. They stand after the include of curl.h, since before it they would rewrite the header's
// own declarations. A libcurl function newly used below needs its line here too.
#define curl_easy_cleanup(...) VZ_LAZY(CurlSymbol, curl_easy_cleanup)(__VA_ARGS__)
#define curl_easy_init(...) VZ_LAZY(CurlSymbol, curl_easy_init)(__VA_ARGS__)
#define curl_easy_perform(...) VZ_LAZY(CurlSymbol, curl_easy_perform)(__VA_ARGS__)
#undef curl_easy_setopt  // curl.h names it a macro of itself
#define curl_easy_setopt(...) VZ_LAZY(CurlSymbol, curl_easy_setopt)(__VA_ARGS__)
#define curl_global_init(...) VZ_LAZY(CurlSymbol, curl_global_init)(__VA_ARGS__)
#define curl_slist_append(...) VZ_LAZY(CurlSymbol, curl_slist_append)(__VA_ARGS__)
#define curl_slist_free_all(...) VZ_LAZY(CurlSymbol, curl_slist_free_all)(__VA_ARGS__)

namespace vzplat {

namespace {

// A transfer that is this far ahead of its reader waits for it.
constexpr size_t kBufferAhead = 8u << 20;

// One type serves all three kinds of handle, and `kind` tells which fields mean something. `kind`,
// the names, the flags and `parent` are set before Register publishes the object and stay
// unchanged afterwards, so they are read without `lock`. A request holds its connection through
// `parent` and the connection holds its root, so both outlive their own handles while a request
// still needs them.
struct InetObject {
  enum Kind { kRoot, kConnection, kRequest } kind = kRoot;
  // The root: agent and proxy choice.
  std::string agent;
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  // The connection: its root, server and port.
  std::shared_ptr<InetObject> parent;
  std::string host;
  INTERNET_PORT port = 0;
  // The request.
  std::string verb, object;
  DWORD flags = 0;

  // The transfer, guarded by `lock`.
  std::mutex lock;
  std::condition_variable changed;
  // Atomic because OnProgress and the start of Stop touch it without `lock`. Once set it is never
  // cleared.
  std::atomic<bool> cancel{false};
  // Set by the first HttpSendRequestA and never reset: a request object carries one transfer at
  // most.
  bool sent = false;
  bool finalHeaders = false;  // the headers of the response that is not followed elsewhere
  // Set by the transfer thread once curl_easy_perform has returned; `result` has its final value
  // only from then on.
  bool done = false;
  CURLcode result = CURLE_OK;
  long status = -1;
  bool blockRedirects = false;  // the header block being read is a redirect to be followed
  std::string statusLine;
  std::string contentLength;
  bool hasContentLength = false;
  bool hasLocation = false;
  std::string buffer;
  // Offset of the first unread byte in `buffer`. The unread part is buffer.size() - readAt, so
  // readAt must never pass the size, or that difference would wrap round.
  size_t readAt = 0;

  CURL* curl = nullptr;
  // libcurl keeps only the pointer to this list, so it has to live as long as the easy handle may
  // use it.
  curl_slist* headers = nullptr;
  // The POST data, kept here because libcurl reads it from this string during the transfer.
  std::string body;
  std::thread thread;

  // The order matters: the transfer thread uses both `curl` and `headers`, so it is joined before
  // either is freed, and the list goes after the handle that points to it.
  ~InetObject() {
    Stop();
    if (curl) curl_easy_cleanup(curl);
    if (headers) curl_slist_free_all(headers);
  }
  // Wakes OnBody if it is waiting for room in the buffer, then waits for the thread to end. On an
  // object that was never sent there is no thread to join; a std::thread destroyed while still
  // joinable would end the process.
  void Stop() {
    cancel = true;
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }
};

// Guards the table and the next number only. It is held for the lookup or change alone, not while
// a call waits on a transfer.
std::mutex g_tableLock;
std::map<uintptr_t, std::shared_ptr<InetObject>> g_table;
uintptr_t g_nextHandle = 0x1000;
std::mutex g_caLock;
std::string g_caFile;
std::once_flag g_curlInit;

// Numbers start at 0x1000 and go up by 4, so the first handles are 0x1000, 0x1004 and 0x1008. The
// object must be filled in before it comes here, as other threads can find it from this point on.
HINTERNET Register(std::shared_ptr<InetObject> object) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  const uintptr_t id = g_nextHandle;
  g_nextHandle += 4;
  g_table[id] = std::move(object);
  return reinterpret_cast<HINTERNET>(id);
}

// Hands back a shared reference, so the object stays alive for the calling function even if its
// handle is closed meanwhile. On an unknown number or a wrong kind it sets the last error and
// returns null, and callers just return their failure value.
std::shared_ptr<InetObject> Find(HINTERNET handle, InetObject::Kind kind) {
  std::shared_ptr<InetObject> found;
  {
    std::lock_guard<std::mutex> hold(g_tableLock);
    auto it = g_table.find(reinterpret_cast<uintptr_t>(handle));
    if (it != g_table.end()) found = it->second;
  }
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
  } else if (found->kind != kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    found.reset();
  }
  return found;
}

// Folds only the ASCII letters, so the result doesn't depend on the locale. A text shorter than
// the prefix doesn't match.
bool NoCaseStartsWith(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Takes line ends off the back only, but spaces and tabs off both ends. A header line holding just
// CR LF becomes empty, which is how OnHeader knows the end of a block.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  size_t from = 0;
  while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
  return text.substr(from);
}

// The status of a status line "HTTP/1.1 200 OK"; -1 when it has none.
long StatusOf(const std::string& line) {
  // Reads exactly three digits after the first space: "HTTP/2 200" gives 200, while "HTTP/1.1 20"
  // stops at two digits and gives -1.
  const size_t space = line.find(' ');
  if (space == std::string::npos) return -1;
  long code = 0;
  size_t i = space + 1, digits = 0;
  for (; i < line.size() && digits < 3 && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) code = code * 10 + (line[i] - '0');
  return digits == 3 ? code : -1;
}

// libcurl calls this on the transfer thread, once for each complete header line. It collects what
// the current block says and judges the block at its blank line, when both the status and a
// possible Location are known. Any return value other than `n` would make libcurl abort the
// transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* o = static_cast<InetObject*>(user);
  const size_t n = size * count;
  const std::string line(data, n);
  std::lock_guard<std::mutex> hold(o->lock);
  if (NoCaseStartsWith(line, "HTTP/")) {
    // A new header block: a redirect's, an interim one's or the final response's.
    o->statusLine = line;
    // What an earlier block said must not leak into this one: the length given with a 302 is not
    // the length of the page it leads to.
    o->contentLength.clear();
    o->hasContentLength = false;
    o->hasLocation = false;
    o->blockRedirects = false;
  } else if (NoCaseStartsWith(line, "Content-Length:")) {
    // 15 is the length of "Content-Length:", so the value begins right behind the colon.
    o->contentLength = Trimmed(line.substr(15));
    o->hasContentLength = true;
  } else if (NoCaseStartsWith(line, "Location:")) {
    o->hasLocation = true;
  } else if (Trimmed(line).empty()) {
    const long code = StatusOf(o->statusLine);
    if (code >= 100 && code < 200) return n;  // an interim response: the real one follows
    // A 302 with a Location is passed over and the caller goes on waiting, since libcurl will
    // follow it. A 302 without one, or a 304, is taken as the final answer.
    o->blockRedirects = code >= 300 && code < 400 && code != 304 && o->hasLocation;
    o->status = code;
    if (!o->blockRedirects) {
      // This wakes HttpSendRequestA, which returns as soon as the final headers are in, while the
      // body is still arriving.
      o->finalHeaders = true;
      o->changed.notify_all();
    }
  }
  return n;
}

// Runs on the transfer thread and is the writing side of the buffer that InternetReadFile empties.
// Returning 0 for a piece that isn't empty makes libcurl stop with CURLE_WRITE_ERROR, which
// ErrorOf reports as a cancelled operation.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* o = static_cast<InetObject*>(user);
  const size_t n = size * count;
  std::unique_lock<std::mutex> hold(o->lock);
  if (o->cancel) return 0;
  if (o->blockRedirects) return n;  // the body of a redirect that is followed
  // The wait releases `lock`, so the reader can take bytes meanwhile. The test comes before the
  // append, so the unread part may exceed the limit by one piece. While this waits, libcurl can't
  // call OnProgress, so a cancel has to wake it through `changed`.
  o->changed.wait(hold, [o] { return o->cancel || o->buffer.size() - o->readAt < kBufferAhead; });
  if (o->cancel) return 0;
  // With everything read, the storage starts over; both values must be reset together, or the
  // unread count would be wrong.
  if (o->readAt > 0 && o->readAt == o->buffer.size()) {
    o->buffer.clear();
    o->readAt = 0;
  }
  o->buffer.append(data, n);
  o->changed.notify_all();
  return n;
}

// libcurl asks this often while it transfers and at least about once a second while it waits:
// a cancelled request ends its transfer here.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A value other than 0 makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK.
  return static_cast<InetObject*>(user)->cancel ? 1 : 0;
}

// The bytes a URL may not carry as they stand are sent %-escaped, as the system's client does.
std::string EscapedPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken unsigned so that those from 0x80 up count as large, not negative. A "%" stays
  // as it is, so a path that is already escaped isn't escaped twice, and "?" stays so that a query
  // survives. "/a b" becomes "/a%20b". The zero byte is caught by the first test; strchr would
  // otherwise match it with the end of its list.
  for (unsigned char c : path) {
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  // The result is put right behind the port in the URL, so it has to begin with a slash: "x"
  // becomes "/x" and an empty path "/".
  if (out.empty() || out[0] != '/') out.insert(out.begin(), '/');
  return out;
}

DWORD ErrorOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return ERROR_INTERNET_SECURE_FAILURE;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    // Everything else lands here, for example a chain of more redirects than Prepare allows.
    default:
      return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

// Sets up the easy handle of a request; false when libcurl refused a setting.
bool Prepare(InetObject& o, const InetObject& root, LPCSTR headers, DWORD headersLength, LPVOID optional,
             DWORD optionalLength) {
  o.curl = curl_easy_init();
  if (!o.curl) return false;
  CURL* c = o.curl;
  const bool secure = (o.flags & INTERNET_FLAG_SECURE) != 0;
  std::string host = o.parent->host;
  // An IPv6 address needs brackets in a URL, or its colons would run into the one before the port:
  // "::1" becomes "[::1]". A host that already has them is left alone.
  if (host.find(':') != std::string::npos && (host.empty() || host[0] != '[')) host = "[" + host + "]";
  const std::string url = std::string(secure ? "https://" : "http://") + host + ":" +
                          std::to_string(o.parent->port) + EscapedPath(o.object);
  // Only the URL and the two protocol limits decide the result; the return values of the settings
  // after them are not looked at. The limits keep a redirect from leading to another scheme, such
  // as file.
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // Keeps libcurl from using signals for its timeouts, which would not suit a transfer on a thread
  // of its own.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 60L);
  // A proxy's answer to the tunnel's CONNECT is no answer of the server's: its status must not
  // be taken for the request's.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, root.agent.c_str());
  // Direct: no proxy, not even the environment's; named: that one; otherwise libcurl's default,
  // which takes the proxies of the environment.
  if (root.accessType == INTERNET_OPEN_TYPE_DIRECT) {
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  } else if (root.accessType == INTERNET_OPEN_TYPE_PROXY) {
    curl_easy_setopt(c, CURLOPT_PROXY, root.proxy.c_str());
  }
  if (secure) {
    // The certificate is checked unless the request asks to overlook its name or its dates;
    // libcurl cannot overlook the dates alone, so that asks for no check of the chain.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, (o.flags & INTERNET_FLAG_IGNORE_CERT_DATE_INVALID) ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, (o.flags & INTERNET_FLAG_IGNORE_CERT_CN_INVALID) ? 0L : 2L);
    // libcurl copies the string, so the lock is needed only for this call, and a later
    // Internet_SetCaFile affects only requests prepared after it.
    std::lock_guard<std::mutex> hold(g_caLock);
    if (!g_caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, g_caFile.c_str());
  }
  if (o.verb == "POST") {
    // The data is copied because libcurl doesn't copy CURLOPT_POSTFIELDS and HttpSendRequestA can
    // return before the transfer ends. The size is given explicitly so that zero bytes in the data
    // don't cut it short.
    if (optional && optionalLength > 0) o.body.assign(static_cast<const char*>(optional), optionalLength);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(o.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, o.body.c_str());
  } else if (o.verb == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (o.verb == "HEAD") {
    // Tells libcurl to expect no body; with only the verb changed it would wait for the bytes a
    // Content-Length announces.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, o.verb.c_str());
  }
  // The headers: lines separated by CR LF; the system's client sends no "Expect".
  std::string text;
  // A length of -1 means the text ends at its zero byte; otherwise exactly that many bytes are
  // taken.
  if (headers) text = headersLength == DWORD(-1) ? std::string(headers) : std::string(headers, headersLength);
  size_t from = 0;
  // Splits at LF and lets Trimmed drop the CR. "A: 1\r\nB: 2" gives "A: 1", then "B: 2", then
  // `from` is 11, past the size of 10, and the loop ends. Empty lines are skipped.
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(from, end - from));
    if (!line.empty()) o.headers = curl_slist_append(o.headers, line.c_str());
    from = end + 1;
  }
  // A name with nothing after its colon makes libcurl leave out the header it would add by itself.
  o.headers = curl_slist_append(o.headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, o.headers);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  // The callbacks get a bare pointer to the request. It stays valid because the destructor joins
  // the transfer thread before the object goes.
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &o);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &o);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &o);
  // Without this libcurl never calls OnProgress, and a cancel during a silent wait would go
  // unnoticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  return ok;
}

// Copies a part of a URL into the caller's buffer, or points into the URL; false when the
// buffer is too small.
bool PutPart(const char* url, size_t from, size_t length, LPSTR* pointer, DWORD* size) {
  // A null pointer with a size other than 0 asks for a pointer into the URL, which isn't
  // zero-terminated there, so the caller needs the length too. Null with size 0 means the part
  // isn't wanted.
  if (!*pointer) {
    if (*size != 0) {
      *pointer = const_cast<LPSTR>(url + from);
      *size = static_cast<DWORD>(length);
    }
    return true;
  }
  // On failure the size includes the closing zero, on success it doesn't: the host "example.com"
  // needs 12 but is reported as 11.
  if (length + 1 > *size) {
    *size = static_cast<DWORD>(length + 1);
    return false;
  }
  std::memcpy(*pointer, url + from, length);
  (*pointer)[length] = '\0';
  *size = static_cast<DWORD>(length);
  return true;
}

}  // namespace

void Internet_SetCaFile(const char* path) {
  std::lock_guard<std::mutex> hold(g_caLock);
  g_caFile = path ? path : "";
}

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR, DWORD) {
  // This has to come first: the curl_global_init below already goes through the library opened
  // here.
  if (!CurlLibrary()) {
    SetLastError(126);  // the module was not found
    return nullptr;
  }
  // Global setup must run once, before any easy handle is made; call_once also makes threads that
  // open at the same time wait for it.
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto o = std::make_shared<InetObject>();
  o->kind = InetObject::kRoot;
  o->agent = agent ? agent : "";
  o->accessType = accessType;
  o->proxy = proxy ? proxy : "";
  if (accessType == INTERNET_OPEN_TYPE_PROXY && o->proxy.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Register(std::move(o));
}

BOOL InternetCrackUrlA(LPCSTR url, DWORD urlLength, DWORD, URL_COMPONENTSA* parts) {
  if (!url || !parts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string text = urlLength == 0 ? std::string(url) : std::string(url, urlLength);
  const size_t colon = text.find("://");
  if (colon == std::string::npos || colon == 0) {
    SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return FALSE;
  }
  const std::string scheme = text.substr(0, colon);
  int number = INTERNET_SCHEME_UNKNOWN;
  INTERNET_PORT port = 0;
  // The prefix test together with the exact length makes this a comparison without case; the
  // prefix alone would take "https" for "http".
  if (NoCaseStartsWith(scheme, "http") && scheme.size() == 4) number = INTERNET_SCHEME_HTTP, port = INTERNET_DEFAULT_HTTP_PORT;
  if (NoCaseStartsWith(scheme, "https") && scheme.size() == 5) number = INTERNET_SCHEME_HTTPS, port = INTERNET_DEFAULT_HTTPS_PORT;
  if (NoCaseStartsWith(scheme, "ftp") && scheme.size() == 3) number = INTERNET_SCHEME_FTP, port = 21;
  if (NoCaseStartsWith(scheme, "file") && scheme.size() == 4) number = INTERNET_SCHEME_FILE;

  // Authority: [user[:password]@]host[:port], up to the first "/", "?" or "#".
  const size_t authority = colon + 3;
  size_t end = text.find_first_of("/?#", authority);
  if (end == std::string::npos) end = text.size();
  size_t hostFrom = authority;
  size_t userFrom = authority, userLength = 0, passwordFrom = authority, passwordLength = 0;
  // The last "@" before the path counts, so a password may contain one itself, while an "@" in the
  // path or query is not taken for a login.
  const size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
  if (at != std::string::npos && at >= authority && at < end) {
    const size_t split = text.find(':', authority);
    if (split != std::string::npos && split < at) {
      userLength = split - authority;
      passwordFrom = split + 1;
      passwordLength = at - split - 1;
    } else {
      userLength = at - authority;
    }
    hostFrom = at + 1;
  }
  size_t hostLength = end - hostFrom;
  size_t portFrom = std::string::npos;
  // Colons inside brackets belong to an IPv6 address, so a port is looked for only behind the "]".
  // The brackets stay part of the host.
  if (hostFrom < end && text[hostFrom] == '[') {
    const size_t close = text.find(']', hostFrom);
    if (close == std::string::npos || close >= end) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return FALSE;
    }
    hostLength = close + 1 - hostFrom;
    if (close + 1 < end && text[close + 1] == ':') portFrom = close + 2;
  } else {
    const size_t portColon = text.find(':', hostFrom);
    if (portColon != std::string::npos && portColon < end) {
      hostLength = portColon - hostFrom;
      portFrom = portColon + 1;
    }
  }
  // An empty port, a character that isn't a digit, 0 and anything above 65535 are refused. The
  // limit is tested after each digit, so a long row of digits can't overflow `value`.
  if (portFrom != std::string::npos) {
    long value = 0;
    if (portFrom >= end) value = -1;
    for (size_t i = portFrom; i < end && value >= 0; ++i) {
      if (text[i] < '0' || text[i] > '9') value = -1;
      else value = value * 10 + (text[i] - '0');
      if (value > 65535) value = -1;
    }
    if (value <= 0) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return FALSE;
    }
    port = static_cast<INTERNET_PORT>(value);
  }
  if (hostLength == 0 && number != INTERNET_SCHEME_FILE) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  // The path runs to the query or fragment; without an extra-info part it keeps them.
  const size_t extra = text.find_first_of("?#", end);
  const bool wantsExtra = parts->lpszExtraInfo || parts->dwExtraInfoLength != 0;
  const size_t pathEnd = wantsExtra && extra != std::string::npos ? extra : text.size();

  bool ok = true;
  auto put = [&](size_t from, size_t length, LPSTR* pointer, DWORD* size) {
    // PutPart is called before `ok` is looked at, so one buffer that is too small doesn't keep the
    // others from being filled or from getting their needed sizes. It is given `url`, not `text`,
    // because returned pointers must outlast this function.
    ok = PutPart(url, from, length, pointer, size) && ok;
  };
  put(0, colon, &parts->lpszScheme, &parts->dwSchemeLength);
  put(hostFrom, hostLength, &parts->lpszHostName, &parts->dwHostNameLength);
  put(userFrom, userLength, &parts->lpszUserName, &parts->dwUserNameLength);
  put(passwordFrom, passwordLength, &parts->lpszPassword, &parts->dwPasswordLength);
  put(end, pathEnd - end, &parts->lpszUrlPath, &parts->dwUrlPathLength);
  if (wantsExtra) put(pathEnd, text.size() - pathEnd, &parts->lpszExtraInfo, &parts->dwExtraInfoLength);
  parts->nScheme = number;
  parts->nPort = port;
  if (!ok) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

HINTERNET InternetConnectA(HINTERNET internet, LPCSTR serverName, INTERNET_PORT serverPort, LPCSTR, LPCSTR,
                           DWORD service, DWORD, DWORD_PTR) {
  // Makes no network connection: it only records server and port for the requests opened on it.
  auto root = Find(internet, InetObject::kRoot);
  if (!root) return nullptr;
  if (!serverName || !*serverName || service != INTERNET_SERVICE_HTTP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto o = std::make_shared<InetObject>();
  o->kind = InetObject::kConnection;
  o->parent = root;
  o->host = serverName;
  o->port = serverPort ? serverPort : INTERNET_DEFAULT_HTTP_PORT;
  return Register(std::move(o));
}

HINTERNET HttpOpenRequestA(HINTERNET connect, LPCSTR verb, LPCSTR objectName, LPCSTR, LPCSTR, LPCSTR*,
                           DWORD flags, DWORD_PTR) {
  auto connection = Find(connect, InetObject::kConnection);
  if (!connection) return nullptr;
  // Nothing is sent yet; the headers and the body come with HttpSendRequestA.
  auto o = std::make_shared<InetObject>();
  o->kind = InetObject::kRequest;
  o->parent = connection;
  o->verb = verb && *verb ? verb : "GET";
  o->object = objectName && *objectName ? objectName : "/";
  o->flags = flags;
  return Register(std::move(o));
}

BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength) {
  auto o = Find(request, InetObject::kRequest);
  if (!o) return FALSE;
  {
    // Test and mark happen under one lock, so of two threads sending the same request only one
    // goes on.
    std::lock_guard<std::mutex> hold(o->lock);
    if (o->sent || o->cancel) {
      SetLastError(o->cancel ? ERROR_INTERNET_OPERATION_CANCELLED : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    o->sent = true;
  }
  // The two steps up through `parent` always exist, because each object was made from a handle
  // that Find had checked for its kind. Prepare has to finish before the thread starts, as the
  // thread uses what it sets up.
  if (!Prepare(*o, *o->parent->parent, headers, headersLength, optional, optionalLength)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  // The thread gets a bare pointer on purpose. A shared one could make it the last owner, and the
  // destructor would then have the thread join itself.
  InetObject* raw = o.get();
  o->thread = std::thread([raw] {
    const CURLcode result = curl_easy_perform(raw->curl);
    std::lock_guard<std::mutex> hold(raw->lock);
    raw->result = result;
    raw->done = true;
    raw->changed.notify_all();
  });
  std::unique_lock<std::mutex> hold(o->lock);
  // `done` without final headers means the transfer ended before a usable answer, for example
  // because the name didn't resolve. Without that condition such a failure would leave the caller
  // waiting.
  o->changed.wait(hold, [&] { return o->cancel || o->finalHeaders || o->done; });
  if (o->cancel) {
    SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    return FALSE;
  }
  if (!o->finalHeaders) {
    SetLastError(ErrorOf(o->result));
    return FALSE;
  }
  return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD) {
  auto o = Find(request, InetObject::kRequest);
  if (!o) return FALSE;
  if (!bufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string value;
  {
    std::lock_guard<std::mutex> hold(o->lock);
    // The low 16 bits choose the item; flags such as HTTP_QUERY_FLAG_NUMBER lie above them.
    const DWORD what = infoLevel & 0xFFFFu;
    if (!o->finalHeaders || (what != HTTP_QUERY_STATUS_CODE && what != HTTP_QUERY_CONTENT_LENGTH) ||
        (what == HTTP_QUERY_CONTENT_LENGTH && !o->hasContentLength)) {
      SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
      return FALSE;
    }
    value = what == HTTP_QUERY_STATUS_CODE ? std::to_string(o->status) : o->contentLength;
  }
  if (infoLevel & HTTP_QUERY_FLAG_NUMBER) {
    if (*bufferLength < sizeof(DWORD) || !buffer) {
      *bufferLength = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    // The number is copied with memcpy because the caller's buffer need not be aligned for a
    // DWORD.
    const DWORD number = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
    std::memcpy(buffer, &number, sizeof number);
    *bufferLength = sizeof(DWORD);
    return TRUE;
  }
  // As text, status 200 needs 4 bytes with its closing zero; a shorter or null buffer gets that
  // size back, while success reports 3.
  if (!buffer || *bufferLength < value.size() + 1) {
    *bufferLength = static_cast<DWORD>(value.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  *bufferLength = static_cast<DWORD>(value.size());
  return TRUE;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead) {
  // Cleared before any check, so a failing call doesn't leave an old count behind.
  if (numberOfBytesRead) *numberOfBytesRead = 0;
  auto o = Find(file, InetObject::kRequest);
  if (!o) return FALSE;
  if (!buffer || !numberOfBytesRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::unique_lock<std::mutex> hold(o->lock);
  if (!o->sent) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Any unread byte is enough to return, so a read may give less than asked for: with 1000 bytes
  // waiting, a request for 4096 gets 1000. Callers read on until they get 0 bytes.
  o->changed.wait(hold, [&] { return o->cancel || o->done || o->readAt < o->buffer.size(); });
  if (o->cancel) {
    SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    return FALSE;
  }
  const size_t available = o->buffer.size() - o->readAt;
  if (available > 0) {
    const size_t n = available < numberOfBytesToRead ? available : numberOfBytesToRead;
    std::memcpy(buffer, o->buffer.data() + o->readAt, n);
    o->readAt += n;
    *numberOfBytesRead = static_cast<DWORD>(n);
    // OnBody may be waiting for the room just made.
    o->changed.notify_all();
    return TRUE;
  }
  // Reached only when the transfer is over and the buffer is empty, so bytes that arrived before a
  // failure are handed out first and the error comes after them. Success with a count of 0 marks
  // the end of the body.
  if (o->result != CURLE_OK) {
    SetLastError(ErrorOf(o->result));
    return FALSE;
  }
  return TRUE;
}

BOOL InternetCloseHandle(HINTERNET internet) {
  std::shared_ptr<InetObject> o;
  {
    std::lock_guard<std::mutex> hold(g_tableLock);
    auto it = g_table.find(reinterpret_cast<uintptr_t>(internet));
    if (it == g_table.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The reference is moved out of the table, so a destructor that has to join a transfer runs
    // after the table lock is released and doesn't hold up other handles.
    o = std::move(it->second);
    g_table.erase(it);
  }
  {
    // Setting the flag under `lock` keeps a waiting call from missing it between testing its
    // condition and going to sleep. The lock is released again before `o` can destroy the object
    // that holds it.
    std::lock_guard<std::mutex> hold(o->lock);
    o->cancel = true;
  }
  o->changed.notify_all();
  // Calls still running on other threads keep the object until they return; the last one
  // stops and joins the transfer.
  return TRUE;
}

}  // namespace vzplat
