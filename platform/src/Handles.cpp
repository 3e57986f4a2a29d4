// The handle table, events, semaphores and the waits.
#include "Handles.h"

#include <chrono>
#include <vector>

namespace vzplat {

namespace {

// Handle values are slot numbers counted in this step: slot 0 is handle 4, slot 1 is handle 8.
// Null, INVALID_HANDLE_VALUE (-1) and the pseudo handle below (-2) are not nonzero multiples of 4,
// so IndexOf turns them down.
constexpr uintptr_t kHandleStep = 4;
constexpr size_t kMaxHandles = 1u << 20;
const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// Never destroyed: threads may still use them while the process exits.
struct HandleTable {
  std::mutex lock;
  std::vector<Object*> slots;  // index = handle / 4 - 1
  // Indexes of the slots that Handle_Close set to null. The last one freed is the first one given
  // out again.
  std::vector<size_t> freeSlots;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

// The index is not compared with the table's size here; callers do that while they hold the
// table's lock.
bool IndexOf(HANDLE handle, size_t* index) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value == 0 || value % kHandleStep != 0) return false;
  *index = value / kHandleStep - 1;
  return true;
}

struct EventObject : Object {
  EventObject(bool manual, bool state) : Object(ObjectKind::Event), manualReset(manual), signaled(state) {}
  bool Waitable() const override { return true; }
  bool IsSignaled() const override { return signaled; }
  // A manual-reset event stays signaled until ResetEvent, while an auto-reset one is cleared by
  // the wait it satisfies.
  void Consume() override {
    if (!manualReset) signaled = false;
  }
  bool manualReset;
  bool signaled;
};

struct SemaphoreObject : Object {
  SemaphoreObject(LONG initial, LONG maximum) : Object(ObjectKind::Semaphore), count(initial), maximum(maximum) {}
  bool Waitable() const override { return true; }
  bool IsSignaled() const override { return count > 0; }
  void Consume() override { --count; }
  LONG count;
  LONG maximum;
};

}  // namespace

std::mutex& WaitLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::condition_variable& WaitCondition() {
  static std::condition_variable* condition = new std::condition_variable;
  return *condition;
}

// One condition serves waits on different objects, so all sleepers must wake and look at their own
// handles. Waking just one could pick a thread that waits for something else.
void WaitChanged() { WaitCondition().notify_all(); }

