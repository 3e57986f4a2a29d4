#include "EscapedText.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Globals.h"
#include "RuntimeSystem.h"
#include "TextUtil.h"

namespace {

// Length byte of a well-formed unit at pos, or 0 when the bytes there do not form one (a length
// of 0, 1 or 0x80 and above, or a unit that runs past the end).
int UnitLength(const char* text, size_t length, size_t pos) {
  if (pos + 1 >= length) return 0;
  int n = static_cast<signed char>(text[pos + 1]);
  if (n < 2) return 0;
  if (pos + static_cast<size_t>(n) >= length) return 0;
  return n;
}
int UnitLength(const std::string& text, size_t pos) { return UnitLength(text.data(), text.size(), pos); }

}  // namespace

Text_EscapedFinder::Text_EscapedFinder(std::string needle)
    : needle_(std::move(needle)), skipsUnits_(needle_.size() <= 3 && !needle_.empty() && needle_[0] != '\x01') {
  if (skipsUnits_ || needle_.empty()) return;
  // A plain search that never goes back in the text: a needle of millions of bytes that almost
  // matches everywhere costs no more than one that matches nowhere.
  border_.assign(needle_.size(), 0);
  for (size_t k = 1, b = 0; k < needle_.size(); ++k) {
    while (b > 0 && needle_[k] != needle_[b]) b = border_[b - 1];
    if (needle_[k] == needle_[b]) ++b;
    border_[k] = static_cast<uint32_t>(b);
  }
}

size_t Text_EscapedFinder::Find(const char* text, size_t length, size_t start) const {
  const size_t n = needle_.size();
  if (n == 0 || start >= length) return std::string::npos;
  if (skipsUnits_) {
    for (size_t pos = start; pos + n <= length;) {
      if (text[pos] == '\x01') {
        const int unit = UnitLength(text, length, pos);
        if (unit > 0) {
          pos += static_cast<size_t>(unit) + 1;
          continue;
        }
        // Not a unit of this design: its bytes are ordinary bytes.
      }
      if (std::memcmp(text + pos, needle_.data(), n) == 0) return pos;
      ++pos;
    }
    return std::string::npos;
  }
  size_t matched = 0;
  for (size_t i = start; i < length;) {
    if (matched == 0) {
      const void* first = std::memchr(text + i, needle_[0], length - i);
      if (!first) return std::string::npos;
      i = static_cast<size_t>(static_cast<const char*>(first) - text) + 1;
      matched = 1;
    } else {
      const char c = text[i++];
      while (matched > 0 && c != needle_[matched]) matched = border_[matched - 1];
      if (c == needle_[matched]) ++matched;
    }
    if (matched == n) return i - n;
  }
  return std::string::npos;
}

int32_t Text_FindInEscaped(const std::string& text, const std::string& needle, int32_t start) {
  const size_t at = Text_EscapedFinder(needle).Find(text.data(), text.size(), start < 0 ? 0 : static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int32_t>(at);
}

void Text_RemoveAllInEscaped(std::string& text, const std::string& needle) {
  if (needle.empty()) return;
  const Text_EscapedFinder finder(needle);
  const size_t n = needle.size();
  // An erase moves the gap, never the text behind it; a search starts again from where the text
  // has been read to.
  Text_GapText t(text);
  if (!finder.SkipsUnits()) {
    // No occurrence starts n bytes or more before an erase: those bytes are as they were.
    for (;;) {
      t.Unread(t.ReadSize() >= n - 1 ? t.ReadSize() - (n - 1) : 0);
      const size_t at = finder.Find(t.Rest(), t.RestSize(), 0);
      if (at == std::string::npos) break;
      t.Pass(at);
      t.Skip(n);
    }
    return;
  }
  // The walk's step at a position reads at most `reach` bytes from there, so the walk after an
  // erase is the one before up to the last position it stood on `reach` bytes before the erase:
  // it goes on from there. `stood[x]` says whether it stood on x (it steps over units).
  const size_t reach = std::max<size_t>(n, 2);
  std::vector<uint8_t> stood(text.size());
  auto step = [&](size_t k) {
    const size_t g = t.ReadSize();
    stood[g] = 1;
    for (size_t j = 1; j < k; ++j) stood[g + j] = 0;
    t.Pass(k);
  };
  while (n <= t.RestSize()) {
    const char* at = t.Rest();
    if (at[0] == '\x01') {
      const int unit = UnitLength(at, t.RestSize(), 0);
      if (unit > 0) {
        step(static_cast<size_t>(unit) + 1);
        continue;
      }
    }
    if (std::memcmp(at, needle.data(), n) != 0) {
      step(1);
      continue;
    }
    t.Skip(n);
    size_t from = 0;
    if (t.ReadSize() >= reach) {
      from = t.ReadSize() - reach;
      while (from > 0 && !stood[from]) --from;
    }
    t.Unread(from);
  }
}

bool Text_ReplaceAllInEscaped(std::string& text, const std::string& needle, const std::string& with, size_t limit) {
  if (needle.empty()) return false;
  // Each search reads the text as it was: what stands behind a replacement is the old tail. The
  // first round counts, so the result is made once at its length.
  const Text_EscapedFinder finder(needle);
  const size_t n = needle.size();
  size_t count = 0, length = text.size();
  for (size_t at = 0; (at = finder.Find(text.data(), text.size(), at)) != std::string::npos; at += n) {
    ++count;
    length = length - n + with.size();
    if (length > limit) break;
  }
  if (count == 0) return false;
  std::string out;
  out.reserve(length);
  size_t from = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t at = finder.Find(text.data(), text.size(), from);
    out.append(text, from, at - from).append(with);
    from = at + n;
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
  return true;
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
  // Every ".." goes: a run of dots keeps one when it is odd, none when even (as erasing the first
  // ".." until none is left does); a run of "/" in the base folder becomes one. One pass each.
  std::string p;
  p.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '.' && !p.empty() && p.back() == '.')
      p.pop_back();
    else
      p += c;
  }
  std::string base;
  base.reserve(baseFolder.size());
  for (char c : baseFolder)
    if (c != '/' || base.empty() || base.back() != '/') base += c;

  const size_t slash = p.size() > 1 ? p.rfind('/') : std::string::npos;
  if (slash == std::string::npos) return p;
  // The folders on the way, made in one walk; an existing folder is fine, failures show at the write.
  RtSys_CreateDirectories(base + p.substr(0, slash + 1));
  return p.substr(slash + 1);
}

