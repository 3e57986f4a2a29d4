#include "TextUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Globals.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/ErrorReport.h"

namespace {

// Ten results per function and thread: the download worker converts text on its own thread.
template <typename T>
struct Ring {
  T slots[10];
  int index = 0;
  T& Next() {
    index = (index + 1) % 10;
    return slots[index];
  }
};

size_t WideLength(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Upper(text[text.size() - n + i]) != Upper(suffix[i])) return false;
  return true;
}

std::string UpperAscii(std::string s) {
  for (char& c : s) c = Upper(c);
  return s;
}

}  // namespace

// ---- Conversions ---------------------------------------------------------------------------

unsigned Text_LocaleCodePage(const char* localeName) {
  if (!localeName) return 0;
  const char* dot = std::strchr(localeName, '.');
  const char* p = dot ? dot + 1 : localeName;
  unsigned long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > 0xFFFFFFFFul) return 0;
    ++p;
  }
  return static_cast<unsigned>(value);
}

const char16_t* Text_Utf8ToWide(const char* text) {
  thread_local Ring<std::u16string> ring;
  std::u16string& slot = ring.Next();
  slot = text ? RtSys_MultiByteToWide(65001, text, std::strlen(text)) : std::u16string();
  return slot.c_str();
}

const char* Text_WideToUtf8(const char16_t* text) {
  thread_local Ring<std::string> ring;
  std::string& slot = ring.Next();
  slot = RtSys_WideToMultiByte(65001, text ? text : u"", WideLength(text));
  return slot.c_str();
}

const char* Text_WideToCodePage(const char16_t* text, const char* localeName) {
  thread_local Ring<std::string> ring;
  std::string& slot = ring.Next();
  size_t n = WideLength(text);
  const char16_t* p = text ? text : u"";
  if (n >= 2 && (p[0] == 0xFEFF || p[0] == 0xFFFE)) {
    ++p;
    --n;
  }
  slot = RtSys_WideToMultiByte(Text_LocaleCodePage(localeName), p, n);
  return slot.c_str();
}

const char* Text_Utf8ToCodePage(const char* text, const char* localeName) {
  thread_local Ring<std::string> ring;
  std::string& slot = ring.Next();
  std::u16string wide = text ? RtSys_MultiByteToWide(65001, text, std::strlen(text)) : u"";
  slot = RtSys_WideToMultiByte(Text_LocaleCodePage(localeName), wide.c_str(), wide.size());
  return slot.c_str();
}

std::string Text_CodePageToUtf8(const char* text, const char* localeName, int32_t* outLength) {
  if (!text || !*text) {
    if (outLength) *outLength = 0;
    return std::string();
  }
  thread_local Ring<std::string> ring;
  thread_local std::u16string wide;
  wide = RtSys_MultiByteToWide(Text_LocaleCodePage(localeName), text, std::strlen(text));
  std::string& slot = ring.Next();
  slot = RtSys_WideToMultiByte(65001, wide.c_str(), wide.size());
  if (outLength) *outLength = static_cast<int32_t>(slot.size());
  return slot;
}

std::string Text_LegacyToUtf8(const char* text, const char* localeName) {
  if (!text) text = "";
  size_t length = std::strlen(text);
  if (!std::memchr(text, 0x01, length)) return Text_CodePageToUtf8(text, localeName);

  std::string out;
  out.reserve(4 * length + 2);
  std::string plain;
  size_t i = 0;
  while (i < length) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != 0x01) {
      plain += static_cast<char>(c);
      ++i;
      continue;
    }
    if (!plain.empty()) {
      out += Text_CodePageToUtf8(plain.c_str(), localeName);
      plain.clear();
    }
    unsigned char unitLength = i + 1 < length ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (unitLength >= 16) return Text_CodePageToUtf8(text, localeName);
    // A unit cut by the end of the text keeps only the bytes that are there.
    size_t take = unitLength + 1u;
    if (take > length - i) take = length - i;
    out.append(text + i, take);
    i += take;
  }
  if (!plain.empty()) out += Text_CodePageToUtf8(plain.c_str(), localeName);

  thread_local Ring<std::string> ring;
  std::string& slot = ring.Next();
  slot = out;
  return slot;
}

