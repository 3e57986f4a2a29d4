/*
 * Gathers what the library logs during a script call, so that a failed call can be reported with
 * its reason. The log listener appends each message as UTF-8 to one shared buffer; the two
 * callbacks given to the Script clear it before a call and empty it afterwards. The buffer is
 * global, guarded by a mutex, and so shared by every Script set up here.
 */
#include "VzScriptLog.h"

#include <mutex>
#include <string>

#include "VzLog.h"
#include "VzLogListener.h"

namespace vzscript {

namespace {

std::mutex g_mutex;
std::string g_reasons;

void AppendUtf8(std::string& out, const char16_t* text) {
  for (size_t i = 0; text[i]; ++i) {
    uint32_t c = text[i];
    // Reading text[i + 1] is within bounds, as text[i] is not the terminator. D83D DE00 joins to
    // 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c == u'\r') continue;
    if (c == u'\n') {
      out += "; ";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

void Listen(const char16_t* text, void*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The limit is tested before appending: one message may pass 4096 bytes, and later ones are
  // dropped until the buffer is emptied.
  if (g_reasons.size() < 4096) AppendUtf8(g_reasons, text);
}

}  // namespace

void CollectLibraryReasons(Script& script) {
  VuZor::Log_SetListener(Listen, nullptr);
  script.CollectReasons(
      [] {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_reasons.clear();
      },
      [] {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::string reason;
        // "  a\r\nb\r\n" was stored as "  a; b; " and leaves here as "a; b". An empty result makes
        // RunLine print "returned -1".
        reason.swap(g_reasons);
        // Trim the separators and indents the log's lines leave.
        while (!reason.empty() && (reason.back() == ' ' || reason.back() == ';')) reason.pop_back();
        size_t from = reason.find_first_not_of(" \t");
        return from == std::string::npos ? std::string() : reason.substr(from);
      });
}

}  // namespace vzscript
