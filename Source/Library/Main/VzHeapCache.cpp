// The per-thread cache of the library's small heap (its common paths are inline in the header),
// and the tracked-memory counters kept per thread. A freed block stays a used block of its heap,
// marked cached, in a list of the freeing thread by its size class; that thread's next request of
// the class takes it back without the heap's lock. A class that runs over its bound passes blocks
// to the classes below or gives a few back to the heap under one taking of the lock; a thread that
// ends gives back all of them.
#include "VzHeapCache.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace VuZor {

namespace heapcache {

__thread ThreadCache t_cache __attribute__((tls_model("initial-exec")));
std::atomic<uint32_t> g_generation{1};

}  // namespace heapcache

using namespace heapcache;

namespace {

// IDs a cache takes from its heap's counter at once: the counter's line moves between the threads'
// cores at each taking.
constexpr uint32_t kIdRun = 1024;
// Spare blocks a class gets at most when it runs dry.
constexpr int kSpareRun = 7;
// Blocks a full class gives back at once, at most (half its bound).
constexpr int kGiveBackRun = 16;

// Every registered cache, and the counts of the threads that ended, under one lock.
std::mutex g_registryLock;
ThreadCache* g_caches = nullptr;
int64_t g_retiredCount = 0;
int64_t g_retiredBytes = 0;

void Retire();

// Gives the cache back when its thread ends.
struct CacheOwner {
  ~CacheOwner() { Retire(); }
};
thread_local CacheOwner t_owner;

void Forget(ThreadCache& c) {
  std::memset(c.head, 0, sizeof(c.head));
  for (int bin = 0; bin < kBins; ++bin) c.vacant[bin] = static_cast<uint16_t>(BinLimit(bin));
  SetServedHeap(c, nullptr);
  std::memset(c.large, 0, sizeof(c.large));
  c.largeCount = 0;
  c.largeBytes = 0;
  c.largeHeap = nullptr;
  c.idNext = c.idEnd = 0;
  c.lastFile = nullptr;
  c.lastFileIndex = HEAP_FILE_NAME_NONAME;  // what a null file stamps: the fast path counts on it
  __atomic_store_n(&c.allocCount, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&c.allocBytes, 0, __ATOMIC_RELAXED);
}

// Brings a cache to the current generation; false for a thread whose cache has been given back.
__attribute__((noinline)) bool Renew(ThreadCache& c) {
  const uint32_t generation = g_generation.load(std::memory_order_acquire);
  if (c.generation == generation) return true;
  if (c.state == kRetired) return false;
  std::lock_guard<std::mutex> lock(g_registryLock);
  Forget(c);
  c.generation = generation;
  if (c.state == kUnregistered) {
    (void)&t_owner;  // its destructor gives the cache back
    c.state = kRegistered;
    c.prev = nullptr;
    c.next = g_caches;
    if (g_caches) g_caches->prev = &c;
    g_caches = &c;
  }
  return true;
}

inline bool Current(ThreadCache& c) {
  return __builtin_expect(c.generation == g_generation.load(std::memory_order_relaxed), 1) || Renew(c);
}

// A guard is intact when its 16 bytes are all 0xAA.
inline bool GuardIntact(const uint8_t* guard) {
  constexpr uint64_t kPattern = 0xAAAAAAAAAAAAAAAAull;
  uint64_t a, b;
  std::memcpy(&a, guard, 8);
  std::memcpy(&b, guard + 8, 8);
  return ((a ^ kPattern) | (b ^ kPattern)) == 0;
}

// A kept block on its way back to the heap: a damaged guard is reported now.
void CheckGuards(MemTag* tag) {
  uint8_t* base = reinterpret_cast<uint8_t*>(tag);
  if (!GuardIntact(base + sizeof(MemTag)) || !GuardIntact(base + tag->Size - HEAP_GUARD_SIZE))
    FreeMemory(base + kUserOffset, 0);  // reports the damage and stops
}

// The room of a block the cache keeps (its user address has the default alignment).
size_t RoomOf(const MemTag* tag) { return tag->Size - kUserOffset - HEAP_GUARD_SIZE; }

// Gives the oldest kept large blocks back until `room` more bytes fit (all of them for SIZE_MAX).
void GiveBackLarge(ThreadCache& c, size_t room) {
  MemTag* tags[kLargeKept];
  int k = 0;
  while (c.largeCount > 0 &&
         (room == SIZE_MAX || c.largeCount == kLargeKept || c.largeBytes + room > kLargeKeptBytes)) {
    MemTag* tag = c.large[0];
    CheckGuards(tag);
    c.largeBytes -= RoomOf(tag);
    std::memmove(c.large, c.large + 1, sizeof(c.large[0]) * static_cast<size_t>(--c.largeCount));
    tags[k++] = tag;
  }
  if (k) Heap_ReleaseCached(c.largeHeap, tags, k);
}

// Gives blocks of one class back to the heap, at most `n`.
void GiveBack(ThreadCache& c, int bin, int n) {
  MemTag* tags[32];
  while (n > 0 && c.head[bin]) {
    int k = 0;
    for (; k < n && k < 32 && c.head[bin]; ++k) {
      MemTag* tag = c.head[bin];
      CheckGuards(tag);
      c.head[bin] = NextCached(tag);
      c.vacant[bin]++;
      SetNextCached(tag, nullptr);
      tags[k] = tag;
    }
    Heap_ReleaseCached(ServedHeap(c), tags, k);
    n -= k;
  }
}

void GiveBackAll(ThreadCache& c) {
  if (c.largeHeap) GiveBackLarge(c, SIZE_MAX);
  if (!ServedHeap(c)) return;
  for (int bin = 0; bin < kBins; ++bin) GiveBack(c, bin, BinLimit(bin) - c.vacant[bin]);
}

void Retire() {
  ThreadCache& c = t_cache;
  if (c.state != kRegistered) return;
  const bool current = c.generation == g_generation.load(std::memory_order_acquire);
  if (current) GiveBackAll(c);
  std::lock_guard<std::mutex> lock(g_registryLock);
  if (current && c.generation == g_generation.load(std::memory_order_relaxed)) {
    g_retiredCount += c.allocCount;
    g_retiredBytes += c.allocBytes;
  }
  if (c.prev) c.prev->next = c.next;
  else g_caches = c.next;
  if (c.next) c.next->prev = c.prev;
  c.state = kRetired;
  Forget(c);
}

// A cache that is not current, or serves no heap yet, is made current for `heap`; false when it
// cannot serve it (its thread has ended, or it serves another heap).
__attribute__((noinline)) bool Adopt(ThreadCache& c, Heap* heap) {
  if (!Renew(c) || c.state != kRegistered) return false;
  if (!ServedHeap(c)) SetServedHeap(c, heap);
  return ServedHeap(c) == heap;
}

__attribute__((noinline)) void* AllocFromHeap(ThreadCache* c, Heap* heap, size_t size, const char* file, int line) {
  void* memory;
  if (c && size > 0 && size <= HEAP_CACHE_MAX_REQUEST) {
    // A class that runs dry gets spares with its block, up to half its bound: a thread's blocks
    // then lie side by side rather than between other threads', and the heap's lock, shared by
    // every thread, is taken once for several blocks.
    const int bin = BinOfRequest(size);
    MemTag* spares[kSpareRun];
    const int spareCount = std::min(kSpareRun, BinLimit(bin) / 2);
    memory = Heap_AllocWithCapacity(heap, size, BinRoom(bin), file, line, spares, spareCount);
    if (memory) {
      Count(*c, 1, static_cast<int64_t>(size));
      int kept = 0;
      for (; kept < spareCount && spares[kept] && c->vacant[bin] > 0; ++kept) {
        SetNextCached(spares[kept], c->head[bin]);
        c->head[bin] = spares[kept];
        c->vacant[bin]--;
      }
      int made = kept;
      while (made < spareCount && spares[made]) ++made;
      if (made > kept) Heap_ReleaseCached(heap, spares + kept, made - kept);  // no room after all
    }
  } else {
    memory = Heap_Alloc(heap, size, 0, 0, file, line);
    if (memory) HeapCache_AddCounts(1, static_cast<int64_t>(size));
  }
  return memory;
}

}  // namespace

