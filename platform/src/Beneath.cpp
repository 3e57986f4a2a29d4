// The resolver of paths under the roots: every step opens the next name from the folder found by
// the last one (never following a link by itself), so another process that swaps a folder or a link
// between steps changes nothing that was already found, and what it swaps in is checked in turn.
#include "Beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "vzplat/WinFile.h"
#include "vzplat/WinFileOps.h"

namespace vzplat {

Fd::~Fd() {
  if (fd >= 0) close(fd);
}

int Place::at() const { return folder ? folder->fd : AT_FDCWD; }

namespace {

struct Split {
  bool absolute = false;
  std::vector<std::string> parts;  // without empty and "." parts
};

Split SplitPath(const std::string& path) {
  Split s;
  s.absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find_first_of("/\\", i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (!part.empty() && part != ".") s.parts.push_back(std::move(part));
    i = j + 1;
  }
  return s;
}

// Whether `prefix` starts `parts`; the rest goes to *rest.
bool StartsWith(const std::vector<std::string>& parts, const std::vector<std::string>& prefix,
                std::vector<std::string>* rest) {
  if (parts.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (parts[i] != prefix[i]) return false;
  if (rest) rest->assign(parts.begin() + long(prefix.size()), parts.end());
  return true;
}

struct Root {
  std::string given;  // as the runtime names it
  Split split;        // the same in parts
  Split real;         // its real path, for links that name a place inside by an absolute path
  FdRef fd;
  dev_t dev = 0;
  ino_t ino = 0;
};

std::mutex g_rootsLock;
std::vector<Root> g_roots;

// The root's descriptor, opened again when the folder at its name is another one now (made anew,
// as a test's folder may be) or was missing when the roots were set. Null when it is missing.
FdRef RootFolder(Root& root) {
  const std::string name = root.given.empty() ? std::string(".") : root.given;
  struct stat st;
  if (root.fd && stat(name.c_str(), &st) == 0 && st.st_dev == root.dev && st.st_ino == root.ino) return root.fd;
  DWORD error = 0;
  const std::string found = Path_Resolve(name, false, &error);
  const int fd = found.empty() ? -1 : open(found.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    root.fd.reset();
    return nullptr;
  }
  root.fd = std::make_shared<Fd>(fd);
  root.dev = st.st_dev;
  root.ino = st.st_ino;
  char real[PATH_MAX];
  root.real = realpath(found.c_str(), real) ? SplitPath(real) : Split{};
  return root.fd;
}

// The root that holds `path` (the nearest), its descriptor and its real path; false for none, or
// for a path that names a root itself.
bool FindRoot(const Split& path, FdRef* fd, Split* real, Split* given, std::vector<std::string>* rest) {
  std::lock_guard<std::mutex> lock(g_rootsLock);
  Root* best = nullptr;
  for (Root& root : g_roots) {
    if (root.split.absolute != path.absolute || !StartsWith(path.parts, root.split.parts, nullptr)) continue;
    // The current folder as a root holds what is below it, not what a ".." leads to.
    if (root.split.parts.empty() && !path.absolute && !path.parts.empty() && path.parts[0] == "..") continue;
    if (!best || root.split.parts.size() > best->split.parts.size()) best = &root;
  }
  if (!best || path.parts.size() == best->split.parts.size()) return false;
  *fd = RootFolder(*best);
  *real = best->real;
  *given = best->split;
  StartsWith(path.parts, best->split.parts, rest);
  return true;
}

constexpr int kMaxLinks = 40;

enum class Step { Found, Failed, Again };

// One walk from the root. Again: a name changed its kind between two steps; the walk starts over.
// With `make` every missing name on the way, the last one included, is made a folder.
Step Walk(const FdRef& root, const Split& real, const Split& given, std::vector<std::string> rest, bool followLast,
          bool make, Place* place, DWORD* error) {
  std::vector<FdRef> folders{root};
  std::deque<std::string> todo(rest.begin(), rest.end());
  int links = 0;
  bool following = false;  // following the link at the end: what fails falls back to the link itself
  Place link;
  auto out = [&](DWORD e) {
    if (following) {
      *place = link;
      return Step::Found;
    }
    *error = e;
    return Step::Failed;
  };
  while (!todo.empty()) {
    const std::string part = todo.front();
    todo.pop_front();
    const bool last = todo.empty();
    if (part == "..") {
      if (folders.size() == 1) return out(ERROR_ACCESS_DENIED);
      folders.pop_back();
      if (last) return out(ERROR_ACCESS_DENIED);  // a path that ends going up names no file
      continue;
    }
    const FdRef& folder = folders.back();
    std::string name = part;
    int fd = openat(folder->fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    int e = fd < 0 ? errno : 0;
    if (e == ENOENT) {
      const std::string spelled = Path_MatchInFolderAt(folder->fd, part);
      if (!spelled.empty()) {
        name = spelled;
        fd = openat(folder->fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) return Step::Again;  // gone since the listing
        e = fd < 0 ? errno : 0;
      }
    }
    if (fd < 0 && e == ENOENT && make && !following) {
      if (mkdirat(folder->fd, part.c_str(), 0777) != 0 && errno != EEXIST) return out(ERROR_ACCESS_DENIED);
      todo.push_front(part);  // opened as what is there now
      continue;
    }
    if (fd < 0) {
      if (e != ENOENT && e != ENOTDIR) return out(ERROR_ACCESS_DENIED);
      if (!last || following) return out(ERROR_PATH_NOT_FOUND);
      place->folder = folder;
      place->name = part;
      place->exists = false;
      return Step::Found;
    }
    const FdRef found = std::make_shared<Fd>(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) return out(ERROR_ACCESS_DENIED);
    if (S_ISLNK(st.st_mode)) {
      if (last && !following) {
        place->folder = folder;
        place->name = name;
        place->exists = true;
        place->st = st;
        if (!followLast) return Step::Found;
        following = true;
        link = *place;
        link.linkOut = true;
      }
      if (++links > kMaxLinks) return out(ERROR_ACCESS_DENIED);
      char target[PATH_MAX];
      const ssize_t n = readlinkat(fd, "", target, sizeof target);
      if (n <= 0 || size_t(n) >= sizeof target) return out(ERROR_ACCESS_DENIED);
      const Split to = SplitPath(std::string(target, size_t(n)));
      std::vector<std::string> inside = to.parts;
      if (to.absolute) {
        // Named from the top: inside only through the root's real path or its name as given.
        if (!StartsWith(to.parts, real.parts, &inside) && !(given.absolute && StartsWith(to.parts, given.parts, &inside)))
          return out(ERROR_ACCESS_DENIED);
        folders.resize(1);
      }
      todo.insert(todo.begin(), inside.begin(), inside.end());
      if (todo.empty()) return out(ERROR_ACCESS_DENIED);  // a link to the root itself is no file
      continue;
    }
    if (last) {
      place->folder = folder;
      place->name = name;
      place->exists = true;
      place->st = st;
      place->linkOut = false;
      return Step::Found;
    }
    if (!S_ISDIR(st.st_mode)) return out(ERROR_PATH_NOT_FOUND);
    folders.push_back(found);
  }
  return out(ERROR_ACCESS_DENIED);
}

}  // namespace

bool Path_Locate(const std::string& path, bool followLast, Place* place, DWORD* error) {
  *place = Place();
  const Split split = SplitPath(path);
  FdRef root;
  Split real, given;
  std::vector<std::string> rest;
  if (FindRoot(split, &root, &real, &given, &rest)) {
    if (!root) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    place->rooted = true;
    for (int attempt = 0; attempt < 64; ++attempt) {
      const Step step = Walk(root, real, given, rest, followLast, false, place, error);
      if (step == Step::Found) return true;
      if (step == Step::Failed) return false;
    }
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  const std::string found = Path_Resolve(path, true, error);
  if (found.empty()) return false;
  place->name = found;
  place->exists = lstat(found.c_str(), &place->st) == 0;
  return true;
}

int Path_OpenRead(const std::string& path, DWORD* error) {
  // A name that changes its kind between the resolution and the open (a link swapped in) is found
  // again; what is opened is never reached through a link.
  for (int attempt = 0; attempt < 16; ++attempt) {
    Place place;
    if (!Path_Locate(path, true, &place, error)) return -1;
    if (!place.exists || place.linkOut) {
      *error = ERROR_FILE_NOT_FOUND;
      return -1;
    }
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (place.rooted ? O_NOFOLLOW : 0);
    const int fd = openat(place.at(), place.name.c_str(), flags);
    if (fd < 0 && place.rooted && (errno == ELOOP || errno == ENOENT)) continue;
    if (fd < 0) {
      *error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
      return -1;
    }
    // Only a regular file: a pipe or a device would wait without end.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      close(fd);
      *error = ERROR_ACCESS_DENIED;
      return -1;
    }
    return fd;
  }
  *error = ERROR_ACCESS_DENIED;
  return -1;
}

bool Path_MakeFolders(const std::string& path, DWORD* error) {
  const Split split = SplitPath(path);
  FdRef root;
  Split real, given;
  std::vector<std::string> rest;
  if (!FindRoot(split, &root, &real, &given, &rest)) {
    // Under no root: one walk all the same, from the top or the current folder.
    given = Split{split.absolute, {}};
    rest = split.parts;
    if (rest.empty()) return true;
    const char* top = split.absolute ? "/" : ".";
    const int fd = open(top, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) root = std::make_shared<Fd>(fd);
    char resolved[PATH_MAX];
    real = realpath(top, resolved) ? SplitPath(resolved) : Split{};
  }
  if (!root) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  Place place;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const Step step = Walk(root, real, given, rest, true, true, &place, error);
    if (step == Step::Failed) return false;
    if (step == Step::Again) continue;
    if (place.exists && !place.linkOut && S_ISDIR(place.st.st_mode)) return true;
    *error = ERROR_ALREADY_EXISTS;  // a file, or a link out, where a folder was to be
    return false;
  }
  *error = ERROR_ACCESS_DENIED;
  return false;
}

BOOL VzCreateFoldersW(LPCWSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD error = 0;
  if (Path_MakeFolders(Path_Utf16ToUtf8(path), &error)) return TRUE;
  SetLastError(error);
  return FALSE;
}

BOOL VzSetFileRootsW(const LPCWSTR* roots, DWORD count) {
  if (count && !roots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<Root> made;
  for (DWORD i = 0; i < count; ++i) {
    if (!roots[i]) continue;
    Root root;
    root.given = Path_Utf16ToUtf8(roots[i]);
    root.split = SplitPath(root.given);
    bool known = false;
    for (const Root& r : made) known |= r.split.absolute == root.split.absolute && r.split.parts == root.split.parts;
    if (known) continue;
    RootFolder(root);
    made.push_back(std::move(root));
  }
  std::lock_guard<std::mutex> lock(g_rootsLock);
  g_roots.swap(made);
  return TRUE;
}

}  // namespace vzplat