// ---- Tests ---------------------------------------------------------------------------------

bool Text_IsValidUtf8(const char* text) {
  if (!text) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned char c = *p;
    int followers;
    if (c < 0x80)
      followers = 0;
    else if ((c & 0xE0) == 0xC0)
      followers = 1;
    else if ((c & 0xF0) == 0xE0)
      followers = 2;
    else if ((c & 0xF8) == 0xF0)
      followers = 3;
    else
      return false;
    ++p;
    for (int k = 0; k < followers; ++k, ++p)
      if (*p < 0x80 || *p > 0xBF) return false;  // also stops at the terminator
  }
  return true;
}

size_t Text_Utf8CharLength(const char* text, size_t size) {
  if (!text || size == 0) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  // The second byte's range depends on the lead: it rules out overlong forms, surrogates and
  // code points past U+10FFFF.
  size_t n;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (size < n || p[1] < low || p[1] > high) return 0;
  for (size_t k = 2; k < n; ++k)
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  return n;
}

int32_t Text_CountHalfWidthUnits(const char* text) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t length = std::strlen(text);
  size_t runStart = 0;  // end of the last counted character
  size_t pos = 0;
  int32_t total = 0;
  while (pos < length) {
    unsigned char c = p[pos];
    int k = (c >= 0x20 && c <= 0x7E) ? 1
            : (c >= 0xC2 && c <= 0xDF) ? 2
            : (c >= 0xE0 && c <= 0xEF) ? 3
            : (c >= 0xF0 && c <= 0xF4) ? 4
                                       : 0;
    if (k == 0) {
      ++pos;
      continue;
    }
    size_t end = pos + k;
    if (end > length) end = length;  // a character cut by the end of the text
    size_t run = end - runStart;
    const unsigned char* r = p + runStart;
    if (run == 1) {
      total += 1;
    } else {
      bool half = run >= 3 && r[0] == 0xEF &&
                  ((r[1] == 0xBD && r[2] >= 0xA6) || r[1] == 0xBE || (r[1] == 0xBF && r[2] <= 0x9F));
      total += half ? 1 : 2;
    }
    runStart = pos = end;
  }
  return total;
}

bool Util_IsRelativePathText(const char* path) {
  if (!path) return false;
  std::string p(path);
  if (!p.empty() && (p[0] == '/' || p[0] == '\\')) return false;
  if (p.find("..") != std::string::npos) return false;
  if (p.find_first_of(":%") != std::string::npos) return false;
  return p.find("./") == std::string::npos && p.find(".\\") == std::string::npos;
}

bool Util_IsSafeRelativePath(const char* path, int32_t strict) {
  (void)strict;  // every path that the strict form refuses is refused by the text alone
  // Where links lead is the file layer's to decide: it resolves the path once from the game
  // folder, and what leads out of it is neither read nor written.
  return Util_IsRelativePathText(path);
}

bool Util_IsSafeWritePath(const char* path) {
  if (!Util_IsSafeRelativePath(path, 1)) return false;
  std::string upper = UpperAscii(path);
  if (upper.find(".DAT") == std::string::npos && upper.find(".PROJECT") == std::string::npos)
    return true;
  for (char& c : upper)
    if (c == '\\') c = '/';
  // Any folder of the path (not its last part) whose name contains "BASICDATA".
  size_t lastSlash = upper.rfind('/');
  if (lastSlash == std::string::npos) return true;
  return upper.substr(0, lastSlash).find("BASICDATA") == std::string::npos;
}

