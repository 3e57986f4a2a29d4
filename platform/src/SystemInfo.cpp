// Processors, physical memory and module handles, from sysconf and sysinfo.
#include "vzplat/WinSysInfo.h"

#include "vzplat/Registry.h"

#include <sys/sysinfo.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vzplat {

namespace {
int g_programModule;  // its address is the program's module handle

// A "Name: value kB" line of /proc/meminfo; -1 when the file or the line is missing.
int64_t MemInfoKiB(const char* name) {
  FILE* file = std::fopen("/proc/meminfo", "r");
  if (!file) return -1;
  char line[256];
  int64_t value = -1;
  const size_t length = std::strlen(name);
  while (std::fgets(line, sizeof line, file)) {
    // Matches a prefix, so callers pass the name with its colon; otherwise a longer name starting
    // the same way could match first.
    if (std::strncmp(line, name, length) != 0) continue;
    long long kib = 0;
    // A value that does not parse or is negative leaves -1, the same answer as a missing line.
    if (std::sscanf(line + length, "%lld", &kib) == 1 && kib >= 0) value = kib;
    break;
  }
  std::fclose(file);
  return value;
}
}  // namespace

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  *info = SYSTEM_INFO{};
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  long page = sysconf(_SC_PAGESIZE);
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwPageSize = static_cast<DWORD>(page > 0 ? page : 4096);
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  // sysconf returns -1 on failure; at least one processor is reported, so callers can divide by
  // the count.
  info->dwNumberOfProcessors = static_cast<DWORD>(std::max(1L, cpus));
  // One bit per processor: 8 give 0xFF. From 64 up the mask is all ones, because shifting a 64-bit
  // value by 64 is undefined.
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
  info->dwProcessorType = 8664;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  // The caller must set dwLength before the call; any other size is refused and nothing is
  // written.
  if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return FALSE;
  // sysinfo counts memory in blocks of mem_unit bytes; 0 is taken as plain bytes.
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  uint64_t total = si.totalram * unit, avail = (si.freeram + si.bufferram) * unit;
  // What programs can still take without swapping: the kernel's own estimate, which counts the
  // page cache it would give back, where the free pages alone would say too little.
  if (int64_t kib = MemInfoKiB("MemAvailable:"); kib >= 0) avail = static_cast<uint64_t>(kib) * 1024;
  status->ullTotalPhys = total;
  // The two figures come from separate sources read at different moments. The cap keeps the
  // percentage below from exceeding 100 and the subtraction from wrapping.
  status->ullAvailPhys = std::min(avail, total);
  // With 16 GiB in all and 4 GiB available: 100 - 25 = 75 percent in use. The division rounds the
  // available share down, so the load rounds up.
  status->dwMemoryLoad = total ? static_cast<DWORD>(100 - status->ullAvailPhys * 100 / total) : 0;
  // The page file figures are physical memory plus swap: 16 GiB of memory and 2 GiB of swap give
  // 18 GiB.
  status->ullTotalPageFile = total + si.totalswap * unit;
  status->ullAvailPageFile = status->ullAvailPhys + si.freeswap * unit;
  // Fixed address space size; the available figure repeats it and does not shrink as memory is
  // mapped.
  status->ullTotalVirtual = 0x7FFFFFFE0000ull;
  status->ullAvailVirtual = 0x7FFFFFFE0000ull;
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}

BOOL K32GetProcessMemoryInfo(HANDLE, PPROCESS_MEMORY_COUNTERS counters, DWORD size) {
  // A larger buffer is accepted, but only the basic structure is filled.
  if (!counters || size < sizeof(PROCESS_MEMORY_COUNTERS)) return FALSE;
  // The second field of statm: the pages resident now, which is what a working set counts.
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file) return FALSE;
  unsigned long long pages = 0, resident = 0;
  const bool read = std::fscanf(file, "%llu %llu", &pages, &resident) == 2;
  std::fclose(file);
  if (!read) return FALSE;
  const long page = sysconf(_SC_PAGESIZE);
  *counters = PROCESS_MEMORY_COUNTERS{};
  counters->cb = sizeof(PROCESS_MEMORY_COUNTERS);
  // statm counts pages: 2560 resident pages of 4096 bytes are 10485760 bytes.
  counters->WorkingSetSize = static_cast<SIZE_T>(resident * static_cast<unsigned long long>(page > 0 ? page : 4096));
  // No peak is tracked: both peak fields repeat the current value, so they can fall between calls.
  counters->PeakWorkingSetSize = counters->WorkingSetSize;
  // The first statm field is the whole mapped size, including pages never touched.
  counters->PagefileUsage = static_cast<SIZE_T>(pages * static_cast<unsigned long long>(page > 0 ? page : 4096));
  counters->PeakPagefileUsage = counters->PagefileUsage;
  return TRUE;
}

// Unlike the Ex form it needs no dwLength from the caller. It returns nothing, and when the query
// fails the structure is left as it was.
void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  MEMORYSTATUSEX ex{};
  ex.dwLength = sizeof(ex);
  if (!GlobalMemoryStatusEx(&ex)) return;
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = ex.dwMemoryLoad;
  status->dwTotalPhys = static_cast<SIZE_T>(ex.ullTotalPhys);
  status->dwAvailPhys = static_cast<SIZE_T>(ex.ullAvailPhys);
  status->dwTotalPageFile = static_cast<SIZE_T>(ex.ullTotalPageFile);
  status->dwAvailPageFile = static_cast<SIZE_T>(ex.ullAvailPageFile);
  status->dwTotalVirtual = static_cast<SIZE_T>(ex.ullTotalVirtual);
  status->dwAvailVirtual = static_cast<SIZE_T>(ex.ullAvailVirtual);
}

// Null gives the address of g_programModule, the same non-null handle from both forms. It only
// identifies the program: no module image lies there to be read.
HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return reinterpret_cast<HMODULE>(&g_programModule);
  return LoadLibraryW(name);
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return reinterpret_cast<HMODULE>(&g_programModule);
  return LoadLibraryA(name);
}

void GetLocalTime(LPSYSTEMTIME time) {
  if (!time) return;
  // Seconds and milliseconds come from one reading, so they cannot straddle a change of second.
  struct timeval now {};
  gettimeofday(&now, nullptr);
  struct tm local {};
  time_t seconds = now.tv_sec;
  // Converts into a local structure, where localtime would share one buffer between threads.
  localtime_r(&seconds, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 become year 2000, month 1. The
  // weekday needs no shift: Sunday is 0 in both.
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  // Microseconds are cut, not rounded: 999999 gives 999, never 1000.
  time->wMilliseconds = static_cast<WORD>(now.tv_usec / 1000);
}

}  // namespace vzplat
