// The library's own allocator. A heap carves blocks out of regions (caller memory or pages from a
// replaceable page source), searching first-fit over an address-ordered free list or TLSF classes,
// and keeps each block's tag either inline in front of the block (with guard bytes) or in a
// caller-supplied tag array. A region that came from the page source goes back when it empties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "VzThread.h"

namespace VuZor {

enum : int {
  HEAP_MODE_FIRSTFIT = 0,
  HEAP_MODE_TLSF = 1,
};

constexpr int HEAP_TLSF_FLI_NUM = 32;
constexpr int HEAP_TLSF_SLI_NUM = 32;
constexpr int HEAP_PAGE_RECORD_WORDS = 8;

struct Heap;
struct HeapMemInfo;

// The tag of one block, used or free. Inline it stands at the block's first byte. On a 64-bit
// build its pointers make it 96 bytes; the inline layout constants below follow from its size.
// The caller's file name is kept as an entry of the heaps' name table (its last 17 characters),
// so stamping a tag copies no text. A thread's cache reads the first 16 bytes when a block is
// freed (always within one cache line) and writes no further than the first 32 when it keeps the
// block and hands it out again.
struct MemTag {
  char MagicID[4];         // "DMEM"
  uint32_t FileIndex;      // name table entry: the caller's file; "NoName"; "Free"
  uint8_t Flags;           // bits 0-1 line bits 16-17, 2 used, 3 physical next, 4 physical prev, 5 cached
  uint8_t FLI;
  uint8_t SLI;
  uint8_t IDHigh;          // ID bits 16-23
  uint32_t UserSize;
  uint16_t IDLow;          // ID bits 0-15
  uint16_t Time;
  uint16_t LineLow;        // line bits 0-15
  uint8_t* AllocAddress;   // tag-array mode: first byte of the block's range
  uint32_t Size;           // whole block (inline: tag to end of the trailing guard)
  uint8_t* UserAddress;
  Heap* Owner;
  MemTag* Prev;            // tag chain
  MemTag* Next;
  MemTag* ListPrev;        // used list, free list or spare-tag list
  MemTag* ListNext;
  HeapMemInfo* UseHeapMem;
};

enum : uint8_t {
  MEMTAG_FLAG_LINE_HIGH = 0x03,
  MEMTAG_FLAG_USE = 0x04,
  MEMTAG_FLAG_PHYS_NEXT = 0x08,
  MEMTAG_FLAG_PHYS_PREV = 0x10,
  // Freed by its caller and kept by the freeing thread's cache for reuse: still a used block to the
  // heap (its chain, lists and counts), but free to every caller, and left out of the dumps.
  MEMTAG_FLAG_CACHED = 0x20,
};

// A used block's flag byte is written by the thread whose cache keeps the block, without the heap's
// lock, while another thread under the lock reads it to merge the block's free neighbours: both
// sides touch it atomically.
inline uint8_t MemTag_Flags(const MemTag* tag) { return __atomic_load_n(&tag->Flags, __ATOMIC_RELAXED); }
inline void MemTag_SetFlags(MemTag* tag, uint8_t flags) { __atomic_store_n(&tag->Flags, flags, __ATOMIC_RELAXED); }

// The name table: index 0 is "NoName", 1 is "Free". A name is looked up by the caller's pointer,
// so the text a caller passes must stay (as its module names and __FILE__ do).
constexpr uint32_t HEAP_FILE_NAME_NONAME = 0;
constexpr uint32_t HEAP_FILE_NAME_FREE = 1;
uint32_t Heap_FileNameIndex(const char* file);
const char* Heap_FileNameText(uint32_t index);

// One region of a heap. Inline it stands at the region's first 16-aligned byte.
struct HeapMemInfo {
  uint8_t* Address;
  size_t Size;
  uint8_t* AlignedAddress;
  size_t AlignedSize;
  uint8_t* UseAddress;  // first usable address
  size_t UseSize;
  int UseMemTagCount;
  MemTag* FirstTag;
  HeapMemInfo* Prev;
  HeapMemInfo* Next;
  uint32_t Flags;  // bit 0: from the page source, goes back to it when it empties
  uintptr_t PageRecord[HEAP_PAGE_RECORD_WORDS];
};

constexpr uint32_t HEAPMEM_FLAG_PAGE_SOURCE = 0x01;

// Page source operations; the record is HEAP_PAGE_RECORD_WORDS words, opaque to the heap.
typedef int (*HEAP_PAGE_OBTAIN)(void* user, uintptr_t* record, size_t size);  // < 0: failure
typedef void* (*HEAP_PAGE_ADDRESS)(void* user, uintptr_t* record);
typedef size_t (*HEAP_PAGE_SIZE)(void* user, uintptr_t* record);
typedef int (*HEAP_PAGE_RELEASE)(void* user, uintptr_t* record);

struct Heap {
  int AutoGrow;
  uint32_t GrowUnit;
  void* PageUser;
  HEAP_PAGE_OBTAIN PageObtain;
  HEAP_PAGE_ADDRESS PageAddress;
  HEAP_PAGE_SIZE PageSize;
  HEAP_PAGE_RELEASE PageRelease;
  int Mode;
  uint32_t Aligned;
  // 24 bits. Taken from by every thread (a run of IDs at a time for a cache): a cache line of its
  // own, away from the settings above that the lock's holder reads.
  alignas(64) uint32_t StampCounter;
  // Read by every hand-out of the threads' caches: a cache line of its own, away from the counter
  // and the lists that the heap's own paths write from any thread.
  alignas(64) uint16_t Time;
  alignas(64) int UseSeparateInfo;
  int SepTagArrayLength;
  int SepTagArrayUseNum;
  MemTag* SepTagArray;
  MemTag* SepTagSpare;
  int SepHeapMemArrayLength;
  int SepHeapMemArrayUseNum;
  HeapMemInfo* SepHeapMemArray;
  HeapMemInfo* SepHeapMemSpare;
  HeapMemInfo* FirstHeapMem;  // newest first
  int FreeTagNum;
  int64_t TotalFreeSize;
  MemTag* FirstTag;
  MemTag* LastTag;
  int UseTagNum;
  int64_t TotalUseSize;
  MemTag* UseFirstTag;
  MemTag* UseLastTag;
  CRITSECT MemoryAllocCriticalSection;
  // 1 while a thread holds or has claimed the lock: threads waiting for it read it in a loop, so it
  // has a cache line of its own, away from the lists the holder writes.
  alignas(64) uint32_t Held;
  alignas(64) uint32_t TlsfFliBitmap;
  uint32_t TlsfSliBitmap[HEAP_TLSF_FLI_NUM];
  MemTag* TlsfFreeList[HEAP_TLSF_FLI_NUM][HEAP_TLSF_SLI_NUM];
  MemTag* FreeFirstTag;
  MemTag* FreeLastTag;
};

// Inline layout: tag, 16 guard bytes, free bytes, the 4-byte distance word just before the user
// address, the user bytes, free bytes, 16 guard bytes.
constexpr uint32_t HEAP_GUARD_SIZE = 16;
constexpr uint8_t HEAP_GUARD_BYTE = 0xAA;
constexpr uint32_t HEAP_TAG_SIZE = (sizeof(MemTag) + 15) / 16 * 16;
constexpr uint32_t HEAP_USER_OFFSET_MIN = sizeof(MemTag) + HEAP_GUARD_SIZE + 4;
constexpr uint32_t HEAP_BLOCK_OVERHEAD = HEAP_USER_OFFSET_MIN + HEAP_GUARD_SIZE;
// Smallest free remainder split off as a block of its own: room for the smallest allocation.
constexpr uint32_t HEAP_MIN_SPLIT_SIZE = (HEAP_USER_OFFSET_MIN + 15) / 16 * 16 + 48;
constexpr uint32_t HEAP_HEAPMEM_SIZE = (sizeof(HeapMemInfo) + 15) / 16 * 16;
constexpr uint32_t HEAP_MIN_REGION_SIZE = HEAP_HEAPMEM_SIZE + HEAP_MIN_SPLIT_SIZE;
constexpr uint32_t HEAP_MIN_GROW_UNIT = 1048576;

int Heap_Init(Heap* heap, int mode, uint32_t alignment, int autoGrow, uint32_t growUnit, void* pageUser,
              HEAP_PAGE_OBTAIN obtain, HEAP_PAGE_ADDRESS address, HEAP_PAGE_SIZE size,
              HEAP_PAGE_RELEASE release, void* memory, size_t memorySize, int useSeparateInfo,
              int tagArrayLength, MemTag* tagArray, int heapMemArrayLength, HeapMemInfo* heapMemArray);
int Heap_Term(Heap* heap);
int Heap_AddMemory(Heap* heap, void* address, size_t size);
int SubHeapMemory(Heap* heap, void* address);

// Inline mode returns the user address, tag-array mode the MemTag (use its UserAddress); null when
// the request cannot be served. alignment 0: the heap's default.
void* Heap_Alloc(Heap* heap, size_t size, uint32_t alignment, int fromTop, const char* file, int line);
// isTag: 0 for a user address, 1 for a MemTag (tag-array mode).
int FreeMemory(void* memory, int isTag);
void* ReallocMemory(void* memory, int isTag, size_t size, uint32_t alignment, const char* file, int line);
size_t GetAllocSize(void* memory, int isTag);

// The bytes of the heap's free blocks (inside their tags and guards) as (address, size), lowest
// address first, at most `budget` bytes in all; none for a heap whose tags stand apart.
std::vector<std::pair<uint8_t*, size_t>> Heap_FreeRanges(Heap* heap, size_t budget);

int HeapErrorCheck(Heap* heap);  // every finding is fatal; returns 0
int Heap_DumpUsed(Heap* heap);
int Heap_PrintTag(void* memory, int isTag);
int Heap_SetTime(Heap* heap, int seconds);

// ---- The per-thread cache of the library's small heap (VzHeapCache) -----------------------------
// A block freed through the cache stays a used block of its heap, marked cached, in a list of the
// freeing thread, and is handed out again to that thread's next request of its size class without
// the heap's lock. Blocks that do not fit the cache (other heaps, alignments, sizes) go the heap's
// way. Everything a caller sees stays: a cached block counts as freed (a second free, a resize or
// a size query of it is fatal as for a free block), dumps and leak reports leave it out, and a
// block handed out again is stamped anew with its caller's file, line, ID and time. Its guards are
// checked when it goes back to the heap and by the consistency check, not at the free itself.

// Requests up to this size may come from a cache.
constexpr size_t HEAP_CACHE_MAX_REQUEST = 65536;

// The cache's request and free are inline in VzHeapCache.h.
// Every cache of every thread forgets its blocks without touching them (the heap ends).
void HeapCache_Invalidate();

// The tracked-memory counters, kept per thread and summed on demand, so a request touches no
// counter another thread writes.
void HeapCache_AddCounts(int count, int64_t bytes);
void HeapCache_SumCounts(int* count, int64_t* bytes);

// The heap's own operations the cache runs on (not for other callers).
// A used block of `size` bytes whose room is `capacity` bytes (at least the size), stamped for the
// caller; the user address with the default alignment, or null. Up to `spareCount` more blocks of
// that room, marked cached, go to `spares` (null after the last one the heap could make) under
// the same taking of the lock.
void* Heap_AllocWithCapacity(Heap* heap, size_t size, size_t capacity, const char* file, int line, MemTag** spares,
                             int spareCount);
// Releases cached blocks (their cached mark cleared) under one taking of the heap's lock.
void Heap_ReleaseCached(Heap* heap, MemTag** tags, int count);
// The next `count` IDs of the heap's stamp counter, for a cache to hand out itself.
uint32_t Heap_TakeStampIds(Heap* heap, uint32_t count);

// The page source of the library's heaps: whole committed pages from the system.
int PageSource_Obtain(void* user, uintptr_t* record, size_t size);
int PageSource_Release(void* user, uintptr_t* record);
void* PageSource_GetAddress(void* user, uintptr_t* record);
size_t PageSource_GetSize(void* user, uintptr_t* record);
// Gives the system the regions the page source keeps for reuse (the memory front's end).
void PageSource_ReleaseKept();
// Clears memory; whole pages of the page source's that were never touched stay so.
void PageSource_Zero(void* address, size_t size);
// Brings the whole pages of a range of the page source's into memory, their bytes unchanged.
void PageSource_Prefault(void* address, size_t size);

}  // namespace VuZor
