// Critical sections, threads and their suspension, sleeping and the process exit, over pthreads.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "Handles.h"
#include "vzplat/TestHooks.h"

namespace vzplat {

bool Clock_SleepIsVirtual(DWORD milliseconds);  // Clock.cpp

// ---- Critical sections --------------------------------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::Opaque), "critical section too small");
static_assert(alignof(pthread_mutex_t) <= 16, "critical section misaligned");

static pthread_mutex_t* MutexOf(CRITICAL_SECTION* cs) { return reinterpret_cast<pthread_mutex_t*>(cs->Opaque); }

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (cs->Opaque) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_destroy(MutexOf(cs)); }
void EnterCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_lock(MutexOf(cs)); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_unlock(MutexOf(cs)); }

// ---- Threads ------------------------------------------------------------------------------------

namespace {

// Suspension and the finished state change under WaitLock(), so a wait on a thread handle and a
// suspended thread both sleep on the common wait condition.
struct ThreadObject : Object {
  ThreadObject() : Object(ObjectKind::Thread) {}
  bool Waitable() const override { return true; }
  bool IsSignaled() const override { return finished; }

  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  DWORD id = 0;
  int priority = THREAD_PRIORITY_NORMAL;
  DWORD suspendCount = 0;
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
  // A suspended thread sleeps on its own condition, so resuming one wakes no other.
  std::condition_variable resumed;
};

// Ids of the threads made here are given out before they run, so CreateThread never waits for its
// thread to start. They lie above every kernel thread id (at most 2^22), so they never meet the ids
// of threads started elsewhere.
std::atomic<DWORD> g_nextThreadId{0x40000000u};

// The calling thread's id: set by ThreadMain for threads made here, else the kernel's.
thread_local DWORD t_threadId = 0;

// The calling thread's object. A thread made here keeps it in a plain pointer: a thread-local with
// a destructor would cost every thread an allocation as it starts, and with it an arena of the C
// library's allocator mapped and trimmed (an unmap stops every core the process runs on). Adopted
// threads release theirs when they end.
thread_local ThreadObject* t_object = nullptr;
struct AdoptedThread {
  ThreadObject* object = nullptr;
  ~AdoptedThread() {
    if (object) Handle_Release(object);
  }
};
thread_local AdoptedThread t_adopted;

void WaitWhileSuspended(ThreadObject* thread) {
  std::unique_lock<std::mutex> guard(WaitLock());
  while (thread->suspendCount > 0) thread->resumed.wait(guard);
}

void FinishThread(ThreadObject* thread, DWORD exitCode) {
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    thread->exitCode = exitCode;
    thread->finished = true;
    WaitChanged();
  }
  t_object = nullptr;
  Handle_Release(thread);  // the running thread's own reference
}

void* ThreadMain(void* argument) {
  ThreadObject* thread = static_cast<ThreadObject*>(argument);
  t_object = thread;
  t_threadId = thread->id;
  WaitWhileSuspended(thread);
  DWORD code = thread->start(thread->parameter);
  FinishThread(thread, code);
  return nullptr;
}

ThreadObject* ThreadOf(Object* object) { return static_cast<ThreadObject*>(object); }

}  // namespace

Object* Thread_CurrentObject() {
  if (!t_object) {
    ThreadObject* thread = new ThreadObject;
    thread->id = GetCurrentThreadId();
    t_object = thread;
    t_adopted.object = thread;
  }
  return t_object;
}

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ThreadObject* thread = new ThreadObject;
  thread->start = start;
  thread->parameter = parameter;
  thread->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  thread->id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
  HANDLE handle = Handle_Create(thread);
  if (!handle) return nullptr;
  Handle_AddRef(thread);  // the running thread's reference

  // Detached: a thread nobody closes or waits for costs nothing at exit.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize > 0) pthread_attr_setstacksize(&attr, stackSize < 65536 ? 65536 : stackSize);
  pthread_t pthread;
  int error = pthread_create(&pthread, &attr, ThreadMain, thread);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    Handle_Release(thread);
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = thread->id;
  return handle;
}

// Asked before every lock of the library: kept per thread instead of a system call each time.
DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = static_cast<DWORD>(gettid());
  return t_threadId;
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

BOOL SetThreadPriority(HANDLE handle, int priority) {
  Object* object = Handle_Get(handle, ObjectKind::Thread);
  if (!object) return FALSE;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    ThreadOf(object)->priority = priority;
  }
  Handle_Release(object);
  return TRUE;
}

int GetThreadPriority(HANDLE handle) {
  Object* object = Handle_Get(handle, ObjectKind::Thread);
  if (!object) return THREAD_PRIORITY_ERROR_RETURN;
  int priority;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    priority = ThreadOf(object)->priority;
  }
  Handle_Release(object);
  return priority;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  Object* object = Handle_Get(handle, ObjectKind::Thread);
  if (!object) return FALSE;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    if (exitCode) *exitCode = ThreadOf(object)->exitCode;
  }
  Handle_Release(object);
  return TRUE;
}

void ExitThread(DWORD exitCode) {
  ThreadObject* thread = t_adopted.object ? nullptr : t_object;
  if (thread) FinishThread(thread, exitCode);
  pthread_exit(nullptr);
}

DWORD SuspendThread(HANDLE handle) {
  Object* object = Handle_Get(handle, ObjectKind::Thread);
  if (!object) return static_cast<DWORD>(-1);
  ThreadObject* thread = ThreadOf(object);
  DWORD previous;
  {
    std::unique_lock<std::mutex> guard(WaitLock());
    previous = thread->suspendCount;
    if (thread->finished) {
      Handle_Release(object);
      SetLastError(ERROR_ACCESS_DENIED);
      return static_cast<DWORD>(-1);
    }
    thread->suspendCount += 1;
    if (thread == t_object) {
      while (thread->suspendCount > 0) thread->resumed.wait(guard);
    }
  }
  Handle_Release(object);
  return previous;
}

DWORD ResumeThread(HANDLE handle) {
  Object* object = Handle_Get(handle, ObjectKind::Thread);
  if (!object) return static_cast<DWORD>(-1);
  ThreadObject* thread = ThreadOf(object);
  DWORD previous;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    previous = thread->suspendCount;
    if (previous > 0) {
      thread->suspendCount -= 1;
      if (thread->suspendCount == 0) thread->resumed.notify_all();
    }
  }
  Handle_Release(object);
  return previous;
}

// ---- Sleep and exit -----------------------------------------------------------------------------

void Sleep(DWORD milliseconds) {
  if (Clock_SleepIsVirtual(milliseconds) || milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec ts;
  ts.tv_sec = static_cast<time_t>(milliseconds / 1000);
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void ExitProcess(UINT exitCode) {
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(exitCode));
}

}  // namespace vzplat
