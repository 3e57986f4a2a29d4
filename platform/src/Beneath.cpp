// The resolver of paths under the roots: every step opens the next name from the folder found by
// the last one (never following a link by itself), so another process that swaps a folder or a link
// between steps changes nothing that was already found, and what it swaps in is checked in turn.
#include "Beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "vzplat/WinFile.h"
#include "vzplat/WinFileOps.h"

namespace vzplat {

bool Path_SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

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

std::string Joined(const Split& s) {
  std::string out;
  for (const std::string& part : s.parts) out += (out.empty() && !s.absolute ? "" : "/") + part;
  return out.empty() ? std::string(s.absolute ? "/" : ".") : out;
}

// The current folder in parts; none (relative) when it cannot be told.
Split CurrentFolder() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? SplitPath(cwd) : Split{};
}

// `path` from the top, its ".." parts folded by name.
Split Absolute(const Split& path) {
  Split out = path.absolute ? Split{true, {}} : CurrentFolder();
  for (const std::string& part : path.parts) {
    if (part != "..") {
      out.parts.push_back(part);
    } else if (!out.parts.empty()) {
      out.parts.pop_back();
    }
  }
  return out;
}

// The path of a folder open as `fd`, as the system knows it (no link in it).
Split RealOf(int fd) {
  char self[32], real[PATH_MAX];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(self, real, sizeof real - 1);
  if (n <= 0 || real[0] != '/') return Split{};
  return SplitPath(std::string(real, size_t(n)));
}

// The real path of a folder that is missing: that of its nearest folder there, then its own names.
Split RealOfMissing(const Split& abs) {
  for (size_t keep = abs.parts.size(); keep-- > 0;) {
    Split above{true, std::vector<std::string>(abs.parts.begin(), abs.parts.begin() + long(keep))};
    DWORD error = 0;
    const std::string found = Path_Resolve(Joined(above), false, &error);
    char real[PATH_MAX];
    if (found.empty() || !realpath(found.c_str(), real)) continue;
    Split out = SplitPath(real);
    out.parts.insert(out.parts.end(), abs.parts.begin() + long(keep), abs.parts.end());
    return out;
  }
  return Split{};
}

// Opens the folder at `real` with no link on the way; -1 when there is none.
int OpenWithoutLinks(const Split& real) {
  if (!real.absolute) return -1;
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : real.parts) {
    if (fd < 0) return -1;
    const int next = part == ".." ? -1 : openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Root {
  std::string given;  // as the runtime names it
  Split abs;          // the same from the top (made so when set)
  Split real;         // its real path, for paths and links that name it so
  FdRef fd;
  dev_t dev = 0;
  ino_t ino = 0;
  bool held = false;  // its folder was there once: missing now, it has gone and is not made again
};

std::mutex g_rootsLock;
std::vector<Root> g_roots;

// Takes `fd` (or -1: missing) as the root's folder.
void Hold(Root& root, int fd) {
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) != 0) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    root.fd.reset();
    return;
  }
  root.fd = std::make_shared<Fd>(fd);
  root.dev = st.st_dev;
  root.ino = st.st_ino;
  root.held = true;
}

// The root's descriptor. When the folder at its name is another one now (made anew, as a test's
// folder may be) or was missing, it is opened again at its real path with no link on the way: a
// link swapped in for it (or for a folder above it) is never followed. Null when it is missing.
FdRef RootFolder(Root& root) {
  struct stat st;
  if (root.fd && stat(Joined(root.abs).c_str(), &st) == 0 && st.st_dev == root.dev && st.st_ino == root.ino)
    return root.fd;
  Hold(root, OpenWithoutLinks(root.real));
  return root.fd;
}

// Where a path lies: the root that holds it and the names below it.
struct Under {
  Root* root = nullptr;
  std::vector<std::string> rest;
};

