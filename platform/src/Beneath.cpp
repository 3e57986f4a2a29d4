// The resolver of paths under the roots: every step opens the next name from the folder found by
// the last one (never following a link by itself), so another process that swaps a folder or a link
// between steps changes nothing that was already found, and what it swaps in is checked in turn.
#include "Beneath.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "vzplat/NamedFolder.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinFile.h"
#include "vzplat/WinFileOps.h"
#include "vzplat/WinUser.h"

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

DWORD Path_SystemError(int errnoValue) {
  switch (errnoValue) {
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return 0;
  }
}

bool Path_IsSystemError(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_FILENAME_EXCED_RANGE ||
         error == ERROR_NOT_ENOUGH_MEMORY;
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

Split SplitAt(const std::string& path, const char* separators) {
  Split s;
  s.absolute = !path.empty() && std::strchr(separators, path[0]) != nullptr;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find_first_of(separators, i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (!part.empty() && part != ".") s.parts.push_back(std::move(part));
    i = j + 1;
  }
  return s;
}

// A game's path, or a link's target: either separator.
Split SplitPath(const std::string& path) { return SplitAt(path, "/\\"); }

// A path of the system's own (a root, the current folder): "\" is a character of a name there.
Split SplitSystemPath(const std::string& path) { return SplitAt(path, "/"); }

std::string Joined(const Split& s) {
  std::string out;
  for (const std::string& part : s.parts) out += (out.empty() && !s.absolute ? "" : "/") + part;
  return out.empty() ? std::string(s.absolute ? "/" : ".") : out;
}

// The current folder in parts; none (relative) when it cannot be told.
Split CurrentFolder() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? SplitSystemPath(cwd) : Split{};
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
  return SplitSystemPath(std::string(real, size_t(n)));
}

// The real path of `path`, a path of the system's own ("\" a character of a name), as spelled.
bool RealPathOf(const std::string& path, char (&real)[PATH_MAX]) { return realpath(path.c_str(), real) != nullptr; }

