// Typed handles with check bytes.
#include "VzHandle.h"

#include <cstring>

#include "VzASyncLoad.h"
#include "VzChar.h"
#include "VzLog.h"
#include "VzMemory.h"

namespace VuZor {

// Stamps the block pointers that threads keep in Handle_Kept. Raising it makes every kept entry of
// every thread miss at once. Handle_Add need not raise it, because failed lookups are never kept.
std::atomic<uint64_t> HandleGeneration{0};

namespace {

const char kModule[] = "VzHandle";

// One table per type, zero at load. The check counter (NextID) outlives the end of a type, so it is
// the one field the type's start and end keep.
HANDLE_TYPE_MANAGER g_managers[HANDLE_TYPE_COUNT];

// The release half pairs with the acquire load in Handle_Resolve.
void Changed() { HandleGeneration.fetch_add(1, std::memory_order_acq_rel); }

HANDLE_TYPE_MANAGER* ManagerOf(int handle) { return &g_managers[(handle >> HANDLE_TYPE_SHIFT) & 31]; }

// Handle_DecASyncCount calls DeleteOne while it holds this lock, so the same thread must be able
// to enter the section again.
void Lock(HANDLE_TYPE_MANAGER* m) { Thread_CritSectEnter(&m->CriticalSection, kModule, __LINE__); }
void Unlock(HANDLE_TYPE_MANAGER* m) { Thread_CritSectLeave(&m->CriticalSection); }

// The type must be initialised before its table is touched, and the slot must be in range before
// it is used as an index.
HANDLE_HEADER* Validate(int handle) {
  if (handle < 0) return nullptr;
  HANDLE_TYPE_MANAGER* m = ManagerOf(handle);
  if (!m->InitializeFlag) return nullptr;
  if ((handle & HANDLE_TYPE_MASK_BITS) != m->HandleTypeMask) return nullptr;
  int slot = handle & HANDLE_SLOT_MASK;
  if (slot >= m->MaxNum) return nullptr;
  HANDLE_HEADER* h = m->Handle[slot];
  if (!h) return nullptr;
  // The check byte tells a reused slot from its earlier owner: a handle made with check 7 no
  // longer matches once the slot holds a block with check 8.
  if ((h->CheckByte << HANDLE_CHECK_SHIFT) != (handle & HANDLE_CHECK_MASK)) return nullptr;
  return h;
}

// The locked manager of a handle's type, or null when the value cannot be a handle of an initialised
// type. The handle itself is validated again under the lock.
HANDLE_TYPE_MANAGER* LockFor(int handle) {
  if (handle < 0) return nullptr;
  HANDLE_TYPE_MANAGER* m = ManagerOf(handle);
  // Tested before locking, as the critical section exists only between the start and the end of
  // the type.
  if (!m->InitializeFlag) return nullptr;
  Lock(m);
  return m;
}

void ClearKeepingCounter(HANDLE_TYPE_MANAGER* m) {
  // A restarted type goes on counting where it stopped, so its first new handles do not repeat the
  // check bytes of the last old ones.
  int nextId = m->NextID;
  std::memset(static_cast<void*>(m), 0, sizeof(*m));
  m->NextID = nextId;
}

// Deletes one handle; 1 when the delete callback kept the block, 0 when it was deleted, -1 when the
// handle is not valid.
int DeleteOne(int handle) {
  HANDLE_TYPE_MANAGER* m = LockFor(handle);
  if (!m) return -1;
  HANDLE_HEADER* h = Validate(handle);
  if (!h) {
    Unlock(m);
    return -1;
  }

  if (h->ASyncLoadCount > 0) {
    bool wait = true;
    // Only the answer -2 leads into the wait; with any other answer the deletion goes straight on.
    if (h->ASyncDataNumber >= 0) wait = ASyncLoad_DeleteData(h->ASyncDataNumber, 1) == -2;
    if (wait) {
      // Let the loader finish (it decrements the count under this lock) while the main-thread
      // calls it may be waiting for keep being served.
      while (h->ASyncLoadCount > 0) {
        // Handle_DecASyncCount needs this lock to lower the count, so holding it here would make
        // the loop endless.
        Unlock(m);
        ASyncLoad_ProcessMainRequests();
        Thread_SleepMs(0);
        Lock(m);
        // While the lock was free the block may have been deleted or moved by Handle_ResizeData,
        // so the old pointer must not be used again.
        h = Validate(handle);
        if (!h) {  // deleted by someone else meanwhile
          Unlock(m);
          return -1;
        }
      }
    }
  }

  // The callback runs while the block is still in the table and the list; when it returns 1,
  // nothing has been undone and the handle stays valid.
  if (m->DeleteFunction && m->DeleteFunction(h) == 1) {
    Unlock(m);
    return 1;
  }

  // Tells the owner that its stored handle is gone; the level graph of the tone filters is made
  // again on this sign.
  if (h->DeleteFlag) *h->DeleteFlag = -1;
  Handle_ListRemove(&h->HandleList);
  int slot = handle & HANDLE_SLOT_MASK;
  m->Handle[slot] = nullptr;
  // Raised before the block is freed, so that a later Handle_Resolve misses the kept pointer.
  Changed();
  Memory_Free(h);
  m->Num--;
  // AreaMin and AreaMax bound the used slots for the searches in Handle_Add and Handle_DeleteAll.
  // With slots 2, 5 and 9 in use, deleting 9 moves AreaMax down to 5. Num is above 0 in the other
  // branch, so a used slot is left to find.
  if (m->Num == 0) {
    m->AreaMin = m->AreaMax = 0;
  } else {
    if (slot == m->AreaMax) {
      int s = slot - 1;
      while (s > 0 && !m->Handle[s]) --s;
      m->AreaMax = s;
    }
    if (slot == m->AreaMin) {
      int s = slot + 1;
      while (s < m->MaxNum - 1 && !m->Handle[s]) ++s;
      m->AreaMin = s;
    }
  }
  Unlock(m);
  return 0;
}

}  // namespace

HANDLE_TYPE_MANAGER* Handle_GetManager(int type) {
  if (type < 0 || type >= HANDLE_TYPE_COUNT) return nullptr;
  return &g_managers[type];
}

int Handle_InitType(int type, int dataSize, int maxNum, HANDLE_BLOCK_CALLBACK initFunction,
                    HANDLE_BLOCK_CALLBACK deleteFunction, HANDLE_BLOCK_CALLBACK dumpFunction,
                    const char16_t* name) {
  if (type < 0 || type >= HANDLE_TYPE_COUNT) return -1;
  // Every block begins with a HANDLE_HEADER, so a smaller data size cannot hold one.
  if (maxNum <= 0 || maxNum > HANDLE_SLOT_LIMIT || dataSize < static_cast<int>(sizeof(HANDLE_HEADER))) return -1;
  HANDLE_TYPE_MANAGER* m = &g_managers[type];
  if (m->InitializeFlag) return -1;
  ClearKeepingCounter(m);
  m->HandleTypeMask = type << HANDLE_TYPE_SHIFT;
  m->DataSize = dataSize;
  m->MaxNum = maxNum;
  m->InitializeFunction = initFunction;
  m->DeleteFunction = deleteFunction;
  m->DumpInfoFunction = dumpFunction;
  m->Name = name;
  if (name) {
    if (Char_ConvertString(name, -1, Char_GetCurrentWideFormat(), m->NameUTF16, sizeof(m->NameUTF16),
                           CHAR_CODE_FORMAT_UTF16LE) <= 0)
      m->NameUTF16[0] = 0;
  }
  m->Handle = static_cast<HANDLE_HEADER**>(Memory_AllocZero(sizeof(HANDLE_HEADER*) * maxNum, kModule, __LINE__));
  // InitializeFlag is still 0 here, so the type counts as not started and the call can be
  // repeated.
  if (!m->Handle) return -1;
  Handle_ListInit(&m->ListFirst, &m->ListLast);
  Thread_CritSectInit(&m->CriticalSection);
  // Set after the table, the list and the lock exist, because other functions read this flag
  // before they lock.
  m->InitializeFlag = 1;
  Changed();
  return 0;
}

int Handle_TermType(int type) {
  if (type < 0 || type >= HANDLE_TYPE_COUNT) return -1;
  HANDLE_TYPE_MANAGER* m = &g_managers[type];
  if (!m->InitializeFlag) return -1;
  // Must come first: deleting needs the slot table and the lock that are released below.
  Handle_DeleteAll(type, nullptr);
  Memory_Free(m->Handle);
  Thread_CritSectDelete(&m->CriticalSection);
  ClearKeepingCounter(m);
  Changed();
  return 0;
}

int Handle_Add(int type, int forASyncLoad, int requestedHandle) {
  if (type < 0 || type >= HANDLE_TYPE_COUNT) return -1;
  HANDLE_TYPE_MANAGER* m = &g_managers[type];
  if (!m->InitializeFlag) return -1;
  Lock(m);

  if (m->Num >= m->MaxNum) {
    Log_AddFormatUtf16(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", m->NameUTF16, m->MaxNum);
    Unlock(m);
    return -1;
  }

  int slot = -1;
  // A requested handle gets its own slot if that is free; otherwise the normal search goes on and
  // the result differs from the request.
  if (requestedHandle >= 0) {
    int s = requestedHandle & HANDLE_SLOT_MASK;
    if (s < m->MaxNum && !m->Handle[s]) slot = s;
  }
  if (slot < 0) {
    // The slots next to the used area are tried first, above and then below, and only then is the
    // table scanned for a gap. With 4 slots and 0, 1 and 3 in use, the scan finds 2; it must find
    // one, since Num is below MaxNum.
    if (m->Num == 0) {
      slot = 0;
    } else if (m->AreaMax + 1 < m->MaxNum) {
      slot = m->AreaMax + 1;
    } else if (m->AreaMin > 0) {
      slot = m->AreaMin - 1;
    } else {
      for (slot = 0; slot < m->MaxNum && m->Handle[slot]; ++slot) {
      }
    }
  }

  HANDLE_HEADER* h = static_cast<HANDLE_HEADER*>(Memory_AllocZero(m->DataSize, kModule, __LINE__));
  if (!h) {
    Log_AddFormatUtf16(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", m->NameUTF16);
    Unlock(m);
    return -1;
  }

  int check;
  if (requestedHandle >= 0) {
    // Taking over the check byte lets a requested handle of this type come back with the same
    // value when its slot was free.
    check = (requestedHandle & HANDLE_CHECK_MASK) >> HANDLE_CHECK_SHIFT;
  } else {
    m->NextID++;
    // Check values run through 0..254; after 254 comes 0.
    if (m->NextID >= 255) m->NextID = 0;
    check = m->NextID;
  }

  h->CheckByte = check;
  h->Size = m->DataSize;
  h->ASyncDataNumber = -1;
  // The handle counts as loading from birth, until Handle_DecASyncCount takes this first count
  // away.
  if (forASyncLoad) h->ASyncLoadCount = 1;
  int handle = (check << HANDLE_CHECK_SHIFT) | m->HandleTypeMask | slot;
  h->Handle = handle;
  m->Handle[slot] = h;

  if (m->Num == 0) {
    m->AreaMin = m->AreaMax = slot;
  } else {
    if (slot < m->AreaMin) m->AreaMin = slot;
    if (slot > m->AreaMax) m->AreaMax = slot;
  }
  m->Num++;
  // Linked right behind the head, so the list runs from the newest handle to the oldest.
  Handle_ListAdd(&m->ListFirst, &h->HandleList, handle, h);

  // Called under the lock with the block already entered in the table and the list; its result is
  // not used.
  if (m->InitializeFunction) m->InitializeFunction(h);
  Unlock(m);
  return handle;
}

// Takes no lock and does not wait for a load, so it can return a block that is still loading,
// where Handle_Resolve finishes the load first.
HANDLE_HEADER* Handle_Lookup(int handle) { return Validate(handle); }

// One set of entries per thread, so a hit needs no lock. Handles with equal low eight bits share
// an entry and replace each other.
constinit thread_local HANDLE_KEPT Handle_Kept[256];

namespace {
// Apart from the kept path, so that a hit saves no registers.
__attribute__((noinline)) HANDLE_HEADER* ResolveUnkept(int handle, HANDLE_KEPT& k, uint64_t generation) {
  HANDLE_TYPE_MANAGER* m = LockFor(handle);
  if (!m) return nullptr;
  HANDLE_HEADER* h = Validate(handle);
  if (h && h->ASyncLoadCount > 0) {
    int request = h->ASyncDataNumber;
    // The lock is released because ending the load lowers the count through Handle_DecASyncCount,
    // which takes it.
    Unlock(m);
    // The loader may end the load before the call finds its request; what counts is whether the
    // load has ended afterwards.
    ASyncLoad_FinishNow(request);
    Lock(m);
    h = Validate(handle);
    // A block that is still loading is never handed out or kept.
    if (h && h->ASyncLoadCount > 0) h = nullptr;
  }
  Unlock(m);
  // The generation was read before the lookup, so a change in between leaves an entry that already
  // misses on the next call.
  if (h) k = {handle, generation, h};
  return h;
}
}  // namespace

HANDLE_HEADER* Handle_Resolve(int handle, int type) {
  if (((handle >> HANDLE_TYPE_SHIFT) & 31) != type) return nullptr;
  HANDLE_KEPT& k = Handle_Kept[handle & 255];
  const uint64_t generation = HandleGeneration.load(std::memory_order_acquire);
  if (k.handle == handle && k.generation == generation) return k.header;
  return ResolveUnkept(handle, k, generation);
}

// A block kept by its delete callback counts as success here.
int Handle_Delete(int handle) { return DeleteOne(handle) < 0 ? -1 : 0; }

int Handle_DeleteAll(int type, HANDLE_BLOCK_CALLBACK spareTest) {
  if (type < 0 || type >= HANDLE_TYPE_COUNT) return -1;
  HANDLE_TYPE_MANAGER* m = &g_managers[type];
  if (!m->InitializeFlag) return -1;
  // Blocks that a delete callback keeps are passed over from then on, or the search would find
  // the same block for ever.
  int from = 0;
  for (;;) {
    // The lock covers the search alone; DeleteOne takes it again and may have to release it while
    // a load ends.
    Lock(m);
    int found = -1;
    if (m->Num > 0) {
      int start = from > m->AreaMin ? from : m->AreaMin;
      for (int s = start; s <= m->AreaMax; ++s) {
        HANDLE_HEADER* h = m->Handle[s];
        if (h && (!spareTest || spareTest(h) == 0)) {
          found = s;
          break;
        }
      }
    }
    if (found < 0) {
      Unlock(m);
      return 0;
    }
    int handle = m->Handle[found]->Handle;
    Unlock(m);
    // After a real deletion the search starts from the same place again, and AreaMin has moved up
    // by itself if the lowest slot was emptied.
    if (DeleteOne(handle) == 1) from = found + 1;
  }
}

int Handle_ResizeData(int handle, int newSize) {
  HANDLE_TYPE_MANAGER* m = LockFor(handle);
  if (!m) return -1;
  HANDLE_HEADER* h = Validate(handle);
  if (!h || newSize < static_cast<int>(sizeof(HANDLE_HEADER))) {
    Unlock(m);
    return -1;
  }
  if (newSize == h->Size) {
    Unlock(m);
    return 0;
  }
  HANDLE_HEADER* n = static_cast<HANDLE_HEADER*>(Memory_Realloc(h, newSize, kModule, __LINE__));
  if (!n) {
    Unlock(m);
    return -1;
  }
  // When the block moves, its list node moves with it, so both neighbours, the slot and the kept
  // pointers still refer to the old address and must all be renewed.
  if (n != h) {
    n->HandleList.Data = n;
    n->HandleList.Prev->Next = &n->HandleList;
    n->HandleList.Next->Prev = &n->HandleList;
    m->Handle[handle & HANDLE_SLOT_MASK] = n;
    Changed();
  }
  n->Size = newSize;
  Unlock(m);
  return 0;
}

int Handle_SetDeleteFlagPtr(int handle, int* deleteFlag) {
  HANDLE_HEADER* h = Validate(handle);
  if (!h) return -1;
  // Only the address is stored and written at deletion, so the integer must outlive the handle; a
  // second call replaces the first.
  h->DeleteFlag = deleteFlag;
  return 0;
}

int Handle_IncASyncCount(int handle, int requestIndex) {
  HANDLE_TYPE_MANAGER* m = LockFor(handle);
  if (!m) return -1;
  HANDLE_HEADER* h = Validate(handle);
  if (!h) {
    Unlock(m);
    return -1;
  }
  h->ASyncLoadCount++;
  h->ASyncDataNumber = requestIndex;
  // Kept pointers bypass the loading test, so they must miss now for Handle_Resolve to notice the
  // new load.
  Changed();
  Unlock(m);
  return 0;
}

int Handle_DecASyncCount(int handle) {
  HANDLE_TYPE_MANAGER* m = LockFor(handle);
  if (!m) return -1;
  HANDLE_HEADER* h = Validate(handle);
  if (!h) {
    Unlock(m);
    return -1;
  }
  h->ASyncLoadCount--;
  Changed();
  if (h->ASyncLoadCount == 0) {
    // A deletion requested during the load is carried out when the last load ends. The block may
    // be freed afterwards, so h is not used again.
    if (h->DeleteRequestFlag) {
      DeleteOne(handle);
    } else if (h->ASyncLoadFinishCallback) {
      // Runs with the type's lock still held.
      h->ASyncLoadFinishCallback(handle, h->ASyncLoadFinishCallbackData);
    }
  }
  Unlock(m);
  return 0;
}

int Handle_SetASyncDataNumber(int handle, int requestIndex) {
  HANDLE_TYPE_MANAGER* m = LockFor(handle);
  if (!m) return -1;
  HANDLE_HEADER* h = Validate(handle);
  // The load may already have ended when its request number arrives; the number is then dropped,
  // and the call still returns 0.
  if (h && h->ASyncLoadCount > 0) h->ASyncDataNumber = requestIndex;
  Unlock(m);
  return h ? 0 : -1;
}

int Handle_IsASyncLoading(int handle) {
  HANDLE_TYPE_MANAGER* m = LockFor(handle);
  if (!m) return -1;
  HANDLE_HEADER* h = Validate(handle);
  int r = !h ? -1 : (h->ASyncLoadCount > 0 ? 1 : 0);
  Unlock(m);
  return r;
}

int Handle_WaitASyncLoad(int handle) {
  HANDLE_TYPE_MANAGER* m = LockFor(handle);
  if (!m) return -1;
  HANDLE_HEADER* h = Validate(handle);
  while (h && h->ASyncLoadCount > 0) {
    // Released on each round so that the loader can lower the count, and the handle is validated
    // afresh because it may be deleted meanwhile.
    Unlock(m);
    ASyncLoad_ProcessMainRequests();
    Thread_SleepMs(1);
    Lock(m);
    h = Validate(handle);
  }
  Unlock(m);
  return h ? 0 : -1;
}

// Head and tail are fixed end nodes that carry no handle. Every real node therefore has two
// neighbours, and adding or removing needs no null tests.
void Handle_ListInit(HANDLE_LIST_NODE* head, HANDLE_LIST_NODE* tail) {
  head->Handle = -1;
  head->Data = nullptr;
  head->Prev = nullptr;
  head->Next = tail;
  tail->Handle = -1;
  tail->Data = nullptr;
  tail->Prev = head;
  tail->Next = nullptr;
}

void Handle_ListAdd(HANDLE_LIST_NODE* after, HANDLE_LIST_NODE* node, int handle, void* data) {
  node->Handle = handle;
  node->Data = data;
  node->Prev = after;
  node->Next = after->Next;
  // The old successor must be updated before after->Next is overwritten, or its address would be
  // lost.
  after->Next->Prev = node;
  after->Next = node;
}

void Handle_ListRemove(HANDLE_LIST_NODE* node) {
  node->Prev->Next = node->Next;
  node->Next->Prev = node->Prev;
  // A removed node holds no links, so removing it twice would go through a null pointer.
  node->Prev = nullptr;
  node->Next = nullptr;
}

// The same end-node scheme for lists that carry an object pointer instead of a handle.
void Handle_ObjListInit(OBJ_LIST_NODE* head, OBJ_LIST_NODE* tail) {
  head->Object = nullptr;
  head->Prev = nullptr;
  head->Next = tail;
  tail->Object = nullptr;
  tail->Prev = head;
  tail->Next = nullptr;
}

void Handle_ObjListAdd(OBJ_LIST_NODE* after, OBJ_LIST_NODE* node, void* object) {
  node->Object = object;
  node->Prev = after;
  node->Next = after->Next;
  after->Next->Prev = node;
  after->Next = node;
}

// Unlike Handle_ListRemove, this leaves the node's own links as they were.
void Handle_ObjListRemove(OBJ_LIST_NODE* node) {
  node->Prev->Next = node->Next;
  node->Next->Prev = node->Prev;
}

}  // namespace VuZor