bool Util_IsMovieFileName(const char* fileName) {
  if (!fileName) return false;
  std::string name(fileName);
  if (name.size() < 4) return false;
  return EndsWithNoCase(name, ".avi") || EndsWithNoCase(name, ".mp4") ||
         EndsWithNoCase(name, ".mpg") || EndsWithNoCase(name, ".ogv");
}

// ---- Encoders and strings ------------------------------------------------------------------

std::string Util_Base64Encode(const void* bytes, int32_t count) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (count < 0 || (!bytes && count > 0)) return std::string();
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  std::string out;
  out.reserve((static_cast<size_t>(count) + 2) / 3 * 4);
  int32_t i = 0;
  for (; i + 2 < count; i += 3) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (count - i == 1) {
    uint32_t v = p[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (count - i == 2) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string Util_UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c == 0) break;
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '&' || c == '*' || c == '-' || c == '.' || c == '=' || c == '_';
    if (keep) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

const char* Util_IntToText(int32_t value) {
  struct Slot {
    char text[256];
  };
  thread_local Ring<Slot> ring;
  Slot& slot = ring.Next();
  std::snprintf(slot.text, sizeof slot.text, "%d", static_cast<int>(value));
  return slot.text;
}

std::string Util_ReplaceAll(const std::string& text, const std::string& what,
                            const std::string& with) {
  if (what.empty()) return text;
  // Made in one pass: each search goes on behind a replacement, where the text is as it was.
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size())
    out.append(text, from, at - from).append(with);
  if (from == 0) return text;
  out.append(text, from, std::string::npos);
  return out;
}

int32_t Tileset_ConvertChipNumber(int32_t n) {
  if (n >= 0 && n <= 7) return n;
  if (n >= 8) return n <= INT32_MAX - 24 ? n + 24 : INT32_MAX;
  if (n >= -34 && n <= -11) return -3 - n;
  App_ShowErrorMessage(true, RtSys_Msg(u"チップ番号変換に失敗しました、開発者に連絡してください"),
                       Text_Format(RtSys_Msg(u"変換しようとしたチップ番号 [%d]"), {n}), "");
  return 0;
}

std::string Text_Format(const std::string& format, std::initializer_list<Text_Arg> args) {
  std::string out;
  const Text_Arg* next = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && std::strchr("-+ #0", format[j])) ++j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    }
    while (j < format.size() && std::strchr("hlLqjzt", format[j])) ++j;
    if (j >= format.size()) {
      out.append(format, i, std::string::npos);
      break;
    }
    char conv = format[j];
    std::string directive = format.substr(i, j - i);
    // Only flags, width and precision are kept; the value is always passed as long long.
    std::string clean;
    for (char s : directive)
      if (!std::strchr("hlLqjzt", s)) clean += s;
    bool have = next != args.end();
    if (conv == 's') {
      if (have) {
        const std::string& t = next->isText ? next->text : std::to_string(next->number);
        bool left = clean.find('-') != std::string::npos;
        size_t w = clean.find_first_of("123456789");
        int width = w == std::string::npos ? 0 : std::atoi(clean.c_str() + w);
        if (clean.find('.') != std::string::npos && clean.find('.') < w) width = 0;
        std::string padded = t;
        if (static_cast<int>(padded.size()) < width) {
          std::string pad(width - padded.size(), ' ');
          padded = left ? padded + pad : pad + padded;
        }
        out += padded;
        ++next;
      }
    } else if (std::strchr("diuxXo", conv)) {
      if (have) {
        long long v = next->isText ? std::atoll(next->text.c_str()) : next->number;
        char buf[128];
        std::string f = clean + "ll" + conv;
        std::snprintf(buf, sizeof buf, f.c_str(), v);
        out += buf;
        ++next;
      }
    } else {
      out.append(format, i, j - i + 1);
    }
    i = j + 1;
  }
  return out;
}

