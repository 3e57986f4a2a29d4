// Opened archives, files read from them, folder enumeration inside them, and the archive-aware
// stream table. Archives come from outside: every offset, count and size read from one is checked
// against the table buffer or the archive's size before it is used or allocated.
#include "VzArchive_.h"

#include "VzChar.h"
#include "VzDecodeShare.h"
#include "VzFileHold.h"
#include "VzFileOps.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzThread.h"
#include "VzWinAPI.h"
#include "Windows/VzWindow.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace VuZor {

namespace {

#define ARCHIVE_MODULE "VzArchive_"
// As long as the archive path a context keeps (its files are opened again by that path).
#define ARCHIVE_NAME_UNITS 1024
// A copy token of 3 bytes writes at most 8195 bytes: no LZ block can grow more than this.
#define LZ_MAX_RATIO 2732

struct ARCHIVE_SLOT {
  int RefCount;
  ARCHIVE_CONTEXT Context;
  char16_t Name[ARCHIVE_NAME_UNITS];
  int Preloads;  // references held by preloads; only these are given back by a release
};

struct STREAM_RECORD {
  int InArchive;
  uintptr_t DiskStream;
  int ArchiveIndex;
  ARCHIVE_STREAM Stream;
};

struct ARCHIVE_FIND {
  ARCHIVE_CONTEXT* Archive;
  char Pattern[1536];
  uint64_t Dir;
  int64_t Next;
};

struct FIND_RECORD {
  int InArchive;
  int ArchiveIndex;
  intptr_t DiskFind;
  ARCHIVE_FIND Find;
};

// ---- The layer's state --------------------------------------------------------------------------

ARCHIVE_SLOT* g_archives[ARCHIVE_MAX_OPEN];
int g_archiveCount = 0;
STREAM_RECORD* g_streams[ARCHIVE_MAX_STREAMS];
int g_streamCount = 0;
int g_setup = 0;
// Loader threads open files too, and the first open sets the layer up: the flag is read
// atomically and the setting up is done once, under its own lock.
std::mutex g_setupLock;
bool IsSetUp() { return __atomic_load_n(&g_setup, __ATOMIC_ACQUIRE) != 0; }
void EnsureSetUp() {
  if (IsSetUp()) return;
  std::lock_guard<std::mutex> once(g_setupLock);
  if (!IsSetUp()) Archive_InitDirLayer();
}
CRITSECT g_lock;
char16_t g_extension[64];
int g_extensionLength = 0;  // 0: the default "VZA"
char g_keyString[64];
int g_keyStringSet = 0;
int g_priority = 0;
char16_t g_cacheName[1536];
size_t g_cacheFolderUnits = 0;
int g_cacheIndex = -1;
// The game's folder, full and upper-case, without a closing separator: archives are looked up for
// folders below it only, so an archive beside a folder above the game never stands in for its data.
char16_t g_gameFolder[1536];
size_t g_gameFolderUnits = 0;
// The same folder as it was given (a path of the system's), where its real location is looked up.
char16_t g_gameFolderAsGiven[1536];

// ---- Little helpers -----------------------------------------------------------------------------

uint16_t Rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool AddOk(uint64_t a, uint64_t b, uint64_t limit) { return a <= limit && b <= limit - a; }

void* Alloc(uint64_t size) {
  if (size > SIZE_MAX / 2) return nullptr;
  return Memory_Alloc(size_t(size ? size : 1), ARCHIVE_MODULE, __LINE__);
}

void LogDamaged(const ARCHIVE_CONTEXT* a) {
  Log_AddTextUtf16(u"アーカイブファイルの内容が不正です: ");
  Log_AddTextUtf16(a && a->Path[0] ? a->Path : u"(memory)");
  Log_AddTextUtf16(u"\n");
}

int WideFormat() { return Char_GetCurrentWideFormat(); }

// Length in bytes of the character at p in the archive's code page (at least 1). A lead byte
// cut short by the terminator ends there, so no walk steps past the end of its text.
size_t CpCharLen(const char* p, int cp) {
  int n = Char_GetCharBytes(p, cp);
  int unit = Char_GetUnitSize(cp);
  if (n <= 1 || unit < 1) return 1;
  size_t len = size_t(unit);
  auto zeroUnit = [&](size_t at) {
    for (int k = 0; k < unit; ++k)
      if (p[at + size_t(k)]) return false;
    return true;
  };
  while (len < size_t(n) && !zeroUnit(len)) len += size_t(unit);
  return len;
}

bool CpIsSep(const char* p) { return *p == '\\' || *p == '/'; }

// In a code page of one-byte units a byte below 0x80 that starts a character is that whole
// character (lead bytes are 0x81 and above): the walks over a path's bytes ask for no more.
bool OneByteUnits(int cp) { return Char_GetUnitSize(cp) == 1; }
size_t CpStep(const char* p, int cp, bool oneByteUnits) {
  return oneByteUnits && static_cast<unsigned char>(*p) < 0x80 ? 1 : CpCharLen(p, cp);
}

// ASCII a-z to A-Z, whole characters only (trail bytes stay as they are).
void CpUpper(char* p, int cp) {
  const bool oneByteUnits = OneByteUnits(cp);
  while (*p) {
    if (oneByteUnits && static_cast<unsigned char>(*p) < 0x80) {
      if (*p >= 'a' && *p <= 'z') *p = char(*p - 32);
      ++p;
      continue;
    }
    size_t n = CpCharLen(p, cp);
    if (n == 1 && *p >= 'a' && *p <= 'z') *p = char(*p - 32);
    for (size_t i = 0; i < n && *p; ++i) ++p;
  }
}

bool InUsedSlot(int index) { return index >= 0 && index < ARCHIVE_MAX_OPEN && g_archives[index]; }

void DropRef(int index) {
  if (InUsedSlot(index) && g_archives[index]->RefCount > 0) --g_archives[index]->RefCount;
}

// ---- Reading from the archive's source ----------------------------------------------------------

// Reads len bytes at offset of the disk stream.
bool DiskReadAt(ARCHIVE_CONTEXT* a, uint64_t offset, void* out, uint64_t len) {
  if (File_DiskSeek(a->DiskStream, int64_t(offset), 0) != 0) return false;
  uint8_t* dst = static_cast<uint8_t*>(out);
  while (len > 0) {
    uint32_t chunk = len > 0x40000000u ? 0x40000000u : uint32_t(len);
    if (File_DiskRead(dst, 1, chunk, a->DiskStream) != int64_t(chunk)) return false;
    while (!File_DiskIdleCheck(a->DiskStream)) Thread_SleepMs(1);
    dst += chunk;
    len -= chunk;
  }
  return true;
}

// A small read from the disk is served from the stretch read last, else reads the stretch from
// its offset on: ten thousand small files cost a few hundred reads instead of one each.
constexpr uint64_t kReadAheadSize = 64u << 10;
constexpr uint64_t kReadAheadLargest = kReadAheadSize / 4;

// Reads len bytes at offset of the archive (image or disk stream); false when they are not there.
bool ReadAt(ARCHIVE_CONTEXT* a, uint64_t offset, void* out, uint64_t len) {
  if (!AddOk(offset, len, a->ArchiveSize)) return false;
  if (len == 0) return true;
  if (a->Image) {
    memcpy(out, a->Image + offset, size_t(len));
    return true;
  }
  if (len <= kReadAheadLargest) {
    auto held = [&] {
      return a->ReadAheadLength > 0 && offset >= a->ReadAheadStart &&
             offset - a->ReadAheadStart <= a->ReadAheadLength - len;
    };
    if (!a->ReadAhead) a->ReadAhead = static_cast<uint8_t*>(Alloc(kReadAheadSize));
    if (a->ReadAhead && !held()) {
      const uint64_t n = std::min(kReadAheadSize, a->ArchiveSize - offset);
      a->ReadAheadLength = 0;
      if (DiskReadAt(a, offset, a->ReadAhead, n)) {
        a->ReadAheadStart = offset;
        a->ReadAheadLength = n;
      }
    }
    if (held()) {
      memcpy(out, a->ReadAhead + (offset - a->ReadAheadStart), size_t(len));
      return true;
    }
  }
  return DiskReadAt(a, offset, out, len);  // a large read, or the stretch could not be read
}

bool FolderTreeLoops(const ARCHIVE_CONTEXT* a);

// The tables' value that no wrong key leaves in place: the LZ block's sizes (the decoded size
// is the header's table size) or, for plain tables, the root folder's parent of all ones.
bool LzHeadFits(const uint8_t* lz, int64_t lzSize, uint64_t tableSize) {
  return lzSize >= 9 && Rd32(lz) == tableSize && Rd32(lz + 4) == uint64_t(lzSize);
}
bool RootFits(const uint8_t* table, uint64_t dirTableOffset) {
  uint64_t parent;
  memcpy(&parent, table + dirTableOffset + 8, 8);
  return parent == ~uint64_t(0);
}

// Bytes of a caller's own image (the program's archives) are not a game's: they are held uncounted.
const FileHold_Account kCallersBytes = {[](int64_t) { return true; }, [](int64_t) {}, [] { return int64_t{0}; }, ""};
// Where a packed file's bytes are charged while held: the account of the reader that opens it.
const FileHold_Account& FilesAccount(const ARCHIVE_CONTEXT* a) {
  return a->FromMemory ? kCallersBytes : FileHold_OpenAccount();
}

// `size` bytes at `offset` of the archive held in `hold`, read in pieces.
FileHold_Status ReadHeld(ARCHIVE_CONTEXT* a, uint64_t offset, uint64_t size, FileHold* hold,
                         const FileHold_Account& account) {
  uint64_t done = 0;
  return hold->ReadFrom(
      int64_t(size),
      [&](uint8_t* to, int64_t n) {
        if (!ReadAt(a, offset + done, to, uint64_t(n))) return int64_t(-1);
        done += uint64_t(n);
        return n;
      },
      account);
}

// Header and tables from the source. Logs and returns -1 for a damaged archive, 1 for keyed
// tables that the key does not unscramble (a wrong key string). The tables of a game's archive are
// held as a file read whole is, while the archive is open: one that declares more is refused.
int ReadTables(ARCHIVE_CONTEXT* a) {
  ARCHIVE_HEADER h;
  if (!ReadAt(a, 0, &h, 4)) return -1;
  if (h.Magic != ARCHIVE_MAGIC || h.Version != ARCHIVE_VERSION) {
    // Not an archive of this version: a quiet refusal unless it claims to be one.
    if (h.Magic == ARCHIVE_MAGIC) LogDamaged(a);
    return -1;
  }
  if (!ReadAt(a, 4, reinterpret_cast<uint8_t*>(&h) + 4, sizeof(h) - 4)) {
    LogDamaged(a);
    return -1;
  }
  a->Header = h;
  a->NoKey = (h.Flags & ARCHIVE_FLAG_NOKEY) ? 1 : 0;
  switch (h.CodePage) {
    case 932: case 936: case 949: case 950: case 1200: case 1201: case 1252:
    case 32764: case 32766: case 32767: case 65001:
      a->CodePage = int(h.CodePage);
      break;
    default:
      a->CodePage = 932;
  }
  if (a->FromMemory) a->CodePage = 932;

  uint64_t tableSize = h.TableSize;
  if (tableSize < sizeof(ARCHIVE_DIR_ENTRY) || h.FileTableOffset > tableSize || h.DirTableOffset > tableSize ||
      tableSize - h.DirTableOffset < sizeof(ARCHIVE_DIR_ENTRY) || h.NameTableOffset > a->ArchiveSize ||
      h.DataStart > a->ArchiveSize) {
    LogDamaged(a);
    return -1;
  }
  const FileHold_Account& account = a->FromMemory ? kCallersBytes : FileHold_DecodeShareAlways();
  std::unique_ptr<FileHold> owned(new (std::nothrow) FileHold);
  FileHold* held = owned.get();
  if (!held) return -1;
  // A refusal is said with the archive's path; a read that failed, or a decode that a pending end
  // did not stop, is damage.
  const auto fail = [&](const FileHold& refused, int result) {
    const bool said = refused.Status() != FileHold_Status::Unreadable && refused.Report(a->Path);
    if (!said && (result == 1 || !DecodeShare_EndPending())) LogDamaged(a);
    return result;
  };
  uint8_t* table = nullptr;
  if (h.Flags & ARCHIVE_FLAG_PLAIN_TABLES) {
    if (!AddOk(h.NameTableOffset, tableSize, a->ArchiveSize)) return fail(*held, -1);
    if (ReadHeld(a, h.NameTableOffset, tableSize, held, account) != FileHold_Status::Held) return fail(*held, -1);
    table = held->Data();
    if (!a->NoKey) Archive_Scramble(table, tableSize, 0, a->Key);
    if (!a->NoKey && !RootFits(table, h.DirTableOffset)) return fail(FileHold(), 1);
  } else {
    uint64_t packedSize = a->ArchiveSize - h.NameTableOffset;
    FileHold packedHold;
    if (ReadHeld(a, h.NameTableOffset, packedSize, &packedHold, account) != FileHold_Status::Held)
      return fail(packedHold, -1);
    uint8_t* packed = packedHold.Data();
    if (!a->NoKey) Archive_Scramble(packed, packedSize, 0, a->Key);
    int64_t lzSize = Archive_DecodeHuffmanBounded(packed, packedSize, nullptr, 0);
    // The LZ block's head comes first in the code data, so a damaged or cut tail leaves it whole;
    // only a wrong key makes it wrong.
    uint8_t head[8];
    if (!a->NoKey && (Archive_DecodeHuffmanHead(packed, packedSize, head, 8) != 8 ||
                      !LzHeadFits(head, lzSize, tableSize)))
      return fail(FileHold(), 1);
    // Every Huffman code is at least one bit; every LZ byte of input gives at most LZ_MAX_RATIO.
    if (lzSize < 9 || uint64_t(lzSize) / 8 > packedSize || tableSize / LZ_MAX_RATIO > uint64_t(lzSize))
      return fail(FileHold(), -1);
    FileHold lz;
    if (lz.Reserve(lzSize, account) != FileHold_Status::Held) return fail(lz, -1);
    if (Archive_DecodeHuffmanBounded(packed, packedSize, lz.Data(), uint64_t(lzSize)) != lzSize) return fail(lz, -1);
    packedHold.Release();
    if (held->Reserve(int64_t(tableSize), account) != FileHold_Status::Held) return fail(*held, -1);
    table = held->Data();
    if (Archive_DecodeLzBounded(lz.Data(), uint64_t(lzSize), table, tableSize) != int64_t(tableSize))
      return fail(FileHold(), -1);
  }
  a->Table = table;
  a->NameTable = table;
  a->FileTable = table + h.FileTableOffset;
  a->DirTable = table + h.DirTableOffset;
  a->NameTableSize = tableSize;
  a->FileTableSize = tableSize - h.FileTableOffset;
  a->DirTableSize = tableSize - h.DirTableOffset;
  a->CurrentDir = 0;
  if (FolderTreeLoops(a)) {
    a->Table = a->NameTable = a->FileTable = a->DirTable = nullptr;
    LogDamaged(a);
    return -1;
  }
  a->Tables = owned.release();
  return 0;
}

void SetKey(ARCHIVE_CONTEXT* a, const char* keyString) {
  const char* k = keyString ? keyString : ARCHIVE_DEFAULT_KEY;
  size_t n = strlen(k);
  if (n > ARCHIVE_KEYSTRING_MAX) n = ARCHIVE_KEYSTRING_MAX;
  memcpy(a->KeyString, k, n);
  a->KeyString[n] = 0;
  a->KeyStringLength = int(n);
  Archive_MakeKey(a->KeyString, n, a->Key);
}

// ---- Names and folders --------------------------------------------------------------------------

// Packs a name as the name table does: W, the byte sum of the upper-case copy, the copy itself.
// Names of up to 252 bytes are packed in place.
struct PackedName {
  uint16_t W;
  uint16_t Sum;
  const uint8_t* Upper;
  uint8_t Local[256];
  std::vector<uint8_t> Long;
};

bool PackName(const char* name, size_t len, int cp, PackedName* out) {
  if (len > 0xFFFF * 4 - 4) return false;
  out->W = uint16_t((len + 4) / 4);
  const size_t bytes = size_t(out->W) * 4;
  uint8_t* upper = out->Local;
  if (bytes > sizeof(out->Local)) {
    out->Long.assign(bytes, 0);
    upper = out->Long.data();
  } else {
    memset(upper + len, 0, bytes - len);
  }
  memcpy(upper, name, len);
  upper[len] = 0;
  CpUpper(reinterpret_cast<char*>(upper), cp);
  uint16_t sum = 0;
  for (size_t i = 0; i < len; ++i) sum = uint16_t(sum + upper[i]);
  out->Sum = sum;
  out->Upper = upper;
  return true;
}

uint64_t MaxEntries(const ARCHIVE_CONTEXT* a) { return a->FileTableSize / sizeof(ARCHIVE_FILE_ENTRY); }
uint64_t MaxDirs(const ARCHIVE_CONTEXT* a) { return a->DirTableSize / sizeof(ARCHIVE_DIR_ENTRY) + 1; }

uint64_t NameHash(uint16_t w, uint16_t sum, const uint8_t* upper, bool folder) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t(w) << 17) ^ (uint64_t(sum) << 1) ^ (folder ? 1 : 0);
  for (size_t i = 0; i < size_t(w) * 4; i += 8) {
    uint64_t v = 0;
    memcpy(&v, upper + i, size_t(w) * 4 - i < 8 ? size_t(w) * 4 - i : 8);
    h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

}  // namespace

