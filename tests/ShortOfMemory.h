// Memory running short without a machine short of it. A program that includes this header (in one
// of its files: it replaces the program's operator new) gets allocations that fail while a test
// says so: every request of a size it sets or more, and every request that would take the bytes
// live past a cap it sets. The nothrow requests come here too, so every block meets the same
// delete. The ThreadSanitizer runtime defines operator new itself: such programs stay out of the
// threaded set.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vztest {

inline std::atomic<size_t> g_failFrom{SIZE_MAX};
inline std::atomic<size_t> g_liveCap{SIZE_MAX};
inline std::atomic<size_t> g_liveBytes{0};
inline std::atomic<long> g_failIn{-1};

// Allocations of `bytes` or more fail for the scope's life.
class ShortOfMemory {
 public:
  explicit ShortOfMemory(size_t bytes) { g_failFrom = bytes; }
  ~ShortOfMemory() { g_failFrom = SIZE_MAX; }
  ShortOfMemory(const ShortOfMemory&) = delete;
  ShortOfMemory& operator=(const ShortOfMemory&) = delete;
};

// Allocations that would take what operator new has handed out and not yet had back past `bytes`
// fail for the scope's life.
class MemoryCap {
 public:
  explicit MemoryCap(size_t bytes) { g_liveCap = bytes; }
  ~MemoryCap() { g_liveCap = SIZE_MAX; }
  MemoryCap(const MemoryCap&) = delete;
  MemoryCap& operator=(const MemoryCap&) = delete;
};

// The allocation `n` requests from now fails (0: the next one); the others succeed.
class FailingAllocation {
 public:
  explicit FailingAllocation(long n) { g_failIn = n; }
  ~FailingAllocation() { g_failIn = -1; }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  // Whether the failing allocation was asked for.
  static bool Reached() { return g_failIn < 0; }
};

}  // namespace vztest

// Kept out of line: inlined, the release of a block would read as free() of what new made.
[[gnu::noinline]] void* operator new(size_t size) {
  if (size >= vztest::g_failFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (const long left = vztest::g_failIn.load(std::memory_order_relaxed); left >= 0) {
    vztest::g_failIn.store(left - 1, std::memory_order_relaxed);
    if (left == 0) throw std::bad_alloc();
  }
  const size_t cap = vztest::g_liveCap.load(std::memory_order_relaxed);
  if (cap != SIZE_MAX && vztest::g_liveBytes.load(std::memory_order_relaxed) + size > cap) throw std::bad_alloc();
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  vztest::g_liveBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (!p) return;
  vztest::g_liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { operator delete(p); }
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
