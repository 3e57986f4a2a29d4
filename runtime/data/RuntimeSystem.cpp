#include "RuntimeSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Globals.h"
#include "MsgCatalogue.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "VzBase.h"
#include "VzChar.h"
#include "VzArchive_.h"
#include "VzFile.h"
#include "VzFileOps.h"
#include "VzHandle.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"

// ---- Message catalogue -------------------------------------------------------------------

std::string RtSys_Msg(std::u16string_view japanese) { return Msg_Translate(japanese); }

void RtSys_SetDisplayLanguage(int language) { Msg_DisplayLanguage.store(language > 0 ? 1 : 0); }

int RtSys_GetDisplayLanguage() { return Msg_DisplayLanguage.load(); }

// ---- Message boxes -----------------------------------------------------------------------

namespace {
std::mutex g_boxLock;
std::vector<RtSys_MessageBoxRecord> g_boxes;
bool g_boxesOnScreen = true;
void (*g_errorShownHook)() = nullptr;
}  // namespace

void RtSys_SetMessageBoxesOnScreen(bool onScreen) { g_boxesOnScreen = onScreen; }

void RtSys_SetErrorShownHook(void (*hook)()) { g_errorShownHook = hook; }

void RtSys_ErrorShown() {
  if (g_errorShownHook) g_errorShownHook();
}

int RtSys_MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  {
    std::lock_guard<std::mutex> lock(g_boxLock);
    g_boxes.push_back({text, caption, type});
  }
  if (!g_boxesOnScreen) return 1;  // IDOK
  RtSys_ErrorShown();
  std::u16string wideText = RtSys_MultiByteToWide(65001, text.c_str(), text.size());
  std::u16string wideCaption = RtSys_MultiByteToWide(65001, caption.c_str(), caption.size());
  int pressed = VuZor::System_MessageBox(wideText.c_str(), wideCaption.c_str(), type);
  if (pressed == -1) {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return 1;  // IDOK
  }
  return pressed;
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
  return Msg_Utf16ToUtf8(std::u16string_view(text, length));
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

std::u16string Wide(const std::string& path) { return Utf8ToWide(path.c_str(), path.size()); }

// The length of the game folder's or the write folder's own path (without its final "/") that
// `path` starts with, the longer; 0 for none. Its names are the system's: a "\", "*" or "?" there
// is a character, and so is a "." that ends one.
size_t OwnFolderLength(const std::string& path) {
  size_t own = 0;
  for (const std::string* folder : {&Game_FolderPath, &App_WriteFolderPath}) {
    const size_t n = folder->size() - (folder->empty() ? 0 : 1);
    if (n > 0 && path.compare(0, n, *folder, 0, n) == 0 && (path.size() == n || path[n] == '/' || path[n] == '\\')) own = std::max(own, n);
  }
  return own;
}

