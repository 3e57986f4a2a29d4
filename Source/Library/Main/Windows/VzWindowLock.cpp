// The library API lock: recursive for its holder, handed to waiting threads strictly in the order
// they arrived. Each queue entry owns one event for its whole life; an entry's thread id and event
// move together, so a waiting thread always sleeps on the event of the entry that holds its id.
#include "VzWindow.h"

namespace VuZor {

LIBRARY_API_LOCK LibraryApiLock;

void Window_LockApi() {
  WinAPI_LoadOnFirstUse();
  LIBRARY_API_LOCK& lock = LibraryApiLock;
  // The first call comes from the thread that starts the library, before any other thread.
  if (lock.SetupFlag == 0) {
    lock.SetupFlag = 1;
    for (auto& entry : lock.Queue) entry.Event = WinAPIData.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Thread_CritSectInit(&lock.Guard);
  }
  uint32_t self = WinAPIData.GetCurrentThreadId();
  for (;;) {
    VZ_CRITSECT_ENTER(&lock.Guard, "VzWindow");
    bool take = false;
    if (lock.Locked) {
      take = lock.Owner == self;
    } else if (lock.WaiterCount == 0 || lock.Owner == self) {
      take = true;
    } else if (lock.Queue[0].ThreadId == self) {
      // The head waiter takes the lock and leaves the queue; its event goes to the free end.
      if (lock.WaiterCount > 1) {
        HANDLE event = lock.Queue[0].Event;
        for (int i = 1; i < lock.WaiterCount; ++i) lock.Queue[i - 1] = lock.Queue[i];
        lock.Queue[lock.WaiterCount - 1].Event = event;
        lock.Queue[lock.WaiterCount - 1].ThreadId = 0;
      }
      --lock.WaiterCount;
      take = true;
    }
    if (take) {
      ++lock.Depth;
      lock.Locked = 1;
      lock.Owner = self;
      Thread_CritSectLeave(&lock.Guard);
      return;
    }
    if (lock.WaiterCount == LIBRARY_API_LOCK_QUEUE) {
      Thread_CritSectLeave(&lock.Guard);
      WinAPIData.Sleep(1);
      continue;
    }
    // A thread already queued (woken while another took the lock first) keeps its place.
    int slot = -1;
    for (int i = 0; i < lock.WaiterCount; ++i)
      if (lock.Queue[i].ThreadId == self) slot = i;
    if (slot < 0) {
      slot = lock.WaiterCount++;
      lock.Queue[slot].ThreadId = self;
    }
    HANDLE event = lock.Queue[slot].Event;
    Thread_CritSectLeave(&lock.Guard);
    WinAPIData.WaitForSingleObject(event, INFINITE);
    WinAPIData.ResetEvent(event);
  }
}

void Window_UnlockApi() {
  WinAPI_LoadOnFirstUse();
  LIBRARY_API_LOCK& lock = LibraryApiLock;
  VZ_CRITSECT_ENTER(&lock.Guard, "VzWindow");
  HANDLE wake = nullptr;
  if (lock.Depth == 1) {
    lock.Locked = 0;
    lock.Owner = 0xFFFFFFFFu;
    if (lock.WaiterCount > 0) wake = lock.Queue[0].Event;
  }
  --lock.Depth;
  Thread_CritSectLeave(&lock.Guard);
  if (wake) {
    WinAPIData.SetEvent(wake);
    WinAPIData.Sleep(0);
  }
}

void Window_FreeApiLock() {
  LIBRARY_API_LOCK& lock = LibraryApiLock;
  if (lock.SetupFlag != 1) return;
  WinAPI_LoadOnFirstUse();  // the end of the library may have unloaded the table already
  lock.SetupFlag = 0;
  for (auto& entry : lock.Queue) {
    if (entry.Event) WinAPIData.CloseHandle(entry.Event);
    entry.Event = nullptr;
  }
  Thread_CritSectDelete(&lock.Guard);
}

}  // namespace VuZor
