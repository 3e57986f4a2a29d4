/*
 * Keeps one process-wide count of bytes in use against a limit, and reports files that were not
 * loaded. A successful take has to be matched later by giving back the same number of bytes, or
 * the count drifts. A refused load leaves its message with the calling thread, to be collected
 * there, and goes to the log once per path and reason. The counters are atomics without a lock;
 * the set of logged refusals has its own mutex.
 */
#include "VzDecodeShare.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "VzLog.h"
#include "VzSystemWin.h"

namespace VuZor {

namespace {

std::atomic<int64_t> g_used{0};
std::atomic<int64_t> g_limit{DecodeShare_DefaultLimit};

std::mutex g_loggedLock;
// Created on first use; hold g_loggedLock while touching the set.
std::set<std::pair<std::u16string, std::string>>& Logged() {
  static std::set<std::pair<std::u16string, std::string>> logged;
  return logged;
}

thread_local std::string t_refusal;
// Grows without being reset, so two readings on one thread show whether a take was refused between
// them.
thread_local int64_t t_refusedTakes = 0;

void AppendUtf8(std::string* out, const char16_t* text) {
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone half of a pair
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

}  // namespace

bool DecodeShare_Take(int64_t bytes) {
  if (bytes <= 0) return true;
  const int64_t limit = g_limit.load(std::memory_order_relaxed);
  int64_t used = g_used.load(std::memory_order_relaxed);
  do {
    // Subtracting avoids overflow in used + bytes, and refuses any take once used is above the
    // limit. With limit 100 and used 70, 30 passes and 31 does not. A failed exchange reloads
    // used, so the test runs again on the fresh value.
    if (bytes > limit - used) {
      ++t_refusedTakes;
      return false;
    }
  } while (!g_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

int64_t DecodeShare_RefusedTakes() { return t_refusedTakes; }

// Counts the bytes even past the limit; later takes are then refused until enough is given back.
void DecodeShare_TakeAnyway(int64_t bytes) {
  if (bytes > 0) g_used.fetch_add(bytes, std::memory_order_relaxed);
}

void DecodeShare_Give(int64_t bytes) {
  if (bytes > 0) g_used.fetch_sub(bytes, std::memory_order_relaxed);
}

int64_t DecodeShare_Used() { return g_used.load(std::memory_order_relaxed); }
int64_t DecodeShare_Limit() { return g_limit.load(std::memory_order_relaxed); }
// A negative value restores the default, while 0 refuses every take of one byte or more.
void DecodeShare_SetLimit(int64_t bytes) { g_limit.store(bytes < 0 ? DecodeShare_DefaultLimit : bytes); }

void DecodeShare_Refuse(const char16_t* path, const char* why) {
  // The file layer takes "\\" for "/"; the log spells every path with "/".
  std::u16string spelled(path ? path : u"");
  std::replace(spelled.begin(), spelled.end(), u'\\', u'/');
  path = spelled.c_str();
  std::string line;
  AppendUtf8(&line, path);
  line += " is not loaded: ";
  line += why ? why : "it is damaged";
  line += '.';
  // Set on every call, logged or not, replacing an uncollected message on this thread.
  t_refusal = line;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(g_loggedLock);
    // The insertion succeeds only for a new pair of path and reason; the log call waits until the
    // lock is released.
    first = Logged().emplace(path ? path : u"", why ? why : "").second;
  }
  if (first) {
    std::u16string logged(path ? path : u"");
    logged += u" is not loaded: ";
    for (const char* c = why ? why : "it is damaged"; *c; ++c) logged.push_back(static_cast<unsigned char>(*c));
    logged += u".\n";
    Log_AddTextUtf16(logged.c_str());
  }
}

// Hands the message over and clears it, so a second call returns an empty string.
std::string DecodeShare_TakeRefusal() { return std::exchange(t_refusal, std::string()); }

// Lets the same refusals be logged again; messages waiting in threads stay.
void DecodeShare_ForgetRefusals() {
  std::lock_guard<std::mutex> lock(g_loggedLock);
  Logged().clear();
}

bool DecodeShare_EndPending() { return System_IsEndPending() != 0; }

}  // namespace VuZor
