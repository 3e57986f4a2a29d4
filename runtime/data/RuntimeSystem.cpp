#include "RuntimeSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "MsgCatalogue.h"
#include "SystemInfo.h"
#include "VzBase.h"
#include "VzChar.h"
#include "VzFile.h"
#include "VzWinAPI.h"

namespace fs = std::filesystem;

// ---- Message catalogue -------------------------------------------------------------------

std::string RtSys_Msg(std::u16string_view japanese) { return Msg_Translate(japanese); }

void RtSys_SetDisplayLanguage(int language) { Msg_DisplayLanguage.store(language > 0 ? 1 : 0); }

int RtSys_GetDisplayLanguage() { return Msg_DisplayLanguage.load(); }

// ---- Message boxes -----------------------------------------------------------------------

namespace {
std::mutex g_boxLock;
std::vector<RtSys_MessageBoxRecord> g_boxes;
bool g_boxesOnScreen = true;
}  // namespace

void RtSys_SetMessageBoxesOnScreen(bool onScreen) { g_boxesOnScreen = onScreen; }

int RtSys_MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  {
    std::lock_guard<std::mutex> lock(g_boxLock);
    g_boxes.push_back({text, caption, type});
  }
  if (!g_boxesOnScreen) return 1;  // IDOK
  VuZor::WinAPI_LoadOnFirstUse();
  if (!VuZor::WinAPIData.MessageBoxW) {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return 1;  // IDOK
  }
  std::u16string wideText = RtSys_MultiByteToWide(65001, text.c_str(), text.size());
  std::u16string wideCaption = RtSys_MultiByteToWide(65001, caption.c_str(), caption.size());
  return VuZor::WinAPI_MessageBox(nullptr, wideText.c_str(), wideCaption.c_str(), type);
}

const RtSys_MessageBoxRecord* RtSys_ShownMessageBoxes(size_t* count) {
  std::lock_guard<std::mutex> lock(g_boxLock);
  *count = g_boxes.size();
  return g_boxes.data();
}

void RtSys_ClearShownMessageBoxes() {
  std::lock_guard<std::mutex> lock(g_boxLock);
  g_boxes.clear();
}

// ---- Code pages --------------------------------------------------------------------------

namespace {

// The system's conversions replace what they cannot map: "?" towards a code page, U+30FB
// (Japanese) or "?" from one, U+FFFD for broken UTF-8.
constexpr char16_t kReplacementFromUtf8 = 0xFFFD;

unsigned EffectiveCodePage(unsigned codePage) { return codePage == 0 ? 932 : codePage; }

bool IsLeadByte(unsigned cp, unsigned char c) {
  switch (cp) {
    case 932:
      return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950:
      return c >= 0x81 && c <= 0xFE;
    default:
      return false;
  }
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string Utf8ToWide(const char* text, size_t length) {
  std::u16string out;
  out.reserve(length);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    int need;
    uint32_t cp;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3, cp = c & 0x07, min = 0x10000;
    } else {
      out += kReplacementFromUtf8;
      ++i;
      continue;
    }
    size_t j = i + 1;
    int got = 0;
    while (got < need && j < length && (p[j] & 0xC0) == 0x80) {
      cp = (cp << 6) | (p[j] & 0x3F);
      ++j;
      ++got;
    }
    if (got < need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += kReplacementFromUtf8;
      i = got > 0 ? j : i + 1;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i = j;
  }
  return out;
}

std::string WideToUtf8(const char16_t* text, size_t length) {
  std::string out;
  out.reserve(length * 3);
  for (size_t i = 0; i < length; ++i) {
    uint32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace

std::u16string RtSys_MultiByteToWide(unsigned codePage, const char* text, size_t length) {
  if (!text || length == 0) return std::u16string();
  codePage = EffectiveCodePage(codePage);
  if (codePage == 65001) return Utf8ToWide(text, length);
  const VuZor::CODEPAGE_TABLE* table = VuZor::Char_GetCodePageTable(static_cast<int>(codePage));
  std::u16string out;
  out.reserve(length);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  char16_t replacement = codePage == 932 ? char16_t(0x30FB) : char16_t(u'?');
  for (size_t i = 0; i < length;) {
    unsigned code = p[i];
    size_t step = 1;
    if (IsLeadByte(codePage, p[i]) && i + 1 < length) {
      code = p[i] * 256u + p[i + 1];
      step = 2;
    }
    char16_t u = table ? table->Forward[code] : (code < 0x80 ? char16_t(code) : char16_t(0));
    if (u == 0 && code != 0) u = code < 0x80 ? char16_t(code) : replacement;
    out += u;
    i += step;
  }
  return out;
}

std::string RtSys_WideToMultiByte(unsigned codePage, const char16_t* text, size_t length) {
  if (!text || length == 0) return std::string();
  codePage = EffectiveCodePage(codePage);
  if (codePage == 65001) return WideToUtf8(text, length);
  const VuZor::CODEPAGE_TABLE* table = VuZor::Char_GetCodePageTable(static_cast<int>(codePage));
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out += '?';  // beyond the code pages
      ++i;
      continue;
    }
    unsigned code = table ? table->Reverse[u] : (u < 0x80 ? u : 0);
    if (code == 0 && u != 0) {
      out += u < 0x80 ? static_cast<char>(u) : '?';
    } else if (code >= 256) {
      out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    } else {
      out += static_cast<char>(code);
    }
  }
  return out;
}

// ---- Files and folders -------------------------------------------------------------------

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return true;
}