// A folder's entries by the hash of their names and kind, in table order along each probe run, so
// the first entry of a name in the table is the one found, as a walk through the folder finds it.
// Kept in tracked memory like the tables it is made from.
struct ARCHIVE_NAME_INDEX {
  struct Folder {
    uint64_t dir;        // directory-table offset + 1; 0: an empty slot of the folder map
    uint64_t mask;       // name slots - 1
    uint64_t* hashes;    // per name slot
    uint64_t* offsets;   // per name slot: the entry's file-table offset + 1; 0 empty
  };
  uint64_t mask;         // folder slots - 1
  uint64_t used;
  Folder* folders;
};

namespace {

ARCHIVE_NAME_INDEX::Folder* FolderSlot(ARCHIVE_NAME_INDEX* x, uint64_t dir) {
  uint64_t slot = (dir * 0x9E3779B97F4A7C15ull >> 20) & x->mask;
  while (x->folders[slot].dir && x->folders[slot].dir != dir + 1) slot = (slot + 1) & x->mask;
  return &x->folders[slot];
}

// Room for one more folder: the map doubles when it is half full. False when memory runs out.
bool RoomForFolder(ARCHIVE_NAME_INDEX* x) {
  if (x->folders && (x->used + 1) * 2 <= x->mask + 1) return true;
  const uint64_t slots = x->folders ? (x->mask + 1) * 2 : 16;
  auto* grown = static_cast<ARCHIVE_NAME_INDEX::Folder*>(Alloc(slots * sizeof(ARCHIVE_NAME_INDEX::Folder)));
  if (!grown) return false;
  memset(static_cast<void*>(grown), 0, size_t(slots) * sizeof(ARCHIVE_NAME_INDEX::Folder));
  ARCHIVE_NAME_INDEX::Folder* old = x->folders;
  const uint64_t oldSlots = old ? x->mask + 1 : 0;
  x->folders = grown;
  x->mask = slots - 1;
  for (uint64_t i = 0; i < oldSlots; ++i)
    if (old[i].dir) *FolderSlot(x, old[i].dir - 1) = old[i];
  if (old) Memory_Free(old);
  return true;
}

void FreeNameIndex(ARCHIVE_NAME_INDEX* x) {
  if (!x) return;
  for (uint64_t i = 0; x->folders && i <= x->mask; ++i)
    if (x->folders[i].dir) Memory_Free(x->folders[i].hashes);
  if (x->folders) Memory_Free(x->folders);
  Memory_Free(x);
}

// The folder's index, made at its first lookup from the entries a walk through it would see; null
// when memory runs out (the lookup then walks the folder).
const ARCHIVE_NAME_INDEX::Folder* FolderIndex(ARCHIVE_CONTEXT* a, uint64_t dirOffset, const ARCHIVE_DIR_ENTRY& d) {
  if (!a->NameIndex) {
    a->NameIndex = static_cast<ARCHIVE_NAME_INDEX*>(Alloc(sizeof(ARCHIVE_NAME_INDEX)));
    if (!a->NameIndex) return nullptr;
    memset(static_cast<void*>(a->NameIndex), 0, sizeof(ARCHIVE_NAME_INDEX));
  }
  ARCHIVE_NAME_INDEX* x = a->NameIndex;
  if (x->folders) {
    ARCHIVE_NAME_INDEX::Folder* known = FolderSlot(x, dirOffset);
    if (known->dir) return known;
  }
  if (!RoomForFolder(x)) return nullptr;
  const uint64_t count = d.EntryCount < MaxEntries(a) ? d.EntryCount : MaxEntries(a);
  uint64_t slots = 16;
  while (slots < count * 2) slots *= 2;
  auto* arrays = static_cast<uint64_t*>(Alloc(slots * 2 * sizeof(uint64_t)));
  if (!arrays) return nullptr;
  memset(arrays, 0, size_t(slots) * 2 * sizeof(uint64_t));
  ARCHIVE_NAME_INDEX::Folder f{dirOffset + 1, slots - 1, arrays, arrays + slots};
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t off = d.FirstEntryOffset + i * sizeof(ARCHIVE_FILE_ENTRY);
    ARCHIVE_FILE_ENTRY e;
    if (d.FirstEntryOffset > a->FileTableSize || !Archive_GetFileEntry(a, off, &e)) break;  // none beyond
    uint16_t w, sum;
    const uint8_t *upper, *written;
    if (!Archive_GetName(a, e.NameOffset, &w, &sum, &upper, &written)) continue;
    const uint64_t h = NameHash(w, sum, upper, (e.Attributes & ARCHIVE_ATTR_DIRECTORY) != 0);
    uint64_t slot = h & f.mask;
    while (f.offsets[slot]) slot = (slot + 1) & f.mask;
    f.hashes[slot] = h;
    f.offsets[slot] = off + 1;
  }
  ARCHIVE_NAME_INDEX::Folder* slot = FolderSlot(x, dirOffset);
  *slot = f;
  ++x->used;
  return slot;
}

