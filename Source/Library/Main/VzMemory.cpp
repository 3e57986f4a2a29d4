// Tracked memory front: the two library heaps, the counters, the dumps.
#include "VzMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "VzHeap.h"
#include "VzHeapCache.h"
#include "VzLog.h"
#include "VzSystemWin.h"

namespace VuZor {

namespace {

constexpr size_t kSmallLimit = 65536;
constexpr uint32_t kSmallGrowUnit = 4194304;
constexpr uint32_t kLargeGrowUnit = 33554432;

struct MemoryState {
  CRITSECT Lock;
  int LockInitialized;
  // Read without the front lock on every request: a request takes no lock but its heap's (and the
  // small heap's requests mostly not even that: the thread's cache serves them). The counters are
  // kept per thread (HeapCache_AddCounts).
  std::atomic<int> Initialized;
  Heap SmallHeap;
  Heap LargeHeap;
};

MemoryState g_memory;

// The dump writes to the log, and the log allocates: a request that fails while this thread writes
// a dump must not start another one, or a heap that cannot grow would recurse without end.
thread_local int t_dumping = 0;

struct FrontLock {
  FrontLock() {
    if (!g_memory.LockInitialized) {
      Thread_CritSectInit(&g_memory.Lock);
      g_memory.LockInitialized = 1;
    }
    Thread_CritSectEnter(&g_memory.Lock, "VzMemory", __LINE__);
  }
  ~FrontLock() { Thread_CritSectLeave(&g_memory.Lock); }
};

// The user size of a block for the counters, read without the heap's checks: a freed or foreign
// pointer gives 0 and is then reported by FreeMemory or ReallocMemory, the entry point it reached.
int64_t UserSizeOf(void* memory) {
  uint32_t distance;
  std::memcpy(&distance, static_cast<uint8_t*>(memory) - 4, 4);
  const MemTag* tag = reinterpret_cast<const MemTag*>(static_cast<uint8_t*>(memory) - distance);
  if (std::memcmp(tag->MagicID, "DMEM", 4) != 0 ||
      (tag->Flags & (MEMTAG_FLAG_USE | MEMTAG_FLAG_CACHED)) != MEMTAG_FLAG_USE)
    return 0;
  return static_cast<int64_t>(tag->UserSize);
}

void InitHeap(Heap* heap, uint32_t growUnit) {
  Heap_Init(heap, HEAP_MODE_TLSF, 16, 1, growUnit, nullptr, PageSource_Obtain, PageSource_GetAddress, PageSource_GetSize,
            PageSource_Release, nullptr, 0, 0, 0, nullptr, 0, nullptr);
}

// Written outside the front lock: the log allocates tracked memory under its own lock.
void LogTotals() {
  int64_t total;
  int count;
  HeapCache_SumCounts(&count, &total);
  char16_t line[128];
  char narrow[128];
  std::snprintf(narrow, sizeof(narrow), "\tTotal size:%d(%.3fkb)  Alloc num:%d\n", static_cast<int>(total),
                static_cast<double>(total) / 1024.0, count);
  size_t i = 0;
  for (; narrow[i]; ++i) line[i] = static_cast<char16_t>(static_cast<unsigned char>(narrow[i]));
  line[i] = 0;
  Log_AddTextUtf16(line);
}

}  // namespace

int Memory_Initialize() {
  FrontLock lock;
  if (g_memory.Initialized) return 0;
  InitHeap(&g_memory.SmallHeap, kSmallGrowUnit);
  InitHeap(&g_memory.LargeHeap, kLargeGrowUnit);
  g_memory.Initialized.store(1, std::memory_order_release);
  return 0;
}

namespace {

// What the game's first screen allocated in the large heap, rounded up; the small heap's blocks
// are the many small texts, tables and records.
constexpr size_t kPrefaultLarge = 12u << 20;
constexpr size_t kPrefaultSmall = 1u << 20;
constexpr size_t kPrefaultStep = 64u << 10;  // between looks at the stop flag (each step holds the
                                             // process's map lock for reading)

struct Prefault {
  std::mutex lock;  // over the thread's start and stop
  std::thread thread;
  std::atomic<bool> stop{false};
} g_prefault;

// At the program's own priority: a thread in idle time only could hold the page source's lock,
// or be waited for when the pause ends, while a busy machine gave it no processor.
void PrefaultHeaps() {
  for (auto [heap, budget] : {std::pair{&g_memory.LargeHeap, kPrefaultLarge}, std::pair{&g_memory.SmallHeap, kPrefaultSmall}})
    for (const auto& [address, size] : Heap_FreeRanges(heap, budget))
      for (size_t at = 0; at < size; at += kPrefaultStep) {
        if (g_prefault.stop.load(std::memory_order_relaxed)) return;
        PageSource_Prefault(address + at, std::min(kPrefaultStep, size - at));
      }
}

}  // namespace

void Memory_StartPrefault() {
  std::lock_guard<std::mutex> guard(g_prefault.lock);
  if (g_prefault.thread.joinable() || !g_memory.Initialized.load(std::memory_order_acquire)) return;
  g_prefault.stop = false;
  try {
    g_prefault.thread = std::thread(PrefaultHeaps);
  } catch (const std::system_error&) {
    // No thread: the pages come in when first used.
  }
}

void Memory_StopPrefault() {
  std::lock_guard<std::mutex> guard(g_prefault.lock);
  if (!g_prefault.thread.joinable()) return;
  g_prefault.stop = true;
  g_prefault.thread.join();
}

int Memory_Terminate() {
  Memory_StopPrefault();
  FrontLock lock;
  if (!g_memory.Initialized) return 0;
  HeapCache_Invalidate();  // the caches' blocks go with the heaps, and the counters start again
  Heap_Term(&g_memory.SmallHeap);
  Heap_Term(&g_memory.LargeHeap);
  PageSource_ReleaseKept();
  g_memory.Initialized = 0;
  return 0;
}

namespace {

// A request that could not be served: the dump and the check, then null.
__attribute__((noinline)) void* AllocFailed() {
  Memory_DumpAlloc();
  Memory_ErrorCheck();
  return nullptr;
}

}  // namespace

// The front lock guards the start of the heaps and the counters; each heap has its own lock for
// its blocks. Work that may write to the log (which allocates under its own lock) runs outside
// the front lock, so a thread inside the log never waits for a thread waiting for the log.
namespace {

// Everything but the common request of Memory_AllocBase.
__attribute__((noinline, cold)) void* AllocBaseSlow(size_t size, size_t alignment, const char* file, int line) {
  if (!g_memory.Initialized.load(std::memory_order_acquire)) {
    FrontLock lock;
    if (!g_memory.Initialized) Memory_Initialize();
  }
  if (size == 0) size = 1;
  Heap* heap = size <= kSmallLimit ? &g_memory.SmallHeap : &g_memory.LargeHeap;
  // Sizes are 32-bit in the tags: larger requests are refused, never cut down.
  void* memory = nullptr;
  if (heap == &g_memory.SmallHeap && alignment <= 16)
    memory = HeapCache_Alloc(heap, size, file, line);  // counted there
  else if (heap == &g_memory.LargeHeap && alignment <= 16 && (memory = HeapCache_AllocLarge(heap, size, file, line)))
    ;  // a large block the thread kept, counted there
  else if (size <= MEMORY_MAX_REQUEST && alignment <= 0x10000000u)
    if ((memory = Heap_Alloc(heap, size, static_cast<uint32_t>(alignment), 0, file, line)))
      HeapCache_AddCounts(1, static_cast<int64_t>(size));
  return memory ? memory : AllocFailed();
}

__attribute__((noinline)) int FreeSlow(void* memory) {
  if (HeapCache_Free(&g_memory.SmallHeap, memory) || HeapCache_FreeLarge(&g_memory.LargeHeap, memory))
    return 0;  // counted there
  int64_t size = UserSizeOf(memory);
  FreeMemory(memory, 0);
  HeapCache_AddCounts(-1, -size);
  return 0;
}

}  // namespace

namespace {

// A small request of the heaps' own alignment that the thread's cache did not serve at once.
__attribute__((noinline)) void* AllocSmallSlow(size_t size, const char* file, int line) {
  if (!g_memory.Initialized.load(std::memory_order_acquire)) return AllocBaseSlow(size, 0, file, line);
  void* memory = heapcache::AllocSlow(&g_memory.SmallHeap, size, file, line);  // counted there
  return memory ? memory : AllocFailed();
}

// A request of 1 .. 1024 bytes with the heaps' own alignment: the size class is a shift.
inline void* AllocTiny(size_t size, const char* file, int line) {
  void* memory = HeapCache_TryAlloc<1024>(&g_memory.SmallHeap, size, file, line);
  return memory ? memory : AllocSmallSlow(size, file, line);
}

// The same for 1025 .. 65536 bytes.
inline void* AllocSmall(size_t size, const char* file, int line) {
  void* memory = HeapCache_TryAlloc(&g_memory.SmallHeap, size, file, line);
  return memory ? memory : AllocSmallSlow(size, file, line);
}

}  // namespace

// The common request (a small block with the default alignment that the thread's cache holds) is
// served without a call; everything else by AllocSmallSlow and AllocBaseSlow. A cache serves a heap
// only while it is set up: the fast path needs no look at the start flag. Requests up to 1 KiB,
// the most frequent, pass one range test.
void* Memory_AllocBase(size_t size, size_t alignment, const char* file, int line) {
  // Any alignment up to 16 is the heaps' own: the alignment need not be kept in a register.
  if (__builtin_expect(size - 1 < 1024 && alignment <= 16, 1)) return AllocTiny(size, file, line);
  if (size - 1 < kSmallLimit && alignment <= 16) return AllocSmall(size, file, line);
  return AllocBaseSlow(size, alignment, file, line);
}

void* Memory_Alloc(size_t size, const char* file, int line) {
  if (__builtin_expect(size - 1 < 1024, 1)) return AllocTiny(size, file, line);
  if (size - 1 < kSmallLimit) return AllocSmall(size, file, line);
  return AllocBaseSlow(size, 0, file, line);
}

void* Memory_AllocZero(size_t size, const char* file, int line) {
  void* memory = Memory_AllocBase(size, 0, file, line);
  if (memory) Memory_Zero(memory, size);
  return memory;
}

void Memory_Zero(void* memory, size_t size) {
  if (size >= 65536) PageSource_Zero(memory, size);
  else std::memset(memory, 0, size);
}

void* Memory_ReallocBase(void* memory, size_t size, size_t alignment, const char* file, int line) {
  if (!memory) return Memory_AllocBase(size, alignment, file, line);
  int64_t oldSize = UserSizeOf(memory);
  void* result = nullptr;
  if (size <= MEMORY_MAX_REQUEST && alignment <= 0x10000000u)
    result = ReallocMemory(memory, 0, size, static_cast<uint32_t>(alignment), file, line);
  if (!result) {
    Memory_DumpAlloc();
    return nullptr;
  }
  HeapCache_AddCounts(0, static_cast<int64_t>(size) - oldSize);
  return result;
}

void* Memory_Realloc(void* memory, size_t size, const char* file, int line) {
  return Memory_ReallocBase(memory, size, 0, file, line);
}

int Memory_Free(void* memory) {
  if (!memory) return 0;
  if (HeapCache_TryFree(&g_memory.SmallHeap, memory) > 0) return 0;  // counted there
  return FreeSlow(memory);
}

int Memory_GetAllocCount() {
  int count;
  HeapCache_SumCounts(&count, nullptr);
  return count;
}

int64_t Memory_GetAllocTotal() {
  int64_t total;
  HeapCache_SumCounts(nullptr, &total);
  return total;
}

int Memory_DumpAlloc() {
  if (t_dumping) return 0;
  ++t_dumping;
  // The dump itself makes nothing; the log opening its file may, and memory is short here: a dump
  // it cannot write is dropped, never thrown into the caller of a failed request.
  try {
    Log_AddTextUtf16(u"\n");
    Log_AddTextUtf16(u"Alloc memory dump\n");
    if (g_memory.Initialized) {
      Heap_DumpUsed(&g_memory.SmallHeap);
      Heap_DumpUsed(&g_memory.LargeHeap);
    }
    LogTotals();
    Log_AddTextUtf16(u"\n");
  } catch (const std::bad_alloc&) {
  }
  --t_dumping;
  return 0;
}

int Memory_ErrorCheck() {
  FrontLock lock;
  if (g_memory.Initialized) {
    HeapErrorCheck(&g_memory.SmallHeap);
    HeapErrorCheck(&g_memory.LargeHeap);
  }
  return 0;
}

int Memory_LogTotals() {
  LogTotals();
  return 0;
}

int Memory_Process() {
  FrontLock lock;
  if (!g_memory.Initialized) return 0;
  int seconds = System_GetMillisecondCount() / 1000;
  Heap_SetTime(&g_memory.SmallHeap, seconds);
  Heap_SetTime(&g_memory.LargeHeap, seconds);
  return 0;
}

}  // namespace VuZor
