// VirtualAlloc, VirtualQuery and VirtualFree over mmap. The layer remembers each mapping so that
// a query reports the region's size and a release unmaps exactly what was mapped.
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <cstdint>
#include <map>
#include <mutex>

#include "vzplat/WinBase.h"

namespace vzplat {

namespace {

constexpr uintptr_t kPage = 4096;

struct Region {
  size_t size;
  bool committed;
};

struct Regions {
  std::mutex lock;
  std::map<uintptr_t, Region> map;  // base -> region
};

Regions& AllRegions() {
  static Regions* regions = new Regions;
  return *regions;
}

// The region holding address, or map.end().
std::map<uintptr_t, Region>::iterator FindRegion(Regions& regions, uintptr_t address) {
  auto it = regions.map.upper_bound(address);
  if (it == regions.map.begin()) return regions.map.end();
  --it;
  return address < it->first + it->second.size ? it : regions.map.end();
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  if (size == 0 || size > (SIZE_MAX >> 1) || !(allocationType & (MEM_COMMIT | MEM_RESERVE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int prot = (protect == PAGE_NOACCESS) ? PROT_NONE : (protect == PAGE_READONLY ? PROT_READ : PROT_READ | PROT_WRITE);
  Regions& regions = AllRegions();
  std::lock_guard<std::mutex> guard(regions.lock);

  if (address) {
    // Commit inside a reserved region; a fixed new reservation is not supported.
    uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~(kPage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + kPage - 1) & ~(kPage - 1);
    auto it = FindRegion(regions, start);
    if (it == regions.map.end() || end > it->first + it->second.size || !(allocationType & MEM_COMMIT)) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
    if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    it->second.committed = true;
    return reinterpret_cast<LPVOID>(start);
  }

  size_t rounded = (size + kPage - 1) & ~(kPage - 1);
  bool commit = (allocationType & MEM_COMMIT) != 0;
  void* base = mmap(nullptr, rounded, commit ? prot : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Small pages, as without MEM_LARGE_PAGES: a huge page would be cleared whole at its first touch.
  madvise(base, rounded, MADV_NOHUGEPAGE);
  regions.map[reinterpret_cast<uintptr_t>(base)] = Region{rounded, commit};
  return base;
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length) {
  if (!info || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  uintptr_t page = reinterpret_cast<uintptr_t>(address) & ~(kPage - 1);
  Regions& regions = AllRegions();
  std::lock_guard<std::mutex> guard(regions.lock);
  auto it = FindRegion(regions, page);
  *info = MEMORY_BASIC_INFORMATION{};
  info->BaseAddress = reinterpret_cast<PVOID>(page);
  if (it == regions.map.end()) {
    info->RegionSize = kPage;
    info->State = MEM_FREE;
    info->Protect = PAGE_NOACCESS;
    return sizeof(MEMORY_BASIC_INFORMATION);
  }
  info->AllocationBase = reinterpret_cast<PVOID>(it->first);
  info->AllocationProtect = PAGE_READWRITE;
  info->RegionSize = it->first + it->second.size - page;
  info->State = it->second.committed ? MEM_COMMIT : MEM_RESERVE;
  info->Protect = it->second.committed ? PAGE_READWRITE : PAGE_NOACCESS;
  info->Type = MEM_PRIVATE;
  return sizeof(MEMORY_BASIC_INFORMATION);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  uintptr_t base = reinterpret_cast<uintptr_t>(address);
  Regions& regions = AllRegions();
  std::lock_guard<std::mutex> guard(regions.lock);
  if (freeType == MEM_RELEASE) {
    auto it = regions.map.find(base);
    if (size != 0 || it == regions.map.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    munmap(address, it->second.size);
    regions.map.erase(it);
    return TRUE;
  }
  if (freeType == MEM_DECOMMIT) {
    uintptr_t start = base & ~(kPage - 1);
    auto it = FindRegion(regions, start);
    if (it == regions.map.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    uintptr_t end = size == 0 ? it->first + it->second.size : (base + size + kPage - 1) & ~(kPage - 1);
    if (end > it->first + it->second.size) end = it->first + it->second.size;
    madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

void VirtualZero(LPVOID address, SIZE_T size) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(address), end = begin + size;
  const uintptr_t first = (begin + kPage - 1) & ~(kPage - 1), last = end & ~(kPage - 1);
  bool ours = false;
  if (size >= 16 * kPage && first < last) {
    Regions& regions = AllRegions();
    std::lock_guard<std::mutex> guard(regions.lock);
    auto it = FindRegion(regions, first);
    ours = it != regions.map.end() && it->second.committed && last <= it->first + it->second.size;
  }
  if (!ours) {
    std::memset(address, 0, size);
    return;
  }
  std::memset(address, 0, first - begin);
  std::memset(reinterpret_cast<void*>(last), 0, end - last);
  // Pages in memory are written; runs of the others dropped, so that they fault in as zero pages
  // when used (a page never touched costs nothing here, and nothing is flushed for it).
  unsigned char resident[256];
  for (uintptr_t at = first; at < last;) {
    const size_t pages = std::min<size_t>(sizeof resident, (last - at) / kPage);
    if (mincore(reinterpret_cast<void*>(at), pages * kPage, resident) != 0) {
      std::memset(reinterpret_cast<void*>(at), 0, last - at);
      return;
    }
    for (size_t i = 0; i < pages;) {
      size_t j = i + 1;
      while (j < pages && (resident[j] & 1) == (resident[i] & 1)) ++j;
      void* run = reinterpret_cast<void*>(at + i * kPage);
      const size_t bytes = (j - i) * kPage;
      if ((resident[i] & 1) || madvise(run, bytes, MADV_DONTNEED) != 0) std::memset(run, 0, bytes);
      i = j;
    }
    at += pages * kPage;
  }
}

void VirtualPrefault(LPVOID address, SIZE_T size) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
  const uintptr_t first = (begin + kPage - 1) & ~(kPage - 1), last = (begin + size) & ~(kPage - 1);
  if (first >= last) return;
  Regions& regions = AllRegions();
  // Under the lock, so the range cannot be released and mapped again by someone else meanwhile
  // (callers keep the range short). Pages already in memory are passed over; the others come in
  // zeroed, as a first write would bring them. A kernel without the advice leaves them to that
  // first write.
  std::lock_guard<std::mutex> guard(regions.lock);
  auto it = FindRegion(regions, first);
  if (it == regions.map.end() || !it->second.committed || last > it->first + it->second.size) return;
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

// ---- The process heap -------------------------------------------------------------------------------

namespace {
int g_processHeap;
}

HANDLE GetProcessHeap() { return &g_processHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  if (heap != &g_processHeap) return nullptr;
  return (flags & HEAP_ZERO_MEMORY) ? calloc(1, size ? size : 1) : malloc(size ? size : 1);
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  if (heap != &g_processHeap) return FALSE;
  free(block);
  return TRUE;
}

}  // namespace vzplat
