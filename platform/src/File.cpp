// File functions with Windows semantics on POSIX. Games name their files in any letter case and
// with either separator, so every path is resolved component by component against the real
// folder listings (cached per folder, revalidated by the folder's modification time).
#include "vzplat/WinFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "Beneath.h"
#include "Handles.h"
#include "vzplat/WinBase.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinUser.h"

namespace vzplat {

namespace {

// ---- Text ---------------------------------------------------------------------------------------

std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

// ---- Folder listings ----------------------------------------------------------------------------

struct Listing {
  struct timespec mtime;
  // Folder times tick coarsely: a listing read within the same tick as the last change may miss a
  // name made right after it, unless that change was this process's own (see Path_NoteChangeAt).
  bool settled = false;
  std::unordered_map<std::string, std::vector<std::string>> byLower;  // sorted spellings
};

// How long after a folder's time a listing read is sure to hold every change of that tick.
constexpr int64_t kTickNanos = 100000000;

std::mutex g_cacheLock;
std::unordered_map<std::string, Listing> g_cache;
// The folder time each folder had after this process's last change in it, by folder key.
std::unordered_map<std::string, int64_t> g_ownChanges;
std::atomic<long long> g_listingsRead{0};
// Whole paths already resolved to names that exist, checked again with one lstat on use.
std::unordered_map<std::string, std::string> g_resolved;

bool ReadListing(DIR* d, std::vector<std::string>* names) {
  if (!d) return false;
  // Closed however the listing ends: a name it cannot get memory for throws.
  const std::unique_ptr<DIR, int (*)(DIR*)> open(d, closedir);
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names->push_back(e->d_name);
  }
  std::sort(names->begin(), names->end());
  return true;
}

bool ReadListing(const std::string& dir, std::vector<std::string>* names) {
  return ReadListing(opendir(dir.c_str()), names);
}

int64_t Nanos(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The spellings on disk of name inside the folder cached under `key` (its state `st`), ignoring
// ASCII case, in order; none when there is none. `read` lists the folder.
template <typename Read>
std::vector<std::string> MatchesListed(const std::string& key, const struct stat& st, const std::string& name,
                                       Read read) {
  std::lock_guard<std::mutex> lock(g_cacheLock);
  for (int pass = 0; pass < 2; ++pass) {
    auto it = g_cache.find(key);
    bool stale = it == g_cache.end() || Nanos(it->second.mtime) != Nanos(st.st_mtim);
    // A miss re-reads a listing that may lack a name made in its folder's last tick, once.
    if (!stale && pass == 1) stale = !it->second.settled;
    if (stale) {
      std::vector<std::string> names;
      g_listingsRead.fetch_add(1, std::memory_order_relaxed);
      if (!read(&names)) return {};
      if (g_cache.size() > 512) g_cache.clear();
      Listing l;
      l.mtime = st.st_mtim;
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      const auto own = g_ownChanges.find(key);
      l.settled = Nanos(now) - Nanos(st.st_mtim) >= kTickNanos ||
                  (own != g_ownChanges.end() && own->second == Nanos(st.st_mtim));
      for (const std::string& n : names) l.byLower[Lower(n)].push_back(n);
      it = g_cache.insert_or_assign(key, std::move(l)).first;
    } else if (pass == 1) {
      break;
    }
    auto m = it->second.byLower.find(Lower(name));
    if (m != it->second.byLower.end()) return m->second;
    if (stale) break;  // just read: the name is not there
  }
  return {};
}

// The spelling on disk of name inside dir, ignoring ASCII case; empty when none.
std::string MatchInFolder(const std::string& dir, const std::string& name) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  const std::vector<std::string> found =
      MatchesListed(dir, st, name, [&dir](std::vector<std::string>* names) { return ReadListing(dir, names); });
  return found.empty() ? std::string() : found.front();
}

}  // namespace

std::string Path_FolderKeyAt(int folder) {
  struct stat st;
  if (fstat(folder, &st) != 0) return std::string();
  // Appended piece by piece: GCC 12 takes a prepend to a temporary for an overlapping copy (-Wrestrict).
  std::string key(1, '\x01');
  key += std::to_string(st.st_dev);
  key += ':';
  key += std::to_string(st.st_ino);
  return key;
}