// The lookup through the folder's entries in table order, as the tables hold them.
bool FindInDirByWalk(const ARCHIVE_CONTEXT* a, const ARCHIVE_DIR_ENTRY& d, const PackedName& packed, bool wantFolder,
                     uint64_t* fileOffset) {
  const uint64_t count = d.EntryCount < MaxEntries(a) ? d.EntryCount : MaxEntries(a);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t off = d.FirstEntryOffset + i * sizeof(ARCHIVE_FILE_ENTRY);
    ARCHIVE_FILE_ENTRY e;
    if (d.FirstEntryOffset > a->FileTableSize || !Archive_GetFileEntry(a, off, &e)) return false;
    if (((e.Attributes & ARCHIVE_ATTR_DIRECTORY) != 0) != wantFolder) continue;
    uint16_t w, sum;
    const uint8_t *upper, *written;
    if (!Archive_GetName(a, e.NameOffset, &w, &sum, &upper, &written)) continue;
    if (w != packed.W || sum != packed.Sum || memcmp(upper, packed.Upper, size_t(w) * 4) != 0) continue;
    *fileOffset = off;
    return true;
  }
  return false;
}

// The entry of a folder with that name and kind; false when there is none.
bool FindInDir(const ARCHIVE_CONTEXT* a, uint64_t dirOffset, const char* name, size_t len, bool wantFolder,
               uint64_t* fileOffset) {
  ARCHIVE_DIR_ENTRY d;
  PackedName packed;
  if (!Archive_GetDirEntry(a, dirOffset, &d) || !PackName(name, len, a->CodePage, &packed)) return false;
  // The index is a cache of the tables: made on a context that is otherwise only read.
  const ARCHIVE_NAME_INDEX::Folder* f = FolderIndex(const_cast<ARCHIVE_CONTEXT*>(a), dirOffset, d);
  if (!f) return FindInDirByWalk(a, d, packed, wantFolder, fileOffset);
  const uint64_t h = NameHash(packed.W, packed.Sum, packed.Upper, wantFolder);
  for (uint64_t slot = h & f->mask; f->offsets[slot]; slot = (slot + 1) & f->mask) {
    if (f->hashes[slot] != h) continue;
    const uint64_t off = f->offsets[slot] - 1;
    ARCHIVE_FILE_ENTRY e;
    uint16_t w, sum;
    const uint8_t *upper, *written;
    if (!Archive_GetFileEntry(a, off, &e) || ((e.Attributes & ARCHIVE_ATTR_DIRECTORY) != 0) != wantFolder ||
        !Archive_GetName(a, e.NameOffset, &w, &sum, &upper, &written))
      continue;
    if (w != packed.W || sum != packed.Sum || memcmp(upper, packed.Upper, size_t(w) * 4) != 0) continue;
    *fileOffset = off;
    return true;
  }
  return false;
}

// The folder a folder entry stands for.
bool DirOfEntry(const ARCHIVE_CONTEXT* a, uint64_t fileOffset, uint64_t* dirOffset) {
  ARCHIVE_FILE_ENTRY e;
  ARCHIVE_DIR_ENTRY d;
  if (!Archive_GetFileEntry(a, fileOffset, &e) || !(e.Attributes & ARCHIVE_ATTR_DIRECTORY)) return false;
  if (!Archive_GetDirEntry(a, e.DataOffset, &d)) return false;
  *dirOffset = e.DataOffset;
  return true;
}

// Walks path from *dir. Returns true when the whole path was walked; otherwise *stop points to the
// component where the walk stopped and *dir is the last folder reached.
bool Walk(const ARCHIVE_CONTEXT* a, uint64_t* dir, const char* path, const char** stop) {
  const char* p = path;
  const bool oneByteUnits = OneByteUnits(a->CodePage);
  if (CpIsSep(p)) {
    *dir = 0;
    while (CpIsSep(p)) ++p;
  }
  while (*p) {
    const char* start = p;
    while (*p && !CpIsSep(p)) p += CpStep(p, a->CodePage, oneByteUnits);
    size_t len = size_t(p - start);
    uint64_t entry, next;
    if (!FindInDir(a, *dir, start, len, true, &entry) || !DirOfEntry(a, entry, &next)) {
      *stop = start;
      return false;
    }
    *dir = next;
    while (CpIsSep(p)) ++p;
  }
  *stop = p;
  return true;
}

bool HasSep(const char* p, int cp) {
  const bool oneByteUnits = OneByteUnits(cp);
  for (; *p; p += CpStep(p, cp, oneByteUnits))
    if (CpIsSep(p)) return true;
  return false;
}

// The stored length of a file's data and its checks; false for a damaged entry.
bool StoredLength(const ARCHIVE_CONTEXT* a, const ARCHIVE_FILE_ENTRY& e, uint64_t* stored) {
  uint64_t s = e.DataSize, l = e.LzSize, h = e.HuffmanSize;
  uint64_t k = a->Header.HuffmanKB;
  uint64_t p = l != ARCHIVE_NONE ? l : s;
  uint64_t len;
  if (h == ARCHIVE_NONE) {
    len = p;
  } else if (k == ARCHIVE_HUFFMAN_WHOLE || p <= k * 2048) {
    len = h;
  } else {
    // Both parts lie in the archive; checked apart, so that their sum cannot wrap.
    if (h > a->ArchiveSize || p - k * 2048 > a->ArchiveSize) return false;
    len = h + (p - k * 2048);
  }
  // Every byte of the stage, and of the file behind an LZ stage, must be producible from the
  // stored bytes, so no size from the entry allocates more than the archive can explain.
  // An LZ block states its decoded size in 32 bits.
  if (l != ARCHIVE_NONE && (l < 9 || s / LZ_MAX_RATIO > l || s > 0xFFFFFFFFu)) return false;
  if (h != ARCHIVE_NONE && len == h && p / 8 > h) return false;  // whole: at least one bit per byte
  if (!AddOk(a->Header.DataStart, e.DataOffset, a->ArchiveSize)) return false;
  if (!AddOk(a->Header.DataStart + e.DataOffset, len, a->ArchiveSize)) return false;
  *stored = len;
  return true;
}

// Unpacks a stored area (already unscrambled) into the file's S bytes. False for a damaged block,
// a decode stopped by a pending end, or room for the LZ block refused (`stage` says why).
bool Unpack(const ARCHIVE_CONTEXT* a, const ARCHIVE_FILE_ENTRY& e, const uint8_t* stored, uint64_t storedLen,
            uint8_t* out, FileHold* stage) {
  uint64_t s = e.DataSize, l = e.LzSize, h = e.HuffmanSize;
  uint64_t k = a->Header.HuffmanKB;
  bool lz = l != ARCHIVE_NONE;
  uint64_t p = lz ? l : s;
  uint8_t* stageBytes = out;
  if (h != ARCHIVE_NONE && lz) {
    if (stage->Reserve(int64_t(p), FilesAccount(a)) != FileHold_Status::Held) return false;
    stageBytes = stage->Data();
  }
  bool ok = true;
  if (h == ARCHIVE_NONE) {
    stageBytes = const_cast<uint8_t*>(stored);  // the LZ block as stored
  } else if (k == ARCHIVE_HUFFMAN_WHOLE || p <= k * 2048) {
    ok = Archive_DecodeHuffmanBounded(stored, storedLen, stageBytes, p) == int64_t(p);
  } else {
    uint64_t span = k * 1024;
    ok = Archive_DecodeHuffmanBounded(stored, h, stageBytes, span * 2) == int64_t(span * 2);
    if (ok) {
      memmove(stageBytes + p - span, stageBytes + span, size_t(span));
      memcpy(stageBytes + span, stored + h, size_t(p - span * 2));
    }
  }
  if (ok && lz) ok = Archive_DecodeLzBounded(stageBytes, p, out, s) == int64_t(s);
  stage->Release();
  return ok;
}