std::string Text_CutAtCharBoundary(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  // Step back over continuation bytes so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string Text_TailAtCharBoundary(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t start = text.size() - maxBytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

// ---- Files, clipboard and folders ----------------------------------------------------------

std::u16string Util_ExeFolderWide() {
  std::u16string path = RtSys_ExecutablePath();
  if (path.size() > 1023) path.resize(1023);
  size_t cut = path.find_last_of(u"/\\");
  if (cut == std::u16string::npos) return std::u16string();
  return path.substr(0, cut + 1);
}

std::string Util_ExeFolderUtf8() {
  std::u16string folder = Util_ExeFolderWide();
  return Text_WideToUtf8(folder.c_str());
}

bool Util_WriteTextFile(const std::string& text, const std::string& path) {
  std::string bytes;
  const char* p = text.c_str();  // up to the terminating zero
  for (; *p; ++p) {
    if (*p == '\n') bytes += '\r';
    bytes += *p;
  }
  if (RtSys_WriteWholeFile(path, bytes)) return true;
  Util_TellCannotWrite(path, RtSys_MB_SYSTEMMODAL);
  return false;
}

std::string Util_CannotWriteText(const std::string& path) {
  // Access permissions are named only where they are the cause.
  std::string inTheWay;
  const RtSys_FileError cause = RtSys_WriteErrorAt(path, &inTheWay);
  return cause == RtSys_FileError::Denied
             ? Text_FormatOne(RtSys_Msg(u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), path)
             : Text_Format(RtSys_Msg(u"%sに書き込めませんでした。\r\n%s。"), {path, RtSys_FileErrorText(cause, inTheWay)});
}

void Util_TellCannotWrite(const std::string& path, unsigned extraFlags) {
  RtSys_MessageBox(Util_CannotWriteText(path), RtSys_Msg(u"書き込みエラー"), RtSys_MB_OK | extraFlags);
}

namespace {

struct FolderEntry {
  std::string name;
  bool isFolder;
};

void CollectEntry(void* user, const std::string& name, bool isFolder) {
  static_cast<std::vector<FolderEntry>*>(user)->push_back({name, isFolder});
}

// The path with a trailing separator, or "" when it would not fit in 260 bytes.
std::string FolderWithSeparator(const char* path) {
  std::string s(path);
  if (s.empty() || (s.back() != '\\' && s.back() != '/')) s += '/';
  if (s.size() >= 260) return std::string();
  return s;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '\\' ? '/' : Upper(a[i]);
    char y = b[i] == '\\' ? '/' : Upper(b[i]);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

namespace {

// The first step of a move that could not be made, for the caller to say once.
bool MoveFailed(std::string* failure, std::string text) {
  if (failure && failure->empty()) *failure = std::move(text);
  return false;
}

// What a rename cannot carry (another file system; a link inside, by what it leads to) is copied
// as every write of the game's is: counted against the bound and the floor before it is written.
bool CopyCounted(const std::string& from, const std::string& to, std::string* failure) {
  ScriptBudget_DiskWrite counted(to, std::max<int64_t>(RtSys_FileSize(from), 0));
  ScriptBudget_Cause refused = ScriptBudget_Cause::Memory;
  if (!counted.Take(&refused)) return MoveFailed(failure, ScriptBudget_RefusalText(refused, to.c_str()));
  if (!RtSys_CopyFile(from, to)) return MoveFailed(failure, Interp_EndPending() ? std::string() : Util_CannotWriteText(to));
  counted.Settle();
  RtSys_DeleteFile(from);
  return true;
}

bool MoveTree(const std::string& src, const std::string& dst, std::string* failure) {
  std::vector<FolderEntry> entries;
  if (!RtSys_ListDirectory(src, CollectEntry, &entries)) return MoveFailed(failure, Util_CannotWriteText(src));
  for (const FolderEntry& e : entries) {
    if (e.name.empty() || e.name[0] == '.') continue;
    if (Interp_EndPending()) return false;
    const std::string from = src + e.name;
    const std::string to = dst + e.name;
    // A link that leads out of the game folder is not listed, nor written through; one that leads
    // inside is never entered (what it leads to stays where it is).
    if (e.isFolder) {
      if (from.size() + 1 >= 260 || to.size() + 1 >= 260)
        return MoveFailed(failure, Text_Format(RtSys_Msg(u"%sに書き込めませんでした。\r\n%s。"),
                                               {to, RtSys_FileErrorText(RtSys_FileError::NameTooLong)}));
      // Renamed whole where its name is free; a link is looked at before the name it goes to, so
      // that none is entered.
      const RtSys_Rename renamed = RtSys_RenameInPlace(from, to, false);
      if (renamed == RtSys_Rename::Done) continue;
      if (renamed == RtSys_Rename::Link) {
        RtSys_RemoveDirectory(from);  // the link itself
        continue;
      }
      if (RtSys_IsDirectory(to)) {
        if (!MoveTree(from + "/", to + "/", failure)) return false;
        RtSys_RemoveDirectory(from);
        continue;
      }
      if (renamed == RtSys_Rename::Failed) {
        // The system says the name is taken: a file stands where the folder goes.
        if (RtSys_FileExists(to))
          return MoveFailed(failure, Text_Format(RtSys_Msg(u"%sに書き込めませんでした。\r\n%s。"),
                                                 {to, RtSys_FileErrorText(RtSys_FileError::FileInWay, to)}));
        return MoveFailed(failure, Util_CannotWriteText(to));
      }
      ScriptBudget_DiskWrite counted(to, 0, ScriptBudget_DiskWrite::Folder);
      ScriptBudget_Cause refused = ScriptBudget_Cause::Memory;
      if (!counted.Take(&refused)) return MoveFailed(failure, ScriptBudget_RefusalText(refused, to.c_str()));
      if (!RtSys_CreateDirectory(to)) return MoveFailed(failure, Util_CannotWriteText(to));
      counted.Settle();
      if (!MoveTree(from + "/", to + "/", failure)) return false;
      RtSys_RemoveDirectory(from);
      continue;
    }
    const RtSys_Rename renamed = RtSys_RenameInPlace(from, to, true);
    // A pipe or a device is no file a download makes, and never moves: it stays, and stops nothing.
    if (renamed == RtSys_Rename::Done || renamed == RtSys_Rename::NotAFile) continue;
    // A link on the source's way is named where it lies.
    if (renamed == RtSys_Rename::Failed)
      return MoveFailed(failure, Util_CannotWriteText(RtSys_LastWriteError() == RtSys_FileError::LinkOnTheWay ? from : to));
    if (!CopyCounted(from, to, failure)) return false;
  }
  return true;
}

}  // namespace

bool Util_MoveFolderTree(const char* source, const char* destination, std::string* failure) {
  if (!source || !destination) return false;
  // Long paths would be cut and the move would act on another folder: refuse them.
  std::string src = FolderWithSeparator(source);
  std::string dst = FolderWithSeparator(destination);
  if (src.empty() || dst.empty()) return false;
  if (!RtSys_IsDirectory(src) || SameNoCase(src, dst)) return false;
  if (!RtSys_IsDirectory(dst)) {
    ScriptBudget_DiskWrite counted(dst, 0, ScriptBudget_DiskWrite::Folder);
    ScriptBudget_Cause refused = ScriptBudget_Cause::Memory;
    if (!counted.Take(&refused)) return MoveFailed(failure, ScriptBudget_RefusalText(refused, dst.c_str()));
    RtSys_CreateDirectory(dst);
  }
  return MoveTree(src, dst, failure);
}

bool Util_CopyTextToClipboard(const std::string& text) {
  if (text.empty()) return false;
  return RtSys_SetClipboardText(Text_Utf8ToWide(text.c_str()));
}
