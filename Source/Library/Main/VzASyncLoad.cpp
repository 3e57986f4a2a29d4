// Asynchronous loading: loader threads, the request table and the main-thread queue.
#include "VzASyncLoad.h"

#include <algorithm>
#include <cstring>

#include "VzHandle.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSystemWin.h"
#include "VzWinAPI.h"

namespace VuZor {

namespace {

const char kModule[] = "VzASyncLoad";

// Everything below the switch is guarded by Lock and reset by the module's start and end.
struct ASyncLoadState {
  int initialized;
  uint32_t mainThreadId;
  CRITSECT lock;
  int closing;
  ASYNCLOAD_THREAD threads[ASYNCLOAD_THREADS];
  int threadNum;     // worker threads
  int allowedNum;    // threads allowed to run at once; 0 until set
  int runningNum;    // threads awake
  int dataNum;
  int dataArea;      // one past the last used slot
  int mainQueueNum;
  int sleepMainNum;  // threads asleep until their main-thread call is answered
  int finishNowIndex;
  int finishNowFlag;
};

ASyncLoadState g_state;
// The request table and the main-thread queue (half a megabyte) stand apart from the state, which
// the module's start and end clear whole: a slot at or past dataArea is always empty and a queue
// entry past mainQueueNum is never read, so only the used part is cleared and a start touches
// none of their pages.
ASYNCLOAD_DATA* g_data[ASYNCLOAD_MAX_DATA];
ASYNCLOAD_MAIN_REQUEST* g_mainQueue[ASYNCLOAD_MAX_MAIN_REQUESTS];
int g_asyncLoadFlag;  // the switch outlives the module's start and end: it is set before start-up
thread_local bool t_loaderThread = false;

void Lock() { Thread_CritSectEnter(&g_state.lock, kModule, __LINE__); }
void Unlock() { Thread_CritSectLeave(&g_state.lock); }

int NowMs() { return System_GetMillisecondCount(); }

// Marks the calling loader thread asleep (the lock is held) before it suspends itself.
void MarkSleeping(ASYNCLOAD_THREAD* t) {
  t->SleepFlag = 1;
  t->SleepStartTime = NowMs();
  g_state.runningNum--;
}

void MarkAwake(ASYNCLOAD_THREAD* t) {
  t->SleepFlag = 0;
  g_state.runningNum++;
}

// The worker to wake, or -1: a sleeping busy worker first (the earliest request), else the worker
// that went to sleep earliest.
int ChooseWorker() {
  int best = -1;
  for (int i = 0; i < g_state.threadNum; ++i) {
    ASYNCLOAD_THREAD* t = &g_state.threads[i];
    if (!Thread_IsValid(&t->Thread) || t->ExitFlag || !t->SleepFlag || !t->ProcessFlag ||
        t->SleepMainThreadRequest || !t->Data)
      continue;
    if (best < 0 || t->Data->StartTime < g_state.threads[best].Data->StartTime) best = i;
  }
  if (best >= 0) return best;
  for (int i = 0; i < g_state.threadNum; ++i) {
    ASYNCLOAD_THREAD* t = &g_state.threads[i];
    if (!Thread_IsValid(&t->Thread) || t->ExitFlag || !t->SleepFlag || t->SleepMainThreadRequest) continue;
    if (best < 0 || t->SleepStartTime < g_state.threads[best].SleepStartTime) best = i;
  }
  return best;
}

// Oldest request not yet running; of equal times the later slot.
ASYNCLOAD_DATA* PickRequest() {
  ASYNCLOAD_DATA* best = nullptr;
  for (int i = 0; i < g_state.dataArea; ++i) {
    ASYNCLOAD_DATA* d = g_data[i];
    if (!d || d->Run) continue;
    if (!best || d->StartTime <= best->StartTime) best = d;
  }
  return best;
}

void LoaderThread(THREAD_RECORD*, void* parameter) {
  const int index = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
  ASYNCLOAD_THREAD* t = &g_state.threads[index];
  const bool finishNow = index == ASYNCLOAD_FINISH_NOW_THREAD;
  t_loaderThread = true;
  for (;;) {
    Lock();
    // The finish-now request was marked running when it was handed over: it runs even when the
    // threads are closing, or whoever waits for its load would wait for ever.
    ASYNCLOAD_DATA* d = finishNow && g_state.finishNowFlag ? g_data[g_state.finishNowIndex] : nullptr;
    if (!d && g_state.closing) {
      t->ExitFlag = 1;
      g_state.runningNum--;
      Unlock();
      return;
    }
    if (!d && !finishNow && g_state.dataArea > 0) {
      d = PickRequest();
      if (d) {
        d->Run = 1;
      } else {
        Unlock();
        ASyncLoad_WakeIdleThreads(1);
        Lock();
      }
    }
    if (!d) {
      MarkSleeping(t);
      Unlock();
      Thread_SuspendSelf();
      continue;
    }
    t->ProcessFlag = 1;
    t->Data = d;
    Unlock();

    d->ProcessFunction(d);

    Lock();
    ASyncLoad_DeleteData(d->Index, 0);
    t->ProcessFlag = 0;
    t->Data = nullptr;
    if (finishNow) g_state.finishNowFlag = 0;
    Unlock();
  }
}

int ReadExitFlag(int index) {
  Lock();
  int r = g_state.threads[index].ExitFlag;
  Unlock();
  return r;
}

// Waits up to `milliseconds` for a loader thread to end: returns as soon as it has.
void WaitForExit(ASYNCLOAD_THREAD* t, DWORD milliseconds) {
  WinAPI_LoadOnFirstUse();
  if (WinAPIData.WaitForSingleObject && t->Thread.ThreadHandle)
    WinAPIData.WaitForSingleObject(t->Thread.ThreadHandle, milliseconds);
  else
    Thread_SleepMs(static_cast<int>(milliseconds));
}

// Waits for a loader thread that has marked itself exited to end, then closes its handle: under the
// lock, as the loader threads still at work read every record when they wake others.
void CloseLoaderThread(ASYNCLOAD_THREAD* t) {
  WinAPI_LoadOnFirstUse();
  if (WinAPIData.WaitForSingleObject && t->Thread.ThreadHandle)
    WinAPIData.WaitForSingleObject(t->Thread.ThreadHandle, INFINITE);
  Lock();
  Thread_Close(&t->Thread);
  Unlock();
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

int ASyncLoad_Initialize(uint32_t mainThreadId) {
  if (g_state.initialized) return -1;
  Log_AddTextUtf16(u"非同期読み込み処理の初期化...");
  int allowed = g_state.allowedNum;  // a count set before start-up is applied by SetupThreads
  std::memset(static_cast<void*>(&g_state), 0, sizeof(g_state));
  g_state.allowedNum = allowed;
  g_state.mainThreadId = mainThreadId;
  Thread_CritSectInit(&g_state.lock);
  g_state.initialized = 1;
  Log_AddTextUtf16(u"成功\n");
  return 0;
}

int ASyncLoad_Terminate() {
  if (!g_state.initialized) return -1;
  // Requests nobody ran are dropped with the module.
  for (int i = 0; i < g_state.dataArea; ++i) {
    if (g_data[i] && !g_data[i]->Run) Memory_Free(g_data[i]);
    g_data[i] = nullptr;
  }
  std::fill(g_mainQueue, g_mainQueue + g_state.mainQueueNum, nullptr);
  Thread_CritSectDelete(&g_state.lock);
  std::memset(static_cast<void*>(&g_state), 0, sizeof(g_state));
  return 0;
}

int ASyncLoad_SetupThreads(int logicalProcessorCount) {
  if (!g_state.initialized) return -1;
  if (g_state.allowedNum == 0)
    g_state.allowedNum = logicalProcessorCount <= 1 ? 1 : logicalProcessorCount - 1;
  else
    ASyncLoad_SetThreadCount(g_state.allowedNum);
  g_state.threadNum = ASYNCLOAD_WORKER_THREADS;
  g_state.runningNum = 0;  // every thread starts asleep
  for (int i = 0; i < ASYNCLOAD_THREADS; ++i) std::memset(static_cast<void*>(&g_state.threads[i]), 0, sizeof(ASYNCLOAD_THREAD));
  for (int i = 0; i < ASYNCLOAD_THREADS; ++i) {
    ASYNCLOAD_THREAD* t = &g_state.threads[i];
    Lock();
    t->SleepFlag = 1;
    t->SleepStartTime = NowMs();
    Unlock();
    if (Thread_Spawn(&t->Thread, LoaderThread, reinterpret_cast<void*>(static_cast<intptr_t>(i))) < 0) return -1;
    Thread_SetPriority(&t->Thread, i == ASYNCLOAD_FINISH_NOW_THREAD ? 2 : 1);
  }
  // No settling sleep: each thread was marked sleeping before it was spawned, so a request made
  // at once finds it in the state the scheduler expects.
  return 0;
}

int ASyncLoad_SetThreadCount(int count) {
  if (!g_state.initialized) {
    g_state.allowedNum = count;
    return 0;
  }
  if (count < 1) count = 1;
  Lock();
  g_state.allowedNum = count < ASYNCLOAD_WORKER_THREADS ? count : ASYNCLOAD_WORKER_THREADS;
  Unlock();
  return 0;
}

int ASyncLoad_CloseThreads() {
  if (!g_state.initialized) return -1;
  Lock();
  g_state.closing = 1;
  // Every sleeping worker is woken at once: each sees the closing flag and ends, so the threads
  // end side by side instead of one per wake below.
  for (int i = 0; i < g_state.threadNum; ++i) {
    ASYNCLOAD_THREAD* t = &g_state.threads[i];
    if (Thread_IsValid(&t->Thread) && !t->ExitFlag && t->SleepFlag && !t->SleepMainThreadRequest &&
        Thread_Wake(&t->Thread) == 1)
      MarkAwake(t);
  }
  Unlock();
  for (int i = 0; i < g_state.threadNum; ++i) {
    ASYNCLOAD_THREAD* t = &g_state.threads[i];
    if (!Thread_IsValid(&t->Thread)) continue;
    while (!ReadExitFlag(i)) {
      ASyncLoad_ProcessMainRequests();
      Lock();
      int running = g_state.runningNum;
      Unlock();
      if (running == 0) ASyncLoad_WakeIdleThreads(0);
      WaitForExit(t, 1);
    }
    CloseLoaderThread(t);
  }
  // The finish-now thread is ended too: left suspended it would outlive the module and be torn
  // down with the process.
  ASYNCLOAD_THREAD* f = &g_state.threads[ASYNCLOAD_FINISH_NOW_THREAD];
  if (Thread_IsValid(&f->Thread)) {
    while (!ReadExitFlag(ASYNCLOAD_FINISH_NOW_THREAD)) {
      Lock();
      // Asleep for a main-thread answer it is woken by that answer (the service below), not here.
      if (f->SleepFlag && !f->SleepMainThreadRequest && Thread_Wake(&f->Thread) == 1) MarkAwake(f);
      Unlock();
      ASyncLoad_ProcessMainRequests();
      WaitForExit(f, 1);
    }
    CloseLoaderThread(f);
  }
  Lock();
  g_state.closing = 0;
  g_state.threadNum = 0;
  Unlock();
  return 0;
}

ASYNCLOAD_DATA* ASyncLoad_AllocData(int parameterSize) {
  int size = static_cast<int>(offsetof(ASYNCLOAD_DATA, Data)) + (parameterSize > 0 ? parameterSize : 0);
  ASYNCLOAD_DATA* d = static_cast<ASYNCLOAD_DATA*>(Memory_Alloc(size, kModule, __LINE__));
  if (!d) {
    Log_AddFormatUtf16(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", size);
    return nullptr;
  }
  std::memset(static_cast<void*>(d), 0, offsetof(ASYNCLOAD_DATA, Data));
  return d;
}

int ASyncLoad_PutInt(void* buffer, int* offset, int value) {
  if (buffer) std::memcpy(static_cast<uint8_t*>(buffer) + *offset, &value, 4);
  *offset += 4;
  return 0;
}

int ASyncLoad_PutInt64(void* buffer, int* offset, int64_t value) {
  if (buffer) std::memcpy(static_cast<uint8_t*>(buffer) + *offset, &value, 8);
  *offset += 8;
  return 0;
}

// The 16-bit length cannot describe more than 32766 units with the terminator; a longer string is
// cut there (measuring and writing cut alike) so the fields after it stay where the reader expects.
int ASyncLoad_PutString(void* buffer, int* offset, const char16_t* text) {
  uint8_t* p = buffer ? static_cast<uint8_t*>(buffer) + *offset : nullptr;
  if (!text) {
    if (p) WriteU16(p, 2);
    *offset += 2;
    return 0;
  }
  int units = 0;
  while (text[units] && units < 32765) ++units;
  int bytes = (units + 1) * 2;
  if (p) {
    WriteU16(p, static_cast<uint16_t>(bytes + 2));
    std::memcpy(p + 2, text, units * 2);
    p[2 + units * 2] = 0;
    p[3 + units * 2] = 0;
  }
  *offset += bytes + 2;
  return text[units] ? -1 : 0;
}

int ASyncLoad_PutStruct(void* buffer, int* offset, const void* data, int size) {
  int result = 0;
  if (size < 0) size = 0;
  if (size > 65533) {
    size = 65533;
    result = -1;
  }
  uint8_t* p = buffer ? static_cast<uint8_t*>(buffer) + *offset : nullptr;
  if (p) {
    WriteU16(p, static_cast<uint16_t>(size + 2));
    if (size) std::memcpy(p + 2, data, size);
  }
  *offset += size + 2;
  return result;
}

int ASyncLoad_GetInt(const void* buffer, int* offset) {
  int v;
  std::memcpy(&v, static_cast<const uint8_t*>(buffer) + *offset, 4);
  *offset += 4;
  return v;
}

int64_t ASyncLoad_GetInt64(const void* buffer, int* offset) {
  int64_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(buffer) + *offset, 8);
  *offset += 8;
  return v;
}

const char16_t* ASyncLoad_GetString(const void* buffer, int* offset) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer) + *offset;
  int length = ReadU16(p);
  *offset += length;
  if (length <= 2) return nullptr;
  return reinterpret_cast<const char16_t*>(p + 2);
}

const void* ASyncLoad_GetStruct(const void* buffer, int* offset) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer) + *offset;
  *offset += ReadU16(p);
  return p + 2;
}