// A packed file that did not unpack: a refusal of its room is said, as is a damaged archive,
// unless a pending end stopped the decode.
void UnpackFailed(const ARCHIVE_CONTEXT* a, const FileHold& stage, const char16_t* name) {
  if (!stage.Report(name) && !DecodeShare_EndPending()) LogDamaged(a);
}

bool FileKey(const ARCHIVE_CONTEXT* a, uint64_t dirOffset, uint64_t fileOffset, uint8_t key[ARCHIVE_KEY_SIZE]) {
  uint8_t buf[2048];
  int n = Archive_MakeFileKeyString(a, dirOffset, fileOffset, buf);
  if (n < 0) return false;
  Archive_MakeKey(buf, size_t(n), key);
  return true;
}

// Scrambles (or unscrambles) every file's stored area below dir. Each folder and each entry is
// visited once, from an explicit stack: a looping or deeply chained table can neither recurse
// without end nor make the walk grow with the square of the table. A folder stops at an entry it
// cannot read or has already seen; only a damaged table has either.
void UnkeyDir(ARCHIVE_CONTEXT* a, uint64_t rootDir) {
  std::unordered_set<uint64_t> seenDirs, seenEntries;
  std::vector<uint64_t> pending{rootDir};
  while (!pending.empty()) {
    uint64_t dirOffset = pending.back();
    pending.pop_back();
    ARCHIVE_DIR_ENTRY d;
    if (!seenDirs.insert(dirOffset).second || !Archive_GetDirEntry(a, dirOffset, &d)) continue;
    uint64_t count = d.EntryCount < MaxEntries(a) ? d.EntryCount : MaxEntries(a);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t off = d.FirstEntryOffset + i * sizeof(ARCHIVE_FILE_ENTRY);
      ARCHIVE_FILE_ENTRY e;
      if (d.FirstEntryOffset > a->FileTableSize || !Archive_GetFileEntry(a, off, &e)) break;
      if (!seenEntries.insert(off).second) break;
      if (e.Attributes & ARCHIVE_ATTR_DIRECTORY) {
        uint64_t sub;
        if (DirOfEntry(a, off, &sub)) pending.push_back(sub);
        continue;
      }
      uint64_t stored;
      if (e.DataSize == 0) continue;
      if (!StoredLength(a, e, &stored)) continue;  // a damaged file stays as it is; reading it fails
      uint8_t key[ARCHIVE_KEY_SIZE];
      if (!FileKey(a, dirOffset, off, key)) continue;
      Archive_Scramble(a->Image + a->Header.DataStart + e.DataOffset, stored, e.DataSize, key);
    }
  }
}

// Whether a folder contains itself or one of its ancestors, or two folders share an entry: then
// every walk of the tree would go round without end, so the archive is damaged. Each folder and
// entry is visited once, from an explicit stack.
bool FolderTreeLoops(const ARCHIVE_CONTEXT* a) {
  std::unordered_set<uint64_t> seenDirs{0}, seenEntries;
  std::vector<uint64_t> pending{0};
  while (!pending.empty()) {
    uint64_t dirOffset = pending.back();
    pending.pop_back();
    ARCHIVE_DIR_ENTRY d;
    if (!Archive_GetDirEntry(a, dirOffset, &d)) continue;
    uint64_t count = d.EntryCount < MaxEntries(a) ? d.EntryCount : MaxEntries(a);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t off = d.FirstEntryOffset + i * sizeof(ARCHIVE_FILE_ENTRY);
      ARCHIVE_FILE_ENTRY e;
      if (d.FirstEntryOffset > a->FileTableSize || !Archive_GetFileEntry(a, off, &e)) break;
      if (!seenEntries.insert(off).second) return true;
      uint64_t sub;
      if ((e.Attributes & ARCHIVE_ATTR_DIRECTORY) && DirOfEntry(a, off, &sub)) {
        if (!seenDirs.insert(sub).second) return true;
        pending.push_back(sub);
      }
    }
  }
  return false;
}

// ---- Archive find records -----------------------------------------------------------------------

bool EntryName(const ARCHIVE_CONTEXT* a, const ARCHIVE_FILE_ENTRY& e, const uint8_t** upper,
               const uint8_t** written, size_t* units) {
  uint16_t w, sum;
  if (!Archive_GetName(a, e.NameOffset, &w, &sum, upper, written)) return false;
  *units = size_t(w) * 4;
  return true;
}

// The text up to its first zero byte, followed by zeros wide enough to end it in any code page
// (a converter reading 2- or 4-byte units stops inside the string).
std::string Bounded(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n]) ++n;
  std::string r(reinterpret_cast<const char*>(p), n);
  r.append(4, '\0');
  return r;
}

int FindNextEntry(ARCHIVE_FIND* f, FILE_FIND_ENTRY* entry) {
  ARCHIVE_CONTEXT* a = f->Archive;
  ARCHIVE_DIR_ENTRY d;
  if (!Archive_GetDirEntry(a, f->Dir, &d)) return -1;
  uint64_t count = d.EntryCount < MaxEntries(a) ? d.EntryCount : MaxEntries(a);
  bool root = d.ParentDirOffset == ARCHIVE_NONE;
  for (;;) {
    int64_t i = f->Next;
    if (uint64_t(i) < count) {
      f->Next++;
      uint64_t off = d.FirstEntryOffset + uint64_t(i) * sizeof(ARCHIVE_FILE_ENTRY);
      ARCHIVE_FILE_ENTRY e;
      const uint8_t *upper, *written;
      size_t units;
      if (d.FirstEntryOffset > a->FileTableSize || !Archive_GetFileEntry(a, off, &e)) return -1;
      if (!EntryName(a, e, &upper, &written, &units)) continue;
      if (!Archive_WildcardMatch(f->Pattern, Bounded(upper, units).c_str())) continue;
      if (entry) {
        memset(entry, 0, sizeof(*entry));
        std::string n = Bounded(written, units);
        Char_ConvertString(n.c_str(), -1, a->CodePage, entry->Name, sizeof(entry->Name), WideFormat());
        entry->DirFlag = (e.Attributes & ARCHIVE_ATTR_DIRECTORY) ? 1 : 0;
        entry->Size = entry->DirFlag ? 0 : e.DataSize;
        FILETIME ct{uint32_t(e.CreateTime), uint32_t(e.CreateTime >> 32)};
        FILETIME wt{uint32_t(e.LastWriteTime), uint32_t(e.LastWriteTime >> 32)};
        Window_FileTimeToLocalDate(&ct, &entry->CreateTime);
        Window_FileTimeToLocalDate(&wt, &entry->LastWriteTime);
      }
      return 0;
    }
    const char* dots = nullptr;
    if (uint64_t(i) == count) dots = ".";
    else if (uint64_t(i) == count + 1 && !root) dots = "..";
    else return -1;
    f->Next++;
    if (!Archive_WildcardMatch(f->Pattern, dots)) continue;
    if (entry) {
      memset(entry, 0, sizeof(*entry));
      for (size_t k = 0; dots[k]; ++k) entry->Name[k] = char16_t(dots[k]);
      entry->DirFlag = 1;
    }
    return 0;
  }
}

// Starts listing pattern (archive code page) inside the archive.
int FindFirstInArchive(ARCHIVE_CONTEXT* a, const char* pattern, ARCHIVE_FIND* f, FILE_FIND_ENTRY* entry) {
  while (!Archive_CheckIdle(a)) Thread_SleepMs(0);
  f->Archive = a;
  const char* last = nullptr;
  for (const char* p = pattern; *p; p += CpCharLen(p, a->CodePage))
    if (CpIsSep(p) || *p == ':') last = p;
  std::string folder = last ? std::string(pattern, size_t(last - pattern)) : std::string();
  const char* name = last ? last + 1 : pattern;
  size_t nlen = strlen(name);
  if (nlen >= sizeof(f->Pattern)) return -1;
  memcpy(f->Pattern, name, nlen + 1);
  CpUpper(f->Pattern, a->CodePage);
  f->Dir = a->CurrentDir;
  if (last) {
    if (folder.empty()) folder = std::string(1, *last);  // "\*": the root
    CpUpper(folder.data(), a->CodePage);
    uint64_t saved = a->CurrentDir;
    int r = Archive_ChangeDir(a, folder.c_str());
    f->Dir = a->CurrentDir;
    a->CurrentDir = saved;
    if (r != 0) return -1;
  }
  f->Next = 0;
  return FindNextEntry(f, entry);
}

// ---- Open-archive table -------------------------------------------------------------------------

void CloseSlot(int i) {
  Archive_Close(&g_archives[i]->Context);
  delete g_archives[i];
  g_archives[i] = nullptr;
  --g_archiveCount;
}

void CopyName(char16_t* dst, const char16_t* src, size_t units) {
  size_t n = 0;
  while (src[n] && n + 1 < units) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
}