// Whether the path names something on disk, found as the file layer finds names (in any letter
// case, either separator); a folder sets *isFolder.
bool Exists(const std::string& path, bool* isFolder, int64_t* size = nullptr) {
  RtSys_SyncFileRoots();
  *isFolder = false;
  // A separator that ends the path goes, but for a "\" of the game folder's or the write folder's
  // own last name: there it is a character ("trail\" is a folder of its own, not "trail").
  const size_t own = OwnFolderLength(path);
  std::string p = path;
  while (p.size() > std::max<size_t>(own, 1) && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  if (p.empty() || p.find_first_of("*?", own) != std::string::npos) return false;
  if (p == "/" || p == "\\") {
    *isFolder = true;
    return true;
  }
  std::u16string pattern = Wide(p);
  VuZor::FILE_FIND_ENTRY entry;
  intptr_t find = VuZor::File_DiskFindFirst(pattern.c_str(), &entry);
  if (find == -1) return false;
  VuZor::File_DiskFindClose(find);
  *isFolder = entry.DirFlag != 0;
  if (size) *size = static_cast<int64_t>(std::min<uint64_t>(entry.Size, INT64_MAX));
  return true;
}

// Writes the bytes to a file opened for writing (null: false) and closes it.
bool WriteAndClose(void* file, const std::string& bytes) {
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

}  // namespace

void RtSys_SyncFileRoots() {
  // Tests and the shell set the folders directly: the file layer is told whenever they changed.
  // Without a game folder the current folder stands for it, wherever that is now.
  static std::mutex lock;
  static std::string game, write, current;
  static bool set = false;
  const std::string here = Game_FolderPath.empty() ? RtSys_CurrentDirectory() : std::string();
  std::lock_guard<std::mutex> guard(lock);
  if (set && game == Game_FolderPath && write == App_WriteFolderPath && current == here) return;
  game = Game_FolderPath;
  write = App_WriteFolderPath;
  current = here;
  const std::u16string wideGame = Wide(game), wideWrite = Wide(write);
  const char16_t* roots[2] = {wideGame.c_str(), wideWrite.c_str()};
  set = VuZor::File_SetRoots(roots, write.empty() ? 1 : 2) == 0;
}

namespace {
std::mutex g_ownLock;
std::vector<std::u16string> g_ownSpelled;  // from the top, as typed

std::u16string OwnSpelling(const std::string& path) {
  char16_t full[2048];
  if (VuZor::File_ToFullPath(Wide(path).c_str(), full, sizeof(full), nullptr) < 0) return Wide(path);
  return full;
}
}  // namespace

bool RtSys_IsOwnFile(const std::string& path) {
  const std::u16string spelled = OwnSpelling(path);
  std::lock_guard<std::mutex> guard(g_ownLock);
  return std::find(g_ownSpelled.begin(), g_ownSpelled.end(), spelled) != g_ownSpelled.end();
}

void RtSys_AddOwnFiles(const std::vector<std::string>& paths) {
  static std::vector<std::u16string> wide;
  std::lock_guard<std::mutex> guard(g_ownLock);
  for (const std::string& path : paths) {
    wide.push_back(Wide(path));
    if (!path.empty()) g_ownSpelled.push_back(OwnSpelling(path));
  }
  std::vector<const char16_t*> pointers;
  for (const std::u16string& w : wide) pointers.push_back(w.c_str());
  VuZor::File_SetOwnFiles(pointers.data(), static_cast<int>(pointers.size()));
}

RtSys_OwnFile RtSys_CheckOwnFile(const std::string& path) {
  RtSys_SyncFileRoots();
  if (VuZor::File_CheckOwnFile(Wide(path).c_str()) == 0) return RtSys_OwnFile::Writable;
  switch (VuZor::File_GetLastErrorCause()) {
    case VuZor::FILE_ERROR_NOT_FOUND: return RtSys_OwnFile::FolderMissing;
    case VuZor::FILE_ERROR_LINK_ON_THE_WAY: return RtSys_OwnFile::LinkOnTheWay;
    case VuZor::FILE_ERROR_NOT_A_FILE: return RtSys_OwnFile::NotAFile;
    case VuZor::FILE_ERROR_NOT_A_FOLDER: return RtSys_OwnFile::NotAFolder;
    default: return RtSys_OwnFile::Refused;
  }
}

bool RtSys_MakeOwnFolder(const std::string& path) { return VuZor::File_OwnFolder(Wide(path).c_str(), 1, 0) == 0; }

bool RtSys_OwnFolderWritable(const std::string& path) { return VuZor::File_OwnFolder(Wide(path).c_str(), 0, 1) == 0; }

std::string RtSys_LastSystemErrorText() {
  char16_t text[256];
  const int length = VuZor::File_GetLastErrorText(text, sizeof text);
  return length > 0 ? WideToUtf8(text, static_cast<size_t>(length)) : std::string();
}

namespace {

thread_local RtSys_FileError t_lastWriteError = RtSys_FileError::Denied;

// Whether the library call that gave `result` (0 success) wrote; a failure keeps what the system
// said of it.
bool Wrote(int result) {
  if (result == 0) return true;
  switch (VuZor::File_GetLastErrorCause()) {
    case VuZor::FILE_ERROR_NOT_FOUND: t_lastWriteError = RtSys_FileError::Missing; break;
    case VuZor::FILE_ERROR_DISK_FULL: t_lastWriteError = RtSys_FileError::DiskFull; break;
    case VuZor::FILE_ERROR_TOO_MANY_OPEN: t_lastWriteError = RtSys_FileError::TooManyOpen; break;
    case VuZor::FILE_ERROR_NAME_TOO_LONG: t_lastWriteError = RtSys_FileError::NameTooLong; break;
    case VuZor::FILE_ERROR_SAME_FILE: t_lastWriteError = RtSys_FileError::SameFile; break;
    case VuZor::FILE_ERROR_LINK_ON_THE_WAY: t_lastWriteError = RtSys_FileError::LinkOnTheWay; break;
    default: t_lastWriteError = RtSys_FileError::Denied; break;
  }
  return false;
}

}  // namespace

RtSys_FileError RtSys_LastWriteError() { return t_lastWriteError; }

namespace {

// Whether `path`, its links followed as far as it exists, lands outside the game folder and the
// write folder; false when that cannot be told.
bool LandsOutside(const std::string& path) {
  const std::string lands = RtSys_ResolvePath(path);
  if (lands.empty()) return false;
  // Without a game folder the current folder stands for it.
  const std::string game = Game_FolderPath.empty() ? RtSys_CurrentDirectory() : Game_FolderPath;
  const std::string* roots[] = {&game, &App_WriteFolderPath};
  for (const std::string* root : roots) {
    if (root->empty()) continue;
    const std::string at = RtSys_ResolvePath(*root);
    if (!at.empty() && lands.compare(0, at.size(), at) == 0 &&
        (lands.size() == at.size() || lands[at.size()] == '/' || at == "/"))
      return false;
  }
  return true;
}

}  // namespace

RtSys_FileError RtSys_WriteErrorAt(const std::string& path, std::string* inTheWay) {
  const RtSys_FileError cause = t_lastWriteError;
  if (cause != RtSys_FileError::Missing && cause != RtSys_FileError::Denied) return cause;
  // The system says "no such folder" of a file that stands where a folder should be, and "denied"
  // of a folder where the file should be: what stands there is the cause the player can mend.
  bool isFolder = false;
  if (Exists(path, &isFolder) && isFolder) return RtSys_FileError::IsFolder;
  // The folders on its way from the nearest: the first that is there tells.
  std::string folder = path;
  for (size_t at = folder.find_last_of('/'); at != std::string::npos && at > 0; at = folder.find_last_of('/')) {
    folder.resize(at);
    if (!Exists(folder, &isFolder)) continue;
    if (isFolder) break;
    if (inTheWay) *inTheWay = folder;
    return RtSys_FileError::FileInWay;
  }
  const size_t slash = path.find_last_of('/');
  // A file the player named lies where they typed it, inside the game's folders or not: only a
  // game's own path is refused for leading out.
  if (slash == std::string::npos || RtSys_IsOwnFile(path)) return cause;
  return LandsOutside(path) ? RtSys_FileError::Outside : cause;
}

bool RtSys_LeadsOut(const std::string& path) { return LandsOutside(path); }

std::string RtSys_FileErrorText(RtSys_FileError error, const std::string& inTheWay) {
  switch (error) {
    case RtSys_FileError::Outside: return RtSys_Msg(u"ゲームフォルダの外に通じるフォルダがあります");
    case RtSys_FileError::IsFolder: return RtSys_Msg(u"その名前のフォルダがあるため、ファイルを置けません");
    case RtSys_FileError::FileInWay:
      // By its last name: the message names the path it lies on.
      return Text_FormatOne(RtSys_Msg(u"フォルダがあるべき場所に「%s」という名前のファイルがあります"),
                            inTheWay.substr(inTheWay.find_last_of('/') + 1));
    case RtSys_FileError::Missing: return RtSys_Msg(u"フォルダが存在しません");
    case RtSys_FileError::LinkOnTheWay: return RtSys_Msg(u"途中のフォルダがリンクのため、移動できません");
    case RtSys_FileError::DiskFull: return RtSys_Msg(u"ディスクの空き容量がありません");
    case RtSys_FileError::TooManyOpen: return RtSys_Msg(u"開いているファイルが多すぎます");
    case RtSys_FileError::NameTooLong: return RtSys_Msg(u"ファイル名が長すぎます");
    default: return RtSys_Msg(u"書き込みが許可されていません");
  }
}

// The file layer resolves each path below the game folder and the write folder once, from the
// folder, and acts where it found it: a folder on the way that leads out fails the call there, so
// no check by name comes first.
bool RtSys_RenameNoReplace(const std::string& from, const std::string& to) {
  RtSys_SyncFileRoots();
  return VuZor::File_MoveNoReplace(Wide(from).c_str(), Wide(to).c_str()) == 0;
}

RtSys_Rename RtSys_RenameInPlace(const std::string& from, const std::string& to, bool replace) {
  RtSys_SyncFileRoots();
  if (VuZor::File_RenameInPlace(Wide(from).c_str(), Wide(to).c_str(), replace ? 1 : 0) == 0) return RtSys_Rename::Done;
  const int cause = VuZor::File_GetLastErrorCause();
  if (cause == VuZor::FILE_ERROR_OTHER_DEVICE) return RtSys_Rename::OtherDisk;
  if (cause == VuZor::FILE_ERROR_LINK) return RtSys_Rename::Link;
  if (cause == VuZor::FILE_ERROR_NOT_A_FILE) return RtSys_Rename::NotAFile;
  Wrote(-1);
  return RtSys_Rename::Failed;
}

bool RtSys_IsLink(const std::string& path) {
  RtSys_SyncFileRoots();
  return VuZor::File_IsLink(Wide(path).c_str()) == 1;
}

bool RtSys_FileExists(const std::string& path) {
  bool isFolder;
  return Exists(path, &isFolder);
}

int64_t RtSys_FileSize(const std::string& path) {
  bool isFolder;
  int64_t size = 0;
  return Exists(path, &isFolder, &size) && !isFolder ? size : -1;
}

bool RtSys_IsDirectory(const std::string& path) {
  bool isFolder;
  return Exists(path, &isFolder) && isFolder;
}

bool RtSys_FolderHoldsGame(const std::string& folder) {
  std::string data = (folder.empty() ? "" : folder + "/") + Data_FolderName;
  while (!data.empty() && data.back() == '/') data.pop_back();
  bool isFolder;
  return RtSys_IsDirectory(data) || (Exists(data + Data_ArchiveExtension, &isFolder) && !isFolder);
}

namespace {

// The first archive there is on the way from the game folder to `path` whose check of its tables
// (Archive_CheckKey) gives `result`; "" when none does. Each folder on the way may stand as one.
std::string ArchiveOnTheWay(const std::string& path, int result) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string archive = path.substr(0, slash) + Data_ArchiveExtension;
    if (RtSys_FileSize(Game_FolderPath + archive) >= 0 &&
        VuZor::Archive_CheckKey(Wide(Game_FolderPath + archive).c_str()) == result)
      return archive;
  }
  return std::string();
}

}  // namespace