namespace heapcache {

void* AllocSlow(Heap* heap, size_t size, const char* file, int line) {
  ThreadCache& c = t_cache;
  if (!Serves(c, heap) && !Adopt(c, heap)) return AllocFromHeap(nullptr, heap, size, file, line);
  if (size - 1 >= HEAP_CACHE_MAX_REQUEST) return AllocFromHeap(nullptr, heap, size, file, line);
  const int want = BinOfRequest(size);
  int bin = want;
  MemTag* tag = c.head[bin];
  if (!tag) {
    // A class of up to 1 KiB that runs dry is filled from the heap first: were it served by the
    // classes above it, it would stay dry (the blocks go back to their own classes) and each of
    // its requests would come this way. Larger classes, whose requests are fewer and whose blocks
    // cost the heap more to carve, are served by the next two classes up first; the heap serves
    // when they are dry too (the small classes: when the heap has no room).
    if (want < kSmallBins)
      if (void* memory = AllocFromHeap(&c, heap, size, file, line)) return memory;
    for (int up = 1; !tag && up <= 2 && want + up < kBins; ++up) tag = c.head[bin = want + up];
    if (!tag) return want < kSmallBins ? nullptr : AllocFromHeap(&c, heap, size, file, line);
  }
  if (file != c.lastFile || !file) {
    c.lastFileIndex = Heap_FileNameIndex(file);
    c.lastFile = file;
  }
  if (c.idNext == c.idEnd) {
    c.idNext = Heap_TakeStampIds(heap, kIdRun);
    c.idEnd = c.idNext + kIdRun;
  }
  return HandOut(c, heap, tag, bin, size, line);
}

int FreeSlow(Heap* heap, void* memory) {
  ThreadCache& c = t_cache;
  if (!Serves(c, heap) && !Adopt(c, heap)) return 0;
  MemTag* tag = reinterpret_cast<MemTag*>(static_cast<uint8_t*>(memory) - kUserOffset);
  if (!HeldTag(heap, memory)) return 0;
  int bin = BinOfRoom(tag->Size - kUserOffset - HEAP_GUARD_SIZE);
  if (bin < 0) return 0;
  tag->FLI = kClassMark;
  tag->SLI = static_cast<uint8_t>(bin);
  // A full class passes the block down to one of the next two classes (it holds their room too);
  // when they are full as well, a few blocks of the class go back to the heap first.
  if (c.vacant[bin] == 0) {
    int down = bin - 1;
    while (down >= 0 && down >= bin - 2 && c.vacant[down] == 0) --down;
    if (down >= 0 && down >= bin - 2)
      bin = down;
    else
      GiveBack(c, bin, std::max(2, std::min(kGiveBackRun, BinLimit(bin) / 2)));
  }
  Keep(c, tag, bin);
  return 1;
}

}  // namespace heapcache