// The real path of a folder that is missing: that of its nearest folder there, then its own names.
Split RealOfMissing(const Split& abs) {
  for (size_t keep = abs.parts.size(); keep-- > 0;) {
    Split above{true, std::vector<std::string>(abs.parts.begin(), abs.parts.begin() + long(keep))};
    char real[PATH_MAX];
    if (!RealPathOf(Joined(above), real)) continue;
    Split out = SplitSystemPath(real);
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
// a root holds what is below it, not what a ".." at the start leads to. "\" separates names here,
// so a root whose own names hold it is found by RootsSpelledAtStart instead.
std::vector<Under> NamesReachingRoots(const std::string& path) {
  const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
  const Split start = absolute ? Split{true, {}} : CurrentFolder();
  if (!start.absolute) return {};
  const bool climbsFirst =
      !absolute && path.compare(0, 2, "..") == 0 && (path.size() == 2 || path[2] == '/' || path[2] == '\\');
  std::vector<std::string> all;
  Split at{true, {}};
  struct Match {
    Root* root;
    size_t next;  // where its names start in `all`
    size_t depth;
    bool climbed = false;
  };
  std::vector<Match> matches;
  auto match = [&] {
    if (climbsFirst && all.size() == start.parts.size()) return;  // the current folder itself
    for (Root& root : g_roots)
      for (const Split* spelled : {&root.abs, &root.real}) {
        if (!spelled->absolute || spelled->parts.size() != at.parts.size()) continue;
        bool same = true;
        for (size_t i = 0; same && i < at.parts.size(); ++i) same = Path_SameIgnoringCase(at.parts[i], spelled->parts[i]);
        if (same) {
          matches.push_back({&root, all.size(), at.parts.size()});
          break;
        }
      }
  };
  auto step = [&](const std::string& part) {
    all.push_back(part);
    if (part == "..") {
      if (!at.parts.empty()) at.parts.pop_back();
      for (Match& m : matches) m.climbed |= m.depth > at.parts.size();
      return;
    }
    at.parts.push_back(part);
    match();
  };
  match();
  for (const std::string& part : start.parts) step(part);
  for (const std::string& part : SplitPath(path).parts) step(part);
  std::vector<Match> kept;
  for (auto m = matches.rbegin(); m != matches.rend(); ++m)
    if (!m->climbed) kept.push_back(*m);
  std::stable_sort(kept.begin(), kept.end(), [](const Match& a, const Match& b) { return a.depth > b.depth; });
  if (kept.empty() && !matches.empty()) kept.push_back(matches.front());
  std::vector<Under> held;
  for (const Match& m : kept) held.push_back({m.root, {all.begin() + long(m.next), all.end()}});
  return held;
}

// The roots whose path, from the top or real, the path starts with as the system spells paths
// ("/" alone separates; a root's names may hold "\"), in any letter case: the nearest first, each
// with the names after it, where a game's "\" separates too.
std::vector<Under> RootsSpelledAtStart(const std::string& path) {
  if (!path.empty() && path[0] == '\\') return {};  // a game's spelling from the top
  Split start = path.empty() || path[0] != '/' ? CurrentFolder() : Split{true, {}};
  if (!start.absolute) return {};
  std::vector<size_t> ends;  // where each of the path's own names ends
  for (size_t i = 0; i <= path.size();) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    if (!part.empty() && part != ".") {
      start.parts.push_back(part);
      ends.push_back(j);
    }
    i = j + 1;
  }
  const size_t own = start.parts.size() - ends.size();  // the current folder's names
  std::vector<std::pair<size_t, Root*>> found;
  for (Root& root : g_roots)
    for (const Split* spelled : {&root.abs, &root.real}) {
      const std::vector<std::string>& parts = spelled->parts;
      if (!spelled->absolute || parts.size() > start.parts.size() || parts.size() < own) continue;
      bool same = true;
      for (size_t i = 0; same && i < parts.size(); ++i) same = Path_SameIgnoringCase(parts[i], start.parts[i]);
      if (same) {
        found.emplace_back(parts.size(), &root);
        break;
      }
    }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Under> held;
  for (const auto& [depth, root] : found) {
    const size_t from = depth == own ? 0 : ends[depth - own - 1];
    held.push_back({root, SplitPath(path.substr(std::min(from, path.size()))).parts});
  }
  return held;
}

// The roots that hold `path`, the nearest first. A root spelled at the path's start holds it
// (names with "\" included) unless the path climbs from there; else the roots its names reach.
std::vector<Under> Holders(const std::string& path) {
  std::vector<Under> spelled = RootsSpelledAtStart(path);
  const bool climbs = !spelled.empty() && std::find(spelled.front().rest.begin(), spelled.front().rest.end(),
                                                     std::string("..")) != spelled.front().rest.end();
  if (!spelled.empty() && !climbs) return spelled;
  std::vector<Under> reached = NamesReachingRoots(path);
  return reached.empty() ? spelled : reached;
}

// A failure of the system call that failed with `e`: what the system said of itself, else access denied.
DWORD Refused(int e) {
  const DWORD said = Path_SystemError(e);
  return said ? said : ERROR_ACCESS_DENIED;
}

// One lookup as a whole (its walk again after a change under it, and the walks that weigh its
// letter-case twins) follows at most as many links as the kernel does for one path, and looks at a
// bounded number of names: a game folder built to make a lookup run on fails it quickly instead.
constexpr int kMaxLinks = 40;
constexpr int kMaxNames = 4096;
// How often (in names) a long lookup looks at a pending termination signal, which ends it then; a
// short one never does, so the files a game writes as it ends are still found.
constexpr int kNamesBetweenLooks = 256;

struct Budget {
  int names = 0;
  int links = 0;
  DWORD spent = 0;  // why the lookup ends, once it must
};

// Counts one name looked at; false (with budget.spent said) when the lookup is to end.
bool Spend(Budget& budget) {
  if (budget.spent) return false;
  if (++budget.names > kMaxNames) {
    budget.spent = ERROR_CANT_RESOLVE_FILENAME;
  } else if (budget.names % kNamesBetweenLooks == 0 && Process_TerminationSignal() != 0) {
    budget.spent = ERROR_OPERATION_ABORTED;
  }
  return budget.spent == 0;
}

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

// A name to walk and whether a link's target gave it: only those may pass outside the root, on
// their way back into it.
struct Part {
  std::string name;
  bool fromLink;
};

// What a root's folder is known by, whatever path reaches it.
struct RootId {
  dev_t dev;
  ino_t ino;
};

// What a walk does with a name on the way that is not there: fails, makes it a folder, or stops and
// counts the names from there on (the place is then that name, missing, in the deepest folder there).
enum class Missing { Fail, Make, Count };

Step Walk(const RootId& root, std::vector<FdRef> folders, std::deque<Part> todo, bool followLast, Missing missing,
          bool weighTwins, Budget& budget, Place* place, DWORD* error);

// The spelling to take of a name that is there only in other letter cases: one that is no link
// (so stays inside), else a link that leads inside, weighed by a walk of its own, else the first.
// Each twin looked at counts against the lookup's budget; when it is spent the first is given and
// the caller ends the lookup.
std::string TwinToTake(const RootId& root, const std::vector<FdRef>& folders, const std::vector<std::string>& spellings,
                       bool weighTwins, Budget& budget) {
  const int at = folders.back()->fd;
  for (const std::string& name : spellings) {
    if (!Spend(budget)) return spellings.front();
    struct stat st;
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode)) return name;
  }
  if (weighTwins && spellings.size() > 1)
    for (const std::string& name : spellings) {
      Place landed;
      DWORD ignored = 0;
      if (Walk(root, folders, {{name, false}}, true, Missing::Fail, false, budget, &landed, &ignored) == Step::Found &&
          landed.exists && !landed.linkOut)
        return name;
      if (budget.spent) break;
    }
  return spellings.front();
}