std::string RtSys_ArchiveWithWrongKey(const std::string& path) { return ArchiveOnTheWay(path, 1); }

std::string RtSys_DamagedArchive(const std::string& path) { return ArchiveOnTheWay(path, -1); }

bool RtSys_CreateDirectory(const std::string& path) {
  RtSys_SyncFileRoots();
  return Wrote(VuZor::File_CreateFolder(Wide(path).c_str()));
}

bool RtSys_CreateDirectories(const std::string& path) {
  RtSys_SyncFileRoots();
  return Wrote(VuZor::File_CreateFolders(Wide(path).c_str()));
}

bool RtSys_FolderWritable(const std::string& folder) {
  RtSys_SyncFileRoots();
  return VuZor::File_FolderWritable(Wide(folder).c_str()) == 1;
}

bool RtSys_RemoveDirectory(const std::string& path) {
  RtSys_SyncFileRoots();
  return VuZor::File_RemoveFolder(Wide(path).c_str()) == 0;
}

bool RtSys_DeleteFile(const std::string& path) {
  RtSys_SyncFileRoots();
  return VuZor::File_DeleteFile(Wide(path).c_str()) == 0;
}

bool RtSys_CopyFile(const std::string& from, const std::string& to) {
  // Written as every whole file is: a link inside written through, one that leads out replaced.
  RtSys_SyncFileRoots();
  return Wrote(VuZor::File_CopyFile(Wide(from).c_str(), Wide(to).c_str(), 0));
}