void* HeapCache_Alloc(Heap* heap, size_t size, const char* file, int line) {
  if (void* memory = HeapCache_TryAlloc(heap, size, file, line)) return memory;
  return AllocSlow(heap, size, file, line);
}

void* HeapCache_AllocLarge(Heap* heap, size_t size, const char* file, int line) {
  ThreadCache& c = t_cache;
  if (!Current(c) || c.state != kRegistered || c.largeHeap != heap) return nullptr;
  // The smallest kept room that holds the request, at most twice its size.
  int best = -1;
  for (int i = 0; i < c.largeCount; ++i) {
    const size_t room = RoomOf(c.large[i]);
    if (room >= size && room - size <= size && (best < 0 || room < RoomOf(c.large[best]))) best = i;
  }
  if (best < 0) return nullptr;
  MemTag* tag = c.large[best];
  c.largeBytes -= RoomOf(tag);
  std::memmove(c.large + best, c.large + best + 1, sizeof(c.large[0]) * static_cast<size_t>(--c.largeCount - best));
  Stamp(c, heap, tag, size, line, Heap_FileNameIndex(file), Heap_TakeStampIds(heap, 1));
  return reinterpret_cast<uint8_t*>(tag) + kUserOffset;
}

int HeapCache_FreeLarge(Heap* heap, void* memory) {
  ThreadCache& c = t_cache;
  // A thread past its end keeps nothing: no one would give it back.
  if (!Current(c) || c.state != kRegistered || (c.largeHeap && c.largeHeap != heap)) return 0;
  MemTag* tag = HeldTag(heap, memory);
  if (!tag || RoomOf(tag) > kLargeKeptRoom) return 0;
  c.largeHeap = heap;
  GiveBackLarge(c, RoomOf(tag));
  Count(c, -1, -static_cast<int64_t>(tag->UserSize));
  MemTag_SetFlags(tag, static_cast<uint8_t>(tag->Flags | MEMTAG_FLAG_CACHED));
  c.large[c.largeCount++] = tag;
  c.largeBytes += RoomOf(tag);
  return 1;
}

int HeapCache_Free(Heap* heap, void* memory) {
  const int kept = HeapCache_TryFree(heap, memory);
  return kept >= 0 ? kept : FreeSlow(heap, memory);
}

void HeapCache_Invalidate() {
  std::lock_guard<std::mutex> lock(g_registryLock);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  // No cache serves the heaps that end: their threads' common paths compare the heap alone.
  for (ThreadCache* c = g_caches; c; c = c->next) SetServedHeap(*c, nullptr);
  g_retiredCount = 0;
  g_retiredBytes = 0;
}

void HeapCache_AddCounts(int count, int64_t bytes) {
  ThreadCache& c = t_cache;
  // A thread past its end counts with the ended ones: its cache is no longer summed.
  if (!Current(c) || c.state != kRegistered) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    g_retiredCount += count;
    g_retiredBytes += bytes;
    return;
  }
  Count(c, count, bytes);
}

void HeapCache_SumCounts(int* count, int64_t* bytes) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  const uint32_t generation = g_generation.load(std::memory_order_relaxed);
  int64_t n = g_retiredCount, total = g_retiredBytes;
  for (ThreadCache* c = g_caches; c; c = c->next) {
    if (__atomic_load_n(&c->generation, __ATOMIC_RELAXED) != generation) continue;
    n += __atomic_load_n(&c->allocCount, __ATOMIC_RELAXED);
    total += __atomic_load_n(&c->allocBytes, __ATOMIC_RELAXED);
  }
  if (count) *count = static_cast<int>(n);
  if (bytes) *bytes = total;
}

}  // namespace VuZor