// One walk from the folders given (the root first) through the names left. Again: a name changed
// its kind between two steps; the walk starts over. With Missing::Make every missing name on the way,
// the last one included, is made a folder; with Missing::Count the walk ends at the first missing one. A link's target may leave the root and come back: what is
// inside is decided by where the walk lands (the root's folder, known by its device and inode), not
// by how the target is spelled. Outside the root a name is taken only as spelled, nothing is listed
// or made, and the path's own names never go on from there.
Step Walk(const RootId& root, std::vector<FdRef> folders, std::deque<Part> todo, bool followLast, Missing missing,
          bool weighTwins, Budget& budget, Place* place, DWORD* error) {
  std::vector<FdRef> outside;  // the folders outside the root a target passes, the last on top
  int remakes = 0;
  place->linkOnTheWay = false;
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
  // Takes the folder open as `fd` (its state `st`) as the one reached outside: the root's own
  // folder puts the walk back inside, at the root.
  auto reached = [&](int fd, const struct stat& st) {
    if (st.st_dev == root.dev && st.st_ino == root.ino) {
      close(fd);
      outside.clear();
      folders.resize(1);
    } else {
      outside.push_back(std::make_shared<Fd>(fd));
    }
  };
  // Opens the folder `name` names from the one open as `at` ("..", or "/" from anywhere) and takes
  // it as the only one reached outside so far (or the root again).
  auto jump = [&](int at, const char* name) {
    const int fd = openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0) close(fd);
      return false;
    }
    outside.clear();
    reached(fd, st);
    return true;
  };
  // Puts the target of the link open as `fd` before the names left; false when it is not to be read.
  auto expand = [&](int fd) {
    if (++budget.links > kMaxLinks) return false;
    char target[PATH_MAX];
    const ssize_t n = readlinkat(fd, "", target, sizeof target);
    if (n <= 0 || size_t(n) >= sizeof target) return false;
    const Split to = SplitPath(std::string(target, size_t(n)));
    if (to.absolute && !jump(AT_FDCWD, "/")) return false;
    for (auto part = to.parts.rbegin(); part != to.parts.rend(); ++part) todo.push_front({*part, true});
    return true;
  };
  while (!todo.empty()) {
    if (!Spend(budget)) {
      *error = budget.spent;  // the lookup ends here, whatever it was following
      return Step::Failed;
    }
    const Part part = todo.front();
    todo.pop_front();
    const bool last = todo.empty();
    if (!outside.empty() && !part.fromLink) return out(ERROR_ACCESS_DENIED);
    if (part.name == "..") {
      if (outside.size() > 1) {
        outside.pop_back();
      } else if (outside.size() == 1) {
        if (!jump(outside.back()->fd, "..")) return out(ERROR_ACCESS_DENIED);
      } else if (folders.size() > 1) {
        folders.pop_back();  // at the end: the folder it leads to
      } else if (!part.fromLink || !jump(folders.front()->fd, "..")) {
        return out(ERROR_ACCESS_DENIED);  // the path itself climbs past its root
      }
      continue;
    }
    if (!outside.empty()) {
      const int fd = openat(outside.back()->fd, part.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return out(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Refused(errno));
      struct stat st;
      if (fstat(fd, &st) != 0 || !(S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))) {
        close(fd);
        return out(ERROR_ACCESS_DENIED);  // it ends outside
      }
      if (S_ISDIR(st.st_mode)) {
        reached(fd, st);
        continue;
      }
      const bool expanded = expand(fd);
      close(fd);
      if (!expanded) return out(ERROR_ACCESS_DENIED);
      continue;
    }
    const FdRef& folder = folders.back();
    std::string name = part.name;
    int fd = openat(folder->fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    int e = fd < 0 ? errno : 0;
    if (e == ENOENT) {
      const std::vector<std::string> spellings = Path_MatchesInFolderAt(folder->fd, part.name);
      if (!spellings.empty()) {
        name = TwinToTake(root, folders, spellings, weighTwins, budget);
        if (budget.spent) {
          *error = budget.spent;
          return Step::Failed;
        }
        fd = openat(folder->fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) return Step::Again;  // gone since the listing
        e = fd < 0 ? errno : 0;
      }
    }
    if (fd < 0 && e == ENOENT && missing == Missing::Make && !following) {
      if (++remakes > kMaxRemakes) return out(ERROR_ACCESS_DENIED);  // taken away as often as made
      struct stat before {};
      fstat(folder->fd, &before);
      if (mkdirat(folder->fd, part.name.c_str(), 0777) == 0) {
        Path_NoteChangeAt(folder->fd, before.st_mtim, part.name, std::string());
      } else if (errno != EEXIST) {
        return out(Refused(errno));
      }
      if (auto hook = g_folderMadeHook.load()) hook(folder->fd, part.name.c_str());
      todo.push_front(part);  // opened as what is there now
      continue;
    }
    if (fd < 0) {
      if (e != ENOENT && e != ENOTDIR) return out(Refused(e));
      if ((!last && missing != Missing::Count) || following) return out(ERROR_PATH_NOT_FOUND);
      place->folder = folder;
      place->name = part.name;
      place->exists = false;
      place->missing = 1 + int(todo.size());
      return Step::Found;
    }
    const FdRef found = std::make_shared<Fd>(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) return out(ERROR_ACCESS_DENIED);
    if (S_ISLNK(st.st_mode)) {
      if (!last) place->linkOnTheWay = true;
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
      if (!expand(fd)) return out(ERROR_ACCESS_DENIED);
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
  if (!outside.empty()) return out(ERROR_ACCESS_DENIED);  // it ends in a folder outside
  // The path (or the link at its end) names a folder of the walk itself.
  const Step step = FolderItself(folders.back(), place, error);
  return step == Step::Found ? step : out(ERROR_PATH_NOT_FOUND);
}

// Walks `rest` from the root, again while a name changes its kind under it.
bool WalkFrom(const Root& root, const FdRef& fd, const std::vector<std::string>& rest, bool followLast, Missing missing,
              Place* place, DWORD* error) {
  std::deque<Part> todo;
  for (const std::string& name : rest) todo.push_back({name, false});
  Budget budget;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const Step step = Walk({root.dev, root.ino}, {fd}, todo, followLast, missing, true, budget, place, error);
    if (step == Step::Found) return true;
    if (step == Step::Failed) return false;
  }
  *error = ERROR_ACCESS_DENIED;
  return false;
}

// The nearest root that holds `path` and is there, with its descriptor. Held by roots that are all
// missing: *missing is the nearest (and false is returned). False with no *missing: under no root.
bool FindRoot(const std::string& path, Root* found, FdRef* fd, std::vector<std::string>* rest, Root* missing,
              bool* isMissing, bool* anyRoot = nullptr) {
  std::lock_guard<std::mutex> lock(g_rootsLock);
  *isMissing = false;
  if (anyRoot) *anyRoot = !g_roots.empty();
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

// Opens the folder a path of the player's own names, by descriptor from the top or the current
// folder ("/" alone separates, "\" is a character of a name, the path's own links followed as
// OpenNamedFolder follows them): -1 when there is none.
int OpenOwnFolder(const Split& path) { return OpenNamedFolder(Joined(path), NamedMake::None); }

// The player's own files outside the roots (a tool's output), from the top as spelled.
std::vector<Split> g_ownFiles;

// `path` from the top as the system spells it: nothing folded.
Split SpelledFromTop(const std::string& path) {
  Split out = !path.empty() && path[0] == '/' ? Split{true, {}} : CurrentFolder();
  for (std::string& part : SplitSystemPath(path).parts) out.parts.push_back(std::move(part));
  return out;
}

// Whether `name` is `own` or a temporary name a replace takes beside it (see TemporaryBeside).
bool OwnNameOrBeside(const std::string& name, const std::string& own) {
  if (name == own) return true;
  constexpr size_t kSuffix = 17;  // ".%012x.tmp"
  if (name.size() <= kSuffix || name.compare(name.size() - 4, 4, ".tmp") != 0 || name[name.size() - kSuffix] != '.')
    return false;
  for (size_t i = name.size() - kSuffix + 1; i < name.size() - 4; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  const size_t kept = name.size() - kSuffix;
  return own.compare(0, kept, name, 0, kept) == 0 && (kept == own.size() || kept + kSuffix + 3 >= NAME_MAX);
}

// Whether the player named `path` as a file of their own (or it is a temporary name beside one).
// Every lookup asks: its last name is weighed first, so the others pay for no folder's path.
bool IsOwnFile(const std::string& path) {
  const Split given = SplitSystemPath(path);
  if (given.parts.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(g_rootsLock);
    bool named = false;
    for (const Split& own : g_ownFiles)
      named = named || (!own.parts.empty() && OwnNameOrBeside(given.parts.back(), own.parts.back()));
    if (!named) return false;
  }
  const Split spelled = SpelledFromTop(path);
  if (!spelled.absolute || spelled.parts.empty()) return false;
  std::lock_guard<std::mutex> lock(g_rootsLock);
  for (const Split& own : g_ownFiles)
    if (own.parts.size() == spelled.parts.size() &&
        std::equal(own.parts.begin(), own.parts.end() - 1, spelled.parts.begin()) &&
        OwnNameOrBeside(spelled.parts.back(), own.parts.back()))
      return true;
  return false;
}

// A folder on the walk to a file the player named, and whether it lies in the game's folders (a
// root, or a folder below one).
struct OwnStep {
  FdRef folder;
  struct stat st;
  bool inside;
};

}  // namespace

bool Path_LocateOwn(const std::string& path, bool followLast, Place* place, DWORD* error) {
  *place = Place();
  std::vector<RootId> roots;
  {
    std::lock_guard<std::mutex> lock(g_rootsLock);
    for (const Root& root : g_roots)
      if (root.held) roots.push_back({root.dev, root.ino});
  }
  const auto isRoot = [&](const struct stat& st) {
    return std::any_of(roots.begin(), roots.end(), [&](const RootId& r) { return r.dev == st.st_dev && r.ino == st.st_ino; });
  };
  std::vector<OwnStep> folders;
  const auto fromTop = [&] {
    folders.clear();
    const int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    OwnStep top{fd < 0 ? nullptr : std::make_shared<Fd>(fd), {}, false};
    if (!top.folder || fstat(fd, &top.st) != 0) return false;
    top.inside = isRoot(top.st);
    folders.push_back(std::move(top));
    return true;
  };
  const Split spelled = SpelledFromTop(path);
  if (!spelled.absolute || !fromTop()) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  // A name ending in "/" (or "/.") names a folder, as the system takes it: a file there is refused
  // ("Not a directory"), not written at the name without the slash.
  const bool folderNamed = !path.empty() && (path.back() == '/' || (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0));
  // The names as the player typed them, letter case included: "/" alone separates.
  std::deque<std::string> todo(spelled.parts.begin(), spelled.parts.end());
  int names = 0, links = 0;
  while (!todo.empty()) {
    if (++names > kMaxNames) {
      *error = ERROR_CANT_RESOLVE_FILENAME;
      return false;
    }
    const std::string name = std::move(todo.front());
    todo.pop_front();
    const bool last = todo.empty();
    if (name == "..") {
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    const OwnStep here = folders.back();
    const int fd = openat(here.folder->fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      if (e == ENOENT && last && folderNamed) {
        *error = ERROR_DIRECTORY;
        return false;
      }
      if (e == ENOENT && last) {
        place->folder = here.folder;
        place->name = name;
        place->rooted = place->own = true;
        return true;
      }
      *error = e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : Refused(e);
      return false;
    }
    OwnStep next{std::make_shared<Fd>(fd), {}, here.inside};
    if (fstat(fd, &next.st) != 0) {
      *error = Refused(errno);
      return false;
    }
    if (S_ISLNK(next.st.st_mode) && (here.inside || (last && !followLast))) {
      // A link in the game's folders is the game's: never followed. At the name it is the place,
      // which a write replaces; on the way the path is refused.
      if (!last) {
        *error = ERROR_CANT_ACCESS_FILE;
        return false;
      }
      place->linkOut = followLast;
    } else if (S_ISLNK(next.st.st_mode)) {
      // The player's own link: followed as the system follows it.
      char target[PATH_MAX];
      const ssize_t n = ++links > kMaxLinks || !MayFollow(here.st, next.st) ? -1 : readlinkat(fd, "", target, sizeof target);
      if (n <= 0 || size_t(n) >= sizeof target) {
        *error = links > kMaxLinks ? ERROR_CANT_RESOLVE_FILENAME : ERROR_ACCESS_DENIED;
        return false;
      }
      const Split to = SplitSystemPath(std::string(target, size_t(n)));
      if (to.absolute && !fromTop()) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
      }
      todo.insert(todo.begin(), to.parts.begin(), to.parts.end());
      continue;
    }
    if (last && folderNamed && !S_ISDIR(next.st.st_mode)) {
      *error = ERROR_DIRECTORY;
      return false;
    }
    if (last) {
      place->folder = here.folder;
      place->name = name;
      place->rooted = place->own = place->exists = true;
      place->st = next.st;
      return true;
    }
    if (!S_ISDIR(next.st.st_mode)) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    next.inside = next.inside || isRoot(next.st);
    folders.push_back(std::move(next));
  }
  // The path names a folder of the walk (the top, or it ends in ".."): no file.
  place->rooted = place->own = true;
  return FolderItself(folders.back().folder, place, error) == Step::Found;
}

bool Path_SameSpelledFile(const std::string& a, const std::string& b) {
  const Split x = SpelledFromTop(a), y = SpelledFromTop(b);
  return x.absolute && y.absolute && !x.parts.empty() && x.parts == y.parts;
}

bool Path_HoldsNoFile(const Place& place) {
  return place.exists && !S_ISREG(place.st.st_mode) && !S_ISLNK(place.st.st_mode);
}

void Path_SetFolderMadeHook(void (*hook)(int folder, const char* name)) { g_folderMadeHook = hook; }

namespace {

bool LocateWith(const std::string& path, bool followLast, Missing missingNames, Place* place, DWORD* error) {
  *place = Place();
  Root root, missing;
  FdRef fd;
  std::vector<std::string> rest;
  bool isMissing = false, anyRoot = false;
  if (FindRoot(path, &root, &fd, &rest, &missing, &isMissing, &anyRoot)) {
    place->rooted = true;
    if (rest.empty() && !root.abs.parts.empty()) place->rootName = root.abs.parts.back();
    return WalkFrom(root, fd, rest, followLast, missingNames, place, error);
  }
  // A root that is missing holds nothing, itself included: it is a folder only as it was opened.
  if (isMissing) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  // Under no root while there are roots: refused.
  if (anyRoot) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  std::string found = Path_Resolve(path, true, error);
  if (found.empty() && missingNames == Missing::Count) {
    // By name, as ever: the nearest folder above that is there, and the first missing name below it.
    const Split split = SplitPath(path);
    for (size_t kept = split.parts.size(); found.empty() && kept-- > 0;) {
      Split above{split.absolute, {split.parts.begin(), split.parts.begin() + long(kept)}};
      const std::string folder = Path_Resolve(Joined(above), false, error);
      struct stat st;
      if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      found = (folder == "/" ? "" : folder) + "/" + split.parts[kept];
      place->missing = int(split.parts.size() - kept);
    }
  }
  if (found.empty()) return false;
  place->name = found;
  place->exists = lstat(found.c_str(), &place->st) == 0;
  if (!place->exists && place->missing == 0) place->missing = 1;
  return true;
}

}  // namespace

bool Path_Locate(const std::string& path, bool followLast, Place* place, DWORD* error) {
  // A file the player named is the one at the path typed, wherever that lies.
  if (IsOwnFile(path)) return Path_LocateOwn(path, followLast, place, error);
  return LocateWith(path, followLast, Missing::Fail, place, error);
}

bool Path_LocateForWrite(const std::string& path, Place* place, DWORD* error) {
  return LocateWith(path, true, Missing::Count, place, error);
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
      *error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : Refused(errno);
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
  Root root, missing;
  FdRef fd;
  std::vector<std::string> rest;
  bool isMissing = false;
  bool anyRoot = false;
  if (!FindRoot(path, &root, &fd, &rest, &missing, &isMissing, &anyRoot)) {
    if (!anyRoot) return MakeFoldersByName(path, error);
    // A root is opened, never made; outside the roots nothing is made.
    *error = isMissing ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
    return false;
  }
  Place place;
  if (!WalkFrom(root, fd, rest, true, Missing::Make, &place, error)) return false;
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

namespace {
// The file system a test has every disk place report in place of the system's (negative: none).
std::atomic<long long> g_fakeDisk[4] = {-1, -1, -1, -1};
}  // namespace

void File_SetDiskSize(long long totalBytes, long long freeBytes, long long totalInodes, long long freeInodes) {
  const long long given[4] = {totalBytes, freeBytes, totalInodes, freeInodes};
  for (int i = 0; i < 4; ++i) g_fakeDisk[i].store(given[i] < 0 ? -1 : given[i]);
}

BOOL VzDiskPlaceW(LPCWSTR path, VZ_DISK_PLACE* out) {
  if (!path || !*path || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = VZ_DISK_PLACE{};
  DWORD error = 0;
  Place place;
  if (!Path_LocateForWrite(Path_Utf16ToUtf8(path), &place, &error)) {
    SetLastError(error);
    return FALSE;
  }
  out->missing = DWORD(place.missing);
  struct stat st = place.st;
  // Under no root a link at the end is written through, as the writes find it.
  const bool there = place.exists && (place.rooted || stat(place.name.c_str(), &st) == 0 || lstat(place.name.c_str(), &st) == 0);
  if (there) {
    out->device = ULONGLONG(st.st_dev);
    out->inode = ULONGLONG(st.st_ino);
    out->links = DWORD(st.st_nlink);
    out->kind = S_ISREG(st.st_mode) ? VZ_DISK_FILE : S_ISDIR(st.st_mode) ? VZ_DISK_FOLDER : VZ_DISK_OTHER;
    out->size = S_ISREG(st.st_mode) ? ULONGLONG(st.st_size) : 0;
  }
  // The file system the name lands on: that of the folder that holds it (a folder named itself is
  // its own).
  struct statvfs fs;
  int said = -1;
  if (place.rooted) {
    said = fstatvfs(place.at(), &fs);
  } else {
    const size_t slash = place.name.find_last_of('/');
    said = statvfs(slash == std::string::npos ? "." : slash == 0 ? "/" : place.name.substr(0, slash).c_str(), &fs);
  }
  if (said == 0) {
    const unsigned long long unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    out->block = unit;
    out->freeBytes = ULONGLONG(fs.f_bavail) * unit;
    out->totalBytes = ULONGLONG(fs.f_blocks) * unit;
    out->freeInodes = ULONGLONG(fs.f_favail);
    out->totalInodes = ULONGLONG(fs.f_files);
  }
  if (g_fakeDisk[0].load() >= 0) {
    out->totalBytes = ULONGLONG(g_fakeDisk[0].load());
    out->freeBytes = ULONGLONG(std::max(g_fakeDisk[1].load(), 0LL));
    out->totalInodes = ULONGLONG(std::max(g_fakeDisk[2].load(), 0LL));
    out->freeInodes = ULONGLONG(std::max(g_fakeDisk[3].load(), 0LL));
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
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
    root.abs = Absolute(SplitSystemPath(root.given));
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
      if (WalkFrom(*outer, outer->fd, below, true, Missing::Fail, &place, &error) && place.exists && !place.linkOut &&
          S_ISDIR(place.st.st_mode))
        fd = openat(place.at(), place.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } else {
      fd = OpenOwnFolder(root.abs);
    }
    Hold(root, fd);
    root.real = root.fd ? RealOf(root.fd->fd) : Split{};
    if (root.real.parts.empty() && !root.real.absolute) root.real = RealOfMissing(root.abs);
  }
  std::lock_guard<std::mutex> lock(g_rootsLock);
  g_roots.swap(made);
  return TRUE;
}

BOOL VzSetOwnFilesW(const LPCWSTR* paths, DWORD count) {
  if (count && !paths) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<Split> own;
  for (DWORD i = 0; i < count; ++i)
    if (paths[i] && *paths[i]) own.push_back(SpelledFromTop(Path_Utf16ToUtf8(paths[i])));
  std::lock_guard<std::mutex> lock(g_rootsLock);
  g_ownFiles.swap(own);
  return TRUE;
}

BOOL VzOwnFileW(LPCWSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Place place;
  DWORD error = 0;
  if (!Path_LocateOwn(Path_Utf16ToUtf8(path), true, &place, &error)) {
    SetLastError(error);
    return FALSE;
  }
  if (Path_HoldsNoFile(place)) {
    SetLastError(ERROR_BAD_FILE_TYPE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace vzplat