namespace {
// A whole-file read takes at most this much in one step (the first a byte more, to find the end of
// a file of this size), and between two steps looks at a pending close or signal, which ends it (as
// a failed read): a file of gigabytes holds up no close. A file read in one step never looks, so the
// files a game reads as it ends are still read.
constexpr int64_t kReadStep = int64_t{8} << 20;

template <typename Bytes>
int ReadOpenFileInto(int handle, int64_t limit, int64_t sizeHint, Bytes* bytes) {
  bytes->clear();
  constexpr int64_t kFirstChunk = 1 << 16;
  for (bool first = true;; first = false) {
    const size_t had = bytes->size();
    // The first read asks for the size the name had (a hint only: what is read comes from the open
    // and stops at its end), so a file that stayed as it was is read at once into a buffer of its
    // size; each further read asks for as much as was read so far. One byte past the limit tells a
    // file that holds more.
    const int64_t step = first && sizeHint >= 0 ? std::min(sizeHint, limit) + 1 : std::max(kFirstChunk, static_cast<int64_t>(had));
    const int64_t want = std::min(step, limit + 1 - static_cast<int64_t>(had));
    bytes->resize(had + static_cast<size_t>(want));
    int64_t got = 0;
    while (got < want) {
      const int64_t at = static_cast<int64_t>(had) + got;
      const bool ending = at > kReadStep && (at - 1) % kReadStep == 0 && VuZor::System_IsQuitPending();
      const int64_t piece = std::min(want - got, at == 0 ? kReadStep + 1 : kReadStep - (at - 1) % kReadStep);
      const int64_t n = ending ? -1 : VuZor::File_Read(bytes->data() + at, static_cast<uint64_t>(piece), handle);
      if (n < 0) {
        bytes->resize(static_cast<size_t>(at));
        return -1;
      }
      got += n;
      if (n < piece) break;
    }
    bytes->resize(had + static_cast<size_t>(got));
    if (static_cast<int64_t>(bytes->size()) > limit) {
      bytes->resize(static_cast<size_t>(limit));
      return 0;
    }
    if (got < want) return 1;
  }
}
}  // namespace

