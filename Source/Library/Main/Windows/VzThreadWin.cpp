// Critical sections and library threads over the Windows function table.
#include <cstring>

#include "VzThread.h"
#include "VzWinAPI.h"
#include "vzplat/WinBase.h"

namespace VuZor {

// The critical section lives in raw storage inside CRITSECT. These two checks stop the build if
// the system's type outgrows that storage or needs a stricter alignment, either of which would
// corrupt the fields beside it.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(CRITSECT::Section), "CRITSECT holds a critical section");
static_assert(alignof(CRITICAL_SECTION) <= alignof(CRITSECT), "CRITSECT aligns a critical section");

static CRITICAL_SECTION* SectionOf(CRITSECT* cs) { return reinterpret_cast<CRITICAL_SECTION*>(cs->Section); }

// Must run once before the first enter. The empty file name marks a section that nobody has
// entered yet.
int Thread_CritSectInit(CRITSECT* cs) {
  WinAPI_LoadOnFirstUse();
  WinAPIData.InitializeCriticalSection(SectionOf(cs));
  cs->FileName[0] = 0;
  return 0;
}

// No thread may hold the section or wait for it at this point, and it cannot be entered again
// without a new Thread_CritSectInit.
int Thread_CritSectDelete(CRITSECT* cs) {
  WinAPI_LoadOnFirstUse();
  WinAPIData.DeleteCriticalSection(SectionOf(cs));
  return 0;
}

// The note of file, line and thread is written after the section is entered, so the section itself
// guards it. Leaving does not clear it: it names the latest entry, not necessarily a present
// holder.
int Thread_CritSectEnter(CRITSECT* cs, const char* file, int line) {
  WinAPI_LoadOnFirstUse();
  uint32_t threadId = WinAPIData.GetCurrentThreadId();
  WinAPIData.EnterCriticalSection(SectionOf(cs));
  // The length is cut to one less than the field, which keeps room for the closing zero. A null
  // file gives an empty name.
  size_t length = file ? strnlen(file, sizeof(cs->FileName) - 1) : 0;
  if (length) std::memcpy(cs->FileName, file, length);
  cs->FileName[length] = 0;
  cs->LineNumber = line;
  cs->ThreadID = threadId;
  return 0;
}

// Must be called by the thread that entered, once for each enter, since a critical section may be
// entered repeatedly by its owner.
int Thread_CritSectLeave(CRITSECT* cs) {
  WinAPI_LoadOnFirstUse();
  WinAPIData.LeaveCriticalSection(SectionOf(cs));
  return 0;
}

// A new thread first suspends itself and runs its function only after Thread_Wake. This gives
// Thread_Spawn time to store the handle and id in the record before the function can read them.
// The table is already loaded by Thread_Spawn.
uint32_t Thread_Entry(void* argument) {
  THREAD_RECORD* record = static_cast<THREAD_RECORD*>(argument);
  WinAPIData.SuspendThread(WinAPIData.GetCurrentThread());
  record->Function(record, record->Parameter);
  WinAPIData.ExitThread(0);
  return 0;
}

// The record is handed to the new thread, so it must stay alive as long as the thread uses it.
// Function and Parameter are set before CreateThread because the thread may start at once. On
// failure ThreadHandle is null and the result is -1.
int Thread_Spawn(THREAD_RECORD* record, THREAD_FUNCTION function, void* parameter) {
  WinAPI_LoadOnFirstUse();
  record->Function = function;
  record->Parameter = parameter;
  DWORD id = 0;
  record->ThreadHandle = WinAPIData.CreateThread(nullptr, 0, Thread_Entry, record, 0, &id);
  record->ThreadID = id;
  if (!record->ThreadHandle) return -1;
  return 0;
}

// Returns 1 when the thread was suspended and 0 when it was not. A 0 right after Thread_Spawn
// means the thread has not reached its own suspension yet, so this wake had no effect and must be
// repeated.
int Thread_Wake(THREAD_RECORD* record) {
  WinAPI_LoadOnFirstUse();
  DWORD previous = WinAPIData.ResumeThread(record->ThreadHandle);
  if (previous == static_cast<DWORD>(-1)) return -1;  // a waiter must not think the thread runs
  return previous != 0 ? 1 : 0;
}

// Returns only after another thread has resumed this one, for instance through Thread_Wake.
int Thread_SuspendSelf() {
  WinAPI_LoadOnFirstUse();
  WinAPIData.SuspendThread(WinAPIData.GetCurrentThread());
  return 0;
}

// Levels 0 to 3 map to lowest, below normal, normal and highest; other levels are ignored and
// still return 0.
int Thread_SetPriority(THREAD_RECORD* record, int level) {
  static const int kPriorities[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                    THREAD_PRIORITY_HIGHEST};
  if (level < 0 || level > 3) return 0;
  WinAPI_LoadOnFirstUse();
  WinAPIData.SetThreadPriority(record->ThreadHandle, kPriorities[level]);
  return 0;
}

// Closing the handle does not stop the thread. The handle is cleared so that Thread_IsValid
// answers 0 from here on.
int Thread_Close(THREAD_RECORD* record) {
  WinAPI_LoadOnFirstUse();
  int result = WinAPIData.CloseHandle(record->ThreadHandle);
  record->ThreadHandle = nullptr;
  return result;
}

int Thread_IsValid(THREAD_RECORD* record) { return record->ThreadHandle != nullptr ? 1 : 0; }

uint32_t Thread_GetCurrentId() {
  WinAPI_LoadOnFirstUse();
  return WinAPIData.GetCurrentThreadId();
}

// The count must not be negative: as a DWORD, -1 is INFINITE and the thread would never wake.
int Thread_SleepMs(int milliseconds) {
  WinAPI_LoadOnFirstUse();
  WinAPIData.Sleep(static_cast<DWORD>(milliseconds));
  return 0;
}

}  // namespace VuZor