bool SameName(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

size_t WLen(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

const char16_t* Extension() { return g_extensionLength ? g_extension : u"VZA"; }

// The archive name of a candidate folder: upper-case, with "." and the extension.
void ArchiveName(const char16_t* folder, size_t units, char16_t* out, size_t outUnits) {
  size_t n = 0;
  for (size_t i = 0; i < units && n + 1 < outUnits; ++i) out[n++] = folder[i];
  const char16_t* ext = Extension();
  if (n + 1 < outUnits) out[n++] = u'.';
  for (size_t i = 0; ext[i] && n + 1 < outUnits; ++i)
    out[n++] = (ext[i] >= u'a' && ext[i] <= u'z') ? char16_t(ext[i] - 32) : ext[i];
  out[n] = 0;
}

// Whether the folder full[0, units) lies below the game's folder.
bool BelowGameFolder(const char16_t* full, size_t units) {
  size_t g = g_gameFolderUnits;
  return units > g && memcmp(full, g_gameFolder, g * sizeof(char16_t)) == 0 &&
         (full[g] == u'\\' || full[g] == u'/');
}

// Whether the archive file `path` lies below the game's folder where links lead: an archive that is
// a link out of the game folder (or lies in a folder that is one) stands in for nothing, so that a
// game cannot have files elsewhere on the machine read as its own. The game folder's path is the
// system's as it was given ("\" may be a character of its names); below it "\" separates names.
bool RealBelowGameFolder(const char16_t* path) {
  EnsureSetUp();  // the game folder is the current folder until one is set
  char16_t folder[1536], real[1536], full[1536], upper[1536];
  const int f = File_GetRealPath(g_gameFolderAsGiven, folder, sizeof(folder));
  File_ToFullPath(path, full, sizeof(full), nullptr);
  CopyName(upper, full, 1536);
  Char_StrUpr(WideFormat(), upper);
  if (f < 0 || !BelowGameFolder(upper, WLen(upper))) return false;
  size_t g = size_t(f);
  while (g > 0 && (folder[g - 1] == u'\\' || folder[g - 1] == u'/')) --g;
  // The names below the game folder after its real path.
  size_t n = g;
  for (const char16_t* c = full + g_gameFolderUnits; *c && n + 1 < 1536; ++c) folder[n++] = *c == u'\\' ? u'/' : *c;
  folder[n] = 0;
  const int r = File_GetRealPath(folder, real, sizeof(real));
  return r > int(g) && memcmp(real, folder, g * sizeof(char16_t)) == 0 && real[g] == u'/';
}

int g_lowestFree = 0;  // no slot below it is free

int FreeStreamSlot() {
  for (int i = g_lowestFree; i < ARCHIVE_MAX_STREAMS; ++i) {
    if (!g_streams[i]) {
      g_lowestFree = i + 1;
      return i;
    }
  }
  return -1;
}

void ReleaseStreamSlot(int i) {
  g_streams[i] = nullptr;
  if (i < g_lowestFree) g_lowestFree = i;
}

STREAM_RECORD* RecordOf(uintptr_t handle) {
  if ((handle & 0xF0000000u) != ARCHIVE_HANDLE_TAG) return nullptr;
  uintptr_t slot = handle & 0x0FFFFFFFu;
  if (slot >= ARCHIVE_MAX_STREAMS) return nullptr;
  return g_streams[slot];
}

void CompletePending(ARCHIVE_STREAM* s) {
  while (!Archive_StreamIdleCheck(s)) Thread_SleepMs(1);
}

const STREAM_FUNCTIONS kDirTable = ARCHIVE_DIR_STREAM_FUNCTIONS_INIT;

}  // namespace

// ---- Table access -------------------------------------------------------------------------------

bool Archive_GetFileEntry(const ARCHIVE_CONTEXT* a, uint64_t offset, ARCHIVE_FILE_ENTRY* out) {
  if (!a->FileTable || offset > a->FileTableSize || a->FileTableSize - offset < sizeof(ARCHIVE_FILE_ENTRY))
    return false;
  memcpy(out, a->FileTable + offset, sizeof(*out));
  return true;
}

bool Archive_GetDirEntry(const ARCHIVE_CONTEXT* a, uint64_t offset, ARCHIVE_DIR_ENTRY* out) {
  if (!a->DirTable || offset > a->DirTableSize || a->DirTableSize - offset < sizeof(ARCHIVE_DIR_ENTRY)) return false;
  memcpy(out, a->DirTable + offset, sizeof(*out));
  return true;
}

bool Archive_GetName(const ARCHIVE_CONTEXT* a, uint64_t offset, uint16_t* words, uint16_t* sum,
                     const uint8_t** upper, const uint8_t** name) {
  if (!a->NameTable || offset > a->NameTableSize || a->NameTableSize - offset < 4) return false;
  const uint8_t* p = a->NameTable + offset;
  uint16_t w = Rd16(p);
  if (a->NameTableSize - offset - 4 < uint64_t(w) * 8) return false;
  *words = w;
  *sum = Rd16(p + 2);
  *upper = p + 4;
  *name = p + 4 + size_t(w) * 4;
  return true;
}

int Archive_MakeFileKeyString(const ARCHIVE_CONTEXT* a, uint64_t dirOffset, uint64_t fileOffset,
                              uint8_t* buffer) {
  size_t n = 0;
  auto append = [&](const uint8_t* p, size_t max) {
    for (size_t i = 0; i < max && p[i] && n < ARCHIVE_FILE_KEYSTRING_MAX; ++i) buffer[n++] = p[i];
  };
  append(reinterpret_cast<const uint8_t*>(a->KeyString), size_t(a->KeyStringLength));
  ARCHIVE_FILE_ENTRY e;
  uint16_t w, sum;
  const uint8_t *upper, *name;
  if (!Archive_GetFileEntry(a, fileOffset, &e) || !Archive_GetName(a, e.NameOffset, &w, &sum, &upper, &name))
    return -1;
  append(upper, size_t(w) * 4);
  // The containing folders, innermost first, without the root. The walk ends once the string is
  // full: every folder name adds a byte, so no more than that many steps are ever needed, and a
  // looping or endless chain costs no more than a deep one.
  uint64_t d = dirOffset;
  uint64_t steps = MaxDirs(a) < ARCHIVE_FILE_KEYSTRING_MAX ? MaxDirs(a) : ARCHIVE_FILE_KEYSTRING_MAX;
  for (uint64_t guard = steps; guard > 0 && n < ARCHIVE_FILE_KEYSTRING_MAX; --guard) {
    ARCHIVE_DIR_ENTRY de;
    if (!Archive_GetDirEntry(a, d, &de)) return -1;
    if (de.ParentDirOffset == ARCHIVE_NONE) break;
    ARCHIVE_FILE_ENTRY fe;
    if (!Archive_GetFileEntry(a, de.FileEntryOffset, &fe) ||
        !Archive_GetName(a, fe.NameOffset, &w, &sum, &upper, &name))
      return -1;
    append(upper, size_t(w) * 4);
    d = de.ParentDirOffset;
  }
  buffer[n] = 0;
  return int(n);
}

int Archive_ReadScrambled(void* buffer, uint32_t length, uint32_t lengthHigh, uintptr_t diskStream,
                          const uint8_t* key, int64_t phaseBase) {
  uint64_t len = (uint64_t(lengthHigh) << 32) | length;
  uint64_t before = uint64_t(File_DiskTell(diskStream));
  if (len > 0xFFFFFFFFu) return -1;
  if (len && File_DiskRead(buffer, uint32_t(len), 1, diskStream) != 1) return -1;
  while (!File_DiskIdleCheck(diskStream)) Thread_SleepMs(1);
  if (key) Archive_Scramble(buffer, len, phaseBase == -1 ? before : uint64_t(phaseBase), key);
  return 0;
}

// ---- Archive contexts ---------------------------------------------------------------------------

namespace {

// Archive_OpenFromFile, with ReadTables' reason when the tables do not read.
int OpenFromFile(ARCHIVE_CONTEXT* a, const char16_t* path, const char* keyString) {
  if (a->InUse) return -1;
  Archive_Clear(a);
  uintptr_t s = File_DiskOpen(path, 0, 1, 0);
  if (!s) return -1;
  if (!RealBelowGameFolder(path)) {
    File_DiskClose(s);
    return -1;
  }
  a->DiskStream = s;
  CopyName(a->Path, path, 1024);
  SetKey(a, keyString);
  File_DiskSeek(s, 0, 2);
  a->ArchiveSize = uint64_t(File_DiskTell(s));
  File_DiskSeek(s, 0, 0);
  if (int r = ReadTables(a)) {
    File_DiskClose(s);
    Archive_Clear(a);
    return r;
  }
  a->InUse = 1;
  return 0;
}

}  // namespace

int Archive_OpenFromFile(ARCHIVE_CONTEXT* a, const char16_t* path, const char* keyString) {
  return OpenFromFile(a, path, keyString) == 0 ? 0 : -1;
}

int Archive_CheckKey(const char16_t* path) {
  ARCHIVE_CONTEXT a;
  Archive_Clear(&a);
  const int r = OpenFromFile(&a, path, g_keyStringSet ? g_keyString : nullptr);
  if (r == 0) Archive_Close(&a);
  return r;
}

int Archive_OpenFromFileUseMem(ARCHIVE_CONTEXT* a, const char16_t* path, const char* keyString, int async,
                               const FileHold_Account& account, int64_t most) {
  if (a->InUse) return -1;
  Archive_Clear(a);
  uintptr_t s = File_DiskOpen(path, 0, 1, 0);
  if (!s) return -1;
  if (!RealBelowGameFolder(path)) {
    File_DiskClose(s);
    return -1;
  }
  CopyName(a->Path, path, 1024);
  SetKey(a, keyString);
  // Measured from the open file and read in pieces that a pending end stops: an archive not held
  // is read from the disk.
  FileHold* hold = new (std::nothrow) FileHold;
  bool ok = hold && hold->ReadStream(*File_GetDiskStreamFunctions(), s, account, most) == FileHold_Status::Held;
  if (ok) {
    a->Preloaded = hold;
    a->Image = hold->Data();
    a->ImageSize = uint64_t(hold->Size());
    a->ArchiveSize = a->ImageSize;
    ok = ReadTables(a) == 0;
  }
  if (!ok) {
    delete hold;
    File_DiskClose(s);
    Archive_Clear(a);
    return -1;
  }
  a->InMemory = 1;
  a->PreloadPending = 1;
  a->PreloadStream = s;
  a->InUse = 1;
  if (!async)
    while (!Archive_CheckIdle(a)) Thread_SleepMs(0);
  return 0;
}

int Archive_OpenFromMemory(ARCHIVE_CONTEXT* a, const void* image, uint64_t size, int copy, int readOnly,
                           const char* keyString, const char16_t* name) {
  if (a->InUse || !image) return -1;
  Archive_Clear(a);
  SetKey(a, keyString);
  if (name) CopyName(a->Path, name, 1024);
  uint8_t* img = const_cast<uint8_t*>(static_cast<const uint8_t*>(image));
  if (copy) {
    uint8_t* c = static_cast<uint8_t*>(Alloc(size));
    if (!c) return -1;
    memcpy(c, image, size_t(size));
    a->CallerImage = static_cast<const uint8_t*>(image);
    a->Copied = 1;
    img = c;
  }
  a->Image = img;
  a->ImageSize = size;
  a->ArchiveSize = size;
  a->InMemory = 1;
  a->FromMemory = 1;
  a->ReadOnly = copy ? 0 : readOnly;
  if (ReadTables(a) != 0) {
    if (a->Copied) Memory_Free(img);
    Archive_Clear(a);
    return -1;
  }
  a->InUse = 1;
  if (!a->ReadOnly && !a->NoKey) Archive_UnkeyAll(a, 0, nullptr);
  return 0;
}

int Archive_CheckIdle(ARCHIVE_CONTEXT* a) {
  if (!a->PreloadPending) return 1;
  if (!File_DiskIdleCheck(a->PreloadStream)) return 0;
  File_DiskClose(a->PreloadStream);
  a->PreloadStream = 0;
  a->PreloadPending = 0;
  if (!a->NoKey) Archive_UnkeyAll(a, 0, nullptr);
  return 1;
}

int Archive_Close(ARCHIVE_CONTEXT* a) {
  if (!a->InUse) return 0;
  while (!Archive_CheckIdle(a)) Thread_SleepMs(0);
  if (a->FromMemory && !a->Copied && !a->ReadOnly && !a->NoKey) Archive_UnkeyAll(a, 0, nullptr);
  delete a->Tables;
  FreeNameIndex(a->NameIndex);
  if (a->ReadAhead) Memory_Free(a->ReadAhead);
  if (a->DiskStream) File_DiskClose(a->DiskStream);
  if (a->Preloaded) delete a->Preloaded;
  else if (a->Image && (!a->FromMemory || a->Copied)) Memory_Free(a->Image);
  Archive_Clear(a);
  return 0;
}

void Archive_Clear(ARCHIVE_CONTEXT* a) { memset(a, 0, sizeof(*a)); }

int Archive_CloseAndClear(ARCHIVE_CONTEXT* a) {
  Archive_Close(a);
  Archive_Clear(a);
  return 0;
}

void* Archive_GetFileImage(ARCHIVE_CONTEXT* a) { return a->InMemory ? a->Image : nullptr; }

int Archive_GetFileInfo(ARCHIVE_CONTEXT* a, int charFormat, const void* path, int* position, int* size) {
  char inner[1536];
  if (Char_ConvertString(path, -1, charFormat, inner, sizeof(inner), a->CodePage) <= 0) return -1;
  uint64_t fileOffset, dirOffset;
  if (Archive_FindFile(a, inner, &fileOffset, &dirOffset) != 0) return -1;
  ARCHIVE_FILE_ENTRY e;
  Archive_GetFileEntry(a, fileOffset, &e);
  if (position) *position = int(a->Header.DataStart + e.DataOffset);
  if (size) *size = int(e.DataSize);
  return 0;
}

int Archive_UnkeyAll(ARCHIVE_CONTEXT* a, uint64_t dirOffset, void*) {
  if (!a->InMemory || !a->Image || a->NoKey) return -1;
  UnkeyDir(a, dirOffset);
  return 0;
}

int Archive_ChangeDir(ARCHIVE_CONTEXT* a, const char* path) {
  if (!path) return -1;
  if (strcmp(path, ".") == 0) return 0;
  if (strcmp(path, "\\") == 0 || strcmp(path, "/") == 0) {
    a->CurrentDir = 0;
    return 0;
  }
  if (strcmp(path, "..") == 0) {
    ARCHIVE_DIR_ENTRY d;
    if (!Archive_GetDirEntry(a, a->CurrentDir, &d) || d.ParentDirOffset == ARCHIVE_NONE) return -1;
    ARCHIVE_DIR_ENTRY parent;
    if (!Archive_GetDirEntry(a, d.ParentDirOffset, &parent)) return -1;
    a->CurrentDir = d.ParentDirOffset;
    return 0;
  }
  uint64_t dir = a->CurrentDir;
  const char* stop;
  bool ok = Walk(a, &dir, path, &stop);
  a->CurrentDir = dir;
  return ok ? 0 : -1;
}

int Archive_FindFile(ARCHIVE_CONTEXT* a, const char* path, uint64_t* fileOffset, uint64_t* dirOffset) {
  uint64_t dir = a->CurrentDir;
  const char* name = path;
  if (HasSep(path, a->CodePage)) {
    if (Walk(a, &dir, path, &name)) return -1;  // the path names a folder
  }
  // The component where the walk stopped, up to the next separator.
  size_t len = 0;
  const bool oneByteUnits = OneByteUnits(a->CodePage);
  while (name[len] && !CpIsSep(name + len)) len += CpStep(name + len, a->CodePage, oneByteUnits);
  if (len == 0) return -1;
  uint64_t off;
  if (!FindInDir(a, dir, name, len, false, &off)) return -1;
  *fileOffset = off;
  *dirOffset = dir;
  return 0;
}

int Archive_WildcardMatch(const char* pattern, const char* name) {
  const char* p = pattern;
  const char* n = name;
  while (*p) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return 1;  // a trailing "*" takes the rest
      // Up to the next occurrence of the character after the "*", never a later one.
      while (*n && *n != *p) ++n;
      if (!*n) return 0;
      continue;
    }
    if (!*n) return 0;
    if (*p != '?' && *p != *n) return 0;
    ++p;
    ++n;
  }
  return *n ? 0 : 1;
}

