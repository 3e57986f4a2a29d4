// The per-thread cache of the library's small heap: the common request and the common free,
// inline for the memory front; everything else is VzHeapCache.cpp's. See VzHeap.h for what the
// cache keeps of the heap's behaviour.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VzHeap.h"

namespace VuZor {

namespace heapcache {

// Classes by the room a block holds: 16-byte steps up to 1 KiB, then four steps per doubling up
// to 64 KiB. A request takes the smallest class that holds it, a freed block goes to the largest
// class it holds; blocks the cache has the heap make get exactly their class's room.
constexpr int kSmallBins = 64;
constexpr int kBins = kSmallBins + 24;
constexpr uint32_t kUserOffset = (HEAP_USER_OFFSET_MIN + 15) / 16 * 16;  // the default alignment's

constexpr int HighestBit(uint64_t x) { return 63 - __builtin_clzll(x); }

constexpr size_t BinRoom(int bin) {
  return bin < kSmallBins ? static_cast<size_t>(bin + 1) * 16
                          : (size_t{1024} << ((bin - kSmallBins) / 4)) +
                                static_cast<size_t>((bin - kSmallBins) % 4 + 1) * (size_t{256} << ((bin - kSmallBins) / 4));
}

// size: 1 .. HEAP_CACHE_MAX_REQUEST.
constexpr int BinOfRequest(size_t size) {
  if (size <= 1024) return static_cast<int>((size + 15) / 16) - 1;
  const size_t t = size - 1;
  const int o = HighestBit(t) - 10;
  const int q = static_cast<int>((t - (size_t{1024} << o)) >> (8 + o));
  return kSmallBins + 4 * o + q;
}

// The same for sizes 1 .. 1024, as one shift (the memory front's common request).
constexpr size_t SmallBinOfRequest(size_t size) { return (size - 1) >> 4; }

constexpr bool SmallBinsAgree() {
  for (size_t size = 1; size <= 1024; ++size)
    if (SmallBinOfRequest(size) != static_cast<size_t>(BinOfRequest(size))) return false;
  return true;
}
static_assert(SmallBinsAgree(), "the shift gives the class of every request up to 1 KiB");

// -1: too small or too large to keep. The large heap's smallest room is the largest request plus 16:
// no room from there on is kept.
inline int BinOfRoom(size_t room) {
  if (room < 16) return -1;
  if (room < 1280) return static_cast<int>(room < 1024 ? room / 16 : 64) - 1;
  if (room > HEAP_CACHE_MAX_REQUEST + 15) return -1;
  if (room >= HEAP_CACHE_MAX_REQUEST) return kBins - 1;
  const int o = HighestBit(room) - 10;
  const int q = static_cast<int>((room - (size_t{1024} << o)) >> (8 + o));
  return kSmallBins + 4 * o + q - 1;
}

// How many blocks a class keeps: 32 KiB of blocks up to 512 for the classes below 512 bytes (the
// busiest, whose lists then seldom run full or dry), else 64, fewer for the large classes (about
// 256 KiB each), so a thread keeps at most a few MiB.
struct LimitTable {
  uint16_t limit[kBins];
  constexpr LimitTable() : limit() {
    for (int i = 0; i < kBins; ++i) {
      const size_t n = (size_t{256} << 10) / BinRoom(i);
      const size_t small = (size_t{32} << 10) / BinRoom(i);
      limit[i] = static_cast<uint16_t>(small > 64 ? (small > 512 ? 512 : small) : n >= 64 ? 64 : n < 4 ? 4 : n);
    }
  }
};
inline constexpr LimitTable kLimits;
inline int BinLimit(int bin) { return kLimits.limit[bin]; }

// The blocks of a class are chained through their tags' `AllocAddress`, which only the tag-array
// mode uses: freeing and taking a block touch its tag alone, not the caller's bytes.
inline MemTag* NextCached(const MemTag* tag) { return reinterpret_cast<MemTag*>(tag->AllocAddress); }
inline void SetNextCached(MemTag* tag, MemTag* next) { tag->AllocAddress = reinterpret_cast<uint8_t*>(next); }

enum : uint8_t { kUnregistered = 0, kRegistered = 1, kRetired = 2 };

// Kept large blocks: how many, their rooms together, the largest room kept.
constexpr int kLargeKept = 8;
constexpr size_t kLargeKeptBytes = size_t{16} << 20;
constexpr size_t kLargeKeptRoom = size_t{8} << 20;

// A used block's FLI and SLI (the TLSF class fields, which only free blocks use): once a block has
// been kept, FLI holds this mark and SLI the class of its room, so freeing it again needs no
// reckoning. The heap writes both anew when the block goes back to it. The mark is written only
// after every check of HeldTag, so a marked block is one of the cached heap's, with the default
// alignment's user address: the common free then reads the tag's first 16 bytes alone.
constexpr uint8_t kClassMark = 0xFF;
static_assert(offsetof(MemTag, UserSize) + sizeof(MemTag::UserSize) <= 16 && offsetof(MemTag, SLI) < 16 &&
                  offsetof(MemTag, AllocAddress) + sizeof(MemTag::AllocAddress) <= 32 &&
                  offsetof(MemTag, LineLow) < 32,
              "a free reads the tag's first 16 bytes, a hand-out writes within its first 32");

// Zero at thread start, so it needs no construction: reached with one thread-local access.
struct ThreadCache {
  uint32_t generation;  // of the heaps its blocks and counts belong to
  uint8_t state;
  Heap* heap;
  const char* lastFile;  // the file name last stamped and its table entry
  uint32_t lastFileIndex;
  uint32_t idNext;  // the IDs taken from the heap's counter and not yet handed out
  uint32_t idEnd;
  // Written by the owning thread alone, read by any thread that sums them.
  int64_t allocCount;
  int64_t allocBytes;
  MemTag* head[kBins];
  // How many more blocks each class may keep (its bound less what it keeps): a free compares it
  // with 0 rather than a count with the class's bound. Set to the bounds when the cache starts
  // serving a heap (Forget); 0, full, before.
  uint16_t vacant[kBins];
  // Large blocks this thread freed, oldest first, kept for its next large requests of about their
  // room: the large heap's lock is taken by every thread for every large block otherwise.
  Heap* largeHeap;
  MemTag* large[kLargeKept];
  int largeCount;
  size_t largeBytes;
  ThreadCache* prev;
  ThreadCache* next;
};

// Initial-exec: the library is linked into the program, and with -fPIC's default model every
// request and free would call __tls_get_addr as far as the compiler knows (the linker turns the
// call into a plain offset, but the registers the call would clobber were saved around it anyway).
extern __thread ThreadCache t_cache __attribute__((tls_model("initial-exec")));
// Bumped when the heaps end: every cache whose generation differs holds nothing valid.
extern std::atomic<uint32_t> g_generation;

void* AllocSlow(Heap* heap, size_t size, const char* file, int line);
int FreeSlow(Heap* heap, void* memory);

inline void Count(ThreadCache& c, int count, int64_t bytes) {
  __atomic_store_n(&c.allocCount, c.allocCount + count, __ATOMIC_RELAXED);
  __atomic_store_n(&c.allocBytes, c.allocBytes + bytes, __ATOMIC_RELAXED);
}

// The heap a cache serves: read by its thread's requests and frees, cleared by the thread that ends
// the heaps (HeapCache_Invalidate), so both sides touch it atomically.
inline Heap* ServedHeap(const ThreadCache& c) { return __atomic_load_n(&c.heap, __ATOMIC_RELAXED); }
inline void SetServedHeap(ThreadCache& c, Heap* heap) { __atomic_store_n(&c.heap, heap, __ATOMIC_RELAXED); }

// The cache's own path is for the one heap it serves, in the current generation.
inline bool Serves(const ThreadCache& c, const Heap* heap) {
  return __builtin_expect(c.generation == g_generation.load(std::memory_order_relaxed) && ServedHeap(c) == heap, 1);
}

// The same for the common request and free: a cache that serves a heap has it cleared when the
// heaps end, so it serves one only in the current generation.
inline bool ServesNow(const ThreadCache& c, const Heap* heap) { return __builtin_expect(ServedHeap(c) == heap, 1); }

// A kept block stamped for its new caller as the heap would stamp it, and counted.
inline void Stamp(ThreadCache& c, Heap* heap, MemTag* tag, size_t size, int line, uint32_t fileIndex, uint32_t id) {
  const uint32_t l = static_cast<uint32_t>(line) & 0x3FFFF;
  MemTag_SetFlags(tag, static_cast<uint8_t>((tag->Flags & ~(MEMTAG_FLAG_LINE_HIGH | MEMTAG_FLAG_CACHED)) | (l >> 16)));
  tag->LineLow = static_cast<uint16_t>(l);
  tag->FileIndex = fileIndex;
  tag->IDLow = static_cast<uint16_t>(id);
  tag->IDHigh = static_cast<uint8_t>(id >> 16);  // the ID's 24 bits: the byte drops the rest
  tag->Time = __atomic_load_n(&heap->Time, __ATOMIC_RELAXED);
  tag->UserSize = static_cast<uint32_t>(size);
  Count(c, 1, static_cast<int64_t>(size));
}

// Hands a cached block out, stamped for the caller as the heap would stamp it.
inline void* HandOut(ThreadCache& c, Heap* heap, MemTag* tag, size_t bin, size_t size, int line) {
  uint8_t* base = reinterpret_cast<uint8_t*>(tag);
  // No prefetch of the caller's line or of the class's next tag: the common request and free are
  // bound by their instructions, not by those lines, and the three prefetches cost more than they
  // saved (the 16 B - 1 KiB churn about 5 % faster without them).
  // The link is left in the handed-out tag: inline tags use `AllocAddress` for nothing else, and
  // Keep writes it anew.
  c.head[bin] = NextCached(tag);
  c.vacant[bin]++;
  Stamp(c, heap, tag, size, line, c.lastFileIndex, c.idNext++);
  return base + kUserOffset;
}

// Keeps a freed block. It is read by its tag alone: its guards are checked when it goes back to the
// heap (a class that runs over, the thread's end) and by the heap's consistency check, and a
// damaged guard stays damaged until then, as the block's guards are never written again.
inline void Keep(ThreadCache& c, MemTag* tag, int bin) {
  Count(c, -1, -static_cast<int64_t>(tag->UserSize));
  MemTag_SetFlags(tag, static_cast<uint8_t>(tag->Flags | MEMTAG_FLAG_CACHED));
  SetNextCached(tag, c.head[bin]);
  c.head[bin] = tag;
  c.vacant[bin]--;
}

// The flags and FLI of a tag read as one word: a used block, not kept now, that was kept before.
inline bool MarkedAndHeld(const MemTag* tag) {
  static_assert(offsetof(MemTag, FLI) == offsetof(MemTag, Flags) + 1 && std::endian::native == std::endian::little,
                "the flags and FLI are read as one word");
  uint16_t word;
  std::memcpy(&word, &tag->Flags, 2);
  constexpr uint16_t kMask = (MEMTAG_FLAG_USE | MEMTAG_FLAG_CACHED) | (uint16_t{0xFF} << 8);
  constexpr uint16_t kWant = MEMTAG_FLAG_USE | (uint16_t{kClassMark} << 8);
  return (word & kMask) == kWant;
}

// The tag a user address of the default alignment leads to, when it is a used block of `heap`
// that a caller holds; null for anything else (FreeMemory's way then finds the tag by its
// distance word and reports what is wrong).
inline MemTag* HeldTag(Heap* heap, void* memory) {
  uint8_t* user = static_cast<uint8_t*>(memory);
  MemTag* tag = reinterpret_cast<MemTag*>(user - kUserOffset);
  if (std::memcmp(tag->MagicID, "DMEM", 4) != 0 || tag->UserAddress != user || tag->Owner != heap ||
      (tag->Flags & (MEMTAG_FLAG_USE | MEMTAG_FLAG_CACHED)) != MEMTAG_FLAG_USE)
    return nullptr;
  return tag;
}

}  // namespace heapcache

// A block of `size` bytes with the heap's default alignment from the calling thread's cache, else
// from the heap (carved to the cache's size class); null when the heap has no room. Counted.
void* HeapCache_Alloc(Heap* heap, size_t size, const char* file, int line);

// The common request, with no call: its class holds a block, the file is the one stamped last, an
// ID is at hand. Null for anything else (HeapCache_Alloc serves it). `size` is 1 .. `Limit`: a limit
// of 1 KiB makes the class a shift.
template <size_t Limit = HEAP_CACHE_MAX_REQUEST>
inline void* HeapCache_TryAlloc(Heap* heap, size_t size, const char* file, int line) {
  using namespace heapcache;
  static_assert(Limit <= HEAP_CACHE_MAX_REQUEST);
  ThreadCache& c = t_cache;
  if (!ServesNow(c, heap) || size - 1 >= Limit) return nullptr;
  const size_t bin = Limit <= 1024 ? SmallBinOfRequest(size) : static_cast<size_t>(BinOfRequest(size));
  MemTag* tag = c.head[bin];
  // A null file matches a null last file, whose index is always the "NoName" entry.
  if (__builtin_expect(!tag || file != c.lastFile || c.idNext == c.idEnd, 0)) return nullptr;
  return HandOut(c, heap, tag, bin, size, line);
}

// 1: the block is now in the calling thread's cache (and counted as freed); 0: the caller frees
// it the heap's way (also every block that would make FreeMemory report).
int HeapCache_Free(Heap* heap, void* memory);

// The large heap's blocks: a block of `size` bytes with the default alignment that this thread
// kept, of a room at most twice the size, counted; else null (the heap serves the request).
void* HeapCache_AllocLarge(Heap* heap, size_t size, const char* file, int line);
// As HeapCache_Free, for a block of the large heap `heap`.
int HeapCache_FreeLarge(Heap* heap, void* memory);

// The common free, with no call: a held block of a class with room. -1: HeapCache_Free decides.
inline int HeapCache_TryFree(Heap* heap, void* memory) {
  using namespace heapcache;
  ThreadCache& c = t_cache;
  if (!ServesNow(c, heap)) return -1;
  MemTag* tag = reinterpret_cast<MemTag*>(static_cast<uint8_t*>(memory) - kUserOffset);
  if (std::memcmp(tag->MagicID, "DMEM", 4) != 0 || !MarkedAndHeld(tag))
    return -1;  // a block not kept before, or one FreeMemory reports
  const int bin = tag->SLI;
  if (__builtin_expect(c.vacant[bin] == 0, 0)) return -1;
  Keep(c, tag, bin);
  return 1;
}

}  // namespace VuZor