namespace {
bool g_errorLogEnabled = true;
std::string g_errorLogPath;
// What the file holds, as this process knows it: its size when first written here, plus what was
// appended since. A line is one append, never a rewrite of what is there.
int64_t g_errorLogBytes = 0;
bool g_errorLogWritten = false;
// What this process wrote into the file since it began there (or since the file rolled over): the
// lines a start clears the earlier starts' log around.
std::string g_ownLines;

// The lines so far become the old log (replacing an older one) and the log starts anew.
void RotateErrorLog(const std::string& path) {
  const std::string old = App_WritePath("Game_ErrorLog_old.txt");
  RtSys_DeleteFile(old);
  if (!RtSys_RenameNoReplace(path, old)) RtSys_DeleteFile(path);
  g_errorLogBytes = 0;
  g_ownLines.clear();
}

// Appends the bytes (lines with their CR LF); a file that does not take the append is made anew once.
bool AppendBytes(const std::string& path, const std::string& bytes) {
  const int64_t size = static_cast<int64_t>(bytes.size());
  if (g_errorLogBytes > 0 && g_errorLogBytes + size > Util_ErrorLogLimit) RotateErrorLog(path);
  const bool first = RtSys_AppendToFile(path, bytes, true);
  g_errorLogWritten = first;
  if (!first) {
    RtSys_DeleteFile(path);
    g_errorLogBytes = 0;
    g_errorLogWritten = RtSys_AppendToFile(path, bytes, true);
  }
  if (g_errorLogWritten) {
    g_errorLogBytes += size;
    g_ownLines += bytes;
  }
  return first;
}
}  // namespace

void Util_SetErrorLogEnabled(bool enabled) { g_errorLogEnabled = enabled; }

bool Util_AppendErrorLog(const char* line) {
  if (!g_errorLogEnabled) return true;
  const std::string path = App_WritePath("Game_ErrorLog.txt");
  if (path != g_errorLogPath) {
    g_errorLogPath = path;
    g_errorLogBytes = static_cast<int64_t>(RtSys_ReadWholeFile(path, Util_ErrorLogLimit + 1).size());
    g_ownLines.clear();
  }
  std::string bytes = line ? line : "";
  bytes += "\r\n";
  return AppendBytes(path, bytes);
}

void Util_ClearErrorLog() {
  RtSys_DeleteFile(App_WritePath("Game_ErrorLog.txt"));
  g_errorLogPath.clear();  // the next line looks at what the file holds then
  g_errorLogBytes = 0;
  g_errorLogWritten = false;
  g_ownLines.clear();
}

void Util_ClearEarlierErrorLog() {
  const std::string path = App_WritePath("Game_ErrorLog.txt");
  const std::string own = path == g_errorLogPath ? g_ownLines : std::string();
  Util_ClearErrorLog();
  if (own.empty() || !g_errorLogEnabled) return;
  g_errorLogPath = path;
  AppendBytes(path, own);
}

std::string Util_ErrorLogPath() { return g_errorLogEnabled && g_errorLogWritten ? g_errorLogPath : std::string(); }
