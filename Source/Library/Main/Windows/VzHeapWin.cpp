// The page source of the library's heaps: committed pages from the system.
#include "VzHeap.h"

#include <algorithm>
#include <mutex>

#include "VzWinAPI.h"
#include "vzplat/WinBase.h"

namespace VuZor {

namespace {

// Regions given back are kept for a while, up to a bound, and handed out again: a heap whose
// region empties and fills again does not unmap and fault in its pages each time (an unmap also
// stops every core the process runs on to flush its address cache). The bound grows with the
// bytes the heaps hold, so a program whose large blocks come and go in numbers keeps enough.
constexpr size_t kKeptBytesMin = size_t{64} << 20;
constexpr int kKeptMax = 64;
struct KeptRegion {
  uintptr_t address;
  size_t size;
};
std::mutex g_keptLock;
KeptRegion g_kept[kKeptMax];
int g_keptCount = 0;
size_t g_keptBytes = 0;
size_t g_heldBytes = 0;  // obtained by the heaps and not given back

}  // namespace

int PageSource_Obtain(void*, uintptr_t* record, size_t size) {
  {
    std::lock_guard<std::mutex> lock(g_keptLock);
    for (int i = 0; i < g_keptCount; ++i) {
      // Big enough, and not so big that most of it would lie idle.
      if (g_kept[i].size < size || g_kept[i].size / 2 > size) continue;
      record[0] = g_kept[i].address;
      record[1] = g_kept[i].size;
      g_keptBytes -= g_kept[i].size;
      g_heldBytes += g_kept[i].size;
      g_kept[i] = g_kept[--g_keptCount];
      return 0;
    }
  }
  WinAPI_LoadOnFirstUse();
  void* address = WinAPIData.VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  if (!address) return -1;
  MEMORY_BASIC_INFORMATION info;
  if (WinAPIData.VirtualQuery(address, &info, sizeof(info)) == 0) {
    WinAPIData.VirtualFree(address, 0, MEM_RELEASE);
    return -1;
  }
  record[0] = reinterpret_cast<uintptr_t>(address);
  record[1] = info.RegionSize;
  std::lock_guard<std::mutex> lock(g_keptLock);
  g_heldBytes += info.RegionSize;
  return 0;
}

int PageSource_Release(void*, uintptr_t* record) {
  {
    std::lock_guard<std::mutex> lock(g_keptLock);
    const size_t size = static_cast<size_t>(record[1]);
    g_heldBytes -= size;
    if (g_keptCount < kKeptMax && g_keptBytes + size <= std::max(kKeptBytesMin, g_heldBytes / 2)) {
      g_kept[g_keptCount++] = KeptRegion{record[0], size};
      g_keptBytes += size;
      return 0;
    }
  }
  WinAPI_LoadOnFirstUse();
  WinAPIData.VirtualFree(reinterpret_cast<void*>(record[0]), 0, MEM_RELEASE);
  return 0;
}

void PageSource_ReleaseKept() {
  std::lock_guard<std::mutex> lock(g_keptLock);
  if (g_keptCount > 0) WinAPI_LoadOnFirstUse();
  for (int i = 0; i < g_keptCount; ++i)
    WinAPIData.VirtualFree(reinterpret_cast<void*>(g_kept[i].address), 0, MEM_RELEASE);
  g_keptCount = 0;
  g_keptBytes = 0;
}

void PageSource_Zero(void* address, size_t size) { vzplat::VirtualZero(address, size); }
void PageSource_Prefault(void* address, size_t size) { vzplat::VirtualPrefault(address, size); }

void* PageSource_GetAddress(void*, uintptr_t* record) { return reinterpret_cast<void*>(record[0]); }

size_t PageSource_GetSize(void*, uintptr_t* record) { return static_cast<size_t>(record[1]); }

}  // namespace VuZor
