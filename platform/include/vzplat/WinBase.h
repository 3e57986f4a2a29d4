// Kernel and multimedia-timer declarations of the layer: virtual memory, critical sections,
// threads, events, semaphores, waits, clocks, the current folder, debug output and the last
// error. The functions (namespace vzplat) are what the module tables hand out under their
// Windows names; their signatures are those of the library's function table.
#pragma once

#include "vzplat/WinTypes.h"

// ---- Records ------------------------------------------------------------------------------------

// A critical section holds the layer's recursive mutex in place; nothing outside the layer looks
// inside. Sized for any pthread_mutex_t of the supported targets (checked in the layer).
typedef struct _RTL_CRITICAL_SECTION {
  alignas(16) unsigned char Opaque[64];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _MEMORY_BASIC_INFORMATION {
  PVOID BaseAddress;
  PVOID AllocationBase;
  DWORD AllocationProtect;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;

// ---- Constants ----------------------------------------------------------------------------------

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u
#define MEM_FREE 0x00010000u
#define HEAP_ZERO_MEMORY 0x00000008u
#define MEM_PRIVATE 0x00020000u
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u

#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_ADDRESS 487u
#define ERROR_TOO_MANY_POSTS 298u

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

namespace vzplat {

// ---- Virtual memory (mmap) ----------------------------------------------------------------------
// Reserve and commit both map read-write pages; a region is released whole (MEM_RELEASE, size 0).
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length);
// The layer's own: clears size bytes at address, which the caller may write. Whole pages of memory
// VirtualAlloc committed that were never touched (or were swapped out) are given back instead of
// written: they read as zero and are faulted in only when used.
void VirtualZero(LPVOID address, SIZE_T size);
// Brings the whole pages of a range of a committed VirtualAlloc region into memory as if written,
// their bytes unchanged; anything else (foreign memory, a released region) is left alone.
void VirtualPrefault(LPVOID address, SIZE_T size);

// ---- The process heap (the C library's) ---------------------------------------------------------
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T size);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

// ---- Critical sections (recursive) --------------------------------------------------------------
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

// ---- Threads ------------------------------------------------------------------------------------
// Suspension takes effect at safe points only: a thread suspends itself (SuspendThread on its own
// handle or GetCurrentThread()) or is created with CREATE_SUSPENDED; SuspendThread on another
// thread only raises its count, which that thread obeys the next time it suspends itself.
// Priorities are stored and reported but not applied (Linux needs privileges for them).
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
void ExitThread(DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
HANDLE GetCurrentThread();  // the pseudo handle (HANDLE)-2, valid only in the calling thread
DWORD GetCurrentThreadId();
DWORD SuspendThread(HANDLE thread);
DWORD ResumeThread(HANDLE thread);
void ExitProcess(UINT exitCode);

// ---- Events, semaphores, waits ------------------------------------------------------------------
// Names are not supported: a named object is created unnamed.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
void Sleep(DWORD milliseconds);

// ---- Clocks (monotonic; replaceable through vzplat/TestHooks.h) ---------------------------------
DWORD GetTickCount();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
DWORD timeGetTime();
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);

// ---- MCI (winmm's mciSendCommandW: not served by the layer) ---------------------------------------
#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_NOTIFY 0x00000001L
#define MCI_FROM 0x00000004L
struct MCI_GENERIC_PARMS {
  DWORD_PTR dwCallback;
};
struct MCI_PLAY_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwFrom;
  DWORD dwTo;
};
// The layer's own (registered in kernel32 as "VzSleepUntilPerformanceCount"): sleeps the calling
// thread until the performance counter reads `count`, waking on an absolute deadline so that a
// late wake-up is not added to the next one. Under a virtual clock that sleeps, the clock moves
// there instead. FALSE when the clock is one a test drives otherwise (nothing waited).
BOOL VzSleepUntilPerformanceCount(LONGLONG count);
// The layer's own (registered in kernel32 as "VzHashSha256"): the SHA-256 of `size` bytes into the
// 32 bytes at `digest`. FALSE when the hash cannot be had (its library missing).
BOOL VzHashSha256(const void* bytes, ULONGLONG size, BYTE* digest);

// ---- Current folder -----------------------------------------------------------------------------
// The layer's A functions take UTF-8 (its ANSI code page is 65001). "\" is accepted as a separator.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
BOOL SetCurrentDirectoryW(LPCWSTR path);

// ---- Kernel string functions (ordinal comparison) ----------------------------------------------
int lstrlenA(LPCSTR text);
int lstrlenW(LPCWSTR text);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
LPSTR lstrcpyA(LPSTR dest, LPCSTR src);
LPWSTR lstrcpyW(LPWSTR dest, LPCWSTR src);
LPSTR lstrcpynA(LPSTR dest, LPCSTR src, int maxLength);
LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR src, int maxLength);

// ---- Debug output and errors --------------------------------------------------------------------
// Written to standard error only when the environment variable VZ_DEBUG_OUTPUT is set (and to the
// test sink when one is installed); otherwise dropped.
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);
DWORD GetLastError();
void SetLastError(DWORD error);

}  // namespace vzplat
