// Folder and whole-file operations with Windows semantics on POSIX. Names resolve through the
// file functions' resolver, so a game's spelling finds what is on disk in any letter case.
#include "vzplat/WinFileOps.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "Beneath.h"
#include "vzplat/NamedFolder.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinFile.h"
#include "vzplat/WinSysInfo.h"
#include "vzplat/WinUser.h"

namespace vzplat {

namespace {

// The system's own reason behind the last error made from one on this thread, which the error
// code alone tells only roughly (a read-only file system and a refusal are both access denied).
thread_local struct {
  DWORD error = 0;
  int reason = 0;
} t_said;

DWORD ErrorOf(int e) {
  DWORD error = Path_SystemError(e);
  if (!error) {
    switch (e) {
      case ENOENT:
      case ENOTDIR: error = ERROR_PATH_NOT_FOUND; break;
      case EEXIST: error = ERROR_ALREADY_EXISTS; break;
      case ENOTEMPTY: error = ERROR_DIR_NOT_EMPTY; break;
      case EXDEV: error = ERROR_NOT_SAME_DEVICE; break;
      default: error = ERROR_ACCESS_DENIED; break;
    }
  }
  t_said = {error, e};
  return error;
}

// A path that could not be found: the system's own reason where it gave one, else not found.
DWORD NotFound(DWORD error) {
  const DWORD found = Path_IsSystemError(error) ? error : ERROR_PATH_NOT_FOUND;
  if (t_said.error == error) t_said.error = found;  // the reason stays the system's
  return found;
}

// The reason that stands for an error code the system's own reason did not come with.
int ReasonOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    default: return EACCES;
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The last component of a Windows path as given (separators and trailing ones dropped).
std::string GivenLastName(std::string windowsPath) {
  for (char& c : windowsPath)
    if (c == '\\') c = '/';
  while (windowsPath.size() > 1 && windowsPath.back() == '/') windowsPath.pop_back();
  return LastName(windowsPath);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Opens the regular file at `source` for reading; -1 with *error set. Checked again on what was
// opened: a pipe or a device swapped in since the check by name would wait for a writer or read
// without end.
int OpenSource(const Place& source, struct stat* st, DWORD* error) {
  const int in = openat(source.at(), source.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (source.rooted ? O_NOFOLLOW : 0));
  if (in < 0) {
    *error = ErrorOf(errno);
    return -1;
  }
  if (fstat(in, st) != 0 || !S_ISREG(st->st_mode) || fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(in);
    *error = ERROR_ACCESS_DENIED;
    return -1;
  }
  return in;
}

// How many bytes a copy moves between two looks at a pending end (Process_EndPending), which stops
// it: a short copy never looks, so that what a program copies as it ends is still copied.
constexpr off_t kBytesBetweenLooks = off_t{1} << 20;

// Copies the whole of the open file `in` (its state `st`) into `out`, with its mode and times.
DWORD CopyOpened(int in, const struct stat& st, int out) {
  std::vector<char> buffer(1 << 16);
  for (off_t at = 0, look = kBytesBetweenLooks;;) {
    const ssize_t n = pread(in, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorOf(errno);
    if (n == 0) break;
    if (at >= look) {
      if (Process_EndPending()) return ERROR_OPERATION_ABORTED;
      look = at + kBytesBetweenLooks;
    }
    if (!WriteAll(out, buffer.data(), size_t(n))) return errno == ENOSPC ? ERROR_DISK_FULL : ErrorOf(errno);
    at += n;
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(out, times);
  fchmod(out, st.st_mode & 0777);
  return 0;
}

// Copies a regular file's bytes, mode and times to a target that does not exist yet (it fails on
// one that does). A partly written target is removed again.
DWORD CopyContents(const Place& source, const Place& target) {
  DWORD error = 0;
  struct stat st;
  const int in = OpenSource(source, &st, &error);
  if (in < 0) return error;
  const int out = openat(target.at(), target.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_EXCL,
                         st.st_mode & 0777);
  if (out < 0) {
    error = errno == EEXIST ? ERROR_FILE_EXISTS : ErrorOf(errno);
    close(in);
    return error;
  }
  error = CopyOpened(in, st, out);
  if (close(out) != 0 && error == 0) error = ErrorOf(errno);
  close(in);
  if (error != 0) unlinkat(target.at(), target.name.c_str(), 0);
  return error;
}

// Whether two places lie in the same folder.
bool SameFolder(const Place& a, const Place& b) {
  if (a.rooted != b.rooted) return false;
  if (!a.rooted) return Parent(a.name) == Parent(b.name);
  struct stat x, y;
  return fstat(a.at(), &x) == 0 && fstat(b.at(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The place with another last name in the same folder.
Place Renamed(Place place, const std::string& name) {
  place.name = place.rooted ? name : Join(Parent(place.name), name);
  return place;
}

// The folder of a place made to reach the disk.
void SyncFolder(const Place& place) {
  const int folder = place.rooted ? openat(place.at(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                  : open(Parent(place.name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

// The time of the folder a place lies in, taken just before this process changes that folder;
// nothing is known of a place under no root.
struct timespec FolderTime(const Place& place) {
  struct stat st;
  return place.rooted && fstat(place.at(), &st) == 0 ? st.st_mtim : timespec{};
}

// Keeps the folder's cached listing in step with the change this process just made there, so that
// a name it made is found in any letter case at once (see Path_NoteChangeAt).
void NoteChange(const Place& place, const struct timespec& before, const std::string& added,
                const std::string& removed = std::string()) {
  if (place.rooted) Path_NoteChangeAt(place.at(), before, added, removed);
}

}  // namespace

namespace {

std::atomic<bool> g_renameAcrossDisks{false};

// The times of a move's two folders just before it, under a root: their cached listings follow
// the move instead of being read again (see Path_NoteChangeAt).
struct MoveTimes {
  bool known = false;
  bool same = false;
  struct timespec from {}, to {};
};

// Why a rename alone does not move `source`: a link (moved, a relative one would lead elsewhere),
// what is reached through a link (the folder a link leads to is never moved from), what is no file
// nor folder (a pipe or a device, which no game file is); 0 when it moves.
DWORD RenameAloneRefuses(const Place& source) {
  if (S_ISLNK(source.st.st_mode)) return ERROR_STOPPED_ON_SYMLINK;
  if (source.linkOnTheWay) return ERROR_CANT_ACCESS_FILE;
  if (!S_ISREG(source.st.st_mode) && !S_ISDIR(source.st.st_mode)) return ERROR_BAD_FILE_TYPE;
  return 0;
}

MoveTimes TimesBefore(const Place& source, const Place& target) {
  MoveTimes t;
  struct stat a, b;
  t.known = source.rooted && target.rooted && fstat(source.at(), &a) == 0 && fstat(target.at(), &b) == 0;
  if (t.known) {
    t.same = a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    t.from = a.st_mtim;
    t.to = b.st_mtim;
  }
  return t;
}

void NoteMoved(const Place& source, const Place& target, const MoveTimes& t) {
  if (!t.known) return;
  if (t.same) {
    Path_NoteChangeAt(target.at(), t.to, target.name, source.name);
    return;
  }
  Path_NoteChangeAt(source.at(), t.from, std::string(), source.name);
  Path_NoteChangeAt(target.at(), t.to, target.name, std::string());
}

// A rename alone that meets another file system (or, for tests, is to act as if it did).
bool AcrossDisks(bool renameOnly) { return renameOnly && g_renameAcrossDisks.load(std::memory_order_relaxed); }

// MoveFileW, or with `renameOnly` a rename alone (VZ_MOVEFILE_RENAME_ONLY).
BOOL MoveNoReplace(LPCWSTR existingName, LPCWSTR newName, bool renameOnly) {
  if (!existingName || !newName) return Fail(ERROR_INVALID_PARAMETER);
  DWORD error = 0;
  Place source, target;
  if (!Path_Locate(Path_Utf16ToUtf8(existingName), false, &source, &error)) return Fail(error);
  if (!source.exists) return Fail(ERROR_FILE_NOT_FOUND);
  if (renameOnly) {
    const DWORD refused = RenameAloneRefuses(source);
    if (refused) return Fail(refused);
  }
  const std::string givenTarget = Path_Utf16ToUtf8(newName);
  if (!Path_Locate(givenTarget, false, &target, &error)) return Fail(NotFound(error));
  const struct stat& ss = source.st;
  if (target.exists) {
    // The target names the moved entry itself in another spelling: only its case changes.
    const struct stat& ts = target.st;
    bool sameEntry = ss.st_dev == ts.st_dev && ss.st_ino == ts.st_ino && SameFolder(source, target) &&
                     Path_SameIgnoringCase(LastName(source.name), LastName(target.name));
    if (!sameEntry) return Fail(ERROR_ALREADY_EXISTS);
    target = Renamed(target, GivenLastName(givenTarget));
    if (target.name == source.name) return TRUE;
  }
  const MoveTimes times = TimesBefore(source, target);
  const BOOL moved = [&]() -> BOOL {
    const int from = source.at(), to = target.at();
    const char* fromName = source.name.c_str();
    const char* toName = target.name.c_str();
    // Another file system (or a test's stand-in for one) answers the rename itself: what follows
    // it is what a real one meets.
    const bool across = AcrossDisks(renameOnly);
    if (!across && renameat2(from, fromName, to, toName, RENAME_NOREPLACE) == 0) return TRUE;
    int e = across ? EXDEV : errno;
    if (e == EINVAL || e == ENOSYS) {
      // A file system without the no-replace rename: a hard link fails on a taken name, so nothing
      // is replaced in between; a folder can only be checked first.
      if (!S_ISDIR(ss.st_mode)) {
        if (linkat(from, fromName, to, toName, 0) == 0) {
          unlinkat(from, fromName, 0);
          return TRUE;
        }
        e = errno;
        if (e != EPERM && e != EXDEV) return Fail(ErrorOf(e));
      }
      struct stat ts;
      if (fstatat(to, toName, &ts, AT_SYMLINK_NOFOLLOW) == 0) return Fail(ERROR_ALREADY_EXISTS);
      if (renameat(from, fromName, to, toName) == 0) return TRUE;
      e = errno;
    }
    if (e == EXDEV && S_ISREG(ss.st_mode) && !renameOnly) {
      DWORD copyError = CopyContents(source, target);
      if (copyError != 0) return Fail(copyError == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : copyError);
      unlinkat(from, fromName, 0);
      return TRUE;
    }
    return Fail(ErrorOf(e));
  }();
  if (moved) NoteMoved(source, target, times);
  return moved;
}

}  // namespace

BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName) { return MoveNoReplace(existingName, newName, false); }

void File_SetRenameAcrossDisks(bool across) { g_renameAcrossDisks.store(across, std::memory_order_relaxed); }

namespace {

// A file replaced by a rename goes away when its last name and its last open handle do, and its
// blocks with it: on a file system that discards freed blocks at once, that waits for the disk
// (about a millisecond for a save on a virtual disk). The replace holds the old file open across
// the rename and lets a helper thread close it, so the caller does not wait for that.
// The same thread makes the next replace's file in the folder of the last one ahead of time, as a
// file without a name (which goes with the process if it is never used): making a file looks for a
// free inode, which on ext4 passes over every inode freed in the last minutes.
struct DeferredCloses {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable done;
  std::vector<int> files;
  size_t closing = 0;  // taken by the thread, not yet closed
  std::string makeIn;  // the key of the folder to make the next file in; empty when none is asked for
  FdRef makeAt;        // that folder's descriptor, under a root (else the key is its path)
  bool making = false;
  int made = -1;  // the file made ahead, and its folder's key
  std::string madeIn;
  bool running = false;
};

DeferredCloses& Closes() {
  static DeferredCloses* closes = new DeferredCloses;  // lives as long as its thread
  return *closes;
}

// More waiting closes than this: the caller closes the file itself (descriptors are limited).
constexpr size_t kMaxDeferredCloses = 256;

// Starts the helper thread, under the lock: false when it cannot run.
bool StartHelper(DeferredCloses& c) {
  if (c.running) return true;
  try {
    std::thread([&c] {
      // A batch thread: woken by a replace, it waits for a free processor or the next tick
      // instead of taking the caller's processor in the middle of its work.
      struct sched_param batch {};
      sched_setscheduler(0, SCHED_BATCH, &batch);
      for (;;) {
        std::vector<int> files;
        std::string folder;
        FdRef at;
        {
          std::unique_lock<std::mutex> wait(c.lock);
          c.wake.wait(wait, [&c] { return !c.files.empty() || !c.makeIn.empty(); });
          files.swap(c.files);
          folder.swap(c.makeIn);
          at.swap(c.makeAt);
          c.closing = files.size();
          c.making = !folder.empty();
        }
        for (int f : files) close(f);
        const int tmpFlags = O_TMPFILE | O_WRONLY | O_CLOEXEC;
        int made = folder.empty() ? -1
                   : at           ? openat(at->fd, ".", tmpFlags, 0644)
                                  : open(folder.c_str(), tmpFlags, 0644);
        at.reset();
        int unused = -1;
        if (made >= 0) {
          std::lock_guard<std::mutex> taken(c.lock);
          unused = c.made;
          c.made = made;
          c.madeIn = folder;
        }
        // Closed before the work is said done: once File_FinishDeferredCloses returns, no file
        // but the one made ahead is open.
        if (unused >= 0) close(unused);
        {
          std::lock_guard<std::mutex> finished(c.lock);
          c.closing = 0;
          c.making = false;
          c.done.notify_all();
        }
      }
    }).detach();
    c.running = true;
  } catch (...) {
  }
  return c.running;
}

// The file made ahead in `folder`, or -1.
int TakeMadeFile(const std::string& folder) {
  DeferredCloses& c = Closes();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.made < 0 || c.madeIn != folder) return -1;
  const int file = c.made;
  c.made = -1;
  return file;
}

// Hands the replaced file (or -1) to the helper to close and, unless `folder` is empty, asks it to
// make the next file in that folder (open as `at` under a root), with one wake-up.
void CloseLaterAndMakeAhead(int replaced, const std::string& folder, const FdRef& at = nullptr) {
  DeferredCloses& c = Closes();
  std::unique_lock<std::mutex> guard(c.lock);
  if (!StartHelper(c)) {
    guard.unlock();
    if (replaced >= 0) close(replaced);
    return;
  }
  const bool closes = replaced >= 0 && c.files.size() < kMaxDeferredCloses;
  if (closes) c.files.push_back(replaced);
  const bool makes = !folder.empty() && (c.made < 0 || c.madeIn != folder);
  if (makes) {
    c.makeIn = folder;
    c.makeAt = at;
  }
  guard.unlock();
  if (replaced >= 0 && !closes) close(replaced);
  if (closes || makes) c.wake.notify_one();
}

// Tries at a temporary name before giving up: each is random, so a taken one is another call's.
constexpr int kTemporaryTries = 16;

// A temporary name of this call's own beside `name` (a last name, or a path under no root): a
// random suffix after the name, cut (at a character's start) to keep within the longest name.
std::string TemporaryBeside(const std::string& name) {
  thread_local std::mt19937_64 random(uint64_t(std::random_device{}()) << 32 | std::random_device{}());
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  const size_t slash = name.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t room = NAME_MAX - std::strlen(suffix);
  size_t keep = name.size() - start;
  if (keep > room) {
    keep = room;
    while (keep > 0 && (static_cast<unsigned char>(name[start + keep]) & 0xC0) == 0x80) --keep;
  }
  return name.substr(0, start + keep) + suffix;
}

// Makes a file under a temporary name of its own beside `name` in `folder`: -1 with errno set
// when none could be made.
int CreateTemporary(int folder, const std::string& name, std::string* temporary) {
  for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
    *temporary = TemporaryBeside(name);
    File_TakingTemporaryName(folder, *temporary);
    const int file = openat(folder, temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file >= 0) return file;
    if (errno != EEXIST) break;
  }
  temporary->clear();
  return -1;
}

// A file without a name in the place's folder, or -1 where the file system makes none.
int OpenUnnamed(const Place& place) {
  const int flags = O_TMPFILE | O_WRONLY | O_CLOEXEC;
  return place.rooted ? openat(place.at(), ".", flags, 0644) : open(Parent(place.name).c_str(), flags, 0644);
}

// Gives a file without a name a temporary name of its own beside `name`: by its descriptor where
// the system allows that, else by its name under /proc.
bool LinkTemporary(int file, int folder, const std::string& name, std::string* temporary) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
  for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
    *temporary = TemporaryBeside(name);
    File_TakingTemporaryName(folder, *temporary);
    if (linkat(file, "", folder, temporary->c_str(), AT_EMPTY_PATH) == 0 ||
        linkat(AT_FDCWD, self, folder, temporary->c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST) break;
  }
  temporary->clear();
  return false;
}

}  // namespace

void File_FinishDeferredCloses() {
  DeferredCloses& c = Closes();
  std::unique_lock<std::mutex> wait(c.lock);
  c.done.wait(wait, [&c] { return c.files.empty() && c.closing == 0 && c.makeIn.empty() && !c.making; });
}

BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
  const bool renameOnly = (flags & VZ_MOVEFILE_RENAME_ONLY) != 0;
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveNoReplace(existingName, newName, renameOnly);
  if (!existingName || !newName) return Fail(ERROR_INVALID_PARAMETER);
  DWORD error = 0;
  Place source, target;
  if (!Path_Locate(Path_Utf16ToUtf8(existingName), false, &source, &error)) return Fail(error);
  if (!source.exists) return Fail(ERROR_FILE_NOT_FOUND);
  if (renameOnly) {
    const DWORD refused = RenameAloneRefuses(source);
    if (refused) return Fail(refused);
  }
  // Under a root a link inside at the new name has its target replaced and stays; one that leads
  // out is replaced itself.
  if (!Path_Locate(Path_Utf16ToUtf8(newName), true, &target, &error)) return Fail(NotFound(error));
  const struct stat& ss = source.st;
  const struct stat& ts = target.st;
  // Only a file replaces, and only a file.
  const bool replaces = target.exists;
  if (replaces && (S_ISDIR(ts.st_mode) || S_ISDIR(ss.st_mode))) return Fail(ERROR_ACCESS_DENIED);
  // The file about to be replaced, when this rename takes its last name (see DeferredCloses).
  const bool across = AcrossDisks(renameOnly);
  const int replaced = replaces && !across && S_ISREG(ts.st_mode) && ts.st_nlink == 1
                           ? openat(target.at(), target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                           : -1;
  const MoveTimes times = TimesBefore(source, target);
  if (across || renameat(source.at(), source.name.c_str(), target.at(), target.name.c_str()) != 0) {
    const int e = across ? EXDEV : errno;
    if (replaced >= 0) close(replaced);
    return Fail(ErrorOf(e));
  }
  // Between two names of one file the rename changes nothing, and both names stay.
  if (!(replaces && ss.st_dev == ts.st_dev && ss.st_ino == ts.st_ino)) NoteMoved(source, target, times);
  if (replaced >= 0) CloseLaterAndMakeAhead(replaced, std::string());
  if (flags & MOVEFILE_WRITE_THROUGH) SyncFolder(target);
  return TRUE;
}

namespace {

// Where a whole-file write of `name` lands. Under a root the one resolution decides: a link inside
// is written through and stays, one that leads out (or nowhere) is replaced itself, and everything
// after acts in the folder it found; a file the player named is found as typed (Path_LocateOwn).
// Under no root a link is written through unless `linkItself`.
bool LocateWritten(const std::string& name, bool linkItself, Place* target, DWORD* error) {
  if (!Path_Locate(name, !linkItself, target, error)) return false;
  if (!target->rooted && target->exists && S_ISLNK(target->st.st_mode) && !linkItself) {
    // The file it leads to is replaced and the link stays. One that leads nowhere is replaced itself.
    char real[PATH_MAX];
    if (realpath(target->name.c_str(), real)) {
      target->name = real;
      target->exists = lstat(real, &target->st) == 0;
    }
  }
  return true;
}

// Writes the file that `fill(file)` writes (0 or its error) into `target` itself, the regular file
// the resolution looked at, cut to nothing first: 0 or the error. Another file swapped in at the
// name since is neither cut nor written, and neither is one with another name (a hard link).
template <typename Fill>
DWORD WriteInPlace(const Place& target, bool durable, Fill fill) {
  const int file = openat(target.at(), target.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return ErrorOf(errno);
  struct stat st;
  DWORD error = fstat(file, &st) == 0 && st.st_dev == target.st.st_dev && st.st_ino == target.st.st_ino &&
                        st.st_nlink == 1
                    ? 0
                    : ERROR_ACCESS_DENIED;
  if (!error && ftruncate(file, 0) != 0) error = ErrorOf(errno);
  if (!error) error = fill(file);
  if (!error && durable && fsync(file) != 0) error = ErrorOf(errno);
  if (close(file) != 0 && !error) error = ErrorOf(errno);
  return error;
}

// Puts the file that `fill(file)` writes (0 or its error) in place of `target` in one step: written
// whole under a temporary name of its own beside it, then renamed over it. 0 or the error; the old
// file and no temporary file stay on failure. With `removeLeftover` what earlier versions of the
// replace left under "<name>.tmp" goes (a copy leaves it: it may be the copy's source).
template <typename Fill>
DWORD ReplaceWith(const Place& target, bool durable, bool removeLeftover, Fill fill) {
  const struct stat& ts = target.st;
  const bool exists = target.exists;
  // A file the player named is a regular file, or a link of the game's folders that it replaces: a
  // pipe, a device or a folder at its name is left alone, never opened.
  if (target.own && Path_HoldsNoFile(target)) return ERROR_BAD_FILE_TYPE;
  if (exists && S_ISDIR(ts.st_mode)) return ERROR_ACCESS_DENIED;
  const int at = target.at();
  // Each replace writes a file of its own and names it only once written, so that two replaces of
  // one file never rename each other's half. The one fixed name that earlier versions used is no
  // replace's now. Beside a file the player named it is no one's leftover: nothing there but the
  // file's own name is made or removed.
  const struct timespec before = FolderTime(target);
  if (removeLeftover && !target.own) unlinkat(at, (target.name + ".tmp").c_str(), 0);
  const std::string folder = target.rooted ? Path_FolderKeyAt(at) : Parent(target.name);
  // The file made ahead in this folder, else one made now without a name; where neither can be
  // named (no /proc, another file system now) the file is made under its temporary name.
  int file = folder.empty() ? -1 : TakeMadeFile(folder);
  if (file < 0) file = OpenUnnamed(target);
  std::string temporary;
  DWORD error = 0;
  for (bool named = file < 0;; named = true) {
    if (named) {
      file = CreateTemporary(at, target.name, &temporary);
      // A file the player named for output, which the kernel's wall lets be written but gives
      // nothing beside, is written in place.
      if (file < 0 && errno == EACCES && target.own && exists) return WriteInPlace(target, durable, fill);
      if (file < 0) return ErrorOf(errno);
    }
    error = fill(file);
    if (!error && durable && fsync(file) != 0) error = ErrorOf(errno);
    if (!error && !named && !LinkTemporary(file, at, target.name, &temporary)) {
      close(file);
      continue;
    }
    if (close(file) != 0 && !error) error = ErrorOf(errno);
    break;
  }
  // The file about to be replaced, when this rename takes its last name (see DeferredCloses).
  const int replaced = !error && exists && S_ISREG(ts.st_mode) && ts.st_nlink == 1
                           ? openat(at, target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                           : -1;
  if (!error && renameat(at, temporary.c_str(), at, target.name.c_str()) != 0) error = ErrorOf(errno);
  if (error) {
    if (replaced >= 0) close(replaced);
    if (!temporary.empty()) unlinkat(at, temporary.c_str(), 0);
    return error;
  }
  NoteChange(target, before, target.name);
  if (durable) SyncFolder(target);
  CloseLaterAndMakeAhead(replaced, folder, target.folder);
  return 0;
}

}  // namespace

BOOL VzReplaceFileW(LPCWSTR name, const void* bytes, ULONGLONG size, DWORD flags) {
  if (!name || !*name || (!bytes && size)) return Fail(ERROR_INVALID_PARAMETER);
  const std::string path = Path_Utf16ToUtf8(name);
  const std::function<DWORD()> write = [&]() -> DWORD {
    Place target;
    DWORD error = 0;
    if (!LocateWritten(path, flags & VZ_REPLACE_LINK_ITSELF, &target, &error)) return NotFound(error);
    return ReplaceWith(target, flags & VZ_REPLACE_DURABLE, true,
                       [&](int file) { return Path_WriteAt(file, bytes, size_t(size), 0, nullptr); });
  };
  // Behind the kernel's wall a file the player named for output is made where the wall lets it be.
  DWORD error = 0;
  if (!Wall_WriteOutput(path, write, &error)) error = write();
  return error == 0 ? TRUE : Fail(error);
}

DWORD VzMakeTemporaryW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string given = Path_Utf16ToUtf8(name);
  DWORD error = 0;
  Place target;
  if (!Path_Locate(given, false, &target, &error)) {
    SetLastError(NotFound(error));
    return 0;
  }
  // A folder (a root itself, a path ending in "..") takes no file in its place, and the file would
  // be made in another folder than the one the path given back names.
  if (target.exists && S_ISDIR(target.st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::string temporary;
  const struct timespec before = FolderTime(target);
  const int file = CreateTemporary(target.at(), target.name, &temporary);
  if (file < 0) {
    SetLastError(ErrorOf(errno));
    return 0;
  }
  close(file);
  NoteChange(target, before, temporary);
  // Under a root the name goes back in the folder's spelling as given, found again from the root.
  if (target.rooted) {
    const size_t slash = given.find_last_of("/\\");
    temporary = (slash == std::string::npos ? std::string() : given.substr(0, slash + 1)) + temporary;
  }
  const std::u16string wide = Path_Utf8ToUtf16(temporary);
  if (!buffer || size <= wide.size()) {
    const struct timespec made = FolderTime(target);
    if (unlinkat(target.at(), target.rooted ? LastName(temporary).c_str() : temporary.c_str(), 0) == 0)
      NoteChange(target, made, std::string(), LastName(temporary));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(buffer, wide.data(), wide.size() * sizeof(WCHAR));
  buffer[wide.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return DWORD(wide.size());
}

namespace {

// Whether a file can be made in the folder open as `at` (which this closes): 0, else the error. A
// file without a name answers for the folder: no name in it is made, followed or removed, so
// whatever links it holds stay as they are. Where the file system makes none, its permissions do.
DWORD TakesFiles(int at) {
  const int file = openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  int e = errno;
  bool writable = file >= 0;
  if (file >= 0) {
    close(file);
  } else if (e == EOPNOTSUPP || e == EISDIR) {
    writable = faccessat(at, ".", W_OK | X_OK, AT_EACCESS) == 0;
    e = errno;
  }
  close(at);
  return writable ? 0 : ErrorOf(e);
}

}  // namespace

BOOL VzFolderWritableW(LPCWSTR folder) {
  if (!folder || !*folder) return Fail(ERROR_INVALID_PARAMETER);
  DWORD error = 0;
  Place place;
  if (!Path_Locate(Path_Utf16ToUtf8(folder), true, &place, &error)) return Fail(error);
  if (!place.exists || place.linkOut) return Fail(ERROR_PATH_NOT_FOUND);
  const int at = openat(place.at(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (place.rooted ? O_NOFOLLOW : 0));
  if (at < 0) return Fail(ErrorOf(errno));
  error = TakesFiles(at);
  return error == 0 ? TRUE : Fail(error);
}

BOOL VzIsLinkW(LPCWSTR path) {
  if (!path || !*path) return Fail(ERROR_INVALID_PARAMETER);
  DWORD error = 0;
  Place place;
  if (!Path_Locate(Path_Utf16ToUtf8(path), false, &place, &error)) return Fail(error);
  SetLastError(ERROR_SUCCESS);
  return place.exists && S_ISLNK(place.st.st_mode);
}

BOOL VzOwnFolderW(LPCWSTR path, DWORD flags) {
  if (!path || !*path) return Fail(ERROR_INVALID_PARAMETER);
  const int at = OpenNamedFolder(Path_Utf16ToUtf8(path), flags & VZ_OWN_MAKE ? NamedMake::Last : NamedMake::None);
  if (at < 0) return Fail(ErrorOf(errno));
  if (!(flags & VZ_OWN_WRITABLE)) {
    close(at);
    return TRUE;
  }
  const DWORD error = TakesFiles(at);
  return error == 0 ? TRUE : Fail(error);
}

DWORD VzErrorTextW(DWORD error, LPWSTR buffer, DWORD size) {
  const int reason = t_said.error == error && t_said.reason != 0 ? t_said.reason : ReasonOf(error);
  const std::u16string text = Path_Utf8ToUtf16(std::strerror(reason));
  if (!buffer || size == 0) return 0;
  const size_t length = std::min<size_t>(text.size(), size - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), buffer);
  buffer[length] = 0;
  return DWORD(length);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, LARGE_INTEGER* freeToCaller, LARGE_INTEGER* total,
                         LARGE_INTEGER* totalFree) {
  DWORD error = 0;
  Place place;
  if (!Path_Locate(folder && *folder ? Path_Utf16ToUtf8(folder) : std::string("."), true, &place, &error))
    return Fail(error);
  if (!place.exists || place.linkOut) return Fail(ERROR_PATH_NOT_FOUND);
  const int at = openat(place.at(), place.name.c_str(), O_PATH | O_CLOEXEC | (place.rooted ? O_NOFOLLOW : 0));
  if (at < 0) return Fail(ErrorOf(errno));
  struct statvfs st;
  const int said = fstatvfs(at, &st);
  const int e = errno;
  close(at);
  if (said != 0) return Fail(ErrorOf(e));
  const unsigned long long unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  if (freeToCaller) freeToCaller->QuadPart = LONGLONG(st.f_bavail * unit);
  if (total) total->QuadPart = LONGLONG(st.f_blocks * unit);
  if (totalFree) totalFree->QuadPart = LONGLONG(st.f_bfree * unit);
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR name, _SECURITY_ATTRIBUTES*) {
  if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
  DWORD error = 0;
  Place place;
  if (!Path_Locate(Path_Utf16ToUtf8(name), false, &place, &error)) return Fail(NotFound(error));
  if (place.exists) return Fail(ERROR_ALREADY_EXISTS);
  const struct timespec before = FolderTime(place);
  if (mkdirat(place.at(), place.name.c_str(), 0777) != 0) return Fail(ErrorOf(errno));
  NoteChange(place, before, place.name);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR name) {
  if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
  DWORD error = 0;
  Place place;
  if (!Path_Locate(Path_Utf16ToUtf8(name), false, &place, &error)) return Fail(error);
  if (!place.exists) return Fail(ERROR_FILE_NOT_FOUND);
  if (S_ISLNK(place.st.st_mode)) {
    // A link to a folder goes as the link; the folder it leads to stays. Below a root what it leads
    // to is found as every file function finds it: one that leads out is no folder of the game's.
    Place target;
    struct stat st;
    const bool folder = place.rooted ? Path_Locate(Path_Utf16ToUtf8(name), true, &target, &error) && target.exists &&
                                           !target.linkOut && S_ISDIR(target.st.st_mode)
                                     : fstatat(place.at(), place.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    if (!folder) return Fail(ERROR_DIRECTORY);
  } else if (!S_ISDIR(place.st.st_mode)) {
    return Fail(ERROR_DIRECTORY);
  }
  const struct timespec before = FolderTime(place);
  if (unlinkat(place.at(), place.name.c_str(), S_ISLNK(place.st.st_mode) ? 0 : AT_REMOVEDIR) != 0)
    return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorOf(errno));
  NoteChange(place, before, std::string(), place.name);
  return TRUE;
}

BOOL CopyFileW(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists) {
  if (!existingName || !newName) return Fail(ERROR_INVALID_PARAMETER);
  DWORD error = 0;
  Place source, target;
  if (!Path_Locate(Path_Utf16ToUtf8(existingName), true, &source, &error)) return Fail(error);
  struct stat ss;
  if (source.rooted) ss = source.st;
  // Nothing is read through a link out of the folder.
  if (!source.exists || source.linkOut ||
      (!source.rooted && fstatat(source.at(), source.name.c_str(), &ss, 0) != 0))
    return Fail(ERROR_FILE_NOT_FOUND);
  if (!S_ISREG(ss.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  const std::string targetName = Path_Utf16ToUtf8(newName);
  if (failIfExists) {
    // Made anew or not at all: a link at the name is an entry that exists.
    if (!Path_Locate(targetName, false, &target, &error)) return Fail(NotFound(error));
    if (target.exists) return Fail(ERROR_FILE_EXISTS);
    const struct timespec before = FolderTime(target);
    error = CopyContents(source, target);
    if (error == 0) NoteChange(target, before, target.name);
    return error == 0 ? TRUE : Fail(error);
  }
  // Written as every whole file is: a link inside written through, one that leads out replaced.
  if (!LocateWritten(targetName, false, &target, &error)) return Fail(NotFound(error));
  const struct stat& ts = target.st;
  if (target.exists && !S_ISREG(ts.st_mode) && !S_ISLNK(ts.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // Copying the source onto itself would gain nothing and, on Windows, fails as a file in use.
  if (target.exists && ts.st_dev == ss.st_dev && ts.st_ino == ss.st_ino) return Fail(ERROR_SHARING_VIOLATION);
  struct stat opened;
  const int in = OpenSource(source, &opened, &error);
  if (in < 0) return Fail(error);
  error = ReplaceWith(target, false, false, [&](int file) { return CopyOpened(in, opened, file); });
  close(in);
  return error == 0 ? TRUE : Fail(error);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (module && module != GetModuleHandleW(nullptr)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  std::u16string wide = Path_Utf8ToUtf16(std::string(path, size_t(n)));
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (wide.size() < size) {
    memcpy(buffer, wide.data(), wide.size() * sizeof(WCHAR));
    buffer[wide.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return DWORD(wide.size());
  }
  memcpy(buffer, wide.data(), (size - 1) * sizeof(WCHAR));
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

DWORD VzGetRealPathW(LPCWSTR path, LPWSTR buffer, DWORD size) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A path of the system's own (the player names it): "\" is a character of a name there. It is
  // found in one walk by descriptor as OpenNamedFolder finds it (a name in any letter case, never
  // through another user's link in a shared sticky folder, every link of a chain weighed so); the
  // names from the first that is not there (a dangling link's included) follow as spelled.
  const std::string given = Path_Utf16ToUtf8(path);
  NamedWalk walk;
  if (!WalkNamed(given, NamedMake::None, &walk, Path_MatchesInFolderAt)) {
    SetLastError(walk.refusedLink ? ERROR_ACCESS_DENIED : NotFound(ErrorOf(errno)));
    return 0;
  }
  std::string current = NamedFolderPath(walk.folder);
  close(walk.folder);
  if (current.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  for (const std::string& name : walk.rest) {
    if (name.empty() || name == ".") continue;
    current = name == ".." ? Parent(current) : Join(current, name);
  }
  std::u16string wide = Path_Utf8ToUtf16(current);
  if (!buffer || size <= wide.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return DWORD(wide.size() + 1);
  }
  memcpy(buffer, wide.data(), wide.size() * sizeof(WCHAR));
  buffer[wide.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return DWORD(wide.size());
}

}  // namespace vzplat
