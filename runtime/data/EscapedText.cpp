#include "EscapedText.h"

#include "Globals.h"
#include "RuntimeSystem.h"

namespace {

// Length byte of a well-formed unit at pos, or 0 when the bytes there do not form one (a length
// of 0, 1 or 0x80 and above, or a unit that runs past the end).
int UnitLength(const std::string& text, size_t pos) {
  if (pos + 1 >= text.size()) return 0;
  int n = static_cast<signed char>(text[pos + 1]);
  if (n < 2) return 0;
  if (pos + static_cast<size_t>(n) >= text.size()) return 0;
  return n;
}

}  // namespace

int32_t Text_FindInEscaped(const std::string& text, const std::string& needle, int32_t start) {
  if (needle.empty()) return -1;
  if (start < 0) start = 0;
  size_t len = text.size();
  size_t nlen = needle.size();
  if (static_cast<size_t>(start) >= len) return -1;
  if (nlen > 3) {
    size_t at = text.find(needle, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int32_t>(at);
  }
  size_t pos = static_cast<size_t>(start);
  while (pos + nlen <= len) {
    if (text[pos] == '\x01' && needle[0] != '\x01') {
      int n = UnitLength(text, pos);
      if (n > 0) {
        pos += static_cast<size_t>(n) + 1;
        continue;
      }
      // Not a unit of this design: its bytes are ordinary bytes.
    }
    if (text.compare(pos, nlen, needle) == 0) return static_cast<int32_t>(pos);
    ++pos;
  }
  return -1;
}

std::string Text_DecodeEscaped(const std::string& text) {
  std::string out;
  size_t len = text.size();
  size_t p = 0;
  while (p < len) {
    if (text[p] != '\x01') {
      out += text[p++];
      continue;
    }
    int n = UnitLength(text, p);
    if (n == 0) {
      // A broken unit: drop its marker and length byte; a cut one ends the text.
      if (p + 1 < len && static_cast<signed char>(text[p + 1]) >= 2) break;
      p += 2;
      continue;
    }
    unsigned char code = static_cast<unsigned char>(text[p + 2]);
    size_t after = p + 1 + static_cast<size_t>(n);
    if (code == 1) {
      out += '\\';
      p = after;
    } else if (code == 9) {
      size_t comma = text.find(',', after);
      if (comma == std::string::npos) {
        out.append(text, after, std::string::npos);
        p = len;
      } else {
        out.append(text, after, comma - after);
        size_t close = text.find(']', comma);
        p = close == std::string::npos ? len : close + 1;
      }
    } else if (code == 23 || code == 34) {
      size_t close = text.find(']', after);
      p = close == std::string::npos ? len : close + 1;
    } else {
      p = after;
    }
  }
  return out;
}

std::string Util_MakeDirectoryPath(const std::string& path, const std::string& baseFolder) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  for (size_t at; (at = p.find("..")) != std::string::npos;) p.erase(at, 2);
  std::string base = baseFolder;
  for (size_t at; (at = base.find("//")) != std::string::npos;) base.erase(at, 1);

  size_t i = 0;
  std::string r = base;
  while (p.size() > 1) {
    size_t slash = p.find('/', i);
    if (slash == std::string::npos) break;
    r += p.substr(i, slash - i);
    r += '/';
    RtSys_CreateDirectory(r);  // an existing folder is fine; failures show at the write
    i = slash + 1;
  }
  return p.substr(i < p.size() ? i : p.size());
}

namespace {
bool g_errorLogEnabled = true;
// The log as this process last wrote it, whole: every line replaces the file in one step, so a
// crash leaves the lines before it readable.
std::string g_errorLogPath;
std::string g_errorLog;
bool g_errorLogWritten = false;
}  // namespace

void Util_SetErrorLogEnabled(bool enabled) { g_errorLogEnabled = enabled; }

bool Util_AppendErrorLog(const char* line) {
  if (!g_errorLogEnabled) return true;
  const std::string path = App_WritePath("Game_ErrorLog.txt");
  if (path != g_errorLogPath) {
    g_errorLogPath = path;
    g_errorLog = RtSys_ReadWholeFile(path, Util_ErrorLogLimit);
  }
  std::string bytes = line ? line : "";
  bytes += "\r\n";
  if (static_cast<int64_t>(g_errorLog.size() + bytes.size()) > Util_ErrorLogLimit) {
    const std::string old = App_WritePath("Game_ErrorLog_old.txt");
    RtSys_ReplaceFile(old, g_errorLog.data(), g_errorLog.size(), false);
    g_errorLog.clear();
  }
  g_errorLog += bytes;
  g_errorLogWritten = RtSys_ReplaceFile(path, g_errorLog.data(), g_errorLog.size(), false);
  return g_errorLogWritten;
}

void Util_ClearErrorLog() {
  g_errorLogPath = App_WritePath("Game_ErrorLog.txt");
  g_errorLog.clear();
  g_errorLogWritten = false;
  RtSys_DeleteFile(g_errorLogPath);
}

std::string Util_ErrorLogPath() { return g_errorLogWritten ? g_errorLogPath : std::string(); }
