// Kernel objects of the layer behind HANDLE values.
//
// Every kernel object (event, semaphore, thread, file, find, ...) derives from Object and carries
// its kind. Handle_Create puts an object into the one handle table and returns its HANDLE: a small
// multiple of 4 (never null, never INVALID_HANDLE_VALUE), so a stale or forged value is caught by
// the table and never dereferenced. Objects are reference counted: the table holds one reference
// per handle, Handle_Get adds one for the caller (drop it with Handle_Release), and an object may
// hold references of its own (a running thread holds its thread object). CloseHandle removes the
// handle from the table and drops the table's reference; the object is destroyed, through its
// virtual destructor, when the last reference goes. So a file kind only needs:
//
//   struct FileObject : Object { FileObject() : Object(ObjectKind::File) {} ~FileObject() { close(fd); } ... };
//   HANDLE h = Handle_Create(new FileObject(...));                 // CreateFileW
//   if (Object* o = Handle_Get(h, ObjectKind::File)) { ...; Handle_Release(o); }   // ReadFile
//
// and CloseHandle works for it unchanged.
//
// Waiting: waitable objects (events, semaphores, threads) change their signal state only while
// holding WaitLock(), and call WaitChanged() after a change; WaitForSingleObject and
// WaitForMultipleObjects sleep on that one condition. The lock and the condition are never
// destroyed, so threads still blocked when the process exits do no harm.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "vzplat/WinBase.h"

namespace vzplat {

enum class ObjectKind : uint32_t {
  Event = 1,
  Semaphore,
  Thread,
  File,
  Find,
  Other,
};

struct Object {
  explicit Object(ObjectKind kind) : Kind(kind) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Waitable objects override these; both are called with WaitLock() held.
  virtual bool Waitable() const { return false; }
  virtual bool IsSignaled() const { return false; }
  virtual void Consume() {}  // a wait was satisfied by this object (auto-reset, semaphore count)

  const ObjectKind Kind;
  std::atomic<int> References{1};
};

// Adds the object (which arrives with one reference, now the table's) and returns its handle; null
// when the table is full (the object is then released).
HANDLE Handle_Create(Object* object);
// The object behind a handle with one more reference, or null (last error ERROR_INVALID_HANDLE)
// when the handle is unknown or of another kind. ObjectKind{} accepts any kind.
Object* Handle_Get(HANDLE handle, ObjectKind kind);
void Handle_AddRef(Object* object);
void Handle_Release(Object* object);
// Removes a handle from the table and drops its reference; false when unknown.
bool Handle_Close(HANDLE handle);

// The calling thread's thread object (a thread the layer did not create is adopted on first use);
// what the pseudo handle of GetCurrentThread() stands for. Borrowed: no reference is added.
Object* Thread_CurrentObject();

std::mutex& WaitLock();
void WaitChanged();  // with WaitLock() held
std::condition_variable& WaitCondition();

}  // namespace vzplat