int RtSys_ReadOpenFile(int handle, int64_t limit, std::string* bytes, int64_t sizeHint) {
  return ReadOpenFileInto(handle, limit, sizeHint, bytes);
}

int RtSys_ReadOpenFile(int handle, int64_t limit, std::vector<uint8_t>* bytes, int64_t sizeHint) {
  return ReadOpenFileInto(handle, limit, sizeHint, bytes);
}

std::string RtSys_ReadWholeFile(const std::string& path, int64_t limit) {
  // What the one open found is read to its end: nothing is looked up by name again.
  RtSys_SyncFileRoots();
  const int handle = VuZor::File_OpenReadW(Wide(path).c_str(), 0);
  if (handle == 0 || handle == -1) return std::string();
  std::string bytes;
  RtSys_ReadOpenFile(handle, std::max<int64_t>(limit, 0), &bytes, VuZor::File_GetSizeByPathW(Wide(path).c_str()));
  VuZor::Handle_Delete(handle);
  return bytes;
}

bool RtSys_WriteWholeFile(const std::string& path, const std::string& bytes) {
  // Every whole-file write follows one rule: that of the player's own files.
  return RtSys_ReplaceFile(path, bytes.data(), bytes.size(), false);
}

void RtSys_IdleWait(int milliseconds) {
  VuZor::System_WaitUntilMicrosecond(VuZor::System_GetMicrosecondCount() + int64_t{milliseconds} * 1000);
}