HANDLE Handle_Create(Object* object) {
  if (!object) return nullptr;
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  size_t index;
  if (!table.freeSlots.empty()) {
    index = table.freeSlots.back();
    table.freeSlots.pop_back();
    table.slots[index] = object;
  } else {
    if (table.slots.size() >= kMaxHandles) {
      // The caller gave up its reference by calling, so a full table has to drop it here or the
      // object would leak.
      Handle_Release(object);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    index = table.slots.size();
    table.slots.push_back(object);
  }
  return reinterpret_cast<HANDLE>((index + 1) * kHandleStep);
}

Object* Handle_Get(HANDLE handle, ObjectKind kind) {
  Object* object = nullptr;
  if (handle == kCurrentThreadPseudo) {
    object = Thread_CurrentObject();
    if (object) Handle_AddRef(object);
  } else {
    HandleTable& table = Table();
    size_t index;
    // The reference is added under this lock. Otherwise Handle_Close on another thread could drop
    // the table's reference, perhaps the last, between the lookup and the increment.
    std::lock_guard<std::mutex> guard(table.lock);
    if (IndexOf(handle, &index) && index < table.slots.size()) object = table.slots[index];
    if (object) Handle_AddRef(object);
  }
  // ObjectKind{} is 0, which no enumerator uses (Event starts at 1), so it can stand for no
  // filter. On a mismatch the reference just taken is given back.
  if (object && kind != ObjectKind{} && object->Kind != kind) {
    Handle_Release(object);
    object = nullptr;
  }
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

void Handle_AddRef(Object* object) { object->References.fetch_add(1, std::memory_order_relaxed); }

void Handle_Release(Object* object) {
  // The release half publishes this thread's writes to the object and the acquire half lets the
  // thread that drops the last reference see them before the destructor runs.
  if (object && object->References.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

bool Handle_Close(HANDLE handle) {
  HandleTable& table = Table();
  Object* object = nullptr;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    size_t index;
    if (!IndexOf(handle, &index) || index >= table.slots.size() || !table.slots[index]) return false;
    object = table.slots[index];
    table.slots[index] = nullptr;
    table.freeSlots.push_back(index);
  }
  // Done after the lock is let go, because this may run the object's destructor, which should not
  // hold up the table or find its lock taken.
  Handle_Release(object);
  return true;
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == kCurrentThreadPseudo) return TRUE;
  if (!Handle_Close(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// ---- Events and semaphores ----------------------------------------------------------------------

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR) {
  return Handle_Create(new EventObject(manualReset != FALSE, initialState != FALSE));
}

static BOOL SetEventState(HANDLE handle, bool state) {
  Object* object = Handle_Get(handle, ObjectKind::Event);
  if (!object) return FALSE;
  {
    // Without this lock a waiter could find the event unsignaled, miss the notification sent
    // before it slept, and then sleep on.
    std::lock_guard<std::mutex> guard(WaitLock());
    static_cast<EventObject*>(object)->signaled = state;
    if (state) WaitChanged();
  }
  Handle_Release(object);
  return TRUE;
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES*, LONG initialCount, LONG maximumCount, LPCSTR) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Handle_Create(new SemaphoreObject(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  Object* object = Handle_Get(semaphore, ObjectKind::Semaphore);
  if (!object) return FALSE;
  SemaphoreObject* sem = static_cast<SemaphoreObject*>(object);
  BOOL result = TRUE;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    // The room left is compared, not the sum, which could overflow LONG. With maximum 5 and count
    // 3, a release of 3 exceeds the 2 left: the call fails and count stays 3, with previousCount
    // not written.
    if (releaseCount <= 0 || releaseCount > sem->maximum - sem->count) {
      SetLastError(releaseCount <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
      result = FALSE;
    } else {
      if (previousCount) *previousCount = sem->count;
      sem->count += releaseCount;
      WaitChanged();
    }
  }
  Handle_Release(object);
  return result;
}

// ---- Waits --------------------------------------------------------------------------------------

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Object* objects[MAXIMUM_WAIT_OBJECTS];
  DWORD got = 0;
  // Each object gets a reference, so closing a handle during the wait cannot destroy it. The loop
  // stops at the first handle that is unknown or not waitable.
  for (; got < count; ++got) {
    objects[got] = Handle_Get(handles[got], ObjectKind{});
    if (!objects[got] || !objects[got]->Waitable()) break;
  }
  DWORD result = WAIT_FAILED;
  if (got == count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> guard(WaitLock());
    for (;;) {
      // Nothing is consumed until all objects are signaled in the same look under the lock, so a
      // wait that is not yet satisfied takes nothing from other waiters.
      if (waitAll) {
        DWORD i = 0;
        while (i < count && objects[i]->IsSignaled()) ++i;
        if (i == count) {
          for (i = 0; i < count; ++i) objects[i]->Consume();
          result = WAIT_OBJECT_0;
          break;
        }
      } else {
        // The lowest signaled index wins and only that object is consumed. If handles 1 and 2 of
        // three are signaled, the result is WAIT_OBJECT_0 + 1 and handle 2 keeps its signal.
        DWORD i = 0;
        while (i < count && !objects[i]->IsSignaled()) ++i;
        if (i < count) {
          objects[i]->Consume();
          result = WAIT_OBJECT_0 + i;
          break;
        }
      }
      // This follows the look at the objects, so a zero time-out still succeeds when they are
      // signaled already. It also ends the last round after a timed wait has run out.
      if (milliseconds == 0) {
        result = WAIT_TIMEOUT;
        break;
      }
      if (milliseconds == INFINITE) {
        WaitCondition().wait(guard);
      } else if (WaitCondition().wait_until(guard, deadline) == std::cv_status::timeout) {
        // one last look: a signal may have come with the time-out
        milliseconds = 0;
      }
    }
  } else {
    // Such an object was referenced before the loop broke off, so it is counted for the release
    // below. An unknown handle left null there and adds nothing.
    if (got < count && objects[got]) ++got;  // a handle that is not waitable
    SetLastError(ERROR_INVALID_HANDLE);
  }
  // WaitLock() is no longer held here, so a destructor run by the last release does not run under
  // it.
  for (DWORD i = 0; i < got && i < count; ++i) Handle_Release(objects[i]);
  return result;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

}  // namespace vzplat