int ASyncLoad_AddData(ASYNCLOAD_DATA* data) {
  if (!g_state.initialized || !data) return -1;
  Lock();
  if (g_state.dataNum >= ASYNCLOAD_MAX_DATA) {
    Unlock();
    Log_AddFormatUtf16(u"非同期読み込みデータの数が許容量を越えました終了します");
    return -1;
  }
  int slot = g_state.dataArea;
  if (slot >= ASYNCLOAD_MAX_DATA)
    for (slot = 0; g_data[slot]; ++slot) {
    }
  data->Index = slot;
  data->Run = 0;
  data->CompleteFlag = nullptr;
  data->StartTime = NowMs();
  if (slot == g_state.dataArea) g_state.dataArea++;
  g_data[slot] = data;
  g_state.dataNum++;
  ASyncLoad_WakeIdleThreads(0);
  Unlock();
  return slot;
}

int ASyncLoad_QueueForHandle(ASYNCLOAD_DATA* data, int handle) {
  // Counted before it is queued: a loader that ends at once would otherwise count down first.
  Handle_IncASyncCount(handle, -1);
  const int index = ASyncLoad_AddData(data);
  if (index < 0) {
    Memory_Free(data);
    Handle_DecASyncCount(handle);
    Handle_Delete(handle);
    return -1;
  }
  Handle_SetASyncDataNumber(handle, index);
  return handle;
}