// ---- Archive streams ----------------------------------------------------------------------------

namespace {

// The path a refusal of a packed file names: the one the game named, else the archive's path with
// the path inside it.
std::u16string EntryName(const ARCHIVE_CONTEXT* a, const char* inner, const char16_t* named) {
  if (named) return named;
  char16_t wide[1536];
  if (Char_ConvertString(inner, -1, a->CodePage, wide, sizeof(wide), WideFormat()) <= 0) wide[0] = 0;
  return std::u16string(a->Path) + u"/" + wide;
}

int OpenStream(ARCHIVE_STREAM* s, ARCHIVE_CONTEXT* a, const char* path, int async, const char16_t* named) {
  while (!Archive_CheckIdle(a)) Thread_SleepMs(0);
  memset(s, 0, sizeof(*s));
  s->Archive = a;
  s->Async = async;
  uint64_t fileOffset, dirOffset;
  if (Archive_FindFile(a, path, &fileOffset, &dirOffset) != 0) return -1;
  s->FileEntryOffset = fileOffset;
  Archive_GetFileEntry(a, fileOffset, &s->Entry);
  const ARCHIVE_FILE_ENTRY& e = s->Entry;
  uint64_t stored;
  if (!StoredLength(a, e, &stored)) {
    LogDamaged(a);
    return -1;
  }
  s->NoKey = a->NoKey;
  if (!s->NoKey && !FileKey(a, dirOffset, fileOffset, s->Key)) {
    LogDamaged(a);
    return -1;
  }
  s->FilePosition = a->Header.DataStart + e.DataOffset;
  // An empty file reads as nothing whatever is stored for it (its stored area is never unkeyed).
  bool packed = (e.LzSize != ARCHIVE_NONE || e.HuffmanSize != ARCHIVE_NONE) && e.DataSize > 0;
  // A packed file read at once is decoded here from the archive's own handle (the dir layer
  // opens streams under its lock): only files read from disk later need a handle of their own.
  const bool ownHandle = !a->InMemory && (!packed || async);
  if (ownHandle) {
    s->DiskStream = File_DiskOpen(a->Path, 0, 1, 0);
    if (!s->DiskStream) return -1;
  }
  if (!packed) return 0;

  const auto fail = [&](const FileHold* refused) {
    if (refused) refused->Report(EntryName(a, path, named).c_str());
    delete s->Work;
    delete s->Decoded;
    s->Work = s->Decoded = nullptr;
    if (s->DiskStream) File_DiskClose(s->DiskStream);
    s->DiskStream = 0;
    return -1;
  };
  // The file is held whole while it is open, as a file read whole is: the size it declares is
  // measured before anything is allocated, and so are its stored bytes where they are copied.
  s->Decoded = new (std::nothrow) FileHold;
  if (!s->Decoded) return fail(nullptr);
  if (s->Decoded->Reserve(int64_t(e.DataSize), FilesAccount(a)) != FileHold_Status::Held) return fail(s->Decoded);
  const uint8_t* src;
  if (a->InMemory && (a->ReadOnly == 0 || s->NoKey)) {
    src = a->Image + s->FilePosition;  // already unkeyed
  } else {
    s->Work = new (std::nothrow) FileHold;
    if (!s->Work) return fail(nullptr);
    FileHold_Status status;
    if (!ownHandle) {
      status = ReadHeld(a, s->FilePosition, stored, s->Work, FilesAccount(a));
    } else {
      if (File_DiskSeek(s->DiskStream, int64_t(s->FilePosition), 0) != 0) return fail(nullptr);
      status = s->Work->ReadFrom(
          int64_t(stored),
          [&](uint8_t* to, int64_t n) {
            return Archive_ReadScrambled(to, uint32_t(n), 0, s->DiskStream, nullptr, 0) == 0 ? n : int64_t(-1);
          },
          FilesAccount(a));
    }
    if (status != FileHold_Status::Held) return fail(s->Work);
    if (!s->NoKey) Archive_Scramble(s->Work->Data(), stored, e.DataSize, s->Key);
    if (async && !a->InMemory) {
      s->Pending = 1;  // decoded on the next idle check
      s->ReadLength = stored;
      return 0;
    }
    src = s->Work->Data();
  }
  FileHold stage;
  if (!Unpack(a, e, src, stored, s->Decoded->Data(), &stage)) {
    UnpackFailed(a, stage, EntryName(a, path, named).c_str());
    return fail(nullptr);
  }
  delete s->Work;
  s->Work = nullptr;
  return 0;
}

}  // namespace

