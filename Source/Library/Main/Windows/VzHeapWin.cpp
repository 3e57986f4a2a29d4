// The page source of the library's heaps: committed pages from the system.
#include "VzHeap.h"
#include "VzWinAPI.h"
#include "vzplat/WinBase.h"

namespace VuZor {

int PageSource_Obtain(void*, uintptr_t* record, size_t size) {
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
  return 0;
}

int PageSource_Release(void*, uintptr_t* record) {
  WinAPI_LoadOnFirstUse();
  WinAPIData.VirtualFree(reinterpret_cast<void*>(record[0]), 0, MEM_RELEASE);
  return 0;
}

void* PageSource_GetAddress(void*, uintptr_t* record) { return reinterpret_cast<void*>(record[0]); }

size_t PageSource_GetSize(void*, uintptr_t* record) { return static_cast<size_t>(record[1]); }

}  // namespace VuZor
