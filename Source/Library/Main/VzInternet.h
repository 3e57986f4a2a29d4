// The system's HTTP client, as the game's download worker calls it: one function per call of the
// client, handles as plain pointers (null: none). The client is loaded on first use; a system
// without it fails every call. Every call may be made from any thread.
#pragma once

#include <cstdint>

namespace VuZor {

enum : uint32_t {
  INTERNET_ACCESS_PRECONFIG = 0,  // the system's proxy settings
  INTERNET_ACCESS_DIRECT = 1,
  INTERNET_ACCESS_PROXY = 3,
};
enum : int { INTERNET_URL_SCHEME_HTTP = 3, INTERNET_URL_SCHEME_HTTPS = 4 };
enum : uint32_t {
  INTERNET_REQUEST_RELOAD = 0x80000000u,
  INTERNET_REQUEST_NO_CACHE_WRITE = 0x04000000u,
  INTERNET_REQUEST_SECURE = 0x00800000u,
  INTERNET_REQUEST_IGNORE_CERT_NAME = 0x00001000u,
  INTERNET_REQUEST_IGNORE_CERT_DATE = 0x00002000u,
};
enum : uint32_t { INTERNET_QUERY_CONTENT_LENGTH = 5, INTERNET_QUERY_STATUS_CODE = 19, INTERNET_QUERY_NUMBER = 0x20000000u };

// The parts of a URL: each text part with a buffer receives the text (its length in: the
// buffer's size, out: the text's length); scheme number and port are filled in.
struct INTERNET_URL_PARTS {
  int Scheme;
  char* HostName;
  uint32_t HostNameLength;
  uint16_t Port;
  char* UrlPath;
  uint32_t UrlPathLength;
};

void* Internet_Open(const char* agent, uint32_t accessType, const char* proxy);
// 0, or -1 when the URL cannot be split (or a buffer is too small).
int Internet_CrackUrl(const char* url, INTERNET_URL_PARTS* parts);
void* Internet_Connect(void* internet, const char* host, uint16_t port);
void* Internet_OpenRequest(void* connection, const char* verb, const char* path, uint32_t flags);
// Sends the request with its header lines and body, returns once the answer's headers are in:
// 0, or -1.
int Internet_SendRequest(void* request, const char* headers, const void* body, uint32_t bodyLength);
// A header of the answer: as a number (INTERNET_QUERY_NUMBER: 4 bytes) or as text; *length in:
// the buffer's size, out: the value's length. 0, or -1 when the answer lacks it.
int Internet_QueryInfo(void* request, uint32_t level, void* buffer, uint32_t* length);
// The next bytes of the body: 0 with *read bytes (0 at the end of the body), or -1 when the
// transfer failed, was cut short or the handle was closed.
int Internet_ReadFile(void* request, void* buffer, uint32_t size, uint32_t* read);
// Closes a handle; calls still waiting on it on other threads fail at once.
int Internet_CloseHandle(void* handle);

}  // namespace VuZor