// The path with "\" made "/", and each component that does not exist as written matched
// against its folder without regard to letter case, as the platform's file functions do.
fs::path Locate(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  fs::path in(p);
  fs::path out = in.root_path();
  std::error_code ec;
  bool searching = true;
  for (const fs::path& part : in.relative_path()) {
    std::string name = part.string();
    if (name.empty()) continue;
    fs::path candidate = out / part;
    if (searching && name != "." && name != ".." && !fs::exists(fs::symlink_status(candidate, ec))) {
      fs::path folder = out.empty() ? fs::path(".") : out;
      bool found = false;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (EqualNoCase(entry, name)) {
          candidate = out / entry;
          found = true;
          break;
        }
      }
      if (!found) searching = false;
    }
    out = candidate;
  }
  return out;
}

}  // namespace

bool RtSys_RenameNoReplace(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::path src = Locate(from);
  fs::path dst = Locate(to);
  if (!fs::exists(fs::symlink_status(src, ec))) return false;
  if (fs::exists(fs::symlink_status(dst, ec))) return false;
  // A hard link fails when the name is taken, so nothing can be replaced in between.
  fs::create_hard_link(src, dst, ec);
  if (ec) {
    // Folders and file systems without hard links: check-then-rename is the best there is.
    ec.clear();
    if (fs::exists(fs::symlink_status(dst, ec))) return false;
    fs::rename(src, dst, ec);
    return !ec;
  }
  fs::remove(src, ec);
  return true;
}

bool RtSys_FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(Locate(path), ec));
}

bool RtSys_IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(Locate(path), ec);
}

bool RtSys_CreateDirectory(const std::string& path) {
  std::error_code ec;
  return fs::create_directory(Locate(path), ec) && !ec;
}

bool RtSys_RemoveDirectory(const std::string& path) {
  std::error_code ec;
  fs::path p = Locate(path);
  return fs::is_directory(fs::symlink_status(p, ec)) && fs::remove(p, ec);
}

bool RtSys_DeleteFile(const std::string& path) {
  std::u16string wide = Utf8ToWide(path.c_str(), path.size());
  VuZor::WinAPI_LoadOnFirstUse();
  return VuZor::WinAPI_DeleteFile(wide.c_str()) != 0;
}

bool RtSys_CopyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(Locate(from), Locate(to), fs::copy_options::overwrite_existing, ec);
  return !ec;
}

bool RtSys_WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::u16string wide = Utf8ToWide(path.c_str(), path.size());
  void* file = VuZor::File_WriteOnlyOpen(wide.c_str());
  if (!file) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, 1u << 30));
    uint32_t written = 0;
    VuZor::File_WriteOnlyWrite(file, bytes.data() + done, chunk, &written);
    ok = written == chunk;
    done += written;
  }
  return VuZor::File_WriteOnlyClose(file) != 0 && ok;
}

bool RtSys_AppendToFile(const std::string& path, const std::string& bytes, bool create) {
  // Windows values of the file functions' arguments.
  constexpr DWORD kGenericWrite = 0x40000000u, kShareRead = 1, kOpenExisting = 3, kOpenAlways = 4,
                  kAttributeNormal = 0x80, kFileEnd = 2;
  std::u16string wide = Utf8ToWide(path.c_str(), path.size());
  VuZor::WinAPI_LoadOnFirstUse();
  if (!VuZor::WinAPIData.WriteFile || !VuZor::WinAPIData.SetFilePointer ||
      !VuZor::WinAPIData.CloseHandle)
    return false;
  HANDLE file = VuZor::WinAPI_CreateFile(wide.c_str(), kGenericWrite, kShareRead, nullptr,
                                         create ? kOpenAlways : kOpenExisting, kAttributeNormal,
                                         nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return false;
  VuZor::WinAPIData.SetFilePointer(file, 0, nullptr, kFileEnd);
  DWORD written = 0;
  BOOL ok = bytes.empty() ||
            VuZor::WinAPIData.WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                        &written, nullptr);
  VuZor::WinAPIData.CloseHandle(file);
  return ok && written == bytes.size();
}