bool RtSys_MoveIntoPlace(const std::string& from, const std::string& to) {
  // The file layer's replacing move resolves `to` once: a link inside gets the file as its target,
  // one that leads out is replaced itself, and a folder on the way that leads out takes nothing.
  RtSys_SyncFileRoots();
  const std::u16string wideFrom = Wide(from);
  if (Wrote(VuZor::File_MoveReplace(wideFrom.c_str(), Wide(to).c_str(), 0))) return true;
  VuZor::File_DeleteFile(wideFrom.c_str());
  return false;
}

namespace {
// Room for the longest path the system names. Left unfilled: the callee writes the text and its
// length, and filling 64 KB on every file open cost more than the open itself.
constexpr size_t kPathBufferLength = 32768;
std::unique_ptr<char16_t[]> PathBuffer() { return std::unique_ptr<char16_t[]>(new char16_t[kPathBufferLength]); }
}  // namespace

bool RtSys_WriteInPlace(const std::string& path, const std::function<bool(const std::string& temporary)>& write) {
  // A file of its own beside `path`: two writes of one file never put each other's half in place.
  RtSys_SyncFileRoots();
  const auto buffer = PathBuffer();
  const int length = VuZor::File_MakeTemporary(Wide(path).c_str(), buffer.get(), kPathBufferLength * sizeof(char16_t));
  if (!Wrote(length < 0 ? -1 : 0)) return false;
  const std::string temporary = WideToUtf8(buffer.get(), static_cast<size_t>(length));
  if (write(temporary)) return RtSys_MoveIntoPlace(temporary, path);
  Wrote(-1);
  RtSys_DeleteFile(temporary);
  return false;
}

bool RtSys_ReplaceFile(const std::string& path, const void* bytes, size_t size, bool durable) {
  // One operation of the file layer: the name is resolved once, a link inside written through (one
  // that leads out replaced itself), and the temporary file made, written and renamed over the old
  // one in the folder that resolution found.
  RtSys_SyncFileRoots();
  return Wrote(VuZor::File_ReplaceFile(Wide(path).c_str(), bytes, size, durable ? 1 : 0, 0));
}

int64_t RtSys_FreeDiskBytes(const std::string& folder) {
  return VuZor::File_GetFreeBytes(Wide(folder.empty() ? std::string(".") : folder).c_str());
}

bool RtSys_GetDiskPlace(const std::string& path, RtSys_DiskPlace* place) {
  RtSys_SyncFileRoots();
  VuZor::FILE_DISK_PLACE said;
  *place = RtSys_DiskPlace();
  if (VuZor::File_GetDiskPlace(Wide(path).c_str(), &said) != 0) return false;
  const auto wide = [](unsigned long long v) { return static_cast<int64_t>(std::min<unsigned long long>(v, INT64_MAX)); };
  place->device = said.Device;
  place->inode = said.Inode;
  place->size = wide(said.Size);
  place->links = said.Links;
  place->kind = said.Kind == VuZor::FILE_DISK_FILE     ? RtSys_DiskPlace::File
                : said.Kind == VuZor::FILE_DISK_FOLDER ? RtSys_DiskPlace::Folder
                : said.Kind == VuZor::FILE_DISK_OTHER  ? RtSys_DiskPlace::Other
                                                       : RtSys_DiskPlace::Nothing;
  place->missing = static_cast<int32_t>(std::min<unsigned>(said.Missing, INT32_MAX));
  place->block = wide(said.Block);
  place->freeBytes = wide(said.FreeBytes);
  place->totalBytes = wide(said.TotalBytes);
  place->freeInodes = wide(said.FreeInodes);
  place->totalInodes = wide(said.TotalInodes);
  return true;
}

