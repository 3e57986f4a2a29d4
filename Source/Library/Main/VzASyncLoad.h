// Asynchronous loading: a loading function packs its parameters into a request and returns its
// handle at once; 32 loader threads run requests oldest first, a finish-now thread completes one
// at once when its handle is needed, and work that must run on the main thread comes back through
// a queue that the message pump drains within 2 ms per call.
#pragma once

#include <cstdint>

#include "VzThread.h"

namespace VuZor {

#define ASYNCLOAD_MAX_DATA 32768
#define ASYNCLOAD_MAX_MAIN_REQUESTS 32768
#define ASYNCLOAD_WORKER_THREADS 32
#define ASYNCLOAD_THREADS 33  // workers 0-31, finish-now thread 32
#define ASYNCLOAD_FINISH_NOW_THREAD 32

struct ASYNCLOAD_DATA;
typedef void (*ASYNCLOAD_FUNCTION)(ASYNCLOAD_DATA* data);

// One request. Data holds the packed parameters (ASyncLoad_Put* / ASyncLoad_Get*).
struct ASYNCLOAD_DATA {
  int Index;           // slot in the request table
  int Run;             // a thread has taken it
  int* CompleteFlag;   // set to 1 when the request is removed (null: none)
  int StartTime;       // millisecond count when added
  ASYNCLOAD_FUNCTION ProcessFunction;
  alignas(8) uint8_t Data[8];  // the parameters; the block is allocated to their size
};

struct ASYNCLOAD_MAIN_REQUEST;
typedef int (*ASYNCLOAD_MAIN_FUNCTION)(ASYNCLOAD_MAIN_REQUEST* request);

// A loader thread's call for the main thread; callers embed it at the start of their own record.
struct ASYNCLOAD_MAIN_REQUEST {
  ASYNCLOAD_MAIN_FUNCTION Function;
  int ThreadIndex;
  int Result;
};

struct ASYNCLOAD_THREAD {
  THREAD_RECORD Thread;
  int ExitFlag;
  int ProcessFlag;           // running a request
  int MainThreadRequest;     // its main-thread call is queued and not yet answered
  int SleepMainThreadRequest;  // asleep until its main-thread call is answered
  int SleepFlag;
  int SleepStartTime;
  ASYNCLOAD_DATA* Data;      // the request it runs
};

int ASyncLoad_Initialize(uint32_t mainThreadId);
int ASyncLoad_Terminate();
int ASyncLoad_SetupThreads(int logicalProcessorCount);
int ASyncLoad_SetThreadCount(int count);
int ASyncLoad_CloseThreads();

// A request block for parameterSize bytes of packed parameters; null (logged) on failure.
ASYNCLOAD_DATA* ASyncLoad_AllocData(int parameterSize);
// Packing: with a null buffer only the offset advances, so the same code first measures, then writes.
int ASyncLoad_PutInt(void* buffer, int* offset, int value);
int ASyncLoad_PutInt64(void* buffer, int* offset, int64_t value);
int ASyncLoad_PutString(void* buffer, int* offset, const char16_t* text);  // UTF-16
int ASyncLoad_PutStruct(void* buffer, int* offset, const void* data, int size);
int ASyncLoad_GetInt(const void* buffer, int* offset);
int64_t ASyncLoad_GetInt64(const void* buffer, int* offset);
const char16_t* ASyncLoad_GetString(const void* buffer, int* offset);  // null for a null string
const void* ASyncLoad_GetStruct(const void* buffer, int* offset);

// Registers a filled request; -1 (logged, nothing registered) when the table is full, else its slot.
int ASyncLoad_AddData(ASYNCLOAD_DATA* data);
// Queues a filled request that loads into a handle: the handle counts the load and knows its
// request; when it cannot be queued the request and the handle are deleted and -1 is returned,
// else the handle.
int ASyncLoad_QueueForHandle(ASYNCLOAD_DATA* data, int handle);
// 0; -1 for an empty slot; -2 when refuseRunning is set and the request is running.
int ASyncLoad_DeleteData(int index, int refuseRunning);
int ASyncLoad_GetDataCount();
int ASyncLoad_IsMainThread();
// 1 on one of the loader threads (the caller is running a request or a finish-now).
int ASyncLoad_IsLoaderThread();
// On a loader thread: runs the request's function on the main thread and returns its result.
int ASyncLoad_RequestMainThread(ASYNCLOAD_MAIN_REQUEST* request);
// The main thread's service: queued main-thread calls within 2 ms, then keeps workers awake.
int ASyncLoad_ProcessMainRequests();
// Completes one request before returning (main thread only).
int ASyncLoad_FinishNow(int index);
int ASyncLoad_WakeIdleThreads(int extra);

int System_SetAsyncLoadFlag(int flag);
int System_GetAsyncLoadFlag();

}  // namespace VuZor
