// The HTTP client calls, fetched from wininet.dll when first called.
#include "VzInternet.h"

#include <mutex>

#include "vzplat/Registry.h"
#include "vzplat/WinInet.h"

namespace VuZor {

namespace {

// Wraps the WinINet calls so that the program runs without a link-time need for the library. The
// first wrapper called fills one shared table of function pointers, and each wrapper tests its own
// entry before using it. A caller goes from Internet_Open through Internet_Connect and
// Internet_OpenRequest to Internet_SendRequest, then queries and reads the request and closes the
// handles. Wrappers that make a handle return null on failure; the others return 0 or -1.
struct WinInetTable {
  decltype(&vzplat::InternetOpenA) open = nullptr;
  decltype(&vzplat::InternetCrackUrlA) crack = nullptr;
  decltype(&vzplat::InternetConnectA) connect = nullptr;
  decltype(&vzplat::HttpOpenRequestA) openRequest = nullptr;
  decltype(&vzplat::HttpSendRequestA) send = nullptr;
  decltype(&vzplat::HttpQueryInfoA) query = nullptr;
  decltype(&vzplat::InternetReadFile) read = nullptr;
  decltype(&vzplat::InternetCloseHandle) close = nullptr;
};

template <typename Function>
void Fetch(HMODULE module, const char* name, Function* out) {
  *out = reinterpret_cast<Function>(reinterpret_cast<void*>(vzplat::GetProcAddress(module, name)));
}

// call_once makes simultaneous first calls wait for one load. A failed load is not tried again,
// and the entries then stay null. The module is not freed, so the pointers remain valid.
const WinInetTable& Table() {
  static WinInetTable table;
  static std::once_flag loaded;
  std::call_once(loaded, [] {
    HMODULE module = vzplat::LoadLibraryA("wininet.dll");
    if (!module) return;
    Fetch(module, "InternetOpenA", &table.open);
    Fetch(module, "InternetCrackUrlA", &table.crack);
    Fetch(module, "InternetConnectA", &table.connect);
    Fetch(module, "HttpOpenRequestA", &table.openRequest);
    Fetch(module, "HttpSendRequestA", &table.send);
    Fetch(module, "HttpQueryInfoA", &table.query);
    Fetch(module, "InternetReadFile", &table.read);
    Fetch(module, "InternetCloseHandle", &table.close);
  });
  return table;
}

}  // namespace

void* Internet_Open(const char* agent, uint32_t accessType, const char* proxy) {
  auto f = Table().open;
  return f ? f(agent, accessType, proxy, nullptr, 0) : nullptr;
}

// The two lengths go in as buffer sizes and come back as the lengths of the text found. On failure
// they keep the caller's values.
int Internet_CrackUrl(const char* url, INTERNET_URL_PARTS* parts) {
  auto f = Table().crack;
  if (!f || !url || !parts) return -1;
  vzplat::URL_COMPONENTSA c = {};
  c.dwStructSize = sizeof c;
  c.lpszHostName = parts->HostName;
  c.dwHostNameLength = parts->HostNameLength;
  c.lpszUrlPath = parts->UrlPath;
  c.dwUrlPathLength = parts->UrlPathLength;
  if (!f(url, 0, 0, &c)) return -1;
  parts->Scheme = c.nScheme;
  parts->Port = c.nPort;
  parts->HostNameLength = c.dwHostNameLength;
  parts->UrlPathLength = c.dwUrlPathLength;
  return 0;
}

void* Internet_Connect(void* internet, const char* host, uint16_t port) {
  auto f = Table().connect;
  return f ? f(internet, host, port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0) : nullptr;
}

void* Internet_OpenRequest(void* connection, const char* verb, const char* path, uint32_t flags) {
  auto f = Table().openRequest;
  return f ? f(connection, verb, path, nullptr, nullptr, nullptr, flags, 0) : nullptr;
}

int Internet_SendRequest(void* request, const char* headers, const void* body, uint32_t bodyLength) {
  auto f = Table().send;
  if (!f) return -1;
  // A length of -1 tells WinINet to measure the zero-terminated header text itself.
  return f(request, headers, headers ? DWORD(-1) : 0, const_cast<void*>(body), bodyLength) ? 0 : -1;
}

int Internet_QueryInfo(void* request, uint32_t level, void* buffer, uint32_t* length) {
  auto f = Table().query;
  if (!f || !length) return -1;
  DWORD size = *length;
  // The size is handed back on failure too, so a caller with too small a buffer learns how much is
  // needed.
  const BOOL ok = f(request, level, buffer, &size, nullptr);
  *length = size;
  return ok ? 0 : -1;
}

int Internet_ReadFile(void* request, void* buffer, uint32_t size, uint32_t* read) {
  auto f = Table().read;
  if (!f || !read) return -1;
  DWORD got = 0;
  // Success with 0 bytes read marks the end of the response.
  const BOOL ok = f(request, buffer, size, &got);
  *read = got;
  return ok ? 0 : -1;
}

int Internet_CloseHandle(void* handle) {
  auto f = Table().close;
  return f && handle && f(handle) ? 0 : -1;
}

}  // namespace VuZor