int Archive_StreamOpen(ARCHIVE_STREAM* s, ARCHIVE_CONTEXT* a, const char* path, int async) {
  return OpenStream(s, a, path, async, nullptr);
}

int64_t Archive_StreamRead(ARCHIVE_STREAM* s, void* buffer, uint64_t n) {
  CompletePending(s);
  const uint64_t size = s->Entry.DataSize;
  if (s->EndFlag) return 0;
  if (s->Position >= size) {
    s->EndFlag = 1;
    return 0;
  }
  if (n > size - s->Position) n = size - s->Position;
  ARCHIVE_CONTEXT* a = s->Archive;
  if (s->Decoded) {
    memcpy(buffer, s->Decoded->Data() + s->Position, size_t(n));
  } else if (a->InMemory) {
    memcpy(buffer, a->Image + s->FilePosition + s->Position, size_t(n));
    if (a->ReadOnly && !s->NoKey) Archive_Scramble(buffer, n, size + s->Position, s->Key);
  } else {
    uint64_t at = s->FilePosition + s->Position;
    if (uint64_t(File_DiskTell(s->DiskStream)) != at && File_DiskSeek(s->DiskStream, int64_t(at), 0) != 0) return 0;
    // One disk read takes 32 bits of length; a larger request goes in pieces.
    for (uint64_t done = 0; done < n;) {
      uint64_t chunk = n - done > 0x40000000u ? 0x40000000u : n - done;
      if (Archive_ReadScrambled(static_cast<uint8_t*>(buffer) + done, uint32_t(chunk), 0, s->DiskStream,
                                s->NoKey ? nullptr : s->Key, int64_t(size + s->Position + done)) != 0)
        return 0;
      done += chunk;
    }
  }
  s->EndFlag = 0;
  s->Position += n;
  return int64_t(n);
}

int Archive_StreamSeek(ARCHIVE_STREAM* s, int64_t offset, int origin) {
  CompletePending(s);
  int64_t size = int64_t(s->Entry.DataSize);
  int64_t target = origin == 1 ? int64_t(s->Position) + offset : origin == 2 ? size + offset : offset;
  if (target < 0) target = 0;
  if (target > size) target = size;
  s->Position = uint64_t(target);
  s->EndFlag = 0;
  return 0;
}

int Archive_StreamIdleCheck(ARCHIVE_STREAM* s) {
  if (!s->Async || s->Pending == 0) return 1;
  if (s->DiskStream && !File_DiskIdleCheck(s->DiskStream)) return 0;
  if (s->Pending == 1) {
    FileHold stage;
    bool ok = Unpack(s->Archive, s->Entry, s->Work->Data(), s->ReadLength, s->Decoded->Data(), &stage);
    delete s->Work;
    s->Work = nullptr;
    if (!ok) {
      // A file that did not unpack reads as empty rather than as garbage.
      UnpackFailed(s->Archive, stage, s->Archive->Path);
      delete s->Decoded;
      s->Decoded = nullptr;
      s->Entry.DataSize = 0;
    }
  }
  s->Pending = 0;
  return 1;
}

int Archive_StreamClose(ARCHIVE_STREAM* s) {
  delete s->Work;
  delete s->Decoded;
  if (s->DiskStream) File_DiskClose(s->DiskStream);
  memset(s, 0, sizeof(*s));
  return 0;
}

// ---- The directory layer ------------------------------------------------------------------------

namespace {

void SetGameFolder(const char16_t* folder) {
  char16_t full[1536];
  File_ToFullPath(folder ? folder : u".", full, sizeof(full), nullptr);
  CopyName(g_gameFolderAsGiven, folder ? folder : u".", 1536);
  Char_StrUpr(WideFormat(), full);
  size_t n = WLen(full);
  while (n > 0 && (full[n - 1] == u'\\' || full[n - 1] == u'/')) --n;
  memcpy(g_gameFolder, full, n * sizeof(char16_t));
  g_gameFolder[n] = 0;
  g_gameFolderUnits = n;
  g_cacheFolderUnits = 0;  // the cached archive may lie outside the new folder
}

}  // namespace

int Archive_InitDirLayer() {
  if (IsSetUp()) return -1;
  Thread_CritSectInit(&g_lock);
  Archive_ReleaseUnused(0);
  g_cacheFolderUnits = 0;
  g_cacheIndex = -1;
  SetGameFolder(nullptr);
  __atomic_store_n(&g_setup, 1, __ATOMIC_RELEASE);
  return 0;
}

int Archive_SetGameFolder(const char16_t* folder) {
  // Set up first, so that the layer's start does not put the current folder in its place later.
  EnsureSetUp();
  SetGameFolder(folder);
  return 0;
}

int Archive_EndDirLayer() {
  if (!IsSetUp()) return -1;
  // Streams left open would point into archives about to close.
  for (int i = 0; i < ARCHIVE_MAX_STREAMS; ++i) {
    STREAM_RECORD* r = g_streams[i];
    if (!r) continue;
    if (r->InArchive) Archive_StreamClose(&r->Stream);
    else if (r->DiskStream) File_DiskClose(r->DiskStream);
    delete r;
    g_streams[i] = nullptr;
  }
  g_streamCount = 0;
  g_lowestFree = 0;
  Archive_ReleaseUnused(1);
  Thread_CritSectDelete(&g_lock);
  g_cacheFolderUnits = 0;
  g_cacheIndex = -1;
  __atomic_store_n(&g_setup, 0, __ATOMIC_RELEASE);
  return 0;
}

int Archive_SetExtensionW(const char16_t* extension) {
  size_t n = extension ? WLen(extension) : 0;
  if (n < 1 || n > 63) {
    g_extensionLength = 0;
    g_extension[0] = 0;
  } else {
    CopyName(g_extension, extension, 64);
    g_extensionLength = int(n);
  }
  g_cacheFolderUnits = 0;  // names made with the old extension no longer apply
  return 0;
}

int Archive_SetKeyString(const char* keyString) {
  if (!keyString) {
    g_keyStringSet = 0;
    g_keyString[0] = 0;
    return 0;
  }
  size_t n = strlen(keyString);
  if (n > ARCHIVE_KEYSTRING_MAX) n = ARCHIVE_KEYSTRING_MAX;
  memcpy(g_keyString, keyString, n);
  g_keyString[n] = 0;
  g_keyStringSet = 1;
  return 0;
}

int Archive_SetPriority(int flag) {
  g_priority = flag;
  return 0;
}

int Archive_ReleaseUnused(int all) {
  for (int i = 0; i < ARCHIVE_MAX_OPEN; ++i)
    if (g_archives[i] && (all || g_archives[i]->RefCount <= 0)) CloseSlot(i);
  return 0;
}

int Archive_OpenOrReuse(const char16_t* name, const void* image, uint64_t imageSize, int copy, int readOnly,
                        int guess, int preload, int async, const FileHold_Account& preloadAccount,
                        int64_t preloadMost) {
  // A name the table cannot keep whole would never be found again: every use would open the
  // archive anew and fill the table with copies of it.
  if (WLen(name) >= ARCHIVE_NAME_UNITS) return -1;
  if (InUsedSlot(guess) && SameName(g_archives[guess]->Name, name)) {
    ++g_archives[guess]->RefCount;
    return guess;
  }
  for (int i = 0; i < ARCHIVE_MAX_OPEN; ++i) {
    if (g_archives[i] && SameName(g_archives[i]->Name, name)) {
      ++g_archives[i]->RefCount;
      return i;
    }
  }
  if (g_archiveCount >= ARCHIVE_MAX_OPEN) Archive_ReleaseUnused(0);
  if (g_archiveCount >= ARCHIVE_MAX_OPEN) return -1;
  // From the C++ heap, as the holds it points to: a leak check sees what an open archive holds. A
  // failed allocation that throws on the way lets it go.
  std::unique_ptr<ARCHIVE_SLOT> slot(new (std::nothrow) ARCHIVE_SLOT());
  if (!slot) return -1;
  const char* key = g_keyStringSet ? g_keyString : nullptr;
  int r;
  if (image)
    r = Archive_OpenFromMemory(&slot->Context, image, imageSize, copy, readOnly, key, name);
  else if (preload == 1)
    r = Archive_OpenFromFileUseMem(&slot->Context, name, key, async, preloadAccount, preloadMost);
  else
    r = Archive_OpenFromFile(&slot->Context, name, key);
  if (r != 0) return -1;
  CopyName(slot->Name, name, ARCHIVE_NAME_UNITS);
  slot->RefCount = 1;
  for (int i = 0; i < ARCHIVE_MAX_OPEN; ++i) {
    if (!g_archives[i]) {
      g_archives[i] = slot.release();
      ++g_archiveCount;
      return i;
    }
  }
  Archive_Close(&slot->Context);
  return -1;
}