int ASyncLoad_DeleteData(int index, int refuseRunning) {
  if (!g_state.initialized || index < 0 || index >= ASYNCLOAD_MAX_DATA) return -1;
  Lock();
  ASYNCLOAD_DATA* d = g_data[index];
  if (!d) {
    Unlock();
    return -1;
  }
  if (refuseRunning && d->Run) {
    Unlock();
    return -2;
  }
  if (d->CompleteFlag) *d->CompleteFlag = 1;
  g_state.dataNum--;
  g_data[index] = nullptr;
  if (index == g_state.dataArea - 1) {
    int area = index;
    while (area > 0 && !g_data[area - 1]) --area;
    g_state.dataArea = area;
  }
  Memory_Free(d);
  Unlock();
  return 0;
}

int ASyncLoad_GetDataCount() {
  if (!g_state.initialized) return 0;
  Lock();
  int n = g_state.dataNum;
  Unlock();
  return n;
}

int ASyncLoad_IsMainThread() {
  return g_state.initialized && Thread_GetCurrentId() == g_state.mainThreadId ? 1 : 0;
}

int ASyncLoad_IsLoaderThread() { return t_loaderThread ? 1 : 0; }

int ASyncLoad_RequestMainThread(ASYNCLOAD_MAIN_REQUEST* request) {
  if (!g_state.initialized) return -1;
  Lock();
  if (g_state.mainQueueNum >= ASYNCLOAD_MAX_MAIN_REQUESTS) {
    Log_AddFormatUtf16(u"非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
    Unlock();
    return -1;
  }
  uint32_t id = Thread_GetCurrentId();
  int index = -1;
  for (int i = 0; i < ASYNCLOAD_THREADS; ++i)
    if (Thread_IsValid(&g_state.threads[i].Thread) && g_state.threads[i].Thread.ThreadID == id) index = i;
  if (index < 0) {
    Log_AddFormatUtf16(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
    Unlock();
    return -1;
  }
  ASYNCLOAD_THREAD* t = &g_state.threads[index];
  request->Result = 0;
  request->ThreadIndex = index;
  g_mainQueue[g_state.mainQueueNum++] = request;
  t->MainThreadRequest = 1;
  ASyncLoad_WakeIdleThreads(1);
  MarkSleeping(t);
  t->SleepMainThreadRequest = 1;
  g_state.sleepMainNum++;
  Unlock();
  Thread_SuspendSelf();
  Lock();
  int result = request->Result;
  Unlock();
  return result;
}

int ASyncLoad_ProcessMainRequests() {
  if (!g_state.initialized || !ASyncLoad_IsMainThread()) return -1;
  Lock();
  int queued = g_state.mainQueueNum;
  Unlock();
  if (queued > 0) {
    // Calls run without the lock; only this thread removes entries, so the first `queued` stay put.
    int start = NowMs();
    int done = 0;
    do {
      Lock();
      ASYNCLOAD_MAIN_REQUEST* r = g_mainQueue[done];
      Unlock();
      int result = r->Function(r);
      Lock();
      r->Result = result;
      g_state.threads[r->ThreadIndex].MainThreadRequest = 0;
      ASyncLoad_WakeIdleThreads(0);
      Unlock();
      ++done;
    } while (done < queued && NowMs() - start <= 2);
    Lock();
    std::memmove(&g_mainQueue[0], &g_mainQueue[done],
                 sizeof(g_mainQueue[0]) * (g_state.mainQueueNum - done));
    g_state.mainQueueNum -= done;
    Unlock();
  }
  Lock();
  if (g_state.dataNum > 0) {
    int target = g_state.dataNum < g_state.allowedNum - 1 ? g_state.dataNum : g_state.allowedNum - 1;
    if (target < 1) target = 1;
    for (int missing = target - g_state.runningNum; missing > 0; --missing) ASyncLoad_WakeIdleThreads(0);
  }
  Unlock();
  return 0;
}

int ASyncLoad_FinishNow(int index) {
  if (!g_state.initialized || !ASyncLoad_IsMainThread() || index < 0 || index >= ASYNCLOAD_MAX_DATA) return -1;
  ASYNCLOAD_THREAD* f = &g_state.threads[ASYNCLOAD_FINISH_NOW_THREAD];
  Lock();
  ASYNCLOAD_DATA* d = g_data[index];
  ASYNCLOAD_DATA* const asked = d;
  // A finish-now call that stopped waiting at the end request may have left the thread running its
  // request (busy, or asleep until the main thread answers its call): the next one is handed over
  // only once the thread is idle again, or the two would share the finish-now flag, the second
  // would never run, and a wake could cut short the first one's wait for its answer.
  while (d && !d->Run && Thread_IsValid(&f->Thread) && (!f->SleepFlag || f->ProcessFlag)) {
    Unlock();
    ASyncLoad_ProcessMainRequests();
    Thread_SleepMs(1);
    Lock();
    d = g_data[index];
  }
  if (!d || d != asked) {
    // Gone while we waited: a worker woken by the service above took it and ended it.
    Unlock();
    return asked ? 0 : -1;
  }
  if (d->Run) {
    int complete = 0;
    d->CompleteFlag = &complete;
    for (;;) {
      int done = complete;
      Unlock();
      if (done) break;
      ASyncLoad_ProcessMainRequests();
      Thread_SleepMs(0);
      Lock();
    }
    return 0;
  }
  if (!Thread_IsValid(&f->Thread)) {
    // No loader threads (they were never set up): the request runs here.
    d->Run = 1;
    Unlock();
    d->ProcessFunction(d);
    ASyncLoad_DeleteData(index, 0);
    return 0;
  }
  d->Run = 1;
  g_state.finishNowIndex = index;
  g_state.finishNowFlag = 1;
  MarkAwake(f);
  Unlock();
  while (Thread_Wake(&f->Thread) != 1) Thread_SleepMs(0);
  for (int phase = 0; phase < 2; ++phase) {
    for (;;) {
      Lock();
      int waiting = phase == 0 ? g_state.finishNowFlag : !f->SleepFlag;
      Unlock();
      if (!waiting) break;
      if (System_ProcessMessagesUnlocked() != 0) return 0;
      ASyncLoad_ProcessMainRequests();
      Thread_SleepMs(1);
    }
  }
  return 0;
}

int ASyncLoad_WakeIdleThreads(int extra) {
  if (!g_state.initialized) return -1;
  Lock();
  // A thread whose main-thread call was answered goes on first.
  for (int i = 0; i < ASYNCLOAD_THREADS; ++i) {
    ASYNCLOAD_THREAD* t = &g_state.threads[i];
    if (!Thread_IsValid(&t->Thread) || t->ExitFlag || !t->SleepFlag || !t->ProcessFlag ||
        !t->SleepMainThreadRequest || t->MainThreadRequest)
      continue;
    if (Thread_Wake(&t->Thread) == 1) {
      t->SleepMainThreadRequest = 0;
      g_state.sleepMainNum--;
      MarkAwake(t);
    }
    break;
  }
  if (g_state.runningNum < g_state.allowedNum + extra) {
    // A thread that has marked itself asleep but not yet suspended refuses the wake; it is chosen
    // again, three times at most.
    int last = -1, fails = 0;
    for (int attempt = 0; attempt < 3 * ASYNCLOAD_THREADS; ++attempt) {
      int pick = ChooseWorker();
      if (pick < 0) break;
      if (Thread_Wake(&g_state.threads[pick].Thread) == 1) {
        MarkAwake(&g_state.threads[pick]);
        break;
      }
      if (pick == last) {
        if (++fails >= 3) break;
      } else {
        last = pick;
        fails = 1;
      }
    }
  }
  Unlock();
  return 0;
}

int System_SetAsyncLoadFlag(int flag) {
  g_asyncLoadFlag = flag;
  return 0;
}

int System_GetAsyncLoadFlag() { return g_asyncLoadFlag != 0 ? 1 : 0; }

}  // namespace VuZor