// The roots that hold `path`, made absolute and compared in any letter case with each root's path
// from the top and its real path: the nearest first. A relative path is taken from the top through
// the current folder's names, so a root the current folder lies in holds it too. A path that
// reaches a root and then climbs out of it again is held by none, but one that climbed out of every
// root it reached goes to the first of those (its walk fails on the climb). The current folder as
// a root holds what is below it, not what a ".." at the start leads to.
std::vector<Under> Holders(const Split& path) {
  const Split start = path.absolute ? Split{true, {}} : CurrentFolder();
  if (!start.absolute) return {};
  std::vector<std::string> all = start.parts;
  all.insert(all.end(), path.parts.begin(), path.parts.end());
  const bool climbsFirst = !path.absolute && !path.parts.empty() && path.parts[0] == "..";
  Split at{true, {}};
  struct Match {
    Under under;
    size_t depth;
    bool climbed = false;
  };
  std::vector<Match> matches;
  auto match = [&](size_t next) {
    if (climbsFirst && next == start.parts.size()) return;  // the current folder itself
    for (Root& root : g_roots)
      for (const Split* spelled : {&root.abs, &root.real}) {
        if (!spelled->absolute || spelled->parts.size() != at.parts.size()) continue;
        bool same = true;
        for (size_t i = 0; same && i < at.parts.size(); ++i) same = Path_SameIgnoringCase(at.parts[i], spelled->parts[i]);
        if (same) {
          matches.push_back({{&root, {all.begin() + long(next), all.end()}}, at.parts.size()});
          break;
        }
      }
  };
  match(0);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "..") {
      if (!at.parts.empty()) at.parts.pop_back();
      for (Match& m : matches) m.climbed |= m.depth > at.parts.size();
      continue;
    }
    at.parts.push_back(all[i]);
    match(i + 1);
  }
  std::vector<Match> kept;
  for (auto m = matches.rbegin(); m != matches.rend(); ++m)
    if (!m->climbed) kept.push_back(*m);
  std::stable_sort(kept.begin(), kept.end(), [](const Match& a, const Match& b) { return a.depth > b.depth; });
  if (kept.empty() && !matches.empty()) kept.push_back(matches.front());
  std::vector<Under> held;
  for (const Match& m : kept) held.push_back(m.under);
  return held;
}

constexpr int kMaxLinks = 40;
// A folder made on the way that another process takes away again is made again this many times.
constexpr int kMaxRemakes = 16;

std::atomic<void (*)(int folder, const char* name)> g_folderMadeHook{nullptr};

enum class Step { Found, Failed, Again };

// The folder open as `folder` as a place of its own (its name there ".").
Step FolderItself(const FdRef& folder, Place* place, DWORD* error) {
  place->folder = folder;
  place->name = '.';  // a character, not a literal: GCC 12 takes that copy for an overlapping one (-Wrestrict)
  place->exists = fstat(folder->fd, &place->st) == 0;
  place->linkOut = false;
  if (!place->exists) *error = ERROR_PATH_NOT_FOUND;
  return place->exists ? Step::Found : Step::Failed;
}

// One walk from the root. Again: a name changed its kind between two steps; the walk starts over.
// With `make` every missing name on the way, the last one included, is made a folder.
Step Walk(const FdRef& root, const Split& real, const Split& given, std::vector<std::string> rest, bool followLast,
          bool make, Place* place, DWORD* error) {
  std::vector<FdRef> folders{root};
  std::deque<std::string> todo(rest.begin(), rest.end());
  int links = 0, remakes = 0;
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
      continue;  // at the end: the folder it leads to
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
      if (++remakes > kMaxRemakes) return out(ERROR_ACCESS_DENIED);  // taken away as often as made
      if (mkdirat(folder->fd, part.c_str(), 0777) != 0 && errno != EEXIST) return out(ERROR_ACCESS_DENIED);
      if (auto hook = g_folderMadeHook.load()) hook(folder->fd, part.c_str());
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
        // Named from the top: inside only through the root's real path or its path from the top.
        if (!StartsWith(to.parts, real.parts, &inside) && !StartsWith(to.parts, given.parts, &inside))
          return out(ERROR_ACCESS_DENIED);
        folders.resize(1);
      }
      todo.insert(todo.begin(), inside.begin(), inside.end());
      continue;  // a link to a folder on the way ("." or ".."): that folder
    }
    remakes = 0;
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
  // The path (or the link at its end) names a folder of the walk itself.
  const Step step = FolderItself(folders.back(), place, error);
  return step == Step::Found ? step : out(ERROR_PATH_NOT_FOUND);
}

// Walks `rest` from the root, again while a name changes its kind under it.
bool WalkFrom(const Root& root, const FdRef& fd, const std::vector<std::string>& rest, bool followLast, bool make,
              Place* place, DWORD* error) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const Step step = Walk(fd, root.real, root.abs, rest, followLast, make, place, error);
    if (step == Step::Found) return true;
    if (step == Step::Failed) return false;
  }
  *error = ERROR_ACCESS_DENIED;
  return false;
}

// The nearest root that holds `path` and is there, with its descriptor. Held by roots that are all
// missing: *missing is the nearest (and false is returned). False with no *missing: under no root.
bool FindRoot(const Split& path, Root* found, FdRef* fd, std::vector<std::string>* rest, Root* missing,
              bool* isMissing) {
  std::lock_guard<std::mutex> lock(g_rootsLock);
  *isMissing = false;
  const std::vector<Under> held = Holders(path);
  for (const Under& under : held) {
    *fd = RootFolder(*under.root);
    if (*fd) {
      *found = *under.root;
      *rest = under.rest;
      return true;
    }
  }
  if (!held.empty()) {
    *missing = *held.front().root;
    *rest = held.front().rest;
    *isMissing = true;
  }
  return false;
}

