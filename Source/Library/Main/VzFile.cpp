// The file layer: the active stream table, paths, memory streams, the plain-disk table's generic
// half, "File" read handles and write-only files.
#include "VzFile.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "VzASyncLoad.h"
#include "VzArchive_.h"
#include "VzChar.h"
#include "VzFileWin.h"
#include "VzHandle.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzWinAPI.h"
#include "vzplat/WinFile.h"

namespace VuZor {

namespace {

// Both tables are filled by position, so the entries of kDiskTable have to follow the field order
// of STREAM_FUNCTIONS.
const STREAM_FUNCTIONS kArchiveTable = ARCHIVE_DIR_STREAM_FUNCTIONS_INIT;
const STREAM_FUNCTIONS kDiskTable = {File_DiskOpen,       File_DiskClose,    File_DiskTell,      File_DiskSeek,
                                     File_DiskRead,       File_DiskEof,      File_DiskIdleCheck, File_DiskIsInArchive,
                                     File_DiskChDir,      File_DiskGetDir,   File_DiskGetDirS,   File_DiskFindFirst,
                                     File_DiskFindNext,   File_DiskFindClose};

// The module's state. The active table holds the archive-aware table from program load on.
STREAM_FUNCTIONS g_active = ARCHIVE_DIR_STREAM_FUNCTIONS_INIT;
// Chooses which built-in table DefaultTable gives. Its starting 1 has to match the archive table
// that g_active starts with, or File_IsDefaultStreamFunctions would answer 0 before anyone had set
// a table.
int g_useArchive = 1;
// A copy of the table given to File_SetStreamFunctions, so the caller's struct may go afterwards.
// The Char functions below forward to it.
STREAM_FUNCTIONS_CHAR g_charTable;
// The IsInArchive operation of the wide table that was active before a char-format table took
// over. While it is null, CharIsInArchive answers 0.
int (*g_charIsInArchive)(uintptr_t) = nullptr;

LOADER_STREAM_FUNCTIONS g_handleLoader;
LOADER_STREAM_FUNCTIONS g_memoryLoader;
// Loader threads ask for the tables too: they are filled once (they never change), whichever
// thread asks first.
std::once_flag g_loaderTablesOnce;
// 1 from a successful File_InitFileAccess until File_TerminateReadHandles. File_OpenReadW reads it
// to set the handle type up on the first open.
int g_fileAccessInit = 0;

const STREAM_FUNCTIONS& DefaultTable() { return g_useArchive ? kArchiveTable : kDiskTable; }

// Tells tables apart by their function pointers. IdleCheck and IsInArchive take no part, so two
// tables that differ just there count as the same.
bool SameOps(const STREAM_FUNCTIONS& a, const STREAM_FUNCTIONS& b) {
  return a.Open == b.Open && a.Close == b.Close && a.Tell == b.Tell && a.Seek == b.Seek && a.Read == b.Read &&
         a.Eof == b.Eof && a.ChDir == b.ChDir && a.GetDir == b.GetDir && a.GetDirS == b.GetDirS &&
         a.FindFirst == b.FindFirst && a.FindNext == b.FindNext && a.FindClose == b.FindClose;
}

int CharFormat() { return Char_GetCurrentCharFormat(); }
int WideFormat() { return Char_GetCurrentWideFormat(); }

// Wide text of the library to its char format, and back.
void ToChar(const char16_t* in, char* out, size_t size) {
  // The terminator goes in first, so null input gives an empty string instead of leaving the
  // buffer as it was. `out` therefore needs room for at least one unit, here and in ToWide.
  out[0] = 0;
  if (in) Char_ConvertString(in, -1, WideFormat(), out, size, CharFormat());
}
void ToWide(const char* in, char16_t* out, size_t size) {
  out[0] = 0;
  if (in) Char_ConvertString(in, -1, CharFormat(), out, size, WideFormat());
}

// ---- The converting table over a caller's char-format table -------------------------------------

uintptr_t CharOpen(const char16_t* path, int useCache, int blockRead, int async) {
  char p[1536];
  ToChar(path, p, sizeof(p));
  return g_charTable.Open(p, useCache, blockRead, async);
}
int CharClose(uintptr_t s) { return g_charTable.Close(s); }
int64_t CharTell(uintptr_t s) { return g_charTable.Tell(s); }
int CharSeek(uintptr_t s, int64_t o, int origin) { return g_charTable.Seek(s, o, origin); }
int64_t CharRead(void* b, uint32_t e, uint32_t n, uintptr_t s) { return g_charTable.Read(b, e, n, s); }
int CharEof(uintptr_t s) { return g_charTable.Eof(s); }
// IdleCheck may be null in a caller's table. Such a stream reports 1, as a memory stream does.
int CharIdleCheck(uintptr_t s) { return g_charTable.IdleCheck ? g_charTable.IdleCheck(s) : 1; }
int CharIsInArchive(uintptr_t s) { return g_charIsInArchive ? g_charIsInArchive(s) : 0; }
int CharChDir(const char16_t* path) {
  char p[1536];
  ToChar(path, p, sizeof(p));
  return g_charTable.ChDir(p);
}
// The operation carries no buffer size, so the conversion assumes 2048 bytes, which is 1024 wide
// units. CharGetDirS passes on the size the caller gave.
int CharGetDir(char16_t* buffer) {
  char p[1536] = {};
  int r = g_charTable.GetDir(p);
  ToWide(p, buffer, 2048);
  return r;
}
int CharGetDirS(char16_t* buffer, size_t size) {
  char p[1536] = {};
  int r = g_charTable.GetDirS ? g_charTable.GetDirS(p, sizeof(p)) : g_charTable.GetDir(p);
  ToWide(p, buffer, size);
  return r;
}
// A null `entry` is passed on as null. `c` is converted just after a successful search, since on
// -1 nothing is known to have filled it.
intptr_t CharFindFirst(const char16_t* pattern, FILE_FIND_ENTRY* entry) {
  char p[1536];
  ToChar(pattern, p, sizeof(p));
  FILE_FIND_ENTRY_CHAR c;
  intptr_t h = g_charTable.FindFirst(p, entry ? &c : nullptr);
  if (h != -1 && entry) File_FindEntryToWide(&c, entry);
  return h;
}
int CharFindNext(intptr_t h, FILE_FIND_ENTRY* entry) {
  FILE_FIND_ENTRY_CHAR c;
  int r = g_charTable.FindNext(h, entry ? &c : nullptr);
  if (r != -1 && entry) File_FindEntryToWide(&c, entry);
  return r;
}
int CharFindClose(intptr_t h) { return g_charTable.FindClose(h); }

// ---- The stream-forwarding loader table ---------------------------------------------------------

int64_t HandleTell(void* d) { return File_StreamTell(uintptr_t(d)); }
int HandleSeek(void* d, int64_t o, int origin) { return File_StreamSeek(uintptr_t(d), o, origin); }
// A size_t cannot carry the stream's negative error: -1 would read as a huge count, so an error
// comes out as 0 elements. Size and count are narrowed to 32 bits here, which is why File_Read
// splits large requests.
size_t HandleRead(void* b, size_t e, size_t n, void* d) {
  int64_t r = File_StreamRead(b, uint32_t(e), uint32_t(n), uintptr_t(d));
  return r < 0 ? 0 : size_t(r);
}
int HandleEof(void* d) { return File_StreamEof(uintptr_t(d)); }
int HandleIdleCheck(void* d) { return File_StreamIdleCheck(uintptr_t(d)); }
int HandleClose(void* d) { return File_StreamClose(uintptr_t(d)); }

// OpenBody copies g_handleLoader without going through call_once. It relies on File_InitFileAccess
// having run this first, so that call has to stay there.
void FillLoaderTables() {
  g_handleLoader = {HandleTell, HandleSeek, HandleRead, HandleEof, HandleIdleCheck, HandleClose};
  g_memoryLoader = {File_MemoryStreamTell, File_MemoryStreamSeek,      File_MemoryStreamRead,
                    File_MemoryStreamEof,  File_MemoryStreamIdleCheck, File_MemoryStreamClose};
}

// ---- Paths --------------------------------------------------------------------------------------

template <typename T>
bool IsSep(T c) {
  return c == T('\\') || c == T('/');
}

// Length in units of the character at p: surrogate pairs (wide) or Shift-JIS lead bytes (char).
size_t CharUnits(const char16_t* p) { return (p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1]) ? 2 : 1; }
// A Shift-JIS trail byte can have the value of a backslash: in 0x95 0x5C the second byte belongs
// to the character. Stepping two units keeps it from being taken for a separator. The test of p[1]
// stops a lone lead byte at the end from carrying the scan past the terminator.
size_t CharUnits(const char* p) {
  uint8_t b = uint8_t(p[0]);
  return (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && p[1]) ? 2 : 1;
}

template <typename T>
size_t Len(const T* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

template <typename T>
void CopyOut(T* out, size_t outSize, const T* in, size_t n) {
  // `outSize` is in bytes and `n` in units: 10 bytes of char16_t leave room for 4 units and the
  // terminator, and longer text is cut. A null `out` is skipped, so callers of the split functions
  // can leave out a part they don't want.
  if (!out || outSize < sizeof(T)) return;
  size_t room = outSize / sizeof(T) - 1;
  if (n > room) n = room;
  memcpy(out, in, n * sizeof(T));
  out[n] = 0;
}

// The output, cut at the caller's buffer. Components are remembered by where they start, so ".."
// never mistakes a trail byte for a separator; the prefix (drive, network start, root) stays.
template <typename T>
struct PathOut {
  T* buf = nullptr;
  size_t cap = 0;  // units, terminator excluded
  size_t len = 0;
  size_t prefix = 0;
  bool endsWithSep = false;  // the prefix ends with a separator ("\\", "\")
  // The output length before each component (and its separator). Paths have a handful of
  // components: those are kept in place, as every file open makes a full path.
  struct Starts {
    // `n` counts the starts in both stores. The 33rd is pushed while n is 32 and goes to `more`,
    // so back and pop_back look there exactly when n is above 32. Both need a non-empty list,
    // which AppendComponents checks first.
    static constexpr size_t kInPlace = 32;
    size_t inPlace[kInPlace];
    size_t n = 0;
    std::vector<size_t> more;
    bool empty() const { return n == 0; }
    size_t back() const { return n <= kInPlace ? inPlace[n - 1] : more.back(); }
    void push_back(size_t v) {
      if (n < kInPlace) inPlace[n] = v;
      else more.push_back(v);
      ++n;
    }
    void pop_back() {
      if (n > kInPlace) more.pop_back();
      --n;
    }
  } starts;
  // Units past `cap` are dropped without a sign, so a path too long for the buffer comes out cut
  // while ToFullPathT still returns 0. `len` never passes `cap`, which leaves the unit that
  // Terminate writes.
  void Put(T c) {
    if (len < cap) buf[len++] = c;
  }
  void Terminate() { buf[len] = 0; }
};

// Appends the components of p to out ("." dropped, ".." removing the last one).
template <typename T>
void AppendComponents(const T* p, PathOut<T>* out) {
  // With "C:" already in `out`, "a\.\b\..\c" runs so: "\a" starts at length 2 and "\b" at 4, ".."
  // sets the length back to 4, and "\c" follows, giving "C:\a\c". Runs of separators count as one,
  // and a trailing one is dropped.
  const size_t kMaxComponent = 1535;
  while (*p) {
    while (IsSep(*p)) ++p;
    if (!*p) break;
    const T* start = p;
    while (*p && !IsSep(*p)) p += CharUnits(p);
    size_t n = size_t(p - start);
    if (n > kMaxComponent) n = kMaxComponent;  // an over-long name is cut, never overflows
    if (n == 1 && start[0] == T('.')) continue;
    if (n == 2 && start[0] == T('.') && start[1] == T('.')) {
      // With no component left, ".." does nothing, so a path cannot climb above its drive, network
      // start or root.
      if (!out->starts.empty()) {
        out->len = out->starts.back() < out->prefix ? out->prefix : out->starts.back();
        out->starts.pop_back();
        // Back at the bare prefix, the flag has to be worked out again. Without it "\a\..\b" would
        // get a second separator and become "\\b", which reads as a network path, instead of "\b".
        if (out->len == out->prefix) out->endsWithSep = out->prefix > 0 && IsSep(out->buf[out->prefix - 1]);
      }
      continue;
    }
    // The start is taken before the separator is written, so a later ".." removes the name and its
    // separator together.
    out->starts.push_back(out->len);
    if (out->len > 0 && !out->endsWithSep) out->Put(T('\\'));
    for (size_t i = 0; i < n; ++i) out->Put(start[i]);
    out->endsWithSep = false;
  }
}

// The rest of a path whose components are all plain names (none empty, none starting with ".",
// no surrogate, short enough not to be cut) comes out as it stands with its separators turned to
// backslashes, as AppendComponents would give it: checked and copied in loops the compiler can
// vectorise, as every file open makes a full path. False (nothing appended) for any other path.
bool AppendPlain(const char16_t* p, PathOut<char16_t>* out) {
  size_t n = 0;
  while (p[n]) ++n;
  // 1535 is also the cut length in AppendComponents. Up to it no single name can need cutting, so
  // both ways give the same text.
  if (n == 0 || n > 1535) return false;
  const size_t sep = out->len > 0 && !out->endsWithSep ? 1 : 0;
  // `n` is tested before it is subtracted for the `sep` test. These are unsigned values, and in
  // the other order the difference could wrap round and let an over-long path through.
  if (n > out->cap - out->len || sep > out->cap - out->len - n) return false;
  char16_t* to = out->buf + out->len + sep;
  if (IsSep(p[0]) || p[0] == u'.' || IsSep(p[n - 1])) return false;
  // A high surrogate first takes the unit after it along, separator or not.
  uint16_t bad = uint16_t(uint16_t(p[0] - 0xD800) < 0x800);
  // Faults gather in `bad` without a branch. Surrogates take one comparison, as smaller values
  // wrap: u'A' minus 0xD800 becomes 0x2841, which is not below 0x800. A dot counts just after a
  // separator, so "a..b" passes, while "a\.b" is left to AppendComponents, which also accepts it.
  for (size_t i = 1; i < n; ++i) {
    const uint16_t c = p[i], b = p[i - 1];
    const uint16_t afterSep = uint16_t((b == u'\\') | (b == u'/'));
    bad |= uint16_t(afterSep & ((c == u'\\') | (c == u'/') | (c == u'.'))) | uint16_t(uint16_t(c - 0xD800) < 0x800);
  }
  if (bad) return false;
  for (size_t i = 0; i < n; ++i) to[i] = p[i] == u'/' ? u'\\' : p[i];
  // `out` is written to after the last check has passed, so a false return leaves it as it was for
  // AppendComponents to continue from.
  if (sep) out->buf[out->len] = u'\\';
  out->len += sep + n;
  out->endsWithSep = false;
  return true;
}

template <typename T>
bool IsDriveUnit(T c) {
  // Digits count as well as letters, and StartOf accepts a run of them, so a drive name may be
  // longer than one letter. For wide text surrogate units count too.
  if ((c >= T('a') && c <= T('z')) || (c >= T('A') && c <= T('Z')) || (c >= T('0') && c <= T('9'))) return true;
  if constexpr (sizeof(T) == 2) return c >= 0xD800 && c <= 0xDFFF;
  return false;
}

// Writes the absolute start of p (network, drive or root prefix) and returns how many units of p
// it consumed; *relative is set when p has none.
template <typename T>
size_t StartOf(const T* p, PathOut<T>* out, const T* base, bool* relative) {
  *relative = false;
  // Both units have to be the same separator. A mixed "\/" falls through to the root case below,
  // and AppendComponents then skips the second one.
  if (IsSep(p[0]) && p[1] == p[0]) {
    out->Put(T('\\'));
    out->Put(T('\\'));
    out->prefix = 2;
    out->endsWithSep = true;
    return 2;
  }
  // "C:\a" copies "C:", sets the prefix to 2 and returns 3. endsWithSep stays false, so the first
  // component brings its own backslash. "C:a" therefore also becomes "C:\a", and "C:\" alone
  // becomes "C:".
  size_t i = 0;
  while (p[i] && IsDriveUnit(p[i])) ++i;
  if (i > 0 && p[i] == T(':')) {
    for (size_t k = 0; k <= i; ++k) out->Put(p[k]);
    out->prefix = i + 1;
    ++i;
    if (IsSep(p[i])) ++i;
    return i;
  }
  if (IsSep(p[0])) {
    // The drive of the base folder; on this file system a base without a drive starts at the root.
    size_t b = base ? Len(base) : 0;
    // "\x" with the base "D:\g" takes "D:" from the base and ends as "D:\x".
    if (b >= 2 && !IsSep(base[0]) && base[1] == T(':')) {
      out->Put(base[0]);
      out->Put(base[1]);
      out->prefix = 2;
    } else if (b >= 2 && IsSep(base[0]) && base[1] == base[0]) {
      out->Put(T('\\'));
      out->Put(T('\\'));
      out->prefix = 2;
      out->endsWithSep = true;
    } else {
      out->Put(T('\\'));
      out->prefix = 1;
      out->endsWithSep = true;
    }
    return 1;
  }
  *relative = true;
  return 0;
}

// Whether a full path made of `path` depends on the current folder. A path with a drive or a
// network prefix never does; one from the root takes only the current folder's drive, and the
// built-in tables' current folder is the process's, which on this file system has none (asking
// for it costs a system call on every open).
bool NeedsCurrentFolder(const char16_t* path) {
  if (!path) return true;
  if (IsSep(path[0]) && path[1] == path[0]) return false;
  // The same scan as in StartOf. The two have to agree on what a drive is, or File_ToFullPath
  // would leave out a base folder that the path needs.
  size_t i = 0;
  while (path[i] && IsDriveUnit(path[i])) ++i;
  if (i > 0 && path[i] == u':') return false;
  if (IsSep(path[0]))
    return !((g_active.GetDir == Archive_DirGetDir && g_active.GetDirS == Archive_DirGetDirS) ||
             (g_active.GetDir == File_DiskGetDir && g_active.GetDirS == File_DiskGetDirS));
  return true;
}

// The active table's current folder, into 1536 units.
void CurrentFolder(char16_t* out) {
  // Emptied first, so a folder call that fails and writes nothing leaves "", and a relative path
  // then stays relative. The last unit is set to 0 afterwards in case the table's function filled
  // the buffer without a terminator.
  out[0] = 0;
  if (g_active.GetDirS)
    g_active.GetDirS(out, 1536 * sizeof(char16_t));
  else
    g_active.GetDir(out);
  out[1535] = 0;
}

template <typename T>
int ToFullPathT(const T* path, T* out, size_t outSize, const T* base) {
  // -1 is returned just for a buffer without room for one unit. The result is built straight in
  // `out` while `path` and `base` are still being read, so `out` must not overlap either of them.
  if (!out || outSize < sizeof(T)) return -1;
  if (!path) {
    if (base)
      CopyOut(out, outSize, base, Len(base));
    else
      out[0] = 0;
    return 0;
  }
  PathOut<T> o;
  o.buf = out;
  o.cap = outSize / sizeof(T) - 1;
  bool relative = false;
  size_t used = StartOf(path, &o, base, &relative);
  if (relative && base) {
    // The base folder is itself a full path; it goes through the same rules (separators become
    // backslashes, its own prefix is kept).
    bool baseRelative = false;
    // The base is parsed with a null base of its own, so a base such as "\g" starts at the root.
    // If it has no prefix at all, its components are simply put first.
    size_t bu = StartOf(base, &o, static_cast<const T*>(nullptr), &baseRelative);
    AppendComponents(base + bu, &o);
  }
  bool plain = false;
  // AppendPlain records no component starts, so a ".." appended after it could not remove what it
  // wrote. It fits here because nothing follows the last part of the path. Char text takes the
  // slower loop, which knows Shift-JIS.
  if constexpr (sizeof(T) == 2) plain = AppendPlain(path + used, &o);
  if (!plain) AppendComponents(path + used, &o);
  o.Terminate();
  return 0;
}

// ---- "File" read handles ------------------------------------------------------------------------

struct FILE_READ_HANDLE {
  // Has to stay the first field: the handle functions deal in HANDLE_HEADER pointers, which are
  // cast straight to this struct.
  HANDLE_HEADER Header;
  int Kind;  // 0 normal, 1 fully loaded
  STREAM_SOURCE Source;
  // The open stream of a Kind 0 handle, held in Source.Data as well. 0 means there is nothing to
  // close, as after a failed open.
  uintptr_t Stream;
  // Non-zero when deleting the handle also frees Image.
  int OwnsMemory;
  void* Image;
  uint64_t ImageSize;
};

int FileHandleInit(HANDLE_HEADER*) { return 0; }

// Given to Handle_InitType as the delete function of the type. A loaded image is freed after its
// source is closed, so the close still finds the memory in place. Clearing the fields keeps a
// second call from closing or freeing twice.
int FileHandleDelete(HANDLE_HEADER* header) {
  FILE_READ_HANDLE* h = reinterpret_cast<FILE_READ_HANDLE*>(header);
  if (h->Kind == 0) {
    if (h->Stream) File_StreamClose(h->Stream);
    h->Stream = 0;
  } else if (h->Image) {
    if (h->Source.Funcs.Close) h->Source.Funcs.Close(h->Source.Data);
    h->Source.Data = nullptr;
    if (h->OwnsMemory) Memory_Free(h->Image);
    h->Image = nullptr;
  }
  return 0;
}

// Shared by the direct open and the queued one. The queued one finds the handle with
// Handle_Lookup, like the other loader bodies, and the direct one also has its type checked.
// Stream and Source are set after the open succeeds, so a failure leaves them unchanged.
int OpenBody(int handle, const char16_t* path, int async, bool fromLoader) {
  FILE_READ_HANDLE* h = reinterpret_cast<FILE_READ_HANDLE*>(
      fromLoader ? Handle_Lookup(handle) : Handle_Resolve(handle, HANDLE_TYPE_FILE));
  if (!h || h->Kind != 0) return -1;
  uintptr_t s = File_StreamOpen(path, 0, 1, async ? 1 : 0);
  if (!s) return -1;
  h->Stream = s;
  h->Source.Funcs = g_handleLoader;
  h->Source.Data = reinterpret_cast<void*>(s);
  return 0;
}

// Reads handle, path and `async` in exactly the order File_OpenReadW packed them. The block
// carries no field names, so a change on one side has to be made on the other.
void OpenASyncBody(ASYNCLOAD_DATA* data) {
  int off = 0;
  int handle = ASyncLoad_GetInt(data->Data, &off);
  const char16_t* path = ASyncLoad_GetString(data->Data, &off);
  int async = ASyncLoad_GetInt(data->Data, &off);
  int r = OpenBody(handle, path, async, true);
  HANDLE_HEADER* h = Handle_Lookup(handle);
  if (h) {
    h->ASyncLoadResult = r;
    if (r != 0) h->DeleteRequestFlag = 1;  // a failed open leaves no handle behind
  }
  Handle_DecASyncCount(handle);
}

// Runs File_Read's request later, so the caller's buffer has to stay alive until then. Fewer bytes
// than asked for, even at the end of the file, give the result -1.
void ReadASyncBody(ASYNCLOAD_DATA* data) {
  int off = 0;
  int handle = ASyncLoad_GetInt(data->Data, &off);
  void* buffer = reinterpret_cast<void*>(ASyncLoad_GetInt64(data->Data, &off));
  uint64_t size = uint64_t(ASyncLoad_GetInt64(data->Data, &off));
  FILE_READ_HANDLE* h = reinterpret_cast<FILE_READ_HANDLE*>(Handle_Lookup(handle));
  if (h) {
    size_t got = h->Source.Funcs.Read ? h->Source.Funcs.Read(buffer, 1, size_t(size), h->Source.Data) : 0;
    h->Header.ASyncLoadResult = got == size ? 0 : -1;
  }
  // Balances the Handle_IncASyncCount in File_Read. It stands outside the test so that the count
  // also goes down when the lookup finds nothing.
  Handle_DecASyncCount(handle);
}

}  // namespace

// ---- Table management ---------------------------------------------------------------------------

int File_SetStreamFunctionsW(const STREAM_FUNCTIONS* table) {
  // A stream does not remember which table opened it: later calls go through whatever table is
  // active then. Streams have to be closed before the table changes, or their values reach
  // functions that did not make them.
  g_active = table ? *table : DefaultTable();
  return 0;
}

int File_SetStreamFunctions(const STREAM_FUNCTIONS_CHAR* table) {
  if (!table) return File_SetStreamFunctionsW(nullptr);
  g_charTable = *table;
  // A second char-format table keeps the operation the first one kept: taking the forwarding
  // operation itself would make it call itself without end.
  if (g_active.IsInArchive != CharIsInArchive) g_charIsInArchive = g_active.IsInArchive;
  // Has to come after g_charIsInArchive is taken, because this overwrites the entry it is read
  // from.
  g_active = {CharOpen,   CharClose,  CharTell,    CharSeek,        CharRead,      CharEof,      CharIdleCheck,
              CharIsInArchive, CharChDir, CharGetDir, CharGetDirS, CharFindFirst, CharFindNext, CharFindClose};
  return 0;
}

const STREAM_FUNCTIONS* File_GetStreamFunctions() { return &g_active; }

int File_IsDefaultStreamFunctions() { return SameOps(g_active, DefaultTable()) ? 1 : 0; }

int File_SetUseArchive(int flag) {
  int f = flag ? 1 : 0;
  if (f == g_useArchive) return 0;
  // Asked before g_useArchive changes, as DefaultTable depends on it. Afterwards the old default
  // would be compared with the new one, look like a caller's table and never be switched. A
  // caller's own table stays active.
  bool wasDefault = File_IsDefaultStreamFunctions();
  g_useArchive = f;
  if (wasDefault) g_active = DefaultTable();
  return 0;
}

int File_GetUseArchive() { return g_useArchive; }

uintptr_t File_StreamOpen(const char16_t* path, int useCache, int blockRead, int async) {
  return g_active.Open(path, useCache, blockRead, async);
}
int File_StreamClose(uintptr_t s) { return g_active.Close(s); }
int64_t File_StreamTell(uintptr_t s) { return g_active.Tell(s); }
int File_StreamSeek(uintptr_t s, int64_t offset, int origin) { return g_active.Seek(s, offset, origin); }
int64_t File_StreamRead(void* buffer, uint32_t elementSize, uint32_t count, uintptr_t s) {
  return g_active.Read(buffer, elementSize, count, s);
}
int File_StreamEof(uintptr_t s) { return g_active.Eof(s); }
int File_StreamIdleCheck(uintptr_t s) { return g_active.IdleCheck(s); }
int File_StreamIsInArchive(uintptr_t s) { return g_active.IsInArchive ? g_active.IsInArchive(s) : 0; }
int File_StreamChDir(const char16_t* path) { return g_active.ChDir(path); }
int File_StreamGetDir(char16_t* buffer, size_t size) {
  return g_active.GetDirS ? g_active.GetDirS(buffer, size) : g_active.GetDir(buffer);
}
intptr_t File_StreamFindFirst(const char16_t* pattern, FILE_FIND_ENTRY* entry) {
  return g_active.FindFirst(pattern, entry);
}
int File_StreamFindNext(intptr_t find, FILE_FIND_ENTRY* entry) { return g_active.FindNext(find, entry); }
int File_StreamFindClose(intptr_t find) { return g_active.FindClose(find); }

// The search runs on a wide entry of its own, so `entry` may be null even if the active table
// expects one. On -1 the caller's entry is left as it was.
intptr_t File_FindFirst(const char* pattern, FILE_FIND_ENTRY_CHAR* entry) {
  char16_t wide[1536];
  ToWide(pattern, wide, sizeof(wide));
  FILE_FIND_ENTRY w;
  intptr_t h = g_active.FindFirst(wide, &w);
  if (h != -1 && entry) File_FindEntryFromWide(&w, entry);
  return h;
}

int File_FindNext(intptr_t find, FILE_FIND_ENTRY_CHAR* entry) {
  FILE_FIND_ENTRY w;
  int r = g_active.FindNext(find, &w);
  if (r != -1 && entry) File_FindEntryFromWide(&w, entry);
  return r;
}

int64_t File_GetSizeByPathW(const char16_t* path) {
  // Goes through the active table, so whatever that table can open can be measured. The size is
  // the position after a seek to the end (origin 2), and -1 means the file did not open.
  uintptr_t s = g_active.Open(path, 0, 1, 0);
  if (!s) return -1;
  g_active.Seek(s, 0, 2);
  int64_t size = g_active.Tell(s);
  g_active.Close(s);
  return size;
}

int64_t File_GetSizeByPath(const char* path) {
  char16_t wide[1536];
  ToWide(path, wide, sizeof(wide));
  return File_GetSizeByPathW(wide);
}

// ---- Loader tables and memory streams -----------------------------------------------------------

const LOADER_STREAM_FUNCTIONS* File_GetHandleStreamFunctions() {
  std::call_once(g_loaderTablesOnce, FillLoaderTables);
  return &g_handleLoader;
}

const LOADER_STREAM_FUNCTIONS* File_GetMemoryStreamFunctions() {
  std::call_once(g_loaderTablesOnce, FillLoaderTables);
  return &g_memoryLoader;
}

// The data is not copied: it has to outlive the stream, and File_MemoryStreamClose frees just this
// record. The zeroed allocation starts Position and EndFlag at 0.
MEMORY_STREAM* File_CreateMemoryStream(const void* data, uint32_t size) {
  MEMORY_STREAM* m = static_cast<MEMORY_STREAM*>(Memory_AllocZero(sizeof(MEMORY_STREAM), "VzFile", __LINE__));
  if (!m) return nullptr;
  m->Data = data;
  m->Size = size;
  return m;
}

int64_t File_MemoryStreamTell(void* stream) { return static_cast<MEMORY_STREAM*>(stream)->Position; }

int File_MemoryStreamSeek(void* stream, int64_t offset, int origin) {
  MEMORY_STREAM* m = static_cast<MEMORY_STREAM*>(stream);
  // The target is worked out in 64 bits and held between 0 and Size: from position 40, an offset
  // of -60 with origin 1 gives -20 and so 0. An unknown origin goes to the start.
  int64_t target = origin == 0 ? offset : origin == 1 ? int64_t(m->Position) + offset
                 : origin == 2 ? int64_t(m->Size) + offset : 0;
  if (target < 0) target = 0;
  if (target > int64_t(m->Size)) target = m->Size;
  m->Position = uint32_t(target);
  m->EndFlag = 0;
  return 0;
}

size_t File_MemoryStreamRead(void* buffer, size_t elementSize, size_t count, void* stream) {
  MEMORY_STREAM* m = static_cast<MEMORY_STREAM*>(stream);
  // The end flag is set by a read that begins at the end, not by the one that takes the last byte,
  // much as feof works in C.
  if (m->Position == m->Size) {
    m->EndFlag = 1;
    return 0;
  }
  if (elementSize == 0 || count == 0) return 0;
  size_t left = m->Size - m->Position;
  // The division comes first, so the product on the right is worked out just when it cannot
  // overflow. With 10 bytes left, elements of 4 and a count of 5, the count becomes 2 and 8 bytes
  // are copied. The next read copies the last 2 and returns 1.
  if (count > left / elementSize || elementSize * count > left) count = left / elementSize;
  const uint8_t* src = static_cast<const uint8_t*>(m->Data) + m->Position;
  if (count > 0) {
    memcpy(buffer, src, elementSize * count);
    m->Position += uint32_t(elementSize * count);
    m->EndFlag = 0;
    return count;
  }
  // Less than one element left: it still counts as one.
  memcpy(buffer, src, left);
  m->Position = m->Size;
  m->EndFlag = 0;
  return 1;
}

int File_MemoryStreamEof(void* stream) { return static_cast<MEMORY_STREAM*>(stream)->EndFlag; }
int File_MemoryStreamIdleCheck(void*) { return 1; }
int File_MemoryStreamClose(void* stream) {
  Memory_Free(stream);
  return 0;
}

// ---- Paths --------------------------------------------------------------------------------------

int File_SplitPath(const char16_t* path, char16_t* fileName, size_t fileNameSize, char16_t* folder,
                   size_t folderSize) {
  if (!path) return -1;
  // SIZE_MAX stands for no separator, in which case the whole path is the file name and the folder
  // is "". "C:\a\b.png" finds the last one at 4 and gives "b.png" and "C:\a", the separator
  // belonging to neither.
  size_t last = SIZE_MAX;
  size_t i = 0;
  while (path[i]) {
    if (path[i] == u'/' || path[i] == u':' || path[i] == u'\\') last = i;
    i += CharUnits(path + i);
  }
  if (last == SIZE_MAX) {
    CopyOut(fileName, fileNameSize, path, i);
    CopyOut(folder, folderSize, path, 0);
  } else {
    CopyOut(fileName, fileNameSize, path + last + 1, i - last - 1);
    CopyOut(folder, folderSize, path, last);
  }
  return 0;
}

int File_SplitExtension(const char16_t* path, char16_t* stem, size_t stemSize, char16_t* ext, size_t extSize) {
  // Splitting off the folder first keeps a dot in a folder name from counting. The last dot
  // decides: "a.tar.gz" gives "a.tar" and "gz". The name is cut at 255 units, and stem and
  // extension at 127 each.
  char16_t name[256];
  if (File_SplitPath(path, name, sizeof(name), nullptr, 0) != 0) return -1;
  size_t n = Len(name);
  size_t dot = SIZE_MAX;
  for (size_t i = 0; i < n; i += CharUnits(name + i))
    if (name[i] == u'.') dot = i;
  size_t stemLen = dot == SIZE_MAX ? n : dot;
  size_t extLen = dot == SIZE_MAX ? 0 : n - dot - 1;
  if (stemLen > 127) stemLen = 127;
  if (extLen > 127) extLen = 127;
  CopyOut(stem, stemSize, name, stemLen);
  CopyOut(ext, extSize, dot == SIZE_MAX ? name + n : name + dot + 1, extLen);
  return 0;
}

// The path itself plus the current folder (at most 1535 units) and a separator.
std::u16string File_FullPathOf(const char16_t* path) {
  // `path` must not be null, as its length is taken at once. The string is made large enough
  // beforehand and shortened to the text at the end, so size() is right for the caller.
  std::u16string out(std::char_traits<char16_t>::length(path) + 1536 + 8, u'\0');
  if (File_ToFullPath(path, out.data(), out.size() * sizeof(char16_t), nullptr) < 0) return path;
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

int File_ToFullPath(const char16_t* path, char16_t* out, size_t outSize, const char16_t* baseFolder) {
  char16_t current[1536];
  if (!baseFolder && !NeedsCurrentFolder(path)) return ToFullPathT(path, out, outSize, baseFolder);
  if (!baseFolder) {
    CurrentFolder(current);
    baseFolder = current;
  }
  return ToFullPathT(path, out, outSize, baseFolder);
}

int File_ToFullPathChar(const char* path, char* out, size_t outSize, const char* baseFolder) {
  // Two bytes for each of the 1536 wide units.
  char current[3072];
  if (!baseFolder) {
    char16_t wide[1536];
    CurrentFolder(wide);
    ToChar(wide, current, sizeof(current));
    baseFolder = current;
  }
  return ToFullPathT(path, out, outSize, baseFolder);
}

int File_FindEntryToWide(const FILE_FIND_ENTRY_CHAR* in, FILE_FIND_ENTRY* out) {
  ToWide(in->Name, out->Name, sizeof(out->Name));
  out->DirFlag = in->DirFlag;
  out->Size = in->Size;
  out->CreateTime = in->CreateTime;
  out->LastWriteTime = in->LastWriteTime;
  return 0;
}

int File_FindEntryFromWide(const FILE_FIND_ENTRY* in, FILE_FIND_ENTRY_CHAR* out) {
  ToChar(in->Name, out->Name, sizeof(out->Name));
  out->DirFlag = in->DirFlag;
  out->Size = in->Size;
  out->CreateTime = in->CreateTime;
  out->LastWriteTime = in->LastWriteTime;
  return 0;
}

// ---- Archive settings ---------------------------------------------------------------------------

int File_SetArchiveExtension(const char* extension) {
  char16_t wide[128];
  ToWide(extension ? extension : "", wide, sizeof(wide));
  return Archive_SetExtensionW(wide);
}

int File_SetArchiveKeyString(const char* keyString) { return Archive_SetKeyString(keyString); }

int File_SetArchivePriority(int flag) { return Archive_SetPriority(flag); }

// ---- The plain-disk table -----------------------------------------------------------------------

uintptr_t File_DiskOpen(const char16_t* path, int useCache, int, int async) {
  DISK_STREAM* s = static_cast<DISK_STREAM*>(Memory_AllocZero(sizeof(DISK_STREAM), "VzFile", __LINE__));
  if (!s) return 0;
  // Set before FileWin_Open so that the open already sees it.
  s->ASyncRead = async;
  if (FileWin_Open(s, path, useCache) != 0) {
    Memory_Free(s);
    return 0;
  }
  return reinterpret_cast<uintptr_t>(s);
}

int File_DiskClose(uintptr_t stream) {
  DISK_STREAM* s = reinterpret_cast<DISK_STREAM*>(stream);
  // A failed close keeps the record, so the stream value still points to valid memory.
  if (FileWin_Close(s) != 0) return -1;
  Memory_Free(s);
  return 0;
}

int64_t File_DiskTell(uintptr_t stream) { return int64_t(reinterpret_cast<DISK_STREAM*>(stream)->Position); }

int File_DiskSeek(uintptr_t stream, int64_t offset, int origin) {
  DISK_STREAM* s = reinterpret_cast<DISK_STREAM*>(stream);
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t(s->Position) + offset; break;
    case 2: target = int64_t(s->Size) + offset; break;
    default: return -1;
  }
  // Negative targets are caught before the unsigned comparison below, where they would turn into
  // huge values and land at the end of the file.
  if (target < 0) target = 0;
  if (uint64_t(target) > s->Size) target = int64_t(s->Size);
  // Position and EndFlag change once the seek has succeeded, so a failure leaves the stream's own
  // state as it was.
  if (FileWin_Seek(s, uint64_t(target)) != 0) return -1;
  s->Position = uint64_t(target);
  s->EndFlag = 0;
  return 0;
}

int64_t File_DiskRead(void* buffer, uint32_t elementSize, uint32_t count, uintptr_t stream) {
  DISK_STREAM* s = reinterpret_cast<DISK_STREAM*>(stream);
  if (elementSize == 0) return 0;
  if (s->Position == s->Size) {
    s->EndFlag = 1;
    return 0;
  }
  uint64_t n = count;
  // Whole elements are read: with Size 10, Position 4, elements of 4 and a count of 3, 16 passes
  // 10 and the count becomes 1. A remainder shorter than one element is not read but sets the end
  // flag, while a memory stream hands it out as one element.
  if (s->Position + uint64_t(elementSize) * n > s->Size) {
    n = (s->Size - s->Position) / elementSize;
    if (n == 0) {
      s->EndFlag = 1;
      return 0;
    }
  }
  uint64_t got = FileWin_Read(buffer, elementSize, uint32_t(n), s);
  // Position moves by the bytes really read, which may include part of an element, while the
  // result counts whole ones.
  s->Position += got;
  return int64_t(got / elementSize);
}

// -1 at the end here, but 1 for a memory stream, so callers should test for non-zero.
int File_DiskEof(uintptr_t stream) { return reinterpret_cast<DISK_STREAM*>(stream)->EndFlag ? -1 : 0; }
int File_DiskIdleCheck(uintptr_t stream) { return FileWin_IdleCheck(reinterpret_cast<DISK_STREAM*>(stream)); }
int File_DiskIsInArchive(uintptr_t) { return 0; }

int File_DiskChDir(const char16_t* path) {
  WinAPI_LoadOnFirstUse();
  return WinAPI_SetCurrentDirectory(reinterpret_cast<LPCWSTR>(path));
}

int File_DiskGetDir(char16_t* buffer) {
  WinAPI_LoadOnFirstUse();
  return int(WinAPI_GetCurrentDirectory(0xFFFF, reinterpret_cast<LPWSTR>(buffer)));
}

int File_DiskGetDirS(char16_t* buffer, size_t size) {
  WinAPI_LoadOnFirstUse();
  // The size comes in bytes and the system call wants characters of two bytes.
  return int(WinAPI_GetCurrentDirectory(DWORD(size / 2), reinterpret_cast<LPWSTR>(buffer)));
}

intptr_t File_DiskFindFirst(const char16_t* pattern, FILE_FIND_ENTRY* entry) {
  WinAPI_LoadOnFirstUse();
  // The search value handed out points to this small record holding the system's handle. It is
  // freed on a failed search, so -1 leaves nothing to close. After a success File_DiskFindClose
  // has to be called.
  HANDLE* record = static_cast<HANDLE*>(Memory_Alloc(sizeof(HANDLE), "VzFile", __LINE__));
  if (!record) return -1;
  WIN32_FIND_DATAW data;
  *record = WinAPI_FindFirstFile(reinterpret_cast<LPCWSTR>(pattern), &data);
  if (*record == INVALID_HANDLE_VALUE) {
    Memory_Free(record);
    return -1;
  }
  if (entry) FileWin_FindEntryFromSystem(&data, entry);
  return reinterpret_cast<intptr_t>(record);
}

int File_DiskFindNext(intptr_t find, FILE_FIND_ENTRY* entry) {
  HANDLE* record = reinterpret_cast<HANDLE*>(find);
  WIN32_FIND_DATAW data;
  if (!WinAPI_FindNextFile(*record, &data)) return -1;
  if (entry) FileWin_FindEntryFromSystem(&data, entry);
  return 0;
}

int File_DiskFindClose(intptr_t find) {
  HANDLE* record = reinterpret_cast<HANDLE*>(find);
  if (!WinAPIData.FindClose(*record)) return -1;
  Memory_Free(record);
  return 0;
}

const STREAM_FUNCTIONS* File_GetDiskStreamFunctions() { return &kDiskTable; }

// ---- "File" read handles ------------------------------------------------------------------------

int File_InitFileAccess() {
  if (g_fileAccessInit) return -1;
  Log_AddTextUtf16(u"ファイルアクセス処理の初期化...");
  if (Handle_InitType(HANDLE_TYPE_FILE, sizeof(FILE_READ_HANDLE), FILE_HANDLE_MAX, FileHandleInit,
                      FileHandleDelete, nullptr, u"File") != 0) {
    Log_AddTextUtf16(u"失敗\n");
    return -1;
  }
  // Has to happen before the first OpenBody, which copies g_handleLoader as it stands.
  std::call_once(g_loaderTablesOnce, FillLoaderTables);
  if (FileWin_InitFileAccess() != 0) {
    // Takes back the handle type registered above, so that a later attempt can start afresh.
    Handle_TermType(HANDLE_TYPE_FILE);
    Log_AddTextUtf16(u"失敗\n");
    return -1;
  }
  Log_AddTextUtf16(u"成功\n");
  g_fileAccessInit = 1;
  return 0;
}

int File_TerminateReadHandles() {
  if (!g_fileAccessInit) return -1;
  FileWin_TermFileAccess();
  Handle_TermType(HANDLE_TYPE_FILE);
  g_fileAccessInit = 0;
  return 0;
}

int File_OpenReadW(const char16_t* path, int async) {
  if (!g_fileAccessInit && File_InitFileAccess() != 0) return 0;
  int handle = Handle_Add(HANDLE_TYPE_FILE, 0, -1);
  if (handle == -1) return 0;
  // Set before either way of opening, because OpenBody refuses a handle of another Kind.
  reinterpret_cast<FILE_READ_HANDLE*>(Handle_Lookup(handle))->Kind = 0;

  if (System_GetAsyncLoadFlag()) {
    char16_t full[1024];
    // The full path is made now, on the calling thread, because the current folder may have
    // changed by the time the loader gets to the file.
    File_ToFullPath(path, full, sizeof(full), nullptr);
    // With a null target the Put calls just add up the size. The second round writes the same
    // items, and both rounds have to list them in the same order.
    int size = 0;
    ASyncLoad_PutInt(nullptr, &size, handle);
    ASyncLoad_PutString(nullptr, &size, full);
    ASyncLoad_PutInt(nullptr, &size, async);
    ASYNCLOAD_DATA* data = ASyncLoad_AllocData(size);
    if (!data) {
      Handle_Delete(handle);
      return 0;
    }
    int off = 0;
    ASyncLoad_PutInt(data->Data, &off, handle);
    ASyncLoad_PutString(data->Data, &off, full);
    ASyncLoad_PutInt(data->Data, &off, async);
    data->ProcessFunction = OpenASyncBody;
    // The handle is returned before the file is open. Whether that worked shows later in
    // ASyncLoadResult, and a failed open marks the handle for deletion.
    return ASyncLoad_QueueForHandle(data, handle) < 0 ? 0 : handle;
  }

  if (OpenBody(handle, path, async, false) != 0) {
    Handle_Delete(handle);
    return 0;
  }
  return handle;
}

int File_OpenRead(const char* path, int async) {
  if (!path) return 0;
  int cf = Char_GetCurrentCharFormat();
  int wf = Char_GetCurrentWideFormat();
  // With equal formats the text already is wide in spite of its type, so it is passed on without
  // conversion.
  if (cf == wf) return File_OpenReadW(reinterpret_cast<const char16_t*>(path), async);
  char16_t wide[1536];
  ToWide(path, wide, sizeof(wide));
  return File_OpenReadW(wide, async);
}

int File_IsInArchive(int handle) {
  FILE_READ_HANDLE* h = reinterpret_cast<FILE_READ_HANDLE*>(Handle_Resolve(handle, HANDLE_TYPE_FILE));
  if (!h || h->Kind != 0 || !h->Stream) return 0;
  return File_StreamIsInArchive(h->Stream) == 1 ? 1 : 0;
}

int64_t File_Read(void* buffer, uint64_t size, int handle) {
  FILE_READ_HANDLE* h = reinterpret_cast<FILE_READ_HANDLE*>(Handle_Resolve(handle, HANDLE_TYPE_FILE));
  if (!h) return -1;
  // A queued read returns 0 at once, not a byte count. ReadASyncBody leaves 0 or -1 in the
  // handle's ASyncLoadResult when it is done.
  if (System_GetAsyncLoadFlag()) {
    int psize = 0;
    ASyncLoad_PutInt(nullptr, &psize, handle);
    ASyncLoad_PutInt64(nullptr, &psize, 0);
    ASyncLoad_PutInt64(nullptr, &psize, 0);
    ASYNCLOAD_DATA* data = ASyncLoad_AllocData(psize);
    if (!data) return -1;
    int off = 0;
    ASyncLoad_PutInt(data->Data, &off, handle);
    ASyncLoad_PutInt64(data->Data, &off, int64_t(reinterpret_cast<intptr_t>(buffer)));
    ASyncLoad_PutInt64(data->Data, &off, int64_t(size));
    data->ProcessFunction = ReadASyncBody;
    // The count goes up before the request is queued, since a loader thread may finish it and
    // count down before AddData returns. If queuing fails, it is taken back below.
    Handle_IncASyncCount(handle, -1);
    int index = ASyncLoad_AddData(data);
    if (index < 0) {
      Memory_Free(data);
      Handle_DecASyncCount(handle);
      return -1;
    }
    Handle_SetASyncDataNumber(handle, index);
    return 0;
  }
  if (!h->Source.Funcs.Read) return -1;
  // The stream reads 32-bit counts; larger requests go in pieces.
  uint64_t done = 0;
  while (done < size) {
    // 0x40000000 is 1 GiB, so a request of 2.5 GiB goes as 1, 1 and 0.5. A short piece means the
    // end or an error and stops the loop. The caller then gets the bytes read so far, not -1.
    size_t chunk = size - done > 0x40000000u ? 0x40000000u : size_t(size - done);
    size_t got = h->Source.Funcs.Read(static_cast<uint8_t*>(buffer) + done, 1, chunk, h->Source.Data);
    done += got;
    if (got < chunk) break;
  }
  return int64_t(done);
}

int64_t File_GetSize(int handle) {
  FILE_READ_HANDLE* h = reinterpret_cast<FILE_READ_HANDLE*>(Handle_Resolve(handle, HANDLE_TYPE_FILE));
  if (!h) return -1;
  if (h->Kind != 0) return int64_t(h->ImageSize);
  const LOADER_STREAM_FUNCTIONS& f = h->Source.Funcs;
  if (!h->Stream || !f.Tell || !f.Seek) return -1;
  // The size is found by seeking to the end, so the position is kept and put back, and the next
  // File_Read goes on where it was. If it cannot be put back, the result is -1 even though the
  // size is known.
  const int64_t at = f.Tell(h->Source.Data);
  if (at < 0 || f.Seek(h->Source.Data, 0, 2) != 0) return -1;
  const int64_t size = f.Tell(h->Source.Data);
  if (f.Seek(h->Source.Data, at, 0) != 0) return -1;
  return size;
}

// ---- Write-only files ---------------------------------------------------------------------------

void* File_WriteOnlyOpen(const char16_t* path) { return FileWin_WriteOnlyOpen(path); }
int File_WriteOnlyWrite(void* file, const void* data, uint32_t size, uint32_t* written) {
  return FileWin_WriteOnlyWrite(file, data, size, written);
}
int File_WriteOnlySeek(void* file, int64_t offset, int32_t high, int origin) {
  // Just the lower 32 bits of `offset` go on. The upper half of the position has to come in
  // `high`.
  return FileWin_WriteOnlySeek(file, uint32_t(uint64_t(offset)), high, origin);
}
int File_WriteOnlyClose(void* file) { return FileWin_WriteOnlyClose(file); }
int File_WriteOnlyDelete(const char16_t* path) { return FileWin_DeleteFile(path); }

}  // namespace VuZor