bool RtSys_AppendToFile(const std::string& path, const std::string& bytes, bool create) {
  // A link that leads out is no file of the folder: the file layer removes it and makes the file
  // anew (without `create` the open fails).
  RtSys_SyncFileRoots();
  void* file = VuZor::File_AppendOpen(Wide(path).c_str(), create ? 1 : 0);
  if (!Wrote(file ? 0 : -1)) return false;
  return WriteAndClose(file, bytes) || Wrote(-1);
}

std::string RtSys_ResolvePath(const std::string& path) {
  const auto buffer = PathBuffer();
  int length = VuZor::File_GetRealPath(Wide(path).c_str(), buffer.get(), kPathBufferLength * sizeof(char16_t));
  if (length < 0) return std::string();
  std::string s = WideToUtf8(buffer.get(), static_cast<size_t>(length));
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void RtSys_SetGameFolder(const std::string& folder) {
  Game_FolderPath = folder;
  Data_FolderPath = folder + Data_FolderName;
  RtSys_SyncFileRoots();
  // Archives stand in for the game's folders only below it, wherever the program was started.
  VuZor::Archive_SetGameFolder(folder.empty() ? nullptr : Wide(folder).c_str());
}

void RtSys_SetWriteFolder(const std::string& folder) {
  App_WriteFolderPath = folder;
  RtSys_SyncFileRoots();
}

std::string RtSys_CurrentDirectory() {
  const auto buffer = PathBuffer();
  int length = VuZor::File_DiskGetDirS(buffer.get(), kPathBufferLength * sizeof(char16_t));
  if (length <= 0 || static_cast<size_t>(length) >= kPathBufferLength) return std::string();
  return WideToUtf8(buffer.get(), static_cast<size_t>(length));
}

bool RtSys_ListDirectory(const std::string& folder,
                         void (*each)(void* user, const std::string& name, bool isFolder),
                         void* user) {
  RtSys_SyncFileRoots();
  std::string pattern = folder;
  const size_t own = OwnFolderLength(folder);
  while (pattern.size() > own && (pattern.back() == '/' || pattern.back() == '\\')) pattern.pop_back();
  if (pattern.find_first_of("*?", own) != std::string::npos) return false;
  // "" lists the current folder; a path of separators alone, the root.
  pattern += pattern.empty() && folder.empty() ? "*" : "/*";
  std::u16string wide = Wide(pattern);
  VuZor::FILE_FIND_ENTRY entry;
  intptr_t find = VuZor::File_DiskFindFirst(wide.c_str(), &entry);
  if (find == -1) return false;
  do {
    std::string name = WideToUtf8(entry.Name, std::char_traits<char16_t>::length(entry.Name));
    if (name != "." && name != "..") each(user, name, entry.DirFlag != 0);
  } while (VuZor::File_DiskFindNext(find, &entry) == 0);
  VuZor::File_DiskFindClose(find);
  return true;
}

std::u16string RtSys_ExecutablePath() {
  std::vector<char16_t> buffer(32768);
  int length = VuZor::File_GetExecutablePath(buffer.data(), buffer.size() * sizeof(char16_t));
  if (length <= 0) return std::u16string();
  return std::u16string(buffer.data(), static_cast<size_t>(length));
}

bool RtSys_StartProgram(const std::u16string& path, const std::vector<std::string>& args, const std::string& folder,
                        const std::vector<std::string>& settings) {
  std::vector<std::u16string> wide, wideSettings;
  for (const std::string& a : args) wide.push_back(Wide(a));
  for (const std::string& s : settings) wideSettings.push_back(Wide(s));
  std::vector<const char16_t*> pointers, settingPointers;
  for (const std::u16string& w : wide) pointers.push_back(w.c_str());
  for (const std::u16string& w : wideSettings) settingPointers.push_back(w.c_str());
  const std::u16string where = Wide(folder);
  return VuZor::File_StartProgram(path.c_str(), pointers.data(), static_cast<int>(pointers.size()),
                                  folder.empty() ? nullptr : where.c_str(), settingPointers.data(),
                                  static_cast<int>(settingPointers.size())) == 0;
}

void RtSys_OpenWithDefaultProgram(const std::string& path) { VuZor::Base_OpenWithDefaultProgram(path.c_str()); }

int RtSys_RaiseFileWall(const std::vector<std::string>& outputs) {
  const std::string game = Game_FolderPath.empty() ? RtSys_CurrentDirectory() : Game_FolderPath;
  const std::string write = App_WriteFolderPath.empty() ? game : App_WriteFolderPath;
  // A game's own writes (text files, copies, downloads) go to its folder whenever the player may write there.
  std::vector<std::pair<std::string, int>> folders = {
      {game, RtSys_FolderWritable(game) ? VuZor::FILE_WALL_WRITE : VuZor::FILE_WALL_READ},
      {write, VuZor::FILE_WALL_WRITE}};
  for (const std::string& file : outputs) folders.push_back({file, VuZor::FILE_WALL_FILE});
  std::vector<std::u16string> wide;
  std::vector<const char16_t*> names;
  std::vector<int> kinds;
  for (const auto& [folder, kind] : folders) wide.push_back(Wide(folder));
  for (size_t i = 0; i < folders.size(); ++i) {
    names.push_back(wide[i].c_str());
    kinds.push_back(folders[i].second);
  }
  return VuZor::File_RaiseWall(names.data(), kinds.data(), static_cast<int>(names.size()));
}

std::string RtSys_FileWallState() {
  char16_t line[512];
  VuZor::File_GetWallState(line, sizeof line);
  return WideToUtf8(line, std::char_traits<char16_t>::length(line));
}

// ---- Windows -----------------------------------------------------------------------------

namespace {
std::mutex g_clipLock;
bool g_clipSet = false;
RtSys_Rect g_clip = {0, 0, 0, 0};
}  // namespace

void RtSys_GetVersionA(SysInfo_OsVersion* info) {
  static_assert(sizeof(SysInfo_OsVersion) == 148, "the system's version record");
  info->size = 148;
  if (VuZor::System_GetVersionRecordA(info) == 0) return;
  // What the system reports to a program without a compatibility manifest.
  info->majorVersion = 6;
  info->minorVersion = 2;
  info->buildNumber = 9200;
  info->platformId = 2;
  std::memset(info->servicePack, 0, sizeof info->servicePack);
}

void RtSys_ClientOrigin(void* window, int32_t* x, int32_t* y) {
  int cx = 0, cy = 0;
  VuZor::Window_GetClientOrigin(static_cast<VuZor::WINDOW_HANDLE>(window), &cx, &cy);
  *x = cx;
  *y = cy;
}

bool RtSys_GetWindowRect(void* window, RtSys_Rect* rect) {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool ok = VuZor::Window_GetScreenRect(static_cast<VuZor::WINDOW_HANDLE>(window), &left, &top, &right,
                                        &bottom) == 0;
  *rect = RtSys_Rect{left, top, right, bottom};
  return ok;
}

void RtSys_ClipCursor(const RtSys_Rect* rect) {
  {
    std::lock_guard<std::mutex> lock(g_clipLock);
    g_clipSet = rect != nullptr;
    g_clip = rect ? *rect : RtSys_Rect{0, 0, 0, 0};
  }
  if (!rect) {
    VuZor::Window_ClipCursorTo(nullptr);
    return;
  }
  const int r[4] = {rect->left, rect->top, rect->right, rect->bottom};
  VuZor::Window_ClipCursorTo(r);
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