// Makes the folders of a path under no root as the file functions always did: each by name,
// following links (no root, no rule of staying inside one).
bool MakeFoldersByName(const std::string& path, DWORD* error) {
  const Split split = SplitPath(path);
  std::string prefix = split.absolute ? "/" : "";
  std::string found = prefix.empty() ? "." : prefix;
  for (const std::string& part : split.parts) {
    prefix += (prefix.empty() || prefix == "/" ? "" : "/") + part;
    if (part == "..") continue;
    found = Path_Resolve(prefix, true, error);
    if (found.empty()) return false;
    if (mkdir(found.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
      return false;
    }
  }
  struct stat st;
  if (stat(found.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *error = ERROR_ALREADY_EXISTS;  // a file where a folder was to be
  return false;
}

}  // namespace

void Path_SetFolderMadeHook(void (*hook)(int folder, const char* name)) { g_folderMadeHook = hook; }

bool Path_Locate(const std::string& path, bool followLast, Place* place, DWORD* error) {
  *place = Place();
  Root root, missing;
  FdRef fd;
  std::vector<std::string> rest;
  bool isMissing = false;
  if (FindRoot(SplitPath(path), &root, &fd, &rest, &missing, &isMissing)) {
    place->rooted = true;
    return WalkFrom(root, fd, rest, followLast, false, place, error);
  }
  // Below a root that is missing: nothing; the root itself is found by name (to be made), unless
  // it has gone.
  if (isMissing && (!rest.empty() || missing.held)) {
    *error = ERROR_PATH_NOT_FOUND;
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
  Root root, missing;
  FdRef fd;
  std::vector<std::string> rest;
  bool isMissing = false;
  bool held = FindRoot(split, &root, &fd, &rest, &missing, &isMissing);
  if (!held && isMissing) {
    // Below roots that are all missing: the nearest is made by name (as it is set by name), and
    // the rest from its descriptor; unless it was there once: what stands at its name now (a link
    // swapped in for a folder above it) is not its folder.
    if (missing.held) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    if (!MakeFoldersByName(Joined(missing.abs), error)) return false;
    held = FindRoot(split, &root, &fd, &rest, &missing, &isMissing);
    if (!held) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
  }
  if (!held) return MakeFoldersByName(path, error);
  Place place;
  if (!WalkFrom(root, fd, rest, true, true, &place, error)) return false;
  if (place.exists && !place.linkOut && S_ISDIR(place.st.st_mode)) return true;
  *error = ERROR_ALREADY_EXISTS;  // a file, or a link out, where a folder was to be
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
    root.abs = Absolute(SplitPath(root.given));
    bool known = false;
    for (const Root& r : made) known |= r.abs.parts == root.abs.parts;
    if (!known) made.push_back(std::move(root));
  }
  // The outer ones first: a root inside another is found from that one's descriptor.
  std::stable_sort(made.begin(), made.end(),
                   [](const Root& a, const Root& b) { return a.abs.parts.size() < b.abs.parts.size(); });
  {
    // A root set again keeps the folder it has, or had.
    std::lock_guard<std::mutex> lock(g_rootsLock);
    for (Root& root : made)
      for (const Root& old : g_roots)
        if (old.abs.parts == root.abs.parts && old.held) {
          root.real = old.real;
          root.fd = old.fd;
          root.dev = old.dev;
          root.ino = old.ino;
          root.held = true;
        }
  }
  for (size_t i = 0; i < made.size(); ++i) {
    Root& root = made[i];
    if (root.fd) continue;
    if (root.held) {
      Hold(root, OpenWithoutLinks(root.real));
      continue;
    }
    const Root* outer = nullptr;
    std::vector<std::string> below;
    for (size_t j = 0; j < i; ++j) {
      const Root& o = made[j];
      if (!o.fd || o.abs.parts.size() >= root.abs.parts.size()) continue;
      bool inside = true;
      for (size_t k = 0; inside && k < o.abs.parts.size(); ++k) inside = Path_SameIgnoringCase(o.abs.parts[k], root.abs.parts[k]);
      if (inside) {
        outer = &o;
        below.assign(root.abs.parts.begin() + long(o.abs.parts.size()), root.abs.parts.end());
      }
    }
    int fd = -1;
    if (outer) {
      Place place;
      DWORD error = 0;
      if (WalkFrom(*outer, outer->fd, below, true, false, &place, &error) && place.exists && !place.linkOut &&
          S_ISDIR(place.st.st_mode))
        fd = openat(place.at(), place.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } else {
      DWORD error = 0;
      const std::string found = Path_Resolve(Joined(root.abs), false, &error);
      if (!found.empty()) fd = open(found.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    Hold(root, fd);
    root.real = root.fd ? RealOf(root.fd->fd) : Split{};
    if (root.real.parts.empty() && !root.real.absolute) root.real = RealOfMissing(root.abs);
  }
  std::lock_guard<std::mutex> lock(g_rootsLock);
  g_roots.swap(made);
  return TRUE;
}

}  // namespace vzplat