namespace {

void Forget(const std::string& posixPath) {
  std::string dir = posixPath;
  size_t slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  std::lock_guard<std::mutex> lock(g_cacheLock);
  g_cache.erase(dir);
}

void ForgetAt(int folder) {
  const std::string key = Path_FolderKeyAt(folder);
  std::lock_guard<std::mutex> lock(g_cacheLock);
  g_cache.erase(key);
}

std::string Join(const std::string& base, bool absolute, const std::string& comp) {
  if (base.empty()) return absolute ? "/" + comp : comp;
  if (base == "/") return "/" + comp;
  return base + "/" + comp;
}

std::string ResolveUncached(const std::string& windowsPath, bool mayCreate, DWORD* error);

// ---- Handle objects -----------------------------------------------------------------------------

struct FileObject : Object {
  FileObject() : Object(ObjectKind::File) {}
  ~FileObject() override {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  bool canRead = false, canWrite = false;
  // The handle's file pointer, kept here rather than in the descriptor: reads and writes go to it
  // with pread and pwrite, so a seek is no system call (a read from an archive seeks before each
  // file it reads). Each handle has a descriptor of its own.
  std::atomic<int64_t> position{0};
};

struct FindItem {
  std::string name;
  struct stat st;
};

struct FindObject : Object {
  FindObject() : Object(ObjectKind::Find) {}
  std::vector<FindItem> items;
  size_t next = 0;
};

// A handle's object with one reference held for the caller's scope.
template <typename T>
struct Ref {
  T* object;
  Ref(HANDLE h, ObjectKind kind) : object(static_cast<T*>(Handle_Get(h, kind))) {}
  ~Ref() {
    if (object) Handle_Release(object);
  }
  T* operator->() const { return object; }
  explicit operator bool() const { return object != nullptr; }
};

DWORD ErrnoToError(int e, bool lastComponent) {
  if (const DWORD said = Path_SystemError(e)) return said;
  switch (e) {
    case ENOENT: return lastComponent ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    default: return ERROR_ACCESS_DENIED;
  }
}

FILETIME ToFileTime(const struct timespec& t) {
  uint64_t v = (uint64_t(int64_t(t.tv_sec) + 11644473600ll)) * 10000000ull + uint64_t(t.tv_nsec) / 100;
  return FILETIME{DWORD(v), DWORD(v >> 32)};
}

uint64_t FromFileTime(const FILETIME& f) { return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

template <typename Data, typename Conv>
void FillFind(const FindItem& item, Data* data, Conv conv) {
  memset(data, 0, sizeof(*data));
  data->dwFileAttributes = S_ISDIR(item.st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(item.st.st_mode & S_IWUSR)) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  // Linux keeps no creation time in stat; the earlier of change and modification stands in.
  const struct timespec& c =
      (item.st.st_ctim.tv_sec < item.st.st_mtim.tv_sec) ? item.st.st_ctim : item.st.st_mtim;
  data->ftCreationTime = ToFileTime(c);
  data->ftLastAccessTime = ToFileTime(item.st.st_atim);
  data->ftLastWriteTime = ToFileTime(item.st.st_mtim);
  uint64_t size = S_ISDIR(item.st.st_mode) ? 0 : uint64_t(item.st.st_size);
  data->nFileSizeHigh = DWORD(size >> 32);
  data->nFileSizeLow = DWORD(size);
  conv(item.name, data->cFileName);
}

// How many names a listing looks at between two looks at a pending end (Process_EndPending), which
// stops it: a short listing never looks, so that what a program lists as it ends is still listed.
constexpr size_t kNamesBetweenLooks = 256;

// False, with the listing's error said, when a long listing is to stop at its `n`th name.
bool ListingStops(size_t n, DWORD* error) {
  if (n == 0 || n % kNamesBetweenLooks != 0 || !Process_EndPending()) return false;
  *error = ERROR_OPERATION_ABORTED;
  return true;
}

// The entries of the folder `dirPart` names under a root (found at `place`), each as what it is (a link as what it
// leads to): read from the folder its resolution found. A link that leads out of the root, or
// nowhere, is left out. False when the folder is not there.
bool ListBeneath(const Place& place, const std::string& dirPart, const std::string& namePattern,
                 std::vector<FindItem>* items, DWORD* error) {
  if (!place.exists || place.linkOut || !S_ISDIR(place.st.st_mode)) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  const int folder = openat(place.at(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  const int listed = dup(folder);
  DIR* d = listed < 0 ? nullptr : fdopendir(listed);
  if (!d && listed >= 0) close(listed);
  std::vector<std::string> names;
  if (!ReadListing(d, &names)) {
    close(folder);
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string la = Lower(a), lb = Lower(b);
    return la != lb ? la < lb : a < b;
  });
  names.insert(names.begin(), {".", ".."});
  std::string base = dirPart;
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    if (ListingStops(i, error)) {
      close(folder);
      items->clear();
      return false;
    }
    if (!Path_WildcardMatch(namePattern, n)) continue;
    FindItem item;
    item.name = n;
    if (fstatat(folder, n.c_str(), &item.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(item.st.st_mode)) {
      Place target;
      DWORD ignored = 0;
      if (!Path_Locate(base + n, true, &target, &ignored) || target.linkOut || !target.exists) continue;
      item.st = target.st;
    }
    items->push_back(std::move(item));
  }
  close(folder);
  return true;
}

// The entry a pattern without wildcards names, found as the open finds it (a link as what it leads
// to; one that leads out of its root, or nowhere, is not there), without listing its folder. False
// with *error set when there is none; *handled false when it is left to the listing (a root itself).
bool FindExact(const std::string& path, FindItem* item, bool* handled, DWORD* error) {
  *handled = true;
  Place place;
  if (!Path_Locate(path, false, &place, error)) return false;
  *error = ERROR_FILE_NOT_FOUND;
  if (!place.exists) return false;
  if (!place.rooted) {
    const size_t slash = place.name.find_last_of('/');
    item->name = slash == std::string::npos ? place.name : place.name.substr(slash + 1);
    return stat(place.name.c_str(), &item->st) == 0;  // a dangling link is not there
  }
  if (place.name == ".") {
    // A root itself is the entry it is, named as it was given ("\" may be a character of that
    // name); another folder of the walk is left to the listing.
    if (place.rootName.empty()) {
      *handled = false;
      return false;
    }
    item->name = place.rootName;
    item->st = place.st;
    return true;
  }
  item->name = place.name;
  item->st = place.st;
  if (S_ISLNK(place.st.st_mode)) {
    Place target;
    if (!Path_Locate(path, true, &target, error) || target.linkOut || !target.exists) {
      *error = ERROR_FILE_NOT_FOUND;
      return false;
    }
    item->st = target.st;
  }
  return true;
}

// The entries of the folder `dirPart` names that match `namePattern`, in order. False with *error
// set when the folder is not there.
bool ListMatching(const std::string& dirPart, const std::string& namePattern, std::vector<FindItem>* items,
                  DWORD* error) {
  Place place;
  if (!Path_Locate(dirPart.empty() ? std::string(".") : dirPart, true, &place, error)) return false;
  if (place.rooted) return ListBeneath(place, dirPart, namePattern, items, error);
  std::string dir = dirPart.empty() ? "." : Path_Resolve(dirPart, false, error);
  struct stat st;
  if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = dir.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    return false;
  }
  std::vector<std::string> names;
  if (!ReadListing(dir, &names)) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string la = Lower(a), lb = Lower(b);
    return la != lb ? la < lb : a < b;
  });
  char real[PATH_MAX];
  bool root = realpath(dir.c_str(), real) && strcmp(real, "/") == 0;
  if (!root) {
    names.insert(names.begin(), "..");
    names.insert(names.begin(), ".");
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    if (ListingStops(i, error)) {
      items->clear();
      return false;
    }
    if (!Path_WildcardMatch(namePattern, n)) continue;
    FindItem item;
    item.name = n;
    std::string full = dir == "/" ? "/" + n : dir + "/" + n;
    if (stat(full.c_str(), &item.st) != 0) continue;  // a dangling link
    items->push_back(std::move(item));
  }
  return true;
}

// A root named by its own path is that folder, whatever its last name holds: a "." at its end, "*"
// and "?" are characters of a name on Linux, never a pattern there.
bool FindRootItself(const std::string& path, FindItem* item) {
  Place place;
  DWORD error = 0;
  if (!Path_Locate(path, false, &place, &error) || !place.rooted || place.name != "." || place.rootName.empty())
    return false;
  item->name = place.rootName;
  item->st = place.st;
  return true;
}

HANDLE FindFirst(const std::string& pattern) {
  size_t sep = pattern.find_last_of("\\/");
  std::string dirPart = sep == std::string::npos ? std::string() : pattern.substr(0, sep + 1);
  std::string namePattern = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
  // Given back however the search ends short of a handle: what it cannot get memory for throws.
  std::unique_ptr<FindObject, void (*)(Object*)> held(new FindObject, Handle_Release);
  FindObject* f = held.get();
  DWORD err = ERROR_FILE_NOT_FOUND;
  // One name is found as such, its folder not listed ("name." asks for one without an extension,
  // "." and ".." for the folders: listed).
  bool handled = false;
  const bool patterned = namePattern.find_first_of("*?") != std::string::npos;
  FindItem root;
  if ((patterned || (!namePattern.empty() && namePattern.back() == '.')) && FindRootItself(pattern, &root)) {
    f->items.push_back(std::move(root));
    handled = true;
  } else if (!namePattern.empty() && !patterned && namePattern.back() != '.') {
    FindItem item;
    if (FindExact(pattern, &item, &handled, &err)) f->items.push_back(std::move(item));
  } else if (namePattern.empty() && pattern.find_first_of("*?") == std::string::npos) {
    // A root whose own last name ends in "\" is named by its path alone.
    FindItem item;
    if (FindExact(pattern, &item, &handled, &err) && !item.name.empty() && item.name.back() == '\\') {
      f->items.push_back(std::move(item));
    } else {
      handled = false;
      err = ERROR_FILE_NOT_FOUND;
    }
  }
  if (!handled && (namePattern.empty() || !ListMatching(dirPart, namePattern, &f->items, &err))) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  if (f->items.empty()) {
    SetLastError(handled ? err : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = Handle_Create(held.release());
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

void CopyNameW(const std::string& n, WCHAR* out) {
  std::u16string w = Path_Utf8ToUtf16(n);
  size_t len = std::min<size_t>(w.size(), MAX_PATH - 1);
  memcpy(out, w.data(), len * sizeof(WCHAR));
  out[len] = 0;
}

void CopyNameA(const std::string& n, CHAR* out) {
  size_t len = std::min<size_t>(n.size(), MAX_PATH - 1);
  memcpy(out, n.data(), len);
  out[len] = 0;
}

HANDLE CreateFileUtf8(const std::string& name, DWORD access, DWORD disposition) {
  bool mayCreate = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING || name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  bool rd = (access & GENERIC_READ) || !(access & GENERIC_WRITE);
  bool wr = (access & GENERIC_WRITE) != 0;
  int flags = O_CLOEXEC | (rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY);
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    default: break;
  }
  // Cut only once the file opened is known to be written where it was found.
  const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  DWORD err = 0;
  Place place;
  bool existed = false;
  int fd = -1;
  // Under a root the name is opened in the folder its resolution found, never through a link: one
  // swapped in since is found again, and one that leads out is never opened. Another process that
  // keeps swapping gets a failure after a few rounds, not a wait without end.
  constexpr int kSwapRetries = 16;
  for (int attempt = 0;; ++attempt) {
    if (!Path_Locate(name, true, &place, &err)) {
      SetLastError(err);
      return INVALID_HANDLE_VALUE;
    }
    if (!place.exists && !mayCreate) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    if (place.linkOut) {
      // Nothing is read through a link out of the folder; one at the name of a file made anew
      // goes, and the file takes its place.
      if (!wr || !mayCreate || attempt >= kSwapRetries || unlinkat(place.at(), place.name.c_str(), 0) != 0) {
        SetLastError(wr ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
      }
      continue;
    }
    struct stat st;
    existed = place.rooted ? place.exists : stat(place.name.c_str(), &st) == 0;
    if (place.rooted) st = place.st;
    // Only regular files are files here: opening a named pipe or a device would wait for a writer
    // or read without end.
    if (existed && !S_ISREG(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    fd = openat(place.at(), place.name.c_str(), flags | O_NONBLOCK | (place.rooted ? O_NOFOLLOW : 0), 0644);
    const bool swapped = errno == ELOOP || (errno == EEXIST && !place.exists) || (errno == ENOENT && place.exists);
    if (fd < 0 && place.rooted && swapped && attempt < kSwapRetries) continue;
    break;
  }
  if (fd < 0) {
    SetLastError(ErrnoToError(errno, true));
    return INVALID_HANDLE_VALUE;
  }
  // Swapped for something else since the check: checked again on what was opened. A file written
  // in place that has another name too (a hard link, perhaps to a file outside the folder) would
  // carry the writes there: it is refused.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (wr && st.st_nlink > 1) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || (truncates && ftruncate(fd, 0) != 0)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (!existed) {
    if (place.rooted) ForgetAt(place.at());
    else Forget(place.name);
  }
  auto* f = new FileObject;
  f->fd = fd;
  f->canRead = rd;
  f->canWrite = wr;
  HANDLE h = Handle_Create(f);
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS : 0);
  return h;
}

BOOL DeleteUtf8(const std::string& name) {
  DWORD err = 0;
  Place place;
  if (!Path_Locate(name, false, &place, &err)) {
    SetLastError(err);
    return FALSE;
  }
  if (!place.exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // A folder is no file; a link is one, whatever it leads to (which is never looked at).
  if (S_ISDIR(place.st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlinkat(place.at(), place.name.c_str(), 0) != 0) {
    SetLastError(ErrnoToError(errno, true));
    return FALSE;
  }
  if (place.rooted) ForgetAt(place.at());
  else Forget(place.name);
  return TRUE;
}

std::string TempPath() {
  const char* t = getenv("TMPDIR");
  std::string p = (t && *t) ? t : "/tmp";
  if (p.back() != '/') p += '/';
  return p;
}

// Returns the unique number, 0 on failure; the name goes to *out.
UINT TempFileName(const std::string& path, const std::string& prefix, UINT unique, std::string* out) {
  std::string base = path;
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '/';
  std::string pre;
  for (size_t i = 0; i < prefix.size() && pre.size() < 3; ++i) pre += prefix[i];
  char hex[16];
  if (unique != 0) {
    snprintf(hex, sizeof(hex), "%X", unique & 0xFFFF);
    *out = base + pre + hex + ".tmp";
    return unique & 0xFFFF;
  }
  // The folder is found once, as every file function finds it (below a root from the root's
  // descriptor, never through a link out), and the name made exclusively in the folder found.
  DWORD err = 0;
  Place place;
  if (!Path_Locate(base.empty() ? "." : base, true, &place, &err) || !place.exists || place.linkOut) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  const int folder = openat(place.at(), place.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (place.rooted ? O_NOFOLLOW : 0));
  if (folder < 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{folder};
  static std::mt19937 rng(std::random_device{}());
  static std::mutex rngLock;
  for (int attempt = 0; attempt < 65535; ++attempt) {
    UINT n;
    {
      std::lock_guard<std::mutex> lock(rngLock);
      n = 1 + rng() % 0xFFFF;
    }
    snprintf(hex, sizeof(hex), "%X", n);
    std::string name = pre + hex + ".tmp";
    File_TakingTemporaryName(folder, name);
    int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      if (place.rooted) ForgetAt(folder);
      else Forget(place.name == "/" ? "/" + name : place.name + "/" + name);
      *out = base + name;
      return n;
    }
    if (errno != EEXIST) {
      SetLastError(ErrnoToError(errno, false));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

template <typename CharT>
DWORD CopyOut(const std::basic_string<CharT>& s, DWORD length, CharT* buffer) {
  if (!buffer || length < s.size() + 1) return DWORD(s.size() + 1);
  memcpy(buffer, s.data(), s.size() * sizeof(CharT));
  buffer[s.size()] = 0;
  return DWORD(s.size());
}

}  // namespace

// ---- Helpers ------------------------------------------------------------------------------------

long long File_ListingsRead() { return g_listingsRead.load(std::memory_order_relaxed); }

void Path_NoteChangeAt(int folder, const struct timespec& before, const std::string& added, const std::string& removed) {
  struct stat st;
  if (fstat(folder, &st) != 0) return;
  const std::string key = Path_FolderKeyAt(folder);
  std::lock_guard<std::mutex> lock(g_cacheLock);
  if (g_ownChanges.size() > 512) g_ownChanges.clear();
  g_ownChanges[key] = Nanos(st.st_mtim);
  const auto it = g_cache.find(key);
  if (it == g_cache.end()) return;
  Listing& l = it->second;
  // Only a listing that held the whole folder just before the change is carried on; another is
  // read again when next needed.
  if (!l.settled || Nanos(l.mtime) != Nanos(before)) {
    g_cache.erase(it);
    return;
  }
  if (!removed.empty()) {
    const auto spellings = l.byLower.find(Lower(removed));
    if (spellings != l.byLower.end()) {
      std::vector<std::string>& v = spellings->second;
      v.erase(std::remove(v.begin(), v.end(), removed), v.end());
      if (v.empty()) l.byLower.erase(spellings);
    }
  }
  if (!added.empty()) {
    std::vector<std::string>& v = l.byLower[Lower(added)];
    const auto at = std::lower_bound(v.begin(), v.end(), added);
    if (at == v.end() || *at != added) v.insert(at, added);
  }
  l.mtime = st.st_mtim;
}

std::vector<std::string> Path_MatchesInFolderAt(int folder, const std::string& name) {
  struct stat st;
  if (fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return MatchesListed(Path_FolderKeyAt(folder), st, name, [folder](std::vector<std::string>* names) {
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return false;
    DIR* d = fdopendir(listed);
    if (!d) close(listed);
    return ReadListing(d, names);
  });
}

std::string Path_Utf16ToUtf8(const WCHAR* text) {
  std::string out;
  if (!text) return out;
  for (size_t i = 0; text[i]; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Path_Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint8_t b = uint8_t(s[i]);
    uint32_t c;
    int n;
    if (b < 0x80) { c = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
    else { out += char16_t(0xFFFD); ++i; continue; }
    if (i + n > s.size()) { out += char16_t(0xFFFD); break; }
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      uint8_t t = uint8_t(s[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) { out += char16_t(0xFFFD); ++i; continue; }
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string Path_Resolve(const std::string& windowsPath, bool mayCreate, DWORD* error) {
  struct stat st;
  {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    auto it = g_resolved.find(windowsPath);
    if (it != g_resolved.end()) {
      if (lstat(it->second.c_str(), &st) == 0) return it->second;
      g_resolved.erase(it);
    }
  }
  std::string resolved = ResolveUncached(windowsPath, mayCreate, error);
  if (!resolved.empty() && lstat(resolved.c_str(), &st) == 0) {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    if (g_resolved.size() > 4096) g_resolved.clear();
    g_resolved[windowsPath] = resolved;
  }
  return resolved;
}

namespace {

std::string ResolveUncached(const std::string& windowsPath, bool mayCreate, DWORD* error) {
  std::string s = windowsPath;
  std::replace(s.begin(), s.end(), '\\', '/');
  bool absolute = !s.empty() && s[0] == '/';
  std::vector<std::string> comps;
  for (size_t i = 0; i <= s.size();) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) comps.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  std::string out;
  for (size_t i = 0; i < comps.size(); ++i) {
    const std::string& c = comps[i];
    bool last = i + 1 == comps.size();
    if (c == ".") continue;
    std::string exact = Join(out, absolute, c);
    struct stat st;
    if (c == ".." || lstat(exact.c_str(), &st) == 0) {
      out = exact;
      continue;
    }
    std::string dir = out.empty() ? (absolute ? "/" : ".") : out;
    std::string found = MatchInFolder(dir, c);
    if (!found.empty()) {
      out = Join(out, absolute, found);
      continue;
    }
    if (last && mayCreate) {
      out = exact;
      continue;
    }
    if (error) *error = last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    return std::string();
  }
  if (out.empty()) return std::string(absolute ? "/" : ".");
  return out;
}

}  // namespace

void Path_ClearCache() {
  std::lock_guard<std::mutex> lock(g_cacheLock);
  g_cache.clear();
  g_resolved.clear();
}

bool Path_WildcardMatch(const std::string& pattern, const std::string& name) {
  if (pattern == "*" || pattern == "*.*") return true;
  std::string p = Lower(pattern), n = Lower(name);
  // "name." asks for names without an extension.
  if (p.size() > 1 && p.back() == '.' && p[p.size() - 2] != '.' && p[p.size() - 2] != '*') {
    if (n.find('.') != std::string::npos) return false;
    p.pop_back();
  }
  size_t pi = 0, ni = 0, starP = std::string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && (p[pi] == '*' || (p[pi] == '.' && pi + 1 < p.size() && p[pi + 1] == '*'))) ++pi;
  return pi == p.size();
}

// ---- Windows functions --------------------------------------------------------------------------

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, _SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileUtf8(Path_Utf16ToUtf8(name), access, disposition);
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, _SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileUtf8(name, access, disposition);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, _OVERLAPPED*) {
  if (read) *read = 0;
  Ref<FileObject> f(file, ObjectKind::File);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!f->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD done = 0;
  const int64_t at = f->position.load(std::memory_order_relaxed);
  while (done < toRead) {
    ssize_t n = ::pread(f->fd, static_cast<char*>(buffer) + done, toRead - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      f->position.store(at + done, std::memory_order_relaxed);
      if (read) *read = done;
      SetLastError(ErrnoToError(errno, true));
      return FALSE;
    }
    if (n == 0) break;
    done += DWORD(n);
  }
  f->position.store(at + done, std::memory_order_relaxed);
  if (read) *read = done;
  return TRUE;
}

namespace {
std::atomic<long long> g_writeLimit{-1};
std::atomic<void (*)(int folder, const char* name)> g_temporaryNameHook{nullptr};
}  // namespace

void File_SetWriteLimit(long long bytes) { g_writeLimit.store(bytes < 0 ? -1 : bytes); }

void File_SetTemporaryNameHook(void (*hook)(int folder, const char* name)) { g_temporaryNameHook = hook; }

void File_TakingTemporaryName(int folder, const std::string& name) {
  if (auto hook = g_temporaryNameHook.load()) hook(folder, name.c_str());
}

DWORD Path_WriteAt(int fd, const void* data, size_t size, int64_t at, size_t* written) {
  size_t done = 0;
  DWORD error = 0;
  while (done < size) {
    size_t chunk = std::min<size_t>(size - done, 1u << 30);
    const long long limit = g_writeLimit.load();
    if (limit >= 0) {
      if (limit == 0) {
        error = ERROR_DISK_FULL;
        break;
      }
      if (chunk > static_cast<unsigned long long>(limit)) chunk = size_t(limit);
    }
    ssize_t n = ::pwrite(fd, static_cast<const char*>(data) + done, chunk, off_t(at + int64_t(done)));
    if (n > 0 && limit >= 0) g_writeLimit.store(limit - n);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = ErrnoToError(errno, true);
      break;
    }
    done += size_t(n);
  }
  if (written) *written = done;
  return error;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, _OVERLAPPED*) {
  if (written) *written = 0;
  Ref<FileObject> f(file, ObjectKind::File);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const int64_t at = f->position.load(std::memory_order_relaxed);
  size_t done = 0;
  const DWORD error = Path_WriteAt(f->fd, buffer, toWrite, at, &done);
  f->position.store(at + int64_t(done), std::memory_order_relaxed);
  if (written) *written = DWORD(done);
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  Ref<FileObject> f(file, ObjectKind::File);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t offset = distanceHigh ? int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance))
                                : int64_t(distance);
  int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
  if (method > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = f->position.load(std::memory_order_relaxed);
  } else if (whence == SEEK_END) {
    struct stat st;
    base = fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : -1;
  }
  if (base < 0 || offset > INT64_MAX - base || base + offset < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  const int64_t pos = base + offset;
  f->position.store(pos, std::memory_order_relaxed);
  if (distanceHigh) *distanceHigh = LONG(uint64_t(pos) >> 32);
  SetLastError(0);
  return DWORD(uint64_t(pos));
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  Ref<FileObject> f(file, ObjectKind::File);
  struct stat st;
  if (!f || fstat(f->fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  if (sizeHigh) *sizeHigh = DWORD(uint64_t(st.st_size) >> 32);
  SetLastError(0);
  return DWORD(uint64_t(st.st_size));
}

BOOL FlushFileBuffers(HANDLE file) {
  Ref<FileObject> f(file, ObjectKind::File);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (fsync(f->fd) != 0) {
    SetLastError(ErrnoToError(errno, true));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return DeleteUtf8(Path_Utf16ToUtf8(name));
}

BOOL DeleteFileA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return DeleteUtf8(name);
}

namespace {

// The wide and ANSI forms differ only in how the name is copied out.
template <typename Data, typename Conv>
BOOL FindNextT(HANDLE find, Data* data, Conv conv) {
  Ref<FindObject> f(find, ObjectKind::Find);
  if (!f || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (f->next >= f->items.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  FillFind(f->items[f->next++], data, conv);
  return TRUE;
}

template <typename Data, typename Conv>
HANDLE FindFirstT(const char* patternUtf8, Data* data, Conv conv) {
  if (!patternUtf8 || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = FindFirst(patternUtf8);
  if (h != INVALID_HANDLE_VALUE) FindNextT(h, data, conv);
  return h;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  std::string utf8 = pattern ? Path_Utf16ToUtf8(pattern) : std::string();
  return FindFirstT(pattern ? utf8.c_str() : nullptr, data, CopyNameW);
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) { return FindFirstT(pattern, data, CopyNameA); }

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) { return FindNextT(find, data, CopyNameW); }

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) { return FindNextT(find, data, CopyNameA); }

BOOL FindClose(HANDLE find) {
  {
    Ref<FindObject> f(find, ObjectKind::Find);
    if (!f) return FALSE;
  }
  return Handle_Close(find) ? TRUE : FALSE;
}

DWORD GetTempPathW(DWORD length, LPWSTR buffer) { return CopyOut(Path_Utf8ToUtf16(TempPath()), length, buffer); }

DWORD GetTempPathA(DWORD length, LPSTR buffer) { return CopyOut(TempPath(), length, buffer); }

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR name) {
  if (!path || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string out;
  UINT n = TempFileName(Path_Utf16ToUtf8(path), prefix ? Path_Utf16ToUtf8(prefix) : "", unique, &out);
  if (n) {
    std::u16string w = Path_Utf8ToUtf16(out);
    size_t len = std::min<size_t>(w.size(), MAX_PATH - 1);
    memcpy(name, w.data(), len * sizeof(WCHAR));
    name[len] = 0;
  }
  return n;
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR name) {
  if (!path || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string out;
  UINT n = TempFileName(path, prefix ? prefix : "", unique, &out);
  if (n) CopyNameA(out, name);
  return n;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localTime) {
  if (!fileTime || !localTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t v = FromFileTime(*fileTime);
  time_t t = time_t(int64_t(v / 10000000ull) - 11644473600ll);
  struct tm tmv;
  if (!localtime_r(&t, &tmv)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  v += uint64_t(int64_t(tmv.tm_gmtoff) * 10000000ll);
  *localTime = FILETIME{DWORD(v), DWORD(v >> 32)};
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (!fileTime || !systemTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t v = FromFileTime(*fileTime);
  if (v >= 0x8000000000000000ull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  time_t t = time_t(int64_t(v / 10000000ull) - 11644473600ll);
  struct tm tmv;
  if (!gmtime_r(&t, &tmv)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  systemTime->wYear = WORD(tmv.tm_year + 1900);
  systemTime->wMonth = WORD(tmv.tm_mon + 1);
  systemTime->wDayOfWeek = WORD(tmv.tm_wday);
  systemTime->wDay = WORD(tmv.tm_mday);
  systemTime->wHour = WORD(tmv.tm_hour);
  systemTime->wMinute = WORD(tmv.tm_min);
  systemTime->wSecond = WORD(tmv.tm_sec);
  systemTime->wMilliseconds = WORD((v / 10000ull) % 1000);
  return TRUE;
}

}  // namespace vzplat