std::string RtSys_ResolvePath(const std::string& path) {
  std::error_code ec;
  fs::path located = Locate(path);
  if (located.is_relative()) located = fs::current_path(ec) / located;
  if (ec) return std::string();
  // weakly_canonical resolves links in the part that exists and normalises the rest.
  fs::path real = fs::weakly_canonical(located, ec);
  if (ec) return std::string();
  std::string s = real.generic_string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string RtSys_CurrentDirectory() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string() : p.generic_string();
}

bool RtSys_ListDirectory(const std::string& folder,
                         void (*each)(void* user, const std::string& name, bool isFolder),
                         void* user) {
  std::error_code ec;
  fs::directory_iterator it(Locate(folder), ec);
  if (ec) return false;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    std::error_code e2;
    each(user, it->path().filename().string(), it->is_directory(e2));
  }
  return true;
}

std::u16string RtSys_ExecutablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  std::string s = ec ? std::string() : p.string();
  return Utf8ToWide(s.c_str(), s.size());
}

void RtSys_OpenWithDefaultProgram(const std::string&) {}

// ---- Windows -----------------------------------------------------------------------------

namespace {
std::mutex g_clipLock;
bool g_clipSet = false;
RtSys_Rect g_clip = {0, 0, 0, 0};
}  // namespace

void RtSys_GetVersionA(SysInfo_OsVersion* info) {
  static_assert(sizeof(SysInfo_OsVersion) == 148, "the system's version record");
  info->size = 148;
  VuZor::WinAPI_LoadOnFirstUse();
  if (VuZor::WinAPIData.GetVersionExA &&
      VuZor::WinAPIData.GetVersionExA(reinterpret_cast<struct _OSVERSIONINFOA*>(info)))
    return;
  // What the system reports to a program without a compatibility manifest.
  info->majorVersion = 6;
  info->minorVersion = 2;
  info->buildNumber = 9200;
  info->platformId = 2;
  std::memset(info->servicePack, 0, sizeof info->servicePack);
}

void RtSys_ClientOrigin(void* window, int32_t* x, int32_t* y) {
  POINT p = {0, 0};
  VuZor::WinAPI_LoadOnFirstUse();
  if (window && VuZor::WinAPIData.ClientToScreen)
    VuZor::WinAPIData.ClientToScreen(static_cast<HWND>(window), &p);
  *x = p.x;
  *y = p.y;
}

bool RtSys_GetWindowRect(void* window, RtSys_Rect* rect) {
  *rect = RtSys_Rect{0, 0, 0, 0};
  RECT r = {0, 0, 0, 0};
  VuZor::WinAPI_LoadOnFirstUse();
  if (!window || !VuZor::WinAPIData.GetWindowRect ||
      !VuZor::WinAPIData.GetWindowRect(static_cast<HWND>(window), &r))
    return false;
  *rect = RtSys_Rect{r.left, r.top, r.right, r.bottom};
  return true;
}

void RtSys_ClipCursor(const RtSys_Rect* rect) {
  {
    std::lock_guard<std::mutex> lock(g_clipLock);
    g_clipSet = rect != nullptr;
    g_clip = rect ? *rect : RtSys_Rect{0, 0, 0, 0};
  }
  VuZor::WinAPI_LoadOnFirstUse();
  if (!VuZor::WinAPIData.ClipCursor) return;
  RECT r = {0, 0, 0, 0};
  if (rect) r = RECT{rect->left, rect->top, rect->right, rect->bottom};
  VuZor::WinAPIData.ClipCursor(rect ? &r : nullptr);
}

bool RtSys_LastCursorClip(RtSys_Rect* rect) {
  std::lock_guard<std::mutex> lock(g_clipLock);
  if (rect) *rect = g_clip;
  return g_clipSet;
}

// ---- Clipboard ---------------------------------------------------------------------------

bool RtSys_SetClipboardText(const std::u16string& text) {
  return VuZor::Base_SetClipboardText(text.c_str()) != -1;
}

std::u16string RtSys_GetClipboardText() {
  int size = VuZor::Base_GetClipboardText(nullptr);
  if (size <= 0) return std::u16string();
  std::vector<char16_t> buffer(static_cast<size_t>(size) / 2 + 2, 0);
  if (VuZor::Base_GetClipboardText(buffer.data()) != 0) return std::u16string();
  return std::u16string(buffer.data());
}