int Archive_MapPath(const char16_t* path, int* archiveIndex, char* innerPath, size_t innerSize) {
  char16_t full[1536];
  char16_t name[1536];
  File_ToFullPath(path, full, sizeof(full), nullptr);
  Char_StrUpr(WideFormat(), full);
  const char16_t* inner = nullptr;
  int index = -1;

  size_t L = g_cacheFolderUnits;
  if (L > 0 && WLen(full) > L && memcmp(full, g_cacheName, L * sizeof(char16_t)) == 0 &&
      (full[L] == u'\\' || full[L] == u'/')) {
    index = Archive_OpenOrReuse(g_cacheName, nullptr, 0, 0, 0, g_cacheIndex, 0, 0);
    if (index < 0) return -1;
    g_cacheIndex = index;
    inner = full + L + 1;
  } else {
    size_t i = 0;
    if ((full[0] == u'\\' || full[0] == u'/') && full[1] == full[0]) i = 2;
    else if (full[0]) i = 1;  // the first character is taken whatever it is
    for (;;) {
      size_t start = i;
      while (full[i] && full[i] != u'\\' && full[i] != u'/') ++i;
      if (!full[i]) return -1;  // the last component is the file itself
      if (i == start) return -1;  // an empty component
      if (!BelowGameFolder(full, i)) {
        ++i;
        continue;
      }
      ArchiveName(full, i, name, 1536);
      index = Archive_OpenOrReuse(name, nullptr, 0, 0, 0, -1, 0, 0);
      if (index >= 0) break;
      ++i;
    }
    CopyName(g_cacheName, name, 1536);
    g_cacheFolderUnits = i;
    g_cacheIndex = index;
    inner = full + i + 1;
  }
  ARCHIVE_CONTEXT* a = &g_archives[index]->Context;
  if (Char_ConvertString(inner, -1, WideFormat(), innerPath, innerSize, a->CodePage) <= 0) {
    DropRef(index);
    return -1;
  }
  *archiveIndex = index;
  return 0;
}

int Archive_PreLoad(const char* path, int async, const FileHold_Account& account, int64_t most) {
  EnsureSetUp();
  char16_t wide[1536], full[1536];
  Char_ConvertString(path, -1, Char_GetCurrentCharFormat(), wide, sizeof(wide), WideFormat());
  File_ToFullPath(wide, full, sizeof(full), nullptr);
  Char_StrUpr(WideFormat(), full);
  int index = Archive_OpenOrReuse(full, nullptr, 0, 0, 0, -1, 1, async, account, most);
  if (index < 0) return -1;
  ++g_archives[index]->Preloads;
  return 0;
}

int Archive_ReleasePreLoad(const char* path) {
  char16_t wide[1536], full[1536];
  Char_ConvertString(path, -1, Char_GetCurrentCharFormat(), wide, sizeof(wide), WideFormat());
  File_ToFullPath(wide, full, sizeof(full), nullptr);
  Char_StrUpr(WideFormat(), full);
  for (int i = 0; i < ARCHIVE_MAX_OPEN; ++i) {
    if (g_archives[i] && SameName(g_archives[i]->Name, full)) {
      // A release without a preload would take an open file's reference and close the archive
      // under it.
      if (g_archives[i]->Preloads <= 0) break;
      --g_archives[i]->Preloads;
      DropRef(i);
      Archive_ReleaseUnused(0);
      break;
    }
  }
  return 0;
}

uintptr_t Archive_DirOpen(const char16_t* path, int useCache, int, int async) {
  EnsureSetUp();
  Thread_CritSectEnter(&g_lock, ARCHIVE_MODULE, __LINE__);
  if (g_streamCount >= ARCHIVE_MAX_STREAMS) {
    Thread_CritSectLeave(&g_lock);
    Log_AddTextUtf16(u"同時に開けるファイルの数が限界を超えました\n");
    return 0;
  }
  int slot = FreeStreamSlot();
  STREAM_RECORD* r =
      slot < 0 ? nullptr
               : new (std::nothrow) STREAM_RECORD();  // as the slots
  if (!r) {
    Thread_CritSectLeave(&g_lock);
    Log_AddTextUtf16(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
    return 0;
  }
  g_streams[slot] = r;
  auto tryArchive = [&]() -> bool {
    int index;
    char inner[3072];
    if (Archive_MapPath(path, &index, inner, sizeof(inner)) != 0) return false;
    if (OpenStream(&r->Stream, &g_archives[index]->Context, inner, async, path) == 0) {
      r->InArchive = 1;
      r->ArchiveIndex = index;
      return true;
    }
    DropRef(index);
    return false;
  };
  auto tryDisk = [&]() -> bool {
    r->DiskStream = File_DiskOpen(path, useCache, 1, async);
    return r->DiskStream != 0;
  };
  bool ok = g_priority == 0 ? (tryArchive() || tryDisk()) : (tryDisk() || tryArchive());
  if (!ok) {
    delete r;
    ReleaseStreamSlot(slot);
    Thread_CritSectLeave(&g_lock);
    return 0;
  }
  ++g_streamCount;
  Thread_CritSectLeave(&g_lock);
  return uintptr_t(slot) | ARCHIVE_HANDLE_TAG;
}

int Archive_DirClose(uintptr_t handle) {
  if (!IsSetUp()) return -1;
  Thread_CritSectEnter(&g_lock, ARCHIVE_MODULE, __LINE__);
  STREAM_RECORD* r = RecordOf(handle);
  if (!r) {
    Thread_CritSectLeave(&g_lock);
    return -1;
  }
  if (r->InArchive) {
    Archive_StreamClose(&r->Stream);
    DropRef(r->ArchiveIndex);
  } else {
    File_DiskClose(r->DiskStream);
  }
  delete r;
  ReleaseStreamSlot(int(handle & 0x0FFFFFFFu));
  --g_streamCount;
  Thread_CritSectLeave(&g_lock);
  return 0;
}

int64_t Archive_DirTell(uintptr_t handle) {
  STREAM_RECORD* r = RecordOf(handle);
  if (!r) return -1;
  if (!r->InArchive) return File_DiskTell(r->DiskStream);
  CompletePending(&r->Stream);
  return int64_t(r->Stream.Position);
}

int Archive_DirSeek(uintptr_t handle, int64_t offset, int origin) {
  STREAM_RECORD* r = RecordOf(handle);
  if (!r) return -1;
  return r->InArchive ? Archive_StreamSeek(&r->Stream, offset, origin) : File_DiskSeek(r->DiskStream, offset, origin);
}

int64_t Archive_DirRead(void* buffer, uint32_t elementSize, uint32_t count, uintptr_t handle) {
  STREAM_RECORD* r = RecordOf(handle);
  if (!r) return -1;
  if (!r->InArchive) return File_DiskRead(buffer, elementSize, count, r->DiskStream);
  if (elementSize == 0) return 0;
  int64_t got = Archive_StreamRead(&r->Stream, buffer, uint64_t(elementSize) * count);
  return got / elementSize;
}

int Archive_DirEof(uintptr_t handle) {
  STREAM_RECORD* r = RecordOf(handle);
  if (!r) return -1;
  if (!r->InArchive) return File_DiskEof(r->DiskStream);
  CompletePending(&r->Stream);
  return r->Stream.EndFlag ? -1 : 0;
}

int Archive_DirIdleCheck(uintptr_t handle) {
  STREAM_RECORD* r = RecordOf(handle);
  if (!r) return -1;
  return r->InArchive ? Archive_StreamIdleCheck(&r->Stream) : File_DiskIdleCheck(r->DiskStream);
}

int Archive_DirIsInArchive(uintptr_t handle) {
  STREAM_RECORD* r = RecordOf(handle);
  return r ? r->InArchive : -1;
}

int Archive_DirChDir(const char16_t* path) {
  Char_SetCurrentDirectoryWide(path);
  return 0;
}

int Archive_DirGetDir(char16_t* buffer) {
  Char_GetCurrentDirectoryWide(buffer, 2048);
  return 0;
}

int Archive_DirGetDirS(char16_t* buffer, size_t size) {
  Char_GetCurrentDirectoryWide(buffer, size);
  return 0;
}

intptr_t Archive_DirFindFirst(const char16_t* pattern, FILE_FIND_ENTRY* entry) {
  EnsureSetUp();
  FIND_RECORD* f = static_cast<FIND_RECORD*>(Memory_AllocZero(sizeof(FIND_RECORD), ARCHIVE_MODULE, __LINE__));
  if (!f) return -1;
  int index;
  char inner[1536];
  if (Archive_MapPath(pattern, &index, inner, sizeof(inner)) == 0) {
    f->InArchive = 1;
    f->ArchiveIndex = index;
    if (FindFirstInArchive(&g_archives[index]->Context, inner, &f->Find, entry) != 0) {
      DropRef(index);
      Memory_Free(f);
      return -1;
    }
  } else {
    f->DiskFind = File_DiskFindFirst(pattern, entry);
    if (f->DiskFind == -1) {
      Memory_Free(f);
      return -1;
    }
  }
  return reinterpret_cast<intptr_t>(f);
}

int Archive_DirFindNext(intptr_t find, FILE_FIND_ENTRY* entry) {
  FIND_RECORD* f = reinterpret_cast<FIND_RECORD*>(find);
  if (!f || find == -1) return -1;
  return f->InArchive ? FindNextEntry(&f->Find, entry) : File_DiskFindNext(f->DiskFind, entry);
}

int Archive_DirFindClose(intptr_t find) {
  FIND_RECORD* f = reinterpret_cast<FIND_RECORD*>(find);
  if (!f || find == -1) return -1;
  if (f->InArchive) DropRef(f->ArchiveIndex);
  else File_DiskFindClose(f->DiskFind);
  Memory_Free(f);
  return 0;
}

const STREAM_FUNCTIONS* Archive_GetDirStreamFunctions() { return &kDirTable; }

int Archive_GetOpenArchiveCount() { return g_archiveCount; }
int Archive_GetOpenStreamCount() { return g_streamCount; }
int Archive_GetArchiveRefCount(const char16_t* upperName) {
  for (int i = 0; i < ARCHIVE_MAX_OPEN; ++i)
    if (g_archives[i] && SameName(g_archives[i]->Name, upperName)) return g_archives[i]->RefCount;
  return -1;
}

}  // namespace VuZor
