// Critical sections that remember their last holder, library threads that start suspended and run
// only once woken, and small thread utilities. Every call goes through the Windows function table.
#pragma once

#include <cstdint>

namespace VuZor {

// A recursive lock. The owner fields are written on every successful enter and never cleared, so
// they show the last holder (for diagnosing lock-ups).
struct CRITSECT {
  alignas(16) unsigned char Section[64];  // the Windows CRITICAL_SECTION, held in place
  char FileName[512];                     // at most 511 characters and the terminator
  int LineNumber;
  uint32_t ThreadID;
};

struct THREAD_RECORD;
typedef void (*THREAD_FUNCTION)(THREAD_RECORD* record, void* parameter);

struct THREAD_RECORD {
  THREAD_FUNCTION Function;
  void* Parameter;
  void* ThreadHandle;  // the Windows thread handle; null when there is no thread
  uint32_t ThreadID;
};

int Thread_CritSectInit(CRITSECT* cs);
int Thread_CritSectDelete(CRITSECT* cs);
int Thread_CritSectEnter(CRITSECT* cs, const char* file, int line);
int Thread_CritSectLeave(CRITSECT* cs);

// The new thread suspends itself before it runs function(record, parameter); Thread_Wake starts it.
int Thread_Spawn(THREAD_RECORD* record, THREAD_FUNCTION function, void* parameter);
uint32_t Thread_Entry(void* record);  // the thread's start routine
// 1 when the thread had been suspended (it now runs), 0 when it was not (a wake that came before
// the thread suspended itself), -1 when the resume failed.
int Thread_Wake(THREAD_RECORD* record);
int Thread_SuspendSelf();
// 0 lowest, 1 below normal, 2 normal, 3 highest; other levels change nothing.
int Thread_SetPriority(THREAD_RECORD* record, int level);
int Thread_Close(THREAD_RECORD* record);  // closes the handle, does not wait for the thread
int Thread_IsValid(THREAD_RECORD* record);
uint32_t Thread_GetCurrentId();
int Thread_SleepMs(int milliseconds);

}  // namespace VuZor

#define VZ_CRITSECT_ENTER(cs, module) ::VuZor::Thread_CritSectEnter((cs), (module), __LINE__)
