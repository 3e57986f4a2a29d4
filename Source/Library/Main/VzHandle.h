// Typed handles: one table per handle type, handle values with a check byte so that a stale or
// foreign value is refused instead of reaching freed memory.
//
// Handle value: bit 31 clear, type in bits 26-30, check byte in bits 18-25, slot in bits 0-17.
#pragma once

#include "VzThread.h"

#include <atomic>
#include <cstdint>

namespace VuZor {

enum : int {
  HANDLE_TYPE_GRAPH = 1,
  HANDLE_TYPE_SOFTIMAGE = 2,
  HANDLE_TYPE_SOUND = 3,
  HANDLE_TYPE_SOFTSOUND = 4,
  HANDLE_TYPE_MUSIC = 5,
  HANDLE_TYPE_MOVIE = 6,
  HANDLE_TYPE_MASK = 7,
  HANDLE_TYPE_FONT = 8,
  HANDLE_TYPE_KEYINPUT = 9,
  HANDLE_TYPE_NETWORK = 10,
  HANDLE_TYPE_SHADER = 12,
  HANDLE_TYPE_MODELBASE = 13,
  HANDLE_TYPE_MODEL = 14,
  HANDLE_TYPE_VERTEX_BUFFER = 15,
  HANDLE_TYPE_INDEX_BUFFER = 16,
  HANDLE_TYPE_FILE = 17,
  HANDLE_TYPE_SHADOWMAP = 18,
  HANDLE_TYPE_SHADER_CONSTANT_BUFFER = 19,
  HANDLE_TYPE_LIVE2D_MODEL = 20,
  HANDLE_TYPE_COUNT = 32,
};

// Most handles of each type that may exist at once.
enum : int {
  HANDLE_MAX_GRAPH = 262144,
  HANDLE_MAX_SOUND = 32768,
  HANDLE_MAX_SOFTSOUND = 8192,
  HANDLE_MAX_MUSIC = 256,
  HANDLE_MAX_MASK = 32768,
  HANDLE_MAX_SHADER = 4096,
  HANDLE_MAX_VERTEX_BUFFER = 16384,
  HANDLE_MAX_INDEX_BUFFER = 16384,
  HANDLE_MAX_SHADOWMAP = 8192,
  HANDLE_MAX_SHADER_CONSTANT_BUFFER = 32768,
  HANDLE_MAX_FONT = 256,
  HANDLE_MAX_SOFTIMAGE = 8192,
  HANDLE_MAX_FILE = 32768,
  HANDLE_MAX_MOVIE = 100,
  HANDLE_MAX_MODELBASE = 32768,
  HANDLE_MAX_MODEL = 32768,
  HANDLE_MAX_LIVE2D_MODEL = 32768,
};

#define HANDLE_TYPE_SHIFT 26
#define HANDLE_TYPE_MASK_BITS (0x1F << 26)
#define HANDLE_CHECK_SHIFT 18
#define HANDLE_CHECK_MASK 0x3FC0000
#define HANDLE_SLOT_MASK 0x3FFFF
#define HANDLE_SLOT_LIMIT 262144

struct HANDLE_HEADER;

struct HANDLE_LIST_NODE {
  int Handle;  // -1 for a sentinel
  void* Data;  // the handle's block; null for a sentinel
  HANDLE_LIST_NODE* Prev;
  HANDLE_LIST_NODE* Next;
};

struct OBJ_LIST_NODE {
  void* Object;
  OBJ_LIST_NODE* Prev;
  OBJ_LIST_NODE* Next;
};

// Head of every handle's data block; the type's own fields follow it in the same zeroed block.
struct HANDLE_HEADER {
  int CheckByte;
  int Handle;
  int Size;                 // block size in bytes
  int* DeleteFlag;          // owner's int, set to -1 when the handle is deleted (null: none)
  int ASyncLoadCount;       // above 0 while loads of this handle are pending
  int ASyncLoadResult;      // written by queued file opens and reads; not read here
  int ASyncDataNumber;      // request index, -1 while none is registered
  int DeleteRequestFlag;    // delete the handle once its last pending load ends
  void (*ASyncLoadFinishCallback)(int handle, int data);
  int ASyncLoadFinishCallbackData;
  HANDLE_LIST_NODE HandleList;
};

typedef int (*HANDLE_BLOCK_CALLBACK)(HANDLE_HEADER* block);

struct HANDLE_TYPE_MANAGER {
  int InitializeFlag;
  HANDLE_HEADER** Handle;  // slot array, MaxNum entries; null = free slot
  HANDLE_LIST_NODE ListFirst;
  HANDLE_LIST_NODE ListLast;
  int HandleTypeMask;  // type << 26
  int DataSize;
  int MaxNum;
  int Num;
  int AreaMin;
  int AreaMax;
  int NextID;  // check-byte counter; survives ending and starting the type again
  CRITSECT CriticalSection;
  HANDLE_BLOCK_CALLBACK InitializeFunction;
  HANDLE_BLOCK_CALLBACK DeleteFunction;  // returns 1 to keep the block
  HANDLE_BLOCK_CALLBACK DumpInfoFunction;  // stored, never called
  const char16_t* Name;  // wide text
  char16_t NameUTF16[64];
};

// The manager of a type (0-31), for modules that resolve handles under their own lock.
HANDLE_TYPE_MANAGER* Handle_GetManager(int type);

int Handle_InitType(int type, int dataSize, int maxNum, HANDLE_BLOCK_CALLBACK initFunction,
                    HANDLE_BLOCK_CALLBACK deleteFunction, HANDLE_BLOCK_CALLBACK dumpFunction,
                    const char16_t* name);
int Handle_TermType(int type);
// requestedHandle -1: any slot and a new check byte.
int Handle_Add(int type, int forASyncLoad, int requestedHandle);
// The block of a valid handle, else null. Takes no lock.
HANDLE_HEADER* Handle_Lookup(int handle);
// Handle_Lookup that also demands the type and completes a pending asynchronous load first; null
// when the handle is invalid or the load cannot be completed. The usual way modules resolve handles.
HANDLE_HEADER* Handle_Resolve(int handle, int type);
// Draws resolve the same handles hundreds of times a frame (a font several times a character):
// each thread keeps its last resolutions of loaded handles, good until any handle is made,
// deleted, moved or starts or ends a load (each of which counts a generation).
struct HANDLE_KEPT {
  int handle = -1;
  uint64_t generation = 0;
  HANDLE_HEADER* header = nullptr;
};
extern constinit thread_local HANDLE_KEPT Handle_Kept[256];
// Moves on with every change that can make a handle resolve differently (a handle deleted or
// moved, an asynchronous load begun or ended, a type started or ended): a resolution kept with
// the value it was made under stays good while the value stands.
extern std::atomic<uint64_t> HandleGeneration;
// Handle_Resolve's answer where this thread keeps one, else null; inline for the hottest draws.
inline HANDLE_HEADER* Handle_ResolveKept(int handle, int type) {
  if (((handle >> HANDLE_TYPE_SHIFT) & 31) != type) return nullptr;
  const HANDLE_KEPT& k = Handle_Kept[handle & 255];
  if (k.handle == handle && k.generation == HandleGeneration.load(std::memory_order_acquire)) return k.header;
  return nullptr;
}
int Handle_Delete(int handle);
// Deletes every handle of the type for which spareTest returns 0 (all with no test).
int Handle_DeleteAll(int type, HANDLE_BLOCK_CALLBACK spareTest);
int Handle_ResizeData(int handle, int newSize);
int Handle_SetDeleteFlagPtr(int handle, int* deleteFlag);
int Handle_IncASyncCount(int handle, int requestIndex);
int Handle_DecASyncCount(int handle);
// Records the request of a load already counted (Handle_IncASyncCount with -1 before the request
// was queued, so a loader that ends at once cannot count down first); nothing once it has ended.
int Handle_SetASyncDataNumber(int handle, int requestIndex);
int Handle_IsASyncLoading(int handle);
int Handle_WaitASyncLoad(int handle);

void Handle_ListInit(HANDLE_LIST_NODE* head, HANDLE_LIST_NODE* tail);
void Handle_ListAdd(HANDLE_LIST_NODE* after, HANDLE_LIST_NODE* node, int handle, void* data);
void Handle_ListRemove(HANDLE_LIST_NODE* node);
void Handle_ObjListInit(OBJ_LIST_NODE* head, OBJ_LIST_NODE* tail);
void Handle_ObjListAdd(OBJ_LIST_NODE* after, OBJ_LIST_NODE* node, void* object);
void Handle_ObjListRemove(OBJ_LIST_NODE* node);

// Calls fn with each live record of a handle type, lowest slot first, when the type is set up.
template <class Record, class Fn>
void Handle_ForEachRecord(int type, Fn fn) {
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(type);
  if (!m || !m->InitializeFlag || !m->Handle) return;
  for (int i = m->AreaMin; i <= m->AreaMax && i < m->MaxNum; ++i)
    if (HANDLE_HEADER* h = m->Handle[i]) fn(reinterpret_cast<Record*>(h));
}

}  // namespace VuZor
